// The font dialog over the GDI's font families.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/combobox.h"
#include "win32/gdi_dc.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/path_map.h"
#include "win32/static.h"
#include "win32/utf.h"
#include "win32/window.h"
#include "win32/scoped_window_dc.h"

namespace win32::comdlg {

namespace {

// ChooseFontW collects the font families of a printer or screen DC, sorts them and runs a modal
// dialog built in memory over them. FontDlgCollect filters the families by the caller's flags,
// FontDlgInit fills the controls from the caller's LOGFONTW, and FontDlgOk checks the entries and
// stores the answer. They share one FontDlgState on ChooseFontW's stack, and the caller's
// structure is written only after the dialog ends with IDOK. Sizes travel as tenths of a point and
// become pixel heights through the DC's vertical resolution.
struct FontDlgFace {
  std::u16string name;
  BYTE charset = DEFAULT_CHARSET;
  BYTE pitchAndFamily = 0;
  DWORD type = 0;
};

struct FontDlgState {
  CHOOSEFONTW* cf = nullptr;
  HWND dlg = nullptr;
  HDC dc = nullptr;  // fonts and resolution come from here
  // Filled and sorted before the dialog opens, then only read.
  std::vector<FontDlgFace> faces;
  // This and the fields below are the answer, written by FontDlgOk once every check has passed.
  LOGFONTW result{};
  int pointTenths = 0;
  COLORREF color = 0;
  WORD fontType = 0;
};

// The index is a bit mask: 1 is italic, 2 is bold, so 3 is "Bold Italic". FontDlgInit and
// FontDlgOk both rely on this order.
constexpr const char16_t* kFontDlgStyles[] = {u"Regular", u"Italic", u"Bold", u"Bold Italic"};
constexpr int kFontDlgSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// Row numbers of the color box index this table directly, so the box must be filled in this order
// and stay unsorted.
const struct {
  const char16_t* name;
  COLORREF color;
} kFontDlgColors[] = {
    {u"Black", RGB(0, 0, 0)},       {u"Maroon", RGB(128, 0, 0)},   {u"Green", RGB(0, 128, 0)},
    {u"Olive", RGB(128, 128, 0)},   {u"Navy", RGB(0, 0, 128)},     {u"Purple", RGB(128, 0, 128)},
    {u"Teal", RGB(0, 128, 128)},    {u"Gray", RGB(128, 128, 128)}, {u"Silver", RGB(192, 192, 192)},
    {u"Red", RGB(255, 0, 0)},       {u"Lime", RGB(0, 255, 0)},     {u"Yellow", RGB(255, 255, 0)},
    {u"Blue", RGB(0, 0, 255)},      {u"Fuchsia", RGB(255, 0, 255)}, {u"Aqua", RGB(0, 255, 255)},
    {u"White", RGB(255, 255, 255)},
};

// Called by EnumFontFamiliesExW for each font. It returns 1 even for a font it skips, because 0
// would stop the enumeration.
int CALLBACK FontDlgCollect(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM param) {
  auto& st = *reinterpret_cast<FontDlgState*>(param);
  const DWORD flags = st.cf->Flags;
  const std::u16string name = lf->lfFaceName;
  // A leading @ marks the vertical-writing variant of a font.
  if (name.empty() || ((flags & CF_NOVERTFONTS) && name[0] == u'@')) return 1;
  if ((flags & CF_TTONLY) && !(type & TRUETYPE_FONTTYPE)) return 1;
  if ((flags & CF_SCALABLEONLY) && (type & RASTER_FONTTYPE)) return 1;
  // The low two bits of lfPitchAndFamily hold the pitch; the rest is the family.
  if ((flags & CF_FIXEDPITCHONLY) && (lf->lfPitchAndFamily & 3) != FIXED_PITCH) return 1;
  // With DEFAULT_CHARSET a family is reported once for each character set it has. Only the first
  // report is kept, so its charset is the one that ends up in the result.
  const bool known = std::any_of(st.faces.begin(), st.faces.end(),
                                 [&](const FontDlgFace& f) { return NamesEqualIgnoreCase(f.name, name); });
  if (!known) st.faces.push_back({name, lf->lfCharSet, lf->lfPitchAndFamily, type});
  return 1;
}

int FontDlgLogPixelsY(HDC dc) {
  const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
  // A DC that reports no resolution is taken as 96 dpi, which also keeps FontDlgInit from dividing
  // by zero.
  return dpi > 0 ? dpi : 96;
}

// Tenths of a point in a size field ("10", "10.5"); false for anything else.
bool FontDlgParseSize(const std::u16string& s, int& tenths) {
  std::size_t i = 0;
  long whole = 0;
  int frac = 0;
  bool digits = false;
  // The bound stops the loop before whole can overflow: after "123456" it holds 123456, the loop
  // ends, and the check below refuses it.
  while (i < s.size() && s[i] >= u'0' && s[i] <= u'9' && whole < 100000) {
    whole = whole * 10 + (s[i++] - u'0');
    digits = true;
  }
  if (i < s.size() && s[i] == u'.') {
    ++i;
    // Takes one decimal at most. "10.5" gives 105 and "10." gives 100, while "10.55" leaves a
    // digit unread and fails the length check.
    if (i < s.size() && s[i] >= u'0' && s[i] <= u'9') frac = s[i++] - u'0';
  }
  // At least one digit must come before the point, so ".5" is refused, as is an empty field.
  if (!digits || i != s.size() || whole >= 100000) return false;
  tenths = static_cast<int>(whole * 10 + frac);
  // A size of zero parses but is not accepted.
  return tenths > 0;
}

// Fills the lists first, then selects. The defaults are the first face in sorted order, Regular
// and 10 points, and stay wherever the caller's LOGFONTW gives nothing else.
void FontDlgInit(FontDlgState& st) {
  HWND dlg = st.dlg;
  const CHOOSEFONTW& cf = *st.cf;
  for (const auto& f : st.faces) SendDlgItemMessageW(dlg, cmb1, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.name.c_str()));
  for (const auto* s : kFontDlgStyles) SendDlgItemMessageW(dlg, cmb2, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
  for (int size : kFontDlgSizes) {
    const std::u16string s = Utf8ToUtf16(std::to_string(size));
    SendDlgItemMessageW(dlg, cmb3, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s.c_str()));
  }
  for (const auto& c : kFontDlgColors) SendDlgItemMessageW(dlg, cmb4, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(c.name));
  std::u16string face = st.faces.empty() ? std::u16string() : st.faces.front().name;
  int style = 0, tenths = 100;
  if ((cf.Flags & CF_INITTOLOGFONTSTRUCT) && cf.lpLogFont) {
    const LOGFONTW& lf = *cf.lpLogFont;
    if (lf.lfFaceName[0]) face = lf.lfFaceName;
    // Builds the index into kFontDlgStyles: italic with weight 700 gives 1 + 2 = 3, "Bold Italic".
    // Other weights fold into regular or bold at FW_BOLD.
    style = (lf.lfItalic ? 1 : 0) + (lf.lfWeight >= FW_BOLD ? 2 : 0);
    // Height 0 keeps the default size. Otherwise the sign is dropped and pixels become tenths: -16
    // at 96 dpi is 16 * 720 / 96 = 120, so 12 points.
    if (lf.lfHeight != 0)
      tenths = static_cast<int>(std::lround(std::abs(lf.lfHeight) * 720.0 / FontDlgLogPixelsY(st.dc)));
    CheckDlgButton(dlg, chx1, lf.lfStrikeOut ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dlg, chx2, lf.lfUnderline ? BST_CHECKED : BST_UNCHECKED);
  }
  // Sets the text rather than a list row, so a face that isn't in the list can still be shown; the
  // size field below is set this way for values such as 9.8.
  SetDlgItemTextW(dlg, cmb1, face.c_str());
  SendDlgItemMessageW(dlg, cmb2, CB_SETCURSEL, static_cast<WPARAM>(style), 0);
  std::u16string size = Utf8ToUtf16(std::to_string(tenths / 10));
  // Adds the decimal only when there is one: 120 shows as "12", 98 as "9.8".
  if (tenths % 10) size += u"." + std::u16string(1, static_cast<char16_t>(u'0' + tenths % 10));
  SetDlgItemTextW(dlg, cmb3, size.c_str());
  // A color missing from the table shows as row 0, Black.
  int color = 0;
  for (int i = 0; i < static_cast<int>(std::size(kFontDlgColors)); ++i)
    if (kFontDlgColors[i].color == cf.rgbColors) color = i;
  SendDlgItemMessageW(dlg, cmb4, CB_SETCURSEL, static_cast<WPARAM>(color), 0);
}

// Checks face, size and size limits in that order. Each failure warns, moves the focus to the
// field at fault and returns with the dialog open and the state untouched.
void FontDlgOk(FontDlgState& st) {
  HWND dlg = st.dlg;
  const CHOOSEFONTW& cf = *st.cf;
  const std::u16string face = ControlText(dlg, cmb1);
  const auto it = std::find_if(st.faces.begin(), st.faces.end(),
                               [&](const FontDlgFace& f) { return NamesEqualIgnoreCase(f.name, face); });
  // The length limit leaves room for the terminator in lfFaceName. A name that isn't listed is
  // accepted unless CF_FORCEFONTEXIST is set.
  if (face.empty() || face.size() >= LF_FACESIZE || (it == st.faces.end() && (cf.Flags & CF_FORCEFONTEXIST))) {
    DialogWarning(dlg, u"There is no font with that name.\nChoose a font from the list of fonts.");
    SetFocus(GetDlgItem(dlg, cmb1));
    return;
  }
  int tenths = 0;
  if (!FontDlgParseSize(ControlText(dlg, cmb3), tenths)) {
    DialogWarning(dlg, u"Size must be a number.");
    SetFocus(GetDlgItem(dlg, cmb3));
    return;
  }
  // The limits are whole points and the entry is in tenths: with nSizeMax 72, an entry of 72.5 is
  // 725 against 720 and is refused.
  if ((cf.Flags & CF_LIMITSIZE) && (tenths < cf.nSizeMin * 10 || tenths > cf.nSizeMax * 10)) {
    DialogWarning(dlg, Utf8ToUtf16("Size must be between " + std::to_string(cf.nSizeMin) + " and " +
                                   std::to_string(cf.nSizeMax) + " points."));
    SetFocus(GetDlgItem(dlg, cmb3));
    return;
  }
  // No selection comes back as a negative value and counts as Regular.
  const LRESULT style = std::max<LRESULT>(SendDlgItemMessageW(dlg, cmb2, CB_GETCURSEL, 0, 0), 0);
  // Zeroed so that the face name copied in below, without its terminator, still ends in one.
  LOGFONTW lf{};
  // Reverse of the conversion in FontDlgInit: 12 points at 96 dpi is 120 * 96 / 720 = 16, stored
  // as -16. A negative height asks for character height rather than cell height.
  lf.lfHeight = -static_cast<LONG>(std::lround(tenths * FontDlgLogPixelsY(st.dc) / 720.0));
  lf.lfWeight = (style & 2) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (style & 1) ? 1 : 0;
  // Without CF_EFFECTS the boxes are hidden, so the caller's own strikeout and underline pass
  // through, as does the color further down.
  if (cf.Flags & CF_EFFECTS) {
    lf.lfStrikeOut = IsDlgButtonChecked(dlg, chx1) == BST_CHECKED;
    lf.lfUnderline = IsDlgButtonChecked(dlg, chx2) == BST_CHECKED;
  } else if (cf.lpLogFont) {
    lf.lfStrikeOut = cf.lpLogFont->lfStrikeOut;
    lf.lfUnderline = cf.lpLogFont->lfUnderline;
  }
  lf.lfCharSet = it != st.faces.end() ? it->charset : DEFAULT_CHARSET;
  lf.lfPitchAndFamily = it != st.faces.end() ? it->pitchAndFamily : 0;
  // Prefers the listed spelling, so typing "arial" returns "Arial" if that is how the family is
  // listed.
  const std::u16string& name = it != st.faces.end() ? it->name : face;
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  st.result = lf;
  st.pointTenths = tenths;
  const LRESULT color = SendDlgItemMessageW(dlg, cmb4, CB_GETCURSEL, 0, 0);
  st.color = (cf.Flags & CF_EFFECTS) && color >= 0 ? kFontDlgColors[color].color : cf.rgbColors;
  st.fontType = static_cast<WORD>(((style & 2) ? BOLD_FONTTYPE : REGULAR_FONTTYPE) | ((style & 1) ? ITALIC_FONTTYPE : 0) |
                                  ((cf.Flags & CF_PRINTERFONTS) && cf.hDC ? PRINTER_FONTTYPE : SCREEN_FONTTYPE));
  EndDialog(dlg, IDOK);
}

INT_PTR CALLBACK FontDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* st = reinterpret_cast<FontDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<FontDlgState*>(lParam);
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    st->dlg = dlg;
    FontDlgInit(*st);
    return TRUE;
  }
  // Notifications with other codes are ignored, since the combo boxes are read only when OK is
  // pressed.
  if (msg != WM_COMMAND || !st || HIWORD(wParam) != BN_CLICKED) return FALSE;
  if (LOWORD(wParam) == IDOK) FontDlgOk(*st);
  else if (LOWORD(wParam) == IDCANCEL) EndDialog(dlg, IDCANCEL);
  else return FALSE;
  return TRUE;
}

}  // namespace

}  // namespace win32::comdlg

