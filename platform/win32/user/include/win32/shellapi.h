// Files dropped by the desktop shell: a window says whether it takes them (WS_EX_ACCEPTFILES)
// and then receives WM_DROPFILES with an HDROP (win32/clipboard.h: DragQueryFile, DragFinish).
#pragma once

#include "win32/clipboard.h"
#include "win32/window.h"
#include "win32/winuser.h"

inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr UINT WM_DROPFILES = 0x0233;

inline void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  const LONG ex = GetWindowLongW(hWnd, GWL_EXSTYLE);
  SetWindowLongW(hWnd, GWL_EXSTYLE, fAccept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES)) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
}
