// The tracking options as a user meets them: the options page with the read-receipt answer kept
// in the directory record (a fake store), and the per-message dialog opened twice.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "../res/message_res.h"
#include "client_options/options.h"
#include "message/tracking.h"
#include "ui_driver/driver.h"

namespace {

// Runs the read-receipt rules, the options page and the per-message dialog against a record held
// in memory. The store handed to the code under test reads and writes this record through a
// captured pointer, so the record must stay in place and outlive each store made from it. Writes
// are also logged in order, which lets a test tell a skipped write from one that repeats the same
// value. The window tests queue a script for the dialog first, then open it modally, and check the
// values the script copied out once it has closed.
struct FakeRecord {
  std::optional<std::string> value;  // "READRCPT_MODE", missing when empty
  std::vector<std::string> writes;
  message::ReadReceiptStore Store() {
    return {[this](const std::string&, std::string& v) {
              if (!value) return false;
              v = *value;
              return true;
            },
            [this](const std::string&, const std::string& v) {
              writes.push_back(v);
              value = v;
              return true;
            }};
  }
};

TEST(ReadReceiptMode, ReadAndWriteRules) {
  FakeRecord rec;
  int mode = -1;
  for (const char* bad : {"", "12", "3", "x"}) {
    rec.value = bad;
    EXPECT_FALSE(message::GetReadReceiptMode(rec.Store(), "anna", mode)) << bad;
  }
  rec.value = "2";
  EXPECT_TRUE(message::GetReadReceiptMode(rec.Store(), "anna", mode));
  EXPECT_EQ(mode, 2);
  // The record still holds "2" from above. This call and the two rejected ones after it must leave
  // the log empty, so the single "1" at the end covers all four calls.
  EXPECT_TRUE(message::SetReadReceiptMode(rec.Store(), "anna", 2));  // equal: not written
  EXPECT_FALSE(message::SetReadReceiptMode(rec.Store(), "anna", 3));
  EXPECT_FALSE(message::SetReadReceiptMode(rec.Store(), "", 1));
  EXPECT_TRUE(message::SetReadReceiptMode(rec.Store(), "anna", 1));
  EXPECT_EQ(rec.writes, std::vector<std::string>{"1"});
}

// Opens the options sheet with the tracking page, lets the script act on the page, then OK.
void RunPage(ui::Driver& driver, message::CPageOptionsTracking& page,
             const std::function<void(HWND sheet, HWND page)>& act) {
  CPropertySheet sheet(u"Options");
  sheet.AddPage(&page);
  // The script has to be queued before DoModal, which does not return until the sheet closes; the
  // click on OK is what ends it.
  driver.ExpectDialog(u"Options", [&](HWND h) {
    // The tracking boxes are children of the page window, while OK and Apply belong to the sheet,
    // so the script gets both handles.
    act(h, PropSheet_GetCurrentPageHwnd(h));
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
}

TEST(TrackingPage, MissingAnswerShowsReplyUncheckedAndSavesZero) {
  ui::Driver driver;
  COptions options;
  options.m_ReadReceipt = TRUE;
  FakeRecord rec;
  int syncs = 0;
  message::CPageOptionsTracking page(options, "anna", rec.Store(), [&] { ++syncs; });
  // 9 is no button state, so a script that never ran fails the checks below; a start of 0 would
  // pass as BST_UNCHECKED.
  UINT reply = 9, read = 9;
  RunPage(driver, page, [&](HWND, HWND p) {
    reply = IsDlgButtonChecked(p, IDC_TRACK_REPLY);
    read = IsDlgButtonChecked(p, IDC_TRACK_READ);
    driver.SavePng(p, VELDRA_BINARY_DIR "/client_message_tracking_page.png");
  });
  EXPECT_EQ(reply, BST_UNCHECKED);
  EXPECT_EQ(read, BST_CHECKED);
  // OK without a click still stores an answer when none existed, and the sync callback runs once
  // for it.
  EXPECT_EQ(rec.writes, std::vector<std::string>{"0"});
  EXPECT_EQ(syncs, 1);
  EXPECT_TRUE(options.m_ReadReceipt);
}

TEST(TrackingPage, ClicksChangeTheOptionsAndAStoredTwoIsKept) {
  ui::Driver driver;
  COptions options;
  FakeRecord rec;
  rec.value = "2";
  message::CPageOptionsTracking page(options, "anna", rec.Store(), nullptr);
  UINT reply = 9;
  bool applyEnabled = false;
  RunPage(driver, page, [&](HWND sheet, HWND p) {
    reply = IsDlgButtonChecked(p, IDC_TRACK_REPLY);
    driver.Click(GetDlgItem(p, IDC_TRACK_DELIVERY));
    driver.Click(GetDlgItem(p, IDC_TRACK_NONREAD));
    // Read inside the script, because the sheet's windows are gone once DoModal returns.
    applyEnabled = IsWindowEnabled(GetDlgItem(sheet, ID_APPLY_NOW)) != FALSE;
  });
  EXPECT_EQ(reply, BST_CHECKED);
  EXPECT_TRUE(applyEnabled);
  EXPECT_TRUE(rec.writes.empty());  // still 2
  EXPECT_TRUE(options.m_DeliveryReceipt);
  EXPECT_TRUE(options.m_NonReadReceipt);
  EXPECT_FALSE(options.m_ReadReceipt);

  // Unchecking the box answers 0.
  message::CPageOptionsTracking again(options, "anna", rec.Store(), nullptr);
  // The stored "2" opens the box checked, so one click clears it.
  RunPage(driver, again, [&](HWND, HWND p) { driver.Click(GetDlgItem(p, IDC_TRACK_REPLY)); });
  EXPECT_EQ(rec.writes, std::vector<std::string>{"0"});
}

TEST(TrackingDialog, SecondOpeningShowsTheFirstChoice) {
  ui::Driver driver;
  COptions options;
  options.m_ReadReceipt = TRUE;
  message::MessageTracking tracking;
  UINT firstRead = 9;
  driver.ExpectDialog(IDD_MESSAGE_TRACKING, [&](HWND d) {
    firstRead = IsDlgButtonChecked(d, IDC_TRACK_READ);  // the defaults
    driver.Click(GetDlgItem(d, IDC_TRACK_READ));
    driver.Click(GetDlgItem(d, IDC_TRACK_DELIVERY));
    driver.SavePng(d, VELDRA_BINARY_DIR "/client_message_tracking_dialog.png");
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_TRUE(message::EditMessageTracking(tracking, options));
  EXPECT_EQ(firstRead, BST_CHECKED);
  EXPECT_TRUE(tracking.own);
  // The defaults still ask for a read receipt, which alone gives 0x400. Getting exactly 0x100
  // shows that the message's own choice replaces the defaults instead of adding to them.
  EXPECT_EQ(message::TrackingFlags(tracking.Effective(options)), 0x100u);

  UINT read = 9, delivery = 9;
  driver.ExpectDialog(IDD_MESSAGE_TRACKING, [&](HWND d) {
    read = IsDlgButtonChecked(d, IDC_TRACK_READ);
    delivery = IsDlgButtonChecked(d, IDC_TRACK_DELIVERY);
    // A change made just before Cancel, so that a dialog storing its boxes anyway would show up in
    // the flags checked below.
    driver.Click(GetDlgItem(d, IDC_TRACK_NONREAD));
    driver.Click(GetDlgItem(d, IDCANCEL));
  });
  EXPECT_FALSE(message::EditMessageTracking(tracking, options));
  EXPECT_EQ(read, BST_UNCHECKED);
  EXPECT_EQ(delivery, BST_CHECKED);
  EXPECT_EQ(message::TrackingFlags(tracking.Effective(options)), 0x100u);  // Cancel kept it
  // Without an own choice the send takes the defaults.
  EXPECT_EQ(message::TrackingFlags(message::MessageTracking{}.Effective(options)), 0x400u);
}

}  // namespace
