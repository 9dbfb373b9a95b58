// List view control ("SysListView32"): items with sub-items shown as icons, small icons, a list or
// a report with a header; selection, focus and anchor; owner data (LVS_OWNERDATA: the control keeps
// only the count and the selection, the parent supplies texts through LVN_GETDISPINFO after a
// LVN_ODCACHEHINT for the range about to be painted); sorting, finding, hit tests, label editing,
// info tips and custom draw. Only the UTF-16 forms of the text messages exist.
#pragma once

#include "win32/commctrl.h"  // LVN_FIRST, NMCUSTOMDRAW
#include "win32/imagelist.h"
#include "win32/message.h"
#include "win32/tooltip.h"  // LPSTR_TEXTCALLBACKW
#include "win32/winuser.h"

// Styles.
inline constexpr DWORD LVS_ICON = 0x0000;
// The four view types are values of a two-bit number, not separate flags: LVS_LIST (3) contains
// the bits of both LVS_REPORT (1) and LVS_SMALLICON (2). Mask with LVS_TYPEMASK and compare for
// equality; a bare test of the LVS_REPORT bit is also true for a list view in list mode.
inline constexpr DWORD LVS_REPORT = 0x0001;
inline constexpr DWORD LVS_SMALLICON = 0x0002;
inline constexpr DWORD LVS_LIST = 0x0003;
inline constexpr DWORD LVS_TYPEMASK = 0x0003;
inline constexpr DWORD LVS_SINGLESEL = 0x0004;
inline constexpr DWORD LVS_SHOWSELALWAYS = 0x0008;
inline constexpr DWORD LVS_SORTASCENDING = 0x0010;
inline constexpr DWORD LVS_SORTDESCENDING = 0x0020;
inline constexpr DWORD LVS_SHAREIMAGELISTS = 0x0040;
inline constexpr DWORD LVS_NOLABELWRAP = 0x0080;
inline constexpr DWORD LVS_AUTOARRANGE = 0x0100;
inline constexpr DWORD LVS_EDITLABELS = 0x0200;
inline constexpr DWORD LVS_OWNERDRAWFIXED = 0x0400;
inline constexpr DWORD LVS_ALIGNTOP = 0x0000;
inline constexpr DWORD LVS_ALIGNLEFT = 0x0800;
// LVS_ALIGNTOP is 0, so it can only be recognised by comparing the masked style. The mask also
// takes in 0x0400, the bit of LVS_OWNERDRAWFIXED: an owner-drawn view aligned to the top gives
// 0x0400 after masking, not 0.
inline constexpr DWORD LVS_ALIGNMASK = 0x0C00;
inline constexpr DWORD LVS_OWNERDATA = 0x1000;
inline constexpr DWORD LVS_NOSCROLL = 0x2000;
inline constexpr DWORD LVS_NOCOLUMNHEADER = 0x4000;
inline constexpr DWORD LVS_NOSORTHEADER = 0x8000;
inline constexpr DWORD LVS_TYPESTYLEMASK = 0xFC00;

// Extended styles (LVM_SETEXTENDEDLISTVIEWSTYLE).
inline constexpr DWORD LVS_EX_GRIDLINES = 0x00000001;
inline constexpr DWORD LVS_EX_SUBITEMIMAGES = 0x00000002;
// Extended styles reuse the numbers of the window styles (this one equals LVS_SINGLESEL, 0x0004),
// so they must go through LVM_SETEXTENDEDLISTVIEWSTYLE and never into the style given to
// CreateWindow.
inline constexpr DWORD LVS_EX_CHECKBOXES = 0x00000004;
inline constexpr DWORD LVS_EX_TRACKSELECT = 0x00000008;
inline constexpr DWORD LVS_EX_HEADERDRAGDROP = 0x00000010;
inline constexpr DWORD LVS_EX_FULLROWSELECT = 0x00000020;
inline constexpr DWORD LVS_EX_ONECLICKACTIVATE = 0x00000040;
inline constexpr DWORD LVS_EX_TWOCLICKACTIVATE = 0x00000080;
inline constexpr DWORD LVS_EX_FLATSB = 0x00000100;
inline constexpr DWORD LVS_EX_REGIONAL = 0x00000200;
inline constexpr DWORD LVS_EX_INFOTIP = 0x00000400;
inline constexpr DWORD LVS_EX_UNDERLINEHOT = 0x00000800;
inline constexpr DWORD LVS_EX_UNDERLINECOLD = 0x00001000;
inline constexpr DWORD LVS_EX_MULTIWORKAREAS = 0x00002000;
inline constexpr DWORD LVS_EX_LABELTIP = 0x00004000;
inline constexpr DWORD LVS_EX_BORDERSELECT = 0x00008000;
inline constexpr DWORD LVS_EX_DOUBLEBUFFER = 0x00010000;
inline constexpr DWORD LVS_EX_HIDELABELS = 0x00020000;
inline constexpr DWORD LVS_EX_SINGLEROW = 0x00040000;
inline constexpr DWORD LVS_EX_SNAPTOGRID = 0x00080000;
inline constexpr DWORD LVS_EX_SIMPLESELECT = 0x00100000;

// Views (LVM_SETVIEW / LVM_GETVIEW), the same values as the LVS_TYPEMASK styles.
inline constexpr DWORD LV_VIEW_ICON = 0x0000;
inline constexpr DWORD LV_VIEW_DETAILS = 0x0001;
inline constexpr DWORD LV_VIEW_SMALLICON = 0x0002;
inline constexpr DWORD LV_VIEW_LIST = 0x0003;

// Owner-drawn report rows (LVS_OWNERDRAWFIXED): WM_DRAWITEM per row, WM_MEASUREITEM for the height.
inline constexpr UINT ODT_LISTVIEW = 102;

