// Painting of windows: update regions, WM_PAINT/WM_ERASEBKGND, window and client device
// contexts, redraw control. Each top-level window owns a backing bitmap that its windows paint
// into; SaveWindowPng (win32/gdi_snapshot.h) writes it out.
#pragma once

#include "win32/gdi_snapshot.h"
#include "win32/winuser.h"

inline constexpr UINT WM_SETREDRAW = 0x000B;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_NCPAINT = 0x0085;
inline constexpr UINT WM_PRINTCLIENT = 0x0318;

typedef struct tagPAINTSTRUCT {
  HDC hdc;
  BOOL fErase;  // the background still needs erasing (WM_ERASEBKGND returned 0)
  RECT rcPaint;
  BOOL fRestore;
  BOOL fIncUpdate;
  BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

HDC BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);

// Null hWnd: the screen.
HDC GetDC(HWND hWnd);
HDC GetWindowDC(HWND hWnd);
inline constexpr DWORD DCX_WINDOW = 0x1, DCX_CACHE = 0x2, DCX_NORESETATTRS = 0x4,
                       DCX_CLIPCHILDREN = 0x8, DCX_CLIPSIBLINGS = 0x10, DCX_PARENTCLIP = 0x20,
                       DCX_EXCLUDERGN = 0x40, DCX_INTERSECTRGN = 0x80,
                       DCX_EXCLUDEUPDATE = 0x100, DCX_INTERSECTUPDATE = 0x200,
                       DCX_LOCKWINDOWUPDATE = 0x400, DCX_VALIDATE = 0x200000;
// hrgnClip is in screen coordinates and is taken over (deleted) by the DC.
HDC GetDCEx(HWND hWnd, HRGN hrgnClip, DWORD flags);
int ReleaseDC(HWND hWnd, HDC hDC);
HWND WindowFromDC(HDC hDC);

BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
BOOL InvalidateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
BOOL ValidateRgn(HWND hWnd, HRGN hRgn);
BOOL GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase);
int GetUpdateRgn(HWND hWnd, HRGN hRgn, BOOL bErase);
BOOL UpdateWindow(HWND hWnd);

inline constexpr UINT RDW_INVALIDATE = 0x1, RDW_INTERNALPAINT = 0x2, RDW_ERASE = 0x4,
                      RDW_VALIDATE = 0x8, RDW_NOINTERNALPAINT = 0x10, RDW_NOERASE = 0x20,
                      RDW_NOCHILDREN = 0x40, RDW_ALLCHILDREN = 0x80, RDW_UPDATENOW = 0x100,
                      RDW_ERASENOW = 0x200, RDW_FRAME = 0x400, RDW_NOFRAME = 0x800;
BOOL RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN hrgnUpdate, UINT flags);
// While a window is locked, drawing into it through ordinary DCs is discarded; unlocking
// (null) repaints it. One window at a time.
BOOL LockWindowUpdate(HWND hWndLock);
