// Bitmaps from a module's resources (RT_BITMAP: a packed DIB without the file header).
#pragma once

#include <cstddef>

#include "win32/winuser.h"

namespace win32::comctl {

// A device-independent bitmap made from the resource; null when the module has no such bitmap or
// its bytes are not a DIB. The caller deletes it.
HBITMAP LoadBitmapResource(HINSTANCE module, LPCWSTR name);
// The bitmap of a packed DIB (BITMAPINFOHEADER, colour table, rows; 1 to 32 bits, BI_RGB or
// BI_BITFIELDS) of `size` bytes; null when the header, colour table or rows do not fit.
HBITMAP BitmapFromPackedDib(const BYTE* bytes, std::size_t size);

}  // namespace win32::comctl
