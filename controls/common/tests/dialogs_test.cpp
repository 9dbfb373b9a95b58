// The document dialogs and message boxes, answered through the UI test driver as a user would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/document_dialogs.h"
#include "uicommon/document_types.h"
#include "uicommon/file_dialog.h"
#include "uicommon/message_box.h"
#include "win32/combobox.h"
#include "win32/file_system.h"
#include "win32/listbox.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"

namespace {

using E = DocumentFilterEntry;
// kWav and kWav16 carry the same two numbers and differ only in the third field, so comparing
// entry lists has to include that flag to tell the two apart.
const E kMsg{11014, 11022}, kTxt{11015, 11023}, kRtf{11016, 11024}, kHtm{11017, 11025}, kWav{11018, 11026},
    kWav16{11018, 11026, true}, kFax{11012, 11020}, kTif{11013, 11021}, kImg{11084, 11085}, kAll{11030, 11029};

// The extension of the proposed name picks the entries, with kAll last in each list. A .fax name
// also offers kTif, but a .tiff name does not offer kFax, and a name without an extension gets the
// whole set. The message flag outranks the extension: a.txt with it set yields kMsg, not kTxt.
TEST(DocumentFilters, EntriesForAProposedName) {
  struct Case {
    const char16_t* name;
    BOOL message, sixteen;
    std::vector<E> entries;
  } cases[] = {
      {u"a.txt", FALSE, FALSE, {kTxt, kAll}},
      {u"C:\\x.y\\A.HTML", FALSE, FALSE, {kHtm, kAll}},
      {u"page.fax", FALSE, FALSE, {kFax, kTif, kAll}},
      {u"page.tiff", FALSE, FALSE, {kTif, kAll}},
      {u"pic.gif", FALSE, FALSE, {kImg, kAll}},
      {u"voice.wav", FALSE, TRUE, {kWav, kWav16, kAll}},
      {u"voice.wav", FALSE, FALSE, {kWav, kAll}},
      {u"a.txt", TRUE, FALSE, {kMsg, kAll}},
      {u"odd.xyz", FALSE, FALSE, {kAll}},
      {u"noext", FALSE, FALSE, {kMsg, kTxt, kRtf, kHtm, kWav, kFax, kTif, kImg, kAll}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DocumentFilterEntries(c.name, c.message, c.sixteen), c.entries) << static_cast<int>(c.entries.size());
  // Each entry becomes a description and a pattern separated by bars, and a double bar ends the
  // list. Both wave entries have the pattern *.wav, so only the position of the chosen entry can
  // tell them apart afterwards.
  EXPECT_EQ(DocumentFilterText({kWav, kWav16, kAll}),
            CString(u"Wave Sound (*.wav)|*.wav|Wave Sound 16-bit (*.wav)|*.wav|All Documents (*.*)|*.*||"));

  // The preselected index counts from one: kDocHtml gives 3 because kHtm is third in the open
  // list, and 16 gives 2 because kFax follows kTif when saving. Opening offers the same seven
  // entries whatever the code and no default extension, while saving narrows the list and supplies
  // one.
  struct Typed {
    BOOL open;
    int code;
    DWORD preselect;
    const char16_t* ext;
    std::vector<E> entries;
  } typed[] = {
      {TRUE, kDocHtml, 3, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {TRUE, 0x8000000, 5, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {TRUE, 0x10000000, 4, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {TRUE, 0x40000, 6, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {TRUE, 0x40000000, 2, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {TRUE, 2, 1, u"", {kTxt, kRtf, kHtm, kWav, kFax, kMsg, kAll}},
      {FALSE, 4, 1, u"txt", {kTxt}},
      {FALSE, kDocHtml, 1, u"htm", {kHtm}},
      {FALSE, 0x4000000, 1, u"tif", {kTif, kFax}},
      {FALSE, 16, 2, u"fax", {kTif, kFax}},
      {FALSE, 64, 1, u"wav", {kWav}},
      {FALSE, 0, 1, u"pmf", {kMsg}},
      {FALSE, 0x40000000, 1, u"rtf", {kRtf}},
  };
  for (const auto& t : typed) {
    // No row expects 0, so a call that never sets the index fails the comparison below.
    DWORD pre = 0;
    CString ext;
    EXPECT_EQ(TypedFilterEntries(t.open, t.code, pre, ext), t.entries) << t.code;
    EXPECT_EQ(pre, t.preselect) << t.code;
    EXPECT_EQ(ext, CString(t.ext)) << t.code;
  }
}

// A short ending is replaced, but the longer one of notes.backup stays and the new extension is
// appended. A trailing dot is not doubled, and the dot in the folder C:\a.b is ignored. Of several
// patterns the first one counts, and a long extension is cut to nine characters: abcdefghijkl
// becomes abcdefghi.
TEST(DocumentFilters, ExtensionSwapping) {
  struct Case {
    const char16_t* description;
    const char16_t* typed;
    const char16_t* result;
  } cases[] = {
      {u"Rich Text Document (*.rtf)", u"report.txt", u"report.rtf"},
      {u"HTML Document (*.htm;*.html)", u"page.txt", u"page.htm"},
      {u"Text Document (*.txt)", u"notes.backup", u"notes.backup.txt"},
      {u"Text Document (*.txt)", u"plain", u"plain.txt"},
      {u"Text Document (*.txt)", u"dot.", u"dot.txt"},
      {u"Text Document (*.txt)", u"C:\\a.b\\name", u"C:\\a.b\\name.txt"},
      {u"Long (*.abcdefghijkl)", u"x.y", u"x.abcdefghi"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CMyFileDialog::SwapExtension(c.typed, CMyFileDialog::ExtensionOfFilter(c.description)), CString(c.result));
  // The pattern * has no dot and so names no extension.
  EXPECT_TRUE(CMyFileDialog::ExtensionOfFilter(u"All Documents (*)").IsEmpty());
}

class DialogsTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
    // std::ofstream needs a native path, so each Windows path is mapped before its one-byte file
    // is written.
    for (const char16_t* f : {u"C:\\docs\\a.txt", u"C:\\docs\\b.txt", u"C:\\docs\\fax.tif"}) {
      std::string native;
      ASSERT_TRUE(win32::MapPath(f, native));
      std::ofstream(native) << "x";
    }
  }
  // CB_SETCURSEL changes the selection without notifying the parent, so the CBN_SELCHANGE that a
  // user's choice would cause is sent by hand. Without it the dialog would not react to the new
  // type.
  void SelectType(HWND dlg, int index) {
    SendDlgItemMessageW(dlg, cmb1, CB_SETCURSEL, index, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, cmb1)));
  }
  // The proposed name is cleared first, or the typed text would join it. The edit box gets the
  // focus so that the keystrokes land there.
  void Enter(HWND dlg, std::u16string_view name) {
    SetDlgItemTextW(dlg, edt1, u"");
    ::SetFocus(GetDlgItem(dlg, edt1));
    ui_.Type(name);
    ui_.Click(GetDlgItem(dlg, IDOK));
  }
  static std::vector<std::u16string> Types(HWND dlg) {
    std::vector<std::u16string> out;
    HWND box = GetDlgItem(dlg, cmb1);
    const auto n = SendMessageW(box, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      // CB_GETLBTEXT is given no buffer size, so this array must be longer than the longest entry
      // text.
      WCHAR t[128] = {};
      SendMessageW(box, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(t));
      out.emplace_back(t);
    }
    return out;
  }
  ui::Driver ui_;
};

TEST_F(DialogsTest, SavingASoundDocumentReportsTheSixteenBitEntry) {
  CString path, folder(u"C:\\docs");
  BOOL sixteen = FALSE;
  // The answer is registered before the call that opens the dialog, because that call returns only
  // once the dialog has closed.
  ui_.ExpectDialog(u"Save As", [&](HWND h) {
    EXPECT_EQ(Types(h), (std::vector<std::u16string>{u"Wave Sound (*.wav)", u"Wave Sound 16-bit (*.wav)", u"All Documents (*.*)"}));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, edt1)), u"voice.wav");
    // Combo box positions count from zero, so 1 is the second entry, the 16-bit one.
    SelectType(h, 1);
    EXPECT_TRUE(ui_.SavePng(h, VELDRA_BINARY_DIR "/controls_common_save_dialog.png"));
    // The name is typed without an extension; the chosen type supplies it, giving greeting.wav
    // below.
    Enter(h, u"greeting");
  });
  ASSERT_TRUE(ShowDocumentFileDialog(path, 0, nullptr, u"voice.wav", FALSE, FALSE, folder, &sixteen));
  EXPECT_EQ(path, CString(u"C:\\docs\\greeting.wav"));
  EXPECT_EQ(folder, CString(u"C:\\docs"));
  EXPECT_TRUE(sixteen) << "the 16-bit entry was chosen";

  // Cancelling makes the call return FALSE. This call also passes no place for the 16-bit answer.
  ui_.ExpectDialog(u"Open", [&](HWND h) { ui_.Click(GetDlgItem(h, IDCANCEL)); });
  EXPECT_FALSE(ShowDocumentFileDialog(path, 0, nullptr, u"x.txt", FALSE, TRUE, folder, nullptr));
}

// The type argument works both ways: its code on entry selects the list entry, and on success it
// holds the code for the entry that was chosen.
TEST_F(DialogsTest, TypedDialogsMapTheChosenEntry) {
  WCHAR path[MAX_PATH] = u"C:\\docs\\page.fax";
  int type = 16;
  ui_.ExpectDialog(u"Save As", [&](HWND h) {
    // The one-based index 2 for code 16 shows up here as combo position 1.
    EXPECT_EQ(SendDlgItemMessageW(h, cmb1, CB_GETCURSEL, 0, 0), 1) << "the fax entry for a fax code";
    SelectType(h, 0);  // TIFF
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, edt1)), u"page.tif") << "the extension follows the type";
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_TRUE(ShowTypedFileDialog(path, 0, 0, FALSE, type, nullptr, FALSE));
  EXPECT_EQ(std::u16string(path), u"C:\\docs\\page.tif");
  EXPECT_EQ(type, 0xC000000);

