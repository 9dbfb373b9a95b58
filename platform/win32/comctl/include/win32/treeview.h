// Tree view ("SysTreeView32"): a hierarchy of items, each with a text (or LPSTR_TEXTCALLBACKW:
// TVN_GETDISPINFO asks the parent), images, a state and item data. Items are addressed by
// HTREEITEM handles that stay valid until the item is deleted; a handle that is not an item of
// the control is refused (NULL/FALSE), never followed.
//
// Notifications go to the parent as WM_NOTIFY: TVN_SELCHANGING (nonzero refuses) and
// TVN_SELCHANGED around every change of the selection, TVN_ITEMEXPANDING (nonzero refuses) and
// TVN_ITEMEXPANDED around expanding and collapsing, TVN_DELETEITEM for every item removed
// (children before their parent), TVN_BEGINLABELEDIT (nonzero refuses) and TVN_ENDLABELEDIT
// (nonzero keeps the new text), TVN_BEGINDRAG/TVN_BEGINRDRAG, TVN_KEYDOWN, NM_CLICK, NM_DBLCLK,
// NM_RCLICK, NM_RETURN, NM_SETFOCUS/NM_KILLFOCUS and NM_CUSTOMDRAW (NMTVCUSTOMDRAW).
//
// With TVS_SINGLEEXPAND a new selection expands and the item that lost it collapses (unless it
// holds the new one, Ctrl is down or TVSI_NOSINGLEEXPAND is given), after TVN_SINGLEEXPAND.
// TVM_EXPAND notifies only while the item's TVIS_EXPANDEDONCE is clear (TVE_COLLAPSERESET clears
// it and deletes the children); expanding by mouse or keyboard always notifies. An item whose
// cChildren is I_CHILDRENCALLBACK is asked (TVN_GETDISPINFO, TVIF_CHILDREN) whether it has
// children, so that a parent can fill the children when the item is first expanded.
// The image lists are kept as handles and not owned, except the check-box list that
// TVS_CHECKBOXES makes (state images 1 unchecked, 2 checked). Unless TVS_NOTOOLTIPS the control
// makes a tooltip control (TVM_GETTOOLTIPS) that shows a label cut off by the right edge, or with
// TVS_INFOTIP the text the parent gives in TVN_GETINFOTIP.
#pragma once

#include "win32/commctrl.h"
#include "win32/imagelist.h"
#include "win32/tooltip.h"
#include "win32/winuser.h"

struct _TREEITEM;
using HTREEITEM = _TREEITEM*;

// Styles.
inline constexpr DWORD TVS_HASBUTTONS = 0x0001;
inline constexpr DWORD TVS_HASLINES = 0x0002;
inline constexpr DWORD TVS_LINESATROOT = 0x0004;
inline constexpr DWORD TVS_EDITLABELS = 0x0008;
inline constexpr DWORD TVS_DISABLEDRAGDROP = 0x0010;
inline constexpr DWORD TVS_SHOWSELALWAYS = 0x0020;
inline constexpr DWORD TVS_RTLREADING = 0x0040;
inline constexpr DWORD TVS_NOTOOLTIPS = 0x0080;
inline constexpr DWORD TVS_CHECKBOXES = 0x0100;
inline constexpr DWORD TVS_TRACKSELECT = 0x0200;
inline constexpr DWORD TVS_SINGLEEXPAND = 0x0400;
inline constexpr DWORD TVS_INFOTIP = 0x0800;
inline constexpr DWORD TVS_FULLROWSELECT = 0x1000;
inline constexpr DWORD TVS_NOSCROLL = 0x2000;
inline constexpr DWORD TVS_NONEVENHEIGHT = 0x4000;
inline constexpr DWORD TVS_NOHSCROLL = 0x8000;

