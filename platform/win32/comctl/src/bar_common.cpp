// Placement and notifications of the bar controls.
#include "bar_common.h"

#include "win32/commctrl.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comctl {

// Both rectangles end up in the parent's client coordinates: a client rectangle starts at 0,0, so
// pr.right is its width, and a 20 pixel bar at the bottom of a 300 pixel parent gets y 280.
void FitBarToParent(HWND bar, int height, bool top) {
  const auto style = static_cast<DWORD>(GetWindowLongW(bar, GWL_STYLE));
  const HWND parent = GetParent(bar);
  if (!parent || (style & CCS_NORESIZE)) return;
  RECT pr;
  GetClientRect(parent, &pr);
  RECT me;
  GetWindowRect(bar, &me);
  int x = 0, y = top ? 0 : pr.bottom - height, w = pr.right;
  if (style & CCS_NOPARENTALIGN) {
    POINT tl{me.left, me.top};
    ScreenToClient(parent, &tl);
    x = tl.x;
    y = tl.y;
    w = me.right - me.left;
  } else if ((style & CCS_BOTTOM) == CCS_NOMOVEY && !top) {  // CCS_BOTTOM includes the bit
    POINT tl{me.left, me.top};
    ScreenToClient(parent, &tl);
    y = tl.y;
  }
  SetWindowPos(bar, nullptr, x, y, w, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// A window that was set but has since been destroyed falls back to the parent.
HWND BarNotifyWindow(HWND bar, HWND set) { return set && IsWindow(set) ? set : GetParent(bar); }

// Overwrites the three NMHDR fields, so callers fill in only what follows them; the receiver's
// answer is returned.
LRESULT SendBarNotify(HWND bar, HWND to, NMHDR* header, UINT code) {
  if (!to) return 0;
  header->hwndFrom = bar;
  header->idFrom = static_cast<UINT_PTR>(GetWindowLongPtrW(bar, GWLP_ID));
  header->code = code;
  return SendMessageW(to, WM_NOTIFY, header->idFrom, reinterpret_cast<LPARAM>(header));
}

bool PaintIntoGivenDC(Control& bar, WPARAM wp) {
  if (!wp) return false;
  RECT cr;
  GetClientRect(bar.hwnd(), &cr);
  // No BeginPaint here, since the caller owns this context.
  bar.Paint(reinterpret_cast<HDC>(wp), cr);
  return true;
}

}  // namespace win32::comctl
