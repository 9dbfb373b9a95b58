// Window geometry: rectangles and the non-client model, SetWindowPos and z-order, parents,
// coordinate mapping, lookup by point, enabling, placement and enumeration.
#include "win32/windowpos.h"

#include <algorithm>

#include "desktop_client.h"
#include "user_internal.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "window_table.h"

namespace win32::user {
namespace {

// Keeps the geometry and z-order of windows and answers queries about them. A window's rect and
// client are both stored in its parent's client coordinates, which for a top-level window are
// screen coordinates, so conversions walk the parent chain. SetWindowPos is the central path: it
// proposes a place, lets the window's procedure adjust it, stores the result and reports it, while
// DefaultGeometryMessage supplies the default answers to those messages. The window table and
// sibling lists are shared under WindowLock; the lock is released before messages are sent or
// enumeration callbacks run, and the window is looked up again afterwards where its state is
// written.
struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The frame around the client area: border or frame, edges, caption, menu bar.
Insets FrameInsets(DWORD style, DWORD exStyle, bool menu) {
  // b is the thickness of the left and right sides, bh of the top and bottom. One base frame is
  // chosen, with the sizing frame winning over the dialog frame and that over the plain border.
  int b = 0;
  int bh = 0;
  if (style & WS_THICKFRAME) {
    b = GetSystemMetrics(SM_CXFRAME);
    bh = GetSystemMetrics(SM_CYFRAME);
  } else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) {
    b = GetSystemMetrics(SM_CXDLGFRAME);
    bh = GetSystemMetrics(SM_CYDLGFRAME);
  } else if (style & WS_BORDER) {
    b = GetSystemMetrics(SM_CXBORDER);
    bh = GetSystemMetrics(SM_CYBORDER);
  }
  // The edge styles add to whichever base frame was chosen, so a 4-pixel frame with a 2-pixel
  // client edge gives 6.
  if (exStyle & WS_EX_CLIENTEDGE) {
    b += GetSystemMetrics(SM_CXEDGE);
    bh += GetSystemMetrics(SM_CYEDGE);
  }
  if (exStyle & WS_EX_STATICEDGE) {
    b += GetSystemMetrics(SM_CXBORDER);
    bh += GetSystemMetrics(SM_CYBORDER);
  }
  Insets in{b, bh, b, bh};
  // WS_CAPTION is WS_BORDER and WS_DLGFRAME together, so both bits must be present; a test for
  // nonzero would give a merely bordered window a caption.
  if ((style & WS_CAPTION) == WS_CAPTION)
    in.top += GetSystemMetrics((exStyle & WS_EX_TOOLWINDOW) ? SM_CYSMCAPTION : SM_CYCAPTION);
  if (menu) in.top += GetSystemMetrics(SM_CYMENU);
  return in;
}

// The frame alone (no caption or menu): how far a maximized window reaches past the work area.
Insets BorderInsets(DWORD style, DWORD exStyle) {
  // Replacing the caption bits with WS_DLGFRAME alone makes the caption test in FrameInsets fail
  // while a frame is still counted.
  return FrameInsets((style & ~WS_CAPTION) | ((style & WS_CAPTION) ? WS_DLGFRAME : 0), exStyle,
                     false);
}

LONG Width(const RECT& r) { return r.right - r.left; }
LONG Height(const RECT& r) { return r.bottom - r.top; }

bool IsDesktop(HWND h) { return h && h == DesktopWindow(); }

RECT ScreenRect() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

// Screen position of the client origin; the desktop's is 0,0 (lock held).
POINT ClientOriginOnScreen(HWND h) {
  // The desktop handle is a fixed value handled apart from the window table, so it is answered
  // before the lookup. A null or unknown handle also gives 0,0, which lets MapWindowPoints treat
  // null as the screen.
  if (IsDesktop(h)) return {0, 0};
  auto w = FindWin(h);
  if (!w) return {0, 0};
  POINT p = ParentOriginOnScreen(*w);
  return {p.x + w->client.left, p.y + w->client.top};
}

// Index where a top-level window may go without crossing the topmost band (lock held).
std::size_t BandStart(const std::vector<HWND>& order, bool topmost) {
  // Relies on the topmost windows standing together at the front of the list. With T1, T2, N1 in
  // the list, a topmost window may go in at 0 and an ordinary one at 2.
  if (topmost) return 0;
  std::size_t i = 0;
  while (i < order.size()) {
    auto o = FindWin(order[i]);
    if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
    ++i;
  }
  return i;
}

// Moves w in its sibling list as SetWindowPos's hWndInsertAfter says (lock held).
void PlaceInZOrder(Window& w, HWND after) {
  // A message-only window, or one whose parent is gone, has no sibling list and so no z-order to
  // change.
  std::vector<HWND>* list = SiblingList(w);
  if (!list) return;
  // The window leaves the list first, so that every position computed below counts only the others
  // and can be used directly for the insert.
  std::erase(*list, w.hwnd);
  const bool top = !w.parent;
  if (top) {
    // HWND_TOP and an ordinary sibling handle leave the topmost bit alone; HWND_TOPMOST sets it,
    // HWND_NOTOPMOST and HWND_BOTTOM clear it. This has to come before the band is worked out, as
    // the bit chooses the band. Child windows have no bands.
    if (after == HWND_TOPMOST) w.exStyle |= WS_EX_TOPMOST;
    if (after == HWND_NOTOPMOST || after == HWND_BOTTOM) w.exStyle &= ~WS_EX_TOPMOST;
  }
  const bool topmost = top && (w.exStyle & WS_EX_TOPMOST);
  std::size_t pos;
  if (after == HWND_BOTTOM) {
    pos = list->size();
  } else if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
    pos = top ? BandStart(*list, topmost) : 0;
  } else {
    auto it = std::find(list->begin(), list->end(), after);
    // The window goes directly below the named sibling. A handle that is not in this list puts it
    // at the front, before the band limit is applied.
    pos = it == list->end() ? 0 : static_cast<std::size_t>(it - list->begin()) + 1;
    if (top) {  // stay inside the window's band
      // band is the index of the first ordinary window. With T1, T2, N1, N2, an ordinary window
      // asked to follow T1 gets 1, raised to 2; a topmost one asked to follow N1 gets 3, lowered
      // to 2.
      const std::size_t band = BandStart(*list, false);
      pos = topmost ? std::min(pos, band) : std::max(pos, band);
    }
  }
  list->insert(list->begin() + static_cast<std::ptrdiff_t>(pos), w.hwnd);
}

