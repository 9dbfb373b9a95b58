// Device context layout flags, kept in the device context itself (a handle value used again
// by a later DC starts from the default layout).
#include "win32/gdi_layout.h"

#include "gdi_internal.h"
#include "win32/errors.h"
#include "win32/gdi_objects.h"

DWORD SetLayout(HDC hdc, DWORD layout) {
  const auto dc = win32::gdi::LookupDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  if (layout & ~(LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return GDI_ERROR;
  }
  if (layout & LAYOUT_RTL) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return GDI_ERROR;
  }
  const DWORD old = dc->layout;
  dc->layout = layout;
  return old;
}

DWORD GetLayout(HDC hdc) {
  const auto dc = win32::gdi::LookupDC(hdc);
  if (!dc) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  return dc->layout;
}
