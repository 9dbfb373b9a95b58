// The desktop shell's programming interface: files dropped on a window, ShellExecute(Ex), file
// information and the system image list, file operations on folder trees, notification-area
// (tray) icons with balloons, and application bars docked to the screen edges.
// What the shell does behind these calls, and how a program or a test reads and replaces it,
// is in win32/shell_model.h.
#pragma once

#include "win32/clipboard.h"
#include "win32/registry.h"
#include "win32/window.h"
#include "win32/winuser.h"

// ---- Files dropped by the shell: a window says whether it takes them (WS_EX_ACCEPTFILES) and
// then receives WM_DROPFILES with an HDROP (win32/clipboard.h: DragQueryFile, DragFinish).
inline constexpr DWORD WS_EX_ACCEPTFILES = 0x00000010;
inline constexpr UINT WM_DROPFILES = 0x0233;

inline void DragAcceptFiles(HWND hWnd, BOOL fAccept) {
  const LONG ex = GetWindowLongW(hWnd, GWL_EXSTYLE);
  SetWindowLongW(hWnd, GWL_EXSTYLE, fAccept ? (ex | static_cast<LONG>(WS_EX_ACCEPTFILES)) : (ex & ~static_cast<LONG>(WS_EX_ACCEPTFILES)));
}

// ---- ShellExecute. Success returns a value above 32; failure one of these codes (and sets the
// last error).
inline constexpr UINT_PTR SE_ERR_FNF = 2;
inline constexpr UINT_PTR SE_ERR_PNF = 3;
inline constexpr UINT_PTR SE_ERR_ACCESSDENIED = 5;
inline constexpr UINT_PTR SE_ERR_OOM = 8;
inline constexpr UINT_PTR SE_ERR_BAD_FORMAT = 11;
inline constexpr UINT_PTR SE_ERR_SHARE = 26;
inline constexpr UINT_PTR SE_ERR_ASSOCINCOMPLETE = 27;
inline constexpr UINT_PTR SE_ERR_DDETIMEOUT = 28;
inline constexpr UINT_PTR SE_ERR_DDEFAIL = 29;
inline constexpr UINT_PTR SE_ERR_DDEBUSY = 30;
inline constexpr UINT_PTR SE_ERR_NOASSOC = 31;
inline constexpr UINT_PTR SE_ERR_DLLNOTFOUND = 32;

inline constexpr ULONG SEE_MASK_DEFAULT = 0x00000000;
inline constexpr ULONG SEE_MASK_CLASSNAME = 0x00000001;
inline constexpr ULONG SEE_MASK_CLASSKEY = 0x00000003;
inline constexpr ULONG SEE_MASK_IDLIST = 0x00000004;
inline constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
inline constexpr ULONG SEE_MASK_NOASYNC = 0x00000100;
inline constexpr ULONG SEE_MASK_FLAG_DDEWAIT = 0x00000100;
inline constexpr ULONG SEE_MASK_DOENVSUBST = 0x00000200;
inline constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
inline constexpr ULONG SEE_MASK_UNICODE = 0x00004000;
inline constexpr ULONG SEE_MASK_NO_CONSOLE = 0x00008000;
inline constexpr ULONG SEE_MASK_ASYNCOK = 0x00100000;
inline constexpr ULONG SEE_MASK_NOZONECHECKS = 0x00800000;
inline constexpr ULONG SEE_MASK_WAITFORINPUTIDLE = 0x02000000;

typedef struct _SHELLEXECUTEINFOW {
  DWORD cbSize;
  ULONG fMask;
  HWND hwnd;
  LPCWSTR lpVerb;
  LPCWSTR lpFile;
  LPCWSTR lpParameters;
  LPCWSTR lpDirectory;
  int nShow;
  HINSTANCE hInstApp;  // out: above 32 on success, else an SE_ERR_* code
  void* lpIDList;
  LPCWSTR lpClass;  // with SEE_MASK_CLASSNAME: ".ext" or a ProgID to take the association from
  HKEY hkeyClass;
  DWORD dwHotKey;
  HANDLE hIcon;
  HANDLE hProcess;  // out, with SEE_MASK_NOCLOSEPROCESS: the started process (or null)
} SHELLEXECUTEINFOW, *LPSHELLEXECUTEINFOW;
using SHELLEXECUTEINFO = SHELLEXECUTEINFOW;
using LPSHELLEXECUTEINFO = LPSHELLEXECUTEINFOW;

