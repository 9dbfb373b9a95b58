// The modal stand-ins of the contact windows run as their callers will run them: through the test driver
// by their real template ids, answering with what the user did there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_standins/contact_dialogs.h"
#include "ui_driver/driver.h"

namespace {

TEST(UserDeleteDialog, FlagsChooseCaptionAndQuestion) {
  // The first four kinds ignore the scope, so their kGlobal is only a filler. The group rows go
  // through each scope, and only the last sets the user group flag, which changes the caption from
  // 9079 to 9078.
  const struct {
    CDlgUserDelete::Kind kind;
    BOOL userGroup;
    CDlgUserDelete::Scope scope;
    UINT caption, question;
  } cases[] = {
      {CDlgUserDelete::kFolder, FALSE, CDlgUserDelete::kGlobal, 9143, 9144},
      {CDlgUserDelete::kInboxFolder, FALSE, CDlgUserDelete::kGlobal, 9122, 9123},
      {CDlgUserDelete::kAcdGroup, FALSE, CDlgUserDelete::kGlobal, 9157, 9156},
      {CDlgUserDelete::kAccessObject, FALSE, CDlgUserDelete::kGlobal, 9079, 9155},
      {CDlgUserDelete::kGroup, FALSE, CDlgUserDelete::kGlobal, 9079, 7051},
      {CDlgUserDelete::kGroup, FALSE, CDlgUserDelete::kLocal, 9079, 7052},
      {CDlgUserDelete::kGroup, FALSE, CDlgUserDelete::kList, 9079, 7053},
      {CDlgUserDelete::kGroup, TRUE, CDlgUserDelete::kUserGroup, 9078, 7054},
  };
  for (const auto& c : cases) {
    CDlgUserDelete dlg;
    dlg.m_kind = c.kind;
    dlg.m_bUserGroup = c.userGroup;
    dlg.m_scope = c.scope;
    // The ids depend on the fields alone, so no dialog window is needed here.
    EXPECT_EQ(dlg.CaptionId(), c.caption) << c.kind << " " << c.scope;
    EXPECT_EQ(dlg.QuestionId(), c.question) << c.kind << " " << c.scope;
  }
}

TEST(UserDeleteDialog, ShowsTheItemAndAnswersYesOrNo) {
  ui::Driver driver;
  // Empties the shared log, so that entries from earlier tests do not show up in the comparison at
  // the end.
  CDlgUserDelete::Log().Take();
  // Filled by the handler while DoModal runs, so it can be compared after the window is gone.
  std::u16string shown;
  driver.ExpectDialog(659, [&](HWND d) {
    shown = ui::Driver::Text(GetDlgItem(d, 1001));
    driver.SavePng(d, VELDRA_BINARY_DIR "/client_standins_user_delete.png");
    driver.Click(GetDlgItem(d, IDOK));
  });
  // Answers the second DoModal below; the first expectation takes the first run.
  driver.ExpectDialog(659, [&](HWND d) { driver.Click(GetDlgItem(d, IDCANCEL)); });
  CDlgUserDelete dlg;
  dlg.m_strText = u"Sales";
  dlg.m_kind = CDlgUserDelete::kAcdGroup;
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(shown, u"Sales");
  // The same object is run again with its fields unchanged, so only the answer differs.
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
  // The last number is the result: 1 is IDOK and 2 is IDCANCEL. The ids 9157 and 9156 follow from
  // kAcdGroup.
  EXPECT_EQ(CDlgUserDelete::Log().Take(),
            (std::vector<std::string>{"DoModal(Sales,9157,9156,1)", "DoModal(Sales,9157,9156,2)"}));
}

}  // namespace