// TVITEM masks.
inline constexpr UINT TVIF_TEXT = 0x0001;
inline constexpr UINT TVIF_IMAGE = 0x0002;
inline constexpr UINT TVIF_PARAM = 0x0004;
inline constexpr UINT TVIF_STATE = 0x0008;
inline constexpr UINT TVIF_HANDLE = 0x0010;
inline constexpr UINT TVIF_SELECTEDIMAGE = 0x0020;
inline constexpr UINT TVIF_CHILDREN = 0x0040;
inline constexpr UINT TVIF_INTEGRAL = 0x0080;
inline constexpr UINT TVIF_DI_SETITEM = 0x1000;  // TVN_GETDISPINFO answer: keep what was given

// Item states.
inline constexpr UINT TVIS_FOCUSED = 0x0001;
inline constexpr UINT TVIS_SELECTED = 0x0002;
inline constexpr UINT TVIS_CUT = 0x0004;
inline constexpr UINT TVIS_DROPHILITED = 0x0008;
inline constexpr UINT TVIS_BOLD = 0x0010;
inline constexpr UINT TVIS_EXPANDED = 0x0020;
inline constexpr UINT TVIS_EXPANDEDONCE = 0x0040;
inline constexpr UINT TVIS_EXPANDPARTIAL = 0x0080;
inline constexpr UINT TVIS_OVERLAYMASK = 0x0F00;
inline constexpr UINT TVIS_STATEIMAGEMASK = 0xF000;
inline constexpr UINT TVIS_USERMASK = 0xF000;

// cChildren: ask the parent (TVN_GETDISPINFO), or let the control decide from the child items.
inline constexpr int I_CHILDRENCALLBACK = -1;
inline constexpr int I_CHILDRENAUTO = -2;

// Where an item goes (TVINSERTSTRUCT hParent / hInsertAfter).
inline const HTREEITEM TVI_ROOT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000));
inline const HTREEITEM TVI_FIRST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF));
inline const HTREEITEM TVI_LAST = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE));
inline const HTREEITEM TVI_SORT = reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD));

// TVM_GETNEXTITEM / TVM_SELECTITEM codes.
inline constexpr UINT TVGN_ROOT = 0x0000;
inline constexpr UINT TVGN_NEXT = 0x0001;
inline constexpr UINT TVGN_PREVIOUS = 0x0002;
inline constexpr UINT TVGN_PARENT = 0x0003;
inline constexpr UINT TVGN_CHILD = 0x0004;
inline constexpr UINT TVGN_FIRSTVISIBLE = 0x0005;
inline constexpr UINT TVGN_NEXTVISIBLE = 0x0006;
inline constexpr UINT TVGN_PREVIOUSVISIBLE = 0x0007;
inline constexpr UINT TVGN_DROPHILITE = 0x0008;
inline constexpr UINT TVGN_CARET = 0x0009;
inline constexpr UINT TVGN_LASTVISIBLE = 0x000A;
inline constexpr UINT TVGN_NEXTSELECTED = 0x000B;
inline constexpr UINT TVSI_NOSINGLEEXPAND = 0x8000;

// Answers to TVN_SINGLEEXPAND: keep the old selection expanded, do not expand the new one.
inline constexpr LRESULT TVNRET_DEFAULT = 0;
inline constexpr LRESULT TVNRET_SKIPOLD = 1;
inline constexpr LRESULT TVNRET_SKIPNEW = 2;

// TVM_EXPAND actions.
inline constexpr UINT TVE_COLLAPSE = 0x0001;
inline constexpr UINT TVE_EXPAND = 0x0002;
inline constexpr UINT TVE_TOGGLE = 0x0003;
inline constexpr UINT TVE_EXPANDPARTIAL = 0x4000;
inline constexpr UINT TVE_COLLAPSERESET = 0x8000;

// Image lists (TVM_SETIMAGELIST wParam).
inline constexpr int TVSIL_NORMAL = 0;
inline constexpr int TVSIL_STATE = 2;