// Image lists.
inline constexpr int LVSIL_NORMAL = 0;
inline constexpr int LVSIL_SMALL = 1;
// Images from this list are picked by the number in the LVIS_STATEIMAGEMASK bits of an item. That
// number is 1-based, with 0 for no state image, so number 1 means the image at index 0.
inline constexpr int LVSIL_STATE = 2;

// Item masks, states and callbacks.
inline constexpr UINT LVIF_TEXT = 0x0001;
inline constexpr UINT LVIF_IMAGE = 0x0002;
inline constexpr UINT LVIF_PARAM = 0x0004;
// State needs two masks: LVIF_STATE in mask says the state field takes part at all, and stateMask
// says which of its bits do.
inline constexpr UINT LVIF_STATE = 0x0008;
inline constexpr UINT LVIF_INDENT = 0x0010;
inline constexpr UINT LVIF_NORECOMPUTE = 0x0800;
// Set by the parent in its answer to LVN_GETDISPINFO, to ask the control to store what was
// supplied and not ask for it again.
inline constexpr UINT LVIF_DI_SETITEM = 0x1000;

inline constexpr UINT LVIS_FOCUSED = 0x0001;
inline constexpr UINT LVIS_SELECTED = 0x0002;
inline constexpr UINT LVIS_CUT = 0x0004;
inline constexpr UINT LVIS_DROPHILITED = 0x0008;
inline constexpr UINT LVIS_GLOW = 0x0010;
inline constexpr UINT LVIS_ACTIVATING = 0x0020;
inline constexpr UINT LVIS_OVERLAYMASK = 0x0F00;
// Bits 12 to 15 hold the state-image number that INDEXTOSTATEIMAGEMASK shifts into place, so 15 is
// the highest number that fits. The overlay number sits in the four bits below, 8 to 11.
inline constexpr UINT LVIS_STATEIMAGEMASK = 0xF000;

// Goes into iIndent, as I_IMAGECALLBACK goes into iImage: the parent is asked for the value when
// it is needed.
inline constexpr int I_INDENTCALLBACK = -1;

// One structure serves setting, querying and display notifications. Only the fields named by mask
// count, so a field filled in without its LVIF_ bit is ignored. For a query, pszText must point to
// a buffer of the caller and cchTextMax gives its room in UTF-16 units, terminator included, not
// in bytes.
typedef struct tagLVITEMW {
  UINT mask;
  int iItem;
  int iSubItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  LPARAM lParam;
  int iIndent;
  int iGroupId;
  UINT cColumns;
  UINT* puColumns;
  int* piColFmt;
  int iGroup;
} LVITEMW, *LPLVITEMW;
using LVITEM = LVITEMW;
using LPLVITEM = LPLVITEMW;
using LV_ITEM = LVITEMW;

// Columns.
inline constexpr UINT LVCF_FMT = 0x0001;
inline constexpr UINT LVCF_WIDTH = 0x0002;
inline constexpr UINT LVCF_TEXT = 0x0004;
inline constexpr UINT LVCF_SUBITEM = 0x0008;
inline constexpr UINT LVCF_IMAGE = 0x0010;
inline constexpr UINT LVCF_ORDER = 0x0020;
inline constexpr UINT LVCF_MINWIDTH = 0x0040;

inline constexpr int LVCFMT_LEFT = 0x0000;
inline constexpr int LVCFMT_RIGHT = 0x0001;
inline constexpr int LVCFMT_CENTER = 0x0002;
// Left is 0, so alignment has to be compared after masking: fmt & LVCFMT_JUSTIFYMASK equal to
// LVCFMT_LEFT.
inline constexpr int LVCFMT_JUSTIFYMASK = 0x0003;
inline constexpr int LVCFMT_IMAGE = 0x0800;
inline constexpr int LVCFMT_BITMAP_ON_RIGHT = 0x1000;
// The alignment, image and bitmap-on-right values above equal their HDF_ counterparts in the
// header control, but this bit does not: 0x8000 is HDF_OWNERDRAW there. Mask it out before handing
// a column's fmt to a header item.
inline constexpr int LVCFMT_COL_HAS_IMAGES = 0x8000;

// As with LVITEMW, mask names the fields that count. iSubItem is the item text the column shows,
// while iOrder is its place on screen; reordering columns changes the latter and leaves column
// indexes alone.
typedef struct tagLVCOLUMNW {
  UINT mask;
  int fmt;
  int cx;
  LPWSTR pszText;
  int cchTextMax;
  int iSubItem;
  int iImage;
  int iOrder;
  int cxMin;
  int cxDefault;
  int cxIdeal;
} LVCOLUMNW, *LPLVCOLUMNW;
using LVCOLUMN = LVCOLUMNW;
using LPLVCOLUMN = LPLVCOLUMNW;
using LV_COLUMN = LVCOLUMNW;

// LVM_SETCOLUMNWIDTH special widths.
inline constexpr int LVSCW_AUTOSIZE = -1;
inline constexpr int LVSCW_AUTOSIZE_USEHEADER = -2;

// LVM_GETNEXTITEM flags.
inline constexpr UINT LVNI_ALL = 0x0000;
// The low flags have the same values as LVIS_FOCUSED, LVIS_SELECTED, LVIS_CUT and LVIS_DROPHILITED
// and filter by state; those from 0x0100 up give a direction. One of each kind can be combined,
// and LVNI_ALL (0) means the next item by index with no filter.
inline constexpr UINT LVNI_FOCUSED = 0x0001;
inline constexpr UINT LVNI_SELECTED = 0x0002;
inline constexpr UINT LVNI_CUT = 0x0004;
inline constexpr UINT LVNI_DROPHILITED = 0x0008;
inline constexpr UINT LVNI_ABOVE = 0x0100;
inline constexpr UINT LVNI_BELOW = 0x0200;
inline constexpr UINT LVNI_TOLEFT = 0x0400;
inline constexpr UINT LVNI_TORIGHT = 0x0800;

