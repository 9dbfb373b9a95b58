// Application bars and the task bar: bars registered in order, each placed strip taken out of
// the work area of the screen model, one auto-hide bar per edge, and the ABN_* notices.
#include <algorithm>
#include <mutex>

#include "shell_internal.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/shell_model.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32 {

namespace {

// Keeps the registered bars and the work area they leave, and creates and paints the task bar
// window. SHAppBarMessage looks up or changes a bar under the lock, recomputes the area from the
// stored base, and collects notices that BarPost sends once the lock is released. The base is
// captured with the first bar and dropped with the last, so each recomputation starts from the
// full area and not from one already reduced. The mutex is not recursive: code that holds it must
// not call anything that takes it again, such as shell::TaskbarRect.
constexpr int kTaskbarThickness = 30;

// One message to post later. It holds copies only, so it stays usable after the lock is released
// and the bar list has changed.
struct BarNotice {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// The mutex guards all other fields. The base is meaningful only while haveBase is true, and
// autoHide is indexed by the ABE_* edge, 0 to 3.
struct BarState {
  std::mutex mu;
  std::vector<AppBarInfo> bars;  // in the order of ABM_NEW
  HWND autoHide[4] = {};
  bool haveBase = false;
  RECT base{};  // the work area before the first bar
  UINT state = ABS_ALWAYSONTOP;
  HWND taskbar = nullptr;
};

BarState& Bars() {
  // The object is never deleted, so it remains usable while other static objects are being
  // destroyed.
  static BarState* state = new BarState;
  return *state;
}

RECT BarCurrentWorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

RECT BarBaseLocked(const BarState& s) { return s.haveBase ? s.base : BarCurrentWorkArea(); }

// The task bar's strip: the screen edge that the base work area leaves free.
RECT BarTaskbarRect(const RECT& base, UINT* edge) {
  const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
  // The comma operator stores the edge before the rectangle is returned. The first side with a gap
  // wins, in the order top, left, right, bottom.
  if (base.top > 0) return *edge = ABE_TOP, RECT{0, 0, cx, base.top};
  if (base.left > 0) return *edge = ABE_LEFT, RECT{0, 0, base.left, cy};
  if (base.right < cx) return *edge = ABE_RIGHT, RECT{base.right, 0, cx, cy};
  *edge = ABE_BOTTOM;
  // On a screen 600 high, a base bottom of 570 gives the strip 570 to 600. A base that fills the
  // screen leaves no gap, so the strip is laid over its last 30 rows.
  return base.bottom < cy ? RECT{0, base.bottom, cx, cy} : RECT{0, cy - kTaskbarThickness, cx, cy};
}

// Moves one side of the area inwards to the bar's inner side. With max and min a bar can only
// shrink the area: a bottom bar with top 540 turns a bottom of 570 into 540, while one with top
// 590 changes nothing.
void BarTakeStrip(RECT& area, const AppBarInfo& bar) {
  switch (bar.edge) {
    case ABE_TOP: area.top = std::max(area.top, bar.rect.bottom); break;
    case ABE_LEFT: area.left = std::max(area.left, bar.rect.right); break;
    case ABE_RIGHT: area.right = std::min(area.right, bar.rect.left); break;
    default: area.bottom = std::min(area.bottom, bar.rect.top); break;
  }
}

// The area left by the placed bars registered before `hwnd` (all of them for null).
RECT BarAreaBefore(const BarState& s, HWND hwnd) {
  RECT area = BarBaseLocked(s);
  for (const AppBarInfo& bar : s.bars) {
    // Earlier registration takes precedence: a bar gives way to those before it and ignores those
    // after it. Null matches no bar, since ABM_NEW accepts only existing windows.
    if (bar.hwnd == hwnd) break;
    if (bar.placed && !bar.autoHide) BarTakeStrip(area, bar);
  }
  return area;
}

// Shrinks a proposed strip so that it keeps clear of the task bar and the bars before it.
void BarPropose(const BarState& s, HWND hwnd, UINT edge, RECT& rc) {
  // Only the outer side and the two ends are clamped; the inner side stays as proposed. A bottom
  // strip from 500 to 600 in an area that ends at 570 becomes 500 to 570, so it gets thinner and
  // does not move.
  const RECT area = BarAreaBefore(s, hwnd);
  if (edge == ABE_TOP || edge == ABE_BOTTOM) {
    rc.left = std::max(rc.left, area.left);
    rc.right = std::min(rc.right, area.right);
    if (edge == ABE_TOP) rc.top = std::max(rc.top, area.top);
    else rc.bottom = std::min(rc.bottom, area.bottom);
  } else {
    rc.top = std::max(rc.top, area.top);
    rc.bottom = std::min(rc.bottom, area.bottom);
    if (edge == ABE_LEFT) rc.left = std::max(rc.left, area.left);
    else rc.right = std::min(rc.right, area.right);
  }
  // Clamping can turn a strip inside out, as when its top is 580 and its bottom is cut to 570. It
  // then collapses to an empty rectangle at its left or top side.
  if (rc.right < rc.left) rc.right = rc.left;
  if (rc.bottom < rc.top) rc.bottom = rc.top;
}

// Call this after any change to the list, a position or an auto-hide flag. When the list is empty
// the base itself is written back and then forgotten, so the next first bar captures a fresh one.
void BarApplyWorkAreaLocked(BarState& s) {
  if (!s.haveBase) return;
  SetWorkArea(BarAreaBefore(s, nullptr));
  if (s.bars.empty()) s.haveBase = false;
}

// The pointer goes into the vector and is invalid after a push_back or erase.
AppBarInfo* BarFind(BarState& s, HWND hwnd) {
  for (AppBarInfo& bar : s.bars)
    if (bar.hwnd == hwnd) return &bar;
  return nullptr;
}

// Only collects, because the caller holds the lock. Bars registered with callback message 0 are
// skipped, and a null `except` leaves nobody out.
void BarNotifyLocked(const BarState& s, HWND except, UINT notice, LPARAM lParam, std::vector<BarNotice>& out) {
  for (const AppBarInfo& bar : s.bars)
    if (bar.hwnd != except && bar.callbackMessage) out.push_back({bar.hwnd, bar.callbackMessage, notice, lParam});
}

void BarPost(const std::vector<BarNotice>& out) {
  for (const BarNotice& n : out) PostMessageW(n.hwnd, n.message, n.wParam, n.lParam);
}

// The task bar paints its face and the visible tray icons.
LRESULT CALLBACK TaskbarProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m != WM_PAINT) return DefWindowProcW(h, m, w, l);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(h, &ps);
  RECT client{};
  GetClientRect(h, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
  // Takes the bar lock, so this window must not be painted while the same thread holds it.
  const RECT strip = shell::TaskbarRect();
  for (const TrayIconInfo& icon : TrayIcons()) {
    // The tray gives the icon's centre in screen coordinates. Subtracting 8 finds the corner of
    // the 16 by 16 image, and subtracting the strip's origin converts it to client coordinates.
    POINT at{};
    if (icon.icon && TrayIconPosition(icon.hwnd, icon.id, &at))
      DrawIconEx(dc, at.x - 8 - strip.left, at.y - 8 - strip.top, icon.icon, 16, 16, 0, nullptr, DI_NORMAL);
  }
  EndPaint(h, &ps);
  return 0;
}

}  // namespace

