// The message box as a window on the display: a dialog made from an in-memory template, its text
// and buttons laid out for the text's measured size, centred over its owner or the work area.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "win32/button.h"
#include "win32/desktop_program.h"
#include "win32/dialog.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/static.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32 {
namespace {

// Runs a modal dialog and returns the id of the button that ended it. The dialog starts from a
// template with no items and no size; while WM_INITDIALOG is handled, the text is measured, the
// label and buttons are created, and the window gets its final size and place. The style is kept
// in DWLP_USER at that point, so that later commands are checked against the same button set the
// layout used.
constexpr int kBoxMargin = 12, kBoxGap = 8, kBoxButtonHeight = 24, kBoxButtonWidth = 78,
              kBoxTextWidth = 420, kBoxTextId = 0xFFFF;

const char16_t* ButtonText(int id) {
  switch (id) {
    case IDOK: return u"OK";
    case IDCANCEL: return u"Cancel";
    case IDABORT: return u"&Abort";
    case IDRETRY: return u"&Retry";
    case IDIGNORE: return u"&Ignore";
    case IDYES: return u"&Yes";
    case IDNO: return u"&No";
    case IDTRYAGAIN: return u"&Try Again";
    case IDCONTINUE: return u"&Continue";
    default: return u"";
  }
}

// A DIALOG template without items: style, caption and the dialog font.
std::vector<WORD> BoxTemplate(const std::u16string& caption) {
  // Built from WORDs, so that the variable part can follow the fixed header directly. The
  // position, size and item count stay zero; LayOutBox sets the real size.
  std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
  DLGTEMPLATE head{};
  head.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  std::memcpy(t.data(), &head, sizeof head);
  t.push_back(0);  // no menu
  t.push_back(0);  // the dialog class
  for (char16_t c : caption) t.push_back(c);
  t.push_back(0);
  // DS_SETFONT makes the dialog manager read a point size and then a face name here, straight
  // after the caption's null.
  t.push_back(8);  // points
  for (char16_t c : std::u16string(u"MS Shell Dlg")) t.push_back(c);
  t.push_back(0);
  return t;
}

// DT_CALCRECT draws nothing: the rectangle goes in with the wrapping width and comes back with the
// extent of the text. DT_NOPREFIX counts an ampersand as a visible character.
SIZE MeasureText(HWND dlg, const std::u16string& text, HFONT font, int width) {
  const win32::ScopedGetDC dc(dlg);
  const win32::ScopedSelectObject with_font(dc.get(), font);
  RECT r{0, 0, width, 0};
  DrawTextW(dc.get(), text.c_str(), static_cast<int>(text.size()), &r,
            DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX | DT_EXPANDTABS);
  return SIZE{r.right - r.left, r.bottom - r.top};
}

void LayOutBox(HWND dlg, const MessageBoxCall& call) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(dlg, WM_GETFONT, 0, 0));
  if (!font) font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  const SIZE text = MeasureText(dlg, call.text, font, kBoxTextWidth);
  const std::vector<int> buttons = MessageBoxButtons(call.style);
  const int defaultId = MessageBoxDefaultButton(call.style);
  std::vector<int> widths;
  // A label 40 wide needs 64 and so keeps the minimum of 78; one 60 wide gets 84. The limit of
  // 1000 keeps a label on one line.
  for (int id : buttons) widths.push_back(std::max<int>(kBoxButtonWidth, MeasureText(dlg, ButtonText(id), font, 1000).cx + 24));
  int row = 0;
  for (int w : widths) row += w;
  // Gaps lie only between buttons: two of 78 make a row of 164, and with narrower text the client
  // is 188 wide.
  row += kBoxGap * static_cast<int>(buttons.size() - 1);
  const int clientW = std::max<int>(text.cx, row) + 2 * kBoxMargin;
  // Empty text still counts as 8 high, giving a client height of 68 with the buttons at 32.
  const int clientH = kBoxMargin + std::max<int>(text.cy, 8) + kBoxMargin + kBoxButtonHeight + kBoxMargin;

  HWND label = CreateWindowExW(0, u"STATIC", call.text.c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX,
                               kBoxMargin, kBoxMargin, text.cx + 1, text.cy, dlg,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(kBoxTextId)), nullptr, nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
  int x = (clientW - row) / 2;
  const int y = clientH - kBoxMargin - kBoxButtonHeight;
  HWND focus = nullptr;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // Only the first button opens a group, so the arrow keys move through all of them.
    const bool isDefault = buttons[i] == defaultId;
    HWND b = CreateWindowExW(0, u"BUTTON", ButtonText(buttons[i]),
                             WS_CHILD | WS_VISIBLE | WS_TABSTOP | (i == 0 ? WS_GROUP : 0) |
                                 (isDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON),
                             x, y, widths[i], kBoxButtonHeight, dlg,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(buttons[i])), nullptr, nullptr);
    SendMessageW(b, WM_SETFONT, reinterpret_cast<WPARAM>(font), 0);
    if (isDefault) focus = b;
    x += widths[i] + kBoxGap;
  }
  SendMessageW(dlg, DM_SETDEFID, static_cast<WPARAM>(defaultId), 0);

  RECT frame{0, 0, clientW, clientH};
  // The layout above is in client coordinates; the caption and frame are added from the dialog's
  // actual styles.
  AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongW(dlg, GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongW(dlg, GWL_EXSTYLE)));
  const int w = frame.right - frame.left, h = frame.bottom - frame.top;
  // A missing or hidden owner, or one whose rectangle can't be read, gives way to the work area.
  RECT over{};
  if (!call.owner || !IsWindowVisible(call.owner) || !GetWindowRect(call.owner, &over))
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &over, 0);
  SetWindowPos(dlg, nullptr, over.left + (over.right - over.left - w) / 2, over.top + (over.bottom - over.top - h) / 2,
               w, h, SWP_NOZORDER | SWP_NOACTIVATE);
  if (focus) SetFocus(focus);
}

