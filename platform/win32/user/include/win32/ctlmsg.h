// Messages and records shared by the standard controls and their parents: fonts, the colours a
// control asks of its parent (WM_CTLCOLOR*), owner drawing (WM_DRAWITEM) and images.
#pragma once

#include "win32/gdi_image.h"  // IMAGE_BITMAP, IMAGE_ICON of BM_SETIMAGE / STM_SETIMAGE
#include "win32/ownerdraw.h"  // WM_DRAWITEM, DRAWITEMSTRUCT and the ODT_/ODA_/ODS_ codes
#include "win32/winuser.h"

inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_ENTERIDLE = 0x0121;
inline constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
inline constexpr UINT WM_CTLCOLOREDIT = 0x0133;
inline constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
inline constexpr UINT WM_CTLCOLORBTN = 0x0135;
inline constexpr UINT WM_CTLCOLORDLG = 0x0136;
inline constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
inline constexpr UINT WM_CTLCOLORSTATIC = 0x0138;

// WM_ENTERIDLE wParam.
inline constexpr WPARAM MSGF_DIALOGBOX = 0;
inline constexpr WPARAM MSGF_MENU = 2;

namespace win32 {

// Sends WM_CTLCOLOR<kind> to the control's parent with the control's DC. The parent may set
// text and background colours in the DC and return a brush; when it returns none (as
// DefWindowProc does) the DC gets the classic defaults: button-face background for buttons,
// statics and dialogs, window background for edits and list boxes, window text.
HBRUSH ControlColorBrush(HWND control, UINT ctlColorMsg, HDC dc);

}  // namespace win32
