// The common controls: InitCommonControls/InitCommonControlsEx register their window classes
// (by ICC_ group, as on Windows; calling again is harmless), and the class names. Each control's
// messages, styles and notifications are in its own header, included here.
#pragma once

#include "win32/winuser.h"

inline constexpr DWORD ICC_LISTVIEW_CLASSES = 0x00000001;  // list view, header
inline constexpr DWORD ICC_TREEVIEW_CLASSES = 0x00000002;  // tree view, tooltip
inline constexpr DWORD ICC_BAR_CLASSES = 0x00000004;       // toolbar, status bar, trackbar, tooltip
inline constexpr DWORD ICC_TAB_CLASSES = 0x00000008;       // tab, tooltip
inline constexpr DWORD ICC_UPDOWN_CLASS = 0x00000010;
inline constexpr DWORD ICC_PROGRESS_CLASS = 0x00000020;
inline constexpr DWORD ICC_HOTKEY_CLASS = 0x00000040;
inline constexpr DWORD ICC_ANIMATE_CLASS = 0x00000080;
inline constexpr DWORD ICC_WIN95_CLASSES = 0x000000FF;
inline constexpr DWORD ICC_DATE_CLASSES = 0x00000100;  // month calendar, date/time picker
inline constexpr DWORD ICC_USEREX_CLASSES = 0x00000200;
inline constexpr DWORD ICC_COOL_CLASSES = 0x00000400;
inline constexpr DWORD ICC_INTERNET_CLASSES = 0x00000800;
inline constexpr DWORD ICC_PAGESCROLLER_CLASS = 0x00001000;
inline constexpr DWORD ICC_NATIVEFNTCTL_CLASS = 0x00002000;
inline constexpr DWORD ICC_STANDARD_CLASSES = 0x00004000;
inline constexpr DWORD ICC_LINK_CLASS = 0x00008000;

typedef struct tagINITCOMMONCONTROLSEX {
  DWORD dwSize;
  DWORD dwICC;
} INITCOMMONCONTROLSEX, *LPINITCOMMONCONTROLSEX;

// Registers the ICC_WIN95_CLASSES group.
void InitCommonControls();
// FALSE when dwSize is not the size of the structure.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce);

inline constexpr const char16_t* PROGRESS_CLASSW = u"msctls_progress32";
inline constexpr const char16_t* TRACKBAR_CLASSW = u"msctls_trackbar32";
inline constexpr const char16_t* UPDOWN_CLASSW = u"msctls_updown32";
inline constexpr const char16_t* WC_TABCONTROLW = u"SysTabControl32";
inline constexpr const char16_t* STATUSCLASSNAMEW = u"msctls_statusbar32";
inline constexpr const char16_t* TOOLTIPS_CLASSW = u"tooltips_class32";
inline constexpr const char16_t* WC_HEADERW = u"SysHeader32";
inline constexpr const char16_t* DATETIMEPICK_CLASSW = u"SysDateTimePick32";
inline constexpr const char16_t* MONTHCAL_CLASSW = u"SysMonthCal32";
inline constexpr const char16_t* ANIMATE_CLASSW = u"SysAnimate32";
inline constexpr const char16_t* WC_LISTVIEWW = u"SysListView32";
inline constexpr const char16_t* WC_TREEVIEWW = u"SysTreeView32";
inline constexpr const char16_t* TOOLBARCLASSNAMEW = u"ToolbarWindow32";
inline constexpr const char16_t* REBARCLASSNAMEW = u"ReBarWindow32";
inline constexpr const char16_t* PROGRESS_CLASS = PROGRESS_CLASSW;
inline constexpr const char16_t* TRACKBAR_CLASS = TRACKBAR_CLASSW;
inline constexpr const char16_t* UPDOWN_CLASS = UPDOWN_CLASSW;
inline constexpr const char16_t* WC_TABCONTROL = WC_TABCONTROLW;
inline constexpr const char16_t* STATUSCLASSNAME = STATUSCLASSNAMEW;
inline constexpr const char16_t* TOOLTIPS_CLASS = TOOLTIPS_CLASSW;
inline constexpr const char16_t* WC_HEADER = WC_HEADERW;
inline constexpr const char16_t* DATETIMEPICK_CLASS = DATETIMEPICK_CLASSW;
inline constexpr const char16_t* MONTHCAL_CLASS = MONTHCAL_CLASSW;
inline constexpr const char16_t* ANIMATE_CLASS = ANIMATE_CLASSW;
inline constexpr const char16_t* WC_LISTVIEW = WC_LISTVIEWW;
inline constexpr const char16_t* WC_TREEVIEW = WC_TREEVIEWW;
inline constexpr const char16_t* TOOLBARCLASSNAME = TOOLBARCLASSNAMEW;
inline constexpr const char16_t* REBARCLASSNAME = REBARCLASSNAMEW;

// Messages every common control answers.
inline constexpr UINT CCM_FIRST = 0x2000;
inline constexpr UINT CCM_SETBKCOLOR = CCM_FIRST + 1;
inline constexpr UINT CCM_SETUNICODEFORMAT = CCM_FIRST + 5;
inline constexpr UINT CCM_GETUNICODEFORMAT = CCM_FIRST + 6;

