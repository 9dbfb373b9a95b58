// The folder browser, colour, font and print dialogs answered through their controls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "com/taskmem.h"
#include "testing/root_fixture.h"
#include "ui_driver/driver.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/commdlg.h"
#include "win32/dialog.h"
#include "win32/file_system.h"
#include "win32/gdi_dc.h"
#include "win32/listbox.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/shlobj_browse.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace {

// Each test registers its message box and dialog answers before the API call, because that call is
// modal and does not return until a handler has closed the dialog. Both folders serve the folder
// browser test.
class OtherDialogs : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs", nullptr));
    ASSERT_TRUE(CreateDirectoryW(u"C:\\docs\\sub", nullptr));
  }
  // Setting the selection by message does not make the control notify its parent, so the matching
  // WM_COMMAND is sent by hand, as a user's click would cause it. The four combo box ids take
  // CB_SETCURSEL, and any other id is treated as a list box. Rows count from 0.
  static void Pick(HWND dlg, int id, UINT code, LRESULT row) {
    const bool combo = id == cmb1 || id == cmb2 || id == cmb3 || id == cmb4;
    SendDlgItemMessageW(dlg, id, combo ? CB_SETCURSEL : LB_SETCURSEL, static_cast<WPARAM>(row), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  }
  // Fills the fields in the order given and presses OK. The dialog may refuse the input and stay
  // open, so callers can follow with another attempt in the same handler.
  void SetAndOk(HWND dlg, std::initializer_list<std::pair<int, const char16_t*>> fields) {
    for (const auto& [id, text] : fields) SetDlgItemTextW(dlg, id, text);
    ui_.Click(GetDlgItem(dlg, IDOK));
  }
  ui::Driver ui_;
};

// Paths in the order the selection moved. The test reads the last one, which must be the folder
// finally chosen.
struct BrowseLog {
  std::vector<std::u16string> changes;
};

// The data argument is the lParam of the BROWSEINFOW, here the test's BrowseLog, which must
// outlive the call. TRUE in BFFM_SETSELECTIONW says that the selection is a path string and not an
// item list. BFFM_SELCHANGED does pass an item list, so it is converted before it is logged.
int CALLBACK BrowseCallback(HWND dlg, UINT msg, LPARAM lParam, LPARAM data) {
  auto* log = reinterpret_cast<BrowseLog*>(data);
  if (msg == BFFM_INITIALIZED) SendMessageW(dlg, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(u"C:\\docs"));
  if (msg == BFFM_SELCHANGED) {
    WCHAR path[MAX_PATH] = {};
    SHGetPathFromIDListW(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path);
    log->changes.emplace_back(path);
  }
  return 0;
}

TEST_F(OtherDialogs, FolderBrowserOpensAtTheCallersFolderAndReturnsTheChoice) {
  BrowseLog log;
  WCHAR display[MAX_PATH] = {};
  BROWSEINFOW bi{};
  bi.lpszTitle = u"Save Attachments in";
  bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  bi.pszDisplayName = display;
  bi.lpfn = &BrowseCallback;
  bi.lParam = reinterpret_cast<LPARAM>(&log);
  // Answers the refusal of C:\nothing, after which the dialog must still be open for the second
  // attempt.
  ui_.ExpectMessageBox(IDOK, u"The folder does not exist.");
  ui_.ExpectDialog(u"Browse For Folder", [&](HWND dlg) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, BROWSE_TITLE)), u"Save Attachments in");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, BROWSE_EDIT)), u"C:\\docs");
    SetAndOk(dlg, {{BROWSE_EDIT, u"C:\\nothing"}});
    ASSERT_TRUE(IsWindow(dlg));
    // The dialog shows C:\docs, so row 0 leads to the parent and row 1 is "sub". The double click
    // enters it and the edit field follows.
    Pick(dlg, BROWSE_LIST, LBN_DBLCLK, 1);  // "[..]" comes first
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, BROWSE_EDIT)), u"C:\\docs\\sub");
    ui_.Click(GetDlgItem(dlg, IDOK));
  });
  PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
  ASSERT_NE(pidl, nullptr);
  WCHAR path[MAX_PATH] = {};
  EXPECT_TRUE(SHGetPathFromIDListW(pidl, path));
  // The returned item list belongs to the caller. The path was copied out of it before this.
  CoTaskMemFree(pidl);
  EXPECT_EQ(std::u16string(path), u"C:\\docs\\sub");
  // The display name is the last path component alone, unlike the full path taken from the item
  // list.
  EXPECT_EQ(std::u16string(display), u"sub");
  ASSERT_FALSE(log.changes.empty());
  EXPECT_EQ(log.changes.back(), u"C:\\docs\\sub");

  // The same bi is used again, so its callback still writes to log. Cancelling is reported by a
  // null item list.
  ui_.ExpectDialog(u"Browse For Folder", [&](HWND dlg) { ui_.Click(GetDlgItem(dlg, IDCANCEL)); });
  EXPECT_EQ(SHBrowseForFolderW(&bi), nullptr);
}

