// The window table and window classes. Windows are kept in a table of their own with 32-bit HWND
// values; their state is guarded by one mutex that is never held while a window procedure runs.
#include "win32/window.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop_client.h"
#include "menu_internal.h"
#include "user_internal.h"
#include "win32/text_buffer.h"
#include "window_table.h"
#include "win32/codepage.h"
#include "win32/edit.h"
#include "win32/handles.h"
#include "win32/hook.h"
#include "win32/message.h"
#include "win32/sysmetrics.h"
#include "win32/windowpos.h"

namespace {

using namespace win32::user;

// Keeps this process's windows and window classes, and creates, finds, changes, shows and destroys
// them. The table maps a 32-bit handle value to a shared Window, which points at its shared class;
// a separate list holds the order of the top-level windows. Functions take WindowLock, read or
// change state, release it and only then send messages. After a message the handle is looked up
// again, since the procedure may have destroyed the window. Handles that belong to other processes
// are answered through the desktop client instead of the table.
DWORD g_nextHandle = 0x00010010;
// Read and advanced with the window lock held. Atoms only count upwards, so one is not given out
// again after its class is unregistered.
ATOM g_nextAtom = 0xC100;

// The class table, seeded with the system classes on first use.
std::map<std::u16string, std::shared_ptr<WindowClass>>& Classes() {
  // Made on first use and never freed, so the table outlives static destructors at process exit.
  static auto* c = [] {
    auto* m = new std::map<std::u16string, std::shared_ptr<WindowClass>>;
    for (const SystemClass& sc : SystemClasses()) {
      auto cls = std::make_shared<WindowClass>();
      cls->atom = g_nextAtom++;
      cls->name = sc.name;
      cls->info = sc.info;
      cls->info.cbSize = sizeof(WNDCLASSEXW);
      cls->info.lpszClassName = nullptr;
      cls->info.lpszMenuName = nullptr;
      (*m)[FoldedName(sc.name)] = cls;
    }
    return m;
  }();
  return *c;
}

// Null and an empty string both come out empty, so callers for whom the two differ test the
// original pointer as well.
std::u16string Wide(LPCSTR s) { return s ? win32::MultiByteToWide(s) : std::u16string(); }
std::string Narrow(std::u16string_view s) { return win32::WideToMultiByte(s); }

// Looks a class up by name or atom (lock held).
std::shared_ptr<WindowClass> FindClass(LPCWSTR name) {
  if (!name) return nullptr;
  // A name whose pointer value fits in 16 bits is an atom and must not be read as text. The table
  // is keyed by name, so an atom is found by walking it.
  if (IS_INTRESOURCE(name)) {
    const ATOM a = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& [k, c] : Classes())
      if (c->atom == a) return c;
    return nullptr;
  }
  auto it = Classes().find(FoldedName(name));
  return it == Classes().end() ? nullptr : it->second;
}

ATOM Register(const WNDCLASSEXW& wc) {
  // An atom is refused as a name because the class is stored under its text. Negative extra sizes
  // are refused here because cbWndExtra is later cast to an unsigned size, where -1 would become
  // enormous.
  if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbWndExtra < 0 || wc.cbClsExtra < 0 ||
      IS_INTRESOURCE(wc.lpszClassName) || !*wc.lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard g(WindowLock());
  auto key = FoldedName(wc.lpszClassName);
  // The key is folded, so "MyView" and "MYVIEW" are the same class. System classes sit in the same
  // table, and their names are taken too.
  if (Classes().count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto c = std::make_shared<WindowClass>();
  c->atom = g_nextAtom++;
  c->name = wc.lpszClassName;
  c->info = wc;
  // The caller's strings need not outlive this call (RegisterClassExA passes a local one), so
  // neither pointer is kept.
  c->info.lpszClassName = nullptr;
  c->info.lpszMenuName = nullptr;
  Classes()[key] = c;
  return c->atom;
}

// Collects h and its descendants in WM_DESTROY order (parent before children) (lock held).
void CollectTree(HWND h, std::vector<HWND>& out) {
  // A parent is added before its subtree: A with children B and C, and D inside B, gives A, B, D,
  // C. Walked backwards, the same list puts children before their parents.
  auto w = FindWin(h);
  if (!w) return;
  out.push_back(h);
  for (HWND c : w->children) CollectTree(c, out);
}

}  // namespace

namespace win32::user {

// The mutex is not recursive: code that holds it must not call functions that lock it themselves,
// such as IsWindow or GetParent, nor send messages. It is never freed, so threads still running at
// exit can go on using it.
std::mutex& WindowLock() {
  static auto* m = new std::mutex;
  return *m;
}

std::map<DWORD, std::shared_ptr<Window>>& WindowTable() {
  static auto* t = new std::map<DWORD, std::shared_ptr<Window>>;
  return *t;
}

// Front to back, with the topmost windows first; CreateWindowExW picks the insertion point to keep
// it so. It enters no message-only windows and no children of another window here.
std::vector<HWND>& TopLevelOrder() {
  static auto* v = new std::vector<HWND>;
  return *v;
}

// The caller holds the window lock. The shared pointer keeps the Window object alive even if its
// table entry is erased meanwhile.
std::shared_ptr<Window> FindWin(HWND h) {
  auto it = WindowTable().find(HwndValue(h));
  return it == WindowTable().end() ? nullptr : it->second;
}

std::shared_ptr<Window> FindWinOrFail(HWND h) {
  auto w = FindWin(h);
  if (!w) SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return w;
}

// Calls the procedure directly on the current thread. The lock covers only the lookup, so the
// procedure is free to call window functions that take it.
LRESULT CallWindow(HWND h, UINT m, WPARAM w, LPARAM l) {
  WNDPROC proc = nullptr;
  {
    std::lock_guard g(WindowLock());
    auto win = FindWin(h);
    if (win) proc = win->proc;
  }
  return win32::user::CallProcWide(proc, h, m, w, l);
}

// Gives the form in which class names are stored and compared: "Edit" becomes "EDIT".
std::u16string FoldedName(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r) c = FoldNameChar(c);
  return r;
}

