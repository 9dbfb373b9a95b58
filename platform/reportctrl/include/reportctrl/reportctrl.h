// The report list control (window class "MFCReportCtrl"): a list of rows in columns under a
// header, for lists of many thousands of rows. In owner-data mode (RVS_OWNERDATA) the control
// stores only the row count and one state word per row and asks its parent for the contents of
// each row it paints (RVN_ITEMCALLBACK), keeping the answers in a cache of 128 slots chosen by the
// row index modulo 128. Without owner data the rows are stored in the control.
//
// Columns are defined once with an identifier (RVM_DEFINECOLUMN) and shown or hidden in the header
// (RVM_ACTIVATECOLUMN / RVM_DEACTIVATECOLUMN); the header is a SysHeader32 child whose items carry
// the column identifier as their item data. Everything a class library needs is a message here.
#pragma once

#include "win32/winuser.h"

inline constexpr const char16_t* kReportCtrlClassName = u"MFCReportCtrl";

// Registers the window class (and the header and tooltip classes it uses); true when the class
// exists after.
bool RegisterReportControlClass();

// ---- Styles.
inline constexpr DWORD RVS_SINGLESELECT = 0x0001;     // at most one selected row
inline constexpr DWORD RVS_SHOWSELALWAYS = 0x0002;    // selection stays visible without the focus
inline constexpr DWORD RVS_SHOWCOLORALWAYS = 0x0004;  // selection in the focused colours without the focus
inline constexpr DWORD RVS_SHOWALTERNATE = 0x0008;    // every second row in the alternate colour
inline constexpr DWORD RVS_SHOWHGRID = 0x0010;        // horizontal grid lines
inline constexpr DWORD RVS_SHOWVGRID = 0x0020;        // vertical grid lines
inline constexpr DWORD RVS_NOHEADER = 0x0040;         // no header shown
inline constexpr DWORD RVS_ALLOWCOLUMNREMOVAL = 0x0100;  // a header item dragged out of the header is hidden
inline constexpr DWORD RVS_OWNERDATA = 0x0800;        // row count only; contents by RVN_ITEMCALLBACK
inline constexpr DWORD RVS_EDITONSECONDCLICK = 0x1000;  // a second click on the focused cell edits it
inline constexpr DWORD RVS_FOCUSSUBITEMS = 0x2000;    // Left/Right move a focused column

// ---- Row state bits (RVITEM::nState, RVM_SETITEMSTATE). Bits above these belong to the owner.
inline constexpr UINT RVIS_FOCUSED = 0x0001;
inline constexpr UINT RVIS_SELECTED = 0x0002;
inline constexpr UINT RVIS_BOLD = 0x0004;
inline constexpr UINT RVIS_HIGHLIGHT = 0x0200;

// ---- Item request record: the control asking for a cell, and an owner reading or writing one.
inline constexpr UINT RVIM_TEXT = 0x0001;
inline constexpr UINT RVIM_TEXTCOLOR = 0x0002;  // iTextColor: palette index
inline constexpr UINT RVIM_IMAGE = 0x0004;
inline constexpr UINT RVIM_CHECK = 0x0008;
inline constexpr UINT RVIM_BKCOLOR = 0x0010;  // iBkColor: palette index
inline constexpr UINT RVIM_PREVIEW = 0x0020;  // nPreview valid: preview area height in pixels
inline constexpr UINT RVIM_STATE = 0x0040;
inline constexpr UINT RVIM_LPARAM = 0x0080;

inline constexpr int kReportTextMax = 512;  // the text buffer the control hands to RVN_ITEMCALLBACK

typedef struct tagRVITEM {
  UINT nMask;
  int iItem;       // row
  int iSubItem;    // column identifier
  LPWSTR lpszText;
  int iTextMax;    // buffer size in characters, with the terminator
  int iTextColor;  // palette index, -1 default
  int iImage;      // image list index, -1 none
  int iCheck;      // 0 unchecked, 1 checked, -1 no check box
  int iBkColor;    // palette index, -1 default
  int nPreview;    // height of the row's preview area in pixels
  UINT nState;     // RVIS_* and owner bits
  LPARAM lParam;
} RVITEM, *LPRVITEM;

