// The open and save dialogs driven as a user would: names typed, buttons clicked, prompts
// answered, over files made in the test's own drive C.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/combobox.h"
#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/message.h"
#include "win32/file_system.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/path_map.h"
#include "win32/window.h"

namespace {

// Drives the open and save dialogs through typed names, clicks and prompts, and checks the
// returned path, offsets, flags and error codes. SetUp builds a small folder tree and fills ofn_,
// which points at buf_, and each test adjusts that structure before calling. Expected dialogs and
// message boxes are queued before the call, because GetOpenFileNameW and GetSaveFileNameW are
// modal and return only once the dialog has closed. ofn_ and buf_ keep their contents between
// calls within one test.
class FileDialog : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // CreateDirectoryW makes just the last folder of a path, so docs has to come before sub.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs\\sub", nullptr));
    for (const char16_t* f : {u"C:\\docs\\a.txt", u"C:\\docs\\b.txt", u"C:\\docs\\c.rtf"}) Touch(f);
    ofn_.lStructSize = sizeof ofn_;
    ofn_.lpstrFile = buf_;
    ofn_.nMaxFile = static_cast<DWORD>(std::size(buf_));
    // The filter is a run of name and pattern pairs ended by an empty string. The written \0 at
    // the end and the literal's own terminator together make that double zero.
    ofn_.lpstrFilter = u"Text Document (*.txt)\0*.txt\0Rich Text Document (*.rtf)\0*.rtf\0All Documents (*.*)\0*.*\0";
    ofn_.nFilterIndex = 1;
    ofn_.lpstrInitialDir = u"C:\\docs";
  }
  static void Touch(const char16_t* path) {
    std::string native;
    ASSERT_TRUE(win32::MapPath(path, native));
    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the dialog lists the folder.
    std::ofstream(native) << "x";
  }
  static std::vector<std::u16string> ListTexts(HWND dlg) {
    std::vector<std::u16string> out;
    const auto n = SendDlgItemMessageW(dlg, lst1, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      WCHAR t[MAX_PATH];
      SendDlgItemMessageW(dlg, lst1, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.emplace_back(t);
    }
    return out;
  }
  // Types into the name field (replacing its text) and presses OK.
  void Enter(HWND dlg, std::u16string_view name) {
    // Clearing the field first keeps the typed name from joining text left by an earlier entry or
    // by the dialog.
    SetDlgItemTextW(dlg, edt1, u"");
    SetFocus(GetDlgItem(dlg, edt1));
    ui_.Type(name);
    ui_.Click(GetDlgItem(dlg, IDOK));
  }
  static void ChooseType(HWND dlg, int index) {
    // CB_SETCURSEL doesn't notify the parent, so CBN_SELCHANGE is sent by hand as a user's choice
    // would send it. The index counts from 0 while nFilterIndex counts from 1, so 1 here is filter
    // 2.
    SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, cmb1)));
  }

  ui::Driver ui_;
  OPENFILENAMEW ofn_{};
  WCHAR buf_[MAX_PATH] = {};
};

