// The privileges page as a user drives it: the boxes under the mouse and Space, OK enabled by what
// is granted, the sets stored in the directory, a refused store reported once with the changes
// kept for another try, and the presence privileges of the default entry.
#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include "../res/presence_ui_res.h"
#include "client_presence_ui/privs_list_ctrl.h"
#include "client_presence_ui/user_select.h"
#include "window_test_support.h"
#include "wizard/wizard_framework.h"

namespace {

using namespace presence_ui_test;

using presence_ui_test::kAllowX;

// Opens the privileges page in a modal sheet over the in-process directory, works it with mouse
// and keyboard, and reads back what was stored. SetUp lays down a privilege catalog and the group
// ADMINS; each test adds its own records, points the page's list at a group or user, and passes a
// handler that acts while the sheet is open. Stored values that depend on OK are checked after the
// sheet has closed. The boxes are read as image numbers: 1 is ticked, 0 clear, 2 a grant that
// comes from the group, and 3 a box that cannot be changed.
class PrivilegesPage : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    // The second value is the privilege's number n in hex, and a stored set holds it as the bit 1
    // << (n - 1). Send faxes (02) is bit 02, Send SMS (03) is bit 04, and both together make 06.
    for (auto [name, bit, text] : {std::tuple{"SYS_SUPERVISOR", "01", "Supervisor"}, {"SND_FAX", "02", "Send faxes"},
                                   {"SND_SMS", "03", "Send SMS"}, {"SFT_GROUP", "04", "Group folders"}})
      Put("SYS/$SYSTEM", "PRIVILEGES", name, bit, text);
    Put("SYS", "USER", "ADMINS", "NAME", "Administrators");
    Put("SYS", "USER", "ADMINS", "PRIVILEGES", "02");
  }

  // Runs the page in a sheet; `act` gets the sheet and the list and must end the sheet.
  void Run(CPriviligesDlg& page, const std::function<void(HWND sheet, HWND list)>& act) {
    Vo::WizardSheet sheet(u"Access Rights");
    sheet.AddPage(&page);
    // The handler must be registered before DoModal, which does not return until the sheet is
    // closed. It runs inside that modal loop, where the page and its list exist.
    driver().ExpectDialog(u"Access Rights", [&](HWND h) {
      act(h, GetDlgItem(PropSheet_GetCurrentPageHwnd(h), IDC_PRIVS_LIST));
    });
    sheet.DoModal();
  }
  // Column 0 holds the Allow box, so its width plus 8 pixels falls just inside the Deny column,
  // whatever width the page gave the first one.
  int DenyX(HWND list) const { return static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 0, 0)) + 8; }
};

TEST_F(PrivilegesPage, BoxesUnderTheMouseAndSpaceChangeAGroupsRights) {
  CPriviligesDlg page;
  page.List().SetGroup("ADMINS");
  Run(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ(u"Privileges of group 'Administrators'", std::u16string(page.GetTitle().GetString()));
    ASSERT_EQ(3, RowCount(list));  // SFT_GROUP is a folder privilege
    const int fax = FindRow(list, 2, u"Send faxes"), sms = FindRow(list, 2, u"Send SMS");
    EXPECT_EQ(1, CellImage(list, fax, 0));
    // Column 3 shows the net result rather than a box: 2 for a privilege in effect, 3 for one that
    // is not.
    EXPECT_EQ(2, CellImage(list, fax, 3));
    EXPECT_EQ(0, CellImage(list, sms, 0));
    EXPECT_EQ(3, CellImage(list, sms, 3));

    driver().Click(RowPoint(list, sms, kAllowX));
    EXPECT_EQ(1, CellImage(list, sms, 0));
    // This click also leaves the pointer on the fax box, which the Space below depends on: a click
    // elsewhere in between would make it toggle another row.
    driver().Click(RowPoint(list, fax, kAllowX));
    EXPECT_EQ(0, CellImage(list, fax, 0));
    driver().Press(VK_SPACE);  // a click where the pointer rests: the fax right again
    EXPECT_EQ(1, CellImage(list, fax, 0));
    driver().Click(RowPoint(list, sms, DenyX(list)));
    EXPECT_EQ(1, CellImage(list, sms, 1));
    EXPECT_EQ(3, CellImage(list, sms, 3));  // denied: not in effect
    driver().Click(RowPoint(list, sms, 150));  // on the caption: nothing changes
    EXPECT_EQ(1, CellImage(list, sms, 0));
    driver().SavePng(sheet, PngPath("privileges_page.png"));
    driver().Click(GetDlgItem(sheet, IDOK));
  });
  // Allow and Deny are stored as independent sets: Send SMS stays in the allowed 06 (02 + 04)
  // although its bit 04 is in the denied set as well.
  EXPECT_EQ("06", Value("SYS", "USER", "ADMINS", "PRIVILEGES"));
  EXPECT_EQ("04", Value("SYS", "USER", "ADMINS", "DENY_PRIVILEGES"));
}

