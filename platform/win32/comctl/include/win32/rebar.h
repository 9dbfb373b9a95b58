// The rebar ("ReBarWindow32"): bands in rows, each with an optional gripper, image, text and
// child window, which the rebar makes its own child and keeps positioned in the band. A band
// starts a new row with RBBS_BREAK or when it does not fit; the last band of a row takes the rest
// of the width. Dragging a band by its gripper (RBN_BEGINDRAG, a non-zero answer refuses) moves
// it within its row or to another row and ends with RBN_ENDDRAG and RBN_LAYOUTCHANGED; a change of
// the bar's height sends RBN_HEIGHTCHANGE. Unless CCS_NORESIZE the rebar fits itself to its
// parent's width (CCS_ placement, top by default). REBARBANDINFOA/W are read as far as cbSize
// reaches (at least up to wID).
#pragma once

#include <cstddef>

#include "win32/commctrl.h"  // RBN_FIRST
#include "win32/imagelist.h"
#include "win32/winuser.h"

// Window styles.
inline constexpr DWORD RBS_TOOLTIPS = 0x0100;
inline constexpr DWORD RBS_VARHEIGHT = 0x0200;    // rows as high as their bands, not all alike
inline constexpr DWORD RBS_BANDBORDERS = 0x0400;  // lines between bands and rows
inline constexpr DWORD RBS_FIXEDORDER = 0x0800;   // bands keep their order when dragged
inline constexpr DWORD RBS_REGISTERDROP = 0x1000;
inline constexpr DWORD RBS_AUTOSIZE = 0x2000;
inline constexpr DWORD RBS_VERTICALGRIPPER = 0x4000;
inline constexpr DWORD RBS_DBLCLKTOGGLE = 0x8000;  // a double click (not a click) on a gripper toggles

// Band styles.
inline constexpr UINT RBBS_BREAK = 0x0001;
inline constexpr UINT RBBS_FIXEDSIZE = 0x0002;
inline constexpr UINT RBBS_CHILDEDGE = 0x0004;
inline constexpr UINT RBBS_HIDDEN = 0x0008;
inline constexpr UINT RBBS_NOVERT = 0x0010;
inline constexpr UINT RBBS_FIXEDBMP = 0x0020;
inline constexpr UINT RBBS_VARIABLEHEIGHT = 0x0040;
inline constexpr UINT RBBS_GRIPPERALWAYS = 0x0080;
inline constexpr UINT RBBS_NOGRIPPER = 0x0100;
inline constexpr UINT RBBS_USECHEVRON = 0x0200;
inline constexpr UINT RBBS_HIDETITLE = 0x0400;
inline constexpr UINT RBBS_TOPALIGN = 0x0800;

// REBARBANDINFO masks.
inline constexpr UINT RBBIM_STYLE = 0x0001;
inline constexpr UINT RBBIM_COLORS = 0x0002;
inline constexpr UINT RBBIM_TEXT = 0x0004;
inline constexpr UINT RBBIM_IMAGE = 0x0008;
inline constexpr UINT RBBIM_CHILD = 0x0010;
inline constexpr UINT RBBIM_CHILDSIZE = 0x0020;
inline constexpr UINT RBBIM_SIZE = 0x0040;
inline constexpr UINT RBBIM_BACKGROUND = 0x0080;
inline constexpr UINT RBBIM_ID = 0x0100;
inline constexpr UINT RBBIM_IDEALSIZE = 0x0200;
inline constexpr UINT RBBIM_LPARAM = 0x0400;
inline constexpr UINT RBBIM_HEADERSIZE = 0x0800;

typedef struct tagREBARBANDINFOW {
  UINT cbSize;
  UINT fMask;
  UINT fStyle;
  COLORREF clrFore;
  COLORREF clrBack;
  LPWSTR lpText;
  UINT cch;
  int iImage;
  HWND hwndChild;
  UINT cxMinChild;
  UINT cyMinChild;
  UINT cx;
  HBITMAP hbmBack;
  UINT wID;
  UINT cyChild;  // with RBBS_VARIABLEHEIGHT: the height, its maximum and the step
  UINT cyMaxChild;
  UINT cyIntegral;
  UINT cxIdeal;
  LPARAM lParam;
  UINT cxHeader;
} REBARBANDINFOW, *LPREBARBANDINFOW;
using LPCREBARBANDINFOW = const REBARBANDINFOW*;

typedef struct tagREBARBANDINFOA {
  UINT cbSize;
  UINT fMask;
  UINT fStyle;
  COLORREF clrFore;
  COLORREF clrBack;
  LPSTR lpText;  // ANSI code page
  UINT cch;
  int iImage;
  HWND hwndChild;
  UINT cxMinChild;
  UINT cyMinChild;
  UINT cx;
  HBITMAP hbmBack;
  UINT wID;
  UINT cyChild;
  UINT cyMaxChild;
  UINT cyIntegral;
  UINT cxIdeal;
  LPARAM lParam;
  UINT cxHeader;
} REBARBANDINFOA, *LPREBARBANDINFOA;
using REBARBANDINFO = REBARBANDINFOW;

// The smallest cbSize taken: the structure up to and including wID.
inline constexpr UINT REBARBANDINFOW_V3_SIZE = static_cast<UINT>(offsetof(REBARBANDINFOW, cyChild));
inline constexpr UINT REBARBANDINFOA_V3_SIZE = static_cast<UINT>(offsetof(REBARBANDINFOA, cyChild));