bool WindowTarget(HWND hWnd, DWORD* threadId, WNDPROC* proc) {
  std::lock_guard g(WindowLock());
  auto w = FindWin(hWnd);
  if (!w) return false;
  *threadId = w->thread;
  *proc = w->proc;
  return true;
}

void TopLevelWindows(std::vector<HWND>& out) {
  std::lock_guard g(WindowLock());
  out.insert(out.end(), TopLevelOrder().begin(), TopLevelOrder().end());
}

void DropThreadWindows(DWORD threadId) {
  std::vector<HWND> dropped;
  {
    std::lock_guard g(WindowLock());
    for (auto it = WindowTable().begin(); it != WindowTable().end();) {
      if (it->second->thread == threadId) {
        // Gives back the count taken when the window was created. Otherwise UnregisterClassW would
        // go on failing with ERROR_CLASS_HAS_WINDOWS.
        --it->second->cls->windows;
        dropped.push_back(it->second->hwnd);
        it = WindowTable().erase(it);
      } else {
        ++it;
      }
    }
    // Windows of other threads may list dropped windows as children. This runs after the loop
    // above, when FindWin already fails for every dropped handle.
    for (auto& [v, w] : WindowTable())
      std::erase_if(w->children, [&](HWND c) { return !FindWin(c); });
    std::erase_if(TopLevelOrder(), [&](HWND c) { return !FindWin(c); });
  }
  // Done from the copied handles once the lock is released.
  for (HWND h : dropped) {
    desktop::WindowGone(h);
    PayloadsWindowGone(h);
  }
}

}  // namespace win32::user

using win32::user::HwndValue;

ATOM RegisterClassExW(const WNDCLASSEXW* lpwcx) {
  if (!lpwcx || lpwcx->cbSize != sizeof(WNDCLASSEXW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  return Register(*lpwcx);
}

ATOM RegisterClassW(const WNDCLASSW* c) {
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  WNDCLASSEXW x{sizeof(WNDCLASSEXW), c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra,
                c->hInstance, c->hIcon, c->hCursor, c->hbrBackground, c->lpszMenuName,
                c->lpszClassName, nullptr};
  return Register(x);
}

ATOM RegisterClassExA(const WNDCLASSEXA* c) {
  if (!c || c->cbSize != sizeof(WNDCLASSEXA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string name = Wide(c->lpszClassName);
  // The mark goes on before the class is registered, so no window of this class can get messages
  // while its procedure still counts as wide.
  win32::user::MarkAnsiProc(c->lpfnWndProc);
  WNDCLASSEXW x{sizeof(WNDCLASSEXW), c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra,
                c->hInstance, c->hIcon, c->hCursor, c->hbrBackground, nullptr,
                c->lpszClassName ? name.c_str() : nullptr, c->hIconSm};
  return Register(x);
}

ATOM RegisterClassA(const WNDCLASSA* c) {
  if (!c) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Goes through the extended form, so widening the name and marking the procedure happen in one
  // place.
  WNDCLASSEXA x{sizeof(WNDCLASSEXA), c->style, c->lpfnWndProc, c->cbClsExtra, c->cbWndExtra,
                c->hInstance, c->hIcon, c->hCursor, c->hbrBackground, c->lpszMenuName,
                c->lpszClassName, nullptr};
  return RegisterClassExA(&x);
}

BOOL UnregisterClassW(LPCWSTR lpClassName, HINSTANCE) {
  std::lock_guard g(WindowLock());
  auto c = FindClass(lpClassName);
  if (!c) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  if (c->windows > 0) {
    SetLastError(ERROR_CLASS_HAS_WINDOWS);
    return FALSE;
  }
  // The key is rebuilt from the stored name because lpClassName may have been an atom. The shared
  // pointer c keeps the class alive while its entry is erased.
  Classes().erase(FoldedName(c->name));
  return TRUE;
}

BOOL UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance) {
  // An atom is passed on as it is, since Wide would read it as an address. Null counts as an atom
  // too and ends in ERROR_CLASS_DOES_NOT_EXIST.
  if (IS_INTRESOURCE(lpClassName)) return UnregisterClassW(reinterpret_cast<LPCWSTR>(lpClassName), hInstance);
  return UnregisterClassW(Wide(lpClassName).c_str(), hInstance);
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR lpszClass, LPWNDCLASSEXW lpwcx) {
  std::lock_guard g(WindowLock());
  auto c = FindClass(lpszClass);
  if (!c || !lpwcx) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  *lpwcx = c->info;
  // The table keeps no name pointer, so the caller gets back the one it passed in, atom or text.
  lpwcx->lpszClassName = lpszClass;
  return c->atom;
}

namespace {

// Where a window goes when CreateWindowEx is given CW_USEDEFAULT (overlapped windows only; others
// get 0): the work area's corner offset by a caption, three quarters of the work area in size.
void DefaultPlacement(DWORD style, int& x, int& y, int& cx, int& cy) {
  const bool overlapped = !(style & (WS_POPUP | WS_CHILD));
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  // The default in X replaces Y as well, and the default in the width replaces the height too; Y
  // and the height are not tested on their own. A work area of 1920 by 1040 gives a window of 1440
  // by 780.
  if (x == CW_USEDEFAULT) {
    x = overlapped ? work.left + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) : 0;
    y = overlapped ? work.top + GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) : 0;
  }
  if (cx == CW_USEDEFAULT) {
    cx = overlapped ? (work.right - work.left) * 3 / 4 : 0;
    cy = overlapped ? (work.bottom - work.top) * 3 / 4 : 0;
  }
}

// WM_PARENTNOTIFY climbs from a child to its ancestors while the notifying window is a child
// without WS_EX_NOPARENTNOTIFY.
void NotifyParents(HWND child, UINT event) {
  std::vector<HWND> targets;
  LONG_PTR id = 0;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWin(child);
    // Read before the climb, because w moves up the chain while the message must carry the id of
    // the window that started it.
    if (w) id = w->id;
    while (w && w->parent && !(w->exStyle & WS_EX_NOPARENTNOTIFY)) {
      targets.push_back(w->parent);
      w = FindWin(w->parent);
    }
  }
  // The targets were collected under the lock and are sent to without it, nearest parent first.
  for (HWND t : targets)
    SendMessageW(t, WM_PARENTNOTIFY, MAKEWPARAM(static_cast<int>(event), static_cast<int>(id)),
                 reinterpret_cast<LPARAM>(child));
}

}  // namespace