bool IsSpecialInsertAfter(HWND h) {
  return h == HWND_TOP || h == HWND_BOTTOM || h == HWND_TOPMOST || h == HWND_NOTOPMOST;
}

// Collects the descendants of h depth-first in z-order (lock held).
void CollectDescendants(const Window& w, std::vector<HWND>& out) {
  for (HWND c : w.children) {
    auto cw = FindWin(c);
    // Skipping a window that is being destroyed skips its whole subtree too. Otherwise a window
    // comes before its own children: A with child A1, then B, gives A, A1, B.
    if (!cw || cw->destroying) continue;
    out.push_back(c);
    CollectDescendants(*cw, out);
  }
}

// Walks a copy taken earlier with no lock held, so a callback may create or destroy windows.
// Handles that have stopped being windows since then are skipped, a callback that returns zero
// ends the walk with FALSE, and an empty list gives TRUE.
BOOL EnumList(const std::vector<HWND>& list, WNDENUMPROC proc, LPARAM l) {
  for (HWND h : list) {
    if (!IsWindow(h)) continue;
    if (!proc(h, l)) return FALSE;
  }
  return TRUE;
}

}  // namespace

// The pointer leads into live shared data, not a copy: use it only while the lock is held. The
// result follows from messageOnly and parent, so a caller changing those fields must fetch the old
// list first.
std::vector<HWND>* SiblingList(const Window& w) {
  if (w.messageOnly) return nullptr;
  if (!w.parent) return &TopLevelOrder();
  auto p = FindWin(w.parent);
  return p ? &p->children : nullptr;
}

// Sums the client origins of the ancestors, leaving out the window's own. For a child whose
// parent's client starts at 10,30 inside a top-level client at 100,200, the result is 110,230; a
// top-level window gets 0,0. The caller holds the lock.
POINT ParentOriginOnScreen(const Window& w) {
  POINT p{0, 0};
  for (auto par = w.parent ? FindWin(w.parent) : nullptr; par;
       par = par->parent ? FindWin(par->parent) : nullptr) {
    p.x += par->client.left;
    p.y += par->client.top;
  }
  return p;
}

