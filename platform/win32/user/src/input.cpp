// Focus, activation, capture, keyboard state, cursors and the injected input of the test driver.
// Input state has its own lock, taken after the wait lock (the queue reports taken key messages
// under it) and never held while a window procedure runs or another lock is taken.
#include "win32/input.h"
#include "win32/presenter.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "desktop_client.h"
#include "user_internal.h"
#include "win32/gdi_image.h"
#include "win32/handles.h"
#include "win32/hook.h"
#include "win32/sysmsg.h"
#include "win32/message.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "window_table.h"

namespace win32::user {
namespace {

// Keeps the focus, activation, capture, key, cursor and mouse-tracking state behind the window API
// and turns injected input into posted messages. An injected event first passes the low-level
// hooks, then updates the shared InputState, then picks a target window and is posted to that
// window's thread. Focus, active and capture windows live in per-thread records, which
// AttachThreadInput merges and splits. State is changed or copied under g_lock, and messages are
// sent after it is released, because their handlers call back into these functions.
struct ThreadInput {
  HWND focus = nullptr;
  HWND active = nullptr;
  HWND capture = nullptr;
};

// The last button press that may become the first half of a double click. Button -1 matches no
// real button, so a default record never pairs with a press.
struct LastClick {
  int button = -1;
  ULONGLONG time = 0;
  POINT pt{};
  HWND hwnd = nullptr;
};

struct InputState {
  // Threads whose input is attached (AttachThreadInput) hold one shared record.
  std::map<DWORD, std::shared_ptr<ThreadInput>> threads;
  // The attachments in force, as (attached, attached-to) pairs; a thread attached twice to the
  // same thread is listed once.
  std::vector<std::pair<DWORD, DWORD>> attachments;
  // The foreground window as this process knows it; GetForegroundWindow prefers the desktop
  // service's answer when there is one.
  HWND foreground = nullptr;
  bool appActive = false;
  // Bit 0x80 of a key's byte means down and bit 1 is its toggle. async changes as soon as input is
  // injected.
  std::array<BYTE, 256> async{};
  // Follows async for keys only when a thread takes the key message from its queue, so a program
  // sees the state that belongs to the message it is handling. Mouse buttons change both arrays at
  // injection.
  std::array<BYTE, 256> sync{};
  POINT cursorPos{};
  HCURSOR cursor = nullptr;
  LastClick lastClick;
  std::vector<UINT> beeps;
  // The window a held button was pressed on: the pointer's messages go to it while no window
  // lies under the pointer.
  HWND pressTarget = nullptr;
  DWORD lastInput = 0;  // tick of the last injected input
  // TrackMouseEvent requests: the window, what it waits for, and where the hover time started.
  struct Tracking {
    HWND hwnd;
    DWORD flags;
    UINT hoverTime;
    POINT hoverFrom;
  };
  std::vector<Tracking> tracking;
};

std::mutex g_lock;
// Allocated once and never deleted, so calls made while static objects are being destroyed still
// find it.
InputState& State() {
  static auto* s = new InputState;
  return *s;
}

// The input record of a thread, made on first use; the lock is held.
ThreadInput& InputOf(DWORD tid) {
  auto& slot = State().threads[tid];
  if (!slot) slot = std::make_shared<ThreadInput>();
  return *slot;
}

// Returns a copy, so callers can send messages without the lock. The copy goes stale as soon as a
// handler changes focus, activation or capture, and must then be read again.
ThreadInput Mine() {
  std::lock_guard g(g_lock);
  return InputOf(win32::CurrentThreadId());
}

// True when the two threads share one input record (the same thread, or attached); the lock is
// held.
bool SameInputLocked(DWORD a, DWORD b) {
  // A thread shares input with itself even before it has a record, so this test comes before the
  // map lookups.
  if (a == b) return true;
  auto& t = State().threads;
  const auto ia = t.find(a), ib = t.find(b);
  return ia != t.end() && ib != t.end() && ia->second && ia->second == ib->second;
}

// True when a window of thread `tid` takes part in the calling thread's focus and activation.
bool SharesMyInput(DWORD tid) {
  std::lock_guard g(g_lock);
  return SameInputLocked(tid, win32::CurrentThreadId());
}

DWORD ThreadOf(HWND h) { return GetWindowThreadProcessId(h, nullptr); }

// A null h is in no tree, so callers can pass an unset focus or capture window directly.
bool IsInTree(HWND root, HWND h) { return h && (h == root || IsChild(root, h)); }

// Collects the calling thread's top-level windows before sending anything, because a handler may
// create or destroy windows and so disturb a running enumeration.
void SendActivateApp(bool active) {
  std::vector<HWND> tops;
  EnumThreadWindows(win32::CurrentThreadId(), [](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&tops));
  for (HWND h : tops) SendMessageW(h, WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// Makes the root of h the active window, or deactivates the application when h is null, and
// returns the window that was active before. Null also means failure, with the last error set.
// Messages go out in a fixed order: the old window's deactivation, WM_ACTIVATEAPP if the
// application's state flipped, then the new window's activation.
HWND Activate(HWND h, WORD how) {
  if (h) {
    if (!IsWindow(h)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    h = GetAncestor(h, GA_ROOT);
    if (!SharesMyInput(ThreadOf(h))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
  }
  const DWORD tid = win32::CurrentThreadId();
  HWND old;
  bool appWasActive;
  {
    std::lock_guard g(g_lock);
    auto& me = InputOf(tid);
    old = me.active;
    // Ends the nesting: the new window is recorded before any message goes out, so a handler that
    // activates the same window again returns here.
    if (old == h) return old;
    me.active = h;
    appWasActive = State().appActive;
    State().appActive = h != nullptr;
    State().foreground = h;
  }
  if (h) SetWindowPos(h, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  if (old && IsWindow(old)) {
    SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
    SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                 reinterpret_cast<LPARAM>(h));
  }
  if (appWasActive && !h) SendActivateApp(false);
  if (!appWasActive && h) SendActivateApp(true);
  if (h) {
    SendMessageW(h, WM_NCACTIVATE, TRUE, 0);
    SendMessageW(h, WM_ACTIVATE, MAKEWPARAM(how, IsIconic(h) ? 1 : 0),
                 reinterpret_cast<LPARAM>(old));
  }
  // The focus does not stay in a window that lost activation.
  const HWND focus = Mine().focus;
  // WM_ACTIVATE handling may already have moved the focus into the new window, so it is read again
  // and cleared only if it is still inside the old tree and outside the new one.
  if (old && focus && IsInTree(old, focus) && !IsInTree(h, focus)) SetFocus(nullptr);
  return old;
}

// The window that takes over when the active one goes: its owner, else the next visible,
// enabled top-level window of the thread in z-order.
HWND Successor(HWND going) {
  // A null result, when neither an owner nor another window qualifies, makes Activate deactivate
  // the application.
  HWND owner = GetWindow(going, GW_OWNER);
  if (owner && IsWindowVisible(owner) && IsWindowEnabled(owner)) return owner;
  for (HWND h = GetTopWindow(nullptr); h; h = GetWindow(h, GW_HWNDNEXT)) {
    if (h == going || IsChild(going, h) || ThreadOf(h) != win32::CurrentThreadId()) continue;
    if (IsWindowVisible(h) && IsWindowEnabled(h)) return h;
  }
  return nullptr;
}

WPARAM MouseKeyFlags(const std::array<BYTE, 256>& k) {
  WPARAM f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// Sets or clears the down bit and flips the toggle only on a change from up to down, so
// auto-repeat leaves it alone. Starting from 0x00: press gives 0x81, a repeated press 0x81,
// release 0x01, the next press 0x80 and its release 0x00.
void SetKey(std::array<BYTE, 256>& k, int vk, bool down) {
  const auto set = [&](int v) {
    if (down && !(k[static_cast<std::size_t>(v)] & 0x80)) k[static_cast<std::size_t>(v)] ^= 1;
    k[static_cast<std::size_t>(v)] = static_cast<BYTE>(down ? (k[static_cast<std::size_t>(v)] | 0x80)
                                                          : (k[static_cast<std::size_t>(v)] & 0x7F));
  };
  set(vk);
  // Left/right keys also move the generic key.
  if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
  if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
  if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
}

// Looks through the records of all threads, because input may be injected from a thread other than
// the one that holds the capture.
HWND CaptureWindow() {
  std::lock_guard g(g_lock);
  for (auto& [tid, t] : State().threads)
    if (t && t->capture) return t->capture;
  return nullptr;
}

// The deepest shown, enabled window at a screen point among `first` and the siblings below it,
// passing over the windows in `passed`.
HWND WindowAtFrom(HWND first, POINT pt, const std::vector<HWND>& passed) {
  // Walks down the z-order and takes the first window that contains the point. Children are
  // searched only when the point is in the client area; on the frame, or with no matching child,
  // the window itself is the answer.
  for (HWND s = first; s; s = GetWindow(s, GW_HWNDNEXT)) {
    const auto style = static_cast<DWORD>(GetWindowLongW(s, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongW(s, GWL_EXSTYLE));
    if (!(style & WS_VISIBLE) || (style & WS_DISABLED) || (exStyle & WS_EX_TRANSPARENT) ||
        std::find(passed.begin(), passed.end(), s) != passed.end())
      continue;
    RECT r{}, client{};
    GetWindowRect(s, &r);
    if (!PtInRect(&r, pt)) continue;
    GetClientRect(s, &client);
    // The client rectangle is mapped to screen coordinates as two points, since pt is in screen
    // coordinates.
    MapWindowPoints(s, nullptr, reinterpret_cast<POINT*>(&client), 2);
    if (PtInRect(&client, pt))
      if (HWND inner = WindowAtFrom(GetWindow(s, GW_CHILD), pt, passed)) return inner;
    return s;
  }
  return nullptr;
}

// The window under a point and its hit-test code; a child that answers HTTRANSPARENT passes the
// point to what lies below it: a sibling further down the z-order, else its parent.
HWND HitWindow(POINT pt, LRESULT* hit) {
  // A capture window gets the input wherever the pointer is, without being asked WM_NCHITTEST, and
  // the hit is reported as client area.
  if (HWND cap = CaptureWindow()) {
    *hit = HTCLIENT;
    return cap;
  }
  HWND h = WindowFromPoint(pt);
  std::vector<HWND> passed;
  while (h) {
    *hit = SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(pt.x, pt.y));
    if (*hit != HTTRANSPARENT) break;
    // A transparent top-level window ends the search with no target; the point is not passed on to
    // other top-level windows.
    if (GetAncestor(h, GA_PARENT) == GetDesktopWindow()) return nullptr;
    // Remembering each window that declined keeps the search from offering the point to it again
    // when the loop climbs to a parent and continues from there.
    passed.push_back(h);
    HWND below = WindowAtFrom(GetWindow(h, GW_HWNDNEXT), pt, passed);
    h = below ? below : GetParent(h);
  }
  // No window lies under the pointer, so a held button's window receives the input with HTNOWHERE.
  // Callers treat that as a non-client hit and post screen coordinates.
  if (!h) {
    std::lock_guard g(g_lock);
    h = State().pressTarget;
    *hit = HTNOWHERE;
  }
  // The press target is only a stored handle, and its window may have been destroyed since the
  // press.
  if (h && !IsWindow(h)) h = nullptr;
  return h;
}

// The low-level hooks see input as it arrives; true when one of them swallowed it. The input
// counts for GetLastInputInfo either way.
bool InputSwallowedByLowLevelHook(int kind, WPARAM msg, LPARAM info) {
  {
    std::lock_guard g(g_lock);
    State().lastInput = static_cast<DWORD>(TickClockNow());
  }
  // Any nonzero chain result counts as swallowed. The injecting functions then report success
  // without touching key or cursor state.
  return HooksInstalled(kind) && CallHooks(kind, HC_ACTION, msg, info) != 0;
}

bool LowLevelMouse(WPARAM msg, POINT pt, DWORD data) {
  MSLLHOOKSTRUCT ll{pt, data, 0, static_cast<DWORD>(TickClockNow()), 0};
  return InputSwallowedByLowLevelHook(WH_MOUSE_LL, msg, reinterpret_cast<LPARAM>(&ll));
}

constexpr UINT_PTR kHoverTimerId = 0xFFFF5EC0u;
constexpr int kHoverSlop = 2;  // half the hover rectangle, in pixels

void CALLBACK HoverTimerProc(HWND h, UINT, UINT_PTR id, DWORD) {
  // A timer repeats until killed, while a hover is reported once per request.
  KillTimer(h, id);
  POINT pt{};
  bool hover = false;
  WPARAM keys = 0;
  {
    std::lock_guard g(g_lock);
    // The flag decides whether the hover is still wanted. A timer that outlived its request finds
    // no entry with TME_HOVER here and posts nothing.
    for (auto& t : State().tracking)
      if (t.hwnd == h && (t.flags & TME_HOVER)) {
        t.flags &= ~TME_HOVER;
        hover = true;
        pt = State().cursorPos;
        keys = MouseKeyFlags(State().async);
      }
    // An entry that also waits for the pointer to leave stays; only entries with nothing left to
    // report are dropped.
    std::erase_if(State().tracking, [](const InputState::Tracking& t) { return !(t.flags & (TME_HOVER | TME_LEAVE)); });
  }
  if (!hover || !IsWindow(h)) return;
  ScreenToClient(h, &pt);
  PostMessageW(h, WM_MOUSEHOVER, keys, MAKELPARAM(pt.x, pt.y));
}

// The pointer moved over `over`: tracked windows it left get WM_MOUSELEAVE (which ends their
// tracking); a hover that moved out of its rectangle starts its time again.
void TrackPointer(HWND over, POINT pt) {
  std::vector<HWND> left, restart;
  std::vector<UINT> restartTimes;
  {
    std::lock_guard g(g_lock);
    for (auto& t : State().tracking) {
      // Clearing all flags ends a hover request on the same window too, which is why its timer is
      // killed below.
      if ((t.flags & TME_LEAVE) && t.hwnd != over) {
        left.push_back(t.hwnd);
        t.flags = 0;
        continue;
      }
      // From a start of (100,100), moving to (102,99) keeps the time running, while (103,99) is 3
      // pixels off and starts it again from there.
      if ((t.flags & TME_HOVER) && (std::abs(pt.x - t.hoverFrom.x) > kHoverSlop || std::abs(pt.y - t.hoverFrom.y) > kHoverSlop)) {
        t.hoverFrom = pt;
        restart.push_back(t.hwnd);
        restartTimes.push_back(t.hoverTime);
      }
    }
    std::erase_if(State().tracking, [](const InputState::Tracking& t) { return !(t.flags & (TME_HOVER | TME_LEAVE)); });
  }
  for (HWND h : left) {
    KillTimer(h, kHoverTimerId);
    PostMessageW(h, WM_MOUSELEAVE, 0, 0);
  }
  for (std::size_t i = 0; i < restart.size(); ++i) SetTimer(restart[i], kHoverTimerId, restartTimes[i], &HoverTimerProc);
}

}  // namespace

// Brings the synchronous key state up to date when a key message is taken from the queue. Other
// messages change nothing.
void InputMessageTaken(const MSG& m) {
  if (m.message != WM_KEYDOWN && m.message != WM_KEYUP && m.message != WM_SYSKEYDOWN &&
      m.message != WM_SYSKEYUP)
    return;
  std::lock_guard g(g_lock);
  // The mask removes the character that a VK_PACKET message carries in the high word of wParam.
  SetKey(State().sync, static_cast<int>(m.wParam & 0xFF),
         m.message == WM_KEYDOWN || m.message == WM_SYSKEYDOWN);
}

POINT CursorPosition() {
  std::lock_guard g(g_lock);
  return State().cursorPos;
}

// The focus may sit in a child of the disabled window, so the whole tree is tested.
void WindowDisabled(HWND h) {
  const HWND focus = Mine().focus;
  if (IsInTree(h, focus)) SetFocus(nullptr);
}

void WindowHidden(HWND h) {
  if (Mine().active == h) Activate(Successor(h), WA_ACTIVE);
}

// Release and activation come first because they send messages while h is still there to be
// compared; the records are wiped last, which also undoes whatever a handler set back to h.
void WindowGoingAway(HWND h) {
  ThreadInput mine = Mine();
  if (IsInTree(h, mine.capture)) ReleaseCapture();
  if (mine.active == h) Activate(Successor(h), WA_ACTIVE);
  std::lock_guard g(g_lock);
  // Records of other threads can name the window as well, so the cleanup is not limited to the
  // caller's own.
  for (auto& [tid, t] : State().threads) {
    if (!t) continue;
    if (IsInTree(h, t->focus) || !IsWindow(t->focus)) t->focus = nullptr;
    if (t->active == h) t->active = nullptr;
  }
  if (State().foreground == h) State().foreground = nullptr;
}

// The default handling of input messages. True means the message was handled and *result holds the
// answer; false leaves the message to the caller, with *result set to 0.
bool DefaultInputMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_ACTIVATE:
      // A nonzero high word means the window is minimized, and such a window is activated without
      // taking the focus.
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hWnd);
      return true;
    case WM_NCACTIVATE:
      *result = TRUE;
      return true;
    case WM_CANCELMODE:
      if (GetCapture() == hWnd) ReleaseCapture();
      return true;
    case WM_MOUSEACTIVATE: {
      // A child asks its parent first, so any ancestor can decide whether a click activates. Only
      // when no parent gives a nonzero answer does the click activate.
      if (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) {
        if (HWND parent = GetParent(hWnd)) {
          *result = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
          if (*result) return true;
        }
      }
      *result = MA_ACTIVATE;
      return true;
    }
    case WM_SETCURSOR: {
      // The parent gets the chance to set the cursor first; a nonzero answer ends the handling
      // here.
      if (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) {
        if (HWND parent = GetParent(hWnd); parent && SendMessageW(parent, WM_SETCURSOR, wParam, lParam)) {
          *result = TRUE;
          return true;
        }
      }
      // Only the window the pointer is in sets its shape; a parent asked first for its child
      // leaves it to the child (an edit in a dialog shows its I-beam).
      if (reinterpret_cast<HWND>(wParam) != hWnd) {
        *result = FALSE;
        return true;
      }
      // The cast to SHORT restores the negative codes: HTTRANSPARENT (-1) arrives as 65535 in the
      // low word and would otherwise match none of the tests below.
      const auto hit = static_cast<SHORT>(LOWORD(static_cast<ULONG_PTR>(lParam)));
      if (hit == HTCLIENT) {
        HCURSOR c = nullptr;
        {
          // The window lock covers only the read of the class cursor; SetCursor, which takes the
          // input lock, is called after it is released.
          std::lock_guard g(WindowLock());
          if (auto w = FindWin(hWnd)) c = w->cls->info.hCursor;
        }
        if (c) SetCursor(c);
        *result = c ? TRUE : FALSE;
      } else if (hit >= HTLEFT && hit <= HTBOTTOMRIGHT) {
        // The sizing border: the arrow of its direction.
        static const LPCWSTR kSizing[] = {IDC_SIZEWE, IDC_SIZEWE, IDC_SIZENS, IDC_SIZENWSE, IDC_SIZENESW,
                                          IDC_SIZENS, IDC_SIZENESW, IDC_SIZENWSE};
        // The table follows the order of the codes from HTLEFT (10) to HTBOTTOMRIGHT (17). For
        // example HTTOPRIGHT (14) gives index 4, the NESW arrow.
        SetCursor(LoadCursorW(nullptr, kSizing[hit - HTLEFT]));
        *result = TRUE;
      } else if (hit != HTERROR && hit != HTTRANSPARENT && hit != HTNOWHERE) {
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
        *result = TRUE;
      }
      return true;
    }
    case WM_MOUSEWHEEL:
      // The message climbs parent by parent until a window handles it or one without WS_CHILD is
      // reached.
      if (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD)
        if (HWND parent = GetParent(hWnd)) *result = SendMessageW(parent, msg, wParam, lParam);
      return true;
    // Tests from the most certain area to the least: outside, client, sizing border, caption,
    // scroll bars. What remains is plain border, so the order of the tests decides where areas
    // overlap.
    case WM_NCHITTEST: {
      const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT wr{};
      GetWindowRect(hWnd, &wr);
      if (!PtInRect(&wr, pt)) {
        *result = HTNOWHERE;
        return true;
      }
      RECT cr{};
      GetClientRect(hWnd, &cr);
      POINT origin{0, 0};
      ClientToScreen(hWnd, &origin);
      // A client rectangle starts at 0,0, so its right and bottom are the width and height and
      // only need the origin added.
      if (pt.x >= origin.x && pt.x < origin.x + cr.right && pt.y >= origin.y &&
          pt.y < origin.y + cr.bottom) {
        *result = HTCLIENT;
        return true;
      }
      const DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
      if (style & WS_THICKFRAME) {
        const int fx = GetSystemMetrics(SM_CXFRAME);
        const int fy = GetSystemMetrics(SM_CYFRAME);
        // With wr.left at 100 and a frame 4 wide, x from 100 to 103 is the left border. The right
        // side is counted back from wr.right, which itself lies outside the window.
        const bool l = pt.x < wr.left + fx, r = pt.x >= wr.right - fx;
        const bool t = pt.y < wr.top + fy, b = pt.y >= wr.bottom - fy;
        // Top and bottom are tested before left and right so that the corners get their diagonal
        // codes.
        if (t) { *result = l ? HTTOPLEFT : r ? HTTOPRIGHT : HTTOP; return true; }
        if (b) { *result = l ? HTBOTTOMLEFT : r ? HTBOTTOMRIGHT : HTBOTTOM; return true; }
        if (l) { *result = HTLEFT; return true; }
        if (r) { *result = HTRIGHT; return true; }
      }
      // The caption's own hit test speaks first; HTNOWHERE leaves the point to the general tests
      // below.
      if (const LRESULT cap = CaptionHitTest(hWnd, pt); cap != HTNOWHERE) {
        *result = cap;
        return true;
      }
      // WS_CAPTION combines two style bits, so both must be present; a plain nonzero test would
      // also accept a window with only a border.
      if ((style & WS_CAPTION) == WS_CAPTION && pt.y < origin.y) {
        *result = HTCAPTION;
        return true;
      }
      // Scroll bars lie outside the client area, at its right and its bottom. With both styles,
      // the corner where they meet counts as the vertical one.
      if ((style & WS_VSCROLL) && pt.x >= origin.x + cr.right) { *result = HTVSCROLL; return true; }
      if ((style & WS_HSCROLL) && pt.y >= origin.y + cr.bottom) { *result = HTHSCROLL; return true; }
      *result = HTBORDER;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace win32::user

using namespace win32::user;

// Moves the focus of the calling thread's input record and returns the window that had it. A null
// hWnd removes the focus. A null result can mean either failure, with the last error set, or that
// no window had the focus.
HWND SetFocus(HWND hWnd) {
  if (hWnd) {
    if (!IsWindow(hWnd)) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return nullptr;
    }
    if (!SharesMyInput(ThreadOf(hWnd))) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    const HWND root = GetAncestor(hWnd, GA_ROOT);
    // Activation has to come before the old focus is read, because the default WM_ACTIVATE
    // handling calls SetFocus on the root. The old focus found below may therefore be the root
    // itself.
    if (GetActiveWindow() != root) Activate(root, WA_ACTIVE);
  }
  const DWORD tid = win32::CurrentThreadId();
  HWND old;
  {
    std::lock_guard g(g_lock);
    old = InputOf(tid).focus;
  }
  if (old == hWnd) return old;
  // WM_KILLFOCUS goes out before the record changes, so GetFocus still returns the old window
  // inside that handler. WM_SETFOCUS follows once the new one is stored.
  if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hWnd), 0);
  {
    std::lock_guard g(g_lock);
    InputOf(tid).focus = hWnd;
  }
  if (hWnd) SendMessageW(hWnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

HWND GetFocus() { return Mine().focus; }

namespace {

// The threads reachable from `tid` through the attachments; the lock is held.
std::vector<DWORD> InputGroupLocked(DWORD tid) {
  // Grows the list while walking it, by index because push_back may move the elements. With the
  // pairs (1,2) and (3,2), starting from 1 finds 2 and then, through 2, also 3.
  std::vector<DWORD> group{tid};
  for (std::size_t i = 0; i < group.size(); ++i)
    for (const auto& [a, b] : State().attachments) {
      const DWORD other = a == group[i] ? b : b == group[i] ? a : 0;
      if (other && std::find(group.begin(), group.end(), other) == group.end()) group.push_back(other);
    }
  return group;
}

// The window's thread, or 0 for none; without the input lock.
DWORD OwnerThread(HWND h) { return h && IsWindow(h) ? ThreadOf(h) : 0; }

}  // namespace

// Joins or parts the input of two threads. Both need a message queue, and a thread cannot be
// attached to itself. Detaching a pair that is not attached fails.
BOOL AttachThreadInput(DWORD idAttach, DWORD idAttachTo, BOOL fAttach) {
  // A call of the window core gives the calling thread its queue.
  if (idAttach == win32::CurrentThreadId() || idAttachTo == win32::CurrentThreadId()) EnsureQueue();
  if (idAttach == idAttachTo || !win32::ThreadHasQueue(idAttach) || !win32::ThreadHasQueue(idAttachTo)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The direction of the attachment does not matter, so a pair is found, and can be detached,
  // whichever way round it was given.
  const auto matches = [&](const std::pair<DWORD, DWORD>& p) {
    return (p.first == idAttach && p.second == idAttachTo) || (p.first == idAttachTo && p.second == idAttach);
  };
  if (fAttach) {
    std::lock_guard g(g_lock);
    auto& s = State();
    if (std::none_of(s.attachments.begin(), s.attachments.end(), matches))
      s.attachments.emplace_back(idAttach, idAttachTo);
    // One record for both groups: the attached-to thread's, with what only the other one had.
    ThreadInput& to = InputOf(idAttachTo);
    // Copied, since the records are replaced below and the other thread's windows are needed only
    // to fill gaps.
    const ThreadInput from = InputOf(idAttach);
    auto shared = std::make_shared<ThreadInput>(to);
    if (!shared->focus) shared->focus = from.focus;
    if (!shared->active) shared->active = from.active;
    if (!shared->capture) shared->capture = from.capture;
    // The pair was just recorded, so the group reached from idAttachTo includes idAttach and all
    // threads attached to either. All of them must point to the one new record.
    for (DWORD t : InputGroupLocked(idAttachTo)) s.threads[t] = shared;
    return TRUE;
  }
  ThreadInput was;
  std::vector<DWORD> before;
  {
    std::lock_guard g(g_lock);
    auto& s = State();
    const auto it = std::find_if(s.attachments.begin(), s.attachments.end(), matches);
    if (it == s.attachments.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    s.attachments.erase(it);
    // Both threads still hold the same record at this point, so one copy is enough to divide
    // between the two groups.
    was = InputOf(idAttach);
  }
  // Each group that remains keeps the focus, active and capture windows of its own threads.
  const DWORD focusThread = OwnerThread(was.focus), activeThread = OwnerThread(was.active),
              captureThread = OwnerThread(was.capture);
  std::lock_guard g(g_lock);
  auto& s = State();
  // If another attachment still connects the two threads, both rounds find the same group and keep
  // the same windows. Otherwise each window goes to the group its thread is in.
  for (DWORD start : {idAttach, idAttachTo}) {
    const std::vector<DWORD> group = InputGroupLocked(start);
    // Thread 0 stands for no window or one already destroyed, and is never a member, so such a
    // handle is not carried over.
    const auto in = [&](DWORD t) { return t && std::find(group.begin(), group.end(), t) != group.end(); };
    auto record = std::make_shared<ThreadInput>();
    if (in(focusThread)) record->focus = was.focus;
    if (in(activeThread)) record->active = was.active;
    if (in(captureThread)) record->capture = was.capture;
    for (DWORD t : group) s.threads[t] = record;
  }
  return TRUE;
}

HWND SetActiveWindow(HWND hWnd) { return Activate(hWnd, WA_ACTIVE); }
HWND GetActiveWindow() { return Mine().active; }

BOOL SetForegroundWindow(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // On a desktop the service keeps the foreground window of all processes and says who may move it.
  const bool remote = win32::user::desktop::IsRemote(hWnd);
  // A negative answer means the service does not decide and activation is purely local. Zero is a
  // refusal. For a granted window of another process nothing more is done here.
  if (const int shared = win32::user::desktop::SetForeground(remote ? hWnd : GetAncestor(hWnd, GA_ROOT));
      shared >= 0) {
    if (!shared || remote) return shared ? TRUE : FALSE;
  }
  Activate(hWnd, WA_ACTIVE);
  // Activation can fail, or a handler can activate something else, so success is judged by which
  // window ended up active.
  return GetActiveWindow() == GetAncestor(hWnd, GA_ROOT);
}

HWND GetForegroundWindow() {
  if (HWND shared = win32::user::desktop::Foreground()) return shared;
  std::lock_guard g(g_lock);
  return State().foreground;
}

// Stores the capture first and then tells the loser. Capturing again with the same window sends
// nothing.
HWND SetCapture(HWND hWnd) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old;
  {
    std::lock_guard g(g_lock);
    auto& t = InputOf(win32::CurrentThreadId());
    old = t.capture;
    t.capture = hWnd;
  }
  if (old && old != hWnd) SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hWnd));
  return old;
}

// The record is cleared before WM_CAPTURECHANGED is sent, so a handler that calls GetCapture
// already sees none. Returns TRUE even when nothing was captured.
BOOL ReleaseCapture() {
  HWND old;
  {
    std::lock_guard g(g_lock);
    auto& t = InputOf(win32::CurrentThreadId());
    old = t.capture;
    t.capture = nullptr;
  }
  if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
  return TRUE;
}

HWND GetCapture() { return Mine().capture; }

// Asks for, cancels or queries hover and leave notices. There is at most one entry per window; a
// repeated request adds its kinds to that entry and restarts the hover time.
BOOL TrackMouseEvent(LPTRACKMOUSEEVENT t) {
  if (!t || t->cbSize != sizeof *t) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (t->dwFlags & TME_QUERY) {
    std::lock_guard g(g_lock);
    *t = TRACKMOUSEEVENT{sizeof *t, 0, nullptr, 0};
    // Only windows of the calling thread are reported. Each match overwrites the previous one, so
    // with several the last in the list is returned, and with none the zeroed structure stands.
    for (const auto& r : State().tracking)
      if (GetWindowThreadProcessId(r.hwnd, nullptr) == win32::CurrentThreadId())
        *t = TRACKMOUSEEVENT{sizeof *t, r.flags, r.hwnd, r.hoverTime};
    return TRUE;
  }
  if (!IsWindow(t->hwndTrack)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const HWND h = t->hwndTrack;
  const DWORD kinds = t->dwFlags & (TME_HOVER | TME_LEAVE);
  const UINT hoverTime = t->dwHoverTime == HOVER_DEFAULT ? kDefaultHoverTime : t->dwHoverTime;
  bool leaveNow = false;
  {
    std::lock_guard g(g_lock);
    auto& list = State().tracking;
    auto it = std::find_if(list.begin(), list.end(), [&](const InputState::Tracking& r) { return r.hwnd == h; });
    if (t->dwFlags & TME_CANCEL) {
      if (it != list.end()) {
        // Cancelling one kind leaves the other in force; the entry goes only when neither is left.
        it->flags &= ~kinds;
        if (!(it->flags & (TME_HOVER | TME_LEAVE))) list.erase(it);
      }
    } else {
      if (it == list.end()) it = list.insert(list.end(), InputState::Tracking{h, 0, hoverTime, State().cursorPos});
      it->flags |= kinds;
      it->hoverTime = hoverTime;
      it->hoverFrom = State().cursorPos;
    }
  }
  if (t->dwFlags & TME_CANCEL) {
    if (kinds & TME_HOVER) KillTimer(h, kHoverTimerId);
    return TRUE;
  }
  if (kinds & TME_LEAVE) {
    // Asked while the pointer is elsewhere: the leave is due at once.
    LRESULT hit = HTNOWHERE;
    // HitWindow sends WM_NCHITTEST and takes the lock itself, so this cannot be done inside the
    // locked block above.
    leaveNow = HitWindow(CursorPosition(), &hit) != h;
  }
  if (leaveNow) {
    {
      std::lock_guard g(g_lock);
      // The whole entry goes, including a hover asked for in the same call, so no timer is started
      // for a window the pointer is not in.
      std::erase_if(State().tracking, [&](const InputState::Tracking& r) { return r.hwnd == h; });
    }
    PostMessageW(h, WM_MOUSELEAVE, 0, 0);
    return TRUE;
  }
  // Using the same timer id again replaces a running timer, so a repeated request starts the wait
  // over.
  if (kinds & TME_HOVER) SetTimer(h, kHoverTimerId, hoverTime, &HoverTimerProc);
  return TRUE;
}

BOOL GetLastInputInfo(PLASTINPUTINFO plii) {
  if (!plii || plii->cbSize != sizeof *plii) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(g_lock);
  plii->dwTime = State().lastInput;
  return TRUE;
}

SHORT GetKeyState(int vk) {
  std::lock_guard g(g_lock);
  const BYTE k = State().sync[static_cast<std::size_t>(vk & 0xFF)];
  // Down makes the result negative and bit 0 is the toggle: a stored 0x81 gives 0xFF81, and 0x01
  // gives 1.
  return static_cast<SHORT>(((k & 0x80) ? 0xFF80 : 0) | (k & 1));
}

// Reads the state as injected, ahead of messages still in the queue. Only the down bit is
// reported, not the toggle.
SHORT GetAsyncKeyState(int vk) {
  std::lock_guard g(g_lock);
  return (State().async[static_cast<std::size_t>(vk & 0xFF)] & 0x80) ? static_cast<SHORT>(0x8000) : 0;
}

// The caller's buffer must hold 256 bytes, one for each virtual key.
BOOL GetKeyboardState(BYTE* keys) {
  if (!keys) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(g_lock);
  std::copy(State().sync.begin(), State().sync.end(), keys);
  return TRUE;
}

namespace {
std::atomic<UINT> g_doubleClickMs{500};
}  // namespace

UINT GetDoubleClickTime() { return g_doubleClickMs.load(); }

// Zero restores the default of 500 milliseconds.
BOOL SetDoubleClickTime(UINT ms) {
  g_doubleClickMs = ms ? ms : 500;
  return TRUE;
}

namespace {

// The character a key gives on the US layout under the shift, caps-lock and control states; 0
// for keys that give none.
char16_t CharOfKey(int vk, bool shift, bool caps, bool ctrl) {
  if (vk >= 'A' && vk <= 'Z') {
    // Control turns letters into the control characters 1 to 26, whatever shift and caps lock say:
    // A gives 1, Z gives 26.
    if (ctrl) return static_cast<char16_t>(vk - 'A' + 1);
    // Shift and caps lock cancel each other, so both together give a lower-case letter. Adding 32
    // turns 'A' (65) into 'a' (97).
    return static_cast<char16_t>((shift != caps) ? vk : vk + 32);
  }
  if (ctrl) return 0;
  if (vk >= '0' && vk <= '9') return shift ? u")!@#$%^&*("[vk - '0'] : static_cast<char16_t>(vk);
  if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<char16_t>('0' + vk - VK_NUMPAD0);
  struct Oem {
    int vk;
    char16_t plain, shifted;
  };
  static constexpr Oem kOem[] = {
      {VK_SPACE, u' ', u' '},       {VK_RETURN, u'\r', u'\r'},  {VK_TAB, u'\t', u'\t'},
      {VK_BACK, 8, 8},              {VK_ESCAPE, 0x1B, 0x1B},    {VK_OEM_1, u';', u':'},
      {VK_OEM_PLUS, u'=', u'+'},    {VK_OEM_COMMA, u',', u'<'}, {VK_OEM_MINUS, u'-', u'_'},
      {VK_OEM_PERIOD, u'.', u'>'},  {VK_OEM_2, u'/', u'?'},     {VK_OEM_3, u'`', u'~'},
      {VK_OEM_4, u'[', u'{'},       {VK_OEM_5, u'\\', u'|'},  {VK_OEM_6, u']', u'}'},
      {VK_OEM_7, u'\'', u'"'},      {VK_MULTIPLY, u'*', u'*'},  {VK_ADD, u'+', u'+'},
      {VK_SUBTRACT, u'-', u'-'},    {VK_DECIMAL, u'.', u'.'},   {VK_DIVIDE, u'/', u'/'},
  };
  for (const auto& o : kOem)
    if (o.vk == vk) return shift ? o.shifted : o.plain;
  return 0;
}

}  // namespace

// Posts the character message that belongs to a key press. The result tells whether m was a key
// message, not whether a character came of it: releases and keys without a character also return
// TRUE.
BOOL TranslateMessage(const MSG* m) {
  if (!m) return FALSE;
  if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) {
    return m->message == WM_KEYUP || m->message == WM_SYSKEYUP;
  }
  bool shift, caps, ctrl, alt;
  {
    std::lock_guard g(g_lock);
    // The synchronous state is used, so shift counts as it was when this key message was taken,
    // even if the key has been released in the meantime.
    const auto& k = State().sync;
    shift = (k[VK_SHIFT] & 0x80) != 0;
    caps = (k[VK_CAPITAL] & 1) != 0;
    ctrl = (k[VK_CONTROL] & 0x80) != 0;
    alt = (k[VK_MENU] & 0x80) != 0;
  }
  // A VK_PACKET press brings its character along in the high word of wParam and bypasses the
  // layout and the modifiers.
  const bool packet = LOWORD(m->wParam) == VK_PACKET;
  if (ctrl && alt && !packet) return TRUE;  // no AltGr layer
  const char16_t ch = packet ? static_cast<char16_t>(HIWORD(m->wParam))
                             : CharOfKey(static_cast<int>(m->wParam), shift, caps, ctrl);
  if (!ch || !m->hwnd) return TRUE;
  // The character keeps the kind of its key press, so Alt combinations arrive as WM_SYSCHAR.
  const UINT charMsg = m->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  PostInputMessage(ThreadOf(m->hwnd), MSG{m->hwnd, charMsg, ch, m->lParam, m->time, m->pt}, true);
  return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE hInstance, LPCWSTR name) {
  // A module's cursor resource, loaded once and shared for the program's life (no DestroyCursor).
  if (hInstance && name)
    return static_cast<HCURSOR>(LoadImageW(hInstance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
  // Without a module only numeric ids are accepted; a string name or null fails.
  if (!IS_INTRESOURCE(name) || !name) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  // A system cursor's handle names it: 0x00C0 in the high word, the cursor's id in the low one.
  return reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(0x00C00000u | reinterpret_cast<ULONG_PTR>(name)));
}

HCURSOR SetCursor(HCURSOR c) {
  std::lock_guard g(g_lock);
  return std::exchange(State().cursor, c);
}

HCURSOR GetCursor() {
  std::lock_guard g(g_lock);
  return State().cursor;
}

BOOL GetCursorPos(LPPOINT p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *p = CursorPosition();
  return TRUE;
}

// Only records the position: no mouse message is posted, no hook is called and hover or leave
// tracking does not run until the next injected move.
BOOL SetCursorPos(int x, int y) {
  std::lock_guard g(g_lock);
  State().cursorPos = {x, y};
  return TRUE;
}

namespace {
std::atomic<win32::BeepSound> g_beepSound{nullptr};
}  // namespace

BOOL MessageBeep(UINT uType) {
  {
    std::lock_guard g(g_lock);
    State().beeps.push_back(uType);
  }
  // The sound callback runs after the lock is released, so it may call input functions. Each beep
  // is recorded whether or not a callback is set.
  if (win32::BeepSound sound = g_beepSound.load()) sound(uType);
  return TRUE;
}

namespace win32 {

// Returns true when a hook swallowed the move; the stored cursor position then stays as it was.
// False means no window took it or posting failed.
bool InjectMouseMove(POINT pt) {
  if (LowLevelMouse(WM_MOUSEMOVE, pt, 0)) return true;
  {
    std::lock_guard g(g_lock);
    State().cursorPos = pt;
    // A press target lasts only while a button is held; the first move after the last release
    // forgets it.
    if (!(MouseKeyFlags(State().async) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) State().pressTarget = nullptr;
  }
  LRESULT hit = HTNOWHERE;
  HWND target = HitWindow(pt, &hit);
  // Runs before the test for a missing target, so moving off all windows still produces the leave
  // messages.
  TrackPointer(target, pt);
  if (!target) return false;
  if (!CaptureWindow()) SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                                     MAKELPARAM(static_cast<int>(hit), WM_MOUSEMOVE));
  WPARAM keys;
  {
    std::lock_guard g(g_lock);
    keys = MouseKeyFlags(State().async);
  }
  const DWORD now = static_cast<DWORD>(TickClockNow());
  // Client messages carry client coordinates and the key flags. Non-client ones carry screen
  // coordinates, with the hit-test code in wParam.
  if (hit == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(target, &c);
    return PostInputMessage(ThreadOf(target), MSG{target, WM_MOUSEMOVE, keys, MAKELPARAM(c.x, c.y), now, pt}, false);
  }
  return PostInputMessage(ThreadOf(target), MSG{target, WM_NCMOUSEMOVE, static_cast<WPARAM>(hit),
                                                MAKELPARAM(pt.x, pt.y), now, pt}, false);
}

// Buttons are 0 left, 1 right and 2 middle. A press may set the cursor, activate the window and
// become a double click before it is posted; a release goes straight from hit test to posting.
bool InjectMouseButton(int button, bool down, POINT pt) {
  static constexpr int kVk[3] = {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON};
  static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  if (button < 0 || button > 2) return false;
  // Each button's up message is its down message plus 1, which is relied on again below.
  if (LowLevelMouse(down ? kDown[button] : kDown[button] + 1, pt, 0)) return true;
  {
    std::lock_guard g(g_lock);
    State().cursorPos = pt;
    if (down && !(MouseKeyFlags(State().async) & (MK_LBUTTON | MK_RBUTTON | MK_MBUTTON))) State().pressTarget = nullptr;
    SetKey(State().async, kVk[button], down);
    // Button messages do not pass through InputMessageTaken's key test, so the synchronous state
    // has to be changed here as well.
    SetKey(State().sync, kVk[button], down);
  }
  LRESULT hit = HTNOWHERE;
  HWND target = HitWindow(pt, &hit);
  if (!target) return false;
  if (down) {
    std::lock_guard g(g_lock);
    State().pressTarget = target;
  }
  UINT msg = down ? kDown[button] : kDown[button] + 1;
  const HWND root = GetAncestor(target, GA_ROOT);
  if (down && !CaptureWindow()) {
    if (!IsWindowEnabled(root)) {
      MessageBeep(MB_OK);  // a click on a window disabled by a modal dialog
      return true;
    }
    SendMessageW(target, WM_SETCURSOR, reinterpret_cast<WPARAM>(target),
                 MAKELPARAM(static_cast<int>(hit), static_cast<int>(msg)));
    // Activation by click happens only for a window of the calling thread, since Activate works on
    // the caller's own input record.
    if (GetActiveWindow() != root && ThreadOf(root) == win32::CurrentThreadId()) {
      const LRESULT ma = SendMessageW(target, WM_MOUSEACTIVATE, reinterpret_cast<WPARAM>(root),
                                      MAKELPARAM(static_cast<int>(hit), static_cast<int>(msg)));
      if (ma == MA_ACTIVATE || ma == MA_ACTIVATEANDEAT) Activate(root, WA_CLICKACTIVE);
      // The two EAT answers drop the click itself, whether or not the window was activated.
      if (ma == MA_ACTIVATEANDEAT || ma == MA_NOACTIVATEANDEAT) return true;
      // Activation runs window procedures, and one of them may have destroyed the target.
      if (!IsWindow(target)) return true;
    }
  }
  const ULONGLONG now = TickClockNow();
  if (down) {
    bool dbl = false;
    bool dblClass = false;
    {
      std::lock_guard g(WindowLock());
      if (auto w = FindWin(target)) dblClass = (w->cls->info.style & CS_DBLCLKS) != 0;
    }
    std::lock_guard g(g_lock);
    auto& last = State().lastClick;
    const int cx = GetSystemMetrics(SM_CXDOUBLECLK) / 2, cy = GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // Client clicks need CS_DBLCLKS on the class, while non-client clicks can always be doubled.
    // Button and window must match, and time and distance must be within the limits.
    if ((dblClass || hit != HTCLIENT) && last.button == button && last.hwnd == target &&
        now - last.time <= GetDoubleClickTime() && std::abs(pt.x - last.pt.x) <= cx &&
        std::abs(pt.y - last.pt.y) <= cy) {
      dbl = true;
      // Forgetting the pair keeps a third quick click from being a double click as well; it starts
      // a new pair instead.
      last = LastClick{};
    } else {
      last = LastClick{button, now, pt, target};
    }
    // A double-click message is numbered 2 above its down message: 0x201 becomes 0x203 for the
    // left button.
    if (dbl) msg += 2;
  }
  WPARAM keys;
  {
    std::lock_guard g(g_lock);
    keys = MouseKeyFlags(State().async);
  }
  const DWORD t = static_cast<DWORD>(now);
  if (hit == HTCLIENT) {
    POINT c = pt;
    ScreenToClient(target, &c);
    return PostInputMessage(ThreadOf(target), MSG{target, msg, keys, MAKELPARAM(c.x, c.y), t, pt}, false);
  }
  // Client and non-client button messages have the same order, so the offset carries over:
  // WM_RBUTTONDOWN 0x204 becomes 0x00A4.
  const UINT nc = msg - WM_LBUTTONDOWN + WM_NCLBUTTONDOWN;
  return PostInputMessage(ThreadOf(target), MSG{target, nc, static_cast<WPARAM>(hit), MAKELPARAM(pt.x, pt.y), t, pt}, false);
}

bool InjectMouseWheel(int delta, POINT pt) {
  // The delta belongs in the high word. Going through WORD keeps its sign bits there: -120 becomes
  // 0xFF88 and then 0xFF880000.
  if (LowLevelMouse(WM_MOUSEWHEEL, pt, static_cast<DWORD>(static_cast<WORD>(delta)) << 16)) return true;
  HWND target;
  WPARAM keys;
  {
    std::lock_guard g(g_lock);
    State().cursorPos = pt;
    keys = MouseKeyFlags(State().async);
    const auto& fg = State().foreground;
    // The wheel goes to the focus window of the foreground window's thread, or else to the
    // foreground window, not to what lies under the pointer.
    target = fg ? InputOf(GetWindowThreadProcessId(fg, nullptr)).focus : nullptr;
    if (!target) target = fg;
  }
  if (!target) return false;
  return PostInputMessage(ThreadOf(target),
                          MSG{target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int>(keys), delta),
                              MAKELPARAM(pt.x, pt.y), static_cast<DWORD>(TickClockNow()), pt},
                          false);
}

namespace {

// A key event of InjectKey; packet is the character of a VK_PACKET key (0 for others), kept in
// the high word of the message's wParam.
bool InjectKeyEvent(int vk, bool down, char16_t packet) {
  {
    bool alt;
    {
      std::lock_guard g(g_lock);
      // The key state has not changed yet when the hooks run, so a press of Alt itself is added by
      // hand. On its release Alt still counts as down.
      alt = (State().async[VK_MENU] & 0x80) != 0 || ((vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU) && down);
    }
    KBDLLHOOKSTRUCT ll{static_cast<DWORD>(vk), 0, (down ? 0u : LLKHF_UP) | (alt ? LLKHF_ALTDOWN : 0u),
                       static_cast<DWORD>(TickClockNow()), 0};
    const WPARAM msg = alt ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    if (InputSwallowedByLowLevelHook(WH_KEYBOARD_LL, msg, reinterpret_cast<LPARAM>(&ll))) return true;
  }
  HWND target;
  bool sys;
  LPARAM lp;
  POINT pt;
  {
    std::lock_guard g(g_lock);
    auto& s = State();
    // Must be read before SetKey, as it becomes the previous-state bit of lParam.
    const bool wasDown = (s.async[static_cast<std::size_t>(vk & 0xFF)] & 0x80) != 0;
    SetKey(s.async, vk, down);
    const bool alt = (s.async[VK_MENU] & 0x80) != 0;
    const bool ctrl = (s.async[VK_CONTROL] & 0x80) != 0;
    HWND fg = s.foreground;
    HWND focus = nullptr;
    if (fg) {
      DWORD tid = 0;
      {
        std::lock_guard w(WindowLock());
        if (auto win = FindWin(fg)) tid = win->thread;
      }
      focus = InputOf(tid).focus;
    }
    if (!fg) {
      // InputMessageTaken will never see this key, so the synchronous state is changed directly.
      SetKey(s.sync, vk, down);  // nobody takes the message; the state still changes
      return false;
    }
    target = focus ? focus : fg;
    // Alt without Control, F10 and the Alt key itself give the WM_SYS messages, and so does any
    // key when no window has the focus; the foreground window receives it then.
    sys = (alt && !ctrl) || !focus || vk == VK_F10 || vk == VK_MENU;
    // The low word is a repeat count of 1, bit 29 is Alt, bit 30 the previous state and bit 31 a
    // release. Releasing a held key without Alt gives 0xC0000001.
    lp = 1 | (alt ? (1 << 29) : 0) | (wasDown ? (1 << 30) : 0) |
         (down ? 0 : static_cast<LPARAM>(0x80000000u));
    pt = s.cursorPos;
  }
  const UINT msg = sys ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
  const WPARAM wp = static_cast<WPARAM>(vk) | (static_cast<WPARAM>(packet) << 16);
  return PostInputMessage(ThreadOf(target), MSG{target, msg, wp, lp, static_cast<DWORD>(TickClockNow()), pt}, false);
}

}  // namespace

bool InjectKey(int vk, bool down) { return InjectKeyEvent(vk, down, 0); }

// A zero character is refused, because InjectKeyEvent uses 0 to mean that the key carries no
// character.
bool InjectUnicodeKey(char16_t ch, bool down) { return ch && InjectKeyEvent(VK_PACKET, down, ch); }

void DeactivateApplication() { Activate(nullptr, WA_INACTIVE); }

// Returns the beeps recorded so far and leaves the list empty, so each is reported once.
std::vector<UINT> TakeBeeps() {
  std::lock_guard g(g_lock);
  return std::exchange(State().beeps, {});
}

void SetBeepSound(BeepSound sound) { g_beepSound.store(sound); }

// Drops all records, attachments, key states and tracking requests at once, without sending
// messages. The double-click time and the beep callback live outside InputState and keep their
// values.
void ResetInputState() {
  std::lock_guard g(g_lock);
  State() = InputState{};
}

}  // namespace win32
