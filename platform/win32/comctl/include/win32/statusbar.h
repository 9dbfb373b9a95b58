// Status bar ("msctls_statusbar32"): parts with right edges (-1: to the right edge), a text, icon
// and tip per part, or one simple part. It places itself along the bottom (CCS_TOP: the top) of
// its parent's client area when it is created and whenever it gets WM_SIZE, which the parent
// forwards from its own WM_SIZE. Parts drawn by the owner (SBT_OWNERDRAW) are painted through
// WM_DRAWITEM to the parent with the part's 32-bit value as item data.
#pragma once

#include "win32/winuser.h"

inline constexpr DWORD SBARS_SIZEGRIP = 0x0100;
inline constexpr DWORD SBARS_TOOLTIPS = 0x0800;
inline constexpr DWORD SBT_TOOLTIPS = 0x0800;

// Drawing types, the high byte of SB_SETTEXT's wParam.
inline constexpr UINT SBT_OWNERDRAW = 0x1000;
inline constexpr UINT SBT_NOBORDERS = 0x0100;
inline constexpr UINT SBT_POPOUT = 0x0200;
inline constexpr UINT SBT_RTLREADING = 0x0400;
inline constexpr UINT SBT_NOTABPARSING = 0x0800;

inline constexpr UINT SB_SIMPLEID = 0x00FF;  // part index of the simple-mode text

inline constexpr UINT SB_SETTEXTW = WM_USER + 11;       // wParam part | type; lParam text (or value)
inline constexpr UINT SB_GETTEXTW = WM_USER + 13;       // returns MAKELONG(length, type)
inline constexpr UINT SB_GETTEXTLENGTHW = WM_USER + 12;  // returns MAKELONG(length, type)
inline constexpr UINT SB_SETTEXT = SB_SETTEXTW;
inline constexpr UINT SB_GETTEXT = SB_GETTEXTW;
inline constexpr UINT SB_GETTEXTLENGTH = SB_GETTEXTLENGTHW;
inline constexpr UINT SB_SETPARTS = WM_USER + 4;  // wParam count (at most 256), lParam int right edges
inline constexpr UINT SB_GETPARTS = WM_USER + 6;  // returns the number of parts
inline constexpr UINT SB_GETBORDERS = WM_USER + 7;  // lParam int[3]: horizontal, vertical, between parts
inline constexpr UINT SB_SETMINHEIGHT = WM_USER + 8;
inline constexpr UINT SB_SIMPLE = WM_USER + 9;
inline constexpr UINT SB_GETRECT = WM_USER + 10;
inline constexpr UINT SB_ISSIMPLE = WM_USER + 14;
inline constexpr UINT SB_SETICON = WM_USER + 15;
inline constexpr UINT SB_SETTIPTEXTW = WM_USER + 17;
inline constexpr UINT SB_GETTIPTEXTW = WM_USER + 19;  // wParam MAKEWPARAM(part, buffer size)
inline constexpr UINT SB_GETICON = WM_USER + 20;
inline constexpr UINT SB_SETTIPTEXT = SB_SETTIPTEXTW;
inline constexpr UINT SB_GETTIPTEXT = SB_GETTIPTEXTW;
inline constexpr UINT SB_SETBKCOLOR = 0x2001;  // CCM_SETBKCOLOR

inline constexpr UINT SBN_SIMPLEMODECHANGE = 0u - 880;

// Mouse notifications (NM_CLICK, NM_DBLCLK, NM_RCLICK, NM_RDBLCLK) carry the part in dwItemSpec.
typedef struct tagNMMOUSE {
  NMHDR hdr;
  DWORD_PTR dwItemSpec;
  DWORD_PTR dwItemData;
  POINT pt;
  LPARAM dwHitInfo;
} NMMOUSE, *LPNMMOUSE;

HWND CreateStatusWindowW(LONG style, LPCWSTR lpszText, HWND hwndParent, UINT wID);
inline HWND CreateStatusWindow(LONG style, LPCWSTR text, HWND parent, UINT id) {
  return CreateStatusWindowW(style, text, parent, id);
}