// The result stays in the coordinate space of r. A window from 0 to 100 with 4-pixel sides and a
// 17-pixel vertical scroll bar gets a client from 4 to 79.
RECT ClientFromWindowRect(const RECT& r, DWORD style, DWORD exStyle, bool menu) {
  const Insets in = FrameInsets(style, exStyle, menu);
  RECT c{r.left + in.left, r.top + in.top, r.right - in.right, r.bottom - in.bottom};
  if (style & WS_VSCROLL) c.right -= GetSystemMetrics(SM_CXVSCROLL);
  if (style & WS_HSCROLL) c.bottom -= GetSystemMetrics(SM_CYHSCROLL);
  // A window smaller than its frame ends up with an empty client rather than an inverted one, so
  // widths and heights taken from it are not negative.
  c.right = std::max(c.right, c.left);
  c.bottom = std::max(c.bottom, c.top);
  return c;
}

HWND DesktopWindow() { return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x00010008)); }

// Fills in the default limits, then lets the window change them through WM_GETMINMAXINFO. The
// styles are copied under the lock and the message goes out after it is released, so callers must
// not hold it either. A window that no longer exists gets an all-zero structure.
MINMAXINFO QueryMinMaxInfo(HWND h) {
  DWORD style = 0, exStyle = 0;
  RECT area{};
  bool child = false;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWin(h);
    if (!w) return {};
    style = w->style;
    exStyle = w->exStyle;
    child = w->parent != nullptr;
    if (child) {
      // A child is maximized within its parent's client area, measured from 0,0; a top-level
      // window uses the work area instead.
      if (auto p = FindWin(w->parent)) area = {0, 0, Width(p->client), Height(p->client)};
    }
  }
  if (!child) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  const Insets b = BorderInsets(style, exStyle);
  MINMAXINFO mmi{};
  // The maximized window is larger than the area by its frame, which falls outside. With a 1920 by
  // 1040 area at 0,0 and a 4-pixel frame, the size is 1928 by 1048 and the position -4,-4.
  mmi.ptMaxSize = {Width(area) + b.left + b.right, Height(area) + b.top + b.bottom};
  mmi.ptMaxPosition = {area.left - b.left, area.top - b.top};
  mmi.ptMinTrackSize = {GetSystemMetrics(SM_CXMINTRACK), GetSystemMetrics(SM_CYMINTRACK)};
  mmi.ptMaxTrackSize = {GetSystemMetrics(SM_CXMAXTRACK), GetSystemMetrics(SM_CYMAXTRACK)};
  SendMessageW(h, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
  return mmi;
}

// The return value says whether the message was recognized here; the message's own answer goes
// into result. False leaves the message to the caller.
bool DefaultGeometryMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_NCCALCSIZE: {
      // Both forms start with the proposed window rectangle, which becomes the client rectangle.
      auto* r = reinterpret_cast<RECT*>(lParam);
      if (r) {
        std::lock_guard g(WindowLock());
        // A top-level window's id slot holds its menu bar.
        if (auto w = FindWin(hWnd))
          *r = ClientFromWindowRect(*r, w->style, w->exStyle, !(w->style & WS_CHILD) && w->id != 0);
      }
      *result = 0;
      (void)wParam;
      return true;
    }
    case WM_WINDOWPOSCHANGED: {
      const auto* wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return true;
      RECT client{};
      DWORD style = 0;
      {
        std::lock_guard g(WindowLock());
        auto w = FindWin(hWnd);
        if (!w) return true;
        // The client rectangle and style are copied so that the lock is free when WM_MOVE and
        // WM_SIZE reach the window's procedure.
        client = w->client;
        style = w->style;
      }
      // SetWindowPos sets these two flags after comparing the old and new client areas, so a
      // change that leaves the client alone produces neither message.
      if (!(wp->flags & SWP_NOCLIENTMOVE))
        SendMessageW(hWnd, WM_MOVE, 0, MAKELPARAM(client.left, client.top));
      if (!(wp->flags & SWP_NOCLIENTSIZE)) {
        const WPARAM kind = (style & WS_MINIMIZE)   ? SIZE_MINIMIZED
                            : (style & WS_MAXIMIZE) ? SIZE_MAXIMIZED
                                                    : SIZE_RESTORED;
        SendMessageW(hWnd, WM_SIZE, kind, MAKELPARAM(Width(client), Height(client)));
      }
      *result = 0;
      return true;
    }
    case WM_WINDOWPOSCHANGING: {
      // A window with a sizing frame (or an overlapped one) keeps within its tracking limits,
      // which WM_GETMINMAXINFO asks for.
      auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
      *result = 0;
      if (!wp || (wp->flags & SWP_NOSIZE)) return true;
      const DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
      // Applies the limits to windows with a sizing frame and to those with neither WS_POPUP nor
      // WS_CHILD. Minimized and maximized windows are exempt, since their sizes do not follow the
      // tracking limits.
      if (!((style & WS_THICKFRAME) || !(style & (WS_POPUP | WS_CHILD))) || (style & (WS_MINIMIZE | WS_MAXIMIZE)))
        return true;
      const MINMAXINFO mmi = QueryMinMaxInfo(hWnd);
      // The window may have answered with a maximum below its minimum, and std::clamp requires
      // ordered bounds. Raising the upper bound lets the minimum win: with 200 and 150, the width
      // becomes 200.
      wp->cx = std::clamp<int>(wp->cx, mmi.ptMinTrackSize.x, std::max(mmi.ptMinTrackSize.x, mmi.ptMaxTrackSize.x));
      wp->cy = std::clamp<int>(wp->cy, mmi.ptMinTrackSize.y, std::max(mmi.ptMinTrackSize.y, mmi.ptMaxTrackSize.y));
      return true;
    }
    case WM_GETMINMAXINFO:
      *result = 0;
      // The structure is left as it came, so the defaults that QueryMinMaxInfo filled in stand.
      return true;
    default:
      return false;
  }
}

}  // namespace win32::user

