// Property sheets: a dialog holding pages (child dialogs made from templates) behind a tab
// control, or a wizard that shows one page at a time with Back/Next/Finish. Pages are created the
// first time they are shown; each hears of the sheet through WM_NOTIFY with a PSHNOTIFY record and
// answers through DWLP_MSGRESULT. A modal sheet runs its own loop and returns 1 when changes were
// applied (OK, Apply, Finish), 0 when none were, -1 when it could not be made.
#pragma once

#include "win32/dialog.h"
#include "win32/message.h"  // the PropSheet_ macros
#include "win32/winuser.h"

struct PropSheetPage;
using HPROPSHEETPAGE = PropSheetPage*;

typedef struct _PROPSHEETPAGEW PROPSHEETPAGEW, *LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;
typedef UINT(CALLBACK* LPFNPSPCALLBACKW)(HWND hwnd, UINT uMsg, LPPROPSHEETPAGEW ppsp);
typedef int(CALLBACK* PFNPROPSHEETCALLBACK)(HWND hwnd, UINT uMsg, LPARAM lParam);

struct _PROPSHEETPAGEW {
  DWORD dwSize;
  DWORD dwFlags;
  HINSTANCE hInstance;
  union {
    LPCWSTR pszTemplate;
    LPCDLGTEMPLATE pResource;  // PSP_DLGINDIRECT
  };
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszTitle;  // PSP_USETITLE; else the template's caption
  DLGPROC pfnDlgProc;
  LPARAM lParam;
  LPFNPSPCALLBACKW pfnCallback;  // PSP_USECALLBACK
  UINT* pcRefParent;
  LPCWSTR pszHeaderTitle;     // PSP_USEHEADERTITLE
  LPCWSTR pszHeaderSubTitle;  // PSP_USEHEADERSUBTITLE
};
using PROPSHEETPAGE = PROPSHEETPAGEW;
using LPCPROPSHEETPAGE = LPCPROPSHEETPAGEW;

typedef struct _PROPSHEETHEADERW {
  DWORD dwSize;
  DWORD dwFlags;
  HWND hwndParent;
  HINSTANCE hInstance;
  union {
    HICON hIcon;
    LPCWSTR pszIcon;
  };
  LPCWSTR pszCaption;
  UINT nPages;
  union {
    UINT nStartPage;
    LPCWSTR pStartPage;  // PSH_USEPSTARTPAGE: the title of the first page shown
  };
  union {
    LPCPROPSHEETPAGEW ppsp;  // PSH_PROPSHEETPAGE: nPages records of dwSize bytes each
    HPROPSHEETPAGE* phpage;
  };
  PFNPROPSHEETCALLBACK pfnCallback;  // PSH_USECALLBACK
  union {
    HBITMAP hbmWatermark;
    LPCWSTR pszbmWatermark;
  };
  HPALETTE hplWatermark;
  union {
    HBITMAP hbmHeader;
    LPCWSTR pszbmHeader;
  };
} PROPSHEETHEADERW, *LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;
using PROPSHEETHEADER = PROPSHEETHEADERW;

inline constexpr DWORD PSP_DEFAULT = 0x00000000;
inline constexpr DWORD PSP_DLGINDIRECT = 0x00000001;
inline constexpr DWORD PSP_USEHICON = 0x00000002;
inline constexpr DWORD PSP_USEICONID = 0x00000004;
inline constexpr DWORD PSP_USETITLE = 0x00000008;
inline constexpr DWORD PSP_RTLREADING = 0x00000010;
inline constexpr DWORD PSP_HASHELP = 0x00000020;
inline constexpr DWORD PSP_USEREFPARENT = 0x00000040;
inline constexpr DWORD PSP_USECALLBACK = 0x00000080;
inline constexpr DWORD PSP_PREMATURE = 0x00000400;
inline constexpr DWORD PSP_HIDEHEADER = 0x00000800;
inline constexpr DWORD PSP_USEHEADERTITLE = 0x00001000;
inline constexpr DWORD PSP_USEHEADERSUBTITLE = 0x00002000;

inline constexpr UINT PSPCB_ADDREF = 0;
inline constexpr UINT PSPCB_RELEASE = 1;
inline constexpr UINT PSPCB_CREATE = 2;

