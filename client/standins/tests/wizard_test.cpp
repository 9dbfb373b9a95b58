// The wizard sheet with the privileges and user-selection pages, driven as the new-folder dialog
// and the folder tree will.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_standins/presence_windows.h"
#include "ui_driver/driver.h"
#include "wizard/wizard_framework.h"

namespace {

TEST(WizardSheet, RunsThePagesModallyAndKeepsWhatTheUserChose) {
  ui::Driver driver;
  CPriviligesDlg privileges;
  // FALSE leaves the box unchecked at first, so the click below turns it on.
  privileges.SetServerFolder(u"K17", u"Reports", FALSE);
  CDlgUserSelect users(1, u"ADA", 0);
  Vo::WizardSheet sheet(u"New Folder");
  sheet.AddPage(&privileges);
  sheet.AddPage(&users);
  bool shownName = false;
  driver.ExpectDialog(u"New Folder", [&](HWND h) {
    HWND page = PropSheet_GetCurrentPageHwnd(h);
    shownName = ui::Driver::Text(GetDlgItem(page, 1001)) == u"Reports";
    driver.Click(GetDlgItem(page, 1002));  // grant write
    // Leaving the first page runs its OnKillActive, which copies the check box into m_bWrite.
    PropSheet_SetCurSel(h, nullptr, 1);
    driver.Pump();
    HWND names = GetDlgItem(PropSheet_GetCurrentPageHwnd(h), 1003);
    SetFocus(names);
    // Splits into "Ada", " Bob " and an empty piece; trimming and dropping the empty one leaves
    // two names.
    driver.Type(u"Ada; Bob ;");
    // OK also makes the active page run OnKillActive, which fills users.m_names before the sheet
    // closes.
    driver.Click(GetDlgItem(h, IDOK));
  });
  EXPECT_EQ(sheet.DoModal(), IDOK);
  EXPECT_TRUE(shownName);
  EXPECT_TRUE(privileges.m_bWrite);
  EXPECT_EQ(users.m_names, (std::vector<CString>{u"Ada", u"Bob"}));
  EXPECT_EQ(sheet.GetCommittedButton(), IDOK);
}

}  // namespace
