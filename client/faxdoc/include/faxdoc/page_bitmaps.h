// Bitmap helpers of the fax page model, on packed device-independent bitmaps (header, colour
// table and pixel rows in one block, made and released with faxview/dib.h): the grey display copy
// of a one-bit page, an empty bitmap shaped like another (the target of a rotation), and the
// packed copy of a device-dependent bitmap in global memory.
#pragma once

#include "faxview/dib.h"

// A grey-level copy of a one-bit page reduced by `scale` (below 1): each pixel indexes a grey
// ramp of n * n + 1 entries (black to white) by the count of white source pixels in its n x n
// cell, n and the depth (4 or 8 bits) as the conversion library's grey plan gives them. A scale
// of exactly 1 gives a one-bit copy. The result is top-down when `topDown` is set, bottom-up
// otherwise, and shows the page the same way up as the source in either case. `result` is null
// when there is no source, it is not one-bit, or the scale is outside (1/16, 1].
void ScaleToGrey(const BYTE* source, BYTE*& result, double scale, BOOL topDown);

// A new bitmap of the size with the source's bit depth and colour table (its used-colour count
// kept), filled with the table's last colour, with room for the image turned by 90 degrees;
// top-down when `topDown` is set. Null without a source or for depths other than 1, 4 and 8.
BYTE* CreateBitmapLike(int width, int height, const BYTE* source, BOOL topDown);

// The bitmap as a packed bitmap in movable global memory, at the depth the bitmap has; null on
// failure. The caller frees it with GlobalFree.
HGLOBAL BitmapToGlobalDib(HBITMAP bitmap);

// Turns a one-bit picture of w x h (bottom-up rows padded to 32 bits, set bit white) clockwise by
// 90, 180 or 270 degrees into rows of the turned size, pixel for pixel: no row padding reaches
// the picture.
void TurnMonoBits(const BYTE* source, int w, int h, BYTE* target, int degrees);
