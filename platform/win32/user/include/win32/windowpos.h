// Geometry and state of windows: rectangles and the non-client model, position, size and z-order
// (SetWindowPos and its messages), parents, coordinate mapping, hit lookup by point, enabling,
// placement, properties and enumeration in z-order.
#pragma once

#include "win32/errors.h"
#include "win32/winuser.h"

// Screen coordinates for GetWindowRect; (0,0,width,height) for GetClientRect.
BOOL GetWindowRect(HWND hWnd, LPRECT lpRect);
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);
// The window rectangle for a client rectangle under the style's frame, caption and menu bar.
BOOL AdjustWindowRectEx(LPRECT lpRect, DWORD dwStyle, BOOL bMenu, DWORD dwExStyle);
inline BOOL AdjustWindowRect(LPRECT r, DWORD style, BOOL menu) { return AdjustWindowRectEx(r, style, menu, 0); }

// Sends WM_WINDOWPOSCHANGING (the handler may change the WINDOWPOS), WM_NCCALCSIZE when the
// size or frame changes, then WM_WINDOWPOSCHANGED, whose default handling sends WM_MOVE/WM_SIZE.
// Sizes of top-level and sizable windows are kept within WM_GETMINMAXINFO's tracking sizes.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags);
BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint);
BOOL BringWindowToTop(HWND hWnd);

// A null new parent (or the desktop) makes the window top-level. Returns the previous parent.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);
HWND GetWindow(HWND hWnd, UINT uCmd);
HWND GetAncestor(HWND hwnd, UINT gaFlags);
HWND GetTopWindow(HWND hWnd);
HWND GetDesktopWindow();

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint);
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint);
// Null (or the desktop) stands for the screen. Returns the offset added (x low, y high word).
int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints);

// The deepest visible window under a screen point; hidden and disabled children are passed over.
HWND WindowFromPoint(POINT Point);
// An immediate child under a point in the parent's client coordinates, the parent when no child
// is there, null when the point is outside the parent's client area.
HWND ChildWindowFromPoint(HWND hWndParent, POINT Point);
HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags);

// Sends WM_ENABLE when the state changes. Returns whether the window was disabled before.
BOOL EnableWindow(HWND hWnd, BOOL bEnable);
BOOL IsWindowEnabled(HWND hWnd);

// rcNormalPosition is in work-area coordinates; length must be sizeof(WINDOWPLACEMENT).
BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* lpwndpl);
BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* lpwndpl);

// Properties by name (case-insensitive) or atom; 0 is "absent".
BOOL SetPropW(HWND hWnd, LPCWSTR lpString, HANDLE hData);
HANDLE GetPropW(HWND hWnd, LPCWSTR lpString);
HANDLE RemovePropW(HWND hWnd, LPCWSTR lpString);
BOOL SetPropA(HWND hWnd, LPCSTR lpString, HANDLE hData);
HANDLE GetPropA(HWND hWnd, LPCSTR lpString);
HANDLE RemovePropA(HWND hWnd, LPCSTR lpString);
inline BOOL SetProp(HWND h, LPCWSTR s, HANDLE d) { return SetPropW(h, s, d); }
inline HANDLE GetProp(HWND h, LPCWSTR s) { return GetPropW(h, s); }
inline HANDLE RemoveProp(HWND h, LPCWSTR s) { return RemovePropW(h, s); }

// Top-level windows, and all descendants (each child followed by its own), in z-order, top
// first. The callback returning FALSE stops the walk.
BOOL EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam);
BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam);
