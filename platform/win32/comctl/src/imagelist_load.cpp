// Bitmap resources and image lists made from them.
#include "win32/imagelist_load.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "bitmap_resource.h"
#include "win32/byte_order.h"
#include "win32/errors.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/resources.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

// Turns bitmap resources, and for image lists also bitmap files, into GDI bitmaps and image lists.
// A resource is found in its module and handed with its size to the packed bitmap reader, which
// checks the header against that size before any pixel is used. The image list loader takes its
// bitmap from there or from a file, settles the mask colour and the image width, and fills a new
// list. A failed step gives null.
HBITMAP LoadBitmapResource(HINSTANCE module, LPCWSTR name) {
  HRSRC res = FindResourceW(module, name, RT_BITMAP);
  if (!res) return nullptr;
  const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, res)));
  return bytes ? BitmapFromPackedDib(bytes, SizeofResource(module, res)) : nullptr;
}

// The data is a header, optional masks, a colour table and the rows, with no file header in front.
// The caller owns the bitmap returned.
HBITMAP BitmapFromPackedDib(const BYTE* bytes, std::size_t size) {
  // BITMAPINFOHEADER, read field by field: the colour table and the rows must lie inside.
  if (!bytes || size < 40) return nullptr;
  const std::uint32_t headerSize = win32::GetLe32(bytes);
  const auto width = static_cast<std::int32_t>(win32::GetLe32(bytes + 4));
  const auto height = static_cast<std::int32_t>(win32::GetLe32(bytes + 8));
  const unsigned bpp = bytes[14] | unsigned(bytes[15]) << 8;
  const std::uint32_t compression = win32::GetLe32(bytes + 16);
  const std::uint32_t used = win32::GetLe32(bytes + 32);
  // A negative height means rows stored top down, so only 0 is refused. The limits on both sides
  // keep the size products below well within 64 bits.
  if (headerSize < 40 || headerSize > size || width <= 0 || width > 65535 || height == 0 || height < -65535 ||
      height > 65535 || (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) ||
      (compression != BI_RGB && compression != BI_BITFIELDS))
    return nullptr;
  // A count of 0 means the full table up to 8 bits per pixel, 256 entries at 8, and no table above
  // that.
  std::uint64_t colours = used ? used : (bpp <= 8 ? 1u << bpp : 0);
  if (bpp <= 8 && colours > (1u << bpp)) return nullptr;
  // The three masks follow a header too short to hold them.
  if (compression == BI_BITFIELDS && headerSize < 52) colours += 3;
  // A 40 byte header with three masks and no table puts the pixels at 52. The sum is done in 64
  // bits, so a huge colour count cannot wrap to a small offset.
  const std::uint64_t offset = headerSize + colours * 4;
  // Rows are padded to 4 bytes: 10 pixels at 24 bits are 240 bits, which take 8 words or 32 bytes.
  const std::uint64_t stride = (std::uint64_t(width) * bpp + 31) / 32 * 4;
  const std::uint64_t rows = height < 0 ? std::uint64_t(-std::int64_t(height)) : std::uint64_t(height);
  if (offset + stride * rows > size) return nullptr;
  // A copy, aligned for the header structure.
  std::vector<BYTE> info(static_cast<std::size_t>(offset));
  std::memcpy(info.data(), bytes, info.size());
  const auto* bi = reinterpret_cast<const BITMAPINFO*>(info.data());
  const win32::ScopedDC screen(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr));
  return CreateDIBitmap(screen.get(), &bi->bmiHeader, CBM_INIT, bytes + offset, bi, DIB_RGB_COLORS);
}

}  // namespace win32::comctl

HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                UINT uFlags) {
  if (uType != IMAGE_BITMAP || !lpbmp) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const win32::ScopedGdiObject owned_bmp((uFlags & LR_LOADFROMFILE)
                                            ? LoadImageW(nullptr, lpbmp, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)
                                            : win32::comctl::LoadBitmapResource(hi, lpbmp));
  const HBITMAP bmp = owned_bmp.get();
  if (!bmp) {
    if (!(uFlags & LR_LOADFROMFILE)) SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  BITMAP bm{};
  GetObjectW(bmp, sizeof bm, &bm);
  const int height = bm.bmHeight < 0 ? -bm.bmHeight : bm.bmHeight;
  // CLR_DEFAULT takes the top left pixel as the transparent colour. The block ends before the
  // bitmap is added, so that it is no longer selected in a context.
  if (crMask == CLR_DEFAULT) {
    const win32::ScopedDC screen(CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr));
    const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_bmp(mem.get(), bmp);
    crMask = GetPixel(mem.get(), 0, 0);
  }
  const bool masked = crMask != CLR_NONE;
  // Without a width the images are square: a 64 by 16 bitmap gives four of 16 by 16. CLR_NONE
  // makes a list without a mask.
  HIMAGELIST list = ImageList_Create(cx > 0 ? cx : height, height, ILC_COLOR32 | (masked ? ILC_MASK : 0),
                                     1, cGrow);
  // Both calls answer -1 on failure, and the empty list is then destroyed rather than returned.
  if (list && (masked ? ImageList_AddMasked(list, bmp, crMask) : ImageList_Add(list, bmp, nullptr)) < 0) {
    ImageList_Destroy(list);
    list = nullptr;
  }
  return list;
}
