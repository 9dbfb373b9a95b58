// Header control ("SysHeader32"): column items in a display order, with widths, formats (sort
// arrows among them) and data. Dragging a divider changes the width (HDN_BEGINTRACK, HDN_TRACK,
// HDN_ENDTRACK, then HDN_ITEMCHANGING/HDN_ITEMCHANGED); with HDS_DRAGDROP dragging an item moves
// it in the order (HDN_BEGINDRAG/HDN_ENDDRAG). A nonzero answer to HDN_ITEMCHANGING,
// HDN_BEGINTRACK, HDN_TRACK, HDN_BEGINDRAG or HDN_ENDDRAG refuses (or, for the drags, leaves the
// work to the parent).
#pragma once

#include "win32/imagelist.h"
#include "win32/winuser.h"

inline constexpr DWORD HDS_HORZ = 0x0000;
inline constexpr DWORD HDS_BUTTONS = 0x0002;
inline constexpr DWORD HDS_HOTTRACK = 0x0004;
inline constexpr DWORD HDS_HIDDEN = 0x0008;
inline constexpr DWORD HDS_DRAGDROP = 0x0040;
inline constexpr DWORD HDS_FULLDRAG = 0x0080;
inline constexpr DWORD HDS_FILTERBAR = 0x0100;
inline constexpr DWORD HDS_FLAT = 0x0200;
inline constexpr DWORD HDS_NOSIZING = 0x0800;  // the dividers do not size the items

inline constexpr UINT HDI_WIDTH = 0x0001;
inline constexpr UINT HDI_HEIGHT = HDI_WIDTH;
inline constexpr UINT HDI_TEXT = 0x0002;
inline constexpr UINT HDI_FORMAT = 0x0004;
inline constexpr UINT HDI_LPARAM = 0x0008;
inline constexpr UINT HDI_BITMAP = 0x0010;
inline constexpr UINT HDI_IMAGE = 0x0020;
inline constexpr UINT HDI_DI_SETITEM = 0x0040;
inline constexpr UINT HDI_ORDER = 0x0080;
inline constexpr UINT HDI_FILTER = 0x0100;
inline constexpr UINT HDI_STATE = 0x0200;

inline constexpr int HDF_LEFT = 0x0000;
inline constexpr int HDF_RIGHT = 0x0001;
inline constexpr int HDF_CENTER = 0x0002;
inline constexpr int HDF_JUSTIFYMASK = 0x0003;
inline constexpr int HDF_RTLREADING = 0x0004;
inline constexpr int HDF_FIXEDWIDTH = 0x0100;  // this item's divider does not size it
inline constexpr int HDF_SORTDOWN = 0x0200;
inline constexpr int HDF_SORTUP = 0x0400;
inline constexpr int HDF_IMAGE = 0x0800;
inline constexpr int HDF_BITMAP_ON_RIGHT = 0x1000;
inline constexpr int HDF_BITMAP = 0x2000;
inline constexpr int HDF_STRING = 0x4000;
inline constexpr int HDF_OWNERDRAW = 0x8000;

typedef struct _HD_ITEMW {
  UINT mask;
  int cxy;
  LPWSTR pszText;
  HBITMAP hbm;
  int cchTextMax;
  int fmt;
  LPARAM lParam;
  int iImage;
  int iOrder;
  UINT type;
  void* pvFilter;
  UINT state;
} HDITEMW, *LPHDITEMW;
using HDITEM = HDITEMW;
using LPHDITEM = LPHDITEMW;

typedef struct _HD_LAYOUT {
  RECT* prc;
  WINDOWPOS* pwpos;
} HDLAYOUT, *LPHDLAYOUT;

inline constexpr UINT HHT_NOWHERE = 0x0001;
inline constexpr UINT HHT_ONHEADER = 0x0002;
inline constexpr UINT HHT_ONDIVIDER = 0x0004;
inline constexpr UINT HHT_ONDIVOPEN = 0x0008;
inline constexpr UINT HHT_ABOVE = 0x0100;
inline constexpr UINT HHT_BELOW = 0x0200;
inline constexpr UINT HHT_TORIGHT = 0x0400;
inline constexpr UINT HHT_TOLEFT = 0x0800;

