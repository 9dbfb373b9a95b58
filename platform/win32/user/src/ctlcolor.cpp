// The colours a control asks of its parent.
#include "dialog_internal.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/wingdi.h"

namespace win32::user {

// Edit fields and list boxes get the window colours, other controls the button face. A null dc is
// allowed and yields just the brush.
HBRUSH DefaultControlColor(UINT msg, HDC dc) {
  const bool window = msg == WM_CTLCOLOREDIT || msg == WM_CTLCOLORLISTBOX;
  const int back = window ? COLOR_WINDOW : COLOR_BTNFACE;
  if (dc) {
    SetTextColor(dc, GetSysColor(window ? COLOR_WINDOWTEXT : COLOR_BTNTEXT));
    SetBkColor(dc, GetSysColor(back));
  }
  return GetSysColorBrush(back);
}

}  // namespace win32::user

namespace win32 {

HBRUSH ControlColorBrush(HWND control, UINT ctlColorMsg, HDC dc) {
  // Sets the default colours in dc before asking, so the parent can override them, and they still
  // stand when there is no parent or it returns no brush.
  HBRUSH defaults = win32::user::DefaultControlColor(ctlColorMsg, dc);
  HWND parent = GetParent(control);
  if (!parent) return defaults;
  auto b = reinterpret_cast<HBRUSH>(SendMessageW(parent, ctlColorMsg, reinterpret_cast<WPARAM>(dc),
                                                 reinterpret_cast<LPARAM>(control)));
  return b ? b : defaults;
}

}  // namespace win32