// Verbs: "open", "explore", "print", "runas" and none (the default verb). What each does with a
// URL, a document, a folder or a program is described at win32::ResolveShellRequest.
HINSTANCE ShellExecuteW(HWND hwnd, LPCWSTR lpVerb, LPCWSTR lpFile, LPCWSTR lpParameters,
                        LPCWSTR lpDirectory, int nShowCmd);
// Narrow texts are in the ANSI code page.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpVerb, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, int nShowCmd);
BOOL ShellExecuteExW(SHELLEXECUTEINFOW* pExecInfo);
inline HINSTANCE ShellExecute(HWND h, LPCWSTR v, LPCWSTR f, LPCWSTR p, LPCWSTR d, int n) {
  return ShellExecuteW(h, v, f, p, d, n);
}
inline BOOL ShellExecuteEx(SHELLEXECUTEINFOW* p) { return ShellExecuteExW(p); }

// ---- File information and the system image list.
inline constexpr UINT SHGFI_LARGEICON = 0x000000000;
inline constexpr UINT SHGFI_SMALLICON = 0x000000001;
inline constexpr UINT SHGFI_OPENICON = 0x000000002;
inline constexpr UINT SHGFI_SHELLICONSIZE = 0x000000004;
inline constexpr UINT SHGFI_PIDL = 0x000000008;
inline constexpr UINT SHGFI_USEFILEATTRIBUTES = 0x000000010;
inline constexpr UINT SHGFI_ICON = 0x000000100;
inline constexpr UINT SHGFI_DISPLAYNAME = 0x000000200;
inline constexpr UINT SHGFI_TYPENAME = 0x000000400;
inline constexpr UINT SHGFI_ATTRIBUTES = 0x000000800;
inline constexpr UINT SHGFI_ICONLOCATION = 0x000001000;
inline constexpr UINT SHGFI_EXETYPE = 0x000002000;
inline constexpr UINT SHGFI_SYSICONINDEX = 0x000004000;
inline constexpr UINT SHGFI_LINKOVERLAY = 0x000008000;
inline constexpr UINT SHGFI_SELECTED = 0x000010000;  // accepted; icons are not blended

typedef struct _SHFILEINFOW {
  HICON hIcon;  // with SHGFI_ICON; the caller destroys it (DestroyIcon)
  int iIcon;    // index in the system image list
  DWORD dwAttributes;
  WCHAR szDisplayName[MAX_PATH];
  WCHAR szTypeName[80];
} SHFILEINFOW;
using SHFILEINFO = SHFILEINFOW;

// The kind of a file comes from its extension: a small table of our own kinds, then the
// registry's association (HKCR\.ext -> ProgID, whose default value is the type name). Without
// SHGFI_USEFILEATTRIBUTES the file must exist; with it only the name and dwFileAttributes count
// (FILE_ATTRIBUTE_DIRECTORY makes a folder). "X:\" is a drive.
// Returns: with SHGFI_EXETYPE, the executable type (LOWORD 'PE' or 'MZ', HIWORD the subsystem
// version of a windowed program, 0 for a console one), 0 when not an executable; with
// SHGFI_SYSICONINDEX, the system image list (large or small); otherwise nonzero on success.
DWORD_PTR SHGetFileInfoW(LPCWSTR pszPath, DWORD dwFileAttributes, SHFILEINFOW* psfi,
                         UINT cbFileInfo, UINT uFlags);
inline DWORD_PTR SHGetFileInfo(LPCWSTR p, DWORD a, SHFILEINFOW* i, UINT cb, UINT f) {
  return SHGetFileInfoW(p, a, i, cb, f);
}