// The window enters the table before any message is sent, so its procedure can already use the
// handle. Then come the hooks, the size limits, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
// WM_MOVE and the notice to the parents. A refusal by a hook, by WM_NCCREATE or by WM_CREATE
// destroys the window and returns null. Showing it comes last.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  win32::user::EnsureQueue();
  win32::user::EnsureSystemNotifications();
  DefaultPlacement(dwStyle, X, Y, nWidth, nHeight);
  auto w = std::make_shared<Window>();
  {
    std::lock_guard g(WindowLock());
    auto c = FindClass(lpClassName);
    if (!c) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
    const bool messageOnly = hWndParent == HWND_MESSAGE;
    // A child of the desktop window is a top-level window that keeps its WS_CHILD style.
    const bool desktopChild = hWndParent == DesktopWindow();
    std::shared_ptr<Window> parent;
    if (hWndParent && !messageOnly && !desktopChild) {
      parent = FindWin(hWndParent);
      if (!parent) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
      }
    }
    if ((dwStyle & WS_CHILD) && !parent && !desktopChild) {
      SetLastError(ERROR_INVALID_PARAMETER);  // a child needs a parent
      return nullptr;
    }
    // Handles go up in steps of two: 0x00010010, then 0x00010012. This runs under the lock, so two
    // threads cannot get the same one.
    w->hwnd = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(g_nextHandle));
    g_nextHandle += 2;
    w->cls = c;
    w->proc = c->info.lpfnWndProc;
    w->thread = win32::CurrentThreadId();
    // WS_VISIBLE is held back so that the ShowWindow call at the end finds a hidden window and
    // really shows it. With the bit already set it would see no change and skip WM_SHOWWINDOW.
    w->style = dwStyle & ~WS_VISIBLE;
    w->exStyle = dwExStyle;
    w->text = lpWindowName ? std::u16string(lpWindowName) : std::u16string();
    w->instance = hInstance;
    w->messageOnly = messageOnly;
    w->extra.assign(static_cast<std::size_t>(c->info.cbWndExtra), 0);
    w->rect = w->client = w->normal = {X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
    // hMenu has two meanings: the id for a child and the menu for other windows. Without WS_CHILD
    // the given parent becomes the owner, and DestroyWindow later takes owned windows along.
    if ((dwStyle & WS_CHILD) && parent) {
      w->parent = hWndParent;
      w->id = reinterpret_cast<LONG_PTR>(hMenu);
      parent->children.push_back(w->hwnd);  // below its siblings: GW_CHILD is the first made
    } else {
      w->id = reinterpret_cast<LONG_PTR>(hMenu);  // the menu bar
      if (parent) w->owner = hWndParent;
      if (!messageOnly) {
        auto& order = TopLevelOrder();
        std::size_t pos = 0;
        // A topmost window goes to the very front, any other just behind the last topmost one.
        // With T1, T2, A in the list, T1 and T2 being topmost, a plain window N gives T1, T2, N,
        // A.
        if (!(dwExStyle & WS_EX_TOPMOST))
          while (pos < order.size() && FindWin(order[pos]) &&
                 (FindWin(order[pos])->exStyle & WS_EX_TOPMOST))
            ++pos;
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(pos), w->hwnd);
      }
    }
    ++c->windows;
    WindowTable()[HwndValue(w->hwnd)] = w;
  }
  const HWND h = w->hwnd;
  {
    CREATESTRUCTW hookCs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                         static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
    // A hook that returns true vetoes the window before its procedure has seen any creation
    // message.
    if (win32::user::CallCreateWindowHooks(h, &hookCs)) {
      DestroyWindow(h);
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  // Only windows with a sizing border and overlapped ones are held to the tracking limits.
  // std::clamp needs an upper bound that is not below the lower one, so a maximum of 100 with a
  // minimum of 120 is raised to 120.
  if ((dwStyle & WS_THICKFRAME) || !(dwStyle & (WS_POPUP | WS_CHILD))) {
    const MINMAXINFO mmi = win32::user::QueryMinMaxInfo(h);
    nWidth = std::clamp<int>(nWidth, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
    nHeight = std::clamp<int>(nHeight, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
    std::lock_guard g(WindowLock());
    w->rect = w->client = w->normal = {X, Y, X + nWidth, Y + nHeight};
  }
  // Filled in afresh because the size may have been clamped since the hooks saw theirs.
  CREATESTRUCTW cs{lpParam, hInstance, hMenu, hWndParent, nHeight, nWidth, Y, X,
                   static_cast<LONG>(dwStyle), lpWindowName, lpClassName, dwExStyle};
  if (!CallWindow(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  RECT client{};
  {
    std::lock_guard g(WindowLock());
    client = w->rect;
  }
  // The procedure turns a copy of the window rectangle into the client rectangle. It works on a
  // local because the lock cannot be held during the call; the result is stored afterwards.
  CallWindow(h, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&client));
  {
    std::lock_guard g(WindowLock());
    w->client = client;
  }
  if (CallWindow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // A WM_CREATE handler may destroy the window and still not return -1, and then there is no
  // handle to give back. The same test follows the parents' handlers below.
  if (!IsWindow(h)) return nullptr;
  CallWindow(h, WM_SIZE, SIZE_RESTORED,
             MAKELPARAM(client.right - client.left, client.bottom - client.top));
  CallWindow(h, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
  NotifyParents(h, WM_CREATE);
  if (!IsWindow(h)) return nullptr;
  win32::user::desktop::WindowCreated(h);
  if (dwStyle & WS_VISIBLE) ShowWindow(h, SW_SHOW);
  return h;
}

HWND CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                     int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                     HINSTANCE hInstance, LPVOID lpParam) {
  std::u16string cls = IS_INTRESOURCE(lpClassName) ? std::u16string() : Wide(lpClassName);
  std::u16string name = Wide(lpWindowName);
  // An atom keeps its value through the cast; only real text is widened.
  LPCWSTR c = IS_INTRESOURCE(lpClassName) ? reinterpret_cast<LPCWSTR>(lpClassName) : cls.c_str();
  return CreateWindowExW(dwExStyle, c, lpWindowName ? name.c_str() : nullptr, dwStyle, X, Y,
                         nWidth, nHeight, hWndParent, hMenu, hInstance, lpParam);
}

BOOL DestroyWindow(HWND hWnd) {
  std::vector<HWND> owned;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    // Only the thread that made the window may destroy it, since the messages below are delivered
    // by direct calls on the current thread.
    if (w->thread != win32::CurrentThreadId()) {
      SetLastError(ERROR_ACCESS_DENIED);
      return FALSE;
    }
    // A handler may call DestroyWindow again while this runs. That counts as success and does
    // nothing, which stops the recursion.
    if (w->destroying) return TRUE;
    for (auto& [v, o] : WindowTable())
      if (o->owner == hWnd) owned.push_back(o->hwnd);
  }
  // Owned windows go first and without the lock, because each call sends messages of its own. One
  // that is already gone simply fails its lookup.
  for (HWND o : owned) DestroyWindow(o);
  win32::user::ClipboardWindowGoing(hWnd);
  win32::user::desktop::WindowGone(hWnd);
  NotifyParents(hWnd, WM_DESTROY);

  std::vector<HWND> tree;
  bool wasVisible = false;
  {
    std::lock_guard g(WindowLock());
    CollectTree(hWnd, tree);
    if (auto w = FindWin(hWnd)) wasVisible = (w->style & WS_VISIBLE) != 0;
    // The whole tree is marked and hidden before the first WM_DESTROY, so searches skip these
    // windows and nested DestroyWindow calls return early.
    for (HWND h : tree) {
      auto w = FindWin(h);
      w->destroying = true;
      w->showState = SW_HIDE;
      w->style &= ~WS_VISIBLE;
    }
  }
  // The windows inside it leave the clipboard and the desktop too (a child may own the clipboard).
  for (HWND h : tree) {
    if (h == hWnd) continue;
    win32::user::ClipboardWindowGoing(h);
    win32::user::desktop::WindowGone(h);
  }
  if (wasVisible) win32::user::WindowGeometryChanged(hWnd);  // hidden first: what it covered shows
  win32::user::WindowGoingAway(hWnd);
  // Timers go before the procedures are told, so none is left for a window that has begun to clean
  // up.
  for (HWND h : tree) win32::user::KillWindowTimers(h);
  // WM_DESTROY runs from parent to child, WM_NCDESTROY the other way round. For A with child B the
  // order is WM_DESTROY to A and B, then WM_NCDESTROY to B and A.
  for (HWND h : tree) CallWindow(h, WM_DESTROY, 0, 0);
  for (auto it = tree.rbegin(); it != tree.rend(); ++it) {
    CallWindow(*it, WM_NCDESTROY, 0, 0);
    win32::user::PresentTopLevelDestroyed(*it);
    win32::user::WindowDestroyed(*it);
    // Taken only after the calls above and released at the end of each pass, so no procedure runs
    // under it. The entry is erased last, which keeps the handle valid during WM_NCDESTROY.
    std::lock_guard g(WindowLock());
    auto w = FindWin(*it);
    if (!w) continue;
    if (auto* siblings = SiblingList(*w)) std::erase(*siblings, *it);
    --w->cls->windows;
    WindowTable().erase(HwndValue(*it));
  }
  for (HWND h : tree) win32::user::PayloadsWindowGone(h);
  return TRUE;
}

// Each helper may claim the message by returning true, and the first claim wins, so their order
// matters wherever two of them know the same message. What none of them claims reaches the switch,
// where unknown messages give 0.
LRESULT DefWindowProcW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  if (LRESULT r = 0; win32::user::DefaultSizeMoveMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  if (LRESULT painted = 0; win32::user::DefaultPaintMessage(hWnd, Msg, wParam, lParam, &painted)) return painted;
  if (LRESULT r = 0; win32::user::DefaultGeometryMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  if (LRESULT r = 0; win32::user::DefaultMenuMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  if (LRESULT r = 0; win32::user::DefaultScrollMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  if (LRESULT r = 0; win32::user::DefaultInputMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  if (LRESULT r = 0; win32::user::DefaultSystemMessage(hWnd, Msg, wParam, lParam, &r)) return r;
  switch (Msg) {
    case WM_NCCREATE:
      return TRUE;
    case WM_CLOSE:
      DestroyWindow(hWnd);
      return 0;
    case WM_QUERYENDSESSION:
      return TRUE;
    case WM_SETTEXT: {
      {
        std::lock_guard g(WindowLock());
        auto w = FindWinOrFail(hWnd);
        if (!w) return FALSE;
        auto s = reinterpret_cast<LPCWSTR>(lParam);
        w->text = s ? std::u16string(s) : std::u16string();
        // A child's text concerns nobody outside the process, so it ends here. For other windows
        // the lock is released first and the desktop and the presenter are told.
        if (w->parent) return TRUE;
      }
      win32::user::desktop::TitleChanged(hWnd);  // other processes find top-level windows by title
      win32::user::PresentTopLevelChanged(hWnd);
      return TRUE;
    }
    case WM_GETTEXTLENGTH: {
      std::lock_guard g(WindowLock());
      // Counts UTF-16 units without the terminator, so a caller has to add one when it sizes a
      // buffer.
      auto w = FindWinOrFail(hWnd);
      return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_GETTEXT: {
      std::lock_guard g(WindowLock());
      auto w = FindWinOrFail(hWnd);
      auto* buf = reinterpret_cast<LPWSTR>(lParam);
      if (!w || !buf || wParam == 0) return 0;
      const std::size_t n = win32::CopyToBuffer(buf, wParam, w->text);
      return static_cast<LRESULT>(n);
    }
    default:
      return 0;
  }
}

BOOL IsWindow(HWND hWnd) {
  if (win32::user::desktop::IsRemote(hWnd)) {
    win32::user::desktop::WindowEntry e;
    return win32::user::desktop::Info(hWnd, e) ? TRUE : FALSE;
  }
  std::lock_guard g(WindowLock());
  return FindWin(hWnd) != nullptr;
}

BOOL IsWindowVisible(HWND hWnd) {
  std::lock_guard g(WindowLock());
  // A window counts as visible only if it and all its ancestors have the style: a visible button
  // in a hidden dialog gives FALSE. For an unknown handle the loop does not run, which is why the
  // return checks again.
  for (auto w = FindWin(hWnd); w; w = w->parent ? FindWin(w->parent) : nullptr)
    if (!(w->style & WS_VISIBLE)) return FALSE;
  return hWnd && FindWin(hWnd) ? TRUE : FALSE;
}

BOOL IsChild(HWND hWndParent, HWND hWnd) {
  std::lock_guard g(WindowLock());
  auto w = FindWin(hWnd);
  // Starts with the window's parent, so a window is not its own child, while grandchildren do
  // count. Owners are not followed.
  while (w && w->parent) {
    if (w->parent == hWndParent) return TRUE;
    w = FindWin(w->parent);
  }
  return FALSE;
}

DWORD GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId) {
  if (win32::user::desktop::IsRemote(hWnd)) {
    win32::user::desktop::WindowEntry e;
    if (!win32::user::desktop::Info(hWnd, e)) return 0;
    if (lpdwProcessId) *lpdwProcessId = e.pid;
    return e.thread;
  }
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return 0;
  if (lpdwProcessId) *lpdwProcessId = static_cast<DWORD>(::getpid());
  return w->thread;
}

HWND GetParent(HWND hWnd) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return nullptr;
  // A child gives its parent; a window without one gives its owner, which may be null.
  return w->parent ? w->parent : w->owner;
}

LONG_PTR GetWindowLongPtrW(HWND hWnd, int nIndex) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return 0;
  switch (nIndex) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWLP_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    case GWLP_ID: return w->id;
    case GWL_STYLE: return static_cast<LONG_PTR>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(w->exStyle);
    case GWLP_USERDATA: return w->userData;
    default: break;
  }
  // The whole value must lie within the extra bytes. With 12 of them and an 8-byte LONG_PTR, index
  // 4 is accepted and index 5 is not. The bytes are copied with memcpy because the offset need not
  // be aligned.
  if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
    LONG_PTR v;
    std::memcpy(&v, w->extra.data() + nIndex, sizeof v);
    return v;
  }
  SetLastError(ERROR_INVALID_INDEX);
  return 0;
}

LONG_PTR GetWindowLongPtrA(HWND hWnd, int nIndex) { return GetWindowLongPtrW(hWnd, nIndex); }

namespace {

// GWL_STYLE/GWL_EXSTYLE: WM_STYLECHANGING may amend the new style; WM_STYLECHANGED follows. The
// frame takes the new style on the next SetWindowPos with SWP_FRAMECHANGED.
LONG_PTR SetStyle(HWND hWnd, int nIndex, DWORD value) {
  STYLESTRUCT ss{};
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return 0;
    ss.styleOld = nIndex == GWL_STYLE ? w->style : w->exStyle;
  }
  ss.styleNew = value;
  SendMessageW(hWnd, WM_STYLECHANGING, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&ss));
  {
    std::lock_guard g(WindowLock());
    // Looked up again because the WM_STYLECHANGING handler may have destroyed the window. What
    // gets stored is ss.styleNew as that handler left it.
    auto w = FindWinOrFail(hWnd);
    if (!w) return 0;
    (nIndex == GWL_STYLE ? w->style : w->exStyle) = ss.styleNew;
  }
  SendMessageW(hWnd, WM_STYLECHANGED, static_cast<WPARAM>(nIndex), reinterpret_cast<LPARAM>(&ss));
  win32::user::WindowGeometryChanged(hWnd);
  SetLastError(0);
  return static_cast<LONG_PTR>(ss.styleOld);
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR v) {
  // Styles take their own path, since they send messages and so cannot run under the lock taken
  // below.
  if (nIndex == GWL_STYLE || nIndex == GWL_EXSTYLE) return SetStyle(hWnd, nIndex, static_cast<DWORD>(v));
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return 0;
  LONG_PTR old = 0;
  switch (nIndex) {
    case GWLP_WNDPROC:
      // The procedure can be replaced only from the window's own thread, and never by null.
      if (w->thread != win32::CurrentThreadId()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return 0;
      }
      if (!v) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
      }
      old = reinterpret_cast<LONG_PTR>(w->proc);
      w->proc = reinterpret_cast<WNDPROC>(v);
      break;
    case GWLP_HINSTANCE:
      old = reinterpret_cast<LONG_PTR>(w->instance);
      w->instance = reinterpret_cast<HINSTANCE>(v);
      break;
    case GWLP_HWNDPARENT:
      old = reinterpret_cast<LONG_PTR>(w->owner);
      if (!w->parent) w->owner = reinterpret_cast<HWND>(v);
      break;
    case GWLP_ID: old = w->id; w->id = v; break;
    case GWLP_USERDATA: old = w->userData; w->userData = v; break;
    default:
      if (nIndex >= 0 && static_cast<std::size_t>(nIndex) + sizeof(LONG_PTR) <= w->extra.size()) {
        std::memcpy(&old, w->extra.data() + nIndex, sizeof old);
        std::memcpy(w->extra.data() + nIndex, &v, sizeof v);
        break;
      }
      SetLastError(ERROR_INVALID_INDEX);
      return 0;
  }
  SetLastError(0);  // lets a caller tell a previous value of 0 from a failure
  return old;
}

LONG_PTR SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR v) {
  // Marked before it is installed, so the first message it gets already carries ANSI text. The
  // test avoids marking a procedure for a handle that is not a window.
  if (nIndex == GWLP_WNDPROC && IsWindow(hWnd)) win32::user::MarkAnsiProc(reinterpret_cast<WNDPROC>(v));
  return SetWindowLongPtrW(hWnd, nIndex, v);
}
// The 32-bit forms cut the value to a LONG, so where pointers are wider, pointer values such as
// GWLP_WNDPROC need the LongPtr functions.
LONG GetWindowLongW(HWND hWnd, int nIndex) { return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex)); }
LONG SetWindowLongW(HWND hWnd, int nIndex, LONG v) { return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, v)); }

