// The object, new-page, text, font and stamp dialogs, driven through the UI test driver as a
// user would.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "faxview/dialogs.h"
#include "faxview/font_page.h"
#include "faxview/settings.h"
#include "faxview/stamp_dialogs.h"
#include "faxview_fixture.h"
#include "ui_driver/driver.h"
#include "uicommon/registry_keys.h"
#include "win32/commdlg.h"
#include "win32/file_system.h"
#include "win32/locale.h"
#include "win32/msgbox.h"
#include "win32/path_map.h"

namespace {

// Each test registers a lambda with ExpectDialog and then calls DoModal. The order matters because
// DoModal doesn't return until the dialog closes, so the lambda does its work in the open dialog
// and has to end by closing it. Nested dialogs and message boxes are announced the same way,
// before the action that opens them.
class FaxDialogsTest : public FaxviewRootTest {
 protected:
  // Enters text into a field and presses OK.
  void EnterAndOk(HWND dlg, int id, const char16_t* text) {
    SetDlgItemTextW(dlg, id, text);
    ui_.Click(GetDlgItem(dlg, IDOK));
  }
  // Types into a combo box's edit field over its text, as a user would.
  void TypeInto(HWND combo, const char16_t* text) {
    ::SetFocus(combo);
    // Start 0 and end -1 select the whole edit text, so the typed characters replace it instead of
    // being added.
    SendMessageW(combo, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
    ui_.Type(text);
  }
  // Chooses an entry of a combo box as a click in its list would.
  static void Choose(HWND dlg, int id, int index) {
    // CB_SETCURSEL sends no notification by itself, so the CBN_SELCHANGE that a real click causes
    // is sent by hand; without it the dialog wouldn't learn of the choice.
    SendDlgItemMessageW(dlg, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(dlg, id)));
  }
  static std::u16string ComboText(HWND dlg, int id, int index) {
    // The zeroed buffer makes an invalid index, such as the -1 of an empty selection, come back as
    // an empty string. CB_GETLBTEXT takes no length, so entries must fit in 127 characters.
    WCHAR text[128] = {};
    SendDlgItemMessageW(dlg, id, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
    return text;
  }
  static int Count(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCOUNT, 0, 0)); }
  static int Selection(HWND dlg, int id) { return static_cast<int>(SendDlgItemMessageW(dlg, id, CB_GETCURSEL, 0, 0)); }
  ui::Driver ui_;
};

TEST_F(FaxDialogsTest, RangesRefusedWithTheFrameworkMessageAndFocusOnTheField) {
  CDlgNewfaxpage page;
  page.m_nPageCount = 5;
  ui_.ExpectDialog(IDD_NEWFAXPAGE, [&](HWND dlg) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, IDC_PAGE_PROMPT)), u"Select a page in the range from 1 to 5:");
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_PAGE_NUMBER));
    // 0 and 6 lie just outside the range 1 to 5. Both tries use the same open dialog, which shows
    // that a refused OK doesn't close it.
    for (const char16_t* refused : {u"0", u"6"}) {
      ui_.ExpectMessageBox(IDOK, u"Please enter an integer between 1 and 5.");
      EnterAndOk(dlg, IDC_PAGE_NUMBER, refused);
      EXPECT_TRUE(IsWindow(dlg));
      EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_PAGE_NUMBER));
    }
    // 0xF0 keeps only the icon bits of the style; the button bits don't matter here.
    EXPECT_EQ(ui_.MessageBoxes().back().style & 0xF0u, static_cast<UINT>(MB_ICONEXCLAMATION)) << "the warning icon";
    EnterAndOk(dlg, IDC_PAGE_NUMBER, u"5");
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(page.m_nPage, 5);

  CDlgFaxobject object;
  // A COLORREF is 0x00BBGGRR, so the line is red and the fill green. Two different values would
  // reveal the buttons being mixed up.
  object.m_crLine = 0x0000FF;
  object.m_crFill = 0x00FF00;
  ui_.ExpectDialog(IDD_FAXOBJECT, [&](HWND dlg) {
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, IDC_LINE_WIDTH)), u"1");
    ui_.ExpectMessageBox(IDOK, u"between 0 and 200");
    // 201 is one past the limit and is refused, while the 0 entered further down is a legal width.
    EnterAndOk(dlg, IDC_LINE_WIDTH, u"201");
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_LINE_WIDTH));
    ui_.Click(GetDlgItem(dlg, IDC_TRANSPARENT));
    EnterAndOk(dlg, IDC_LINE_WIDTH, u"0");
  });
  EXPECT_EQ(object.DoModal(), IDOK);
  EXPECT_EQ(object.m_nLineWidth, 0);
  EXPECT_TRUE(object.m_bTransparent);
  EXPECT_EQ(object.m_crLine, 0x0000FFu) << "the colours come back from their buttons";
  EXPECT_EQ(object.m_crFill, 0x00FF00u);
}