  // The opposite direction: it starts on the TIFF entry and ends on the fax one. The code returned
  // is 48, not the 16 that selects the fax entry on the way in, just as TIFF came back as
  // 0xC000000 and not 0x4000000.
  type = 0x4000000;
  ui_.ExpectDialog(u"Save As", [&](HWND h) {
    SelectType(h, 1);
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_TRUE(ShowTypedFileDialog(path, 0, 0, FALSE, type, nullptr, FALSE));
  EXPECT_EQ(type, 48);

  type = kDocHtml;
  ui_.ExpectDialog(u"Open", [&](HWND h) {
    EXPECT_EQ(SendDlgItemMessageW(h, cmb1, CB_GETCURSEL, 0, 0), 2);
    // Position 6 is the last of the seven entries, All Documents. It implies no type, so the
    // result must come from examining the file, as the comparison with GetDocumentType shows.
    SelectType(h, 6);
    Enter(h, u"C:\\docs\\a.txt");
  });
  ASSERT_TRUE(ShowTypedFileDialog(path, 0, 0, TRUE, type, nullptr, FALSE));
  EXPECT_EQ(type, GetDocumentType(u"C:\\docs\\a.txt"));
}

// In folder mode the name and type controls are hidden, and OK accepts the folder currently listed
// instead of a file. The path is then read from m_strFolder.
TEST_F(DialogsTest, FolderModeEndsWithTheFolderShown) {
  CMyFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_EXPLORER, u"All Documents (*.*)|*.*||", nullptr, TRUE);
  dlg.m_ofn.lpstrInitialDir = u"C:\\";
  ui_.ExpectDialog(u"Open", [&](HWND h) {
    for (int id : {stc2, stc3, cmb1, edt1}) EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, id))) << id;
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"&OK");
    SendDlgItemMessageW(h, lst1, LB_SETCURSEL, 0, 0);  // "[docs]"
    // Selecting by message raises no notification, so the double-click that enters the folder is
    // sent explicitly.
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(lst1, LBN_DBLCLK), reinterpret_cast<LPARAM>(GetDlgItem(h, lst1)));
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strFolder, CString(u"C:\\docs"));
}

