// Owners of GDI objects (pens, brushes, fonts, bitmaps, regions) and of memory device contexts
// (see win32/scoped_generic.h). A pen or brush selected into a device context is selected out
// before its owner ends.
#pragma once

#include "win32/gdi_dc.h"
#include "win32/gdi_objects.h"
#include "win32/scoped_generic.h"

namespace win32 {

struct GdiObjectTraits {
  static HGDIOBJ InvalidValue() { return nullptr; }
  static void Free(HGDIOBJ object) { DeleteObject(object); }
};
using ScopedGdiObject = ScopedGeneric<HGDIOBJ, GdiObjectTraits>;

struct DcTraits {
  static HDC InvalidValue() { return nullptr; }
  static void Free(HDC dc) { DeleteDC(dc); }
};
using ScopedDC = ScopedGeneric<HDC, DcTraits>;

// Selects an object into a device context for as long as it lives, then selects the previous
// object back.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object) : dc_(dc), old_(SelectObject(dc, object)) {}
  ~ScopedSelectObject() {
    if (old_) SelectObject(dc_, old_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ old_;
};

}  // namespace win32
