// The menu kit's icon set.
#include "uicommon/menu_icons.h"

#include "win32/scoped_window_dc.h"

// Works in place, so the background is read from pixel (0, 0) before anything changes. White
// becomes the mask colour, which the image list later treats as transparent, and background pixels
// are left as they are.
void MakeDisabledPicture(CDC& dc, int width, int height) {
  const COLORREF background = dc.GetPixel(0, 0);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const COLORREF c = dc.GetPixel(x, y);
      if (c == background) continue;
      dc.SetPixel(x, y, c == RGB(255, 255, 255) ? kPictureMaskColour : shadow);
    }
  }
}

namespace {
// The shadow of the picture selected into `dc`: every pixel that is neither background (pixel
// (0, 0)) nor transparent takes the button-shadow colour, the rest becomes transparent.
void MakeShadowPicture(CDC& dc, int width, int height) {
  const COLORREF background = dc.GetPixel(0, 0);
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = dc.GetPixel(x, y);
      dc.SetPixel(x, y, c == background || c == kPictureMaskColour ? kPictureMaskColour : shadow);
    }
}
}  // namespace

BOOL CNewMenuIcons::LoadStrip(UINT bitmapId) {
  CBitmap strip;
  return strip.LoadBitmap(bitmapId) && LoadStrip(strip);
}

// Each cell of the strip gives three images in a fixed order: normal, disabled, shadow. Cell 2
// therefore lands at indexes 6, 7 and 8. The frame's drawing code relies on this order. A width
// that is no multiple of kCell loses its remainder.
BOOL CNewMenuIcons::LoadStrip(CBitmap& strip) {
  BITMAP info{};
  if (!strip.GetSafeHandle() || !strip.GetBitmap(&info) || info.bmHeight != kCell || info.bmWidth < kCell)
    return FALSE;
  CImageList images;
  if (!images.Create(kCell, kCell, ILC_MASK | ILC_COLOR24, 0, 3 * (info.bmWidth / kCell))) return FALSE;
  const win32::ScopedGetDC screen(nullptr);
  CDC source, cell;
  source.CreateCompatibleDC(nullptr);
  cell.CreateCompatibleDC(nullptr);
  CBitmap* oldSource = source.SelectObject(&strip);
  bool ok = true;
  for (int column = 0; ok && column < info.bmWidth / kCell; ++column) {
    for (int kind = 0; ok && kind < 3; ++kind) {
      CBitmap picture;
      // Made from the screen's context, because a bitmap compatible with a fresh memory context
      // would be monochrome.
      picture.Attach(::CreateCompatibleBitmap(screen.get(), kCell, kCell));
      CBitmap* oldCell = cell.SelectObject(&picture);
      cell.BitBlt(0, 0, kCell, kCell, &source, column * kCell, 0, SRCCOPY);
      if (kind == 1) MakeDisabledPicture(cell, kCell, kCell);
      if (kind == 2) MakeShadowPicture(cell, kCell, kCell);
      // The bitmap has to leave the context before the image list can take it.
      cell.SelectObject(oldCell);
      ok = images.Add(&picture, kPictureMaskColour) >= 0;
    }
  }
  source.SelectObject(oldSource);
  if (!ok) return FALSE;
  // The old images are dropped only now, so a failed load leaves the former set in use.
  m_images.DeleteImageList();
  m_images.Attach(images.Detach());
  return TRUE;
}

int CNewMenuIcons::ImageIndex(UINT) const { return -1; }