TEST_F(DialogsTest, OpenFilesGivesEveryPath) {
  CStringArray paths;
  ui_.ExpectDialog(u"Open", [&](HWND h) {
    EXPECT_EQ(Types(h), std::vector<std::u16string>{u"All Documents (*.*)"});
    // Entering a folder moves the dialog there and leaves it open, which is why a second entry can
    // follow with names relative to C:\docs.
    Enter(h, u"C:\\docs");
    // The quotes mark where each name begins and ends, so one entry can pick two files.
    Enter(h, u"\"a.txt\" \"b.txt\"");
  });
  ASSERT_TRUE(ShowOpenFilesDialog(paths, 0, nullptr));
  ASSERT_EQ(paths.GetSize(), 2);
  EXPECT_EQ(paths[0], CString(u"C:\\docs\\a.txt"));
  EXPECT_EQ(paths[1], CString(u"C:\\docs\\b.txt"));
}

// With style 0 the caption decides the icon. A style given by the caller is passed on unchanged,
// so the MB_YESNO warning has no icon added.
TEST_F(DialogsTest, MessageBoxCaptionsAndIcons) {
  struct Case {
    UINT caption, style;
    const char16_t* captionText;
    UINT shownStyle;
  } cases[] = {
      {IDS_CAPTION_ERROR, 0, u"Error", MB_ICONERROR},
      {IDS_CAPTION_INFORMATION, 0, u"Information", MB_ICONINFORMATION},
      {IDS_CAPTION_WARNING, 0, u"Warning", MB_ICONWARNING},
      {IDS_CAPTION_WARNING, MB_YESNO, u"Warning", MB_YESNO},
  };
  for (const auto& c : cases) {
    ui_.ExpectMessageBox(c.style == MB_YESNO ? IDYES : IDOK, u"disk full");
    EXPECT_EQ(ShowMessageBox(nullptr, u"The disk full", c.caption, c.style), c.style == MB_YESNO ? IDYES : IDOK);
    // Stops the test here if no box was recorded, since back() on an empty list is undefined.
    ASSERT_FALSE(ui_.MessageBoxes().empty());
    EXPECT_EQ(ui_.MessageBoxes().back().caption, c.captionText);
    EXPECT_EQ(ui_.MessageBoxes().back().style, c.shownStyle);
  }
  // This variant takes its text from a string resource, here 11031, instead of from the caller.
  ui_.ExpectMessageBox(IDOK);
  ShowMessageBoxId(nullptr, 11031, IDS_CAPTION_INFORMATION, 0);
  EXPECT_EQ(ui_.MessageBoxes().back().text, u"Yesterday");
}

}  // namespace

