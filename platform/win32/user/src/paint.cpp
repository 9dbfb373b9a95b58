// Painting of windows. Until device contexts exist no window has an update region, so no
// WM_PAINT is generated and the default handlers validate nothing.
#include "user_internal.h"

namespace win32::user {

HWND WindowNeedingPaint(DWORD, HWND) { return nullptr; }
void WindowGeometryChanged(HWND) {}
void WindowDestroyed(HWND) {}
bool DefaultPaintMessage(HWND, UINT, WPARAM, LPARAM, LRESULT*) { return false; }

}  // namespace win32::user
