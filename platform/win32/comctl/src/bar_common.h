// What the bar controls (status bar, toolbar, rebar) share: placement in the parent by the CCS_
// styles, and a notify window that may differ from the parent (TB_SETPARENT, RB_SETPARENT).
#pragma once

#include "comctl_internal.h"

namespace win32::comctl {

// Sets the bar's height to `height` and, unless CCS_NOPARENTALIGN, its width to the parent's
// client width, at the parent's top or bottom (`top`); CCS_NOMOVEY keeps a bottom bar's y, and
// CCS_NORESIZE leaves the bar alone.
void FitBarToParent(HWND bar, int height, bool top);

// The window set for notifications while it exists, else the bar's parent.
HWND BarNotifyWindow(HWND bar, HWND set);
// WM_NOTIFY to `to` (none: 0) with the header filled in for the bar.
LRESULT SendBarNotify(HWND bar, HWND to, NMHDR* header, UINT code);
// WM_PAINT or WM_PRINTCLIENT with a device context in wParam (a subclass painting into its memory
// DC) paints the whole client area there; false when wParam holds none.
bool PaintIntoGivenDC(Control& bar, WPARAM wp);

}  // namespace win32::comctl