// ---- Columns.
inline constexpr UINT RVCF_LEFT = 0x0000;
inline constexpr UINT RVCF_RIGHT = 0x0001;
inline constexpr UINT RVCF_CENTER = 0x0002;
inline constexpr UINT RVCF_JUSTIFYMASK = 0x0003;
inline constexpr UINT RVCF_IMAGE = 0x0004;          // the header shows iImage of the header image list
inline constexpr UINT RVCF_TEXT = 0x0008;           // the header shows the caption
inline constexpr UINT RVCF_NOTFOCUSABLE = 0x0010;   // a click never makes it the focused column
inline constexpr UINT RVCF_EDITCOMBO = 0x0020;      // edited in a drop-down combo box, else in an edit field
inline constexpr UINT RVCF_NOTEDITABLE = 0x0040;

// Extended column styles (RVCOLUMN::nExStyle).
inline constexpr UINT RVCFEX_AUTOWIDTH = 0x0001;
inline constexpr UINT RVCFEX_FIXEDWIDTH = 0x0004;

typedef struct tagRVCOLUMN {
  int iId;
  LPCWSTR lpszCaption;  // RVM_GETCOLUMN leaves it as given
  int iWidth;
  int iMinWidth;
  int iMaxWidth;  // 0: no maximum
  UINT nFormat;   // RVCF_*
  int iImage;
  UINT nExStyle;  // RVCFEX_*
} RVCOLUMN, *LPRVCOLUMN;

// ---- Hit test (RVM_HITTEST; also the hit information of notifications).
inline constexpr UINT RVHT_NOWHERE = 0x0001;
inline constexpr UINT RVHT_ONITEMTEXT = 0x0002;
inline constexpr UINT RVHT_ONITEMIMAGE = 0x0004;
inline constexpr UINT RVHT_ONITEMCHECK = 0x0008;
inline constexpr UINT RVHT_ONITEMPREVIEW = 0x0010;
inline constexpr UINT RVHT_ONITEM = RVHT_ONITEMTEXT | RVHT_ONITEMIMAGE | RVHT_ONITEMCHECK | RVHT_ONITEMPREVIEW;
inline constexpr UINT RVHT_ONHEADER = 0x0020;
inline constexpr UINT RVHT_BELOWITEMS = 0x0040;

typedef struct tagRVHITTESTINFO {
  POINT point;   // client coordinates
  UINT nFlags;   // RVHT_*
  int iItem;     // row or -1
  int iSubItem;  // column identifier or -1
} RVHITTESTINFO, *LPRVHITTESTINFO;

