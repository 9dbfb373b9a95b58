// What the window core needs from GDI to paint windows: a 32-bpp backing bitmap per top-level
// window and device contexts drawing into a part of it. Only the window core uses this.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/windef.h"

namespace win32::gdi {

// A white 32-bpp bitmap (an ordinary HBITMAP; DeleteObject frees it).
HBITMAP CreateSurfaceBitmap(int width, int height);
// Changes the size, keeping the pixels of the overlap; new pixels are white.
bool ResizeSurfaceBitmap(HBITMAP surface, int width, int height);
// A device context whose device point (0,0) is origin in the bitmap and that may touch only
// the pixels of visible (bitmap coordinates; copied). Freed with ReleaseSurfaceDC, not DeleteDC.
HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& visible);
bool ReleaseSurfaceDC(HDC hdc);
// Whether hdc came from CreateSurfaceDC.
bool IsSurfaceDC(HDC hdc);
// Copies the part r of the bitmap (clipped to it) as top-down 0x00RRGGBB rows into *pixels and
// the clipped rectangle into *copied; false when surface is no bitmap or nothing of r is on it.
bool CopySurfacePixels(HBITMAP surface, const RECT& r, std::vector<std::uint32_t>* pixels, RECT* copied);
// A large surface's pixels lie in memory that a display server can map too (a memfd), as
// top-down 0x00RRGGBB rows of the bitmap's width from its start. Its serial number is new for
// every block (a resize makes a new one); when it differs from known, fd is a new descriptor of
// the block that the caller owns (else -1). False when the pixels are not in such memory.
struct SharedSurfacePixels {
  std::uint64_t serial = 0;
  int width = 0, height = 0;
  int fd = -1;
};
bool ShareSurfacePixels(HBITMAP surface, std::uint64_t known, SharedSurfacePixels* out);
// The rectangles of a region.
std::vector<RECT> RegionRects(HRGN hrgn);

}  // namespace win32::gdi