// Hit-test results.
inline constexpr UINT TVHT_NOWHERE = 0x0001;
inline constexpr UINT TVHT_ONITEMICON = 0x0002;
inline constexpr UINT TVHT_ONITEMLABEL = 0x0004;
inline constexpr UINT TVHT_ONITEMINDENT = 0x0008;
inline constexpr UINT TVHT_ONITEMBUTTON = 0x0010;
inline constexpr UINT TVHT_ONITEMRIGHT = 0x0020;
inline constexpr UINT TVHT_ONITEMSTATEICON = 0x0040;
inline constexpr UINT TVHT_ONITEM = TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON;
inline constexpr UINT TVHT_ABOVE = 0x0100;
inline constexpr UINT TVHT_BELOW = 0x0200;
inline constexpr UINT TVHT_TORIGHT = 0x0400;
inline constexpr UINT TVHT_TOLEFT = 0x0800;

// How a selection change came about (NMTREEVIEW action of TVN_SELCHANGING/SELCHANGED).
inline constexpr UINT TVC_UNKNOWN = 0x0000;
inline constexpr UINT TVC_BYMOUSE = 0x0001;
inline constexpr UINT TVC_BYKEYBOARD = 0x0002;

// Messages.
inline constexpr UINT TV_FIRST = 0x1100;
inline constexpr UINT TVM_INSERTITEMW = TV_FIRST + 50;  // lParam TVINSERTSTRUCTW*; returns the item or NULL
inline constexpr UINT TVM_DELETEITEM = TV_FIRST + 1;    // lParam item (TVI_ROOT or NULL: all)
inline constexpr UINT TVM_EXPAND = TV_FIRST + 2;        // wParam TVE_*, lParam item
inline constexpr UINT TVM_GETITEMRECT = TV_FIRST + 4;   // wParam TRUE: the label only; *(HTREEITEM*)lParam in
inline constexpr UINT TVM_GETCOUNT = TV_FIRST + 5;
inline constexpr UINT TVM_GETINDENT = TV_FIRST + 6;
inline constexpr UINT TVM_SETINDENT = TV_FIRST + 7;
inline constexpr UINT TVM_GETIMAGELIST = TV_FIRST + 8;
inline constexpr UINT TVM_SETIMAGELIST = TV_FIRST + 9;  // returns the old list
inline constexpr UINT TVM_GETNEXTITEM = TV_FIRST + 10;  // wParam TVGN_*, lParam item
inline constexpr UINT TVM_SELECTITEM = TV_FIRST + 11;   // wParam TVGN_CARET/DROPHILITE/FIRSTVISIBLE
inline constexpr UINT TVM_GETITEMW = TV_FIRST + 62;
inline constexpr UINT TVM_SETITEMW = TV_FIRST + 63;
inline constexpr UINT TVM_EDITLABELW = TV_FIRST + 65;  // returns the edit control or NULL
inline constexpr UINT TVM_GETEDITCONTROL = TV_FIRST + 15;
inline constexpr UINT TVM_GETVISIBLECOUNT = TV_FIRST + 16;
inline constexpr UINT TVM_HITTEST = TV_FIRST + 17;
inline constexpr UINT TVM_CREATEDRAGIMAGE = TV_FIRST + 18;
inline constexpr UINT TVM_SORTCHILDREN = TV_FIRST + 19;  // wParam recurse, lParam parent
inline constexpr UINT TVM_ENSUREVISIBLE = TV_FIRST + 20;
inline constexpr UINT TVM_SORTCHILDRENCB = TV_FIRST + 21;
inline constexpr UINT TVM_ENDEDITLABELNOW = TV_FIRST + 22;  // wParam TRUE: cancel
inline constexpr UINT TVM_SETTOOLTIPS = TV_FIRST + 24;
inline constexpr UINT TVM_GETTOOLTIPS = TV_FIRST + 25;
inline constexpr UINT TVM_SETINSERTMARK = TV_FIRST + 26;
inline constexpr UINT TVM_SETITEMHEIGHT = TV_FIRST + 27;  // wParam height (-1: default); returns the old
inline constexpr UINT TVM_GETITEMHEIGHT = TV_FIRST + 28;
inline constexpr UINT TVM_SETBKCOLOR = TV_FIRST + 29;  // lParam COLORREF (-1: system); returns the old
inline constexpr UINT TVM_SETTEXTCOLOR = TV_FIRST + 30;
inline constexpr UINT TVM_GETBKCOLOR = TV_FIRST + 31;
inline constexpr UINT TVM_GETTEXTCOLOR = TV_FIRST + 32;
inline constexpr UINT TVM_SETSCROLLTIME = TV_FIRST + 33;
inline constexpr UINT TVM_GETSCROLLTIME = TV_FIRST + 34;
inline constexpr UINT TVM_SETINSERTMARKCOLOR = TV_FIRST + 37;
inline constexpr UINT TVM_GETINSERTMARKCOLOR = TV_FIRST + 38;
inline constexpr UINT TVM_GETITEMSTATE = TV_FIRST + 39;  // wParam item, lParam mask
inline constexpr UINT TVM_SETLINECOLOR = TV_FIRST + 40;
inline constexpr UINT TVM_GETLINECOLOR = TV_FIRST + 41;
inline constexpr UINT TVM_SETEXTENDEDSTYLE = TV_FIRST + 44;  // wParam mask, lParam styles
inline constexpr UINT TVM_GETEXTENDEDSTYLE = TV_FIRST + 45;
inline constexpr UINT TVM_SETUNICODEFORMAT = CCM_SETUNICODEFORMAT;
inline constexpr UINT TVM_GETUNICODEFORMAT = CCM_GETUNICODEFORMAT;
inline constexpr UINT TVM_INSERTITEM = TVM_INSERTITEMW;
inline constexpr UINT TVM_GETITEM = TVM_GETITEMW;
inline constexpr UINT TVM_SETITEM = TVM_SETITEMW;
inline constexpr UINT TVM_EDITLABEL = TVM_EDITLABELW;