// ---- Messages (wParam, lParam -> result).
inline constexpr UINT RVM_FIRST = WM_USER + 0x0100;
inline constexpr UINT RVM_SETITEMCOUNT = RVM_FIRST + 0;     // count, 0 -> TRUE; clamps current row and selection
inline constexpr UINT RVM_GETITEMCOUNT = RVM_FIRST + 1;
inline constexpr UINT RVM_DEFINECOLUMN = RVM_FIRST + 2;     // 0, RVCOLUMN* -> TRUE; same id replaces
inline constexpr UINT RVM_UNDEFINECOLUMN = RVM_FIRST + 3;   // id -> TRUE when it was defined
inline constexpr UINT RVM_ACTIVATECOLUMN = RVM_FIRST + 4;   // id, display position (-1 end) -> header index or -1
inline constexpr UINT RVM_DEACTIVATECOLUMN = RVM_FIRST + 5; // id -> TRUE when it was shown
inline constexpr UINT RVM_ISCOLUMNACTIVE = RVM_FIRST + 6;   // id -> BOOL
inline constexpr UINT RVM_GETCOLUMN = RVM_FIRST + 7;        // id, RVCOLUMN* -> BOOL (width is the shown width)
inline constexpr UINT RVM_SETCOLUMNWIDTH = RVM_FIRST + 8;   // id, width -> width set (clamped) or -1
inline constexpr UINT RVM_GETCOLUMNORDER = RVM_FIRST + 9;   // capacity, int* ids -> number of shown columns
inline constexpr UINT RVM_SETSORTCOLUMN = RVM_FIRST + 10;   // id (-1 none), ascending -> TRUE
inline constexpr UINT RVM_GETSORTCOLUMN = RVM_FIRST + 11;   // BOOL* ascending or 0 -> id or -1
inline constexpr UINT RVM_EXCLUDECOLUMN = RVM_FIRST + 12;   // id, exclude -> TRUE
inline constexpr UINT RVM_GETCHOOSERCOLUMNS = RVM_FIRST + 13;  // capacity, int* ids -> count: defined, hidden, not excluded
inline constexpr UINT RVM_INSERTITEM = RVM_FIRST + 14;      // 0, RVITEM* -> row, or -2 with owner data, -1 on error
inline constexpr UINT RVM_SETITEM = RVM_FIRST + 15;         // 0, RVITEM* -> BOOL (stored rows)
inline constexpr UINT RVM_GETITEM = RVM_FIRST + 16;         // 0, RVITEM* -> BOOL (through the cache)
inline constexpr UINT RVM_DELETEITEM = RVM_FIRST + 17;      // row -> BOOL
inline constexpr UINT RVM_DELETEALLITEMS = RVM_FIRST + 18;  // -> TRUE
inline constexpr UINT RVM_INVALIDATEITEM = RVM_FIRST + 19;  // row or -2 (all) -> TRUE; drops cached records, repaints
inline constexpr UINT RVM_SETITEMSTATE = RVM_FIRST + 20;    // row (-1 all), RVITEM* (nState, lParam = mask) -> BOOL; no notifications
inline constexpr UINT RVM_GETITEMSTATE = RVM_FIRST + 21;    // row, mask -> state AND mask (0 for no row)
inline constexpr UINT RVM_GETNEXTITEM = RVM_FIRST + 22;     // after, mask -> first later row sharing a bit, -1
inline constexpr UINT RVM_GETSELECTEDCOUNT = RVM_FIRST + 23;
inline constexpr UINT RVM_GETSELECTEDITEMS = RVM_FIRST + 24;  // capacity, int* rows -> count (ascending)
inline constexpr UINT RVM_SELECTITEM = RVM_FIRST + 25;      // row (-1 all), RVSI_* flags -> BOOL
inline constexpr UINT RVM_GETCURSEL = RVM_FIRST + 26;       // -> current row or -1
inline constexpr UINT RVM_SETCURSEL = RVM_FIRST + 27;       // row (-1 none), repaint -> previous current row, -2 for no such row
inline constexpr UINT RVM_GETANCHOR = RVM_FIRST + 28;
inline constexpr UINT RVM_SETANCHOR = RVM_FIRST + 29;
inline constexpr UINT RVM_GETFOCUSCOLUMN = RVM_FIRST + 30;  // -> column id or -1
inline constexpr UINT RVM_SETFOCUSCOLUMN = RVM_FIRST + 31;  // id or -1 -> BOOL
inline constexpr UINT RVM_ENSUREVISIBLE = RVM_FIRST + 32;   // row -> BOOL
inline constexpr UINT RVM_GETTOPINDEX = RVM_FIRST + 33;
inline constexpr UINT RVM_GETVISIBLECOUNT = RVM_FIRST + 34;  // rows fully visible now
inline constexpr UINT RVM_HITTEST = RVM_FIRST + 35;         // 0, RVHITTESTINFO* -> row or -1
inline constexpr UINT RVM_GETITEMRECT = RVM_FIRST + 36;     // row, RECT* -> BOOL (FALSE when not on screen)
inline constexpr UINT RVM_GETCELLRECT = RVM_FIRST + 37;     // row, RECT* (in: left = column id) -> BOOL
inline constexpr UINT RVM_SETPROPERTY = RVM_FIRST + 38;     // RVP_*, value -> BOOL
inline constexpr UINT RVM_GETPROPERTY = RVM_FIRST + 39;     // RVP_* -> value
inline constexpr UINT RVM_SETCOLOR = RVM_FIRST + 40;        // palette index, COLORREF -> index, or -1 outside the palette
inline constexpr UINT RVM_GETCOLOR = RVM_FIRST + 41;        // palette index -> COLORREF (CLR_INVALID outside)
inline constexpr UINT RVM_SETBKCOLOR = RVM_FIRST + 42;      // 0, COLORREF -> previous
inline constexpr UINT RVM_SETALTCOLOR = RVM_FIRST + 43;     // 0, COLORREF -> previous (RVS_SHOWALTERNATE rows)
inline constexpr UINT RVM_SETEMPTYTEXT = RVM_FIRST + 44;    // 0, LPCWSTR -> TRUE
inline constexpr UINT RVM_SETMARGIN = RVM_FIRST + 45;       // pixels -> previous
inline constexpr UINT RVM_SETIMAGELIST = RVM_FIRST + 46;    // 0, HIMAGELIST -> previous
inline constexpr UINT RVM_GETHEADER = RVM_FIRST + 47;       // -> the header window
inline constexpr UINT RVM_SETVIEWMODE = RVM_FIRST + 48;     // RVV_*, icon cell width (0 keeps) -> previous mode
inline constexpr UINT RVM_EDITITEM = RVM_FIRST + 49;        // row, column id -> BOOL (editor shown)
inline constexpr UINT RVM_ENDEDIT = RVM_FIRST + 50;         // accept -> BOOL (an editor was open)
inline constexpr UINT RVM_GETEDITOR = RVM_FIRST + 51;       // -> the open editor window or 0
inline constexpr UINT RVM_UPDATESCROLL = RVM_FIRST + 52;    // applies the scroll positions again
inline constexpr UINT RVM_SETTYPEAHEAD = RVM_FIRST + 53;    // enable -> previous (search in the sort column)
// Owner data: inserts a row at wParam with state lParam (RVIS_SELECTED selects it without
// notifications); selection, current row and anchor move with the rows after it. -> row or -1.
inline constexpr UINT RVM_INSERTROW = RVM_FIRST + 54;
// Widens a shown column to its widest cell over all rows (never narrower, within its limits) and
// marks it RVCFEX_AUTOWIDTH; a RVCFEX_FIXEDWIDTH column keeps its width. id -> width, or -1 when
// the column is not shown. A double-click on a header divider does the same.
inline constexpr UINT RVM_AUTOSIZECOLUMN = RVM_FIRST + 55;
// Ties a list box to the report as its column chooser (0, HWND; null unties): the report keeps it
// filled with the captions of the columns it may show and does not (excluded ones never), each
// item's data being the column id. Dragging an item onto the header shows the column where it
// is dropped; a double-click shows it at the end. -> TRUE
inline constexpr UINT RVM_SETCOLUMNCHOOSER = RVM_FIRST + 56;
inline constexpr UINT RVM_FINDCOLUMNINDEX = RVM_FIRST + 57;  // id -> header item index, or -1 when not shown

