// The layout of a device context. Only left-to-right layout is drawn here: a device context
// keeps the layout flags it is given, and right-to-left is refused rather than drawn unmirrored.
#pragma once

#include "win32/windef.h"

inline constexpr DWORD LAYOUT_RTL = 0x00000001;
inline constexpr DWORD LAYOUT_BITMAPORIENTATIONPRESERVED = 0x00000008;
inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// The previous layout, or GDI_ERROR (not a device context: ERROR_INVALID_HANDLE; LAYOUT_RTL or
// an unknown flag: ERROR_NOT_SUPPORTED / ERROR_INVALID_PARAMETER).
DWORD SetLayout(HDC hdc, DWORD dwLayout);
DWORD GetLayout(HDC hdc);