// Notifications.
inline constexpr UINT TVN_SELCHANGINGW = TVN_FIRST - 50;
inline constexpr UINT TVN_SELCHANGEDW = TVN_FIRST - 51;
inline constexpr UINT TVN_GETDISPINFOW = TVN_FIRST - 52;
inline constexpr UINT TVN_SETDISPINFOW = TVN_FIRST - 53;
inline constexpr UINT TVN_ITEMEXPANDINGW = TVN_FIRST - 54;
inline constexpr UINT TVN_ITEMEXPANDEDW = TVN_FIRST - 55;
inline constexpr UINT TVN_BEGINDRAGW = TVN_FIRST - 56;
inline constexpr UINT TVN_BEGINRDRAGW = TVN_FIRST - 57;
inline constexpr UINT TVN_DELETEITEMW = TVN_FIRST - 58;
inline constexpr UINT TVN_BEGINLABELEDITW = TVN_FIRST - 59;
inline constexpr UINT TVN_ENDLABELEDITW = TVN_FIRST - 60;
inline constexpr UINT TVN_KEYDOWN = TVN_FIRST - 12;
inline constexpr UINT TVN_GETINFOTIPW = TVN_FIRST - 14;
inline constexpr UINT TVN_SINGLEEXPAND = TVN_FIRST - 15;
inline constexpr UINT TVN_ITEMCHANGINGW = TVN_FIRST - 17;
inline constexpr UINT TVN_ITEMCHANGEDW = TVN_FIRST - 19;
inline constexpr UINT TVN_SELCHANGING = TVN_SELCHANGINGW;
inline constexpr UINT TVN_SELCHANGED = TVN_SELCHANGEDW;
inline constexpr UINT TVN_GETDISPINFO = TVN_GETDISPINFOW;
inline constexpr UINT TVN_SETDISPINFO = TVN_SETDISPINFOW;
inline constexpr UINT TVN_ITEMEXPANDING = TVN_ITEMEXPANDINGW;
inline constexpr UINT TVN_ITEMEXPANDED = TVN_ITEMEXPANDEDW;
inline constexpr UINT TVN_BEGINDRAG = TVN_BEGINDRAGW;
inline constexpr UINT TVN_BEGINRDRAG = TVN_BEGINRDRAGW;
inline constexpr UINT TVN_DELETEITEM = TVN_DELETEITEMW;
inline constexpr UINT TVN_BEGINLABELEDIT = TVN_BEGINLABELEDITW;
inline constexpr UINT TVN_ENDLABELEDIT = TVN_ENDLABELEDITW;
inline constexpr UINT TVN_GETINFOTIP = TVN_GETINFOTIPW;
inline constexpr UINT TVN_ITEMCHANGING = TVN_ITEMCHANGINGW;
inline constexpr UINT TVN_ITEMCHANGED = TVN_ITEMCHANGEDW;