// RVM_SELECTITEM flags (wParam row, lParam flags).
inline constexpr LPARAM RVSI_SELECT = 0x1;     // select (else deselect)
inline constexpr LPARAM RVSI_EXCLUSIVE = 0x2;  // every other row is deselected
inline constexpr LPARAM RVSI_NOTIFY = 0x4;     // send the selection notifications

// View modes.
inline constexpr WPARAM RVV_REPORT = 0;
inline constexpr WPARAM RVV_ICON = 1;

// Properties (RVM_SETPROPERTY).
inline constexpr WPARAM RVP_SPACING = 1;         // header text spacing in pixels
inline constexpr WPARAM RVP_NODROPCURSOR = 4;    // cursor shown while a header item is dragged where it cannot drop
inline constexpr WPARAM RVP_TOOLTIPS = 6;        // header tooltips on (1) or off (0)
inline constexpr WPARAM RVP_FITCOLUMNS = 7;      // 1: columns are sized to fill the width (done at once)
inline constexpr WPARAM RVP_SECONDLINE = 9;      // 1: each row has a second text line (drawn as a preview)

inline constexpr int kReportPaletteSize = 16;

// ---- Notifications (WM_NOTIFY codes).
inline constexpr UINT RVN_FIRST = 0u - 2048;
inline constexpr UINT RVN_ITEMCLICK = RVN_FIRST - 1;         // NMREPORTVIEW; non-zero: the parent takes the click
inline constexpr UINT RVN_ITEMDBCLICK = RVN_FIRST - 2;       // NMREPORTVIEW
inline constexpr UINT RVN_SELECTIONCHANGING = RVN_FIRST - 3; // NMREPORTVIEW (nState new, nOldState); non-zero keeps the row
inline constexpr UINT RVN_SELECTIONCHANGED = RVN_FIRST - 4;  // NMREPORTVIEW
inline constexpr UINT RVN_HEADERCLICK = RVN_FIRST - 5;       // NMREPORTVIEW (iSubItem = column id)
inline constexpr UINT RVN_ITEMDRAWPREVIEW = RVN_FIRST - 6;   // NMRVDRAWPREVIEW: the owner draws a preview area
inline constexpr UINT RVN_ITEMDELETED = RVN_FIRST - 7;       // NMRVITEMDELETED: a stored row is going (its data with it)
inline constexpr UINT RVN_ITEMCALLBACK = RVN_FIRST - 8;      // NMRVITEMCALLBACK: fill the record
inline constexpr UINT RVN_BEGINITEMEDIT = RVN_FIRST - 9;     // NMRVITEMEDIT: fill the editor; non-zero cancels
inline constexpr UINT RVN_ENDITEMEDIT = RVN_FIRST - 10;      // NMRVITEMEDIT: final key and text
inline constexpr UINT RVN_KEYDOWN = RVN_FIRST - 11;          // NMRVKEYDOWN: before the control's own handling; non-zero takes the key
inline constexpr UINT RVN_LAYOUTCHANGED = RVN_FIRST - 12;    // NMREPORTVIEW: a column was shown, hidden, sized or moved
inline constexpr UINT RVN_HEADERRCLICK = RVN_FIRST - 26;     // NMREPORTVIEW
inline constexpr UINT RVN_BEGINDRAG = RVN_FIRST - 27;        // NMREPORTVIEW
inline constexpr UINT RVN_ITEMRCLICK = RVN_FIRST - 28;       // NMREPORTVIEW

