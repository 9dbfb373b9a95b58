// Date/time picker ("SysDateTimePick32"): a date or time shown in fields of a format picture
// (the short or long date or the time of the locale, or a custom picture such as "dd.MM.yyyy"
// or "HH:mm" with quoted literals). The focused field moves with Left/Right and a click; Up/Down
// and typed digits change it, kept within the calendar and the range. Every change is told with
// DTN_DATETIMECHANGE. With DTS_SHOWNONE a check box before the fields switches between a value
// and none (GDT_NONE); DTS_UPDOWN shows arrows at the right that step the focused field.
// There is no drop-down calendar: the arrow button of the drop-down form is drawn but inert.
#pragma once

#include "win32/monthcal.h"
#include "win32/winuser.h"

inline constexpr DWORD DTS_UPDOWN = 0x0001;
inline constexpr DWORD DTS_SHOWNONE = 0x0002;
inline constexpr DWORD DTS_SHORTDATEFORMAT = 0x0000;
inline constexpr DWORD DTS_LONGDATEFORMAT = 0x0004;
inline constexpr DWORD DTS_SHORTDATECENTURYFORMAT = 0x000C;
inline constexpr DWORD DTS_TIMEFORMAT = 0x0009;
inline constexpr DWORD DTS_APPCANPARSE = 0x0010;
inline constexpr DWORD DTS_RIGHTALIGN = 0x0020;

inline constexpr UINT DTM_FIRST = 0x1000;
inline constexpr UINT DTM_GETSYSTEMTIME = DTM_FIRST + 1;  // returns GDT_VALID or GDT_NONE
inline constexpr UINT DTM_SETSYSTEMTIME = DTM_FIRST + 2;  // wParam GDT_VALID/GDT_NONE; nonzero on success
inline constexpr UINT DTM_GETRANGE = DTM_FIRST + 3;       // lParam SYSTEMTIME[2]; returns GDTR_ flags
inline constexpr UINT DTM_SETRANGE = DTM_FIRST + 4;       // wParam GDTR_ flags, lParam SYSTEMTIME[2]
inline constexpr UINT DTM_SETMCCOLOR = DTM_FIRST + 6;
inline constexpr UINT DTM_GETMCCOLOR = DTM_FIRST + 7;
inline constexpr UINT DTM_GETMONTHCAL = DTM_FIRST + 8;
inline constexpr UINT DTM_SETMCFONT = DTM_FIRST + 9;
inline constexpr UINT DTM_GETMCFONT = DTM_FIRST + 10;
inline constexpr UINT DTM_SETFORMATW = DTM_FIRST + 50;  // lParam picture, or null for the style's form
inline constexpr UINT DTM_SETFORMAT = DTM_SETFORMATW;

inline constexpr UINT DTN_DATETIMECHANGE = 0u - 759;
inline constexpr UINT DTN_DROPDOWN = 0u - 754;
inline constexpr UINT DTN_CLOSEUP = 0u - 753;

typedef struct tagNMDATETIMECHANGE {
  NMHDR nmhdr;
  DWORD dwFlags;  // GDT_VALID or GDT_NONE
  SYSTEMTIME st;
} NMDATETIMECHANGE, *LPNMDATETIMECHANGE;
