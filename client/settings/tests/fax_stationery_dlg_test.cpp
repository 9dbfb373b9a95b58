// The fax stationery definitions page driven as a user drives it against the in-process test
// directory: row 0 as the default, the edit dialog refusing two empty choices, a stored file gone
// from the folder, a new definition whose key is taken, removal, and a user without SYS_EDITLOGO.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../res/settings_res.h"
#include "client_settings/fax_stationery_dlg.h"
#include "directory/address_solving.h"
#include "directory/session.h"
#include "directory_fixture.h"
#include "list_helpers.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"

namespace {

using namespace settings_test;

// The tests run the definitions page in a property sheet of its own and compare what it shows with
// what it stores. Run queues a callback with the driver and then enters the sheet's modal loop, so
// the callback clicks while DoModal is still waiting, and its last click on OK ends the loop.
// SetUp fills the directory with two definitions and ALICE's choice. The page reports its default
// through a pointer to `current`, while Definitions and Stationary read the directory records
// themselves, so a wrong display cannot hide a wrong entry.
constexpr const char* kFaxSystem = "SYS/$SYSTEM";
constexpr const char* kFolder = "/userdata/Zovaderoriviza/Stationaries/Fax/";

class FaxStationery : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&icc);
    dirSession_.SetNames("SYS", "ALICE", "PRIV");
    dirSession_.SetFirstSyncDone(true);
    // Emptied here and again in TearDown, so that nothing cached for one test's directory answers
    // lookups in the next.
    directory::RemoveCaches(true);
    // Key "0" carries the display name, "1" the file of the first page and "2" the file of the
    // following pages. The files are stored without their folder.
    Put(kFaxSystem, "FAXDEF2", "LETTER", "0", "Letter");
    Put(kFaxSystem, "FAXDEF2", "LETTER", "1", "HEAD.LGO");
    Put(kFaxSystem, "FAXDEF2", "LETTER", "2", "FOLLOW.LGO");
    Put(kFaxSystem, "FAXDEF2", "MEMO", "0", "Memo");
    Put(kFaxSystem, "FAXDEF2", "MEMO", "1", "GONE.LGO");  // no longer in the folder
    Put("SYS", "USER", "ALICE", "FAXSTATIONARY", "LETTER");
    // The pair is display name, then class value. It agrees with the FAXSTATIONARY entry above,
    // which stores the class value alone.
    current = {"Letter", "LETTER"};
    services.user = "ALICE";
    services.files = [] {
      // The edit dialog's choices are "none", then these files in order, so one Down from "none"
      // reaches "Head" and two reach "Follow".
      return std::vector<StationeryFile>{{std::string(kFolder) + "HEAD.LGO", "Head"},
                                         {std::string(kFolder) + "FOLLOW.LGO", "Follow"}};
    };
    // The page writes the new default through this pointer, so the target has to outlive the page.
    // A fixture member does.
    services.defaultDefinition = &current;
    services.syncCorrel = [this] { ++syncs; };
    services.syncCorrelSys = [this] { ++syncs; };
  }
  void TearDown() override {
    directory::RemoveCaches(true);
    DirectoryTest::TearDown();
  }
  // class value -> (key -> value) of the live FAXDEF2 entries.
  std::map<std::string, std::map<std::string, std::string>> Definitions() {
    std::map<std::string, std::map<std::string, std::string>> out;
    for (const T_CORREL& r : directory_.Records())
      if (!(r.flags & 1) && !std::strcmp(r.classname, "FAXDEF2")) out[r.classvalue][r.keyname] = r.keyvalue;
    return out;
  }
  std::string Stationary() {
    for (const T_CORREL& r : directory_.Records())
      if (!(r.flags & 1) && !std::strcmp(r.classvalue, "ALICE") && !std::strcmp(r.keyname, "FAXSTATIONARY"))
        return r.keyvalue;
    return "<none>";
  }
  void Select(HWND page, int row) { driver.Click(ListRowPoint(GetDlgItem(page, IDC_FAXDEF_LIST), row)); }
  void Run(CDlgFaxDefinitions& page, const std::function<void(HWND sheet, HWND page)>& act) {
    CPropertySheet sheet(u"Fax Stationery Definitions");
    sheet.AddPage(&page);
    // The handler must be queued before DoModal, which returns only once the handler has closed
    // the sheet.
    driver.ExpectDialog(u"Fax Stationery Definitions", [&](HWND h) { act(h, PropSheet_GetCurrentPageHwnd(h)); });
    sheet.DoModal();
  }
  static bool Enabled(HWND page, int id) { return IsWindowEnabled(GetDlgItem(page, id)) != FALSE; }

  directory::SessionState dirSession_;
  // Declared after dirSession_ and so destroyed before it, since it was given that session's
  // address.
  directory::ScopedSession installed_{&dirSession_};
  ui::Driver driver;
  std::pair<std::string, std::string> current;
  FaxStationeryServices services;
  int syncs = 0;
};

