// Device-independent bitmap blocks for the fax page display: one memory block holding a
// BITMAPINFOHEADER, its colour table and the pixel rows (bottom-up unless flipped, rows padded to
// 32 bits), at 1, 4 or 8 bits per pixel. The functions create, fill, flip, grey-scale and draw
// such blocks; they keep no state.
//
// Every function locates the pixels by one rule: header size + DibPaletteSize (the used-colour
// count when set, else the full table of the bit count). Tables built here are grey ramps whose
// first entry is black and whose last is white.
#pragma once

#include "win32/globalmem.h"
#include "win32/wingdi.h"

// Blocks come from CreateDib and its relatives and are released with FreeDib.
void FreeDib(BYTE* block);

// The first pixel row of the block.
BYTE* DibBits(BYTE* block);
const BYTE* DibBits(const BYTE* block);
// The colour-table size in entries and in bytes (4 a entry; 3 for the 12-byte core header).
DWORD DibColorCount(const BYTE* block);
DWORD DibPaletteSize(const BYTE* block);
// Width rounded up to 32 (1 bit), 8 (4 bits) or 4 (8 bits) pixels and the absolute height; (0, 0)
// for no block.
void GetDibSize(const BYTE* block, SIZE* size);
// Bytes of one pixel row of the block (rows padded to 32 bits).
DWORD DibStride(const BYTE* block);

// A block of the bit count (1, 4 or 8; null for others or when memory is short) with a grey-ramp
// table; with `align` the header's width and height are rounded up to the depth's alignment
// (32, 8 or 4 pixels). The block has room for the image turned by 90 degrees; its pixels are not
// initialised.
BYTE* CreateDib(BOOL align, int height, int bitCount, int width);
BYTE* CreateDibAligned(int width, int height, int unused, int bitCount);
BYTE* CreateDibExact(int width, int height, int unused, int bitCount);
// A 1-bit block (black and white, white as entry 1) whose pixels are copied from `bits` (rows of
// the width rounded up to 32, bottom-up) or, without bits, all white.
BYTE* CreateMonoDib(int width, int height, const BYTE* bits);
// A block of the model's bit count and colour table, filled with the table's last colour.
BYTE* CreateDibLike(int width, int height, int unused, const BYTE* model, int unused2, BOOL align);
// Fills every pixel row with the last colour of the table (white for the grey ramps).
void FillDibBackground(BYTE* block);
// Swaps row k with row rows - 1 - k of a 1-bit image whose rows are width / 8 bytes long.
void FlipDibRows(BYTE* pixels, int width, int rows);

// The grey ramp of n entries: entry i is 256 / (n - 1) * i - 1, clamped to 0 ... 255, the last
// always 255.
void FillGreyRamp(RGBQUAD* table, int n);

// A block of the bitmap's size and bit count holding its pixels (read through the screen's
// device context); null on failure or for bit counts other than 1, 4 and 8.
BYTE* DibFromBitmap(HBITMAP bitmap);
// The same with the rows in top-down order.
BYTE* DibFromBitmapFlipped(HBITMAP bitmap);
// The bitmap as a packed DIB in movable global memory (any bit count the system gives); null on
// failure.
HGLOBAL GlobalDibFromBitmap(HBITMAP bitmap);
// Stretches the pixels of a packed DIB in global memory onto the device context (colour on
// colour); without a block, fills the destination with the raster operation alone.
int StretchDibHandle(HDC dc, int x, int y, int width, int height, HGLOBAL block, int sx, int sy,
                     int sWidth, int sHeight, DWORD rop);

// Reduces a 1-bit page by `factor` (below 1) into a grey block: each result pixel holds the number
// of set (white) source pixels of its d x d cell, an index into a grey ramp of d * d + 1 entries
// (4 bits up to 16 levels, else 8 bits). A factor of 1 copies the page as a 1-bit block. `out`
// receives the new block, or null when the source is null or not 1-bit, or the factor is not in
// (0, 1] or would need more than 256 levels (1/16 and below).
void ScaleDibGrey(const BYTE* source, BYTE*& out, double factor, BOOL align);
