// Device context layout flags, kept beside the device contexts.
#include "win32/gdi_layout.h"

#include <map>
#include <mutex>

#include "win32/errors.h"
#include "win32/gdi_objects.h"

namespace {

std::mutex g_dcLayoutLock;
std::map<HDC, DWORD>& DcLayouts() {
  static auto* m = new std::map<HDC, DWORD>;
  return *m;
}

bool IsDc(HDC dc) {
  const DWORD kind = GetObjectType(dc);
  return kind == OBJ_DC || kind == OBJ_MEMDC;
}

}  // namespace

DWORD SetLayout(HDC hdc, DWORD layout) {
  if (!IsDc(hdc)) {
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
  std::lock_guard g(g_dcLayoutLock);
  DWORD& slot = DcLayouts()[hdc];
  const DWORD old = slot;
  slot = layout;
  return old;
}

DWORD GetLayout(HDC hdc) {
  if (!IsDc(hdc)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return GDI_ERROR;
  }
  std::lock_guard g(g_dcLayoutLock);
  auto it = DcLayouts().find(hdc);
  return it == DcLayouts().end() ? 0 : it->second;
}