TEST_F(FaxDialogsTest, GermanInterfaceGetsGermanDialogsAndTexts) {
  const LANGID old = GetThreadUILanguage();
  // 0x0407 is German (Germany). The call returns the language it set, so the test stops here if
  // the switch fails.
  ASSERT_EQ(SetThreadUILanguage(0x0407), 0x0407);
  CDlgNewfaxpage page;
  page.m_nPageCount = 3;
  ui_.ExpectDialog(IDD_NEWFAXPAGE, [&](HWND dlg) {
    EXPECT_EQ(ui::Driver::Text(dlg), u"Neue Faxseite einfügen");
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(dlg, IDC_PAGE_PROMPT)), u"Wählen Sie eine Seite im Bereich von 1 bis 3:");
    ui_.Click(GetDlgItem(dlg, IDCANCEL));
  });
  EXPECT_EQ(page.DoModal(), IDCANCEL);
  // The UI language belongs to the thread and would carry over into later tests. The checks since
  // the switch are EXPECTs, which don't leave the function, so this line is reached even after one
  // fails.
  SetThreadUILanguage(old);
}

TEST_F(FaxDialogsTest, TextDialogInFixedSizeModeWritesTheSettings) {
  CTextoptionsDlg dlg;
  dlg.m_bFixedSizes = true;
  // Height -10 should appear as size 10. Justify isn't offered in this mode, so the alignment has
  // to fall back to entry 0.
  dlg.m_lf = MakeLogFontA(u"Courier New", -10, 400);
  dlg.m_nAlign = kFaxAlignJustify;
  dlg.m_crText = 0x000080;
  dlg.m_crBack = 0x00FFFF;
  ui_.ExpectDialog(IDD_TEXTOPTIONS, [&](HWND d) {
    // Seven entries with 8 first and 14 last: index 4, chosen below, is size 12 and ends up as
    // lfHeight -12.
    EXPECT_EQ(Count(d, IDC_SIZE_LIST), 7);
    EXPECT_EQ(ComboText(d, IDC_SIZE_LIST, 0), u"8");
    EXPECT_EQ(ComboText(d, IDC_SIZE_LIST, 6), u"14");
    EXPECT_EQ(ComboText(d, IDC_SIZE_LIST, Selection(d, IDC_SIZE_LIST)), u"10");
    EXPECT_EQ(Count(d, IDC_ALIGN_LIST), 3) << "no justified text in fixed-size mode";
    EXPECT_EQ(Selection(d, IDC_ALIGN_LIST), 0);
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(d, IDC_TEXT_COLOR)));
    EXPECT_TRUE(IsChild(GetDlgItem(d, IDC_FONT_LIST), GetFocus())) << "the focus is in the font list";
    EXPECT_TRUE(ui_.SavePng(d, std::string(VELDRA_BINARY_DIR) + "/faxview-text-dialog.png"));

    HWND text = GetDlgItem(d, IDC_TEXT);
    ::SetFocus(text);
    SendMessageW(text, EM_SETSEL, 0, -1);
    ui_.Press(VK_DELETE);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDOK))) << "OK needs a text";
    ui_.Type(u"Paid, thank you");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDOK)));
    // Choosing a face gives the text field a font of that face.
    const int arial = static_cast<int>(SendDlgItemMessageW(d, IDC_FONT_LIST, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                           reinterpret_cast<LPARAM>(u"Arial")));
    ASSERT_GE(arial, 0);
    Choose(d, IDC_FONT_LIST, arial);
    // The control's current font is read back, which shows that the face reached the field before
    // OK was pressed.
    LOGFONTW shown{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)), sizeof shown, &shown);
    EXPECT_EQ(std::u16string(shown.lfFaceName), u"Arial");
    // Entry 2 comes back as weight 600, and alignment entry 1 as centred, in the checks after
    // DoModal.
    Choose(d, IDC_STYLE_LIST, 2);
    Choose(d, IDC_SIZE_LIST, 4);
    Choose(d, IDC_ALIGN_LIST, 1);
    ui_.Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  const FaxViewerSettings& s = GetViewerSettings();
  EXPECT_STREQ(s.lfText.lfFaceName, "Arial");
  EXPECT_EQ(s.lfText.lfHeight, -12);
  EXPECT_EQ(s.lfText.lfWeight, 600);
  EXPECT_EQ(s.nTextAlign, kFaxAlignCenter);
  EXPECT_EQ(s.crText, 0x000080u);
  EXPECT_EQ(s.crFill, 0x00FFFFu);
  EXPECT_EQ(s.strText, CString(u"Paid, thank you"));
}

