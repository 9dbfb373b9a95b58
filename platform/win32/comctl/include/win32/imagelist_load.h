// Image lists made from a bitmap strip: a bitmap resource of a module or a .bmp file, cut into
// images cx pixels wide (the bitmap's height high). The common controls provide these, as the
// image list itself lives with the drawing code.
#pragma once

#include "win32/imagelist.h"
#include "win32/winuser.h"

// uType IMAGE_BITMAP only; uFlags LR_LOADFROMFILE takes lpbmp as a path. crMask CLR_NONE: no
// mask; CLR_DEFAULT: the colour of the top-left pixel. cx 0 makes square images. Null when the
// bitmap cannot be found or read.
HIMAGELIST ImageList_LoadImageW(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask, UINT uType,
                                UINT uFlags);
inline HIMAGELIST ImageList_LoadBitmap(HINSTANCE hi, LPCWSTR lpbmp, int cx, int cGrow, COLORREF crMask) {
  return ImageList_LoadImageW(hi, lpbmp, cx, cGrow, crMask, 0 /*IMAGE_BITMAP*/, 0);
}