typedef struct tagTVITEMW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;  // text, or LPSTR_TEXTCALLBACKW
  int cchTextMax;
  int iImage;  // -1 (I_IMAGECALLBACK): asked with TVN_GETDISPINFO; -2: none
  int iSelectedImage;
  int cChildren;  // 0, 1, I_CHILDRENCALLBACK or I_CHILDRENAUTO
  LPARAM lParam;
} TVITEMW, *LPTVITEMW, TVITEM, *LPTVITEM;

typedef struct tagTVITEMEXW {
  UINT mask;
  HTREEITEM hItem;
  UINT state;
  UINT stateMask;
  LPWSTR pszText;
  int cchTextMax;
  int iImage;
  int iSelectedImage;
  int cChildren;
  LPARAM lParam;
  int iIntegral;  // height in rows (TVIF_INTEGRAL)
  UINT uStateEx;
  HWND hwnd;
  int iExpandedImage;
  int iReserved;
} TVITEMEXW, *LPTVITEMEXW, TVITEMEX, *LPTVITEMEX;

typedef struct tagTVINSERTSTRUCTW {
  HTREEITEM hParent;       // TVI_ROOT or NULL: a top-level item
  HTREEITEM hInsertAfter;  // TVI_FIRST, TVI_LAST, TVI_SORT or a sibling
  union {
    TVITEMEXW itemex;
    TVITEMW item;
  };
} TVINSERTSTRUCTW, *LPTVINSERTSTRUCTW, TVINSERTSTRUCT, *LPTVINSERTSTRUCT;

typedef struct tagTVHITTESTINFO {
  POINT pt;  // client coordinates
  UINT flags;
  HTREEITEM hItem;
} TVHITTESTINFO, *LPTVHITTESTINFO;

typedef int(CALLBACK* PFNTVCOMPARE)(LPARAM lParam1, LPARAM lParam2, LPARAM lParamSort);
typedef struct tagTVSORTCB {
  HTREEITEM hParent;
  PFNTVCOMPARE lpfnCompare;
  LPARAM lParam;
} TVSORTCB, *LPTVSORTCB;

typedef struct tagNMTREEVIEWW {
  NMHDR hdr;
  UINT action;  // TVC_* for selection changes, TVE_* for expanding
  TVITEMW itemOld;
  TVITEMW itemNew;
  POINT ptDrag;
} NMTREEVIEWW, *LPNMTREEVIEWW, NMTREEVIEW, *LPNMTREEVIEW;

typedef struct tagTVDISPINFOW {
  NMHDR hdr;
  TVITEMW item;
} NMTVDISPINFOW, *LPNMTVDISPINFOW, NMTVDISPINFO, *LPNMTVDISPINFO, TV_DISPINFO;

typedef struct tagTVKEYDOWN {
  NMHDR hdr;
  WORD wVKey;
  UINT flags;
} NMTVKEYDOWN, *LPNMTVKEYDOWN;