namespace {

// Top-level windows of other processes of the desktop after `after` (from the first with null
// or a window of this process) that match; null when none.
HWND FindDesktopWindow(HWND after, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  std::vector<win32::user::desktop::WindowEntry> all;
  if (!win32::user::desktop::ListWindows(all)) return nullptr;
  const std::u16string cls = lpszClass && !IS_INTRESOURCE(lpszClass) ? FoldedName(lpszClass) : u"";
  bool started = !win32::user::desktop::IsRemote(after);
  for (const auto& e : all) {
    if (!started) {
      started = e.hwnd == after;
      continue;
    }
    // Windows of this process were already covered by FindLocalWindow.
    if (e.mine) continue;
    if (lpszClass && !IS_INTRESOURCE(lpszClass) && FoldedName(e.cls) != cls) continue;
    if (lpszWindow && e.title != lpszWindow) continue;
    return e.hwnd;
  }
  return nullptr;
}

HWND FindLocalWindow(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow);

}  // namespace

HWND FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  // Top-level search: this process's windows first, then those of the other processes.
  const bool desktop = !hWndParent && win32::user::desktop::Joined();
  // Passing the last result back in walks all matches. Once that result belongs to another
  // process, the local windows have been passed and are not searched again.
  if (!desktop || !win32::user::desktop::IsRemote(hWndChildAfter)) {
    if (HWND h = FindLocalWindow(hWndParent, hWndChildAfter, lpszClass, lpszWindow)) return h;
    if (!desktop) return nullptr;
  }
  if (HWND h = FindDesktopWindow(hWndChildAfter, lpszClass, lpszWindow)) return h;
  // The local search may have left ERROR_CLASS_DOES_NOT_EXIST for a class that is unknown only in
  // this process.
  SetLastError(0);
  return nullptr;
}

