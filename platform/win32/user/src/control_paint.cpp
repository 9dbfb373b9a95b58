// Image and font helpers of the standard controls.
#include "control_internal.h"
#include "win32/gdi_image.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/wingdi.h"
#include "win32/scoped_gdi.h"

namespace win32::user {

// Leaves the class name and instance empty, so the caller has to fill in the name before
// registering. The extra bytes hold the one pointer that ControlState reads at offset 0.
WNDCLASSEXW ControlClassInfo(WNDPROC proc) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  wc.lpfnWndProc = proc;
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return wc;
}

SIZE ControlImageSize(HANDLE image, WPARAM kind) {
  if (!image) return {0, 0};
  if (kind == IMAGE_ICON || kind == IMAGE_CURSOR) {
    ICONINFO ii{};
    if (!GetIconInfo(image, &ii)) return {0, 0};
    const win32::ScopedGdiObject colour(ii.hbmColor), mask(ii.hbmMask);  // the copies GetIconInfo made
    BITMAP bm{};
    GetObjectW(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof bm, &bm);
    const bool maskOnly = !ii.hbmColor;
    // Without a colour bitmap the mask holds two masks stacked, so a mask of 32x64 means a 32x32
    // icon.
    return {bm.bmWidth, maskOnly ? bm.bmHeight / 2 : bm.bmHeight};
  }
  BITMAP bm{};
  if (!GetObjectW(image, sizeof bm, &bm)) return {0, 0};
  return {bm.bmWidth, bm.bmHeight};
}

void DrawControlImage(HDC dc, HANDLE image, WPARAM kind, const RECT& area) {
  const SIZE sz = ControlImageSize(image, kind);
  if (!sz.cx || !sz.cy) return;
  // An image larger than the area spills over evenly: 30 pixels in a width of 20 start 5 left of
  // it.
  const int x = area.left + (area.right - area.left - sz.cx) / 2;
  const int y = area.top + (area.bottom - area.top - sz.cy) / 2;
  if (kind == IMAGE_ICON || kind == IMAGE_CURSOR) {
    DrawIconEx(dc, x, y, image, sz.cx, sz.cy, 0, nullptr, DI_NORMAL);
    return;
  }
  const win32::ScopedDC mem(CreateCompatibleDC(dc));
  // Declared after mem so that it is undone first: the image leaves the DC before the DC is
  // deleted.
  const win32::ScopedSelectObject with_image(mem.get(), image);
  BitBlt(dc, x, y, sz.cx, sz.cy, mem.get(), 0, 0, SRCCOPY);
}

// The caller should select the returned font back when done.
HGDIOBJ SelectControlFont(HWND control, HDC dc) {
  auto font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
  return SelectObject(dc, font ? font : GetStockObject(SYSTEM_FONT));
}

}  // namespace win32::user