using namespace win32::user;

namespace {
// The window rectangle on the screen, or the client area from 0,0.
BOOL ReadRect(HWND hWnd, LPRECT out, bool client) {
  // The null check comes first, so a missing output pointer is reported even when the handle is
  // bad as well.
  if (!out) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (IsDesktop(hWnd)) {
    *out = ScreenRect();
    return TRUE;
  }
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return FALSE;
  if (client) {
    *out = {0, 0, Width(w->client), Height(w->client)};
  } else {
    // The stored rectangle is relative to the parent's client area, so the ancestors' origins are
    // added to bring it to the screen.
    const POINT o = ParentOriginOnScreen(*w);
    *out = w->rect;
    OffsetRect(out, o.x, o.y);
  }
  return TRUE;
}
}  // namespace

BOOL GetWindowRect(HWND hWnd, LPRECT lpRect) { return ReadRect(hWnd, lpRect, false); }
BOOL GetClientRect(HWND hWnd, LPRECT lpRect) { return ReadRect(hWnd, lpRect, true); }

BOOL AdjustWindowRectEx(LPRECT r, DWORD style, BOOL menu, DWORD exStyle) {
  if (!r) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Grows a client rectangle outward by the same insets that ClientFromWindowRect takes off.
  // Scroll bars are not included, so a caller using WS_VSCROLL or WS_HSCROLL has to add them.
  const Insets in = FrameInsets(style, exStyle, menu != FALSE);
  r->left -= in.left;
  r->top -= in.top;
  r->right += in.right;
  r->bottom += in.bottom;
  return TRUE;
}

