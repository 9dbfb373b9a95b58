// The modeless Find and Replace dialogs driven as a user would, their reports to the owner, and
// the calls they refuse.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/edit.h"
#include "win32/windowpos.h"
#include "win32/message.h"
#include "win32/window.h"

namespace {

// Drives the modeless Find and Replace dialogs and checks what they report to their owner window.
// FindOwnerProc turns each registered find message into a FindReport, copying the texts because
// the FINDREPLACEW buffers change as the dialog is used. The reports collect in one list that
// SetUp empties, and the tests read it after closing the dialog. fr_, what_ and with_ are fixture
// members so that they outlive the dialog, which goes on using them after FindTextW or
// ReplaceTextW has returned.
struct FindReport {
  DWORD flags;
  std::u16string what, with;
};

// A function-local static lets the window procedure, which has no pointer to the running test,
// reach the same list as the tests.
std::vector<FindReport>& FindReports() {
  static std::vector<FindReport> r;
  return r;
}

LRESULT CALLBACK FindOwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The message number is assigned at run time, and registering the same string again returns the
  // same number, so it is compared here and not used in a switch.
  if (m == RegisterWindowMessageW(FINDMSGSTRINGW)) {
    auto* fr = reinterpret_cast<FINDREPLACEW*>(l);
    // A null replacement pointer is recorded as empty text, since a string can't be built from
    // null.
    FindReports().push_back({fr->Flags, fr->lpstrFindWhat, fr->lpstrReplaceWith ? fr->lpstrReplaceWith : u""});
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class FindDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    FindReports().clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FindOwnerProc;
    wc.lpszClassName = u"FindOwner";
    RegisterClassExW(&wc);
    owner_ = CreateWindowExW(0, u"FindOwner", u"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    fr_.lStructSize = sizeof fr_;
    fr_.hwndOwner = owner_;
    fr_.lpstrFindWhat = what_;
    fr_.wFindWhatLen = 80;
    fr_.lpstrReplaceWith = with_;
    fr_.wReplaceWithLen = 80;
  }
  void TearDown() override {
    // The window goes first, because a class can't be unregistered while a window of it exists.
    DestroyWindow(owner_);
    UnregisterClassW(u"FindOwner", nullptr);
  }
  void Type(HWND dlg, int id, std::u16string_view text) {
    ui_.Click(GetDlgItem(dlg, id));
    // Selects the old text so that typing replaces it. Typing an empty string leaves the old text
    // in place but selected.
    SendDlgItemMessageW(dlg, id, EM_SETSEL, 0, -1);
    ui_.Type(text);
  }
  ui::Driver ui_;
  HWND owner_ = nullptr;
  WCHAR what_[80] = u"old";
  WCHAR with_[80] = {};
  FINDREPLACEW fr_{};
};

TEST_F(FindDialogs, FindReportsEachRequestWithTheOptionsTheUserSet) {
  fr_.Flags = FR_DOWN | FR_HIDEWHOLEWORD;
  HWND dlg = FindTextW(&fr_);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(ui::Driver::Text(dlg), u"Find");
  EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, edt1)), u"old");
  EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, chx1)));  // FR_HIDEWHOLEWORD
  EXPECT_EQ(IsDlgButtonChecked(dlg, rad2), static_cast<UINT>(BST_CHECKED));

  Type(dlg, edt1, u"Budget");
  ui_.Click(GetDlgItem(dlg, chx2));
  // The process id in the name keeps test runs going on at the same time from sharing one file.
  const auto shot = std::filesystem::temp_directory_path() / ("veldra-find-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(ui_.SavePng(dlg, shot.string()));  // the field, "Match case" ticked, Down chosen
  std::filesystem::remove(shot);
  ui_.Click(GetDlgItem(dlg, IDOK));
  ui_.Click(GetDlgItem(dlg, rad1));
  ui_.Click(GetDlgItem(dlg, IDOK));
  // Nothing to find: Find Next is disabled and asks nothing.
  Type(dlg, edt1, u"");
  // The empty Type above left the text selected, and WM_CLEAR deletes that selection.
  SendDlgItemMessageW(dlg, edt1, WM_CLEAR, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDOK)));
  ui_.Click(GetDlgItem(dlg, IDCANCEL));
  EXPECT_FALSE(IsWindow(dlg));

  // Two searches and the closing report make three; the emptied field added none.
  ASSERT_EQ(FindReports().size(), 3u);
  // Masking with all three options also proves that the ones not expected are off, such as
  // FR_WHOLEWORD.
  const DWORD options = static_cast<DWORD>(FR_DOWN | FR_MATCHCASE | FR_WHOLEWORD);
  EXPECT_EQ(FindReports()[0].flags & (options | FR_FINDNEXT), FR_FINDNEXT | FR_DOWN | FR_MATCHCASE);
  EXPECT_EQ(FindReports()[0].what, u"Budget");
  EXPECT_EQ(FindReports()[1].flags & (options | FR_FINDNEXT), FR_FINDNEXT | FR_MATCHCASE);  // up
  EXPECT_TRUE(FindReports()[2].flags & FR_DIALOGTERM);
  EXPECT_FALSE(FindReports()[2].flags & FR_FINDNEXT);
}

