// Up-down control ("msctls_updown32"): two arrows that step a position within a range, optionally
// shown as the text of a buddy window. A step first asks the parent (UDN_DELTAPOS; a nonzero
// answer refuses it, and the parent may change iDelta), then moves, updates the buddy's text
// (UDS_SETBUDDYINT) and sends WM_VSCROLL (WM_HSCROLL for UDS_HORZ) with SB_THUMBPOSITION and the
// new position; releasing the mouse sends SB_ENDSCROLL. The up (right) arrow steps toward the
// maximum, which may be below the minimum (the default range is 100 down to 0).
#pragma once

#include "win32/winuser.h"

inline constexpr DWORD UDS_WRAP = 0x0001;
inline constexpr DWORD UDS_SETBUDDYINT = 0x0002;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x0004;
inline constexpr DWORD UDS_ALIGNLEFT = 0x0008;
inline constexpr DWORD UDS_AUTOBUDDY = 0x0010;
inline constexpr DWORD UDS_ARROWKEYS = 0x0020;
inline constexpr DWORD UDS_HORZ = 0x0040;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x0080;
inline constexpr DWORD UDS_HOTTRACK = 0x0100;

inline constexpr int UD_MAXVAL = 0x7FFF;
inline constexpr int UD_MINVAL = -UD_MAXVAL;

inline constexpr UINT UDM_SETRANGE = WM_USER + 101;    // lParam MAKELPARAM(max, min)
inline constexpr UINT UDM_GETRANGE = WM_USER + 102;    // returns MAKELONG(max, min)
inline constexpr UINT UDM_SETPOS = WM_USER + 103;      // lParam LOWORD: position; returns the old one
inline constexpr UINT UDM_GETPOS = WM_USER + 104;      // high word nonzero when the buddy text is no number
inline constexpr UINT UDM_SETBUDDY = WM_USER + 105;    // returns the old buddy
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETACCEL = WM_USER + 107;    // wParam count, lParam UDACCEL*
inline constexpr UINT UDM_GETACCEL = WM_USER + 108;    // wParam count, lParam UDACCEL*; returns the count
inline constexpr UINT UDM_SETBASE = WM_USER + 109;     // 10 or 16; returns the old base, 0 if refused
inline constexpr UINT UDM_GETBASE = WM_USER + 110;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;  // wParam min, lParam max
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;  // wParam LPINT min, lParam LPINT max
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;    // lParam position; returns the old one
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;    // lParam LPBOOL error or null

typedef struct _UDACCEL {
  UINT nSec;  // seconds the arrow has been held before nInc applies
  UINT nInc;
} UDACCEL, *LPUDACCEL;

typedef struct _NM_UPDOWN {
  NMHDR hdr;
  int iPos;
  int iDelta;
} NMUPDOWN, *LPNMUPDOWN;

inline constexpr UINT UDN_DELTAPOS = 0u - 722;

HWND CreateUpDownControl(DWORD dwStyle, int x, int y, int cx, int cy, HWND hParent, int nID, HINSTANCE hInst,
                         HWND hBuddy, int nUpper, int nLower, int nPos);