namespace {

HWND FindLocalWindow(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow) {
  std::lock_guard g(WindowLock());
  std::shared_ptr<WindowClass> cls;
  // The class is resolved once, and windows are then compared by class object, so a name and an
  // atom work alike.
  if (lpszClass) {
    cls = FindClass(lpszClass);
    if (!cls) {
      SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
      return nullptr;
    }
  }
  std::vector<HWND> candidates;
  if (hWndParent == HWND_MESSAGE) {
    for (auto& [v, w] : WindowTable())
      if (w->messageOnly) candidates.push_back(w->hwnd);
  } else if (hWndParent) {
    auto p = FindWinOrFail(hWndParent);
    if (!p) return nullptr;
    candidates = p->children;
  } else {
    candidates = TopLevelOrder();
  }
  auto it = candidates.begin();
  if (hWndChildAfter) {
    // If hWndChildAfter is not among the candidates, the search starts at the end and finds
    // nothing.
    it = std::find(candidates.begin(), candidates.end(), hWndChildAfter);
    if (it != candidates.end()) ++it;
  }
  for (; it != candidates.end(); ++it) {
    auto w = FindWin(*it);
    // Windows being destroyed stay in the table until after WM_NCDESTROY but are no longer found.
    if (!w || w->destroying) continue;
    if (cls && w->cls != cls) continue;
    if (lpszWindow && w->text != lpszWindow) continue;
    return w->hwnd;
  }
  SetLastError(0);
  return nullptr;
}

}  // namespace

