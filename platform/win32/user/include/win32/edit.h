// The Edit control (class "Edit"): styles, EM_* messages and EN_* notifications.
#pragma once

#include "win32/controls.h"
#include "win32/winuser.h"

// The name is char16_t text, not wchar_t, so its units stay 16 bits wide even where wchar_t is 32
// bits.
inline constexpr const char16_t* WC_EDITW = u"Edit";

// These bits sit in the low word of the window style and combine with the WS_ bits in the high
// word. ES_LEFT is zero, so no bit test finds it: mask the style with ES_CENTER | ES_RIGHT
// (0x0003) and compare the result with 0. For example, 0x1044 is ES_MULTILINE, ES_AUTOVSCROLL and
// ES_WANTRETURN, aligned left.
inline constexpr DWORD ES_LEFT = 0x0000, ES_CENTER = 0x0001, ES_RIGHT = 0x0002,
                       ES_MULTILINE = 0x0004, ES_UPPERCASE = 0x0008, ES_LOWERCASE = 0x0010,
                       ES_PASSWORD = 0x0020, ES_AUTOVSCROLL = 0x0040, ES_AUTOHSCROLL = 0x0080,
                       ES_NOHIDESEL = 0x0100, ES_OEMCONVERT = 0x0400, ES_READONLY = 0x0800,
                       ES_WANTRETURN = 0x1000, ES_NUMBER = 0x2000;

// EM_LIMITTEXT and EM_SETLIMITTEXT are one message, 0x00C5, so a switch may have a case for only
// one of them. The values have gaps, such as 0x00BB to 0x00C1, so a range test would also match
// numbers not named here.
inline constexpr UINT EM_GETSEL = 0x00B0, EM_SETSEL = 0x00B1, EM_GETRECT = 0x00B2,
                      EM_SETRECT = 0x00B3, EM_SETRECTNP = 0x00B4, EM_SCROLL = 0x00B5,
                      EM_LINESCROLL = 0x00B6, EM_SCROLLCARET = 0x00B7, EM_GETMODIFY = 0x00B8,
                      EM_SETMODIFY = 0x00B9, EM_GETLINECOUNT = 0x00BA, EM_LINEINDEX = 0x00BB,
                      EM_LINELENGTH = 0x00C1, EM_REPLACESEL = 0x00C2, EM_GETLINE = 0x00C4,
                      EM_LIMITTEXT = 0x00C5, EM_SETLIMITTEXT = 0x00C5, EM_CANUNDO = 0x00C6,
                      EM_UNDO = 0x00C7, EM_LINEFROMCHAR = 0x00C9, EM_SETPASSWORDCHAR = 0x00CC,
                      EM_EMPTYUNDOBUFFER = 0x00CD, EM_GETFIRSTVISIBLELINE = 0x00CE,
                      EM_SETREADONLY = 0x00CF, EM_GETPASSWORDCHAR = 0x00D2,
                      EM_SETMARGINS = 0x00D3, EM_GETMARGINS = 0x00D4, EM_GETLIMITTEXT = 0x00D5,
                      EM_POSFROMCHAR = 0x00D6, EM_CHARFROMPOS = 0x00D7;

// EM_SETMARGINS flags.
inline constexpr WPARAM EC_LEFTMARGIN = 0x0001, EC_RIGHTMARGIN = 0x0002, EC_USEFONTINFO = 0xFFFF;

// Notification codes (HIWORD of the WM_COMMAND wParam).
inline constexpr WORD EN_SETFOCUS = 0x0100, EN_KILLFOCUS = 0x0200, EN_CHANGE = 0x0300,
                      EN_UPDATE = 0x0400, EN_ERRSPACE = 0x0500, EN_MAXTEXT = 0x0501,
                      EN_HSCROLL = 0x0601, EN_VSCROLL = 0x0602;
