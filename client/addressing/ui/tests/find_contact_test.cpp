// The compose window's find-contact dialog through the test driver: a search, rows collected as
// recipients, OK and Cancel.
#include "client_addressing_ui/find_contact.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../res/addressing_res.h"
#include "ui_driver/driver.h"

namespace veldra::addressing {
namespace {

// Runs the dialog modally over four fixed records. The callback given to ExpectDialog plays the
// user while DoModal blocks, so it has to be registered first, and the recipients are compared
// once DoModal has returned. Private and shared records sit in one list, which WalkUsers splits by
// their flag, stopping as soon as the visitor returns false.
class FindContactDirectory : public ContactDirectory {
 public:
  void WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) override {
    for (const auto& [isPrivate, record] : records)
      if (isPrivate == privateDb && !visit(record)) return;
  }
  bool IsNumberField(std::string_view key) override { return key == "PHONE"; }
  std::string DisplayNumber(std::string_view stored) override { return std::string(stored); }

  // The records differ in what excludes them: Carl matches "smith" but belongs to another tenant,
  // Dora is in ACME but doesn't match. Changing one alters the row counts expected below.
  std::vector<std::pair<bool, ContactRecord>> records = {
      {true, {"P1", {{"NAME", "Anna Smith"}, {"PREFERRED", "FAXG3"}, {"FAXG3", "0301"}}}},
      {false, {"BOB", {{"NAME", "Bob Smith"}, {"TENANT", "ACME"}, {"PREFERRED", "SMTP"}, {"SMTP", "b@x.org"}}}},
      {false, {"CARL", {{"NAME", "Carl Smithers"}, {"TENANT", "OTHER"}}}},
      {false, {"DORA", {{"NAME", "Dora"}, {"TENANT", "ACME"}}}},
  };
};

struct FindContactRun {
  std::shared_ptr<FindContactDirectory> directory = std::make_shared<FindContactDirectory>();
  std::unique_ptr<CDlgFindContactSend> dialog;
  FindContactRun() {
    // A local copy lets the lambda own a share of the directory instead of capturing this.
    auto dir = directory;
    dialog = std::make_unique<CDlgFindContactSend>(
        nullptr, directory,
        [dir](const ContactRow& row) -> std::optional<ContactRecord> {
          // Turns a result row back into its full record by key, whichever side it is on.
          for (const auto& [p, r] : dir->records)
            if (r.key == row.key) return r;
          return std::nullopt;
        },
        "ACME");
    dialog->m_recipients = {"Old One"};
  }
};

int RowCount(HWND d) { return static_cast<int>(SendMessageW(GetDlgItem(d, IDC_FC_RESULTS), LVM_GETITEMCOUNT, 0, 0)); }

// The wait lets the search post its rows; the pump then delivers them to the list, so counting
// before it could miss some.
void Search(ui::Driver& driver, CDlgFindContact& dlg, HWND d, const char16_t* text) {
  SetDlgItemTextW(d, IDC_FC_TEXT, text);
  driver.Click(GetDlgItem(d, IDC_FC_FINDNOW));
  dlg.WaitForSearch();
  driver.Pump();
}

TEST(FindContactDialog, OkReplacesTheRecipientsWithTheCollectedEntries) {
  ui::Driver driver;
  FindContactRun run;
  driver.ExpectDialog(IDD_FINDCONTACT_SEND, [&](HWND d) {
    Search(driver, *run.dialog, d, u"SMITH");
    // Another tenant's record is never listed; the private one always is.
    ASSERT_EQ(RowCount(d), 2);
    Search(driver, *run.dialog, d, u"smith");
    EXPECT_EQ(RowCount(d), 2);  // Find Now cleared the earlier rows
    LVITEMW item{};
    item.stateMask = LVIS_SELECTED;
    item.state = LVIS_SELECTED;
    // Item index -1 applies the state to every row, so Add takes both.
    SendMessageW(GetDlgItem(d, IDC_FC_RESULTS), LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
    driver.Click(GetDlgItem(d, IDC_FC_ADD));
    driver.Pump();
    // A double click on a row adds it too.
    const HWND list = GetDlgItem(d, IDC_FC_RESULTS);
    RECT r{};
    // LVM_GETITEMRECT reads the wanted part of the item from left before overwriting the
    // rectangle.
    r.left = LVIR_LABEL;
    SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&r));
    driver.DoubleClick(ui::Driver::ScreenPoint(list, {r.left + 10, (r.top + r.bottom) / 2}));
    driver.Pump();
    driver.SavePng(d, VELDRA_BINARY_DIR "/client_addressing_find_contact.png");
    driver.Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(run.dialog->DoModal(), IDOK);
  // Add appends Anna and Bob after the existing entry, and the double click on row 1 appends Bob
  // again, as duplicates are kept. The bracket shows the record's PREFERRED value.
  EXPECT_EQ(run.dialog->m_recipients,
            (std::vector<std::string>{"Old One", "Anna Smith [FAXG3]", "Bob Smith [SMTP]", "Bob Smith [SMTP]"}));
}

TEST(FindContactDialog, CancelLeavesTheRecipients) {
  ui::Driver driver;
  FindContactRun run;
  driver.ExpectDialog(IDD_FINDCONTACT_SEND, [&](HWND d) {
    Search(driver, *run.dialog, d, u"");  // an empty text lists every record of the key
    // Anna, Bob and Dora; Carl's tenant keeps him out even with no text to match.
    EXPECT_EQ(RowCount(d), 3);
    driver.Click(GetDlgItem(d, IDC_FC_STOP));
    EXPECT_EQ(RowCount(d), 3);  // Stop keeps the rows
    driver.Click(GetDlgItem(d, IDCANCEL));
  });
  ASSERT_EQ(run.dialog->DoModal(), IDCANCEL);
  EXPECT_EQ(run.dialog->m_recipients, (std::vector<std::string>{"Old One"}));
}

}  // namespace
}  // namespace veldra::addressing
