// The group sheet driven as a user would: the helpers and the scripted run of a new group's
// wizard, shared by the window tests over the recording directory and the end-to-end test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "configurator/acd_group_sheet.h"
#include "configurator/acd_loop_dialog.h"
#include "configurator/resource.h"
#include "ui_driver/driver.h"
#include "win32/prsht.h"

namespace configurator {

class GroupWizardDriving {
 public:
  explicit GroupWizardDriving(ui::Driver& driver) : driver_(driver) {}

  static std::vector<std::u16string> Rows(CReportCtrl& r, int column = 0) {
    std::vector<std::u16string> rows;
    for (int i = 0; i < r.GetItemCount(); ++i) rows.push_back(r.GetItemText(i, column).GetString());
    return rows;
  }
  // A click on a row, `dx` pixels into its first column.
  void ClickRow(CReportCtrl& list, int row, int dx = 20) {
    RECT r{};
    SendMessageW(list.m_hWnd, RVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&r));
    driver_.Click(ui::Driver::ScreenPoint(list.m_hWnd, POINT{r.left + dx, (r.top + r.bottom) / 2}));
    driver_.Advance(1000);  // no double click with the next one
  }
  // Space on a cell of the current row: the focus moved there first.
  void SpaceOn(CReportCtrl& list, int column) {
    list.SetFocusColumn(column);
    driver_.Press(VK_SPACE);
  }
  // Replaces an edit's text as typed by the user.
  void TypeInto(HWND edit, std::u16string_view text) {
    driver_.Click(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    driver_.Press(VK_DELETE);
    driver_.Type(text);
  }
  // Chooses the entry of a drop-down list with the keyboard, from its top.
  void Choose(HWND combo, int index) {
    driver_.Click(combo);
    driver_.Press(VK_ESCAPE);
    driver_.Press(VK_HOME);
    for (int i = 0; i < index; ++i) driver_.Press(VK_DOWN);
  }
  // Edits a report cell in place: F2 on the focused cell, the text, Enter.
  void EditCell(CReportCtrl& list, int row, int column, std::u16string_view text) {
    ASSERT_TRUE(list.EditItem(row, column));
    HWND editor = list.GetEditor() ? list.GetEditor()->m_hWnd : nullptr;
    ASSERT_TRUE(editor);
    SetWindowTextW(editor, u"");
    driver_.Type(text);
    driver_.Press(VK_RETURN);
  }
  // The new group's wizard, page by page, ended with `end` (Finish or Cancel): "Sales", priority
  // class 1, routing Cycle, a dynamic loop over two time factor ranges, two playback files (the
  // first repeating, and played once), a mailbox with password, PIN, user group (the second) and
  // numbers, service-level variables 3 to 5 in use with durations 20, 30 and 40, a range of 90
  // minutes. The times page is saved as a picture at `png`. The two files are the first two
  // that the playback files dialog offers (Offered).
  void MakeSales(HWND wizard, ACDGroupSheet& sheet, int end, const std::string& png) {
    HWND next = GetDlgItem(wizard, IDC_PROPSHEET_NEXT);
    // General: a name is needed to go on.
    HWND general = sheet.GeneralPage().m_hWnd;
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(general, IDC_GG_NAME)), u"New Group");
    TypeInto(GetDlgItem(general, IDC_GG_NAME), u"");
    EXPECT_FALSE(IsWindowEnabled(next));
    TypeInto(GetDlgItem(general, IDC_GG_NAME), u"Sales");
    EXPECT_TRUE(IsWindowEnabled(next));
    Choose(GetDlgItem(general, IDC_GG_PRIORITY), 1);
    Choose(GetDlgItem(general, IDC_GG_ROUTING), 2);
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(general, IDC_GG_ROUTING)), u"Cycle");
    driver_.Click(next);

    // Waiting loop: dynamic size over the time factor, three rows made and the middle one deleted.
    ACDGroupWaitLoopPage& loop = sheet.LoopPage();
    HWND page = loop.m_hWnd;
    TypeInto(GetDlgItem(page, IDC_GL_EXT), u"4711");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_GL_TIMEFACTORS)));
    driver_.Click(GetDlgItem(page, IDC_GL_DYNAMIC));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(page, IDC_GL_DYNAMIC)), u"<<< Static");
    TypeInto(GetDlgItem(page, IDC_GL_SIZE), u"10");
    Choose(GetDlgItem(page, IDC_GL_OPERATOR), 2);
    TypeInto(GetDlgItem(page, IDC_GL_FACTOR), u"2");
    Choose(GetDlgItem(page, IDC_GL_VARIABLE), 1);
    ASSERT_TRUE(IsWindowVisible(GetDlgItem(page, IDC_GL_TIMEFACTORS)));
    EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"oo"}));  // a new loop's one range
    for (int i = 0; i < 2; ++i) driver_.Click(GetDlgItem(page, IDC_GL_TF_CREATE));
    EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"1", u"3", u"oo"}));
    ClickRow(loop.TimeFactors(), 1);
    driver_.Click(GetDlgItem(page, IDC_GL_TF_DELETE));
    EXPECT_EQ(Rows(loop.TimeFactors(), 1), (std::vector<std::u16string>{u"0", u"4"}));
    EXPECT_EQ(Rows(loop.TimeFactors(), 2), (std::vector<std::u16string>{u"3", u"oo"}));
    // Two playback files from the server's folder; the first repeats.
    driver_.ExpectDialog(IDD_LOOP_FILES, [&](HWND files) {
      HWND h = GetDlgItem(files, IDC_LOOP_FILES_LIST);
      auto* list = dynamic_cast<CReportCtrl*>(CWnd::FromHandlePermanent(h));
      ASSERT_TRUE(list);
      for (int row = 0; row < 2; ++row) {
        offered_.push_back(list ? list->GetItemText(row, 0).GetString() : u"");
        SendMessageW(h, RVM_SELECTITEM, static_cast<WPARAM>(row), RVSI_SELECT | (row == 0 ? RVSI_EXCLUSIVE : 0));
      }
      driver_.Click(GetDlgItem(files, IDOK));
    });
    driver_.Click(GetDlgItem(page, IDC_GL_ADD));
    EXPECT_EQ(Rows(loop.PlayList()), offered_);
    EXPECT_EQ(Rows(loop.PlayList(), 1), (std::vector<std::u16string>{u"30", u"30"}));
    ClickRow(loop.PlayList(), 0);
    SpaceOn(loop.PlayList(), 2);
    driver_.Click(GetDlgItem(page, IDC_GL_PLAY));
    driver_.Click(next);

    // Mailbox: on, with password, PIN, user group and numbers.
    HWND mailbox = sheet.MailboxPage().m_hWnd;
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(mailbox, IDC_GM_PASSWORD)));
    driver_.Click(GetDlgItem(mailbox, IDC_GM_USE));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(mailbox, IDC_GM_PASSWORD)));
    EXPECT_FALSE(IsWindowEnabled(next));  // no secret and no user group yet
    TypeInto(GetDlgItem(mailbox, IDC_GM_PASSWORD), u"secret");
    TypeInto(GetDlgItem(mailbox, IDC_GM_PIN), u"1234");
    EXPECT_FALSE(IsWindowEnabled(next));
    Choose(GetDlgItem(mailbox, IDC_GM_GROUP), 1);
    EXPECT_TRUE(IsWindowEnabled(next));
    TypeInto(GetDlgItem(mailbox, IDC_GM_FAX), u"0301");
    TypeInto(GetDlgItem(mailbox, IDC_GM_VOICE), u"0302");
    driver_.Click(next);  // skills
    driver_.Click(next);  // agents
    driver_.Click(next);  // caller address rules
    driver_.Click(next);  // times

    // Times: variables 3 to 5 in use with their durations; 1 and 2 keep theirs.
    ACDGroupTimesPage& times = sheet.TimesPage();
    CReportCtrl& levels = times.Report();
    ASSERT_EQ(levels.GetItemCount(), 7);
    EXPECT_FALSE(levels.EditItem(1, 2));  // a fixed duration
    for (const auto& [row, duration] : std::vector<std::pair<int, std::u16string>>{{2, u"20"}, {3, u"30"}, {4, u"40"}}) {
      ClickRow(levels, row);
      RVITEM check{};
      check.nMask = RVIM_CHECK;
      check.iItem = row;
      levels.GetItem(&check);
      if (check.iCheck != 1) SpaceOn(levels, 0);
      EditCell(levels, row, 2, duration);
    }
    TypeInto(GetDlgItem(times.m_hWnd, IDC_GT_RANGE), u"90");
    EXPECT_TRUE(driver_.SavePng(wizard, png));
    driver_.Click(GetDlgItem(wizard, end));
  }
  const std::vector<std::u16string>& Offered() const { return offered_; }

 private:
  ui::Driver& driver_;
  std::vector<std::u16string> offered_;
};

}  // namespace configurator
