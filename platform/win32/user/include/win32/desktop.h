// The desktop shared by the processes of one system root and one user: their top-level windows,
// messages between them, registered message numbers and the clipboard, kept by the desktop
// service (the program veldra-desktop) and reached over a socket in the root's run folder that
// only this user's processes may use.
//
// A process joins when it calls JoinDesktop, or at its first window call when a service runs for
// its root, or when VELDRA_DESKTOP=1 (which starts the service when none runs); VELDRA_DESKTOP=0
// keeps it alone. A process that is not joined has the windows and the clipboard of the process.
//
// Other processes' windows have handles of their own (never the handle of a window of this
// process): FindWindow(Ex)W, EnumWindows, IsWindow, GetWindowThreadProcessId, GetClassNameW and
// GetWindowTextW see them, and PostMessageW, SendMessage(Timeout)W and SendNotifyMessageW reach
// them with messages that carry no pointer, or WM_COPYDATA, whose block travels as bytes.
#pragma once

#include "win32/winuser.h"

inline constexpr UINT WM_COPYDATA = 0x004A;
inline constexpr DWORD ERROR_MESSAGE_SYNC_ONLY = 1159;

typedef struct tagCOPYDATASTRUCT {
  ULONG_PTR dwData;
  DWORD cbData;
  PVOID lpData;
} COPYDATASTRUCT, *PCOPYDATASTRUCT;

// Same thread: calls the window procedure. Otherwise queues the message as sent and returns at
// once (WM_COPYDATA and other messages with pointers: FALSE, ERROR_MESSAGE_SYNC_ONLY).
BOOL SendNotifyMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);

inline constexpr DWORD BSF_POSTMESSAGE = 0x00000010;
inline constexpr DWORD BSM_ALLCOMPONENTS = 0x00000000;
inline constexpr DWORD BSM_APPLICATIONS = 0x00000008;
// Posts the message to every top-level window of the desktop (the recipients BSM_APPLICATIONS and
// BSM_ALLCOMPONENTS); *lpInfo, when given, becomes BSM_APPLICATIONS. Returns a positive value.
long BroadcastSystemMessageW(DWORD flags, LPDWORD lpInfo, UINT Msg, WPARAM wParam, LPARAM lParam);

inline constexpr DWORD ASFW_ANY = 0xFFFFFFFF;
// Lets the process dwProcessId (any, for ASFW_ANY) bring its window to the foreground; only the
// foreground process may allow it. On a desktop, SetForegroundWindow of a process succeeds while
// it owns the foreground window, was allowed, or no window is in the foreground.
BOOL AllowSetForegroundWindow(DWORD dwProcessId);

namespace win32 {

// Joins the desktop of the current root, starting its service when none runs (the program named
// by $VELDRA_DESKTOP_PROGRAM, else veldra-desktop beside this program or on the PATH). False with
// the last error when it cannot; the process then stays alone.
bool JoinDesktop();
// Leaves the desktop (its windows leave it with it); later calls stay alone for this root.
void LeaveDesktop();
// Whether the process is joined now.
bool DesktopJoined();

}  // namespace win32