// ---- File operations on lists of files and folder trees. There is no recycle bin: a delete
// removes at once, FOF_ALLOWUNDO or not. No question is asked (as with FOF_NOCONFIRMATION).
inline constexpr UINT FO_MOVE = 0x0001;
inline constexpr UINT FO_COPY = 0x0002;
inline constexpr UINT FO_DELETE = 0x0003;
inline constexpr UINT FO_RENAME = 0x0004;
using FILEOP_FLAGS = WORD;
inline constexpr FILEOP_FLAGS FOF_MULTIDESTFILES = 0x0001;
inline constexpr FILEOP_FLAGS FOF_CONFIRMMOUSE = 0x0002;
inline constexpr FILEOP_FLAGS FOF_SILENT = 0x0004;
inline constexpr FILEOP_FLAGS FOF_RENAMEONCOLLISION = 0x0008;
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMATION = 0x0010;
inline constexpr FILEOP_FLAGS FOF_WANTMAPPINGHANDLE = 0x0020;
inline constexpr FILEOP_FLAGS FOF_ALLOWUNDO = 0x0040;
inline constexpr FILEOP_FLAGS FOF_FILESONLY = 0x0080;
inline constexpr FILEOP_FLAGS FOF_SIMPLEPROGRESS = 0x0100;
inline constexpr FILEOP_FLAGS FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr FILEOP_FLAGS FOF_NOERRORUI = 0x0400;
inline constexpr FILEOP_FLAGS FOF_NOCOPYSECURITYATTRIBS = 0x0800;
inline constexpr FILEOP_FLAGS FOF_NORECURSION = 0x1000;

typedef struct _SHFILEOPSTRUCTW {
  HWND hwnd;
  UINT wFunc;
  LPCWSTR pFrom;  // names each ended by a null, the list by a second null
  LPCWSTR pTo;    // likewise; one folder (or name) unless FOF_MULTIDESTFILES
  FILEOP_FLAGS fFlags;
  BOOL fAnyOperationsAborted;
  LPVOID hNameMappings;
  LPCWSTR lpszProgressTitle;
} SHFILEOPSTRUCTW, *LPSHFILEOPSTRUCTW;
using SHFILEOPSTRUCT = SHFILEOPSTRUCTW;

// Copies, moves, renames or deletes every source (the last component may hold '*' and '?');
// folders go with their whole tree unless FOF_NORECURSION or FOF_FILESONLY. Stops at the first
// failure and returns its error code (0 on success): a missing source ERROR_FILE_NOT_FOUND, a
// file another opener holds without delete sharing ERROR_SHARING_VIOLATION, a copy or move of
// a folder into its own tree ERROR_INVALID_PARAMETER.
int SHFileOperationW(LPSHFILEOPSTRUCTW lpFileOp);
inline int SHFileOperation(LPSHFILEOPSTRUCTW p) { return SHFileOperationW(p); }

// ---- Notification-area (tray) icons.
inline constexpr DWORD NIM_ADD = 0x00000000;
inline constexpr DWORD NIM_MODIFY = 0x00000001;
inline constexpr DWORD NIM_DELETE = 0x00000002;
inline constexpr DWORD NIM_SETFOCUS = 0x00000003;
inline constexpr DWORD NIM_SETVERSION = 0x00000004;
inline constexpr UINT NIF_MESSAGE = 0x00000001;
inline constexpr UINT NIF_ICON = 0x00000002;
inline constexpr UINT NIF_TIP = 0x00000004;
inline constexpr UINT NIF_STATE = 0x00000008;
inline constexpr UINT NIF_INFO = 0x00000010;
inline constexpr UINT NIF_GUID = 0x00000020;
inline constexpr UINT NIF_REALTIME = 0x00000040;
inline constexpr UINT NIF_SHOWTIP = 0x00000080;
inline constexpr DWORD NIS_HIDDEN = 0x00000001;
inline constexpr DWORD NIS_SHAREDICON = 0x00000002;
inline constexpr DWORD NIIF_NONE = 0x00000000;
inline constexpr DWORD NIIF_INFO = 0x00000001;
inline constexpr DWORD NIIF_WARNING = 0x00000002;
inline constexpr DWORD NIIF_ERROR = 0x00000003;
inline constexpr DWORD NIIF_USER = 0x00000004;
inline constexpr DWORD NIIF_NOSOUND = 0x00000010;
inline constexpr DWORD NIIF_LARGE_ICON = 0x00000020;
inline constexpr DWORD NIIF_ICON_MASK = 0x0000000F;
inline constexpr UINT NOTIFYICON_VERSION = 3;
inline constexpr UINT NOTIFYICON_VERSION_4 = 4;
// Callback notices (lParam, or its low word for version 4), beside the mouse messages.
inline constexpr UINT NIN_SELECT = 0x0400;
inline constexpr UINT NIN_KEYSELECT = 0x0401;
inline constexpr UINT NIN_BALLOONSHOW = 0x0402;
inline constexpr UINT NIN_BALLOONHIDE = 0x0403;
inline constexpr UINT NIN_BALLOONTIMEOUT = 0x0404;
inline constexpr UINT NIN_BALLOONUSERCLICK = 0x0405;
inline constexpr UINT NIN_POPUPOPEN = 0x0406;
inline constexpr UINT NIN_POPUPCLOSE = 0x0407;