TEST_F(OtherDialogs, ColourRoundTripWithCustomColours) {
  // The API expects exactly 16 custom colours and writes the user's changes back into this array,
  // which is how slot 0 can be checked after the dialog closes.
  COLORREF custom[16] = {};
  custom[5] = RGB(1, 2, 3);
  CHOOSECOLORW cc{};
  cc.lStructSize = sizeof cc;
  cc.rgbResult = RGB(10, 20, 30);
  cc.lpCustColors = custom;
  // CC_RGBINIT makes rgbResult the starting colour, which is why the green field must read 20.
  cc.Flags = CC_RGBINIT | CC_FULLOPEN;
  ui_.ExpectMessageBox(IDOK, u"between 0 and 255");
  ui_.ExpectDialog(u"Color", [&](HWND dlg) {
    EXPECT_EQ(GetDlgItemInt(dlg, COLOR_GREEN, nullptr, FALSE), 20u);
    ui_.Click(GetDlgItem(dlg, COLOR_ADD));  // the starting colour into custom slot 0
    // Loads the preset (1, 2, 3) from slot 5 into the fields. Replacing red with 255 then gives
    // the (255, 2, 3) expected at the end, while 256 is one past the range and is refused first.
    ui_.Click(GetDlgItem(dlg, COLOR_CUSTOM1 + 5));
    EXPECT_EQ(GetDlgItemInt(dlg, COLOR_BLUE, nullptr, FALSE), 3u);
    SetAndOk(dlg, {{COLOR_RED, u"256"}});
    ASSERT_TRUE(IsWindow(dlg));
    SetAndOk(dlg, {{COLOR_RED, u"255"}});
  });
  ASSERT_TRUE(ChooseColorW(&cc));
  EXPECT_EQ(cc.rgbResult, RGB(255, 2, 3));
  EXPECT_EQ(custom[0], RGB(10, 20, 30));

  ui_.ExpectDialog(u"Color", [&](HWND dlg) { ui_.Click(GetDlgItem(dlg, IDCANCEL)); });
  // Cancel and failure both return FALSE. An extended error of 0 is what marks this as a cancel.
  EXPECT_FALSE(ChooseColorW(&cc));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
}