// Styles common to the bar controls (status bar, toolbar, header placement).
inline constexpr DWORD CCS_TOP = 0x00000001;
inline constexpr DWORD CCS_NOMOVEY = 0x00000002;
inline constexpr DWORD CCS_BOTTOM = 0x00000003;
inline constexpr DWORD CCS_NORESIZE = 0x00000004;
inline constexpr DWORD CCS_NOPARENTALIGN = 0x00000008;
inline constexpr DWORD CCS_ADJUSTABLE = 0x00000020;
inline constexpr DWORD CCS_NODIVIDER = 0x00000040;
inline constexpr DWORD CCS_VERT = 0x00000080;

// Notification code ranges.
inline constexpr UINT NM_CUSTOMDRAW = NM_FIRST - 12;
inline constexpr UINT NM_HOVER = NM_FIRST - 13;
inline constexpr UINT UDN_FIRST = 0u - 721;
inline constexpr UINT TCN_FIRST = 0u - 550;
inline constexpr UINT HDN_FIRST = 0u - 300;
inline constexpr UINT TTN_FIRST = 0u - 520;
inline constexpr UINT SBN_FIRST = 0u - 880;
inline constexpr UINT DTN_FIRST = 0u - 740;
inline constexpr UINT DTN_FIRST2 = 0u - 753;
inline constexpr UINT MCN_FIRST = 0u - 746;
inline constexpr UINT LVN_FIRST = 0u - 100;
inline constexpr UINT TVN_FIRST = 0u - 400;
inline constexpr UINT TBN_FIRST = 0u - 700;
inline constexpr UINT RBN_FIRST = 0u - 831;

// Custom draw (NM_CUSTOMDRAW), shared by the list view, tree view, toolbar and trackbar: the
// control asks at each stage; the answer says what it wants to hear next or that the parent drew.
inline constexpr DWORD CDDS_PREPAINT = 0x00000001;
inline constexpr DWORD CDDS_POSTPAINT = 0x00000002;
inline constexpr DWORD CDDS_PREERASE = 0x00000003;
inline constexpr DWORD CDDS_POSTERASE = 0x00000004;
inline constexpr DWORD CDDS_ITEM = 0x00010000;
inline constexpr DWORD CDDS_ITEMPREPAINT = CDDS_ITEM | CDDS_PREPAINT;
inline constexpr DWORD CDDS_ITEMPOSTPAINT = CDDS_ITEM | CDDS_POSTPAINT;
inline constexpr DWORD CDDS_SUBITEM = 0x00020000;
inline constexpr LRESULT CDRF_DODEFAULT = 0x00000000;
inline constexpr LRESULT CDRF_NEWFONT = 0x00000002;
inline constexpr LRESULT CDRF_SKIPDEFAULT = 0x00000004;
inline constexpr LRESULT CDRF_DOERASE = 0x00000008;
inline constexpr LRESULT CDRF_SKIPPOSTPAINT = 0x00000100;
inline constexpr LRESULT CDRF_NOTIFYPOSTPAINT = 0x00000010;
inline constexpr LRESULT CDRF_NOTIFYITEMDRAW = 0x00000020;
inline constexpr LRESULT CDRF_NOTIFYSUBITEMDRAW = 0x00000020;
inline constexpr LRESULT CDRF_NOTIFYPOSTERASE = 0x00000040;
inline constexpr UINT CDIS_SELECTED = 0x0001;
inline constexpr UINT CDIS_GRAYED = 0x0002;
inline constexpr UINT CDIS_DISABLED = 0x0004;
inline constexpr UINT CDIS_CHECKED = 0x0008;
inline constexpr UINT CDIS_FOCUS = 0x0010;
inline constexpr UINT CDIS_DEFAULT = 0x0020;
inline constexpr UINT CDIS_HOT = 0x0040;
inline constexpr UINT CDIS_MARKED = 0x0080;
inline constexpr UINT CDIS_INDETERMINATE = 0x0100;

typedef struct tagNMCUSTOMDRAWINFO {
  NMHDR hdr;
  DWORD dwDrawStage;
  HDC hdc;
  RECT rc;
  DWORD_PTR dwItemSpec;
  UINT uItemState;
  LPARAM lItemlParam;
} NMCUSTOMDRAW, *LPNMCUSTOMDRAW;

// Image indexes of list-view, tree-view and toolbar items: ask the parent, or no image.
inline constexpr int I_IMAGECALLBACK = -1;
inline constexpr int I_IMAGENONE = -2;
// The state-image index (1-based) in an item's state bits.
inline constexpr UINT INDEXTOSTATEIMAGEMASK(UINT i) { return i << 12; }

// Key notifications of the list view, tree view and toolbar (NM_KEYDOWN and friends).
typedef struct tagNMKEY {
  NMHDR hdr;
  UINT nVKey;
  UINT uFlags;
} NMKEY, *LPNMKEY;

#include "win32/progress.h"
#include "win32/trackbar.h"
#include "win32/updown.h"
#include "win32/tabctrl.h"
#include "win32/statusbar.h"
#include "win32/header.h"
#include "win32/tooltip.h"
#include "win32/monthcal.h"
#include "win32/datetime.h"
#include "win32/animate.h"
#include "win32/prsht.h"
#include "win32/listview.h"
#include "win32/treeview.h"
#include "win32/toolbar.h"
#include "win32/rebar.h"