HWND FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName) {
  return FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName);
}

HWND FindWindowA(LPCSTR lpClassName, LPCSTR lpWindowName) {
  std::u16string c = IS_INTRESOURCE(lpClassName) ? std::u16string() : Wide(lpClassName);
  std::u16string n = Wide(lpWindowName);
  LPCWSTR cp = IS_INTRESOURCE(lpClassName) ? reinterpret_cast<LPCWSTR>(lpClassName) : c.c_str();
  return FindWindowW(cp, lpWindowName ? n.c_str() : nullptr);
}

BOOL SetWindowTextW(HWND hWnd, LPCWSTR lpString) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString)) ? TRUE : FALSE;
}

BOOL SetWindowTextA(HWND hWnd, LPCSTR lpString) {
  std::u16string s = Wide(lpString);
  return SetWindowTextW(hWnd, lpString ? s.c_str() : nullptr);
}

int GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  // Emptied first, so a failure further down leaves the caller with an empty string and not old
  // contents.
  lpString[0] = 0;
  if (win32::user::desktop::IsRemote(hWnd)) {
    std::u16string text;
    if (!win32::user::desktop::Text(hWnd, text)) return 0;
    const std::size_t n = win32::CopyToBuffer(lpString, static_cast<std::size_t>(nMaxCount), text);
    return static_cast<int>(n);
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, static_cast<WPARAM>(nMaxCount),
                                       reinterpret_cast<LPARAM>(lpString)));
}