typedef struct _HD_HITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
} HDHITTESTINFO, *LPHDHITTESTINFO;

inline constexpr UINT HDM_FIRST = 0x1200;
inline constexpr UINT HDM_GETITEMCOUNT = HDM_FIRST + 0;
inline constexpr UINT HDM_DELETEITEM = HDM_FIRST + 2;
inline constexpr UINT HDM_LAYOUT = HDM_FIRST + 5;
inline constexpr UINT HDM_HITTEST = HDM_FIRST + 6;
inline constexpr UINT HDM_GETITEMRECT = HDM_FIRST + 7;
inline constexpr UINT HDM_SETIMAGELIST = HDM_FIRST + 8;
inline constexpr UINT HDM_GETIMAGELIST = HDM_FIRST + 9;
inline constexpr UINT HDM_INSERTITEMW = HDM_FIRST + 10;  // returns the new index or -1
inline constexpr UINT HDM_GETITEMW = HDM_FIRST + 11;
inline constexpr UINT HDM_SETITEMW = HDM_FIRST + 12;
inline constexpr UINT HDM_ORDERTOINDEX = HDM_FIRST + 15;
inline constexpr UINT HDM_GETORDERARRAY = HDM_FIRST + 17;  // wParam count, lParam int*
inline constexpr UINT HDM_SETORDERARRAY = HDM_FIRST + 18;
inline constexpr UINT HDM_CREATEDRAGIMAGE = HDM_FIRST + 16;  // wParam index; a new image list of the item
// wParam TRUE: lParam the point MAKELPARAM(x, y) in client coordinates; FALSE: lParam the
// divider's index. Returns the divider highlighted (-1: none).
inline constexpr UINT HDM_SETHOTDIVIDER = HDM_FIRST + 19;
inline constexpr UINT HDM_SETBITMAPMARGIN = HDM_FIRST + 20;  // wParam width; returns the old one
inline constexpr UINT HDM_GETBITMAPMARGIN = HDM_FIRST + 21;
inline constexpr UINT HDM_INSERTITEM = HDM_INSERTITEMW;
inline constexpr UINT HDM_GETITEM = HDM_GETITEMW;
inline constexpr UINT HDM_SETITEM = HDM_SETITEMW;

inline constexpr UINT HDN_ITEMCHANGINGW = 0u - 320;
inline constexpr UINT HDN_ITEMCHANGEDW = 0u - 321;
inline constexpr UINT HDN_ITEMCLICKW = 0u - 322;
inline constexpr UINT HDN_ITEMDBLCLICKW = 0u - 323;
inline constexpr UINT HDN_DIVIDERDBLCLICKW = 0u - 325;
inline constexpr UINT HDN_BEGINTRACKW = 0u - 326;
inline constexpr UINT HDN_ENDTRACKW = 0u - 327;
inline constexpr UINT HDN_TRACKW = 0u - 328;
inline constexpr UINT HDN_BEGINDRAG = 0u - 310;
inline constexpr UINT HDN_ENDDRAG = 0u - 311;
inline constexpr UINT HDN_ITEMCHANGING = HDN_ITEMCHANGINGW;
inline constexpr UINT HDN_ITEMCHANGED = HDN_ITEMCHANGEDW;
inline constexpr UINT HDN_ITEMCLICK = HDN_ITEMCLICKW;
inline constexpr UINT HDN_ITEMDBLCLICK = HDN_ITEMDBLCLICKW;
inline constexpr UINT HDN_DIVIDERDBLCLICK = HDN_DIVIDERDBLCLICKW;
inline constexpr UINT HDN_BEGINTRACK = HDN_BEGINTRACKW;
inline constexpr UINT HDN_ENDTRACK = HDN_ENDTRACKW;
inline constexpr UINT HDN_TRACK = HDN_TRACKW;

typedef struct tagNMHEADERW {
  NMHDR hdr;
  int iItem;
  int iButton;  // 0 left, 1 right, 2 middle
  HDITEMW* pitem;
} NMHEADERW, *LPNMHEADERW;
using NMHEADER = NMHEADERW;
using LPNMHEADER = LPNMHEADERW;