typedef struct _NOTIFYICONDATAW {
  DWORD cbSize;
  HWND hWnd;
  UINT uID;
  UINT uFlags;
  UINT uCallbackMessage;
  HICON hIcon;
  WCHAR szTip[128];
  DWORD dwState;
  DWORD dwStateMask;
  WCHAR szInfo[256];
  union {
    UINT uTimeout;  // balloon time-out in ms, held between 10 and 30 seconds
    UINT uVersion;  // NIM_SETVERSION
  };
  WCHAR szInfoTitle[64];
  DWORD dwInfoFlags;
  BYTE guidItem[16];  // accepted, not used: icons are known by window and id
  HICON hBalloonIcon;
} NOTIFYICONDATAW, *PNOTIFYICONDATAW;
using NOTIFYICONDATA = NOTIFYICONDATAW;
using PNOTIFYICONDATA = PNOTIFYICONDATAW;

// An icon is known by (hWnd, uID). Mouse input on it reaches hWnd as uCallbackMessage with
// wParam = uID and lParam = the mouse message; after NIM_SETVERSION 4, lParam = MAKELONG(message,
// uID) and wParam = the pointer's screen position. A balloon (NIF_INFO with text) gives
// NIN_BALLOONSHOW, then NIN_BALLOONUSERCLICK when clicked or NIN_BALLOONTIMEOUT when its time
// on the tick clock has run out; an empty text takes it down (NIN_BALLOONHIDE).
BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData);
inline BOOL Shell_NotifyIcon(DWORD m, PNOTIFYICONDATAW d) { return Shell_NotifyIconW(m, d); }

// ---- Application bars.
inline constexpr DWORD ABM_NEW = 0x00000000;
inline constexpr DWORD ABM_REMOVE = 0x00000001;
inline constexpr DWORD ABM_QUERYPOS = 0x00000002;
inline constexpr DWORD ABM_SETPOS = 0x00000003;
inline constexpr DWORD ABM_GETSTATE = 0x00000004;
inline constexpr DWORD ABM_GETTASKBARPOS = 0x00000005;
inline constexpr DWORD ABM_ACTIVATE = 0x00000006;
inline constexpr DWORD ABM_GETAUTOHIDEBAR = 0x00000007;
inline constexpr DWORD ABM_SETAUTOHIDEBAR = 0x00000008;
inline constexpr DWORD ABM_WINDOWPOSCHANGED = 0x00000009;
inline constexpr DWORD ABM_SETSTATE = 0x0000000A;
inline constexpr UINT ABN_STATECHANGE = 0x0000000;
inline constexpr UINT ABN_POSCHANGED = 0x0000001;
inline constexpr UINT ABN_FULLSCREENAPP = 0x0000002;
inline constexpr UINT ABN_WINDOWARRANGE = 0x0000003;
inline constexpr UINT ABS_AUTOHIDE = 0x0000001;
inline constexpr UINT ABS_ALWAYSONTOP = 0x0000002;
inline constexpr UINT ABE_LEFT = 0;
inline constexpr UINT ABE_TOP = 1;
inline constexpr UINT ABE_RIGHT = 2;
inline constexpr UINT ABE_BOTTOM = 3;

typedef struct _AppBarData {
  DWORD cbSize;
  HWND hWnd;
  UINT uCallbackMessage;
  UINT uEdge;
  RECT rc;
  LPARAM lParam;
} APPBARDATA, *PAPPBARDATA;

// Bars registered with ABM_NEW receive their callback message with wParam = ABN_* (lParam the
// new state for ABN_STATECHANGE, TRUE/FALSE for ABN_FULLSCREENAPP and ABN_WINDOWARRANGE). A bar
// placed with ABM_SETPOS takes its strip out of the work area (SPI_GETWORKAREA); the others get
// ABN_POSCHANGED when a bar is placed elsewhere or removed. One auto-hide bar per edge.
UINT_PTR SHAppBarMessage(DWORD dwMessage, PAPPBARDATA pData);