// Must be called without the lock, as the window's procedure runs several times in between. The
// old state is copied first, and the new state is written only after the window has had its say.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, int X, int Y, int cx, int cy, UINT uFlags) {
  RECT oldRect{}, oldClient{};
  DWORD style = 0;
  bool visible = false;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    // A handle to insert after must name an existing window other than the one being moved. This
    // is checked before any message is sent, so a refused call has no effect; with SWP_NOZORDER
    // the handle is ignored.
    if (!(uFlags & SWP_NOZORDER) && !IsSpecialInsertAfter(hWndInsertAfter) &&
        (hWndInsertAfter == hWnd || !FindWin(hWndInsertAfter))) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    oldRect = w->rect;
    oldClient = w->client;
    style = w->style;
    visible = (style & WS_VISIBLE) != 0;
  }
  WINDOWPOS wp{hWnd, hWndInsertAfter, X, Y, cx, cy, uFlags & ~(SWP_NOCLIENTSIZE | SWP_NOCLIENTMOVE)};
  // What the flags keep: the old place or size, and no show of a shown window nor hide of a
  // hidden one. Applied before the window hears of the change and again to what it left.
  auto keepByFlags = [&] {
    if (visible) wp.flags &= ~SWP_SHOWWINDOW;
    else wp.flags &= ~SWP_HIDEWINDOW;
    // Writing the old values into wp lets the code below work with one complete rectangle.
    // BringWindowToTop, for example, passes zeros for place and size, and they are replaced here.
    if (wp.flags & SWP_NOMOVE) {
      wp.x = oldRect.left;
      wp.y = oldRect.top;
    }
    if (wp.flags & SWP_NOSIZE) {
      wp.cx = Width(oldRect);
      wp.cy = Height(oldRect);
    }
  };
  keepByFlags();
  wp.cx = std::max(wp.cx, 0);
  wp.cy = std::max(wp.cy, 0);
  // The window's procedure may change the position, the size and the flags (its default
  // handling applies the tracking limits); what it leaves in the flags holds.
  if (!(wp.flags & SWP_NOSENDCHANGING))
    SendMessageW(hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  // The handler received a writable structure, so the handle is put back before anything else
  // relies on it.
  wp.hwnd = hWnd;
  keepByFlags();
  // The size is limited to zero again because the handler may have left a negative one.
  const RECT newRect{wp.x, wp.y, wp.x + std::max(wp.cx, 0), wp.y + std::max(wp.cy, 0)};
  const bool sized = Width(newRect) != Width(oldRect) || Height(newRect) != Height(oldRect);
  const bool moved = newRect.left != oldRect.left || newRect.top != oldRect.top;
  RECT newClient = oldClient;
  // In a plain move the client travels with the window: if the window goes from 10 to 30, a client
  // at 14 goes to 34, and WM_NCCALCSIZE need not be sent.
  OffsetRect(&newClient, newRect.left - oldRect.left, newRect.top - oldRect.top);
  if (sized || (wp.flags & SWP_FRAMECHANGED)) {
    // The three rectangles are the new window, the old window and the old client. The handler
    // overwrites the first with the new client rectangle, which is read back below.
    NCCALCSIZE_PARAMS p{{newRect, oldRect, oldClient}, &wp};
    SendMessageW(hWnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&p));
    newClient = p.rgrc[0];
  }
  bool changed = sized || moved || (wp.flags & (SWP_FRAMECHANGED | SWP_SHOWWINDOW | SWP_HIDEWINDOW));
  {
    std::lock_guard g(WindowLock());
    // The window is looked up afresh because the handlers above ran without the lock and may have
    // destroyed it.
    auto w = FindWin(hWnd);
    if (!w) return FALSE;  // destroyed by a handler
    w->rect = newRect;
    w->client = newClient;
    // normal is the rectangle to restore to, so it must not pick up the size of a minimized or
    // maximized window.
    if (!(w->style & (WS_MINIMIZE | WS_MAXIMIZE))) w->normal = newRect;
    if (wp.flags & SWP_SHOWWINDOW) w->style |= WS_VISIBLE;
    if (wp.flags & SWP_HIDEWINDOW) w->style &= ~WS_VISIBLE;
    if (!(wp.flags & SWP_NOZORDER)) {
      auto* list = SiblingList(*w);
      // The order is copied to find out whether the move had any effect. The extended style is
      // compared too, because a window can gain or lose the topmost bit without changing its
      // index.
      const auto before = list ? *list : std::vector<HWND>{};
      const DWORD exBefore = w->exStyle;
      PlaceInZOrder(*w, wp.hwndInsertAfter);
      if ((list && *list != before) || exBefore != w->exStyle) changed = true;
    }
  }
  // These flags report what really happened to the client area and decide whether the default
  // handling of the next message sends WM_SIZE and WM_MOVE.
  if (Width(newClient) == Width(oldClient) && Height(newClient) == Height(oldClient))
    wp.flags |= SWP_NOCLIENTSIZE;
  if (newClient.left == oldClient.left && newClient.top == oldClient.top)
    wp.flags |= SWP_NOCLIENTMOVE;
  if (!moved) wp.flags |= SWP_NOMOVE;
  if (!sized) wp.flags |= SWP_NOSIZE;
  SendMessageW(hWnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
  // The follow-up runs only after the window has heard of its new geometry, and is skipped when
  // neither place, size, frame, visibility nor order changed.
  if (changed) WindowGeometryChanged(hWnd);
  if (wp.flags & SWP_HIDEWINDOW) WindowHidden(hWnd);
  return TRUE;
}

