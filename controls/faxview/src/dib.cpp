/*
 * Builds, measures, converts and draws device-independent bitmaps kept as one block: header,
 * colour table, then pixels. The parts are located afresh from the header through DibShapeOf, so a
 * change to the header's colour count also moves the pixels and has to come before anything asks
 * for DibBits. Blocks made here come from new[] and go back through FreeDib, except in
 * GlobalDibFromBitmap, which hands out a movable global handle. Functions that return a block
 * answer null on failure.
 */
#include "faxview/dib.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "richcvl/fax_kernels.h"
#include "win32/globalmem.h"
#include "win32/paint.h"
#include "win32/scoped_window_dc.h"

namespace {

constexpr DWORD kCoreHeaderSize = 12;

// The header fields every function reads, from the 40-byte header or the old 12-byte one.
struct DibShape {
  DWORD headerSize = 0;
  LONG width = 0;
  LONG height = 0;
  WORD bitCount = 0;
  DWORD colorsUsed = 0;
};

// A null block gives an all-zero shape, so callers may ask first and test for null afterwards. The
// 12-byte header keeps width and height as unsigned 16-bit values and has no colour count, so
// colorsUsed stays 0 and the full table applies.
DibShape DibShapeOf(const BYTE* block) {
  DibShape s;
  if (!block) return s;
  std::memcpy(&s.headerSize, block, 4);
  if (s.headerSize == kCoreHeaderSize) {
    WORD w = 0, h = 0;
    std::memcpy(&w, block + 4, 2);
    std::memcpy(&h, block + 6, 2);
    std::memcpy(&s.bitCount, block + 10, 2);
    s.width = w;
    s.height = h;
    return s;
  }
  BITMAPINFOHEADER h;
  std::memcpy(&h, block, sizeof h);
  s.width = h.biWidth;
  s.height = h.biHeight;
  s.bitCount = h.biBitCount;
  s.colorsUsed = h.biClrUsed;
  return s;
}

// 0 stands for depths without a table. CreateDib takes it as a refusal, so only 1, 4 and 8 bits
// can be created there.
DWORD DibFullTable(int bitCount) {
  switch (bitCount) {
    case 1: return 2;
    case 4: return 16;
    case 8: return 256;
    default: return 0;
  }
}

// Pixels per alignment unit for CreateDib: 32 (1 bit), 8 (4 bits), 4 (8 bits).
int DibAlignment(int bitCount) { return bitCount == 1 ? 32 : bitCount == 4 ? 8 : 4; }

// Holds for v of 0 or more: 100 with a unit of 32 gives 131 / 32 * 32 = 128, and 0 stays 0.
long long DibRoundUp(long long v, long long a) { return (v + a - 1) / a * a; }

// Swaps rows from both ends towards the middle; with an odd count the middle row stays put. If the
// one-row buffer can't be allocated, the rows keep their order.
void DibFlipRowsBy(BYTE* pixels, size_t stride, int rows) {
  if (!pixels || stride == 0) return;
  BYTE* tmp = new (std::nothrow) BYTE[stride];
  if (!tmp) return;
  for (int k = 0; k < rows / 2; ++k) {
    BYTE* a = pixels + static_cast<size_t>(k) * stride;
    BYTE* b = pixels + static_cast<size_t>(rows - 1 - k) * stride;
    std::memcpy(tmp, a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, tmp, stride);
  }
  delete[] tmp;
}

}  // namespace

void FreeDib(BYTE* block) { delete[] block; }

// A count in the header wins over the depth's full table and is returned unclamped; CreateDibLike
// limits it before copying.
DWORD DibColorCount(const BYTE* block) {
  const DibShape s = DibShapeOf(block);
  if (!block) return 0;
  if (s.colorsUsed != 0) return s.colorsUsed;
  return DibFullTable(s.bitCount);
}

// The 12-byte header is followed by 3-byte entries, the larger one by 4-byte entries. At 8 bits
// without a stored count the table takes 768 or 1024 bytes.
DWORD DibPaletteSize(const BYTE* block) {
  const DibShape s = DibShapeOf(block);
  return DibColorCount(block) * (s.headerSize == kCoreHeaderSize ? 3 : 4);
}

BYTE* DibBits(BYTE* block) {
  return block ? block + DibShapeOf(block).headerSize + DibPaletteSize(block) : nullptr;
}

const BYTE* DibBits(const BYTE* block) { return DibBits(const_cast<BYTE*>(block)); }