// LVM_GETITEMRECT / LVM_GETSUBITEMRECT portions.
inline constexpr int LVIR_BOUNDS = 0;
inline constexpr int LVIR_ICON = 1;
inline constexpr int LVIR_LABEL = 2;
inline constexpr int LVIR_SELECTBOUNDS = 3;

// Hit tests. LVHT_ONITEMSTATEICON and LVHT_ABOVE share a bit, as documented.
inline constexpr UINT LVHT_NOWHERE = 0x0001;
inline constexpr UINT LVHT_ONITEMICON = 0x0002;
inline constexpr UINT LVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT LVHT_ONITEMSTATEICON = 0x0008;
// The value is 0x000E and includes the bit shared with LVHT_ABOVE, so a point above the view also
// passes a test against it. Check iItem for -1 as well before treating the result as a hit.
inline constexpr UINT LVHT_ONITEM = LVHT_ONITEMICON | LVHT_ONITEMLABEL | LVHT_ONITEMSTATEICON;
inline constexpr UINT LVHT_ABOVE = 0x0008;
inline constexpr UINT LVHT_BELOW = 0x0010;
inline constexpr UINT LVHT_TORIGHT = 0x0020;
inline constexpr UINT LVHT_TOLEFT = 0x0040;

// The caller fills in pt, in client coordinates; the other fields are the answer. iSubItem belongs
// to LVM_SUBITEMHITTEST, so do not rely on it after a plain LVM_HITTEST.
typedef struct tagLVHITTESTINFO {
  POINT pt;
  UINT flags;
  int iItem;
  int iSubItem;
  int iGroup;
} LVHITTESTINFO, *LPLVHITTESTINFO;

// Finding.
inline constexpr UINT LVFI_PARAM = 0x0001;
inline constexpr UINT LVFI_STRING = 0x0002;
inline constexpr UINT LVFI_SUBSTRING = 0x0004;
inline constexpr UINT LVFI_PARTIAL = 0x0008;
inline constexpr UINT LVFI_WRAP = 0x0020;
inline constexpr UINT LVFI_NEARESTXY = 0x0040;

// The flags decide which fields are read: lParam for LVFI_PARAM, psz for the string searches, pt
// and vkDirection for LVFI_NEARESTXY.
typedef struct tagLVFINDINFOW {
  UINT flags;
  LPCWSTR psz;
  LPARAM lParam;
  POINT pt;
  UINT vkDirection;
} LVFINDINFOW, *LPLVFINDINFOW;
using LVFINDINFO = LVFINDINFOW;

// LVM_ARRANGE.
inline constexpr UINT LVA_DEFAULT = 0x0000;
inline constexpr UINT LVA_ALIGNLEFT = 0x0001;
inline constexpr UINT LVA_ALIGNTOP = 0x0002;
inline constexpr UINT LVA_SNAPTOGRID = 0x0005;

// LVM_SETITEMCOUNT flags (owner data).
inline constexpr LPARAM LVSICF_NOINVALIDATEALL = 0x0001;
inline constexpr LPARAM LVSICF_NOSCROLL = 0x0002;

// Sort callbacks: LVM_SORTITEMS passes the items' lParams, LVM_SORTITEMSEX their indexes.
typedef int(CALLBACK* PFNLVCOMPARE)(LPARAM, LPARAM, LPARAM);