TEST_F(PrivilegesPage, AUsersOwnSetsLeaveOutWhatTheGroupGives) {
  // Bob's own grant is Send SMS (bit 04); Send faxes reaches him through ADMINS.
  Put("SYS", "USER", "BOB", "PRIVILEGES", "04");
  CPriviligesDlg page;
  page.List().SetUser("BOB", "ADMINS", "Bob Brown");
  Run(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ(u"Privileges of user 'Bob Brown'", std::u16string(page.GetTitle().GetString()));
    const int fax = FindRow(list, 2, u"Send faxes"), sms = FindRow(list, 2, u"Send SMS");
    EXPECT_EQ(2, CellImage(list, fax, 0));  // the group's grant
    // A box filled by the group's grant does not react to a click, and bit 02 must not slip into
    // Bob's own set: that stays 04 rather than 06.
    driver().Click(RowPoint(list, fax, kAllowX));
    EXPECT_EQ(2, CellImage(list, fax, 0));
    EXPECT_EQ(1, CellImage(list, sms, 0));
    driver().Click(RowPoint(list, sms, DenyX(list)));
    driver().Click(GetDlgItem(sheet, IDOK));
  });
  // The record dialog stores a user's sets with the user: the page leaves the directory alone.
  EXPECT_EQ("04", page.List().OwnAllowText());
  EXPECT_EQ("04", page.List().OwnDenyText());
  // Checked before the explicit Save, so that the deny set found afterwards can only have come
  // from there and not from OK.
  EXPECT_FALSE(Value("SYS", "USER", "BOB", "DENY_PRIVILEGES").has_value());
  // A change of the deny set alone is stored too.
  EXPECT_TRUE(page.List().Save(true));
  EXPECT_EQ("04", Value("SYS", "USER", "BOB", "PRIVILEGES"));
  EXPECT_EQ("04", Value("SYS", "USER", "BOB", "DENY_PRIVILEGES"));
}

TEST_F(PrivilegesPage, OkWaitsForAGrantAndAnUngrantableSupervisorStaysGrey) {
  // A group with a name but no PRIVILEGES entry has an empty set, so OK starts disabled.
  Put("SYS", "USER", "EMPTY", "NAME", "Nobody");
  CPriviligesDlg page;
  page.List().SetGroup("EMPTY");
  page.List().SetMayGrantSupervisor(false);
  Run(page, [&](HWND sheet, HWND list) {
    HWND ok = GetDlgItem(sheet, IDOK);
    EXPECT_FALSE(IsWindowEnabled(ok));
    const int sup = FindRow(list, 2, u"Supervisor");
    EXPECT_EQ(3, CellImage(list, sup, 0));
    // The click must fail in both respects: the box keeps its image, and OK stays disabled, which
    // a grant taken silently would have enabled.
    driver().Click(RowPoint(list, sup, kAllowX));
    EXPECT_EQ(3, CellImage(list, sup, 0));
    EXPECT_FALSE(IsWindowEnabled(ok));
    driver().Click(RowPoint(list, FindRow(list, 2, u"Send SMS"), kAllowX));
    EXPECT_TRUE(IsWindowEnabled(ok));
    driver().Click(ok);
  });
  // 04 is Send SMS alone; with the Supervisor bit 01 it would be 05.
  EXPECT_EQ("04", Value("SYS", "USER", "EMPTY", "PRIVILEGES"));
}

TEST_F(PrivilegesPage, AStoreThatFailsIsReportedOnceAndCanBeTriedAgain) {
  // One way for a store to fail: breakIt sets it up before the page opens, mendIt lifts it between
  // the two tries, and stored is the set expected after the second OK.
  struct Case {
    const char* what;
    const char16_t* message;
    std::function<void()> breakIt, mendIt;
    const char16_t* row;
    const char* stored;
  } cases[] = {
      {"the directory refuses", u"could not be stored",
       [&] { directory_.FailWrites("USER", "PRIVILEGES"); }, [&] { directory_.AcceptWrites(); }, u"Send SMS", "06"},
      {"a privilege beyond a directory value", u"privilege 250 does not fit", [] {}, [] {}, u"Top", "02"},
  };
  // FA is 250 in hex, the number the second message quotes. The row is listed in both passes, but
  // the first one leaves it unticked.
  Put("SYS/$SYSTEM", "PRIVILEGES", "SYS_TOP", "FA", "Top");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first pass ends with 06 stored, so the set is put back to 02 for the second.
    Put("SYS", "USER", "ADMINS", "PRIVILEGES", "02");
    c.breakIt();
    CPriviligesDlg page;
    page.List().SetGroup("ADMINS");
    Run(page, [&](HWND sheet, HWND list) {
      const int row = FindRow(list, 2, c.row);
      driver().Click(RowPoint(list, row, kAllowX));
      // Announced before the click, because the message box opens modally while OK is being
      // handled.
      driver().ExpectMessageBox(IDOK, c.message);
      driver().Click(GetDlgItem(sheet, IDOK));
      ASSERT_TRUE(IsWindow(sheet));  // the sheet stays open with the change
      EXPECT_EQ(1, CellImage(list, row, 0));
      EXPECT_TRUE(page.List().IsModified());
      EXPECT_EQ("02", Value("SYS", "USER", "ADMINS", "PRIVILEGES"));
      c.mendIt();
      if (std::u16string(c.row) == u"Top") driver().Click(RowPoint(list, row, kAllowX));  // the user gives up on it
      driver().Click(GetDlgItem(sheet, IDOK));
    });
    EXPECT_EQ(c.stored, Value("SYS", "USER", "ADMINS", "PRIVILEGES"));
  }
  EXPECT_EQ(2u, driver().MessageBoxes().size());  // one report for each failed store
}