// For 1, 4 and 8 bits the width is rounded up to whole 32-bit rows: a 1-bit image 100 pixels wide
// reports 128. A negative height, which marks top-down rows, comes out positive, and a null block
// gives 0 by 0.
void GetDibSize(const BYTE* block, SIZE* size) {
  if (!size) return;
  size->cx = size->cy = 0;
  if (!block) return;
  const DibShape s = DibShapeOf(block);
  const long long a = s.bitCount == 1 ? 32 : s.bitCount == 4 ? 8 : s.bitCount == 8 ? 4 : 1;
  size->cx = static_cast<LONG>(DibRoundUp(std::max<LONG>(s.width, 0), a));
  size->cy = std::abs(s.height);
}

// Bytes from one row to the next, rounded up to 4: 5 pixels at 8 bits are 40 bits, and (40 + 31) /
// 32 * 4 = 8.
DWORD DibStride(const BYTE* block) {
  const DibShape s = DibShapeOf(block);
  return static_cast<DWORD>((static_cast<long long>(std::max<LONG>(s.width, 0)) * s.bitCount + 31) / 32 * 4);
}

// With 16 entries the step is 256 / 15, so entry 0 comes to -1 and is clamped to 0, entry 1 comes
// to 16.07 and becomes 16, and the last reaches 255.
void FillGreyRamp(RGBQUAD* table, int n) {
  for (int i = 0; i < n; ++i) {
    // Floating point so that the last entry is white for every count (integer division would
    // end at 254 for 16 entries).
    double v = n > 1 ? 256.0 / (n - 1) * i - 1 : 255.0;
    BYTE b = static_cast<BYTE>(std::clamp(v, 0.0, 255.0));
    // Rounding could leave the last value just under 255, and the cast would cut it to 254.
    if (i == n - 1) b = 255;
    table[i] = RGBQUAD{b, b, b, 0};
  }
}

// Writes the header and a grey table but leaves the pixels uninitialised, so callers must fill
// them. With align the header gets the rounded width and height, otherwise the exact ones; the
// allocation is the same either way.
BYTE* CreateDib(BOOL align, int height, int bitCount, int width) {
  const int colors = static_cast<int>(DibFullTable(bitCount));
  if (colors == 0 || width <= 0 || height <= 0) return nullptr;
  const int perByte = 8 / bitCount;
  const long long a = DibAlignment(bitCount);
  // For 100 by 50 at 1 bit, w is 128, h is 64 and both pads are 32, so pixels becomes (32 + 64 +
  // 16) * (32 + 128 + 16) / 8 = 2464 bytes, where the upright rounded image takes 16 * 64 = 1024.
  const long long w = DibRoundUp(width, a), h = DibRoundUp(height, a);
  const long long padW = DibRoundUp(w - width, a), padH = DibRoundUp(h - height, a);
  // Room for the image turned by 90 degrees as well, and for 32-bit row padding either way.
  const long long pixels = (padW + h + 16) * (padH + w + 16) / perByte;
  const long long total = pixels + 4LL * colors + 40;
  // The sum is done in 64 bits so that a huge size is refused here instead of wrapping into a
  // small allocation.
  if (total > 0x7fffffffLL) return nullptr;
  BYTE* block = new (std::nothrow) BYTE[static_cast<size_t>(total)];
  if (!block) return nullptr;
  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biWidth = static_cast<LONG>(align ? w : width);
  hdr.biHeight = static_cast<LONG>(align ? h : height);
  hdr.biPlanes = 1;
  hdr.biBitCount = static_cast<WORD>(bitCount);
  std::memcpy(block, &hdr, sizeof hdr);
  FillGreyRamp(reinterpret_cast<RGBQUAD*>(block + 40), colors);
  return block;
}

BYTE* CreateDibAligned(int width, int height, int, int bitCount) { return CreateDib(TRUE, height, bitCount, width); }

BYTE* CreateDibExact(int width, int height, int, int bitCount) { return CreateDib(FALSE, height, bitCount, width); }

// 48 is the 40-byte header plus two 4-byte colour entries. When bits is given it has to hold
// height rows at the stride of cvl_BitmapStride; without it each pixel bit is set to 1.
BYTE* CreateMonoDib(int width, int height, const BYTE* bits) {
  if (width <= 0 || height <= 0) return nullptr;
  const size_t stride = cvl_BitmapStride(width, 1);
  const size_t bytes = stride * static_cast<size_t>(height);
  BYTE* block = new (std::nothrow) BYTE[48 + bytes];
  if (!block) return nullptr;
  cvl_InitMonoDibHeader(block, width, height);
  if (bits)
    std::memcpy(block + 48, bits, bytes);
  else
    std::memset(block + 48, 0xFF, bytes);
  return block;
}

