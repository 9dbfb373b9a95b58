// The toolbar ("ToolbarWindow32"): a row (or rows) of buttons with images from image lists and
// optional texts. A click sends WM_COMMAND (id, BN_CLICKED) with the toolbar's handle to the
// notify window (the parent, or the window set by TB_SETPARENT); check buttons toggle, group
// buttons check one of their run. Drop-down buttons send TBN_DROPDOWN; the answer (TBDDRET_*)
// says whether the press goes on as a normal click. With TBSTYLE_TOOLTIPS the toolbar makes a
// tooltip control whose TTN_GETDISPINFO (idFrom = command id) reaches the notify window.
// Unless CCS_NORESIZE, TB_AUTOSIZE and WM_SIZE fit the toolbar to its parent (CCS_ placement).
#pragma once

#include <cstddef>

#include "win32/commctrl.h"  // NMCUSTOMDRAW, TBN_FIRST; NMMOUSE comes with the status bar
#include "win32/imagelist.h"
#include "win32/winuser.h"

// Button states.
inline constexpr BYTE TBSTATE_CHECKED = 0x01;
inline constexpr BYTE TBSTATE_PRESSED = 0x02;
inline constexpr BYTE TBSTATE_ENABLED = 0x04;
inline constexpr BYTE TBSTATE_HIDDEN = 0x08;
inline constexpr BYTE TBSTATE_INDETERMINATE = 0x10;
inline constexpr BYTE TBSTATE_WRAP = 0x20;  // the row ends after this button
inline constexpr BYTE TBSTATE_ELLIPSES = 0x40;
inline constexpr BYTE TBSTATE_MARKED = 0x80;

// Button styles.
inline constexpr BYTE BTNS_BUTTON = 0x00;
inline constexpr BYTE BTNS_SEP = 0x01;  // iBitmap is the width (0: the default)
inline constexpr BYTE BTNS_CHECK = 0x02;
inline constexpr BYTE BTNS_GROUP = 0x04;
inline constexpr BYTE BTNS_CHECKGROUP = BTNS_GROUP | BTNS_CHECK;
inline constexpr BYTE BTNS_DROPDOWN = 0x08;
inline constexpr BYTE BTNS_AUTOSIZE = 0x10;  // own width from its image and text
inline constexpr BYTE BTNS_NOPREFIX = 0x20;
inline constexpr BYTE BTNS_SHOWTEXT = 0x40;  // text shown with TBSTYLE_EX_MIXEDBUTTONS
inline constexpr BYTE BTNS_WHOLEDROPDOWN = 0x80;
inline constexpr BYTE TBSTYLE_BUTTON = BTNS_BUTTON;
inline constexpr BYTE TBSTYLE_SEP = BTNS_SEP;
inline constexpr BYTE TBSTYLE_CHECK = BTNS_CHECK;
inline constexpr BYTE TBSTYLE_GROUP = BTNS_GROUP;
inline constexpr BYTE TBSTYLE_CHECKGROUP = BTNS_CHECKGROUP;
inline constexpr BYTE TBSTYLE_DROPDOWN = BTNS_DROPDOWN;
inline constexpr BYTE TBSTYLE_AUTOSIZE = BTNS_AUTOSIZE;
inline constexpr BYTE TBSTYLE_NOPREFIX = BTNS_NOPREFIX;

// Window styles.
inline constexpr DWORD TBSTYLE_TOOLTIPS = 0x0100;
inline constexpr DWORD TBSTYLE_WRAPABLE = 0x0200;  // rows wrap at the window's width
inline constexpr DWORD TBSTYLE_ALTDRAG = 0x0400;
inline constexpr DWORD TBSTYLE_FLAT = 0x0800;  // no button edges until hot, pressed or checked
inline constexpr DWORD TBSTYLE_LIST = 0x1000;  // texts beside the images, not below
inline constexpr DWORD TBSTYLE_CUSTOMERASE = 0x2000;
inline constexpr DWORD TBSTYLE_REGISTERDROP = 0x4000;
inline constexpr DWORD TBSTYLE_TRANSPARENT = 0x8000;

