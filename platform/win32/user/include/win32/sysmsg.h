// System messages and window states of the window core beyond the basic ones: the move/size
// loop's messages, system colour, setting and display changes, window icons, mouse tracking,
// layered windows, flashing and animation, and the activity clock.
#pragma once

#include <vector>

#include "win32/winuser.h"

// The move/size loop.
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_MOVING = 0x0216;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
// wParam of WM_SIZING: the edge being dragged.
inline constexpr WPARAM WMSZ_LEFT = 1;
inline constexpr WPARAM WMSZ_RIGHT = 2;
inline constexpr WPARAM WMSZ_TOP = 3;
inline constexpr WPARAM WMSZ_TOPLEFT = 4;
inline constexpr WPARAM WMSZ_TOPRIGHT = 5;
inline constexpr WPARAM WMSZ_BOTTOM = 6;
inline constexpr WPARAM WMSZ_BOTTOMLEFT = 7;
inline constexpr WPARAM WMSZ_BOTTOMRIGHT = 8;

// Changes of the system.
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_SETTINGCHANGE = 0x001A;
inline constexpr UINT WM_WININICHANGE = WM_SETTINGCHANGE;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
inline constexpr UINT WM_THEMECHANGED = 0x031A;
// F1 help. F1 on the focus window sends it WM_HELP with a HELPINFO; the default handling passes
// WM_HELP on to the parent of a child and to the owner of a top-level window. The class
// library's frames ask for help on a command with WM_COMMANDHELP (lParam the help context, 0
// for the current one) and on a point with WM_HELPHITTEST.
inline constexpr UINT WM_HELP = 0x0053;
inline constexpr UINT WM_COMMANDHELP = 0x0365;
inline constexpr UINT WM_HELPHITTEST = 0x0366;
inline constexpr int HELPINFO_WINDOW = 0x0001;
inline constexpr int HELPINFO_MENUITEM = 0x0002;

typedef struct tagHELPINFO {
  UINT cbSize;
  int iContextType;  // HELPINFO_WINDOW or HELPINFO_MENUITEM
  int iCtrlId;
  HANDLE hItemHandle;
  DWORD_PTR dwContextId;
  POINT MousePos;  // screen coordinates
} HELPINFO, *LPHELPINFO;

namespace win32 {
// Sends WM_HELP for `window` (a control, or a menu item of its menu when `menuItem`) as F1
// does: the HELPINFO names the window, its id (or the item's) and the point. Returns the
// window's answer.
LRESULT SendHelpMessage(HWND window, POINT screen, bool menuItem = false, int menuId = 0);
}  // namespace win32

// Window icons.
inline constexpr UINT WM_GETICON = 0x007F;
inline constexpr UINT WM_SETICON = 0x0080;
inline constexpr WPARAM ICON_SMALL = 0;
inline constexpr WPARAM ICON_BIG = 1;
inline constexpr WPARAM ICON_SMALL2 = 2;

// Class styles accepted for their look (a shadow, saved bits); nothing differs headless.
inline constexpr UINT CS_SAVEBITS = 0x0800;
inline constexpr UINT CS_DROPSHADOW = 0x00020000;

// Dialog and help ids.
inline constexpr int IDHELP = 9;
inline constexpr UINT HELP_CONTEXT = 0x0001;

// SystemParametersInfo actions beyond the screen model's.
inline constexpr UINT SPI_GETICONMETRICS = 0x002D;
inline constexpr UINT SPI_SETICONMETRICS = 0x002E;
inline constexpr UINT SPI_GETGRADIENTCAPTIONS = 0x1008;
inline constexpr UINT SPIF_UPDATEINIFILE = 0x0001;
inline constexpr UINT SPIF_SENDCHANGE = 0x0002;

// Mouse tracking: WM_MOUSEHOVER after the pointer rests, WM_MOUSELEAVE when it leaves.
inline constexpr UINT WM_NCMOUSEHOVER = 0x02A0;
inline constexpr UINT WM_MOUSEHOVER = 0x02A1;
inline constexpr UINT WM_NCMOUSELEAVE = 0x02A2;
inline constexpr UINT WM_MOUSELEAVE = 0x02A3;
inline constexpr DWORD TME_HOVER = 0x00000001;
inline constexpr DWORD TME_LEAVE = 0x00000002;
inline constexpr DWORD TME_NONCLIENT = 0x00000010;
inline constexpr DWORD TME_QUERY = 0x40000000;
inline constexpr DWORD TME_CANCEL = 0x80000000;
inline constexpr DWORD HOVER_DEFAULT = 0xFFFFFFFF;