BYTE* CreateDibLike(int width, int height, int, const BYTE* model, int, BOOL align) {
  if (!model) return nullptr;
  const DibShape m = DibShapeOf(model);
  BYTE* block = CreateDib(align, height, m.bitCount, width);
  if (!block) return nullptr;
  // The model's table, never longer than the full table the block has room for.
  const DWORD count = std::min(DibColorCount(model), DibFullTable(m.bitCount));
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, block, sizeof hdr);
  // A count is stored only when the model had one, and it fixes where the pixels begin: 10 colours
  // put them at 40 + 40 = 80, a count of 0 at 8 bits puts them at 40 + 1024.
  hdr.biClrUsed = hdr.biClrImportant = m.colorsUsed ? count : 0;
  std::memcpy(block, &hdr, sizeof hdr);
  if (m.headerSize == kCoreHeaderSize) {
    const BYTE* src = model + kCoreHeaderSize;
    for (DWORD i = 0; i < count; ++i)
      block[40 + 4 * i] = src[3 * i], block[41 + 4 * i] = src[3 * i + 1], block[42 + 4 * i] = src[3 * i + 2],
      block[43 + 4 * i] = 0;
  } else {
    std::memcpy(block + 40, model + m.headerSize, 4 * count);
  }
  FillDibBackground(block);
  return block;
}

// Sets each pixel to the table's last index, which is white in a grey ramp. 16 colours at 4 bits
// give 0xFF; 5 colours give index 4 in both halves of the byte, 0x44. The header must be final by
// then, since the position and number of bytes come from it.
void FillDibBackground(BYTE* block) {
  if (!block) return;
  const DibShape s = DibShapeOf(block);
  const DWORD colors = DibColorCount(block);
  if (colors == 0) return;
  const BYTE last = static_cast<BYTE>(colors - 1);
  BYTE fill = 0;
  switch (s.bitCount) {
    case 1: fill = last ? 0xFF : 0x00; break;
    case 4: fill = static_cast<BYTE>((last & 0x0F) << 4 | (last & 0x0F)); break;
    case 8: fill = last; break;
    default: return;
  }
  // Whole padded rows: the pixels a viewer reads, padding included.
  std::memset(DibBits(block), fill, static_cast<size_t>(DibStride(block)) * std::abs(s.height));
}

// Takes 1-bit rows packed to whole bytes, not padded to 32 bits: 100 pixels are 13 bytes here but
// 16 in a DIB, which is why DibFromBitmapFlipped passes its own stride to DibFlipRowsBy instead.
void FlipDibRows(BYTE* pixels, int width, int rows) {
  DibFlipRowsBy(pixels, static_cast<size_t>(std::max(width, 0) + 7) / 8, rows);
}

// Bitmaps deeper than 8 bits end in null because CreateDib refuses them. GetDIBits writes the
// colour table along with the rows, replacing the grey ramp.
BYTE* DibFromBitmap(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  BYTE* block = CreateDibExact(bm.bmWidth, bm.bmHeight, 0, bm.bmBitsPixel * bm.bmPlanes);
  if (!block) return nullptr;
  const int rows = GetDIBits(win32::ScopedGetDC(nullptr).get(), bitmap, 0, static_cast<UINT>(bm.bmHeight),
                             DibBits(block), reinterpret_cast<BITMAPINFO*>(block), DIB_RGB_COLORS);
  if (rows == 0) {
    FreeDib(block);
    return nullptr;
  }
  return block;
}

BYTE* DibFromBitmapFlipped(HBITMAP bitmap) {
  BYTE* block = DibFromBitmap(bitmap);
  if (block) DibFlipRowsBy(DibBits(block), DibStride(block), std::abs(DibShapeOf(block).height));
  return block;
}