namespace shell {

RECT TaskbarRect() {
  BarState& s = Bars();
  std::lock_guard lock(s.mu);
  UINT edge;
  return BarTaskbarRect(BarBaseLocked(s), &edge);
}

void InvalidateTaskbar() {
  HWND taskbar;
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    taskbar = s.taskbar;
  }
  // Done after unlocking, with the handle copied out under the lock.
  if (taskbar && IsWindow(taskbar)) InvalidateRect(taskbar, nullptr, TRUE);
}

}  // namespace shell

// Returns the existing window or creates one. Creation runs without the lock because it calls into
// window procedures, so the handle has to be checked again afterwards.
HWND TaskbarWindow() {
  RECT rect;
  UINT edge;
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    if (s.taskbar && IsWindow(s.taskbar)) return s.taskbar;
    rect = BarTaskbarRect(BarBaseLocked(s), &edge);
  }
  static std::once_flag registered;
  std::call_once(registered, [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = TaskbarProc;
    wc.lpszClassName = u"Shell_TrayWnd";
    RegisterClassW(&wc);
  });
  HWND h = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"Shell_TrayWnd", u"", WS_POPUP | WS_VISIBLE, rect.left,
                           rect.top, rect.right - rect.left, rect.bottom - rect.top, nullptr, nullptr, nullptr, nullptr);
  BarState& s = Bars();
  std::lock_guard lock(s.mu);
  if (s.taskbar && IsWindow(s.taskbar)) {
    // Another thread made it meanwhile.
    if (h) PostMessageW(h, WM_CLOSE, 0, 0);
    return s.taskbar;
  }
  // If creation failed this stores null, and the next call tries again.
  s.taskbar = h;
  return h;
}

std::vector<AppBarInfo> AppBars() {
  BarState& s = Bars();
  std::lock_guard lock(s.mu);
  return s.bars;
}

void NotifyAppBars(UINT notice, LPARAM lParam) {
  std::vector<BarNotice> out;
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    BarNotifyLocked(s, nullptr, notice, lParam, out);
  }
  BarPost(out);
}

void RestartTaskbar() {
  shell::ResetTray();
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    // With the list emptied first, the call below restores the full base area.
    s.bars.clear();
    std::fill(std::begin(s.autoHide), std::end(s.autoHide), nullptr);
    BarApplyWorkAreaLocked(s);
  }
  // Programs that know this registered message can add their bars and tray icons again.
  PostMessageW(HWND_BROADCAST, RegisterWindowMessageW(u"TaskbarCreated"), 0, 0);
}