int GetWindowTextA(HWND hWnd, LPSTR lpString, int nMaxCount) {
  if (!lpString || nMaxCount <= 0) return 0;
  lpString[0] = 0;
  // The whole text is fetched wide and converted before it is cut, because the number of narrow
  // characters can differ from the number of wide ones.
  const int len = GetWindowTextLengthW(hWnd);
  std::u16string w(static_cast<std::size_t>(len) + 1, u'\0');
  GetWindowTextW(hWnd, w.data(), len + 1);
  // The text may have become shorter since its length was asked for, so the string is cut at its
  // terminator before conversion.
  w.resize(std::char_traits<char16_t>::length(w.c_str()));
  std::string s = Narrow(w);
  const std::size_t n = win32::CopyToBuffer(lpString, static_cast<std::size_t>(nMaxCount), s);
  return static_cast<int>(n);
}

int GetWindowTextLengthW(HWND hWnd) {
  if (win32::user::desktop::IsRemote(hWnd)) {
    std::u16string text;
    return win32::user::desktop::Text(hWnd, text) ? static_cast<int>(text.size()) : 0;
  }
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}

int GetClassNameW(HWND hWnd, LPWSTR lpClassName, int nMaxCount) {
  if (win32::user::desktop::IsRemote(hWnd)) {
    win32::user::desktop::WindowEntry e;
    if (!lpClassName || nMaxCount <= 0 || !win32::user::desktop::Info(hWnd, e)) return 0;
    const std::size_t n = win32::CopyToBuffer(lpClassName, static_cast<std::size_t>(nMaxCount), e.cls);
    return static_cast<int>(n);
  }
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w || !lpClassName || nMaxCount <= 0) return 0;
  const std::size_t n = win32::CopyToBuffer(lpClassName, static_cast<std::size_t>(nMaxCount), w->cls->name);
  return static_cast<int>(n);
}