// Hit information of a notification.
typedef struct tagNMREPORTVIEW {
  NMHDR hdr;
  POINT point;     // client coordinates
  UINT nKeys;      // MK_* flags
  int iItem;       // row or -1
  int iSubItem;    // column identifier or -1
  UINT nFlags;     // RVHT_*
  UINT nState;     // selection notifications: the row's new state
  UINT nOldState;  // selection notifications: the row's state before
} NMREPORTVIEW, *LPNMREPORTVIEW;

// RVN_ITEMCALLBACK asks for one cell (iItem, iSubItem = column id) with nMask = text, colours,
// image and check; unanswered fields keep -1 (none). The owner adds RVIM_STATE and RVIM_PREVIEW
// to nMask when it gives state bits or a preview height for the row. The answer is cached per row
// until the row is invalidated.
typedef struct tagNMRVITEMCALLBACK {
  NMHDR hdr;
  RVITEM item;
} NMRVITEMCALLBACK, *LPNMRVITEMCALLBACK;

typedef struct tagNMRVITEMEDIT {
  NMHDR hdr;
  int iItem;
  int iSubItem;      // column identifier
  HWND hEditor;      // the Edit or ComboBox child
  UINT nKey;         // end: VK_RETURN, VK_ESCAPE, VK_TAB, or 0 when the editor lost the focus
  LPCWSTR lpszText;  // end: the editor's text
} NMRVITEMEDIT, *LPNMRVITEMEDIT;

// A stored row deleted by RVM_DELETEITEM, RVM_DELETEALLITEMS or with the window: the owner
// releases what the row's data refers to. Both records start with the hit information (rv.iItem
// the row, -1 for a key), as every code of the control's range does.
typedef struct tagNMRVITEMDELETED {
  NMREPORTVIEW rv;
  LPARAM lParam;
} NMRVITEMDELETED, *LPNMRVITEMDELETED;

typedef struct tagNMRVKEYDOWN {
  NMREPORTVIEW rv;
  WORD wVKey;
  UINT flags;  // the key message's lParam
} NMRVKEYDOWN, *LPNMRVKEYDOWN;

typedef struct tagNMRVDRAWPREVIEW {
  NMHDR hdr;
  HDC hDC;
  RECT rect;  // the preview area, client coordinates
  int iItem;
  UINT nState;
} NMRVDRAWPREVIEW, *LPNMRVDRAWPREVIEW;

// Child identifiers of the header and the editors.
inline constexpr int kReportHeaderId = 1;
inline constexpr int kReportEditId = 2;
inline constexpr int kReportComboId = 3;
