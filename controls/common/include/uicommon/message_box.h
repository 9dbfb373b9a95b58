// Message boxes whose caption (and text) come from the program's string table.
#pragma once

#include "afxwin.h"

inline constexpr UINT IDS_CAPTION_ERROR = 11002;
inline constexpr UINT IDS_CAPTION_INFORMATION = 11003;
inline constexpr UINT IDS_CAPTION_WARNING = 11005;

// A style of 0 becomes the icon of the caption: error for 11002, information for 11003, warning
// for 11005. Returns the box's result.
int ShowMessageBox(HWND owner, LPCTSTR text, UINT captionId, UINT style);
int ShowMessageBoxId(HWND owner, UINT textId, UINT captionId, UINT style);