// Messages.
inline constexpr UINT LVM_FIRST = 0x1000;
inline constexpr UINT LVM_GETBKCOLOR = LVM_FIRST + 0;
// These numbers have a meaning only for a list view. The date/time picker also counts from 0x1000,
// so this same value, 0x1001, is DTM_GETSYSTEMTIME there, and a message sent to the wrong window
// is taken for another request.
inline constexpr UINT LVM_SETBKCOLOR = LVM_FIRST + 1;
inline constexpr UINT LVM_GETIMAGELIST = LVM_FIRST + 2;
inline constexpr UINT LVM_SETIMAGELIST = LVM_FIRST + 3;
inline constexpr UINT LVM_GETITEMCOUNT = LVM_FIRST + 4;
inline constexpr UINT LVM_DELETEITEM = LVM_FIRST + 8;
inline constexpr UINT LVM_DELETEALLITEMS = LVM_FIRST + 9;
inline constexpr UINT LVM_GETCALLBACKMASK = LVM_FIRST + 10;
inline constexpr UINT LVM_SETCALLBACKMASK = LVM_FIRST + 11;
inline constexpr UINT LVM_GETNEXTITEM = LVM_FIRST + 12;
inline constexpr UINT LVM_GETITEMRECT = LVM_FIRST + 14;
inline constexpr UINT LVM_SETITEMPOSITION = LVM_FIRST + 15;
inline constexpr UINT LVM_GETITEMPOSITION = LVM_FIRST + 16;
inline constexpr UINT LVM_HITTEST = LVM_FIRST + 18;
inline constexpr UINT LVM_ENSUREVISIBLE = LVM_FIRST + 19;
inline constexpr UINT LVM_SCROLL = LVM_FIRST + 20;
inline constexpr UINT LVM_REDRAWITEMS = LVM_FIRST + 21;
inline constexpr UINT LVM_ARRANGE = LVM_FIRST + 22;
inline constexpr UINT LVM_GETEDITCONTROL = LVM_FIRST + 24;
inline constexpr UINT LVM_DELETECOLUMN = LVM_FIRST + 28;
inline constexpr UINT LVM_GETCOLUMNWIDTH = LVM_FIRST + 29;
inline constexpr UINT LVM_SETCOLUMNWIDTH = LVM_FIRST + 30;
inline constexpr UINT LVM_GETHEADER = LVM_FIRST + 31;
inline constexpr UINT LVM_GETVIEWRECT = LVM_FIRST + 34;
inline constexpr UINT LVM_GETTEXTCOLOR = LVM_FIRST + 35;
inline constexpr UINT LVM_SETTEXTCOLOR = LVM_FIRST + 36;
inline constexpr UINT LVM_GETTEXTBKCOLOR = LVM_FIRST + 37;
inline constexpr UINT LVM_SETTEXTBKCOLOR = LVM_FIRST + 38;
inline constexpr UINT LVM_GETTOPINDEX = LVM_FIRST + 39;
inline constexpr UINT LVM_GETCOUNTPERPAGE = LVM_FIRST + 40;
inline constexpr UINT LVM_GETORIGIN = LVM_FIRST + 41;
inline constexpr UINT LVM_UPDATE = LVM_FIRST + 42;
inline constexpr UINT LVM_SETITEMSTATE = LVM_FIRST + 43;
inline constexpr UINT LVM_GETITEMSTATE = LVM_FIRST + 44;
inline constexpr UINT LVM_SETITEMCOUNT = LVM_FIRST + 47;
inline constexpr UINT LVM_SORTITEMS = LVM_FIRST + 48;
inline constexpr UINT LVM_GETSELECTEDCOUNT = LVM_FIRST + 50;
inline constexpr UINT LVM_GETITEMSPACING = LVM_FIRST + 51;
inline constexpr UINT LVM_SETICONSPACING = LVM_FIRST + 53;
inline constexpr UINT LVM_SETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 54;  // wParam mask (0: all), lParam styles
inline constexpr UINT LVM_GETEXTENDEDLISTVIEWSTYLE = LVM_FIRST + 55;
inline constexpr UINT LVM_GETSUBITEMRECT = LVM_FIRST + 56;
inline constexpr UINT LVM_SUBITEMHITTEST = LVM_FIRST + 57;
inline constexpr UINT LVM_SETCOLUMNORDERARRAY = LVM_FIRST + 58;
inline constexpr UINT LVM_GETCOLUMNORDERARRAY = LVM_FIRST + 59;
inline constexpr UINT LVM_SETHOTITEM = LVM_FIRST + 60;
inline constexpr UINT LVM_GETHOTITEM = LVM_FIRST + 61;
// The selection mark is the anchor from which a Shift selection extends; it is separate from the
// focused item.
inline constexpr UINT LVM_GETSELECTIONMARK = LVM_FIRST + 66;
inline constexpr UINT LVM_SETSELECTIONMARK = LVM_FIRST + 67;
inline constexpr UINT LVM_SETTOOLTIPS = LVM_FIRST + 74;
inline constexpr UINT LVM_GETITEMW = LVM_FIRST + 75;
inline constexpr UINT LVM_SETITEMW = LVM_FIRST + 76;
inline constexpr UINT LVM_INSERTITEMW = LVM_FIRST + 77;
inline constexpr UINT LVM_GETTOOLTIPS = LVM_FIRST + 78;
inline constexpr UINT LVM_SORTITEMSEX = LVM_FIRST + 81;
inline constexpr UINT LVM_FINDITEMW = LVM_FIRST + 83;
inline constexpr UINT LVM_GETSTRINGWIDTHW = LVM_FIRST + 87;
inline constexpr UINT LVM_GETCOLUMNW = LVM_FIRST + 95;
inline constexpr UINT LVM_SETCOLUMNW = LVM_FIRST + 96;
inline constexpr UINT LVM_INSERTCOLUMNW = LVM_FIRST + 97;
inline constexpr UINT LVM_GETITEMTEXTW = LVM_FIRST + 115;
inline constexpr UINT LVM_SETITEMTEXTW = LVM_FIRST + 116;
inline constexpr UINT LVM_GETISEARCHSTRINGW = LVM_FIRST + 117;
inline constexpr UINT LVM_EDITLABELW = LVM_FIRST + 118;
inline constexpr UINT LVM_SETVIEW = LVM_FIRST + 142;
inline constexpr UINT LVM_GETVIEW = LVM_FIRST + 143;
// The names without a suffix are fixed aliases of the UTF-16 messages and do not depend on a
// UNICODE macro, so text buffers are UTF-16 whichever name is used.
inline constexpr UINT LVM_GETITEM = LVM_GETITEMW;
inline constexpr UINT LVM_SETITEM = LVM_SETITEMW;
inline constexpr UINT LVM_INSERTITEM = LVM_INSERTITEMW;
inline constexpr UINT LVM_FINDITEM = LVM_FINDITEMW;
inline constexpr UINT LVM_GETSTRINGWIDTH = LVM_GETSTRINGWIDTHW;
inline constexpr UINT LVM_GETCOLUMN = LVM_GETCOLUMNW;
inline constexpr UINT LVM_SETCOLUMN = LVM_SETCOLUMNW;
inline constexpr UINT LVM_INSERTCOLUMN = LVM_INSERTCOLUMNW;
inline constexpr UINT LVM_GETITEMTEXT = LVM_GETITEMTEXTW;
inline constexpr UINT LVM_SETITEMTEXT = LVM_SETITEMTEXTW;
inline constexpr UINT LVM_GETISEARCHSTRING = LVM_GETISEARCHSTRINGW;
inline constexpr UINT LVM_EDITLABEL = LVM_EDITLABELW;