TEST_F(FaxDialogsTest, TextDialogChecksSizesAndKeepsJustifyOutsideFixedMode) {
  CTextoptionsDlg dlg;
  dlg.m_lf = MakeLogFontA(u"Arial", -14, 700);
  dlg.m_nAlign = kFaxAlignJustify;
  dlg.m_strText = u"x";
  ui_.ExpectDialog(IDD_TEXTOPTIONS, [&](HWND d) {
    EXPECT_EQ(Count(d, IDC_ALIGN_LIST), 4);
    EXPECT_EQ(Selection(d, IDC_ALIGN_LIST), 3);
    EXPECT_EQ(Selection(d, IDC_STYLE_LIST), 3);
    HWND size = GetDlgItem(d, IDC_SIZE_LIST);
    EXPECT_EQ(ui::Driver::Text(size), u"14");
    const struct {
      const char16_t* typed;
      const char16_t* message;
    } wrong[] = {{u"abc", u"must be a number"}, {u"0.5", u"between 1 and 1638"}, {u"2000", u"between 1 and 1638"}};
    for (const auto& w : wrong) {
      TypeInto(size, w.typed);
      ui_.ExpectMessageBox(IDOK, w.message);
      // Sending CBN_DROPDOWN makes the dialog check the typed size, as opening the list would. 0.5
      // is below the minimum of 1 and 2000 above the maximum of 1638.
      SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_SIZE_LIST, CBN_DROPDOWN), reinterpret_cast<LPARAM>(size));
      EXPECT_EQ(ui::Driver::Text(size), u"14") << "back to the last size";
      EXPECT_EQ(ui_.MessageBoxes().back().caption, u"Information");
    }
    EXPECT_GT(Count(d, IDC_SIZE_LIST), 7) << "the drop-down lists the face's sizes";
    // "0" keeps the height the dialog started with.
    TypeInto(size, u"0");
    // A face typed by hand that is not installed is taken as it is.
    TypeInto(GetDlgItem(d, IDC_FONT_LIST), u"Imaginary Sans");
    ui_.Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_lf.lfHeight, -14);
  EXPECT_STREQ(dlg.m_lf.lfFaceName, "Imaginary Sans");
  // MakeLogFontA zeroes this field, which means ANSI_CHARSET, so the value expected here has to be
  // set by the dialog.
  EXPECT_EQ(dlg.m_lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(dlg.m_nAlign, kFaxAlignJustify);
}

