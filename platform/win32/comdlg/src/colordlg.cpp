// The colour dialog: the colour as red, green and blue numbers, and the 16 custom colours.
#include <string>

#include "comdlg_common.h"
#include "win32/button.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/static.h"
#include "win32/window.h"

namespace win32::comdlg {

namespace {

// The caller's lpCustColors must hold this many entries, since ChooseColorW reads them all and
// writes them all back on OK; the button ids run from COLOR_CUSTOM1 to COLOR_CUSTOM1 + 15.
constexpr int kColorCustomCount = 16;

// Lives on ChooseColorW's stack while the modal dialog runs. The dialog edits this copy of the
// custom colours, so Cancel leaves the caller's array as it was.
struct ColorDlgState {
  CHOOSECOLORW* cc = nullptr;
  HWND dlg = nullptr;
  COLORREF custom[kColorCustomCount] = {};
  // The slot the next Add overwrites; it starts at 0 on each call, whatever the slots already
  // hold.
  int nextCustom = 0;
  COLORREF result = 0;
};

void ColorDlgShow(HWND dlg, COLORREF c) {
  SetDlgItemInt(dlg, COLOR_RED, GetRValue(c), FALSE);
  SetDlgItemInt(dlg, COLOR_GREEN, GetGValue(c), FALSE);
  SetDlgItemInt(dlg, COLOR_BLUE, GetBValue(c), FALSE);
}

// The colour of the three fields; false after telling the user which field is out of range.
bool ColorDlgRead(HWND dlg, COLORREF& out) {
  int parts[3] = {};
  const int ids[3] = {COLOR_RED, COLOR_GREEN, COLOR_BLUE};
  for (int i = 0; i < 3; ++i) {
    BOOL ok = FALSE;
    // An empty field also yields 0, so only ok tells it from a typed 0.
    const UINT v = GetDlgItemInt(dlg, ids[i], &ok, FALSE);
    if (!ok || v > 255) {
      DialogWarning(dlg, u"Enter a number between 0 and 255.");
      SetFocus(GetDlgItem(dlg, ids[i]));
      SendDlgItemMessageW(dlg, ids[i], EM_SETSEL, 0, -1);
      return false;
    }
    parts[i] = static_cast<int>(v);
  }
  out = RGB(static_cast<BYTE>(parts[0]), static_cast<BYTE>(parts[1]), static_cast<BYTE>(parts[2]));
  return true;
}

INT_PTR CALLBACK ColorDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam) {
  auto* st = reinterpret_cast<ColorDlgState*>(GetWindowLongPtrW(dlg, DWLP_USER));
  if (msg == WM_INITDIALOG) {
    st = reinterpret_cast<ColorDlgState*>(lParam);
    SetWindowLongPtrW(dlg, DWLP_USER, lParam);
    st->dlg = dlg;
    // Without CC_RGBINIT the caller's rgbResult is ignored and the fields start at 0, 0, 0.
    ColorDlgShow(dlg, (st->cc->Flags & CC_RGBINIT) ? st->cc->rgbResult : RGB(0, 0, 0));
    return TRUE;
  }
  // The state pointer is null until WM_INITDIALOG stores it. The BN_CLICKED test also drops the
  // edit fields' change notifications, which SetDlgItemInt sets off.
  if (msg != WM_COMMAND || !st || HIWORD(wParam) != BN_CLICKED) return FALSE;
  const int id = LOWORD(wParam);
  COLORREF c = 0;
  if (id == IDOK) {
    // Returning without EndDialog keeps the dialog open for a correction.
    if (!ColorDlgRead(dlg, c)) return TRUE;
    st->result = c;
    EndDialog(dlg, IDOK);
  } else if (id == IDCANCEL) {
    EndDialog(dlg, IDCANCEL);
  } else if (id == COLOR_ADD) {
    if (!ColorDlgRead(dlg, c)) return TRUE;
    st->custom[st->nextCustom] = c;
    // After slot 15 the index wraps to 0, so a seventeenth Add replaces the first colour added.
    st->nextCustom = (st->nextCustom + 1) % kColorCustomCount;
  } else if (id >= COLOR_CUSTOM1 && id < COLOR_CUSTOM1 + kColorCustomCount) {
    // A click on a custom colour only fills the fields; the choice is made when OK reads them
    // back.
    ColorDlgShow(dlg, st->custom[id - COLOR_CUSTOM1]);
  } else {
    return FALSE;
  }
  return TRUE;
}

}  // namespace

}  // namespace win32::comdlg

BOOL ChooseColorW(LPCHOOSECOLORW lpcc) {
  using namespace win32::comdlg;
  if (!CallStart(lpcc)) return FALSE;
  if (!lpcc->lpCustColors) return CallFailed(CDERR_INITIALIZATION);
  ColorDlgState st;
  st.cc = lpcc;
  for (int i = 0; i < kColorCustomCount; ++i) st.custom[i] = lpcc->lpCustColors[i];
  DialogTemplateWriter t(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_3DLOOK, 200, 130, u"Color");
  t.Add(DlgClass::Static, -1, u"&Custom colors:", SS_LEFT | WS_VISIBLE, 7, 7, 100, 8);
  // Two rows of eight: button 9 falls in column 1 of row 1, so x = 7 + 23 = 30 and y = 18 + 16 =
  // 34.
  for (int i = 0; i < kColorCustomCount; ++i)
    t.Add(DlgClass::Button, COLOR_CUSTOM1 + i, u"", BS_PUSHBUTTON | WS_VISIBLE, static_cast<short>(7 + (i % 8) * 23),
          static_cast<short>(18 + (i / 8) * 16), 20, 14);
  const struct {
    int id;
    const char16_t* label;
  } parts[] = {{COLOR_RED, u"&Red:"}, {COLOR_GREEN, u"&Green:"}, {COLOR_BLUE, u"Bl&ue:"}};
  for (int i = 0; i < 3; ++i) {
    const auto y = static_cast<short>(56 + i * 16);
    t.Add(DlgClass::Static, -1, parts[i].label, SS_LEFT | WS_VISIBLE, 7, static_cast<short>(y + 2), 30, 8);
    t.Add(DlgClass::Edit, parts[i].id, u"", ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE, 40, y, 30, 12);
  }
  t.Add(DlgClass::Button, COLOR_ADD, u"&Add to Custom Colors", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 80, 56, 110, 14);
  t.Add(DlgClass::Button, IDOK, u"OK", BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 80, 108, 50, 14);
  t.Add(DlgClass::Button, IDCANCEL, u"Cancel", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 140, 108, 50, 14);
  const INT_PTR r =
      DialogBoxIndirectParamW(nullptr, t.Get(), lpcc->hwndOwner, &ColorDlgProc, reinterpret_cast<LPARAM>(&st));
  if (r == -1) SetExtendedError(CDERR_DIALOGFAILURE);
  // Cancel also ends here, with the extended error still 0 from CallStart, which tells it from a
  // failed dialog.
  if (r != IDOK) return FALSE;
  lpcc->rgbResult = st.result;
  for (int i = 0; i < kColorCustomCount; ++i) lpcc->lpCustColors[i] = st.custom[i];
  return TRUE;
}