inline constexpr DWORD PSH_DEFAULT = 0x00000000;
inline constexpr DWORD PSH_PROPTITLE = 0x00000001;
inline constexpr DWORD PSH_USEHICON = 0x00000002;
inline constexpr DWORD PSH_USEICONID = 0x00000004;
inline constexpr DWORD PSH_PROPSHEETPAGE = 0x00000008;
inline constexpr DWORD PSH_WIZARDHASFINISH = 0x00000010;
inline constexpr DWORD PSH_WIZARD = 0x00000020;
inline constexpr DWORD PSH_USEPSTARTPAGE = 0x00000040;
inline constexpr DWORD PSH_NOAPPLYNOW = 0x00000080;
inline constexpr DWORD PSH_USECALLBACK = 0x00000100;
inline constexpr DWORD PSH_HASHELP = 0x00000200;
inline constexpr DWORD PSH_MODELESS = 0x00000400;
inline constexpr DWORD PSH_RTLREADING = 0x00000800;
inline constexpr DWORD PSH_WIZARDCONTEXTHELP = 0x00001000;
inline constexpr DWORD PSH_WATERMARK = 0x00008000;
inline constexpr DWORD PSH_USEHBMWATERMARK = 0x00010000;
inline constexpr DWORD PSH_USEHPLWATERMARK = 0x00020000;
inline constexpr DWORD PSH_STRETCHWATERMARK = 0x00040000;
inline constexpr DWORD PSH_HEADER = 0x00080000;
inline constexpr DWORD PSH_USEHBMHEADER = 0x00100000;
inline constexpr DWORD PSH_USEPAGELANG = 0x00200000;
inline constexpr DWORD PSH_WIZARD_LITE = 0x00400000;
inline constexpr DWORD PSH_WIZARD97 = 0x01000000;
inline constexpr DWORD PSH_NOCONTEXTHELP = 0x02000000;

inline constexpr UINT PSCB_INITIALIZED = 1;
inline constexpr UINT PSCB_PRECREATE = 2;

// Control ids of the sheet's own windows.
inline constexpr int IDC_PROPSHEET_TAB = 0x3020;        // the tab control (12320)
inline constexpr int IDC_PROPSHEET_APPLYNOW = 0x3021;   // Apply (12321)
inline constexpr int IDC_PROPSHEET_BACK = 0x3023;       // Back (12323)
inline constexpr int IDC_PROPSHEET_NEXT = 0x3024;       // Next (12324)
inline constexpr int IDC_PROPSHEET_FINISH = 0x3025;     // Finish (12325)
inline constexpr int IDC_PROPSHEET_SEPARATOR = 0x3026;  // the wizard's line above the buttons (12326)
inline constexpr int IDC_PROPSHEET_HELP = 9;            // Help (IDHELP)

inline constexpr UINT PSM_SETCURSEL = WM_USER + 101;  // wParam index or lParam page handle
inline constexpr UINT PSM_REMOVEPAGE = WM_USER + 102;
inline constexpr UINT PSM_ADDPAGE = WM_USER + 103;
inline constexpr UINT PSM_CHANGED = WM_USER + 104;  // wParam the page
inline constexpr UINT PSM_RESTARTWINDOWS = WM_USER + 105;
inline constexpr UINT PSM_REBOOTSYSTEM = WM_USER + 106;
inline constexpr UINT PSM_CANCELTOCLOSE = WM_USER + 107;
inline constexpr UINT PSM_QUERYSIBLINGS = WM_USER + 108;
inline constexpr UINT PSM_UNCHANGED = WM_USER + 109;
inline constexpr UINT PSM_APPLY = WM_USER + 110;
inline constexpr UINT PSM_SETWIZBUTTONS = WM_USER + 112;
inline constexpr UINT PSM_PRESSBUTTON = WM_USER + 113;
inline constexpr UINT PSM_SETCURSELID = WM_USER + 114;
inline constexpr UINT PSM_GETTABCONTROL = WM_USER + 116;
inline constexpr UINT PSM_ISDIALOGMESSAGE = WM_USER + 117;
inline constexpr UINT PSM_GETCURRENTPAGEHWND = WM_USER + 118;
inline constexpr UINT PSM_SETTITLEW = WM_USER + 120;  // wParam PSH_PROPTITLE, lParam text or string id
inline constexpr UINT PSM_SETFINISHTEXTW = WM_USER + 121;
inline constexpr UINT PSM_HWNDTOINDEX = WM_USER + 129;
inline constexpr UINT PSM_INDEXTOHWND = WM_USER + 130;
inline constexpr UINT PSM_PAGETOINDEX = WM_USER + 131;
inline constexpr UINT PSM_INDEXTOPAGE = WM_USER + 132;
inline constexpr UINT PSM_IDTOINDEX = WM_USER + 133;
inline constexpr UINT PSM_INDEXTOID = WM_USER + 134;
inline constexpr UINT PSM_GETRESULT = WM_USER + 135;
inline constexpr UINT PSM_SETTITLE = PSM_SETTITLEW;
inline constexpr UINT PSM_SETFINISHTEXT = PSM_SETFINISHTEXTW;