BOOL MoveWindow(HWND hWnd, int X, int Y, int nWidth, int nHeight, BOOL bRepaint) {
  return SetWindowPos(hWnd, nullptr, X, Y, nWidth, nHeight,
                      SWP_NOZORDER | SWP_NOACTIVATE | (bRepaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hWnd) {
  return SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  // The desktop as a parent is stored as null, which is how the rest of the code marks a top-level
  // window.
  if (IsDesktop(hWndNewParent)) hWndNewParent = nullptr;
  HWND old;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWndChild);
    if (!w) return nullptr;
    std::shared_ptr<Window> np;
    if (hWndNewParent) {
      np = FindWinOrFail(hWndNewParent);
      if (!np) return nullptr;
      // The walk starts at the new parent itself, so making a window its own parent is refused as
      // well. A cycle would keep the loops that climb the parent chain from ending.
      for (auto a = np; a; a = a->parent ? FindWin(a->parent) : nullptr)
        if (a->hwnd == hWndChild) {  // a window cannot become its own descendant
          SetLastError(ERROR_INVALID_PARAMETER);
          return nullptr;
        }
    }
    old = w->parent ? w->parent : DesktopWindow();
    // The window must leave its old list before messageOnly and parent change, because SiblingList
    // finds the list through those fields.
    if (auto* list = SiblingList(*w)) std::erase(*list, hWndChild);
    w->messageOnly = false;
    w->parent = hWndNewParent;
    if (np) {
      w->owner = nullptr;
      np->children.push_back(hWndChild);  // joins its new siblings as a new child does: below them
    } else {
      // A window that becomes top-level goes to the front of its band: index 0 if topmost,
      // otherwise just below the topmost windows.
      auto& order = TopLevelOrder();
      order.insert(order.begin() + static_cast<std::ptrdiff_t>(
                                       BandStart(order, (w->exStyle & WS_EX_TOPMOST) != 0)),
                   hWndChild);
    }
  }
  WindowGeometryChanged(hWndChild);
  return old;
}

HWND GetWindow(HWND hWnd, UINT uCmd) {
  std::lock_guard g(WindowLock());
  if (IsDesktop(hWnd)) {
    if (uCmd != GW_CHILD) return nullptr;
    return TopLevelOrder().empty() ? nullptr : TopLevelOrder().front();
  }
  auto w = FindWinOrFail(hWnd);
  if (!w) return nullptr;
  // These commands do not depend on the window's siblings, so they are answered before the sibling
  // list is needed.
  switch (uCmd) {
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
    case GW_ENABLEDPOPUP:
      // Returns the frontmost visible, enabled window owned directly by hWnd, or null if there is
      // none.
      for (HWND h : TopLevelOrder()) {
        auto o = FindWin(h);
        if (o && o->owner == hWnd && (o->style & WS_VISIBLE) && !(o->style & WS_DISABLED)) return h;
      }
      return nullptr;
    default: break;
  }
  const std::vector<HWND>* list = SiblingList(*w);
  if (!list || list->empty()) return nullptr;
  auto it = std::find(list->begin(), list->end(), hWnd);
  switch (uCmd) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    // A window missing from its list and one at the end both give null, which keeps the iterator
    // from being read or moved outside the list.
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

// A null handle means the desktop, so the result is the frontmost top-level window.
HWND GetTopWindow(HWND hWnd) { return GetWindow(hWnd ? hWnd : DesktopWindow(), GW_CHILD); }

HWND GetDesktopWindow() { return DesktopWindow(); }

HWND GetAncestor(HWND hwnd, UINT gaFlags) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hwnd);
  if (!w) return nullptr;
  switch (gaFlags) {
    case GA_PARENT: return w->parent ? w->parent : DesktopWindow();
    case GA_ROOT:
    case GA_ROOTOWNER:
      // w trails the loop variable and so ends on the last window found, the root. GA_ROOTOWNER
      // then goes on from that root along owner links.
      for (auto p = w; p; p = p->parent ? FindWin(p->parent) : nullptr) w = p;
      if (gaFlags == GA_ROOTOWNER)
        for (auto o = w; o; o = o->owner ? FindWin(o->owner) : nullptr) w = o;
      return w->hwnd;
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
  }
}

int MapWindowPoints(HWND hWndFrom, HWND hWndTo, LPPOINT lpPoints, UINT cPoints) {
  POINT from{}, to{};
  {
    std::lock_guard g(WindowLock());
    if (hWndFrom && !IsDesktop(hWndFrom) && !FindWinOrFail(hWndFrom)) return 0;
    if (hWndTo && !IsDesktop(hWndTo) && !FindWinOrFail(hWndTo)) return 0;
    from = ClientOriginOnScreen(hWndFrom);
    to = ClientOriginOnScreen(hWndTo);
  }
  // One offset serves all points. From a client at 110,60 to the screen it is 110,60, so the point
  // 5,5 becomes 115,65. A null point array is allowed and only the offset is returned.
  const LONG dx = from.x - to.x;
  const LONG dy = from.y - to.y;
  for (UINT i = 0; lpPoints && i < cPoints; ++i) {
    lpPoints[i].x += dx;
    lpPoints[i].y += dy;
  }
  // An offset of 0,0 returns the same value as a failure, so clearing the last error lets callers
  // tell the two apart.
  SetLastError(0);
  return static_cast<int>(MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy)));
}