TEST_F(FaxDialogsTest, FontPageMapsWeightAndItalicToItsStyles) {
  // The cases sit around the bold limit: 600 still counts as not bold, 700 and 900 as bold. A
  // weight of 600 with italic therefore opens as plain Italic.
  const struct {
    LONG weight;
    BYTE italic;
    const char16_t* style;
  } opened[] = {{700, 1, u"Bold Italic"}, {600, 1, u"Italic"}, {900, 0, u"Bold"}, {400, 0, u"Regular"}};
  for (const auto& o : opened) {
    LOGFONTW lf{};
    lf.lfHeight = 12;
    lf.lfWeight = o.weight;
    lf.lfItalic = o.italic;
    std::u16string(u"Arial").copy(lf.lfFaceName, 5);
    CFontPage page(nullptr, &lf);
    ui_.ExpectDialog(IDD_FONTPAGE, [&](HWND d) {
      EXPECT_EQ(ComboText(d, IDC_FONT_STYLE, Selection(d, IDC_FONT_STYLE)), o.style);
      ui_.Click(GetDlgItem(d, IDCANCEL));
    });
    page.DoModal();
  }

  LOGFONTW lf{};
  lf.lfHeight = 12;
  lf.lfWeight = 700;
  std::u16string(u"Arial").copy(lf.lfFaceName, 5);
  CFontPage page(nullptr, &lf);
  ui_.ExpectDialog(IDD_FONTPAGE, [&](HWND d) {
    EXPECT_EQ(ComboText(d, IDC_FONT_SIZE, 15), u"72");
    // Entry 2 is Italic: it gives weight 400 with lfItalic 1, replacing the bold the page opened
    // with.
    Choose(d, IDC_FONT_STYLE, 2);
    ui_.Click(GetDlgItem(d, IDC_FONT_UNDERLINE));
    HWND size = GetDlgItem(d, IDC_FONT_SIZE);
    SetWindowTextW(size, u"13");
    // Setting the text doesn't move the focus, so CBN_KILLFOCUS is sent by hand to make the page
    // read the size.
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_FONT_SIZE, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(size));
    LOGFONTW out{};
    page.GetLogFont(&out);
    EXPECT_EQ(out.lfHeight, 13);
    EXPECT_EQ(out.lfWeight, 400);
    EXPECT_EQ(out.lfItalic, 1);
    EXPECT_EQ(out.lfUnderline, 1);
    // Text that isn't a number yields height 0 rather than the previous 13.
    SetWindowTextW(size, u"big");
    SendMessageW(d, WM_COMMAND, MAKEWPARAM(IDC_FONT_SIZE, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(size));
    page.GetLogFont(&out);
    EXPECT_EQ(out.lfHeight, 0);
    // The colour button opens the colour dialog; its choice comes back when it closes.
    ui_.ExpectDialog(u"Color", [&](HWND c) {
      SetDlgItemTextW(c, COLOR_RED, u"200");
      SetDlgItemTextW(c, COLOR_GREEN, u"10");
      SetDlgItemTextW(c, COLOR_BLUE, u"20");
      ui_.Click(GetDlgItem(c, IDOK));
    });
    ui_.Click(GetDlgItem(d, IDC_FONT_COLOR));
    // RGB puts red in the low byte: 200, 10 and 20 give 0x00140AC8.
    EXPECT_EQ(page.m_crColor, RGB(200, 10, 20)) << "taken when the colour dialog closed";
    ui_.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(page.DoModal(), IDOK);
  EXPECT_EQ(page.m_nStyle, 2);
  EXPECT_EQ(page.m_crColor, RGB(200, 10, 20));
}

TEST_F(FaxDialogsTest, StampsRefuseDuplicateNamesAndReuseTheFreedSlot) {
  CDlgStamp dlg;
  ui_.ExpectDialog(IDD_STAMPS, [&](HWND d) {
    HWND list = GetDlgItem(d, IDC_STAMP_LIST);
    // With no stamps stored, the dialog writes the four defaults into slots 0 to 3 while opening.
    EXPECT_EQ(ListView_GetItemCount(list), 4);
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 0) << "the first stamp is selected";
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, IDC_STAMP_NEW)));
    EXPECT_TRUE(ui_.SavePng(d, std::string(VELDRA_BINARY_DIR) + "/faxview-stamps.png"));

    // Delete "Received" (Stamp1): the next item is selected.
    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ui_.Click(GetDlgItem(d, IDC_STAMP_DELETE));
    EXPECT_EQ(ListView_GetItemCount(list), 3);
    // The rows below moved up, so row 1 is now the stamp from slot 2.
    EXPECT_EQ(ListView_GetNextItem(list, -1, LVNI_SELECTED), 1);

    // A new stamp named like an existing one in another case is refused; the dialog stays.
    ui_.ExpectDialog(IDD_STAMP_PROPERTIES, [&](HWND p) {
      SetDlgItemTextW(p, IDC_STAMP_TEXT, u"Paid %DATE");
      ui_.ExpectMessageBox(IDOK, u"A rubber stamp with the name 'approved' already exist.");
      // NameExists ignores case, so "approved" clashes with "Approved". The second OK passes
      // because "Paid" is unused.
      EnterAndOk(p, IDC_STAMP_NAME, u"approved");
      ASSERT_TRUE(IsWindow(p));
      EXPECT_EQ(GetFocus(), GetDlgItem(p, IDC_STAMP_NAME));
      EnterAndOk(p, IDC_STAMP_NAME, u"Paid");
    });
    ui_.Click(GetDlgItem(d, IDC_STAMP_NEW));
    // Refill lists slots in order, so the stamp saved in the freed slot 1 becomes row 1, between
    // Approved and Rejected.
    EXPECT_EQ(ListView_GetItemCount(list), 4);

    // Editing "Approved" and keeping its name is accepted; "Insert time" puts in the placeholder.
    ListView_SetItemState(list, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ui_.ExpectDialog(IDD_STAMP_PROPERTIES, [&](HWND p) {
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(p, IDC_STAMP_NAME)), u"Approved");
      HWND text = GetDlgItem(p, IDC_STAMP_TEXT);
      // "Approved " is 9 characters long, so 9 to 14 covers exactly the five of the placeholder
      // and the insertion replaces them.
      SendMessageW(text, EM_SETSEL, 9, 14);  // "%DATE"
      ui_.Click(GetDlgItem(p, IDC_STAMP_INSERT_TIME));
      EXPECT_EQ(ui::Driver::Text(text), u"Approved %TIME");
      // The font page shows the stamp's height as a positive size and gives it back negative.
      ui_.ExpectDialog(IDD_FONTPAGE, [&](HWND f) {
        HWND size = GetDlgItem(f, IDC_FONT_SIZE);
        EXPECT_EQ(ui::Driver::Text(size), u"14");
        SetWindowTextW(size, u"20");
        // The page takes 20 on this notification; OnFont negates it, which gives the -20 checked
        // below.
        SendMessageW(f, WM_COMMAND, MAKEWPARAM(IDC_FONT_SIZE, CBN_KILLFOCUS), reinterpret_cast<LPARAM>(size));
        ui_.Click(GetDlgItem(f, IDOK));
      });
      ui_.Click(GetDlgItem(p, IDC_STAMP_FONT));
      ui_.Click(GetDlgItem(p, IDOK));
    });
    ui_.Click(GetDlgItem(d, IDC_STAMP_EDIT));
    StampData approved;
    approved.strKey = StampKeyName(0);
    ASSERT_TRUE(approved.Load());
    EXPECT_EQ(approved.strDisplay, CString(u"Approved %TIME")) << "saved by the properties dialog";
    EXPECT_EQ(approved.lfFont.lfHeight, -20);
    EXPECT_STREQ(approved.lfFont.lfFaceName, "Arial");

    ListView_SetItemState(list, 1, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    ui_.Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_result.strName, CString(u"Paid")) << "the new stamp is selected after the refill";
  EXPECT_EQ(dlg.m_result.strKey, StampKeyName(1)) << "in the slot the deleted stamp freed";
  EXPECT_EQ(dlg.m_result.strDisplay, CString(u"Paid %DATE"));
}

