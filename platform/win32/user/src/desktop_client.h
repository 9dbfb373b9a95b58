// The process's side of the desktop service (veldra-desktop): the window core and the clipboard
// ask here whether the process has joined the desktop of its root and reach other processes'
// windows through it. Without a desktop every call answers "not joined" and the window core
// keeps to the windows of the process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "win32/winuser.h"

namespace win32::user::desktop {

// Whether the process is joined to the desktop of its current root. The first call for a root
// joins a running service; with VELDRA_DESKTOP=1 it starts one when none runs.
bool Joined();

// A handle of another process's window (never a window of this process's table).
bool IsRemote(HWND h);

// A request and its answer's fields; false with the last error set from the answer (or
// ERROR_TIMEOUT after timeoutMs, or ERROR_INVALID_WINDOW_HANDLE when the service is gone). With
// handleSent, a thread with a message queue handles the messages sent to it while it waits.
bool Call(std::uint8_t op, const std::string& fields, std::string& answer, DWORD timeoutMs = INFINITE,
          bool handleSent = false);

// Top-level windows of this process come and go, and change their titles.
void WindowCreated(HWND h);
void WindowGone(HWND h);
void TitleChanged(HWND h);
// Gives any window of this process (a child or message-only one too) a desktop number, so that
// other processes can name it by handle (the clipboard owner); window search still leaves it out.
void MakeKnown(HWND h);
// This process's window number on the desktop (0 when it has none).
std::uint32_t NumberOf(HWND local);
// A window of any process of the desktop: this process's by its own handle, others' by remote
// handle.
HWND HandleOf(std::uint32_t number, bool mine, std::uint64_t local);

struct WindowEntry {
  HWND hwnd;
  DWORD pid = 0, thread = 0;
  bool mine = false;
  std::u16string cls, title;
};
// The top-level windows of every process, newest first; false when not joined.
bool ListWindows(std::vector<WindowEntry>& out);
// One remote window; false with ERROR_INVALID_WINDOW_HANDLE when it is gone.
bool Info(HWND remote, WindowEntry& out);
// The title, asked of the owning process with a bounded wait.
bool Text(HWND remote, std::u16string& out);

// Messages to another process's window: only those that carry no pointer, and WM_COPYDATA
// (sent, not posted), whose block travels as bytes. False with ERROR_INVALID_PARAMETER (or
// ERROR_MESSAGE_SYNC_ONLY for a posted WM_COPYDATA) for the others.
BOOL Post(HWND remote, UINT msg, WPARAM wParam, LPARAM lParam);
bool Send(HWND remote, UINT msg, WPARAM wParam, LPARAM lParam, bool notify, DWORD timeoutMs,
          LRESULT* result);
// Posts msg to every top-level window of the other processes.
void BroadcastToOthers(UINT msg, WPARAM wParam, LPARAM lParam);

// The foreground window of the desktop. SetForeground: -1 when not joined or h has no desktop
// number, else whether the service let this process move the foreground there. Foreground: null
// when not joined or none.
int SetForeground(HWND h);
HWND Foreground();

// The clipboard owner is rendering a format it promised: its SetClipboardData calls need no open
// clipboard meanwhile.
bool RenderingHere();
// Marks the process as rendering for its lifetime.
class RenderingScope {
 public:
  RenderingScope();
  ~RenderingScope();
  RenderingScope(const RenderingScope&) = delete;
  RenderingScope& operator=(const RenderingScope&) = delete;
};

}  // namespace win32::user::desktop

namespace win32::user {

// The clipboard (clipboard.cpp): a window is being destroyed (an owner with formats promised gets
// WM_RENDERALLFORMATS first), or another process emptied the clipboard this window owned.
void ClipboardWindowGoing(HWND h);
void ClipboardOwnershipLost(HWND h);

}  // namespace win32::user