namespace shell {
void ResetAppBars() {
  HWND taskbar = nullptr;
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    s.bars.clear();
    std::fill(std::begin(s.autoHide), std::end(s.autoHide), nullptr);
    // Must come before haveBase is cleared, or it would return early and leave the work area
    // reduced.
    BarApplyWorkAreaLocked(s);
    s.haveBase = false;
    s.state = ABS_ALWAYSONTOP;
    taskbar = s.taskbar;
    s.taskbar = nullptr;
  }
  if (taskbar && IsWindow(taskbar)) DestroyWindow(taskbar);
}
}  // namespace shell

}  // namespace win32

UINT_PTR SHAppBarMessage(DWORD dwMessage, PAPPBARDATA pData) {
  using namespace win32;
  if (!pData || pData->cbSize != sizeof(APPBARDATA)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Handled ahead of the common lock because TaskbarWindow takes that lock itself.
  if (dwMessage == ABM_GETTASKBARPOS) {
    HWND taskbar = TaskbarWindow();
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    pData->hWnd = taskbar;
    pData->rc = BarTaskbarRect(BarBaseLocked(s), &pData->uEdge);
    return TRUE;
  }
  std::vector<BarNotice> out;
  UINT_PTR result = FALSE;
  {
    BarState& s = Bars();
    std::lock_guard lock(s.mu);
    AppBarInfo* bar = BarFind(s, pData->hWnd);
    switch (dwMessage) {
      case ABM_NEW:
        if (bar || !IsWindow(pData->hWnd)) break;
        // Registering alone does not change the work area; that waits for ABM_SETPOS.
        if (s.bars.empty() && !s.haveBase) {
          s.base = BarCurrentWorkArea();
          s.haveBase = true;
        }
        s.bars.push_back({});
        s.bars.back().hwnd = pData->hWnd;
        s.bars.back().callbackMessage = pData->uCallbackMessage;
        result = TRUE;
        break;
      case ABM_REMOVE:
        if (!bar) break;
        // Collected before the erase, while `bar` is still valid.
        if (bar->placed) BarNotifyLocked(s, pData->hWnd, ABN_POSCHANGED, 0, out);
        s.bars.erase(s.bars.begin() + (bar - s.bars.data()));
        for (HWND& h : s.autoHide)
          if (h == pData->hWnd) h = nullptr;
        BarApplyWorkAreaLocked(s);
        result = TRUE;
        break;
      case ABM_QUERYPOS:
      case ABM_SETPOS: {
        if (!bar || pData->uEdge > ABE_BOTTOM) break;
        BarPropose(s, pData->hWnd, pData->uEdge, pData->rc);
        result = TRUE;
        if (dwMessage == ABM_QUERYPOS) break;
        // Compared before the fields are overwritten. Setting the same position again posts
        // nothing, so bars that answer ABN_POSCHANGED by repeating their position do not keep
        // notifying each other.
        const bool changed = !bar->placed || bar->edge != pData->uEdge || bar->rect.left != pData->rc.left ||
                             bar->rect.top != pData->rc.top || bar->rect.right != pData->rc.right ||
                             bar->rect.bottom != pData->rc.bottom;
        bar->edge = pData->uEdge;
        bar->rect = pData->rc;
        bar->placed = true;
        if (changed) {
          BarApplyWorkAreaLocked(s);
          BarNotifyLocked(s, pData->hWnd, ABN_POSCHANGED, 0, out);
        }
        break;
      }
      case ABM_GETSTATE:
        result = s.state;
        break;
      case ABM_SETSTATE:
        s.state = static_cast<UINT>(pData->lParam) & (ABS_AUTOHIDE | ABS_ALWAYSONTOP);
        BarNotifyLocked(s, nullptr, ABN_STATECHANGE, 0, out);
        result = TRUE;
        break;
      case ABM_GETAUTOHIDEBAR:
        if (pData->uEdge <= ABE_BOTTOM) result = reinterpret_cast<UINT_PTR>(s.autoHide[pData->uEdge]);
        break;
      case ABM_SETAUTOHIDEBAR: {
        if (pData->uEdge > ABE_BOTTOM) break;
        HWND& holder = s.autoHide[pData->uEdge];
        if (pData->lParam) {
          // An edge can be taken over only when it is free, already held by this window, or held
          // by a window that no longer exists.
          if (holder && holder != pData->hWnd && IsWindow(holder)) break;
          holder = pData->hWnd;
          if (bar) bar->autoHide = true;
        } else {
          // Only the current holder can release the edge.
          if (holder != pData->hWnd) break;
          holder = nullptr;
          if (bar) bar->autoHide = false;
        }
        BarApplyWorkAreaLocked(s);
        result = TRUE;
        break;
      }
      case ABM_ACTIVATE:
      case ABM_WINDOWPOSCHANGED:
        result = bar != nullptr;
        break;
      default:
        break;
    }
  }
  BarPost(out);
  return result;
}