TEST_F(FaxDialogsTest, TenStampsDisableNew) {
  // Filling all slots beforehand also keeps the defaults from being written, since a stamp already
  // loads.
  for (int n = 0; n < kMaxStamps; ++n) {
    StampData s = NewStamp();
    s.strKey = StampKeyName(n);
    s.strName.Format(u"Stamp %d", n);
    s.Save();
  }
  CDlgStamp dlg;
  ui_.ExpectDialog(IDD_STAMPS, [&](HWND d) {
    EXPECT_EQ(ListView_GetItemCount(GetDlgItem(d, IDC_STAMP_LIST)), 10);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_STAMP_NEW)));
    // Index -1 addresses all rows, so this clears the selection; the change notification then
    // updates the buttons.
    ListView_SetItemState(GetDlgItem(d, IDC_STAMP_LIST), -1, 0, LVIS_SELECTED);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_STAMP_EDIT)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, IDC_STAMP_DELETE)));
    ui_.Click(GetDlgItem(d, IDOK));
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_TRUE(dlg.m_result.strName.IsEmpty()) << "Add without a selection chooses nothing";
}

TEST_F(FaxDialogsTest, BrowseTakesTheChosenBitmapFromTheLastFolder) {
  ASSERT_TRUE(CreateDirectoryW(u"C:\\pics", nullptr));
  std::string native;
  // std::ofstream needs a path of the host file system, so the Windows path is mapped first.
  ASSERT_TRUE(win32::MapPath(u"C:\\pics\\logo.jpg", native));
  std::ofstream(native) << "x";
  // OnBrowse hands this folder to the file dialog, which is why the bare name "logo.jpg" resolves
  // into C:\pics.
  GetViewerSettings().strLastSavePath = u"C:\\pics";
  // The null owner makes OnOK skip the duplicate check, and the empty key means its Save writes
  // nothing.
  CDlgStampProperties dlg(nullptr, NewStamp());
  ui_.ExpectDialog(IDD_STAMP_PROPERTIES, [&](HWND p) {
    ui_.ExpectDialog(u"Open", [&](HWND f) {
      EXPECT_EQ(ui::Driver::Text(GetDlgItem(f, edt1)), u".jpg") << "the proposed name without a bitmap";
      SetDlgItemTextW(f, edt1, u"logo.jpg");
      ui_.Click(GetDlgItem(f, IDOK));
    });
    ui_.Click(GetDlgItem(p, IDC_STAMP_BROWSE));
    EXPECT_EQ(ui::Driver::Text(GetDlgItem(p, IDC_STAMP_BITMAP)), u"C:\\pics\\logo.jpg");
    EnterAndOk(p, IDC_STAMP_NAME, u"Logo");
  });
  ASSERT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(dlg.m_stamp.strBitmap, CString(u"C:\\pics\\logo.jpg"));
  EXPECT_EQ(dlg.m_stamp.strName, CString(u"Logo"));
}

}  // namespace