TEST_F(OtherDialogs, FontRoundTrip) {
  LOGFONTW lf{};
  CHOOSEFONTW cf{};
  cf.lStructSize = sizeof cf;
  cf.lpLogFont = &lf;
  // CF_FORCEFONTEXIST causes the refusal of an unknown face, and CF_LIMITSIZE puts nSizeMin and
  // nSizeMax into force. Without them neither expected message box would appear.
  cf.Flags = CF_SCREENFONTS | CF_EFFECTS | CF_FORCEFONTEXIST | CF_LIMITSIZE;
  cf.nSizeMin = 6;
  cf.nSizeMax = 72;
  std::u16string face;
  ui_.ExpectMessageBox(IDOK, u"There is no font with that name.");
  ui_.ExpectMessageBox(IDOK, u"Size must be between 6 and 72 points.");
  ui_.ExpectDialog(u"Font", [&](HWND dlg) {
    WCHAR first[LF_FACESIZE] = {};
    ASSERT_GT(SendDlgItemMessageW(dlg, cmb1, CB_GETCOUNT, 0, 0), 0);
    SendDlgItemMessageW(dlg, cmb1, CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
    face = first;
    SetAndOk(dlg, {{cmb1, u"No Such Face"}});
    // The face is now valid, so the size check is reached: 80 points is above the maximum of 72.
    SetAndOk(dlg, {{cmb1, first}, {cmb3, u"80"}});
    Pick(dlg, cmb2, CBN_SELCHANGE, 3);  // Bold Italic
    Pick(dlg, cmb4, CBN_SELCHANGE, 9);  // Red
    CheckDlgButton(dlg, chx1, BST_CHECKED);
    // A fractional size is accepted and comes back in tenths of a point, so 10.5 becomes an
    // iPointSize of 105.
    SetAndOk(dlg, {{cmb3, u"10.5"}});
  });
  ASSERT_TRUE(ChooseFontW(&cf));
  const int dpi = GetDeviceCaps(win32::ScopedGetDC(nullptr).get(), LOGPIXELSY);
  EXPECT_EQ(std::u16string(lf.lfFaceName), face);
  // A negative lfHeight means character height in pixels. There are 720 tenths of a point to an
  // inch, so at 96 dpi 105 * 96 / 720 gives 14 and lfHeight is -14.
  EXPECT_EQ(lf.lfHeight, -std::lround(105 * dpi / 720.0));
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_TRUE(lf.lfItalic);
  EXPECT_TRUE(lf.lfStrikeOut);
  EXPECT_FALSE(lf.lfUnderline);
  EXPECT_EQ(cf.iPointSize, 105);
  EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));
  EXPECT_EQ(cf.nFontType, BOLD_FONTTYPE | ITALIC_FONTTYPE | SCREEN_FONTTYPE);

  // Opened on the chosen font, OK gives the same font back.
  const LOGFONTW before = lf;
  // Without this flag the dialog would not start from lf. The comparison below covers the whole
  // structure, including the bytes after the end of the face name.
  cf.Flags |= CF_INITTOLOGFONTSTRUCT;
  ui_.ExpectDialog(u"Font", [&](HWND dlg) { ui_.Click(GetDlgItem(dlg, IDOK)); });
  ASSERT_TRUE(ChooseFontW(&cf));
  EXPECT_EQ(std::memcmp(&before, &lf, sizeof lf), 0);
  EXPECT_EQ(cf.rgbColors, RGB(255, 0, 0));

  // The maximum of 4 is now below the minimum of 6. The call must fail on its arguments, so no
  // dialog answer is registered.
  cf.nSizeMax = 4;
  EXPECT_FALSE(ChooseFontW(&cf));
  EXPECT_EQ(CommDlgExtendedError(), CFERR_MAXLESSTHANMIN);
}

// Offsets in DEVNAMES count characters, not bytes, hence the cast before the addition. The name is
// copied while the block is still locked.
std::u16string DevNamesDevice(HGLOBAL h) {
  const auto* p = static_cast<const DEVNAMES*>(GlobalLock(h));
  std::u16string s = reinterpret_cast<const char16_t*>(p) + p->wDeviceOffset;
  GlobalUnlock(h);
  return s;
}

// Copies n bytes into a movable global block, the kind of handle PRINTDLGW takes. The caller frees
// it with GlobalFree.
HGLOBAL PrintTestBlock(const void* bytes, std::size_t n) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, n);
  std::memcpy(GlobalLock(h), bytes, n);
  GlobalUnlock(h);
  return h;
}

