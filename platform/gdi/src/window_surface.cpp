// Backing bitmaps of windows and the device contexts that draw into them.
#include "gdi/window_surface.h"

#include "gdi_internal.h"

namespace win32::gdi {

HBITMAP CreateSurfaceBitmap(int width, int height) {
  if (width < 1) width = 1;
  if (height < 1) height = 1;
  auto b = std::make_shared<Bitmap>(width, height, 32);
  std::fill(b->px.begin(), b->px.end(), 0xFFFFFFu);
  return Insert(b);
}

bool ResizeSurfaceBitmap(HBITMAP surface, int width, int height) {
  auto b = Lookup<Bitmap>(surface);
  if (!b) return false;
  b->Resize(std::max(width, 1), std::max(height, 1), 0xFFFFFFu);
  return true;
}

HDC CreateSurfaceDC(HBITMAP surface, POINT origin, const std::vector<RECT>& visible) {
  auto b = Lookup<Bitmap>(surface);
  if (!b) return nullptr;
  auto dc = std::make_shared<DC>(DcKind::Window);
  dc->bitmap = b;
  dc->origin = origin;
  RegionData v;
  v.rects = visible;
  dc->vis = v;
  return CreateDeviceDC(dc);
}

bool ReleaseSurfaceDC(HDC hdc) {
  auto dc = LookupDC(hdc);
  if (!dc || dc->kind != DcKind::Window) return false;
  RemoveObject(hdc);
  return true;
}

bool IsSurfaceDC(HDC hdc) {
  auto obj = std::dynamic_pointer_cast<DC>(LookupHandle(hdc));
  return obj && obj->kind == DcKind::Window;
}

bool CopySurfacePixels(HBITMAP surface, const RECT& r, std::vector<std::uint32_t>* pixels, RECT* copied) {
  auto b = Lookup<Bitmap>(surface);
  if (!b || !pixels) return false;
  const LONG left = std::max<LONG>(r.left, 0), top = std::max<LONG>(r.top, 0);
  const LONG right = std::min<LONG>(r.right, b->width), bottom = std::min<LONG>(r.bottom, b->height);
  if (left >= right || top >= bottom) return false;
  pixels->clear();
  pixels->reserve(static_cast<std::size_t>(right - left) * static_cast<std::size_t>(bottom - top));
  for (LONG y = top; y < bottom; ++y) {
    const auto row = b->px.begin() + static_cast<std::ptrdiff_t>(y) * b->width;
    pixels->insert(pixels->end(), row + left, row + right);
  }
  if (copied) *copied = RECT{left, top, right, bottom};
  return true;
}

std::vector<RECT> RegionRects(HRGN hrgn) {
  auto r = Lookup<Region>(hrgn);
  return r ? r->data.rects : std::vector<RECT>{};
}

}  // namespace win32::gdi
