// The window table shared by the facilities of the window core (creation, geometry, focus,
// properties). All window state is guarded by WindowLock(), which is never held while a window
// procedure runs.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "win32/winuser.h"

namespace win32::user {

struct WindowClass {
  ATOM atom;
  std::u16string name;
  WNDCLASSEXW info;  // name pointers not kept
  int windows = 0;
};

struct WindowScrollBars;  // scrollbar.cpp
struct LayeredState;      // sysnotify.cpp

struct Window {
  HWND hwnd;
  std::shared_ptr<WindowClass> cls;
  WNDPROC proc;
  DWORD thread;
  DWORD style;
  DWORD exStyle;
  std::u16string text;
  LONG_PTR id = 0;
  LONG_PTR userData = 0;
  HINSTANCE instance;
  HWND parent = nullptr;   // parent of a child, or null
  HWND owner = nullptr;    // owner of a top-level window
  bool messageOnly = false;
  bool destroying = false;
  int showState = SW_HIDE;
  std::vector<HWND> children;  // z-order, top first
  std::vector<unsigned char> extra;
  // Window and client rectangles in the parent's client coordinates (screen for top-level).
  RECT rect{};
  RECT client{};
  // Placement: the restored rectangle and the minimized/maximized positions.
  RECT normal{};
  POINT minPos{-1, -1};
  POINT maxPos{-1, -1};
  bool restoreToMaximized = false;
  std::vector<std::pair<std::u16string, HANDLE>> props;  // names folded; atoms as NUL + number
  std::shared_ptr<WindowScrollBars> scrollBars;  // values of the WS_HSCROLL/WS_VSCROLL bars, made on first use
  HICON icons[2]{};  // WM_SETICON: ICON_SMALL, ICON_BIG
  std::shared_ptr<LayeredState> layered;  // WS_EX_LAYERED attributes or picture, made on first use
};

std::mutex& WindowLock();
std::map<DWORD, std::shared_ptr<Window>>& WindowTable();
// Top-level windows (not message-only), z-order, top first; topmost windows lead.
std::vector<HWND>& TopLevelOrder();

// Lookups with the lock held.
std::shared_ptr<Window> FindWin(HWND h);
std::shared_ptr<Window> FindWinOrFail(HWND h);  // sets ERROR_INVALID_WINDOW_HANDLE
// The list holding h among its siblings (parent's children or the top-level order), or null.
std::vector<HWND>* SiblingList(const Window& w);
// Screen position of the window's parent's client origin (0,0 for top-level).
POINT ParentOriginOnScreen(const Window& w);

// Calls the window's current procedure without the lock; 0 when it is gone.
LRESULT CallWindow(HWND h, UINT m, WPARAM w, LPARAM l);

// Upper-case fold of a name for case-insensitive lookups (classes, properties).
std::u16string FoldedName(std::u16string_view s);

// The desktop window: the parent of top-level windows for GetAncestor/SetParent; its rectangle
// is the screen.
HWND DesktopWindow();

// Sends WM_GETMINMAXINFO with the defaults for the window filled in and returns the answer.
MINMAXINFO QueryMinMaxInfo(HWND h);
// DefWindowProc's handling of the geometry messages; false when msg is not one of them.
bool DefaultGeometryMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Non-client model: the client rectangle of a window rectangle for the style.
RECT ClientFromWindowRect(const RECT& r, DWORD style, DWORD exStyle, bool menu);

// Input (input.cpp). Queues an input message (with its time and cursor position) to a thread,
// at the front for characters made from the key message just taken.
bool PostInputMessage(DWORD threadId, const MSG& msg, bool front);
// The queue took msg off (key state follows the key messages taken).
void InputMessageTaken(const MSG& msg);
POINT CursorPosition();
// The window (or an ancestor of the focus) was disabled: the focus leaves it.
void WindowDisabled(HWND hWnd);
// The window was hidden: when it was active, another window of the thread takes the activation.
void WindowHidden(HWND hWnd);
// A top-level or child window is about to be destroyed: capture, focus and activation leave it.
void WindowGoingAway(HWND hWnd);
bool DefaultInputMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result);

// Payloads of posted messages (postpayload.cpp): destroyed with their window, or after a dispatch
// that did not take them.
void PayloadsWindowGone(HWND hWnd);
void PayloadDispatched(const MSG& msg);

// Idle handlers of the calling thread (idle.cpp); true while one asks for more idle time.
bool RunIdleHandlersOnce(LONG count);

}  // namespace win32::user