BOOL ChooseFontW(LPCHOOSEFONTW lpcf) {
  using namespace win32::comdlg;
  if (!CallStart(lpcf)) return FALSE;
  if (!lpcf->lpLogFont) return CallFailed(CDERR_INITIALIZATION);
  if ((lpcf->Flags & CF_LIMITSIZE) && lpcf->nSizeMax < lpcf->nSizeMin) return CallFailed(CFERR_MAXLESSTHANMIN);
  FontDlgState st;
  st.cf = lpcf;
  const bool printer = (lpcf->Flags & CF_PRINTERFONTS) && lpcf->hDC;
  // Held until this function returns, because FontDlgInit and FontDlgOk still ask the DC for its
  // resolution. A printer DC stays the caller's and is not released here.
  const win32::ScopedGetDC screen(nullptr, printer ? nullptr : GetDC(nullptr));
  st.dc = printer ? lpcf->hDC : screen.get();
  LOGFONTW all{};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(st.dc, &all, &FontDlgCollect, reinterpret_cast<LPARAM>(&st), 0);
  // Done before the dialog opens, as FontDlgInit takes the first entry as the default face.
  std::sort(st.faces.begin(), st.faces.end(),
            [](const FontDlgFace& a, const FontDlgFace& b) { return NameLessIgnoreCase(a.name, b.name); });
  INT_PTR r = IDCANCEL;
  if (st.faces.empty()) {
    // The dialog is never shown; r is still IDCANCEL, so the call returns FALSE with this error
    // set.
    SetExtendedError(CFERR_NOFONTS);
  } else {
    const bool effects = (lpcf->Flags & CF_EFFECTS) != 0;
    // The effect controls are created either way and only lose WS_VISIBLE, so the code that fills
    // and reads them needs no special case.
    const DWORD fx = effects ? WS_VISIBLE : 0;
    DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 250, 150, u"Font");
    t.Add(DlgClass::Static, stc1, u"&Font:", SS_LEFT | WS_VISIBLE, 7, 7, 100, 8);
    // The height of a drop-down combo box includes its open list, hence 100 for a single-line
    // field.
    t.Add(DlgClass::ComboBox, cmb1, u"", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 7, 17, 100, 100);
    t.Add(DlgClass::Static, stc2, u"Font st&yle:", SS_LEFT | WS_VISIBLE, 112, 7, 60, 8);
    t.Add(DlgClass::ComboBox, cmb2, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 112, 17, 70, 100);
    t.Add(DlgClass::Static, stc3, u"&Size:", SS_LEFT | WS_VISIBLE, 187, 7, 50, 8);
    t.Add(DlgClass::ComboBox, cmb3, u"", CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE, 187, 17, 56, 100);
    t.Add(DlgClass::Button, chx1, u"Stri&keout", BS_AUTOCHECKBOX | WS_TABSTOP | fx, 7, 40, 80, 10);
    t.Add(DlgClass::Button, chx2, u"&Underline", BS_AUTOCHECKBOX | WS_TABSTOP | fx, 7, 54, 80, 10);
    t.Add(DlgClass::Static, stc4, u"&Color:", SS_LEFT | fx, 7, 70, 60, 8);
    t.Add(DlgClass::ComboBox, cmb4, u"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | fx, 7, 80, 80, 100);
    t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 133, 129, 50, 14);
    t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 193, 129, 50, 14);
    r = DialogBoxIndirectParamW(lpcf->hInstance, t.Get(), lpcf->hwndOwner, &FontDlgProc, reinterpret_cast<LPARAM>(&st));
    // -1 means the dialog couldn't be created, unlike Cancel, which sets no error here.
    if (r == -1) SetExtendedError(CDERR_DIALOGFAILURE);
  }
  if (r != IDOK) return FALSE;
  *lpcf->lpLogFont = st.result;
  // In tenths of a point, so 12 points is 120.
  lpcf->iPointSize = st.pointTenths;
  lpcf->rgbColors = st.color;
  lpcf->nFontType = st.fontType;
  return TRUE;
}