TEST_F(FindDialogs, ReplaceReportsReplaceAndReplaceAllWithBothTexts) {
  HWND dlg = ReplaceTextW(&fr_);
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(ui::Driver::Text(dlg), u"Replace");
  Type(dlg, edt1, u"cat");
  Type(dlg, edt2, u"dog");
  ui_.Click(GetDlgItem(dlg, chx1));
  ui_.Click(GetDlgItem(dlg, psh1));
  ui_.Click(GetDlgItem(dlg, psh2));
  // The caller's buffer bounds what can be typed.
  Type(dlg, edt2, std::u16string(100, u'x'));
  ui_.Click(GetDlgItem(dlg, psh2));
  SendMessageW(dlg, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(dlg));
  ASSERT_EQ(FindReports().size(), 4u);
  // fr_.Flags is zero in this test, so FR_DOWN here comes from the Replace dialog itself.
  EXPECT_EQ(FindReports()[0].flags & (FR_REPLACE | FR_REPLACEALL | FR_WHOLEWORD | FR_DOWN),
            FR_REPLACE | FR_WHOLEWORD | FR_DOWN);
  EXPECT_EQ(FindReports()[1].flags & (FR_REPLACE | FR_REPLACEALL), FR_REPLACEALL);
  EXPECT_EQ(FindReports()[1].what, u"cat");
  EXPECT_EQ(FindReports()[1].with, u"dog");
  // wReplaceWithLen is 80 with the terminator counted, so 79 of the 100 typed characters remain.
  EXPECT_EQ(FindReports()[2].with, std::u16string(79, u'x'));
  // WM_CLOSE ends with the same FR_DIALOGTERM report that Cancel gives in the Find test.
  EXPECT_TRUE(FindReports()[3].flags & FR_DIALOGTERM);
}

TEST_F(FindDialogs, CallsWithoutWhatTheDialogNeedsAreRefused) {
  struct Case {
    const char* name;
    void (*spoil)(FINDREPLACEW&);
    bool replace;
    DWORD error;
  } cases[] = {
      {"size", [](FINDREPLACEW& f) { f.lStructSize = 8; }, false, CDERR_STRUCTSIZE},
      {"owner", [](FINDREPLACEW& f) { f.hwndOwner = nullptr; }, false, CDERR_INITIALIZATION},
      {"short buffer", [](FINDREPLACEW& f) { f.wFindWhatLen = 10; }, false, CDERR_INITIALIZATION},
      {"no replace buffer", [](FINDREPLACEW& f) { f.lpstrReplaceWith = nullptr; }, true, CDERR_INITIALIZATION},
      {"template", [](FINDREPLACEW& f) { f.Flags |= FR_ENABLETEMPLATE; }, false, CDERR_NOTEMPLATE},
      {"hook", [](FINDREPLACEW& f) { f.Flags |= FR_ENABLEHOOK; }, false, CDERR_NOHOOK},
  };
  for (const Case& c : cases) {
    // Each case spoils a fresh copy of the valid structure, so just one thing is wrong at a time
    // and the error code can be tied to it.
    FINDREPLACEW fr = fr_;
    c.spoil(fr);
    EXPECT_EQ(c.replace ? ReplaceTextW(&fr) : FindTextW(&fr), nullptr) << c.name;
    EXPECT_EQ(CommDlgExtendedError(), c.error) << c.name;
  }
  EXPECT_EQ(FindTextW(nullptr), nullptr);
}

}  // namespace
