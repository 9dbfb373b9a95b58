// The common dialog classes over the platform's dialogs, answered by the UI driver: a derived
// file dialog that works through its notifications (hiding controls, following the folder,
// swapping the extension with the type, refusing a name), the multiple-selection walk, and the
// colour, font and print dialogs' members.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "afxdlgs.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/combobox.h"
#include "win32/file_system.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/listbox.h"
#include "win32/path_map.h"
#include "win32/scoped_gdi.h"

namespace {

// Gives each test a C: drive with two files at its top and one in C:\docs, and a driver that
// answers the dialogs.
class CdlgTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
    for (const char16_t* f : {u"C:\\a.txt", u"C:\\b.txt", u"C:\\docs\\report.txt"}) {
      std::string native;
      // The stream needs a native path, so the Windows path is mapped to its place under the test
      // root first.
      ASSERT_TRUE(win32::MapPath(f, native));
      std::ofstream(native) << "x";
    }
  }
  // Types a name into the file name field and presses OK. The field is emptied first, so a name
  // left there is not mixed in. The dialog need not close: a refused name or a folder leaves it
  // open for another call.
  void Enter(HWND dlg, std::u16string_view name) {
    SetDlgItemTextW(dlg, edt1, u"");
    ::SetFocus(GetDlgItem(dlg, edt1));
    ui_.Type(name);
    ui_.Click(GetDlgItem(dlg, IDOK));
  }
  ui::Driver ui_;
};

// Keeps the name's extension in step with the chosen type, remembers the folder and refuses
// names starting with "x".
class CTypedFileDialog : public CFileDialog {
 public:
  // FALSE makes this a save dialog. The filter holds pairs of label and pattern, and nFilterIndex
  // counts them from 1, so 2 is the rtf type.
  CTypedFileDialog()
      : CFileDialog(FALSE, u"txt", u"report.txt", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                    u"Text Document (*.txt)|*.txt|Rich Text Document (*.rtf)|*.rtf||") {}
  // Kept up to date while the dialog is open, so the folder can still be read after DoModal has
  // returned.
  CString m_strFolder;
  std::vector<CString> refused;
  bool sawInitDone = false;

 protected:
  // The standard controls belong to the parent window, not to this object, so chx1 is reached
  // through GetParent. The closing call records the starting folder without waiting for a change
  // notification.
  void OnInitDone() override {
    sawInitDone = true;
    GetParent()->GetDlgItem(chx1)->ShowWindow(SW_HIDE);
    HideControl(stc2);
    OnFolderChange();
  }
  void OnFolderChange() override { m_strFolder = GetFolderPath(); }
  // With type 2 chosen, "report.txt" is cut at its last dot to "report" and becomes "report.rtf";
  // a name without a dot is kept whole. The default extension changes too, so that a name typed
  // later without one gets the new type.
  void OnTypeChange() override {
    const CString ext = m_ofn.nFilterIndex == 2 ? u"rtf" : u"txt";
    CString name = GetFileName();
    const int dot = name.ReverseFind(u'.');
    if (dot >= 0) name = name.Left(dot);
    SetControlText(edt1, name + u"." + ext);
    SetDefExt(ext);
  }
  // The result is inverted from what the name suggests: FALSE accepts the name and TRUE keeps the
  // dialog open. An empty name does not start with "x" and so is not refused here.
  BOOL OnFileNameOK() override {
    if (GetFileName().Left(1) != u"x") return FALSE;
    refused.push_back(GetPathName());
    return TRUE;
  }
};

TEST_F(CdlgTest, DerivedFileDialogWorksThroughItsNotifications) {
  CTypedFileDialog dlg;
  dlg.m_ofn.lpstrInitialDir = u"C:\\docs";
  // The answer is registered before DoModal, because DoModal does not return until the dialog has
  // ended.
  ui_.ExpectDialog(u"Save As", [&](HWND h) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, stc2)));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, edt1)), u"report.txt");
    // CB_SETCURSEL sends no notification to the parent, so the test sends CBN_SELCHANGE itself.
    // Item 1 of the list is filter index 2.
    SendDlgItemMessageW(h, cmb1, CB_SETCURSEL, 1, 0);
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(cmb1, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(h, cmb1)));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, edt1)), u"report.rtf");
    Enter(h, u"x1.rtf");  // refused by OnFileNameOK: the dialog stays
    ASSERT_TRUE(IsWindow(h));
    Enter(h, u"..");
    Enter(h, u"summary");
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.sawInitDone);
  EXPECT_EQ(dlg.m_hWnd, nullptr);
  EXPECT_EQ(dlg.refused, std::vector<CString>{CString(u"C:\\docs\\x1.rtf")});
  EXPECT_EQ(dlg.m_strFolder, CString(u"C:\\"));
  EXPECT_EQ(dlg.GetPathName(), CString(u"C:\\summary.rtf"));
  EXPECT_EQ(dlg.GetFileName(), CString(u"summary.rtf"));
  EXPECT_EQ(dlg.GetFileExt(), CString(u"rtf"));
  EXPECT_EQ(dlg.GetFileTitle(), CString(u"summary"));
  EXPECT_EQ(dlg.m_ofn.nFilterIndex, 2u);
}

