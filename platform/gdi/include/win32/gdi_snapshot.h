// Saving what was drawn: a bitmap or a window as a PNG file (for people and test tools to look
// at). Paths are UTF-8.
#pragma once

#include <string>

#include "win32/windef.h"

struct HWND__;
using HWND = HWND__*;

// The part of the bitmap (all of it when part is null) as an 8-bit RGB PNG. FALSE with the
// last error set when the file cannot be written; no partial file is left.
BOOL SaveBitmapPng(HBITMAP hbm, const RECT* part, const char* utf8Path);
// The whole bitmap as PNG bytes (pictures kept inside documents). FALSE when hbm is no bitmap.
BOOL EncodeBitmapPng(HBITMAP hbm, std::string* out);
// The window as it was last painted (its whole window rectangle, children included), after
// pending painting of the window and its children is done when called on the window's thread.
// Implemented by the window core.
BOOL SaveWindowPng(HWND hwnd, const char* utf8Path);