// Asks GetDIBits twice: once without a buffer to learn the image size, then for rows and table
// into a global block sized from that answer. On success the caller owns the handle. The previous
// palette is put back on both outcomes.
HGLOBAL GlobalDibFromBitmap(HBITMAP bitmap) {
  BITMAP bm{};
  if (!bitmap || GetObjectW(bitmap, sizeof bm, &bm) != sizeof bm) return nullptr;
  BITMAPINFOHEADER hdr{};
  hdr.biSize = 40;
  hdr.biWidth = bm.bmWidth;
  hdr.biHeight = bm.bmHeight;
  hdr.biPlanes = 1;
  hdr.biBitCount = static_cast<WORD>(bm.bmPlanes * bm.bmBitsPixel);
  hdr.biCompression = BI_RGB;
  const win32::ScopedGetDC screen_dc(nullptr);
  const HDC screen = screen_dc.get();
  HPALETTE old = SelectPalette(screen, static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), FALSE);
  RealizePalette(screen);
  // The system fills in the image size and the table (room for 256 entries); a 0 image size is
  // computed.
  BYTE probe[40 + 4 * 256] = {};
  std::memcpy(probe, &hdr, sizeof hdr);
  GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), nullptr, reinterpret_cast<BITMAPINFO*>(probe),
            DIB_RGB_COLORS);
  std::memcpy(&hdr, probe, sizeof hdr);
  if (hdr.biSizeImage == 0)
    hdr.biSizeImage = static_cast<DWORD>((static_cast<long long>(hdr.biBitCount) * bm.bmWidth + 31) / 32 * 4 *
                                         std::abs(bm.bmHeight));
  const DWORD colors = hdr.biClrUsed ? hdr.biClrUsed : DibFullTable(hdr.biBitCount);
  HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, 40 + 4 * colors + hdr.biSizeImage);
  BYTE* p = mem ? static_cast<BYTE*>(GlobalLock(mem)) : nullptr;
  int rows = 0;
  if (p) {
    std::memcpy(p, &hdr, sizeof hdr);
    rows = GetDIBits(screen, bitmap, 0, static_cast<UINT>(bm.bmHeight), p + 40 + 4 * colors,
                     reinterpret_cast<BITMAPINFO*>(p), DIB_RGB_COLORS);
    GlobalUnlock(mem);
  }
  SelectPalette(screen, old, FALSE);
  if (rows == 0) {
    if (mem) GlobalFree(mem);
    return nullptr;
  }
  return mem;
}

// Without a block the area is filled with the current brush through rop, and the result is
// PatBlt's.
int StretchDibHandle(HDC dc, int x, int y, int width, int height, HGLOBAL block, int sx, int sy, int sWidth,
                     int sHeight, DWORD rop) {
  if (!block) return PatBlt(dc, x, y, width, height, rop);
  BYTE* p = static_cast<BYTE*>(GlobalLock(block));
  if (!p) return 0;
  SetStretchBltMode(dc, COLORONCOLOR);
  const int result = StretchDIBits(dc, x, y, width, height, sx, sy, sWidth, sHeight, DibBits(p),
                                   reinterpret_cast<BITMAPINFO*>(p), DIB_RGB_COLORS, rop);
  GlobalUnlock(block);
  return result;
}

// Turns a 1-bit image into a scaled grey one. out stays null unless every step succeeds, and then
// the caller frees it with FreeDib. A factor of exactly 1 skips the grey step and gives a 1-bit
// copy.
void ScaleDibGrey(const BYTE* source, BYTE*& out, double factor, BOOL align) {
  out = nullptr;
  if (!source) return;
  const DibShape s = DibShapeOf(source);
  if (s.bitCount != 1 || s.width <= 0 || s.height == 0) return;
  const int height = std::abs(s.height);
  if (factor == 1.0) {
    out = CreateMonoDib(s.width, height, DibBits(source));
    return;
  }
  // One plan decides the cell size, the levels and the result's size for the kernel and for
  // the block made here, so that the block's rows and table fit what the kernel writes.
  const FaxGreyPlan plan = cvl_GreyScalePlan(s.width, height, factor, false);
  if (!plan.valid || plan.maxGrey + 1 > 256) return;
  const int levels = plan.maxGrey + 1;
  BYTE* block = CreateDib(align, plan.height, plan.bitsPerPixel, plan.width);
  if (!block) return;
  BITMAPINFOHEADER hdr;
  std::memcpy(&hdr, block, sizeof hdr);
  // The count must be in the header before DibBits is asked for the block's pixels: 17 levels put
  // them at 40 + 68 = 108, while the full 256 would put them at 1064.
  hdr.biClrUsed = hdr.biClrImportant = static_cast<DWORD>(levels);
  std::memcpy(block, &hdr, sizeof hdr);
  FillGreyRamp(reinterpret_cast<RGBQUAD*>(block + 40), levels);
  FillDibBackground(block);
  if (!cvl_ScaleBitmap(DibBits(source), DibBits(block), s.width, height, 2, factor, false)) {
    FreeDib(block);
    return;
  }
  out = block;
}