namespace {

// The folder argument is both the starting point and the result: it fills the edit box on opening,
// and on OK the choice is written to it and to the buffer.
TEST_F(DialogsTest, FolderBrowserOpensAtTheFolderAndReturnsTheChoice) {
  // The subfolder is created first so that the path entered below exists.
  ASSERT_TRUE(CreateDirectoryW(u"C:\\docs\\faxes", nullptr));
  WCHAR buffer[MAX_PATH] = {};
  CString folder(u"C:\\docs");
  ui_.ExpectDialog(u"Browse For Folder", [&](HWND h) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, BROWSE_TITLE)), u"All Documents");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, BROWSE_EDIT)), u"C:\\docs") << "opened at the given folder";
    SetDlgItemTextW(h, BROWSE_EDIT, u"C:\\docs\\faxes");
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_TRUE(BrowseForFolder(buffer, IDS_FILTER_ALL, nullptr, folder));
  EXPECT_EQ(std::u16string(buffer), u"C:\\docs\\faxes");
  EXPECT_EQ(folder, CString(u"C:\\docs\\faxes"));

  // After a cancel the folder must still hold the earlier choice.
  ui_.ExpectDialog(u"Browse For Folder", [&](HWND h) { ui_.Click(GetDlgItem(h, IDCANCEL)); });
  EXPECT_FALSE(BrowseForFolder(buffer, IDS_FILTER_ALL, nullptr, folder));
  EXPECT_EQ(folder, CString(u"C:\\docs\\faxes"));
}

}  // namespace