inline constexpr DWORD PSWIZB_BACK = 0x00000001;
inline constexpr DWORD PSWIZB_NEXT = 0x00000002;
inline constexpr DWORD PSWIZB_FINISH = 0x00000004;
inline constexpr DWORD PSWIZB_DISABLEDFINISH = 0x00000008;

inline constexpr int PSBTN_BACK = 0;
inline constexpr int PSBTN_NEXT = 1;
inline constexpr int PSBTN_FINISH = 2;
inline constexpr int PSBTN_OK = 3;
inline constexpr int PSBTN_APPLYNOW = 4;
inline constexpr int PSBTN_CANCEL = 5;
inline constexpr int PSBTN_HELP = 6;

inline constexpr INT_PTR ID_PSRESTARTWINDOWS = 0x2;
inline constexpr INT_PTR ID_PSREBOOTSYSTEM = ID_PSRESTARTWINDOWS | 0x1;

inline constexpr UINT PSN_FIRST = 0u - 200;
inline constexpr UINT PSN_SETACTIVE = PSN_FIRST - 0;
inline constexpr UINT PSN_KILLACTIVE = PSN_FIRST - 1;
inline constexpr UINT PSN_APPLY = PSN_FIRST - 2;
inline constexpr UINT PSN_RESET = PSN_FIRST - 3;
inline constexpr UINT PSN_HELP = PSN_FIRST - 5;
inline constexpr UINT PSN_WIZBACK = PSN_FIRST - 6;
inline constexpr UINT PSN_WIZNEXT = PSN_FIRST - 7;
inline constexpr UINT PSN_WIZFINISH = PSN_FIRST - 8;
inline constexpr UINT PSN_QUERYCANCEL = PSN_FIRST - 9;

inline constexpr LRESULT PSNRET_NOERROR = 0;
inline constexpr LRESULT PSNRET_INVALID = 1;
inline constexpr LRESULT PSNRET_INVALID_NOCHANGEPAGE = 2;

// The record of every PSN_ notification. lParam: for PSN_APPLY TRUE when OK (or Close) ends
// the sheet, FALSE for Apply; for PSN_RESET TRUE when the sheet's close box ends it.
typedef struct _PSHNOTIFY {
  NMHDR hdr;
  LPARAM lParam;
} PSHNOTIFY, *LPPSHNOTIFY;

// Copies the record (dwSize bytes, so data an application appends travels with it); the page's
// dialog receives the copy's address as WM_INITDIALOG's lParam. Null for a bad record.
HPROPSHEETPAGE CreatePropertySheetPageW(LPCPROPSHEETPAGEW constPropSheetPagePointer);
// For a page never added to a sheet; a sheet destroys its pages itself.
BOOL DestroyPropertySheetPage(HPROPSHEETPAGE hPSPage);
// Modal: 1 when changes were applied, 0 when none, -1 on error. PSH_MODELESS: the sheet window,
// which the caller's loop feeds through PSM_ISDIALOGMESSAGE and destroys once
// PSM_GETCURRENTPAGEHWND answers null.
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW lppsph);

inline HPROPSHEETPAGE CreatePropertySheetPage(LPCPROPSHEETPAGEW p) { return CreatePropertySheetPageW(p); }
inline INT_PTR PropertySheet(LPCPROPSHEETHEADERW h) { return PropertySheetW(h); }

#define PropSheet_SetWizButtons(hDlg, dwFlags) \
  PostMessageW(hDlg, PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(dwFlags))
#define PropSheet_Changed(hDlg, hwnd) \
  SendMessageW(hDlg, PSM_CHANGED, reinterpret_cast<WPARAM>(hwnd), 0)
#define PropSheet_UnChanged(hDlg, hwnd) \
  SendMessageW(hDlg, PSM_UNCHANGED, reinterpret_cast<WPARAM>(hwnd), 0)
#define PropSheet_SetCurSel(hDlg, hpage, index) \
  SendMessageW(hDlg, PSM_SETCURSEL, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(hpage))
#define PropSheet_GetCurrentPageHwnd(hDlg) \
  reinterpret_cast<HWND>(SendMessageW(hDlg, PSM_GETCURRENTPAGEHWND, 0, 0))
#define PropSheet_PressButton(hDlg, iButton) \
  PostMessageW(hDlg, PSM_PRESSBUTTON, static_cast<WPARAM>(iButton), 0)
#define PropSheet_QuerySiblings(hDlg, wParam, lParam) \
  SendMessageW(hDlg, PSM_QUERYSIBLINGS, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam))
