// Small window, menu and control functions the user interfaces share.
#pragma once

#include "afxcmn.h"
#include "afxole.h"
#include "afxwin.h"
#include "win32/richedit.h"

// The screen rectangle of the taskbar's notification area ("TrayNotifyWnd" inside
// "Shell_TrayWnd"); without one a 40 x 20 rectangle at the bottom right corner of the screen.
void GetTrayNotifyRect(RECT* rect);

// The file names of a dropped file list (CF_HDROP), one after the other, each ended by a zero, in
// a zeroed block of the names' lengths + 2 characters that the caller frees with free(); no fixed
// slot per name, so long paths are neither cut nor overflow. FALSE (and null) without a list.
BOOL GetDroppedFiles(COleDataObject* data, LPTSTR* list, int* count);

// Registers a window class of that name (default window procedure, the module's instance) unless
// the module has it; returns the name. A failing registration throws CResourceException.
LPCTSTR RegisterNamedWndClass(UINT style, HCURSOR cursor, HBRUSH background, HICON icon, LPCTSTR className);

// Walks the menu's items: *position receives the position of the first item whose id lies in
// [first, last]; every item with an id above first (or equal to it with includeFirst) and at most
// last is removed, together with a separator directly before it. TRUE when an item of the range
// was found.
BOOL DeleteMenuItemRange(CMenu* menu, UINT first, UINT last, BOOL includeFirst, int* position);

// The rectangle the text needs with the font (lines break only at line breaks).
void CalcTextRect(RECT* rect, LPCTSTR text, CFont* font);

// Drop-down arrows for the toolbar, and the button a drop-down button.
void SetToolbarDropDown(CToolBarCtrl& toolbar, UINT buttonId);

// The rich-edit character format of a logical font (the caller sets cbSize): bold, italic,
// underline, strike-out, size (height x 20), colour and face.
void LogFontToCharFormat(const LOGFONTW& font, CHARFORMATW* format, COLORREF color);
