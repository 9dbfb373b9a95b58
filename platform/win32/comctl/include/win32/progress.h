// Progress bar ("msctls_progress32"): a range, a position and a step; the filled share of the bar
// shows the position. Marquee mode is kept as a state (on/off and its interval); nothing moves.
#pragma once

#include "win32/winuser.h"

inline constexpr DWORD PBS_SMOOTH = 0x01;
inline constexpr DWORD PBS_VERTICAL = 0x04;
inline constexpr DWORD PBS_MARQUEE = 0x08;
inline constexpr DWORD PBS_SMOOTHREVERSE = 0x10;

inline constexpr UINT PBM_SETRANGE = WM_USER + 1;    // lParam MAKELPARAM(min, max); returns the old 16-bit range
inline constexpr UINT PBM_SETPOS = WM_USER + 2;      // returns the old position
inline constexpr UINT PBM_DELTAPOS = WM_USER + 3;    // returns the old position
inline constexpr UINT PBM_SETSTEP = WM_USER + 4;     // returns the old step
inline constexpr UINT PBM_STEPIT = WM_USER + 5;      // past the end, starts over from the minimum
inline constexpr UINT PBM_SETRANGE32 = WM_USER + 6;  // wParam min, lParam max
inline constexpr UINT PBM_GETRANGE = WM_USER + 7;    // wParam TRUE: the low limit; lParam PPBRANGE or null
inline constexpr UINT PBM_GETPOS = WM_USER + 8;
inline constexpr UINT PBM_SETBARCOLOR = WM_USER + 9;  // returns the old colour (CLR_DEFAULT)
inline constexpr UINT PBM_SETBKCOLOR = 0x2001;        // CCM_SETBKCOLOR
inline constexpr UINT PBM_SETMARQUEE = WM_USER + 10;  // wParam on, lParam interval in ms (0: 30)
inline constexpr UINT PBM_GETSTEP = WM_USER + 13;
inline constexpr UINT PBM_GETBKCOLOR = WM_USER + 14;
inline constexpr UINT PBM_GETBARCOLOR = WM_USER + 15;
inline constexpr UINT PBM_SETSTATE = WM_USER + 16;
inline constexpr UINT PBM_GETSTATE = WM_USER + 17;

inline constexpr int PBST_NORMAL = 1;
inline constexpr int PBST_ERROR = 2;
inline constexpr int PBST_PAUSED = 3;

typedef struct {
  int iLow;
  int iHigh;
} PBRANGE, *PPBRANGE;

namespace win32 {
// Whether a marquee is running and at which interval (a test reads the state).
bool ProgressMarquee(HWND progress, UINT* intervalMs);
}  // namespace win32