// Extended styles (TB_SETEXTENDEDSTYLE).
inline constexpr DWORD TBSTYLE_EX_DRAWDDARROWS = 0x01;  // BTNS_DROPDOWN buttons get a separate arrow
inline constexpr DWORD TBSTYLE_EX_MIXEDBUTTONS = 0x08;  // with TBSTYLE_LIST: texts only on BTNS_SHOWTEXT
inline constexpr DWORD TBSTYLE_EX_HIDECLIPPEDBUTTONS = 0x10;
inline constexpr DWORD TBSTYLE_EX_DOUBLEBUFFER = 0x80;

typedef struct _TBBUTTON {
  int iBitmap;    // image index, or the width of a separator
  int idCommand;
  BYTE fsState;
  BYTE fsStyle;
  BYTE bReserved[6];
  DWORD_PTR dwData;
  INT_PTR iString;  // index into the string pool, a string pointer, or -1
} TBBUTTON, *PTBBUTTON, *LPTBBUTTON;
using LPCTBBUTTON = const TBBUTTON*;

typedef struct tagTBADDBITMAP {
  HINSTANCE hInst;  // null: nID is an HBITMAP; else a bitmap resource of that module
  UINT_PTR nID;
} TBADDBITMAP, *LPTBADDBITMAP;

inline constexpr UINT TBIF_IMAGE = 0x00000001;
inline constexpr UINT TBIF_TEXT = 0x00000002;
inline constexpr UINT TBIF_STATE = 0x00000004;
inline constexpr UINT TBIF_STYLE = 0x00000008;
inline constexpr UINT TBIF_LPARAM = 0x00000010;
inline constexpr UINT TBIF_COMMAND = 0x00000020;
inline constexpr UINT TBIF_SIZE = 0x00000040;
inline constexpr UINT TBIF_BYINDEX = 0x80000000;  // wParam is an index, not a command id

typedef struct {
  UINT cbSize;
  DWORD dwMask;
  int idCommand;
  int iImage;
  BYTE fsState;
  BYTE fsStyle;
  WORD cx;
  DWORD_PTR lParam;
  LPWSTR pszText;
  int cchText;
} TBBUTTONINFOW, *LPTBBUTTONINFOW;
using TBBUTTONINFO = TBBUTTONINFOW;


