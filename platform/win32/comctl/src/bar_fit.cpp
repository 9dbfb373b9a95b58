// Placement of a bar control in its parent.
#include "bar_fit.h"

#include "win32/commctrl.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::comctl {

// Without a parent there is nothing to fit to, and the bar stays as it is.
void FitBarToParent(HWND bar, int height, bool top) {
  const auto style = static_cast<DWORD>(GetWindowLongW(bar, GWL_STYLE));
  const HWND parent = GetParent(bar);
  if (!parent || (style & CCS_NORESIZE)) return;
  RECT pr;
  GetClientRect(parent, &pr);
  RECT me;
  GetWindowRect(bar, &me);
  int x = 0, y = top ? 0 : pr.bottom - height, w = pr.right;
  // Position and width are the bar's present ones, so only the height changes.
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

}  // namespace win32::comctl
