#include "faxdoc/page_bitmaps.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

LONG DibHeight(const BYTE* block) {
  LONG h = 0;
  std::memcpy(&h, block + 8, 4);
  return h;
}

void SetDibHeight(BYTE* block, LONG h) { std::memcpy(block + 8, &h, 4); }

// Marks the block top-down or bottom-up, keeping its rows in memory order.
void SetDibOrientation(BYTE* block, BOOL topDown) {
  const LONG h = std::abs(DibHeight(block));
  SetDibHeight(block, topDown ? -h : h);
}

}  // namespace

void ScaleToGrey(const BYTE* source, BYTE*& result, double scale, BOOL topDown) {
  result = nullptr;
  if (!source) return;
  BYTE* block = nullptr;
  ScaleDibGrey(source, block, scale, FALSE);
  if (!block) return;
  // The scaler keeps the source's row order; rows are reversed when the wanted order differs
  // from the source's, so that the copy is not shown upside down.
  const bool sourceTopDown = DibHeight(source) < 0;
  const LONG rows = std::abs(DibHeight(block));
  if (sourceTopDown != (topDown != FALSE))
    FlipDibRows(DibBits(block), static_cast<int>(DibStride(block) * 8), static_cast<int>(rows));
  SetDibOrientation(block, topDown);
  result = block;
}

BYTE* CreateBitmapLike(int width, int height, const BYTE* source, BOOL topDown) {
  BYTE* block = CreateDibLike(width, height, 0, source, 0, FALSE);
  if (block) SetDibOrientation(block, topDown);
  return block;
}

HGLOBAL BitmapToGlobalDib(HBITMAP bitmap) { return GlobalDibFromBitmap(bitmap); }

void TurnMonoBits(const BYTE* source, int w, int h, BYTE* target, int degrees) {
  const bool quarter = degrees == 90 || degrees == 270;
  const int tw = quarter ? h : w, th = quarter ? w : h;
  const size_t sourceStride = static_cast<size_t>((w + 31) / 32) * 4, targetStride = static_cast<size_t>((tw + 31) / 32) * 4;
  std::memset(target, 0, targetStride * static_cast<size_t>(th));
  for (int y = 0; y < h; ++y) {
    const BYTE* row = source + sourceStride * static_cast<size_t>(h - 1 - y);  // y counted from the top
    for (int x = 0; x < w; ++x) {
      if (!(row[x >> 3] & (0x80 >> (x & 7)))) continue;
      int u = x, t = y;
      if (degrees == 90) u = h - 1 - y, t = x;
      else if (degrees == 180) u = w - 1 - x, t = h - 1 - y;
      else if (degrees == 270) u = y, t = w - 1 - x;
      target[targetStride * static_cast<size_t>(th - 1 - t) + static_cast<size_t>(u >> 3)] |= static_cast<BYTE>(0x80 >> (u & 7));
    }
  }
}
