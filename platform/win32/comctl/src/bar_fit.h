// Placement of a bar control (status bar, toolbar, rebar) in its parent by the CCS_ styles.
#pragma once

#include "win32/winuser.h"

namespace win32::comctl {

// Sets the bar's height to `height` and, unless CCS_NOPARENTALIGN, its width to the parent's
// client width, at the parent's top or bottom (`top`); CCS_NOMOVEY keeps a bottom bar's y, and
// CCS_NORESIZE leaves the bar alone.
void FitBarToParent(HWND bar, int height, bool top);

}  // namespace win32::comctl