inline constexpr UINT RBIM_IMAGELIST = 0x0001;
typedef struct tagREBARINFO {
  UINT cbSize;
  UINT fMask;
  HIMAGELIST himl;
} REBARINFO, *LPREBARINFO;

inline constexpr UINT RBHT_NOWHERE = 0x0001;
inline constexpr UINT RBHT_CAPTION = 0x0002;  // the band's image or text
inline constexpr UINT RBHT_CLIENT = 0x0003;
inline constexpr UINT RBHT_GRABBER = 0x0004;
typedef struct _RB_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iBand;
} RBHITTESTINFO, *LPRBHITTESTINFO;

// Messages.
inline constexpr UINT RB_INSERTBANDA = WM_USER + 1;   // wParam index (-1: append), lParam info
inline constexpr UINT RB_DELETEBAND = WM_USER + 2;
inline constexpr UINT RB_GETBARINFO = WM_USER + 3;
inline constexpr UINT RB_SETBARINFO = WM_USER + 4;
inline constexpr UINT RB_SETBANDINFOA = WM_USER + 6;
inline constexpr UINT RB_SETPARENT = WM_USER + 7;
inline constexpr UINT RB_HITTEST = WM_USER + 8;       // lParam RBHITTESTINFO*; returns the band or -1
inline constexpr UINT RB_GETRECT = WM_USER + 9;       // wParam index, lParam RECT*
inline constexpr UINT RB_INSERTBANDW = WM_USER + 10;
inline constexpr UINT RB_SETBANDINFOW = WM_USER + 11;
inline constexpr UINT RB_GETBANDCOUNT = WM_USER + 12;
inline constexpr UINT RB_GETROWCOUNT = WM_USER + 13;
inline constexpr UINT RB_GETROWHEIGHT = WM_USER + 14;  // wParam band index
inline constexpr UINT RB_IDTOINDEX = WM_USER + 16;
inline constexpr UINT RB_SETBKCOLOR = WM_USER + 19;
inline constexpr UINT RB_GETBKCOLOR = WM_USER + 20;
inline constexpr UINT RB_SETTEXTCOLOR = WM_USER + 21;
inline constexpr UINT RB_GETTEXTCOLOR = WM_USER + 22;
inline constexpr UINT RB_SIZETORECT = WM_USER + 23;   // lParam RECT*: the rebar takes that size
inline constexpr UINT RB_BEGINDRAG = WM_USER + 24;    // wParam band, lParam MAKELONG(x, y) or -1
inline constexpr UINT RB_ENDDRAG = WM_USER + 25;
inline constexpr UINT RB_DRAGMOVE = WM_USER + 26;     // lParam MAKELONG(x, y) or -1
inline constexpr UINT RB_GETBARHEIGHT = WM_USER + 27;
inline constexpr UINT RB_GETBANDINFOW = WM_USER + 28;
inline constexpr UINT RB_GETBANDINFOA = WM_USER + 29;
inline constexpr UINT RB_MINIMIZEBAND = WM_USER + 30;
inline constexpr UINT RB_MAXIMIZEBAND = WM_USER + 31;  // wParam band, lParam TRUE: to its ideal width
inline constexpr UINT RB_GETBANDBORDERS = WM_USER + 34;
inline constexpr UINT RB_SHOWBAND = WM_USER + 35;
inline constexpr UINT RB_MOVEBAND = WM_USER + 39;      // wParam from, lParam to
inline constexpr UINT RB_INSERTBAND = RB_INSERTBANDW;
inline constexpr UINT RB_SETBANDINFO = RB_SETBANDINFOW;
inline constexpr UINT RB_GETBANDINFO = RB_GETBANDINFOW;

// Notifications.
inline constexpr UINT RBN_HEIGHTCHANGE = RBN_FIRST - 0;
inline constexpr UINT RBN_LAYOUTCHANGED = RBN_FIRST - 2;
inline constexpr UINT RBN_AUTOSIZE = RBN_FIRST - 3;
inline constexpr UINT RBN_BEGINDRAG = RBN_FIRST - 4;
inline constexpr UINT RBN_ENDDRAG = RBN_FIRST - 5;
inline constexpr UINT RBN_DELETINGBAND = RBN_FIRST - 6;
inline constexpr UINT RBN_DELETEDBAND = RBN_FIRST - 7;
inline constexpr UINT RBN_CHILDSIZE = RBN_FIRST - 8;

inline constexpr DWORD RBNM_ID = 0x0001;
inline constexpr DWORD RBNM_STYLE = 0x0002;
inline constexpr DWORD RBNM_LPARAM = 0x0004;

typedef struct tagNMREBAR {
  NMHDR hdr;
  DWORD dwMask;
  UINT uBand;
  UINT fStyle;
  UINT wID;
  LPARAM lParam;
} NMREBAR, *LPNMREBAR;

// RBN_CHILDSIZE, before the child is moved: the parent may change rcChild.
typedef struct tagNMREBARCHILDSIZE {
  NMHDR hdr;
  UINT uBand;
  UINT wID;
  RECT rcChild;
  RECT rcBand;
} NMREBARCHILDSIZE, *LPNMREBARCHILDSIZE;