// The new state is written under the lock, then WM_SHOWWINDOW goes out, then one SetWindowPos call
// does the moving, showing and hiding. The result is the earlier visibility, not success: showing
// a hidden window returns FALSE.
BOOL ShowWindow(HWND hWnd, int nCmdShow) {
  bool wasVisible;
  RECT target{};
  // Starts as neither moving nor sizing. The branches below clear both bits when they set a target
  // rectangle.
  UINT flags = SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE;
  const bool visible = nCmdShow != SW_HIDE;
  const bool minimize = nCmdShow == SW_SHOWMINIMIZED || nCmdShow == SW_MINIMIZE ||
                        nCmdShow == SW_SHOWMINNOACTIVE;
  const bool maximize = nCmdShow == SW_SHOWMAXIMIZED;
  const bool restore = nCmdShow == SW_RESTORE || nCmdShow == SW_SHOWNORMAL ||
                       nCmdShow == SW_SHOWDEFAULT;
  // Asked before the lock is taken, and only for a window that is not yet maximized, because
  // otherwise the target is not used.
  if (maximize && IsWindow(hWnd) && !IsZoomed(hWnd)) {
    const MINMAXINFO mmi = win32::user::QueryMinMaxInfo(hWnd);
    target = {mmi.ptMaxPosition.x, mmi.ptMaxPosition.y, mmi.ptMaxPosition.x + mmi.ptMaxSize.x,
              mmi.ptMaxPosition.y + mmi.ptMaxSize.y};
  }
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    wasVisible = (w->style & WS_VISIBLE) != 0;
    const DWORD state = w->style & (WS_MINIMIZE | WS_MAXIMIZE);
    if (minimize && !(state & WS_MINIMIZE)) {
      w->restoreToMaximized = (state & WS_MAXIMIZE) != 0;
      // A minPos of {-1, -1} means that no place was set, and the window is parked at -32000,
      // -32000.
      const POINT p = w->minPos.x == -1 && w->minPos.y == -1 ? POINT{-32000, -32000} : w->minPos;
      target = {p.x, p.y, p.x + GetSystemMetrics(SM_CXMINIMIZED),
                p.y + GetSystemMetrics(SM_CYMINIMIZED)};
      w->style = (w->style & ~WS_MAXIMIZE) | WS_MINIMIZE;
      flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
      flags |= SWP_FRAMECHANGED;
    } else if (maximize && !(state & WS_MAXIMIZE)) {
      w->maxPos = {target.left, target.top};
      w->style = (w->style & ~WS_MINIMIZE) | WS_MAXIMIZE;
      flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
      flags |= SWP_FRAMECHANGED;
    } else if (restore && state) {
      // Clears both state bits and goes back to the normal rectangle. A window that is neither
      // minimized nor maximized skips this and keeps its place.
      w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
      target = w->normal;
      flags &= ~(SWP_NOMOVE | SWP_NOSIZE);
      flags |= SWP_FRAMECHANGED;
    }
    w->showState = nCmdShow;
  }
  // Sent only when the visibility really changes and before SetWindowPos, so the procedure hears
  // of it while the old state still holds.
  if (wasVisible != visible) SendMessageW(hWnd, WM_SHOWWINDOW, visible ? TRUE : FALSE, 0);
  if (visible && !wasVisible) flags |= SWP_SHOWWINDOW;
  if (!visible && wasVisible) flags |= SWP_HIDEWINDOW;
  // These commands, and hiding, must not make the window active; the others leave that to
  // SetWindowPos.
  if (nCmdShow == SW_SHOWNA || nCmdShow == SW_SHOWNOACTIVATE || nCmdShow == SW_SHOWMINNOACTIVE ||
      nCmdShow == SW_MINIMIZE || !visible)
    flags |= SWP_NOACTIVATE;
  // Skipped when there is neither a new rectangle nor a change of visibility, as with SW_SHOW on a
  // window already shown.
  if ((flags & (SWP_NOMOVE | SWP_NOSIZE)) != (SWP_NOMOVE | SWP_NOSIZE) ||
      (flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)))
    SetWindowPos(hWnd, nullptr, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, flags);
  return wasVisible ? TRUE : FALSE;
}

// For a handle that is not a window the style reads as 0, so the answer is FALSE with
// ERROR_INVALID_WINDOW_HANDLE set.
BOOL IsIconic(HWND hWnd) { return (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_MINIMIZE) ? TRUE : FALSE; }
BOOL IsZoomed(HWND hWnd) { return (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? TRUE : FALSE; }