// Messages.
inline constexpr UINT TB_ENABLEBUTTON = WM_USER + 1;  // wParam id, LOWORD(lParam) on/off
inline constexpr UINT TB_CHECKBUTTON = WM_USER + 2;
inline constexpr UINT TB_PRESSBUTTON = WM_USER + 3;
inline constexpr UINT TB_HIDEBUTTON = WM_USER + 4;
inline constexpr UINT TB_INDETERMINATE = WM_USER + 5;
inline constexpr UINT TB_MARKBUTTON = WM_USER + 6;
inline constexpr UINT TB_ISBUTTONENABLED = WM_USER + 9;
inline constexpr UINT TB_ISBUTTONCHECKED = WM_USER + 10;
inline constexpr UINT TB_ISBUTTONPRESSED = WM_USER + 11;
inline constexpr UINT TB_ISBUTTONHIDDEN = WM_USER + 12;
inline constexpr UINT TB_ISBUTTONINDETERMINATE = WM_USER + 13;
inline constexpr UINT TB_ISBUTTONHIGHLIGHTED = WM_USER + 14;
inline constexpr UINT TB_SETSTATE = WM_USER + 17;  // wParam id, LOWORD(lParam) the state
inline constexpr UINT TB_GETSTATE = WM_USER + 18;  // -1 for an unknown id
inline constexpr UINT TB_ADDBITMAP = WM_USER + 19;  // wParam image count, lParam TBADDBITMAP*
inline constexpr UINT TB_DELETEBUTTON = WM_USER + 22;  // wParam index
inline constexpr UINT TB_GETBUTTON = WM_USER + 23;     // wParam index, lParam TBBUTTON*
inline constexpr UINT TB_BUTTONCOUNT = WM_USER + 24;
inline constexpr UINT TB_COMMANDTOINDEX = WM_USER + 25;
inline constexpr UINT TB_GETITEMRECT = WM_USER + 29;      // wParam index, lParam RECT*
inline constexpr UINT TB_BUTTONSTRUCTSIZE = WM_USER + 30;
inline constexpr UINT TB_SETBUTTONSIZE = WM_USER + 31;   // lParam MAKELONG(cx, cy)
inline constexpr UINT TB_SETBITMAPSIZE = WM_USER + 32;   // lParam MAKELONG(cx, cy)
inline constexpr UINT TB_AUTOSIZE = WM_USER + 33;
inline constexpr UINT TB_GETTOOLTIPS = WM_USER + 35;
inline constexpr UINT TB_SETTOOLTIPS = WM_USER + 36;
inline constexpr UINT TB_SETPARENT = WM_USER + 37;  // returns the previous notify window
inline constexpr UINT TB_SETROWS = WM_USER + 39;    // wParam MAKEWPARAM(rows, larger), lParam RECT* out
inline constexpr UINT TB_GETROWS = WM_USER + 40;
inline constexpr UINT TB_SETCMDID = WM_USER + 42;   // wParam index, lParam id
inline constexpr UINT TB_CHANGEBITMAP = WM_USER + 43;  // wParam id, LOWORD(lParam) image
inline constexpr UINT TB_GETBITMAP = WM_USER + 44;
inline constexpr UINT TB_SETINDENT = WM_USER + 47;
inline constexpr UINT TB_SETIMAGELIST = WM_USER + 48;  // returns the previous list
inline constexpr UINT TB_GETIMAGELIST = WM_USER + 49;
inline constexpr UINT TB_GETRECT = WM_USER + 51;        // wParam id, lParam RECT*
inline constexpr UINT TB_SETHOTIMAGELIST = WM_USER + 52;
inline constexpr UINT TB_GETHOTIMAGELIST = WM_USER + 53;
inline constexpr UINT TB_SETDISABLEDIMAGELIST = WM_USER + 54;
inline constexpr UINT TB_GETDISABLEDIMAGELIST = WM_USER + 55;
inline constexpr UINT TB_SETSTYLE = WM_USER + 56;
inline constexpr UINT TB_GETSTYLE = WM_USER + 57;
inline constexpr UINT TB_GETBUTTONSIZE = WM_USER + 58;  // MAKELONG(cx, cy)
inline constexpr UINT TB_SETMAXTEXTROWS = WM_USER + 60;
inline constexpr UINT TB_GETTEXTROWS = WM_USER + 61;
inline constexpr UINT TB_GETBUTTONINFOW = WM_USER + 63;  // returns the index or -1
inline constexpr UINT TB_SETBUTTONINFOW = WM_USER + 64;
inline constexpr UINT TB_INSERTBUTTONW = WM_USER + 67;  // wParam index (beyond the end: append)
inline constexpr UINT TB_ADDBUTTONSW = WM_USER + 68;    // wParam count, lParam TBBUTTON array
// lParam POINT*: the index of the button under the point; negative when none is: -i for the
// separator at index i (i > 0), else -1.
inline constexpr UINT TB_HITTEST = WM_USER + 69;
inline constexpr UINT TB_GETHOTITEM = WM_USER + 71;
inline constexpr UINT TB_SETHOTITEM = WM_USER + 72;     // wParam index or -1; returns the old one
inline constexpr UINT TB_GETBUTTONTEXTW = WM_USER + 75; // wParam id, lParam buffer (null: length)
inline constexpr UINT TB_ADDSTRINGW = WM_USER + 77;     // wParam hinst (null: lParam "a\0b\0\0"), lParam id
inline constexpr UINT TB_MOVEBUTTON = WM_USER + 82;
inline constexpr UINT TB_GETMAXSIZE = WM_USER + 83;     // lParam SIZE*: the extent of all buttons
inline constexpr UINT TB_SETEXTENDEDSTYLE = WM_USER + 84;  // returns the previous extended style
inline constexpr UINT TB_GETEXTENDEDSTYLE = WM_USER + 85;
inline constexpr UINT TB_GETPADDING = WM_USER + 86;
inline constexpr UINT TB_SETPADDING = WM_USER + 87;
// wParam MAKEWPARAM(buffer size, pool index), lParam buffer (null: length); returns the length or -1.
inline constexpr UINT TB_GETSTRINGW = WM_USER + 91;
inline constexpr UINT TB_GETBUTTONINFO = TB_GETBUTTONINFOW;
inline constexpr UINT TB_SETBUTTONINFO = TB_SETBUTTONINFOW;
inline constexpr UINT TB_INSERTBUTTON = TB_INSERTBUTTONW;
inline constexpr UINT TB_ADDBUTTONS = TB_ADDBUTTONSW;
inline constexpr UINT TB_GETBUTTONTEXT = TB_GETBUTTONTEXTW;
inline constexpr UINT TB_ADDSTRING = TB_ADDSTRINGW;
inline constexpr UINT TB_GETSTRING = TB_GETSTRINGW;