namespace {
BOOL MapOnePoint(HWND hWnd, LPPOINT p, bool toScreen) {
  if (!p || !IsWindow(hWnd)) {
    SetLastError(p ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Null stands for the screen on either side, so the direction only decides which side the window
  // takes.
  MapWindowPoints(toScreen ? hWnd : nullptr, toScreen ? nullptr : hWnd, p, 1);
  return TRUE;
}
}  // namespace

BOOL ClientToScreen(HWND hWnd, LPPOINT lpPoint) { return MapOnePoint(hWnd, lpPoint, true); }
BOOL ScreenToClient(HWND hWnd, LPPOINT lpPoint) { return MapOnePoint(hWnd, lpPoint, false); }

HWND WindowFromPoint(POINT pt) {
  std::lock_guard g(WindowLock());
  std::shared_ptr<Window> hit;
  // The list runs front to back, so the first match is the visible window on top. A disabled
  // top-level window still counts here, unlike a disabled child below.
  for (HWND h : TopLevelOrder()) {
    auto w = FindWin(h);
    if (w && !w->destroying && (w->style & WS_VISIBLE) && PtInRect(&w->rect, pt)) {
      hit = w;
      break;
    }
  }
  if (!hit) return nullptr;
  // Descend while the point lies in a visible, enabled child's rectangle inside the client area.
  POINT local{pt.x, pt.y};
  for (;;) {
    // Each round keeps local in the space of hit's own rectangles. With a client at 110,60 the
    // point 130,90 becomes 20,30, which is what the children's rectangles are compared with. A
    // point on the frame ends the search at the window itself.
    if (!PtInRect(&hit->client, local)) break;
    const POINT inClient{local.x - hit->client.left, local.y - hit->client.top};
    std::shared_ptr<Window> next;
    for (HWND c : hit->children) {
      auto cw = FindWin(c);
      // A child that is hidden, disabled or transparent is passed over, so a sibling behind it or
      // the parent can take the point.
      if (cw && !cw->destroying && (cw->style & WS_VISIBLE) && !(cw->style & WS_DISABLED) &&
          !(cw->exStyle & WS_EX_TRANSPARENT) && PtInRect(&cw->rect, inClient)) {
        next = cw;
        break;
      }
    }
    if (!next) break;
    hit = next;
    local = inClient;
  }
  return hit->hwnd;
}

HWND ChildWindowFromPointEx(HWND hwnd, POINT pt, UINT flags) {
  std::lock_guard g(WindowLock());
  const std::vector<HWND>* children;
  if (IsDesktop(hwnd)) {
    children = &TopLevelOrder();
    const RECT screen = ScreenRect();
    if (!PtInRect(&screen, pt)) return nullptr;
  } else {
    auto p = FindWinOrFail(hwnd);
    if (!p) return nullptr;
    // pt is in client coordinates, so the area starts at 0,0. A point outside gives null, while a
    // point inside that no child covers gives the parent itself.
    const RECT area{0, 0, Width(p->client), Height(p->client)};
    if (!PtInRect(&area, pt)) return nullptr;
    children = &p->children;
  }
  // Looks only at direct children, front to back, and does not descend as WindowFromPoint does.
  // Each flag removes one kind of window from consideration.
  for (HWND c : *children) {
    auto cw = FindWin(c);
    if (!cw || cw->destroying) continue;
    if ((flags & CWP_SKIPINVISIBLE) && !(cw->style & WS_VISIBLE)) continue;
    if ((flags & CWP_SKIPDISABLED) && (cw->style & WS_DISABLED)) continue;
    if ((flags & CWP_SKIPTRANSPARENT) && (cw->exStyle & WS_EX_TRANSPARENT)) continue;
    if (PtInRect(&cw->rect, pt)) return c;
  }
  return hwnd;
}

HWND ChildWindowFromPoint(HWND hWndParent, POINT Point) {
  return ChildWindowFromPointEx(hWndParent, Point, CWP_ALL);
}

BOOL EnableWindow(HWND hWnd, BOOL bEnable) {
  bool wasDisabled;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    wasDisabled = (w->style & WS_DISABLED) != 0;
    // Nothing changes if the window is already in the wanted state, so no messages are sent. The
    // result is in both cases whether the window was disabled before the call.
    if (wasDisabled == !bEnable) return wasDisabled;
    w->style = bEnable ? (w->style & ~WS_DISABLED) : (w->style | WS_DISABLED);
  }
  if (!bEnable) {
    // A capture held inside the window ends first.
    const HWND capture = GetCapture();
    // Runs after the lock is released, as the handler may call back into these functions. The
    // capture may belong to a descendant of the window being disabled.
    if (capture && (capture == hWnd || IsChild(hWnd, capture))) SendMessageW(capture, WM_CANCELMODE, 0, 0);
    WindowDisabled(hWnd);
  }
  SendMessageW(hWnd, WM_ENABLE, bEnable ? TRUE : FALSE, 0);
  // Only the window's look changes: nothing moved, so its parent and siblings keep their pixels
  // (a parent erased without WS_CLIPCHILDREN would paint over the siblings).
  PresentTopLevelChanged(hWnd);
  RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME);
  return wasDisabled;
}