// Notifications.
inline constexpr UINT LVN_ITEMCHANGING = LVN_FIRST - 0;
// Codes count down from LVN_FIRST in unsigned arithmetic: this one is 0u - 101, or 0xFFFFFF9B.
// Compare them with the UINT code of NMHDR; widening one to a 64-bit signed type gives a large
// positive number, not -101.
inline constexpr UINT LVN_ITEMCHANGED = LVN_FIRST - 1;
inline constexpr UINT LVN_INSERTITEM = LVN_FIRST - 2;
inline constexpr UINT LVN_DELETEITEM = LVN_FIRST - 3;
inline constexpr UINT LVN_DELETEALLITEMS = LVN_FIRST - 4;
inline constexpr UINT LVN_COLUMNCLICK = LVN_FIRST - 8;
inline constexpr UINT LVN_BEGINDRAG = LVN_FIRST - 9;
inline constexpr UINT LVN_BEGINRDRAG = LVN_FIRST - 11;
inline constexpr UINT LVN_ODCACHEHINT = LVN_FIRST - 13;
inline constexpr UINT LVN_ITEMACTIVATE = LVN_FIRST - 14;
// Reports one state change for a whole range of items in an owner-data view, so a parent that
// follows the selection there must handle it besides LVN_ITEMCHANGED.
inline constexpr UINT LVN_ODSTATECHANGED = LVN_FIRST - 15;
inline constexpr UINT LVN_HOTTRACK = LVN_FIRST - 21;
inline constexpr UINT LVN_KEYDOWN = LVN_FIRST - 55;
inline constexpr UINT LVN_GETINFOTIPW = LVN_FIRST - 58;
inline constexpr UINT LVN_BEGINLABELEDITW = LVN_FIRST - 75;
inline constexpr UINT LVN_ENDLABELEDITW = LVN_FIRST - 76;
inline constexpr UINT LVN_GETDISPINFOW = LVN_FIRST - 77;
inline constexpr UINT LVN_SETDISPINFOW = LVN_FIRST - 78;
inline constexpr UINT LVN_ODFINDITEMW = LVN_FIRST - 79;
inline constexpr UINT LVN_GETINFOTIP = LVN_GETINFOTIPW;
inline constexpr UINT LVN_BEGINLABELEDIT = LVN_BEGINLABELEDITW;
inline constexpr UINT LVN_ENDLABELEDIT = LVN_ENDLABELEDITW;
inline constexpr UINT LVN_GETDISPINFO = LVN_GETDISPINFOW;
inline constexpr UINT LVN_SETDISPINFO = LVN_SETDISPINFOW;
inline constexpr UINT LVN_ODFINDITEM = LVN_ODFINDITEMW;

// For item changes, uChanged holds LVIF_ bits. A newly selected item shows LVIF_STATE in uChanged,
// LVIS_SELECTED in uNewState and no LVIS_SELECTED in uOldState; testing uNewState alone would also
// react when only the focus moves on a selected item. For LVN_COLUMNCLICK the column is in
// iSubItem.
typedef struct tagNMLISTVIEW {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
} NMLISTVIEW, *LPNMLISTVIEW;
using NM_LISTVIEW = NMLISTVIEW;

// NM_CLICK, NM_DBLCLK, NM_RCLICK, LVN_ITEMACTIVATE. uKeyFlags: LVKF_ALT/CONTROL/SHIFT.
inline constexpr UINT LVKF_ALT = 0x0001;
inline constexpr UINT LVKF_CONTROL = 0x0002;
inline constexpr UINT LVKF_SHIFT = 0x0004;
// The fields up to lParam repeat NMLISTVIEW in the same order, so a handler may read this through
// an NMLISTVIEW pointer. Keep both in step, with uKeyFlags last.
typedef struct tagNMITEMACTIVATE {
  NMHDR hdr;
  int iItem;
  int iSubItem;
  UINT uNewState;
  UINT uOldState;
  UINT uChanged;
  POINT ptAction;
  LPARAM lParam;
  UINT uKeyFlags;
} NMITEMACTIVATE, *LPNMITEMACTIVATE;

// Used in both directions. In LVN_GETDISPINFO, item.mask says what the control wants and the
// parent fills in just that, keeping text within cchTextMax or pointing pszText at a string of its
// own. In LVN_ENDLABELEDIT a null pszText means the edit was cancelled.
typedef struct tagLVDISPINFOW {
  NMHDR hdr;
  LVITEMW item;
} NMLVDISPINFOW, *LPNMLVDISPINFOW;
using NMLVDISPINFO = NMLVDISPINFOW;
using LV_DISPINFO = NMLVDISPINFOW;

// Both ends are inclusive: iFrom 10 and iTo 19 announce ten items.
typedef struct tagNMLVCACHEHINT {
  NMHDR hdr;
  int iFrom;
  int iTo;
} NMLVCACHEHINT, *LPNMLVCACHEHINT;

// LVN_ODFINDITEM: the answer is the index found, or -1.
typedef struct tagNMLVFINDITEMW {
  NMHDR hdr;
  int iStart;
  LVFINDINFOW lvfi;
} NMLVFINDITEMW, *LPNMLVFINDITEMW;
using NMLVFINDITEM = NMLVFINDITEMW;

// One state change applied to every item from iFrom through iTo, both included.
typedef struct tagNMLVODSTATECHANGE {
  NMHDR hdr;
  int iFrom;
  int iTo;
  UINT uNewState;
  UINT uOldState;
} NMLVODSTATECHANGE, *LPNMLVODSTATECHANGE;

typedef struct tagLVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMLVKEYDOWN, *LPNMLVKEYDOWN;

// LVN_GETINFOTIP: pszText holds the item's text when it is cut off (dwFlags 0); with
// LVGIT_UNFOLDED the full text is shown already and the buffer starts empty.
inline constexpr DWORD LVGIT_UNFOLDED = 0x0001;
typedef struct tagNMLVGETINFOTIPW {
  NMHDR hdr;
  DWORD dwFlags;
  LPWSTR pszText;
  // Room in pszText in UTF-16 units, terminator included; the parent writes the tip into that
  // buffer and must stay within it.
  int cchTextMax;
  int iItem;
  int iSubItem;
  LPARAM lParam;
} NMLVGETINFOTIPW, *LPNMLVGETINFOTIPW;
using NMLVGETINFOTIP = NMLVGETINFOTIPW;