// Notifications.
inline constexpr UINT TBN_DROPDOWN = TBN_FIRST - 10;
inline constexpr UINT TBN_HOTITEMCHANGE = TBN_FIRST - 13;
inline constexpr UINT TBN_DELETINGBUTTON = TBN_FIRST - 15;

// Answers to TBN_DROPDOWN.
inline constexpr LRESULT TBDDRET_DEFAULT = 0;
inline constexpr LRESULT TBDDRET_NODEFAULT = 1;
inline constexpr LRESULT TBDDRET_TREATPRESSED = 2;  // go on as a press of the button

typedef struct tagNMTOOLBARW {
  NMHDR hdr;
  int iItem;  // the command id
  TBBUTTON tbButton;
  int cchText;
  LPWSTR pszText;
  RECT rcButton;
} NMTOOLBARW, *LPNMTOOLBARW;
using NMTOOLBAR = NMTOOLBARW;
using LPNMTOOLBAR = LPNMTOOLBARW;

inline constexpr DWORD HICF_OTHER = 0x00;
inline constexpr DWORD HICF_MOUSE = 0x01;
inline constexpr DWORD HICF_ARROWKEYS = 0x02;
inline constexpr DWORD HICF_ACCELERATOR = 0x04;
inline constexpr DWORD HICF_ENTERING = 0x10;  // no item was hot before
inline constexpr DWORD HICF_LEAVING = 0x20;   // no item is hot after
inline constexpr DWORD HICF_LMOUSE = 0x80;

// TBN_HOTITEMCHANGE: a non-zero answer keeps the old hot item.
typedef struct tagNMTBHOTITEM {
  NMHDR hdr;
  int idOld;
  int idNew;
  DWORD dwFlags;
} NMTBHOTITEM, *LPNMTBHOTITEM;

// NM_CUSTOMDRAW of a toolbar; per button dwItemSpec is the command id.
typedef struct _NMTBCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  HBRUSH hbrMonoDither;
  HBRUSH hbrLines;
  HPEN hpenLines;
  COLORREF clrText;
  COLORREF clrMark;
  COLORREF clrTextHighlight;
  COLORREF clrBtnFace;
  COLORREF clrBtnHighlight;
  COLORREF clrHighlightHotTrack;
  RECT rcText;
  int nStringBkMode;
  int nHLStringBkMode;
  int iListGap;
} NMTBCUSTOMDRAW, *LPNMTBCUSTOMDRAW;
inline constexpr LRESULT TBCDRF_NOEDGES = 0x00010000;
inline constexpr LRESULT TBCDRF_NOOFFSET = 0x00100000;