INT_PTR CALLBACK MessageBoxWindowProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_INITDIALOG) {
    const auto* call = reinterpret_cast<const MessageBoxCall*>(l);
    SetWindowLongPtrW(dlg, DWLP_USER, static_cast<LONG_PTR>(call->style));
    LayOutBox(dlg, *call);
    // TRUE would let the dialog manager choose the focus itself, overriding the default button.
    return FALSE;  // the focus is set
  }
  if (msg == WM_COMMAND && HIWORD(w) == BN_CLICKED) {
    const auto style = static_cast<UINT>(GetWindowLongPtrW(dlg, DWLP_USER));
    const std::vector<int> buttons = MessageBoxButtons(style);
    int id = LOWORD(w);
    // With Yes and No the id becomes 0 and the box stays open; with OK alone it becomes IDOK.
    if (id == IDCANCEL && std::find(buttons.begin(), buttons.end(), IDCANCEL) == buttons.end())
      id = buttons.size() == 1 && buttons[0] == IDOK ? IDOK : 0;  // Esc or the close box
    if (id && std::find(buttons.begin(), buttons.end(), id) != buttons.end()) EndDialog(dlg, id);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

// The template and the call are passed by pointer, which holds because the dialog is modal and
// ends before this returns. Button ids are positive, so zero or -1 means failure.
int ShowMessageBoxWindow(const MessageBoxCall& call) {
  const std::vector<WORD> tpl = BoxTemplate(call.caption);
  const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(tpl.data()), call.owner,
                                            MessageBoxWindowProc, reinterpret_cast<LPARAM>(&call));
  // A box that could not be made answers as a headless one does.
  return r > 0 ? static_cast<int>(r) : MessageBoxDefaultButton(call.style);
}

}  // namespace win32