TEST_F(FaxStationery, DefinitionsAreChosenEditedCreatedAndRemoved) {
  // Opens New, Edit and Remove. The other test leaves this unset and finds them disabled on every
  // row.
  services.editLogo = true;
  CDlgFaxDefinitions page(services);
  Run(page, [&](HWND h, HWND p) {
    HWND list = GetDlgItem(p, IDC_FAXDEF_LIST);
    // Each string ends in "|" because the second column reads empty.
    EXPECT_EQ(ListRows(list), (std::vector<std::u16string>{u"<No Fax Stationery>|", u"Letter|", u"Memo|"}));
    EXPECT_EQ(driver.Text(GetDlgItem(p, IDC_FAXDEF_DEFAULT_NAME)), u"Letter");
    // Row 0 is never edited or removed, but it can be the default.
    EXPECT_FALSE(Enabled(p, IDC_FAXDEF_EDIT));
    EXPECT_FALSE(Enabled(p, IDC_FAXDEF_REMOVE));
    EXPECT_TRUE(Enabled(p, IDC_FAXDEF_NEW));
    // No row has been clicked yet, so this also shows that the page opens with row 0 selected.
    driver.Click(GetDlgItem(p, IDC_FAXDEF_SET_DEFAULT));
    // Set Default takes effect at once, before the sheet's OK. The entry is kept with an empty
    // value, not deleted.
    EXPECT_EQ(Stationary(), "");
    EXPECT_EQ(current, (std::pair<std::string, std::string>{}));

    // Memo's first page is gone: both choices start at "none", and OK refuses that.
    Select(p, 2);
    EXPECT_TRUE(Enabled(p, IDC_FAXDEF_EDIT));
    // Queued before the click on Edit, because that click opens a modal dialog which this handler
    // has to answer.
    driver.ExpectDialog(IDD_FAX_DEFINITION_EDIT, [&](HWND d) {
      EXPECT_EQ(SendDlgItemMessageW(d, IDC_FAXDEF_FIRST, CB_GETCURSEL, 0, 0), 0);
      EXPECT_EQ(SendDlgItemMessageW(d, IDC_FAXDEF_NEXT, CB_GETCURSEL, 0, 0), 0);
      driver.ExpectMessageBox(IDOK, u"At least one definition of fax stationery must be filled in.");
      driver.Click(GetDlgItem(d, IDOK));
      // The dialog has to survive the refused OK, since the second OK below is the one that closes
      // it.
      ASSERT_TRUE(IsWindow(d));
      ::SetFocus(GetDlgItem(d, IDC_FAXDEF_FIRST));
      driver.Press(VK_DOWN);  // "Head"
      driver.Click(GetDlgItem(d, IDOK));
    });
    driver.Click(GetDlgItem(p, IDC_FAXDEF_EDIT));

    // A new definition named like an existing one gets a key of its first letters and digits.
    driver.ExpectDialog(IDD_FAX_DEFINITION_EDIT, [&](HWND d) {
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK)));
      // Typed without a click first: the name field has the focus when the dialog opens, and OK
      // stays disabled until it has text.
      driver.Type(u"Letter");
      EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
      ::SetFocus(GetDlgItem(d, IDC_FAXDEF_NEXT));
      driver.Press(VK_DOWN);
      driver.Press(VK_DOWN);  // "Follow"
      EXPECT_TRUE(driver.SavePng(d, VELDRA_BINARY_DIR "/client_settings_fax_definition.png"));
      driver.Click(GetDlgItem(d, IDOK));
    });
    driver.Click(GetDlgItem(p, IDC_FAXDEF_NEW));
    // Row 0, the old "Letter", the new "Letter" and "Memo". Equal names are allowed, as the key
    // tells them apart.
    EXPECT_EQ(ListRowCount(list), 4);

    // Memo goes (it sorts after both "Letter" rows).
    Select(p, 3);
    EXPECT_EQ(ListCell(list, 3), u"Memo");
    driver.Click(GetDlgItem(p, IDC_FAXDEF_REMOVE));
    EXPECT_EQ(ListRowCount(list), 3);
    driver.Click(GetDlgItem(h, IDOK));
  });
  auto defs = Definitions();
  // Looked up with count, as operator[] would insert an empty "MEMO" and make the size check below
  // see two definitions.
  EXPECT_EQ(defs.count("MEMO"), 0u);
  EXPECT_EQ(defs["LETTER"]["0"], "Letter");
  defs.erase("LETTER");
  ASSERT_EQ(defs.size(), 1u);
  const auto& [key, made] = *defs.begin();
  // "LETTER" is taken, so the key is "LE" and five digits, for example LE00042. A pattern is
  // matched because the digits are not fixed.
  EXPECT_TRUE(std::regex_match(key, std::regex("LE[0-9]{5}"))) << key;
  // The first page left at "none" is stored as an empty value, so all three keys exist.
  EXPECT_EQ(made, (std::map<std::string, std::string>{{"0", "Letter"}, {"1", ""}, {"2", "FOLLOW.LGO"}}));
}

TEST_F(FaxStationery, WithoutTheStationeryPrivilegeOnlyTheDefaultCanBeChosen) {
  CDlgFaxDefinitions page(services);
  Run(page, [&](HWND h, HWND p) {
    for (int row : {0, 1, 2}) {
      Select(p, row);
      EXPECT_FALSE(Enabled(p, IDC_FAXDEF_EDIT)) << row;
      EXPECT_FALSE(Enabled(p, IDC_FAXDEF_REMOVE)) << row;
      EXPECT_FALSE(Enabled(p, IDC_FAXDEF_NEW)) << row;
    }
    Select(p, 2);
    driver.Click(GetDlgItem(p, IDC_FAXDEF_SET_DEFAULT));
    EXPECT_EQ(driver.Text(GetDlgItem(p, IDC_FAXDEF_DEFAULT_NAME)), u"Memo");
    driver.Click(GetDlgItem(h, IDOK));
  });
  // A definition whose file has left the folder can still be the default. The directory gets the
  // key, while the page shows the name.
  EXPECT_EQ(Stationary(), "MEMO");
  EXPECT_EQ(current, (std::pair<std::string, std::string>{"Memo", "MEMO"}));
}

}  // namespace