typedef struct tagNMTVCUSTOMDRAW {
  NMCUSTOMDRAW nmcd;
  COLORREF clrText;
  COLORREF clrTextBk;
  int iLevel;
} NMTVCUSTOMDRAW, *LPNMTVCUSTOMDRAW;

typedef struct tagNMTVGETINFOTIPW {
  NMHDR hdr;
  LPWSTR pszText;
  int cchTextMax;
  HTREEITEM hItem;
  LPARAM lParam;
} NMTVGETINFOTIPW, *LPNMTVGETINFOTIPW, NMTVGETINFOTIP, *LPNMTVGETINFOTIP;

// TVN_ITEMCHANGING/TVN_ITEMCHANGED: a check box toggled by the user.
typedef struct tagTVITEMCHANGE {
  NMHDR hdr;
  UINT uChanged;  // TVIF_STATE
  HTREEITEM hItem;
  UINT uStateNew;
  UINT uStateOld;
  LPARAM lParam;
} NMTVITEMCHANGE;

// The older names of the records.
using TV_ITEMW = TVITEMW;
using TV_ITEM = TVITEMW;
using TV_INSERTSTRUCTW = TVINSERTSTRUCTW;
using TV_INSERTSTRUCT = TVINSERTSTRUCTW;
using TV_HITTESTINFO = TVHITTESTINFO;
using TV_SORTCB = TVSORTCB;
using TV_KEYDOWN = NMTVKEYDOWN;
using NM_TREEVIEWW = NMTREEVIEWW;
using NM_TREEVIEW = NMTREEVIEWW;
using TV_DISPINFOW = NMTVDISPINFOW;