TEST_F(OtherDialogs, PrintGivesAPrinterDcAndThePageRange) {
  PRINTDLGW pd{};
  pd.lStructSize = sizeof pd;
  // PD_NOSELECTION is why the selection button rad2 must be disabled.
  pd.Flags = PD_RETURNDC | PD_NOSELECTION;
  pd.nMinPage = 1;
  pd.nMaxPage = 5;
  pd.nFromPage = 1;
  pd.nToPage = 5;
  pd.nCopies = 1;
  // The lower bound of 2 is the first page typed in the dialog and the upper bound of 5 is
  // nMaxPage, so the last page 9 is refused.
  ui_.ExpectMessageBox(IDOK, u"Enter a number between 2 and 5.");
  ui_.ExpectDialog(u"Print", [&](HWND dlg) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, cmb4)), u"PDF");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, rad2)));
    ui_.Click(GetDlgItem(dlg, rad3));
    SetAndOk(dlg, {{edt1, u"2"}, {edt2, u"9"}});
    ASSERT_TRUE(IsWindow(dlg));
    // Only the last page and the copies are set here. The first page keeps the 2 from the refused
    // attempt.
    SetAndOk(dlg, {{edt2, u"4"}, {edt3, u"2"}});
  });
  ASSERT_TRUE(PrintDlgW(&pd));
  EXPECT_TRUE(pd.Flags & PD_PAGENUMS);
  EXPECT_EQ(pd.nFromPage, 2);
  EXPECT_EQ(pd.nToPage, 4);
  EXPECT_EQ(pd.nCopies, 2);
  ASSERT_NE(pd.hDC, nullptr);
  EXPECT_EQ(GetDeviceCaps(pd.hDC, TECHNOLOGY), DT_RASPRINTER);
  const win32::ScopedDC printer(pd.hDC);  // the dialog's DC is the caller's
  EXPECT_EQ(DevNamesDevice(pd.hDevNames), u"PDF");
  const auto* dm = static_cast<const DEVMODEW*>(GlobalLock(pd.hDevMode));
  EXPECT_EQ(std::u16string(dm->dmDeviceName), u"PDF");
  GlobalUnlock(pd.hDevMode);

  // The defaults without a dialog, into empty handles only.
  PRINTDLGW def{};
  def.lStructSize = sizeof def;
  def.Flags = PD_RETURNDEFAULT;
  ASSERT_TRUE(PrintDlgW(&def));
  EXPECT_EQ(DevNamesDevice(def.hDevNames), u"PDF");
  // The first call filled both handles, so repeating it with the same structure breaks the rule
  // that they must be empty.
  EXPECT_FALSE(PrintDlgW(&def));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_RETDEFFAILURE);
  GlobalFree(def.hDevNames);
  GlobalFree(def.hDevMode);

  // Handles naming different printers, or one that is not installed, are refused.
  DEVMODEW other{};
  // Twelve bytes are the five letters and the terminator at two bytes each.
  std::memcpy(other.dmDeviceName, u"Other", 12);
  other.dmSize = sizeof other;
  HGLOBAL otherMode = PrintTestBlock(&other, sizeof other);
  // A shallow copy: bad borrows the hDevNames of pd, so pd's handles can be freed only after the
  // last use of bad. Each of these calls must fail before a dialog opens.
  PRINTDLGW bad = pd;
  bad.Flags = 0;
  bad.hDevMode = otherMode;
  EXPECT_FALSE(PrintDlgW(&bad));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_DNDMMISMATCH);
  // With the names gone there is nothing left to disagree with, and the search for a printer
  // called "Other" fails instead.
  bad.hDevNames = nullptr;
  EXPECT_FALSE(PrintDlgW(&bad));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_PRINTERNOTFOUND);
  GlobalFree(otherMode);

  // Names taken as the default printer's, after the default moved to another printer.
  win32::ScopedHKey key;
  // The registry subkey makes "Laser" known as a printer, so that it can be made the default. The
  // names in pd were filled in while PDF was the default.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Print\\Printers\\Laser", 0,
                            nullptr, 0, KEY_ALL_ACCESS, nullptr, key.receive(), nullptr),
            ERROR_SUCCESS);
  key.reset();
  ASSERT_TRUE(SetDefaultPrinterW(u"Laser"));
  bad.hDevMode = nullptr;
  bad.hDevNames = pd.hDevNames;
  EXPECT_FALSE(PrintDlgW(&bad));
  EXPECT_EQ(CommDlgExtendedError(), PDERR_DEFAULTDIFFERENT);
  GlobalFree(pd.hDevNames);
  GlobalFree(pd.hDevMode);
}

}  // namespace
