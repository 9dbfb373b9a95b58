// What the queue and window halves of the window core ask of each other.
#pragma once

#include <vector>

#include "win32/winuser.h"

namespace win32::user {

// The thread owning hWnd and its current window procedure; false if hWnd is not a window.
bool WindowTarget(HWND hWnd, DWORD* threadId, WNDPROC* proc);
// Top-level windows (for HWND_BROADCAST).
void TopLevelWindows(std::vector<HWND>& out);
// Drops the windows of a thread that ends (no messages: the thread is gone).
void DropThreadWindows(DWORD threadId);

// Makes the calling thread's queue if it has none.
void EnsureQueue();
// Removes the timers of a window being destroyed.
void KillWindowTimers(HWND hWnd);

inline DWORD HwndValue(HWND h) { return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(h)); }

}  // namespace win32::user