// A folder chooser: the name and type controls hidden, and OK taken over on the dialog itself
// so that it ends at once with the folder shown.
class CFolderModeDialog : public CFileDialog {
 public:
  CFolderModeDialog() : CFileDialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY) {}
  CString m_strFolder;

 protected:
  class COkEndsDialog : public CWnd {
   protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
      // OK is caught before the dialog can look for a file name, which would be empty here. Ending
      // with IDOK makes DoModal report success, while GetPathName stays empty; the result is in
      // m_strFolder.
      if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
        ::EndDialog(m_hWnd, IDOK);
        return 0;
      }
      return CWnd::WindowProc(message, wParam, lParam);
    }
  };
  void OnInitDone() override {
    for (int id : {stc2, stc3, cmb1, edt1}) HideControl(id);
    SetControlText(IDOK, u"&OK");
    // The dialog window must exist before it can be subclassed, so this is done here and not in
    // the constructor.
    m_okEnds.SubclassWindow(GetParent()->m_hWnd);
    OnFolderChange();
  }
  void OnFolderChange() override { m_strFolder = GetFolderPath(); }
  // A member, so that it lives longer than the dialog window whose messages it receives.
  COkEndsDialog m_okEnds;
};

TEST_F(CdlgTest, FolderModeEndsWithTheFolderShown) {
  CFolderModeDialog dlg;
  dlg.m_ofn.lpstrInitialDir = u"C:\\";
  ui_.ExpectDialog(u"Open", [&](HWND h) {
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, edt1)));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(h, IDOK)), u"&OK");
    // Selecting by message sends no notification either, so the double click that opens the folder
    // is sent by hand. OnFolderChange then records C:\docs.
    SendDlgItemMessageW(h, lst1, LB_SETCURSEL, 0, 0);  // "[docs]"
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(lst1, LBN_DBLCLK), reinterpret_cast<LPARAM>(GetDlgItem(h, lst1)));
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_strFolder, CString(u"C:\\docs"));
  EXPECT_EQ(dlg.GetPathName(), CString());
}

TEST_F(CdlgTest, MultipleSelectionWalksEveryPath) {
  // A multiple selection returns the folder and every name in one buffer, so it is made large.
  // nMaxFile counts characters, not bytes, and the vector is declared before the dialog so that it
  // outlives it.
  std::vector<WCHAR> names(260000);
  CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY, u"All Documents (*.*)|*.*||");
  dlg.m_ofn.lpstrFile = names.data();
  dlg.m_ofn.nMaxFile = static_cast<DWORD>(names.size());
  dlg.m_ofn.lpstrInitialDir = u"C:\\";
  // GetNextPathName moves pos forward and sets it to null after the last path, which ends the
  // loop.
  const auto walk = [&] {
    std::vector<CString> paths;
    for (POSITION pos = dlg.GetStartPosition(); pos;) paths.push_back(dlg.GetNextPathName(pos));
    return paths;
  };
  ui_.ExpectDialog(u"Open", [&](HWND h) { Enter(h, u"\"a.txt\" \"b.txt\""); });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(walk(), (std::vector<CString>{CString(u"C:\\a.txt"), CString(u"C:\\b.txt")}));

  // A single file comes back as one full path instead of a folder followed by names, and the walk
  // must handle that form as well.
  ui_.ExpectDialog(u"Open", [&](HWND h) { Enter(h, u"docs\\report.txt"); });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(walk(), std::vector<CString>{CString(u"C:\\docs\\report.txt")});

  ui_.ExpectDialog(u"Open", [&](HWND h) { ui_.Click(GetDlgItem(h, IDCANCEL)); });
  EXPECT_EQ(dlg.DoModal(), IDCANCEL);
}

