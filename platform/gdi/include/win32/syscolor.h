// System colours of the classic look: GetSysColor/GetSysColorBrush and SetSysColors.
// Tests may change colours and put the table back with ResetSysColors.
#pragma once

#include "win32/windef.h"

inline constexpr int COLOR_SCROLLBAR = 0, COLOR_BACKGROUND = 1, COLOR_DESKTOP = 1,
                     COLOR_ACTIVECAPTION = 2, COLOR_INACTIVECAPTION = 3, COLOR_MENU = 4,
                     COLOR_WINDOW = 5, COLOR_WINDOWFRAME = 6, COLOR_MENUTEXT = 7,
                     COLOR_WINDOWTEXT = 8, COLOR_CAPTIONTEXT = 9, COLOR_ACTIVEBORDER = 10,
                     COLOR_INACTIVEBORDER = 11, COLOR_APPWORKSPACE = 12, COLOR_HIGHLIGHT = 13,
                     COLOR_HIGHLIGHTTEXT = 14, COLOR_BTNFACE = 15, COLOR_3DFACE = 15,
                     COLOR_BTNSHADOW = 16, COLOR_3DSHADOW = 16, COLOR_GRAYTEXT = 17,
                     COLOR_BTNTEXT = 18, COLOR_INACTIVECAPTIONTEXT = 19,
                     COLOR_BTNHIGHLIGHT = 20, COLOR_3DHILIGHT = 20, COLOR_3DHIGHLIGHT = 20,
                     COLOR_3DDKSHADOW = 21, COLOR_3DLIGHT = 22, COLOR_INFOTEXT = 23,
                     COLOR_INFOBK = 24, COLOR_HOTLIGHT = 26, COLOR_GRADIENTACTIVECAPTION = 27,
                     COLOR_GRADIENTINACTIVECAPTION = 28, COLOR_MENUHILIGHT = 29,
                     COLOR_MENUBAR = 30, COLOR_MAX_INDEX = 30;

// 0 for an index outside the table.
DWORD GetSysColor(int nIndex);
// A stock brush of the colour (never to be deleted; DeleteObject on it does nothing).
HBRUSH GetSysColorBrush(int nIndex);
BOOL SetSysColors(int cElements, const INT* lpaElements, const COLORREF* lpaRgbValues);
// Puts the classic table back.
void ResetSysColors();

namespace win32 {
// Called (without a lock held) after SetSysColors changed the table; the window core tells the
// windows with WM_SYSCOLORCHANGE.
void SetSysColorsChangedHandler(void (*handler)());
// Counts the changes of the table (SetSysColors, ResetSysColors): what was drawn in system
// colours under one count looks the same under it again.
unsigned SysColorsVersion();
}  // namespace win32