// The macros of the tree view as functions.
inline HTREEITEM TreeView_InsertItem(HWND hwnd, const TVINSERTSTRUCTW* is) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(is)));
}
inline BOOL TreeView_DeleteItem(HWND hwnd, HTREEITEM item) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_DeleteAllItems(HWND hwnd) { return TreeView_DeleteItem(hwnd, TVI_ROOT); }
inline BOOL TreeView_Expand(HWND hwnd, HTREEITEM item, UINT code) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_EXPAND, code, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_GetItemRect(HWND hwnd, HTREEITEM item, RECT* rc, BOOL textOnly) {
  if (!rc) return FALSE;
  *reinterpret_cast<HTREEITEM*>(rc) = item;
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_GETITEMRECT, textOnly, reinterpret_cast<LPARAM>(rc)));
}
inline UINT TreeView_GetCount(HWND hwnd) { return static_cast<UINT>(SendMessageW(hwnd, TVM_GETCOUNT, 0, 0)); }
inline UINT TreeView_GetIndent(HWND hwnd) { return static_cast<UINT>(SendMessageW(hwnd, TVM_GETINDENT, 0, 0)); }
inline BOOL TreeView_SetIndent(HWND hwnd, int indent) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_SETINDENT, static_cast<WPARAM>(indent), 0));
}
inline HIMAGELIST TreeView_GetImageList(HWND hwnd, int which) {
  return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, TVM_GETIMAGELIST, static_cast<WPARAM>(which), 0));
}
inline HIMAGELIST TreeView_SetImageList(HWND hwnd, HIMAGELIST list, int which) {
  return reinterpret_cast<HIMAGELIST>(
      SendMessageW(hwnd, TVM_SETIMAGELIST, static_cast<WPARAM>(which), reinterpret_cast<LPARAM>(list)));
}
inline HTREEITEM TreeView_GetNextItem(HWND hwnd, HTREEITEM item, UINT code) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd, TVM_GETNEXTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline HTREEITEM TreeView_GetChild(HWND hwnd, HTREEITEM item) { return TreeView_GetNextItem(hwnd, item, TVGN_CHILD); }
inline HTREEITEM TreeView_GetNextSibling(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_NEXT);
}
inline HTREEITEM TreeView_GetPrevSibling(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUS);
}
inline HTREEITEM TreeView_GetParent(HWND hwnd, HTREEITEM item) { return TreeView_GetNextItem(hwnd, item, TVGN_PARENT); }
inline HTREEITEM TreeView_GetFirstVisible(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_FIRSTVISIBLE); }
inline HTREEITEM TreeView_GetNextVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_NEXTVISIBLE);
}
inline HTREEITEM TreeView_GetPrevVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_GetNextItem(hwnd, item, TVGN_PREVIOUSVISIBLE);
}
inline HTREEITEM TreeView_GetLastVisible(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_LASTVISIBLE); }
inline HTREEITEM TreeView_GetSelection(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_CARET); }
inline HTREEITEM TreeView_GetDropHilight(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_DROPHILITE); }
inline HTREEITEM TreeView_GetRoot(HWND hwnd) { return TreeView_GetNextItem(hwnd, nullptr, TVGN_ROOT); }
inline BOOL TreeView_Select(HWND hwnd, HTREEITEM item, UINT code) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_SELECTITEM, code, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SelectItem(HWND hwnd, HTREEITEM item) { return TreeView_Select(hwnd, item, TVGN_CARET); }
inline BOOL TreeView_SelectDropTarget(HWND hwnd, HTREEITEM item) { return TreeView_Select(hwnd, item, TVGN_DROPHILITE); }
inline BOOL TreeView_SelectSetFirstVisible(HWND hwnd, HTREEITEM item) {
  return TreeView_Select(hwnd, item, TVGN_FIRSTVISIBLE);
}
inline BOOL TreeView_GetItem(HWND hwnd, TVITEMW* item) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SetItem(HWND hwnd, const TVITEMW* item) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(item)));
}
inline HWND TreeView_EditLabel(HWND hwnd, HTREEITEM item) {
  return reinterpret_cast<HWND>(SendMessageW(hwnd, TVM_EDITLABELW, 0, reinterpret_cast<LPARAM>(item)));
}
inline HWND TreeView_GetEditControl(HWND hwnd) {
  return reinterpret_cast<HWND>(SendMessageW(hwnd, TVM_GETEDITCONTROL, 0, 0));
}
inline UINT TreeView_GetVisibleCount(HWND hwnd) {
  return static_cast<UINT>(SendMessageW(hwnd, TVM_GETVISIBLECOUNT, 0, 0));
}
inline HTREEITEM TreeView_HitTest(HWND hwnd, TVHITTESTINFO* info) {
  return reinterpret_cast<HTREEITEM>(SendMessageW(hwnd, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(info)));
}
inline BOOL TreeView_SortChildren(HWND hwnd, HTREEITEM item, BOOL recurse) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_SORTCHILDREN, static_cast<WPARAM>(recurse), reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_EnsureVisible(HWND hwnd, HTREEITEM item) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(item)));
}
inline BOOL TreeView_SortChildrenCB(HWND hwnd, const TVSORTCB* sort, BOOL recurse) {
  return static_cast<BOOL>(
      SendMessageW(hwnd, TVM_SORTCHILDRENCB, static_cast<WPARAM>(recurse), reinterpret_cast<LPARAM>(sort)));
}
inline BOOL TreeView_EndEditLabelNow(HWND hwnd, BOOL cancel) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_ENDEDITLABELNOW, static_cast<WPARAM>(cancel), 0));
}
// An image list with one picture of the item (image and label); the caller destroys it.
inline HIMAGELIST TreeView_CreateDragImage(HWND hwnd, HTREEITEM item) {
  return reinterpret_cast<HIMAGELIST>(SendMessageW(hwnd, TVM_CREATEDRAGIMAGE, 0, reinterpret_cast<LPARAM>(item)));
}
// A line above (after FALSE) or below the item's label; NULL removes it.
inline BOOL TreeView_SetInsertMark(HWND hwnd, HTREEITEM item, BOOL after) {
  return static_cast<BOOL>(SendMessageW(hwnd, TVM_SETINSERTMARK, static_cast<WPARAM>(after), reinterpret_cast<LPARAM>(item)));
}
inline COLORREF TreeView_SetInsertMarkColor(HWND hwnd, COLORREF c) {
  return static_cast<COLORREF>(SendMessageW(hwnd, TVM_SETINSERTMARKCOLOR, 0, static_cast<LPARAM>(c)));
}
inline HWND TreeView_SetToolTips(HWND hwnd, HWND tips) {
  return reinterpret_cast<HWND>(SendMessageW(hwnd, TVM_SETTOOLTIPS, reinterpret_cast<WPARAM>(tips), 0));
}
inline HWND TreeView_GetToolTips(HWND hwnd) { return reinterpret_cast<HWND>(SendMessageW(hwnd, TVM_GETTOOLTIPS, 0, 0)); }
inline int TreeView_SetItemHeight(HWND hwnd, int cy) {
  return static_cast<int>(SendMessageW(hwnd, TVM_SETITEMHEIGHT, static_cast<WPARAM>(cy), 0));
}
inline int TreeView_GetItemHeight(HWND hwnd) { return static_cast<int>(SendMessageW(hwnd, TVM_GETITEMHEIGHT, 0, 0)); }
inline COLORREF TreeView_SetBkColor(HWND hwnd, COLORREF c) {
  return static_cast<COLORREF>(SendMessageW(hwnd, TVM_SETBKCOLOR, 0, static_cast<LPARAM>(c)));
}
inline COLORREF TreeView_SetTextColor(HWND hwnd, COLORREF c) {
  return static_cast<COLORREF>(SendMessageW(hwnd, TVM_SETTEXTCOLOR, 0, static_cast<LPARAM>(c)));
}
inline COLORREF TreeView_GetBkColor(HWND hwnd) { return static_cast<COLORREF>(SendMessageW(hwnd, TVM_GETBKCOLOR, 0, 0)); }
inline COLORREF TreeView_GetTextColor(HWND hwnd) {
  return static_cast<COLORREF>(SendMessageW(hwnd, TVM_GETTEXTCOLOR, 0, 0));
}
inline UINT TreeView_GetItemState(HWND hwnd, HTREEITEM item, UINT mask) {
  return static_cast<UINT>(SendMessageW(hwnd, TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(item), static_cast<LPARAM>(mask)));
}
inline BOOL TreeView_SetItemState(HWND hwnd, HTREEITEM item, UINT state, UINT mask) {
  TVITEMW it{};
  it.mask = TVIF_STATE;
  it.hItem = item;
  it.state = state;
  it.stateMask = mask;
  return TreeView_SetItem(hwnd, &it);
}
// Check boxes are state images 1 (unchecked) and 2 (checked).
inline BOOL TreeView_SetCheckState(HWND hwnd, HTREEITEM item, BOOL checked) {
  return TreeView_SetItemState(hwnd, item, (checked ? 2u : 1u) << 12, TVIS_STATEIMAGEMASK);
}
// 1 checked, 0 unchecked, -1 no check box.
inline int TreeView_GetCheckState(HWND hwnd, HTREEITEM item) {
  return static_cast<int>(TreeView_GetItemState(hwnd, item, TVIS_STATEIMAGEMASK) >> 12) - 1;
}
inline DWORD TreeView_SetExtendedStyle(HWND hwnd, DWORD styles, DWORD mask) {
  return static_cast<DWORD>(SendMessageW(hwnd, TVM_SETEXTENDEDSTYLE, mask, static_cast<LPARAM>(styles)));
}
inline DWORD TreeView_GetExtendedStyle(HWND hwnd) {
  return static_cast<DWORD>(SendMessageW(hwnd, TVM_GETEXTENDEDSTYLE, 0, 0));
}