typedef struct tagTRACKMOUSEEVENT {
  DWORD cbSize;
  DWORD dwFlags;
  HWND hwndTrack;
  DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

// Hover time of HOVER_DEFAULT, in ms.
inline constexpr UINT kDefaultHoverTime = 400;

// One request per window: the later call replaces the kinds it names. Hover and leave are
// judged on the pointer the input injection reports and on the tick clock.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT lpEventTrack);
inline BOOL _TrackMouseEvent(LPTRACKMOUSEEVENT t) { return TrackMouseEvent(t); }

// The tick of the last keyboard or mouse input.
typedef struct tagLASTINPUTINFO {
  UINT cbSize;
  DWORD dwTime;
} LASTINPUTINFO, *PLASTINPUTINFO;
BOOL GetLastInputInfo(PLASTINPUTINFO plii);

// Layered windows: a constant alpha and/or colour key, or a per-pixel bitmap given by
// UpdateLayeredWindow; composed over what lies below when the screen is saved.
inline constexpr DWORD WS_EX_LAYERED = 0x00080000;
inline constexpr DWORD WS_EX_LAYOUTRTL = 0x00400000;
inline constexpr DWORD LWA_COLORKEY = 0x00000001;
inline constexpr DWORD LWA_ALPHA = 0x00000002;
inline constexpr DWORD ULW_COLORKEY = 0x00000001;
inline constexpr DWORD ULW_ALPHA = 0x00000002;
inline constexpr DWORD ULW_OPAQUE = 0x00000004;

#ifndef VELDRA_BLENDFUNCTION_DEFINED
#define VELDRA_BLENDFUNCTION_DEFINED
typedef struct _BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
} BLENDFUNCTION, *PBLENDFUNCTION;
inline constexpr BYTE AC_SRC_OVER = 0x00;
inline constexpr BYTE AC_SRC_ALPHA = 0x01;
#endif

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags);
BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags);
// Moves/sizes the window to pptDst/psize when given and takes its picture from hdcSrc at pptSrc
// (a copy: the source may go). The blend's constant alpha and ULW_COLORKEY apply as for
// SetLayeredWindowAttributes; ULW_ALPHA with AC_SRC_ALPHA also uses the source's alpha.
BOOL UpdateLayeredWindow(HWND hWnd, HDC hdcDst, POINT* pptDst, SIZE* psize, HDC hdcSrc,
                         POINT* pptSrc, COLORREF crKey, BLENDFUNCTION* pblend, DWORD dwFlags);

// AnimateWindow: shown or hidden at once (no frames to watch headless).
inline constexpr DWORD AW_HOR_POSITIVE = 0x00000001;
inline constexpr DWORD AW_HOR_NEGATIVE = 0x00000002;
inline constexpr DWORD AW_VER_POSITIVE = 0x00000004;
inline constexpr DWORD AW_VER_NEGATIVE = 0x00000008;
inline constexpr DWORD AW_CENTER = 0x00000010;
inline constexpr DWORD AW_HIDE = 0x00010000;
inline constexpr DWORD AW_ACTIVATE = 0x00020000;
inline constexpr DWORD AW_SLIDE = 0x00040000;
inline constexpr DWORD AW_BLEND = 0x00080000;
BOOL AnimateWindow(HWND hWnd, DWORD dwTime, DWORD dwFlags);

// FlashWindowEx: recorded (win32::TakeFlashes), nothing blinks.
inline constexpr DWORD FLASHW_STOP = 0;
inline constexpr DWORD FLASHW_CAPTION = 0x00000001;
inline constexpr DWORD FLASHW_TRAY = 0x00000002;
inline constexpr DWORD FLASHW_ALL = FLASHW_CAPTION | FLASHW_TRAY;
inline constexpr DWORD FLASHW_TIMER = 0x00000004;
inline constexpr DWORD FLASHW_TIMERNOFG = 0x0000000C;
typedef struct {
  UINT cbSize;
  HWND hwnd;
  DWORD dwFlags;
  UINT uCount;
  DWORD dwTimeout;
} FLASHWINFO, *PFLASHWINFO;
BOOL FlashWindowEx(PFLASHWINFO pfwi);
BOOL FlashWindow(HWND hWnd, BOOL bInvert);

// Ending the session: recorded (win32::TakeExitWindowsRequests) and refused with
// ERROR_PRIVILEGE_NOT_HELD; nothing here logs off or shuts the machine down.
inline constexpr UINT EWX_LOGOFF = 0x00000000;
inline constexpr UINT EWX_SHUTDOWN = 0x00000001;
inline constexpr UINT EWX_REBOOT = 0x00000002;
inline constexpr UINT EWX_FORCE = 0x00000004;
inline constexpr UINT EWX_POWEROFF = 0x00000008;
inline constexpr UINT EWX_FORCEIFHUNG = 0x00000010;
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason);

namespace win32 {

struct FlashCall {
  HWND hwnd;
  DWORD flags;
  UINT count;
  DWORD timeout;
};
// FlashWindowEx/FlashWindow calls since the last call; forgets them.
std::vector<FlashCall> TakeFlashes();

struct ExitWindowsCall {
  UINT flags;
  DWORD reason;
};
std::vector<ExitWindowsCall> TakeExitWindowsRequests();

// The screen as a user would see it: the visible top-level windows painted over the desktop
// colour from the bottom of the z-order up, layered windows blended over what lies below them
// (constant alpha: dst = src * a/255 + dst * (1 - a/255); a colour key leaves its pixels out;
// an UpdateLayeredWindow picture with per-pixel alpha is taken as premultiplied). `part` null
// saves the whole screen. FALSE with the last error set when the file cannot be written.
BOOL SaveScreenPng(const RECT* part, const char* utf8Path);

}  // namespace win32
