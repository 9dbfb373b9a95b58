// Owner of a device context borrowed from a window or the screen (GetDC, GetWindowDC): given
// back to its window with ReleaseDC when the owner ends (see win32/scoped_generic.h). Memory
// device contexts, which are deleted rather than given back, are held by win32::ScopedDC.
#pragma once

#include "win32/paint.h"
#include "win32/scoped_generic.h"

namespace win32 {

struct WindowDcTraits {
  HWND window = nullptr;
  static HDC InvalidValue() { return nullptr; }
  void Free(HDC dc) const { ReleaseDC(window, dc); }
};

class ScopedGetDC : public ScopedGeneric<HDC, WindowDcTraits> {
 public:
  // The client area's device context of `window` (null: the screen).
  explicit ScopedGetDC(HWND window) : ScopedGeneric(GetDC(window), WindowDcTraits{window}) {}
  // A device context already taken from `window`, e.g. by GetWindowDC.
  ScopedGetDC(HWND window, HDC dc) : ScopedGeneric(dc, WindowDcTraits{window}) {}
};

}  // namespace win32