TEST_F(PrivilegesPage, PresencePrivilegesOfTheDefaultEntry) {
  // LOCATION is number 1 (bit 01) and COMMENT number 3 (bit 04). Their catalog texts are empty, so
  // the captions come from the descriptions below: one under FLD_ plus the name in STRINGPRESENCE,
  // the other in FIELDDESC.
  Put("SYS/$SYSTEM", "PRESENCE_PRIVS", "LOCATION", "01", "");
  Put("SYS/$SYSTEM", "PRESENCE_PRIVS", "COMMENT", "03", "");
  Put("SYS/$SYSTEM", "STRINGPRESENCE", "FLD_LOCATION", "ENGLISH", "Where I am");
  Put("SYS/$SYSTEM", "FIELDDESC", "COMMENT", "ENGLISH", "Comment");
  Put("SYS", "USER", "BOB", "NAME", "Bob Brown");
  Put("SYS/A1", "USERINFO", "BOB", "PRESENCE_PRIVS", "04");
  CPriviligesDlg page;
  page.List().SetUserPresence("ALICE", "BOB");
  Run(page, [&](HWND sheet, HWND list) {
    EXPECT_EQ(u"Privileges of user 'Bob Brown'", std::u16string(page.GetTitle().GetString()));
    HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    // With two columns instead of four, the caption is found in column 1 rather than 2.
    EXPECT_EQ(2, static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDOK)));
    const int comment = FindRow(list, 1, u"Comment"), where = FindRow(list, 1, u"Where I am");
    EXPECT_EQ(1, CellImage(list, comment, 0));
    // Location is ticked before Comment is cleared, so the set goes 04, 05, 01 and is never empty
    // on the way.
    driver().Click(RowPoint(list, where, kAllowX));
    driver().Click(RowPoint(list, comment, kAllowX));
    driver().Click(GetDlgItem(sheet, IDOK));
  });
  EXPECT_EQ("01", Value("SYS/A1", "USERINFO", "BOB", "PRESENCE_PRIVS"));
}

// The folder tree and the record dialog put the page into sheets of their own, beside others.
TEST_F(PrivilegesPage, ShareASheetWithTheUserSelection) {
  // The Users mode lists accounts with a password, so Alice needs one to be selectable.
  Put("SYS", "USER", "ALICE", "PASSWORD", "x");
  CPriviligesDlg rights;
  rights.List().SetGroup("ADMINS");
  CDlgUserSelect users(CDlgUserSelect::Users, "ALICE");
  Vo::WizardSheet sheet(u"New Group");
  sheet.AddPage(&rights);
  sheet.AddPage(&users);
  driver().ExpectDialog(u"New Group", [&](HWND h) {
    HWND list = GetDlgItem(rights.m_hWnd, IDC_PRIVS_LIST);
    driver().Click(RowPoint(list, FindRow(list, 2, u"Send SMS"), kAllowX));
    // The second page's window handle is read after the switch and the Pump, since a property
    // sheet creates a page when it is first shown.
    PropSheet_SetCurSel(h, nullptr, 1);
    driver().Pump();
    HWND names = GetDlgItem(users.m_hWnd, IDC_USERSEL_LIST);
    driver().Click(RowPoint(names, FindRow(names, 0, u"Alice Archer"), 20));
    driver().Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(IDOK, sheet.DoModal());
  // The rights page was no longer in front when OK was clicked, yet its change is stored too.
  EXPECT_EQ("06", Value("SYS", "USER", "ADMINS", "PRIVILEGES"));
  EXPECT_EQ(std::vector<std::string>{"ALICE"}, users.Result());
}

}  // namespace