BOOL IsWindowEnabled(HWND hWnd) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  // Looks at the window's own bit only; a disabled parent does not make its child report as
  // disabled.
  return w && !(w->style & WS_DISABLED);
}

namespace {
// Work-area coordinates apply to top-level windows that are not tool windows.
POINT PlacementOffset(const Window& w) {
  if (w.parent || (w.exStyle & WS_EX_TOOLWINDOW)) return {0, 0};
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return {work.left, work.top};
}
}  // namespace

BOOL GetWindowPlacement(HWND hWnd, WINDOWPLACEMENT* p) {
  if (!p) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(hWnd);
  if (!w) return FALSE;
  // The stored rectangle is in screen coordinates for a top-level window, and the offset turns it
  // into work-area coordinates. With a work area starting at 0,40, a top of 100 is reported as 60;
  // SetWindowPlacement adds the 40 back.
  const POINT off = PlacementOffset(*w);
  p->length = sizeof(WINDOWPLACEMENT);
  p->flags = w->restoreToMaximized && (w->style & WS_MINIMIZE) ? WPF_RESTORETOMAXIMIZED : 0;
  p->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
               : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                          : SW_SHOWNORMAL;
  p->ptMinPosition = w->minPos;
  p->ptMaxPosition = w->maxPos;
  p->rcNormalPosition = w->normal;
  OffsetRect(&p->rcNormalPosition, -off.x, -off.y);
  return TRUE;
}

BOOL SetWindowPlacement(HWND hWnd, const WINDOWPLACEMENT* p) {
  if (!p || p->length != sizeof(WINDOWPLACEMENT)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool normalNow;
  RECT normal;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWnd);
    if (!w) return FALSE;
    const POINT off = PlacementOffset(*w);
    normal = p->rcNormalPosition;
    OffsetRect(&normal, off.x, off.y);
    w->normal = normal;
    if (p->flags & WPF_SETMINPOSITION) w->minPos = p->ptMinPosition;
    w->maxPos = p->ptMaxPosition;
    w->restoreToMaximized = (p->flags & WPF_RESTORETOMAXIMIZED) != 0;
    // Read under the lock, before ShowWindow can change the state. A minimized or maximized window
    // only has its restore rectangle updated, and is not moved by the call below.
    normalNow = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
  }
  if (normalNow)
    SetWindowPos(hWnd, nullptr, normal.left, normal.top, Width(normal), Height(normal),
                 SWP_NOZORDER | SWP_NOACTIVATE);
  ShowWindow(hWnd, static_cast<int>(p->showCmd));
  return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM l) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    // Copies the order so that the lock is not held while the callbacks run.
    std::lock_guard g(WindowLock());
    list = TopLevelOrder();
  }
  // On a desktop, the other processes' windows follow this process's.
  std::vector<win32::user::desktop::WindowEntry> others;
  // Entries marked as this process's own are left out, since they are already in the list and
  // would be reported twice.
  if (win32::user::desktop::ListWindows(others))
    for (const auto& e : others)
      if (!e.mine) list.push_back(e.hwnd);
  return EnumList(list, proc, l);
}

BOOL EnumChildWindows(HWND hWndParent, WNDENUMPROC proc, LPARAM l) {
  if (!hWndParent || IsDesktop(hWndParent)) return EnumWindows(proc, l);
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard g(WindowLock());
    auto w = FindWinOrFail(hWndParent);
    if (!w) return FALSE;
    // The whole tree below the parent is collected, not just its direct children, and the parent
    // itself is not included.
    CollectDescendants(*w, list);
  }
  return EnumList(list, proc, l);
}

BOOL EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC proc, LPARAM l) {
  if (!proc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<HWND> list;
  {
    std::lock_guard g(WindowLock());
    for (HWND h : TopLevelOrder())
      if (auto w = FindWin(h); w && w->thread == dwThreadId) list.push_back(h);
  }
  return EnumList(list, proc, l);
}
