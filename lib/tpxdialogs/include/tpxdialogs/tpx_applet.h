// The connection settings applet module ("TpxCfg.cpl"): its control-panel entry and the control
// panel's side of it (what "rundll32 shell32.dll,Control_RunDLL <path>" does).
#pragma once

#include <string>
#include <vector>

#include "afxwin.h"
#include "win32/winuser.h"

// Control-panel messages and the entry's record.
inline constexpr UINT CPL_INIT = 1;
inline constexpr UINT CPL_GETCOUNT = 2;
inline constexpr UINT CPL_INQUIRE = 3;
inline constexpr UINT CPL_SELECT = 4;
inline constexpr UINT CPL_DBLCLK = 5;
inline constexpr UINT CPL_STOP = 6;
inline constexpr UINT CPL_EXIT = 7;
inline constexpr UINT CPL_NEWINQUIRE = 8;

typedef struct tagCPLINFO {
  int idIcon;
  int idName;
  int idInfo;
  LONG_PTR lData;
} CPLINFO, *LPCPLINFO;

// The applet's application object, so that its resources and message boxes work. The one
// process holds one module state: CPL_INIT makes it (module handle and command line of the
// process, window hidden) only in a host without an application object of its own, and CPL_EXIT
// gives it up. It handles no messages of its own.
class CTpxCfgApp : public CWinApp {};

namespace tpxdlg {

// Resource ids of the applet's own texts and pictures.
inline constexpr UINT kAppletName = 1;
inline constexpr UINT kAppletDescription = 2;
inline constexpr UINT kAppletCaption = 3;
inline constexpr UINT kAppletNotInstalled = 100;
inline constexpr UINT kAppletServiceStopped = 101;
inline constexpr UINT kAppletCannotConnect = 1105;
inline constexpr UINT kAppletSheetFailed = 1106;
inline constexpr UINT kAppletIcon = 1000;
inline constexpr UINT kAppletBitmap = 1003;

using AppletProc = LONG (*)(HWND parent, UINT message, LPARAM lParam1, LPARAM lParam2);

// The control-panel entry of the module.
LONG CALLBACK CPlApplet(HWND parent, UINT message, LPARAM lParam1, LPARAM lParam2);
// The checks around the configuration sheet (installed, service started), the library started
// under "TpxCfg" with `host` unless the process has it started, and the sheet. True on OK.
bool AppletConfigure(HWND parent, HMODULE host);
// The program's file name without folder and extension, empty when it cannot be read.
std::string CallingProgramName();

// The control panel's run of an applet module: loads it, sends CPL_INIT, CPL_GETCOUNT,
// CPL_INQUIRE for each applet, CPL_DBLCLK for the first, CPL_STOP for each and CPL_EXIT, and
// unloads it. `results` (may be null) gets each message's result in order. 0 when it ran; 2 the
// module does not load, 3 it has no CPlApplet, 4 CPL_INIT refused.
int RunControlPanelApplet(const std::string& path, HWND parent, std::vector<LONG>* results);

}  // namespace tpxdlg