TEST_F(CdlgTest, ColourFontAndPrintMembers) {
  CColorDialog colour(RGB(0, 0, 128));
  ui_.ExpectDialog(u"Color", [&](HWND h) {
    EXPECT_EQ(GetDlgItemInt(h, COLOR_BLUE, nullptr, FALSE), 128u);
    SetDlgItemTextW(h, COLOR_RED, u"64");
    // Adding stores the mixed colour, red 64 with the initial blue 128, in the first custom slot,
    // where the static accessor still finds it after the dialog has closed.
    ui_.Click(GetDlgItem(h, COLOR_ADD));
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(colour.DoModal(), IDOK);
  EXPECT_EQ(colour.GetColor(), RGB(64, 0, 128));
  EXPECT_EQ(CColorDialog::GetSavedCustomColors()[0], RGB(64, 0, 128));

  LOGFONTW start{};
  start.lfHeight = -13;
  start.lfWeight = FW_BOLD;
  CFontDialog font(&start);
  // Which face is selected depends on the installed fonts, so it is read from the dialog instead
  // of being written into the test.
  std::u16string face;
  ui_.ExpectDialog(u"Font", [&](HWND h) {
    face = ui::Driver::Text(GetDlgItem(h, cmb1));
    SetDlgItemTextW(h, cmb3, u"12");
    ui_.Click(GetDlgItem(h, chx2));
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(font.DoModal(), IDOK);
  EXPECT_EQ(font.GetFaceName(), CString(face.c_str()));
  // The size is in tenths of a point: 12 points give 120. Bold comes from the starting font,
  // underline from the box clicked above.
  EXPECT_EQ(font.GetSize(), 120);
  EXPECT_TRUE(font.IsBold());
  EXPECT_TRUE(font.IsUnderline());
  EXPECT_FALSE(font.IsItalic());

  // PD_USEDEVMODECOPIES lets the copy count live in the DEVMODE block, so the test reads it
  // through GetCopies and not from the structure.
  CPrintDialog print(FALSE, PD_ALLPAGES | PD_USEDEVMODECOPIES | PD_NOSELECTION);
  print.m_pd.nMinPage = 1;
  print.m_pd.nMaxPage = 3;
  ui_.ExpectDialog(u"Print", [&](HWND h) {
    ui_.Click(GetDlgItem(h, rad3));
    SetDlgItemTextW(h, edt1, u"2");
    SetDlgItemTextW(h, edt2, u"3");
    SetDlgItemTextW(h, edt3, u"4");
    ui_.Click(GetDlgItem(h, IDOK));
  });
  ASSERT_EQ(print.DoModal(), IDOK);
  EXPECT_TRUE(print.PrintRange());
  EXPECT_FALSE(print.PrintAll());
  EXPECT_EQ(print.GetFromPage(), 2);
  EXPECT_EQ(print.GetToPage(), 3);
  EXPECT_EQ(print.GetCopies(), 4);
  EXPECT_EQ(print.GetDeviceName(), CString(u"PDF"));
  EXPECT_EQ(print.GetDriverName(), CString(u"winspool"));
  {
    const win32::ScopedDC dc(print.GetPrinterDC());
    ASSERT_TRUE(dc);
    EXPECT_EQ(GetDeviceCaps(dc.get(), TECHNOLOGY), DT_RASPRINTER);
  }
  // Both memory blocks belong to the caller. They are freed last, because the device and driver
  // names are read from them, and after the inner scope has released the printer DC.
  GlobalFree(print.m_pd.hDevMode);
  GlobalFree(print.m_pd.hDevNames);

  CPrintDialog defaults(FALSE);
  // GetDefaults fills in the default printer without showing a dialog, so no answer is registered.
  ASSERT_TRUE(defaults.GetDefaults());
  EXPECT_EQ(defaults.GetDeviceName(), CString(u"PDF"));
  EXPECT_TRUE(defaults.PrintAll());
  const win32::ScopedDC default_printer(defaults.GetPrinterDC());  // the dialog's DC is the caller's
  GlobalFree(defaults.m_pd.hDevMode);
  GlobalFree(defaults.m_pd.hDevNames);
}

}  // namespace