TEST_F(FileDialog, OpenListsTheFilterAndReturnsTheChosenFile) {
  ofn_.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ofn_.lpstrDefExt = u"txt";
  ui_.ExpectDialog(u"Open", [&](HWND dlg) {
    EXPECT_EQ(ListTexts(dlg), (std::vector<std::u16string>{u"[sub]", u"a.txt", u"b.txt"}));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, chx1)));
    ChooseType(dlg, 1);
    EXPECT_EQ(ListTexts(dlg), (std::vector<std::u16string>{u"[sub]", u"c.rtf"}));
    Enter(dlg, u"c.rtf");
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\c.rtf");
  // In "C:\docs\c.rtf" the name starts at index 8, after the second backslash, and the extension
  // at 10, after the dot.
  EXPECT_EQ(ofn_.nFileOffset, 8);
  EXPECT_EQ(ofn_.nFileExtension, 10);
  EXPECT_EQ(ofn_.nFilterIndex, 2u);
  // The chosen file ends in rtf while lpstrDefExt is txt.
  EXPECT_TRUE(ofn_.Flags & OFN_EXTENSIONDIFFERENT);
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(FileDialog, RefusedNamesKeepTheDialogOpen) {
  ofn_.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
  ui_.ExpectMessageBox(IDOK, u"missing.txt\nFile not found.");
  ui_.ExpectMessageBox(IDOK, u"Path does not exist.");
  ui_.ExpectDialog(u"Open", [&](HWND dlg) {
    Enter(dlg, u"missing.txt");
    ASSERT_TRUE(IsWindow(dlg));
    Enter(dlg, u"nowhere\\a.txt");
    ASSERT_TRUE(IsWindow(dlg));
    Enter(dlg, u"sub");  // a folder opens it
    EXPECT_TRUE(ListTexts(dlg).empty());
    // Relative names start from the folder being shown, which is now sub, so the two dots lead
    // back to docs.
    Enter(dlg, u"..\\b.txt");
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\b.txt");
}

TEST_F(FileDialog, MultiSelectGivesFolderThenNames) {
  ofn_.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_FILEMUSTEXIST;
  ui_.ExpectDialog(u"Open", [&](HWND dlg) { Enter(dlg, u"\"a.txt\" \"b.txt\""); });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  // The text has zeros inside, so the length is given: 8 characters for the folder with its
  // terminator, 6 for each name with its own, then two zeros, 22 in all.
  EXPECT_EQ(std::u16string(buf_, 22), std::u16string(u"C:\\docs\0a.txt\0b.txt\0\0", 22));
  EXPECT_EQ(ofn_.nFileOffset, 8);

  // One name alone is a plain path.
  buf_[0] = 0;
  ui_.ExpectDialog(u"Open", [&](HWND dlg) { Enter(dlg, u"\"a.txt\""); });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\a.txt");
}

TEST_F(FileDialog, SaveAsksBeforeReplacing) {
  ofn_.Flags = OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY;
  ofn_.lpstrDefExt = u"txt";
  ofn_.lpstrTitle = u"Save Copy";
  // The name typed is "a", and the default extension makes it the existing a.txt. No keeps the
  // dialog open for the second try, and Yes lets it close.
  ui_.ExpectMessageBox(IDNO, u"a.txt already exists.");
  ui_.ExpectMessageBox(IDYES, u"a.txt already exists.");
  ui_.ExpectDialog(u"Save Copy", [&](HWND dlg) {
    Enter(dlg, u"a");
    ASSERT_TRUE(IsWindow(dlg));
    Enter(dlg, u"a");
  });
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\a.txt");
  EXPECT_FALSE(ofn_.Flags & OFN_EXTENSIONDIFFERENT);

  // A new name needs no question.
  ui_.ExpectDialog(u"Save Copy", [&](HWND dlg) { Enter(dlg, u"new"); });
  ASSERT_TRUE(GetSaveFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\new.txt");
}

TEST_F(FileDialog, SmallBufferCancelAndBadStructures) {
  // Eight characters can't hold the 14 that the path needs. The call fails and puts the required
  // size in the buffer's first element.
  ofn_.nMaxFile = 8;
  ui_.ExpectDialog(u"Open", [&](HWND dlg) { Enter(dlg, u"a.txt"); });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(buf_[0], 14);  // "C:\docs\a.txt" and its terminator

  ofn_.nMaxFile = MAX_PATH;
  ui_.ExpectDialog(u"Open", [&](HWND dlg) { ui_.Click(GetDlgItem(dlg, IDCANCEL)); });
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  // Cancel also returns FALSE, and the zero error code is what tells it from a failure.
  EXPECT_EQ(CommDlgExtendedError(), 0u);

  ofn_.lStructSize = 12;
  EXPECT_FALSE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
}

// The hook's record of what it heard.
struct HookLog {
  std::vector<UINT> codes;
  std::u16string folderAtFileOk;
  bool refuseFirst = true;
};

// Stays attached to one HookLog through a static pointer, because messages after WM_INITDIALOG
// don't bring the OPENFILENAMEW directly. The pointer arrives in lCustData.
UINT_PTR CALLBACK RecordingHook(HWND hook, UINT msg, WPARAM, LPARAM lParam) {
  static HookLog* log = nullptr;
  if (msg == WM_INITDIALOG) {
    log = reinterpret_cast<HookLog*>(reinterpret_cast<OPENFILENAMEW*>(lParam)->lCustData);
    return TRUE;
  }
  if (msg != WM_NOTIFY || !log) return FALSE;
  const auto* n = reinterpret_cast<const OFNOTIFYW*>(lParam);
  log->codes.push_back(n->hdr.code);
  if (n->hdr.code == CDN_FILEOK) {
    WCHAR folder[MAX_PATH];
    // An Explorer-style hook gets a child window of the dialog, so CDM messages go to its parent.
    SendMessageW(GetParent(hook), CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
    log->folderAtFileOk = folder;
    const bool refuse = log->refuseFirst;
    log->refuseFirst = false;
    // A nonzero DWLP_MSGRESULT together with a TRUE return refuses the file. refuseFirst has been
    // cleared by then, so the second CDN_FILEOK passes.
    SetWindowLongPtrW(hook, DWLP_MSGRESULT, refuse);
    return TRUE;
  }
  return FALSE;
}

TEST_F(FileDialog, HookHearsNotificationsAndMayRefuse) {
  HookLog log;
  // OFN_FILEMUSTEXIST is left out, so x.txt can be accepted although no such file was made.
  ofn_.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_HIDEREADONLY;
  ofn_.lpfnHook = &RecordingHook;
  ofn_.lCustData = reinterpret_cast<LPARAM>(&log);
  ui_.ExpectDialog(u"Open", [&](HWND dlg) {
    ChooseType(dlg, 2);
    Enter(dlg, u"sub");
    Enter(dlg, u"x.txt");  // refused by the hook: the dialog stays
    ASSERT_TRUE(IsWindow(dlg));
    Enter(dlg, u"x.txt");
  });
  ASSERT_TRUE(GetOpenFileNameW(&ofn_));
  EXPECT_EQ(std::u16string(buf_), u"C:\\docs\\sub\\x.txt");
  EXPECT_EQ(log.folderAtFileOk, u"C:\\docs\\sub");
  // The second CDN_FOLDERCHANGE comes from entering sub, and the two CDN_FILEOK codes are the
  // refused and the accepted try.
  EXPECT_EQ(log.codes, (std::vector<UINT>{CDN_INITDONE, CDN_FOLDERCHANGE, CDN_SELCHANGE, CDN_TYPECHANGE,
                                          CDN_FOLDERCHANGE, CDN_FILEOK, CDN_FILEOK}));
}

}  // namespace
