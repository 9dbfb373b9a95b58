// Bitmaps from a module's resources (RT_BITMAP: a packed DIB without the file header).
#pragma once

#include "win32/winuser.h"

namespace win32::comctl {

// A device-independent bitmap made from the resource; null when the module has no such bitmap or
// its bytes are not a DIB. The caller deletes it.
HBITMAP LoadBitmapResource(HINSTANCE module, LPCWSTR name);

}  // namespace win32::comctl
