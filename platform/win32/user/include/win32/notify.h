// How a child control tells its parent: WM_COMMAND with (id, code) and the control's handle, or
// WM_NOTIFY with an NMHDR-headed record whose header this fills in.
#pragma once

#include "win32/winuser.h"

namespace win32 {

// 0 when the control has no parent.
LRESULT SendCommandToParent(HWND control, WORD code);
LRESULT SendNotifyToParent(HWND control, NMHDR* header, UINT code);

}  // namespace win32
