// Fast operations on fax page bitmaps shared by the fax files, the renderer and the fax viewer:
// the one-bit DIB header, turning a bitmap upside down, rotation of 1-, 4- and 8-bit bitmaps,
// grey scaling of one-bit pages by pixel counts, and rescaling rows held as run lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "richcvl/g3_codec.h"

// Writes the 48-byte one-bit DIB header (BITMAPINFOHEADER, black then white).
void cvl_InitMonoDibHeader(std::uint8_t* header, std::int32_t width, std::int32_t height);

// Row length in bytes of a bitmap of the depth: one-bit rows padded to 32 bits (16 when asked),
// 4-bit rows to 8 pixels, 8-bit rows to 4 pixels.
std::size_t cvl_BitmapStride(int width, int bitsPerPixel, bool align16 = false);

// Swaps row i and row height - 1 - i, in place; rows padded to 32 bits.
void cvl_FlipBitmap(std::uint8_t* bits, int width, int height);

// Rotates clockwise by 90, 180 or 270 degrees at 1, 4 or 8 bits per pixel into a target of the
// rotated size (one-bit 90: source pixel (x, y) goes to (H8 - 1 - y, x), H8 the height rounded up
// to 8; one-bit 270: to (y, W32 - 1 - x), so that target has W32 rows). The 16-bit alignment
// applies to the one-bit 90-degree rotation. False, target untouched, for any other angle or
// depth.
bool cvl_RotateBitmap(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                      int angle, int bitsPerPixel, bool align16 = false);

// How a grey scaling by `factor` comes out: one function decides the block size, the grey range
// and the depth, for the scaler and for every caller that sizes a bitmap or palette for it.
struct FaxGreyPlan {
  int n = 0;               // block size: 1 / factor rounded half up, at least 2
  int maxGrey = 0;         // G = n * n
  int bitsPerPixel = 0;    // 4 when G + 1 <= 16 and 8 bits are not forced, else 8
  int width = 0, height = 0;
  std::size_t stride = 0;  // bytes per output row
  bool valid = false;      // factor in (1/16.5, 1): row runs of 1 to 16 source rows
};
FaxGreyPlan cvl_GreyScalePlan(int width, int height, double factor, bool force8);

// Scales a one-bit bitmap (rows padded to 32 bits, set bits counted) into a grey bitmap of
// plan.stride * plan.height bytes whose values run from 0 to G (all bits set). False when the
// plan is not valid or the output kind is not above 1.
bool cvl_ScaleBitmap(const std::uint8_t* source, std::uint8_t* target, int width, int height,
                     int outputKind, double factor, bool force8);

// Maps every change of a run list through the position table (old position to new) and closes it
// at the new width; shrinking drops runs that collapse and merges neighbours of one colour.
void cvl_ScaleRunsDown(int oldWidth, int newWidth, const FaxRunList& runs, const int* table,
                       FaxRunList& out);
void cvl_ScaleRunsUp(int oldWidth, int newWidth, const FaxRunList& runs, const int* table,
                     FaxRunList& out);
