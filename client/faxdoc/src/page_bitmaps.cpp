#include "faxdoc/page_bitmaps.h"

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