// nmcd has to stay first, because handlers receive an NMCUSTOMDRAW pointer and cast it to this
// type after checking the sender. The parent changes clrText and clrTextBk in its answer to a
// prepaint stage; iSubItem has a meaning only when dwDrawStage includes CDDS_SUBITEM.
typedef struct tagNMLVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iSubItem;
  DWORD dwItemType;
  COLORREF clrFace;
  int iIconEffect;
  int iIconPhase;
  int iPartId;
  int iStateId;
  RECT rcText;
  UINT uAlign;
} NMLVCUSTOMDRAW, *LPNMLVCUSTOMDRAW;

// The documented macros, as functions.
inline LRESULT ListView_Send(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
// P is deduced with its const, so the same helper takes the read-only structures of the setters
// and the writable ones of the getters; const is lost in the number, and nothing stops a receiver
// from writing. A null pointer becomes lParam 0.
template <class P>
inline LPARAM ListView_Ptr(P* p) {
  return reinterpret_cast<LPARAM>(p);
}

inline int ListView_GetItemCount(HWND h) { return static_cast<int>(ListView_Send(h, LVM_GETITEMCOUNT, 0, 0)); }
// The item is chosen by iItem and iSubItem inside the structure, not by a message parameter, so
// set those and mask before the call.
inline BOOL ListView_GetItem(HWND h, LVITEMW* i) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETITEMW, 0, ListView_Ptr(i)));
}
inline BOOL ListView_SetItem(HWND h, const LVITEMW* i) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETITEMW, 0, ListView_Ptr(i)));
}
// iItem is the wanted position and the result is the index really given, or -1 on failure. Use the
// result for later calls, since a sorted view may place the item elsewhere.
inline int ListView_InsertItem(HWND h, const LVITEMW* i) {
  return static_cast<int>(ListView_Send(h, LVM_INSERTITEMW, 0, ListView_Ptr(i)));
}
inline BOOL ListView_DeleteItem(HWND h, int i) {
  return static_cast<BOOL>(ListView_Send(h, LVM_DELETEITEM, static_cast<WPARAM>(i), 0));
}
inline BOOL ListView_DeleteAllItems(HWND h) { return static_cast<BOOL>(ListView_Send(h, LVM_DELETEALLITEMS, 0, 0)); }
inline int ListView_InsertColumn(HWND h, int i, const LVCOLUMNW* c) {
  return static_cast<int>(ListView_Send(h, LVM_INSERTCOLUMNW, static_cast<WPARAM>(i), ListView_Ptr(c)));
}
inline BOOL ListView_DeleteColumn(HWND h, int i) {
  return static_cast<BOOL>(ListView_Send(h, LVM_DELETECOLUMN, static_cast<WPARAM>(i), 0));
}
inline BOOL ListView_GetColumn(HWND h, int i, LVCOLUMNW* c) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETCOLUMNW, static_cast<WPARAM>(i), ListView_Ptr(c)));
}
inline BOOL ListView_SetColumn(HWND h, int i, const LVCOLUMNW* c) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETCOLUMNW, static_cast<WPARAM>(i), ListView_Ptr(c)));
}
inline int ListView_GetColumnWidth(HWND h, int i) {
  return static_cast<int>(ListView_Send(h, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(i), 0));
}
// MAKELPARAM keeps only the low 16 bits of cx. LVSCW_AUTOSIZE (-1) travels as 0xFFFF and
// LVSCW_AUTOSIZE_USEHEADER (-2) as 0xFFFE, so the receiver must read the low word as a signed
// 16-bit number to recognise them; ordinary widths are limited to 32767 for the same reason.
inline BOOL ListView_SetColumnWidth(HWND h, int i, int cx) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(i), MAKELPARAM(cx, 0)));
}
// The array belongs to the caller and needs room for n ints; position k receives the index of the
// column shown k-th from the left.
inline BOOL ListView_GetColumnOrderArray(HWND h, int n, int* a) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETCOLUMNORDERARRAY, static_cast<WPARAM>(n), ListView_Ptr(a)));
}
inline BOOL ListView_SetColumnOrderArray(HWND h, int n, const int* a) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETCOLUMNORDERARRAY, static_cast<WPARAM>(n), ListView_Ptr(a)));
}
inline HWND ListView_GetHeader(HWND h) { return reinterpret_cast<HWND>(ListView_Send(h, LVM_GETHEADER, 0, 0)); }
inline HIMAGELIST ListView_GetImageList(HWND h, int which) {
  return reinterpret_cast<HIMAGELIST>(ListView_Send(h, LVM_GETIMAGELIST, static_cast<WPARAM>(which), 0));
}
// Returns the list that was set before, or null. Without LVS_SHAREIMAGELISTS the control destroys
// the lists it holds at its own end, so a list replaced here falls back to the caller.
inline HIMAGELIST ListView_SetImageList(HWND h, HIMAGELIST il, int which) {
  return reinterpret_cast<HIMAGELIST>(ListView_Send(h, LVM_SETIMAGELIST, static_cast<WPARAM>(which), ListView_Ptr(il)));
}
// The search starts after item i, which is itself left out; -1 starts before the first item. To
// walk the selection, begin with -1 and LVNI_SELECTED and pass each result back in until -1
// returns. MAKELPARAM keeps 16 bits of flags, enough for every LVNI_ value here.
inline int ListView_GetNextItem(HWND h, int i, UINT flags) {
  return static_cast<int>(ListView_Send(h, LVM_GETNEXTITEM, static_cast<WPARAM>(i), MAKELPARAM(flags, 0)));
}
inline UINT ListView_GetSelectedCount(HWND h) {
  return static_cast<UINT>(ListView_Send(h, LVM_GETSELECTEDCOUNT, 0, 0));
}
inline int ListView_GetSelectionMark(HWND h) { return static_cast<int>(ListView_Send(h, LVM_GETSELECTIONMARK, 0, 0)); }
inline int ListView_SetSelectionMark(HWND h, int i) {
  return static_cast<int>(ListView_Send(h, LVM_SETSELECTIONMARK, 0, i));
}
// i -1 sets the state of every item.
inline void ListView_SetItemState(HWND h, int i, UINT state, UINT mask) {
  // The structure can live on the stack because SendMessageW returns only after the message was
  // handled. LVM_SETITEMSTATE takes the index from wParam and looks at state and stateMask alone,
  // so mask stays 0. Bits outside stateMask keep their value.
  LVITEMW it{};
  it.state = state;
  it.stateMask = mask;
  ListView_Send(h, LVM_SETITEMSTATE, static_cast<WPARAM>(i), ListView_Ptr(&it));
}
inline UINT ListView_GetItemState(HWND h, int i, UINT mask) {
  return static_cast<UINT>(ListView_Send(h, LVM_GETITEMSTATE, static_cast<WPARAM>(i), static_cast<LPARAM>(mask)));
}
// A check box is state image 2 when ticked and 1 when clear, so this writes 0x2000 or 0x1000. The
// mask limits the change to those four bits, leaving selection and focus as they were. An index of
// -1 ticks or clears every item.
inline void ListView_SetCheckState(HWND h, int i, BOOL check) {
  ListView_SetItemState(h, i, INDEXTOSTATEIMAGEMASK(check ? 2u : 1u), LVIS_STATEIMAGEMASK);
}
inline BOOL ListView_GetCheckState(HWND h, int i) {
  // Undoes the shift of ListView_SetCheckState: 0x2000 gives 2 - 1 = 1, TRUE; 0x1000 gives 0,
  // FALSE. An item with no state image gives 0 - 1, which wraps to the largest UINT and is FALSE
  // too.
  return ((ListView_GetItemState(h, i, LVIS_STATEIMAGEMASK) >> 12) - 1) == 1 ? TRUE : FALSE;
}
// The item index goes in wParam and only the sub-item in the structure. The length the message
// returns is dropped, so a caller cannot tell from here that text was cut to cap; send
// LVM_GETITEMTEXTW directly if the count matters.
inline void ListView_GetItemText(HWND h, int i, int sub, LPWSTR buf, int cap) {
  LVITEMW it{};
  it.iSubItem = sub;
  it.pszText = buf;
  it.cchTextMax = cap;
  ListView_Send(h, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), ListView_Ptr(&it));
}
inline void ListView_SetItemText(HWND h, int i, int sub, LPCWSTR text) {
  LVITEMW it{};
  it.iSubItem = sub;
  // LVITEMW has one writable pointer for both reading and writing text, hence the cast. Setting
  // text needs no cchTextMax, as the string ends at its terminator.
  it.pszText = const_cast<LPWSTR>(text);
  ListView_Send(h, LVM_SETITEMTEXTW, static_cast<WPARAM>(i), ListView_Ptr(&it));
}
// In an owner-data view this declares how many items exist; otherwise it is only a hint to reserve
// memory and adds no items. Flags 0 lets the control repaint and scroll as it sees fit, which
// ListView_SetItemCountEx can hold back with LVSICF_ flags.
inline void ListView_SetItemCount(HWND h, int n) { ListView_Send(h, LVM_SETITEMCOUNT, static_cast<WPARAM>(n), 0); }
inline void ListView_SetItemCountEx(HWND h, int n, LPARAM flags) {
  ListView_Send(h, LVM_SETITEMCOUNT, static_cast<WPARAM>(n), flags);
}
// The parameters cross over: the caller's sort value goes in wParam and the function in lParam.
// The value comes back as the third argument of each comparison, which gets the items' lParam
// values as the first two, so items need distinct, meaningful lParams.
inline BOOL ListView_SortItems(HWND h, PFNLVCOMPARE f, LPARAM sort) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SORTITEMS, static_cast<WPARAM>(sort), reinterpret_cast<LPARAM>(f)));
}
// Here the comparison receives item indexes instead, so it can fetch texts from the view while
// sorting. It must not insert, delete or move items meanwhile.
inline BOOL ListView_SortItemsEx(HWND h, PFNLVCOMPARE f, LPARAM sort) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SORTITEMSEX, static_cast<WPARAM>(sort), reinterpret_cast<LPARAM>(f)));
}
// As with ListView_GetNextItem, start is left out of the search and -1 means from the beginning.
// The result is -1 when nothing matches.
inline int ListView_FindItem(HWND h, int start, const LVFINDINFOW* f) {
  return static_cast<int>(ListView_Send(h, LVM_FINDITEMW, static_cast<WPARAM>(start), ListView_Ptr(f)));
}
inline int ListView_HitTest(HWND h, LVHITTESTINFO* ht) {
  return static_cast<int>(ListView_Send(h, LVM_HITTEST, 0, ListView_Ptr(ht)));
}
inline int ListView_SubItemHitTest(HWND h, LVHITTESTINFO* ht) {
  return static_cast<int>(ListView_Send(h, LVM_SUBITEMHITTEST, 0, ListView_Ptr(ht)));
}
inline BOOL ListView_GetItemRect(HWND h, int i, RECT* r, int code) {
  // The RECT is input as well as output: left carries the LVIR_ portion wanted and is overwritten
  // by the result. A RECT reused in a loop therefore needs this set again each time, which the
  // wrapper does.
  if (r) r->left = code;
  return static_cast<BOOL>(ListView_Send(h, LVM_GETITEMRECT, static_cast<WPARAM>(i), ListView_Ptr(r)));
}
inline BOOL ListView_GetSubItemRect(HWND h, int i, int sub, int code, RECT* r) {
  // Two inputs travel in the RECT: the sub-item index in top and the LVIR_ portion in left. wParam
  // has room for the item index only.
  if (r) {
    r->top = sub;
    r->left = code;
  }
  return static_cast<BOOL>(ListView_Send(h, LVM_GETSUBITEMRECT, static_cast<WPARAM>(i), ListView_Ptr(r)));
}
inline BOOL ListView_EnsureVisible(HWND h, int i, BOOL partialOk) {
  return static_cast<BOOL>(ListView_Send(h, LVM_ENSUREVISIBLE, static_cast<WPARAM>(i), partialOk));
}
inline int ListView_GetTopIndex(HWND h) { return static_cast<int>(ListView_Send(h, LVM_GETTOPINDEX, 0, 0)); }
inline int ListView_GetCountPerPage(HWND h) { return static_cast<int>(ListView_Send(h, LVM_GETCOUNTPERPAGE, 0, 0)); }
// Negative distances survive the casts by sign extension: dx -5 becomes a WPARAM that turns back
// into -5 when the receiver converts it to int. The unit of dx and dy depends on the view, and a
// report scrolls by whole rows.
inline BOOL ListView_Scroll(HWND h, int dx, int dy) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SCROLL, static_cast<WPARAM>(dx), static_cast<LPARAM>(dy)));
}
// Both first and last are included. This only marks the items for repainting; call UpdateWindow to
// have them drawn at once.
inline BOOL ListView_RedrawItems(HWND h, int first, int last) {
  return static_cast<BOOL>(ListView_Send(h, LVM_REDRAWITEMS, static_cast<WPARAM>(first), last));
}
inline BOOL ListView_Update(HWND h, int i) {
  return static_cast<BOOL>(ListView_Send(h, LVM_UPDATE, static_cast<WPARAM>(i), 0));
}
// Returns the edit window, or null when editing did not start. The window lives only while the
// edit lasts, so do not keep the handle afterwards; ListView_GetEditControl gives the current one.
inline HWND ListView_EditLabel(HWND h, int i) {
  return reinterpret_cast<HWND>(ListView_Send(h, LVM_EDITLABELW, static_cast<WPARAM>(i), 0));
}
inline HWND ListView_GetEditControl(HWND h) {
  return reinterpret_cast<HWND>(ListView_Send(h, LVM_GETEDITCONTROL, 0, 0));
}
inline DWORD ListView_GetExtendedListViewStyle(HWND h) {
  return static_cast<DWORD>(ListView_Send(h, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0));
}
// Mask 0 means all styles, so this replaces the whole set: passing only LVS_EX_GRIDLINES switches
// off LVS_EX_FULLROWSELECT if it was on. The result is the former set.
inline DWORD ListView_SetExtendedListViewStyle(HWND h, DWORD ex) {
  return static_cast<DWORD>(ListView_Send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(ex)));
}
// Changes only the bits in mask: mask LVS_EX_GRIDLINES with ex 0 turns the grid off and keeps
// everything else.
inline DWORD ListView_SetExtendedListViewStyleEx(HWND h, DWORD mask, DWORD ex) {
  return static_cast<DWORD>(ListView_Send(h, LVM_SETEXTENDEDLISTVIEWSTYLE, mask, static_cast<LPARAM>(ex)));
}
inline BOOL ListView_SetBkColor(HWND h, COLORREF c) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETBKCOLOR, 0, static_cast<LPARAM>(c)));
}
inline COLORREF ListView_GetBkColor(HWND h) { return static_cast<COLORREF>(ListView_Send(h, LVM_GETBKCOLOR, 0, 0)); }
inline BOOL ListView_SetTextColor(HWND h, COLORREF c) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c)));
}
inline BOOL ListView_SetTextBkColor(HWND h, COLORREF c) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETTEXTBKCOLOR, 0, static_cast<LPARAM>(c)));
}
inline int ListView_GetStringWidth(HWND h, LPCWSTR s) {
  return static_cast<int>(ListView_Send(h, LVM_GETSTRINGWIDTHW, 0, ListView_Ptr(s)));
}
inline BOOL ListView_GetItemPosition(HWND h, int i, POINT* p) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETITEMPOSITION, static_cast<WPARAM>(i), ListView_Ptr(p)));
}
inline BOOL ListView_GetViewRect(HWND h, RECT* r) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETVIEWRECT, 0, ListView_Ptr(r)));
}
inline BOOL ListView_GetOrigin(HWND h, POINT* p) {
  return static_cast<BOOL>(ListView_Send(h, LVM_GETORIGIN, 0, ListView_Ptr(p)));
}
// A result of -1 from the message reads as 0xFFFFFFFF here because of the unsigned return type, so
// a test for less than zero can never succeed.
inline DWORD ListView_SetView(HWND h, DWORD view) { return static_cast<DWORD>(ListView_Send(h, LVM_SETVIEW, view, 0)); }
inline DWORD ListView_GetView(HWND h) { return static_cast<DWORD>(ListView_Send(h, LVM_GETVIEW, 0, 0)); }
inline BOOL ListView_Arrange(HWND h, UINT code) { return static_cast<BOOL>(ListView_Send(h, LVM_ARRANGE, code, 0)); }
inline HWND ListView_GetToolTips(HWND h) { return reinterpret_cast<HWND>(ListView_Send(h, LVM_GETTOOLTIPS, 0, 0)); }
inline UINT ListView_GetCallbackMask(HWND h) { return static_cast<UINT>(ListView_Send(h, LVM_GETCALLBACKMASK, 0, 0)); }
// Names the LVIS_ state bits that the parent keeps itself. For these the control asks through
// LVN_GETDISPINFO instead of using its own copy, so a parent that sets a bit here must answer
// LVIF_STATE requests.
inline BOOL ListView_SetCallbackMask(HWND h, UINT mask) {
  return static_cast<BOOL>(ListView_Send(h, LVM_SETCALLBACKMASK, mask, 0));
}
