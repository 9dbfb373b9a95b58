/*
 * Adds docking and anchored layout to Win32 windows by replacing their window procedure and
 * keeping the needed state in window properties. Once a window is attached, its messages arrive at
 * WndExt::WindowProc, which handles a few and passes the rest to the saved previous procedure. A
 * size change repositions the children from rectangles stored at the last refresh, so docking and
 * collapsing a split both end by storing them anew. A caption drag shows a frame, and the drop
 * either puts the window into the main window's tree, splitting an occupied place with a container
 * and a bar, or floats it again.
 */
#include "client_framework/wnd_ext.h"

#include <array>
#include <mutex>
#include <string_view>
#include <unordered_map>

#include "win32/rect.h"
#include "win32/scoped_window_dc.h"

namespace {

constexpr char16_t kAlignment[] = u"Vantorel.Dnx.Alignment";
constexpr char16_t kClientLeft[] = u"Vantorel.Dnx.Client.Left";
constexpr char16_t kClientTop[] = u"Vantorel.Dnx.Client.Top";
constexpr char16_t kClientRight[] = u"Vantorel.Dnx.Client.Right";
constexpr char16_t kClientBottom[] = u"Vantorel.Dnx.Client.Bottom";
constexpr char16_t kLeft[] = u"Vantorel.Dnx.Left";
constexpr char16_t kTop[] = u"Vantorel.Dnx.Top";
constexpr char16_t kRight[] = u"Vantorel.Dnx.Right";
constexpr char16_t kBottom[] = u"Vantorel.Dnx.Bottom";
constexpr char16_t kTopSibling[] = u"Vantorel.Dnx.TopSibling";
constexpr char16_t kBottomSibling[] = u"Vantorel.Dnx.BottomSibling";
constexpr char16_t kLeftSibling[] = u"Vantorel.Dnx.LeftSibling";
constexpr char16_t kRightSibling[] = u"Vantorel.Dnx.RightSibling";
constexpr char16_t kTopLeftSibling[] = u"Vantorel.Dnx.TopLeftSibling";
constexpr char16_t kBottomRightSibling[] = u"Vantorel.Dnx.BottomRightSibling";
constexpr char16_t kEnableDocking[] = u"Vantorel.Dnx.EnableDocking";
constexpr char16_t kDragWindow[] = u"Vantorel.Dnx.DragWindow";
constexpr char16_t kGrabX[] = u"Vantorel.Dnx.LButtonDownX";
constexpr char16_t kGrabY[] = u"Vantorel.Dnx.LButtonDownY";
constexpr char16_t kAutoDelete[] = u"Vantorel.Dnx.AutoDelete";

constexpr const char16_t* kSiblingProps[] = {kTopSibling, kBottomSibling, kLeftSibling, kRightSibling};
constexpr int kDockStrip = 24;  // depth of the edge strips that dock beside a child
// SplitWith widens both halves by this much and takes their overlap as the bar, which makes it 4
// pixels thick.
constexpr int kSplitterHalf = 2;

// A value of 0 is kept as the property's absence.
void SetValue(HWND h, LPCWSTR name, INT_PTR value) {
  // GetProp gives null for a missing name, so a dropped zero reads back as zero: a left edge of 0
  // survives the round trip without a property.
  if (value)
    SetProp(h, name, reinterpret_cast<HANDLE>(value));
  else
    RemoveProp(h, name);
}
INT_PTR Value(HWND h, LPCWSTR name) { return reinterpret_cast<INT_PTR>(GetProp(h, name)); }
HWND WindowValue(HWND h, LPCWSTR name) { return reinterpret_cast<HWND>(GetProp(h, name)); }
void SetWindowValue(HWND h, LPCWSTR name, HWND value) { SetValue(h, name, reinterpret_cast<INT_PTR>(value)); }
// A rectangle as four properties: left, top, right, bottom.
using RectNames = std::array<const char16_t*, 4>;
constexpr RectNames kClientRect{kClientLeft, kClientTop, kClientRight, kClientBottom};
constexpr RectNames kWindowRect{kLeft, kTop, kRight, kBottom};
void SetRectValue(HWND h, const RectNames& names, const RECT& r) {
  const LONG values[4] = {r.left, r.top, r.right, r.bottom};
  for (int i = 0; i < 4; ++i) SetValue(h, names[i], values[i]);
}
RECT RectValue(HWND h, const RectNames& names) {
  return RECT{static_cast<LONG>(Value(h, names[0])), static_cast<LONG>(Value(h, names[1])),
              static_cast<LONG>(Value(h, names[2])), static_cast<LONG>(Value(h, names[3]))};
}
HWND HandleOf(const CWnd* w) { return w ? w->GetSafeHwnd() : nullptr; }

// The window procedures replaced by the extension; windows of any thread may be attached.
struct PrevProcs {
  // Guards `map` and is not recursive, so it must be released before anything that can send a
  // message and so re-enter WindowProc.
  std::mutex lock;
  std::unordered_map<HWND, WNDPROC> map;
};
PrevProcs& Procs() {
  static PrevProcs procs;
  return procs;
}
WNDPROC PrevProcOf(HWND h) {
  PrevProcs& p = Procs();
  std::lock_guard<std::mutex> hold(p.lock);
  auto it = p.map.find(h);
  return it == p.map.end() ? nullptr : it->second;
}

// A window's rectangle in the client coordinates of `in`.
CRect RectIn(HWND h, HWND in) {
  CRect r;
  GetWindowRect(h, &r);
  MapWindowPoints(nullptr, in, reinterpret_cast<POINT*>(&r), 2);
  return r;
}
CRect ClientRect(HWND h) {
  CRect r;
  GetClientRect(h, &r);
  return r;
}
// Class names compare without case (ASCII names only).
bool ClassIs(HWND h, std::u16string_view name) {
  WCHAR cls[64] = {};
  const int n = GetClassNameW(h, cls, 64);
  if (n != static_cast<int>(name.size())) return false;
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (int i = 0; i < n; ++i)
    if (lower(cls[i]) != lower(name[static_cast<std::size_t>(i)])) return false;
  return true;
}
bool IsChildWindow(HWND h) { return (GetWindowLongW(h, GWL_STYLE) & WS_CHILD) != 0; }

// One axis of the relayout: the near and far edge, the keep-near and keep-far bits, the old and
// new extent of the parent and the change between them.
void AlignAxis(LONG& nearEdge, LONG& farEdge, bool keepNear, bool keepFar, int oldExtent, int newExtent) {
  // With the far bit alone both edges shift by the change; with both bits just the far edge does,
  // so the window stretches; with the near bit alone nothing moves.
  const int delta = newExtent - oldExtent;
  if (keepFar) {
    farEdge += delta;
    if (!keepNear) nearEdge += delta;
  } else if (!keepNear && oldExtent != 0) {
    // With neither bit the centre keeps its relative place and the size stays. For edges 40 and 60
    // in an extent growing from 200 to 300, m is 50, shift is 300 * 50 / 200 - 50 = 25, and the
    // edges become 65 and 85. An old extent of 0 is left out because it is the divisor.
    const int m = nearEdge + (farEdge - nearEdge) / 2;
    const int shift = newExtent * m / oldExtent - m;
    nearEdge += shift;
    farEdge += shift;
  }
}

// The frame that follows the pointer during a docking drag, drawn inverted on the desktop.
class DragWindow : public CWnd {
 protected:
  BOOL PreCreateWindow(CREATESTRUCT&) override { return TRUE; }
  afx_msg void OnMove(int x, int y) {
    CWnd::OnMove(x, y);
    CRect r;
    GetWindowRect(&r);
    Draw(&r, CSize(4, 4));
  }
  afx_msg void OnDestroy() {
    Draw(nullptr, CSize(0, 0));
    CWnd::OnDestroy();
  }
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    return msg == WM_NCPAINT ? 0 : CWnd::WindowProc(msg, wParam, lParam);
  }
  DECLARE_MESSAGE_MAP()

 private:
  void Draw(const CRect* r, CSize size) {
    HWND desktop = GetDesktopWindow();
    win32::ScopedGetDC dc(desktop, GetDCEx(desktop, nullptr, DCX_WINDOW | DCX_CACHE | DCX_LOCKWINDOWUPDATE));
    if (!dc.get()) return;
    const CRect none;
    // DrawDragRect inverts the previous frame away and draws the new one in one step. It needs
    // exactly the rectangle and thickness used last time, or remnants stay on the screen; null
    // tells it there is nothing to erase.
    CDC::FromHandle(dc.get())->DrawDragRect(r ? r : &none, size, m_bDrawn ? &m_last : nullptr, m_lastSize);
    m_last = r ? *r : none;
    m_lastSize = size;
    m_bDrawn = r != nullptr;
  }
  CRect m_last;
  CSize m_lastSize{0, 0};
  bool m_bDrawn = false;
};

BEGIN_MESSAGE_MAP(DragWindow, CWnd)
ON_WM_MOVE()
ON_WM_DESTROY()
END_MESSAGE_MAP()

// The windows docking creates own themselves: deleted with their window ("AutoDelete").
class DockSplitter : public CStatic {};
class DockContainer : public CWnd {};

}  // namespace

WndExt::WndExt(HWND hWnd, BOOL bAttach) : m_hWnd(hWnd) {
  if (bAttach) Attach();
}

WndExt::WndExt(CWnd* pWnd) : m_hWnd(HandleOf(pWnd)) { Attach(); }

bool WndExt::IsAttached(HWND hWnd) { return PrevProcOf(hWnd) != nullptr; }

// Does nothing for a null or dead handle or one already in the map, so it can be called
// repeatedly; WindowProc does so for each message.
void WndExt::Attach() {
  if (!m_hWnd || !IsWindow(m_hWnd)) return;
  {
    PrevProcs& p = Procs();
    std::lock_guard<std::mutex> hold(p.lock);
    if (p.map.count(m_hWnd)) return;
    auto prev = reinterpret_cast<WNDPROC>(GetWindowLongPtr(m_hWnd, GWLP_WNDPROC));
    if (!prev) return;
    // The entry is stored before the procedure is switched, both under the lock, so that a message
    // reaching WindowProc finds where to pass on.
    p.map[m_hWnd] = prev;
    SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WndExt::WindowProc));
  }
  // These first rectangles are the base from which the next size change computes; without them
  // RelayoutChildren would take the old extent as 0.
  SetClientProps(ClientRect(m_hWnd));
  if (GetParent(m_hWnd) && IsChildWindow(m_hWnd)) StoreWindowRect();
}

void WndExt::SetAlignment(DWORD bits) { SetValue(m_hWnd, kAlignment, bits); }
DWORD WndExt::GetAlignment() const { return static_cast<DWORD>(Value(m_hWnd, kAlignment)); }

void WndExt::SetClientProps(const RECT& rc) { SetRectValue(m_hWnd, kClientRect, rc); }
RECT WndExt::GetClientProps() const { return RectValue(m_hWnd, kClientRect); }
void WndExt::SetWindowProps(const RECT& rc) { SetRectValue(m_hWnd, kWindowRect, rc); }
RECT WndExt::GetWindowProps() const { return RectValue(m_hWnd, kWindowRect); }

void WndExt::StoreWindowRect() {
  HWND parent = GetParent(m_hWnd);
  if (parent) SetWindowProps(RectIn(m_hWnd, parent));
}

void WndExt::SetDragWindow(CWnd* pWnd) { SetValue(m_hWnd, kDragWindow, reinterpret_cast<INT_PTR>(pWnd)); }
void WndExt::SetRightSibling(CWnd* pWnd) { SetWindowValue(m_hWnd, kRightSibling, HandleOf(pWnd)); }
void WndExt::SetTopSibling(CWnd* pWnd) { SetWindowValue(m_hWnd, kTopSibling, HandleOf(pWnd)); }
void WndExt::SetLeftSibling(CWnd* pWnd) { SetWindowValue(m_hWnd, kLeftSibling, HandleOf(pWnd)); }
void WndExt::SetBottomSibling(CWnd* pWnd) { SetWindowValue(m_hWnd, kBottomSibling, HandleOf(pWnd)); }
void WndExt::SetEnableDocking(BOOL enable) { SetValue(m_hWnd, kEnableDocking, enable ? 1 : 0); }

// Lets this window stand in for `source` in the layout, as when a container takes a pane's place
// or the remaining pane takes the container's. `source` must still have its properties, so call it
// before they are reset or the window is destroyed.
void WndExt::CopyDockProps(HWND source) {
  WndExt from(source, FALSE);
  SetAlignment(from.GetAlignment());
  for (const char16_t* name : kSiblingProps) SetWindowValue(m_hWnd, name, WindowValue(source, name));
  SetClientProps(from.GetClientProps());
  SetWindowProps(from.GetWindowProps());
}

// Searches the children of the same parent and takes the first Static one as the bar. It depends
// on the current parent, so SplitWith and Undock call it before they reparent the window.
HWND WndExt::FindSplitterSibling() const {
  HWND parent = GetParent(m_hWnd);
  if (!parent) return nullptr;
  for (HWND h = GetWindow(parent, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
    if (h != m_hWnd && ClassIs(h, u"Static")) return h;
  return nullptr;
}

void WndExt::ChangeExStyle(HWND hWnd, DWORD remove, DWORD add) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_EXSTYLE));
  const DWORD changed = (style & ~remove) | add;
  if (changed == style) return;
  SetWindowLongW(hWnd, GWL_EXSTYLE, static_cast<LONG>(changed));
  if ((remove | add) & WS_EX_CLIENTEDGE)
    SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
}

// Marks or unmarks all descendants, deepest first, but not hWnd itself: that window's own bit
// tells OnWindowPosChanged whether an outer relayout is moving it.
void WndExt::SetNoParentNotifyTree(HWND hWnd, BOOL bClear) {
  for (HWND h = GetWindow(hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    SetNoParentNotifyTree(h, bClear);
    if (bClear)
      ChangeExStyle(h, WS_EX_NOPARENTNOTIFY, 0);
    else
      ChangeExStyle(h, 0, WS_EX_NOPARENTNOTIFY);
  }
}

void WndExt::RelayoutChildren(const RECT& oldClient, int W, int H) {
  const int oldW = oldClient.right - oldClient.left;
  const int oldH = oldClient.bottom - oldClient.top;
  for (HWND h = GetWindow(m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    WndExt child(h, TRUE);
    const DWORD a = child.GetAlignment();
    if (!a) continue;
    RECT r = child.GetWindowProps();
    AlignAxis(r.top, r.bottom, a & wnd_align::kTop, a & wnd_align::kBottom, oldH, H);
    // A sibling bound overrides the edge just computed and reads the neighbour's live position.
    // The walk goes from the top of the z-order, so a bar must come ahead of its panes to have
    // moved already; SplitWith and Undock set the order for this.
    if (HWND s = WindowValue(h, kBottomSibling); (a & wnd_align::kBottomSibling) && s) r.bottom = RectIn(s, m_hWnd).top;
    if (HWND s = WindowValue(h, kTopSibling); (a & wnd_align::kTopSibling) && s) r.top = RectIn(s, m_hWnd).bottom;
    AlignAxis(r.left, r.right, a & wnd_align::kLeft, a & wnd_align::kRight, oldW, W);
    if (HWND s = WindowValue(h, kLeftSibling); (a & wnd_align::kLeftSibling) && s) r.left = RectIn(s, m_hWnd).right;
    if (HWND s = WindowValue(h, kRightSibling); (a & wnd_align::kRightSibling) && s) r.right = RectIn(s, m_hWnd).left;
    MoveWindow(h, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  }
}

// Needs a settled tree: run during a relayout it would replace the old extents that children still
// have to compare against.
void WndExt::RefreshStoredRects(HWND root) {
  WndExt(root, FALSE).SetClientProps(ClientRect(root));
  for (HWND h = GetWindow(root, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
    RefreshStoredRects(h);
    WndExt(h, FALSE).StoreWindowRect();
  }
}

// Starts at the main window and descends through the child under the point, remembering the
// deepest window that has docking enabled. `pt` is in screen coordinates.
HWND WndExt::FindDockTarget(POINT pt) {
  CWnd* main = AfxGetMainWnd();
  HWND h = HandleOf(main);
  if (!h) return nullptr;
  CRect mainRect;
  GetWindowRect(h, &mainRect);
  if (!mainRect.PtInRect(pt)) return nullptr;
  HWND found = nullptr;
  while (h) {
    if (Value(h, kEnableDocking)) found = h;
    POINT client = pt;
    ScreenToClient(h, &client);
    HWND next = ChildWindowFromPoint(h, client);
    if (!next || next == h) break;
    h = next;
  }
  return found;
}

// An empty rectangle means no docking here; OnMouseMove then lets the frame follow the pointer.
// Results are in screen coordinates.
CRect WndExt::GetDockRect(POINT pt) const {
  HWND target = FindDockTarget(pt);
  if (!target) return CRect();
  if (HWND first = GetWindow(target, GW_CHILD)) {
    (void)first;
    POINT client = pt;
    ScreenToClient(target, &client);
    HWND child = ChildWindowFromPoint(target, client);
    if (!child || child == target || ClassIs(child, u"STATIC")) return CRect();
    CRect r;
    GetWindowRect(child, &r);
    // The strips overlap at the corners and the first match wins, so top beats left. For a child
    // from (100, 100) to (500, 400), the point (110, 110) lies in both, as 110 < 124, and yields
    // the upper half, (100, 100) to (500, 250).
    if (pt.y < r.top + kDockStrip) return CRect(r.left, r.top, r.right, r.top + r.Height() / 2);
    if (pt.x < r.left + kDockStrip) return CRect(r.left, r.top, r.left + r.Width() / 2, r.bottom);
    if (pt.x >= r.right - kDockStrip) return CRect(r.left + r.Width() / 2, r.top, r.right, r.bottom);
    if (pt.y >= r.bottom - kDockStrip) return CRect(r.left, r.top + r.Height() / 2, r.right, r.bottom);
    return CRect();
  }
  CRect r = ClientRect(target);
  MapWindowPoints(target, nullptr, reinterpret_cast<POINT*>(&r), 2);
  CRect outer = r, inner = r;
  outer.InflateRect(kDockStrip, kDockStrip);
  inner.DeflateRect(kDockStrip, kDockStrip);
  // An empty target is taken whole, but just near its border. With client edges 100 and 500 in x
  // and the pointer well away from top and bottom, x = 110 docks, while x = 300 lies within the
  // inner rectangle (124 to 476) and does not.
  return outer.PtInRect(pt) && !inner.PtInRect(pt) ? r : CRect();
}

CRect WndExt::DockInto(POINT pt) {
  HWND target = FindDockTarget(pt);
  if (!target) return CRect();
  const CRect dock = GetDockRect(pt);
  SetWindowLongW(m_hWnd, GWL_STYLE,
                (GetWindowLongW(m_hWnd, GWL_STYLE) & ~(WS_POPUP | WS_CHILD | WS_THICKFRAME)) | WS_CHILD);
  if (GetWindow(target, GW_CHILD)) {
    POINT client = pt;
    ScreenToClient(target, &client);
    HWND child = ChildWindowFromPoint(target, client);
    CRect d = dock;
    MapWindowPoints(nullptr, target, reinterpret_cast<POINT*>(&d), 2);
    return SplitWith(child, d);
  }
  SetAlignment(wnd_align::kFill);
  // The edge goes before the client area is measured, so the docked window also fills the room it
  // frees; Undock puts it back when no bar shared the parent.
  ChangeExStyle(target, WS_EX_CLIENTEDGE, 0);
  SetParent(m_hWnd, target);
  const CRect r = ClientRect(target);
  MoveWindow(m_hWnd, r.left, r.top, r.Width(), r.Height(), TRUE);
  RefreshStoredRects(GetAncestor(target, GA_ROOT));
  return r;
}

// Replaces pane `x` by a container of the same size that holds `x`, this window and a bar between
// them. `d` is the half for this window, in the client coordinates of x's parent; the returned
// rectangle is in the container's.
CRect WndExt::SplitWith(HWND x, const RECT& d) {
  HWND parent = GetParent(x);
  const CRect xRect = RectIn(x, parent);
  auto* container = new DockContainer;
  if (!container->Create(AfxRegisterWndClass(0), u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                         xRect, CWnd::FromHandle(parent), kDockContainerId)) {
    delete container;
    return CRect();
  }
  HWND k = container->GetSafeHwnd();
  WndExt kExt(k, TRUE);
  kExt.CopyDockProps(x);
  SetValue(k, kAutoDelete, reinterpret_cast<INT_PTR>(static_cast<CWnd*>(container)));
  if (HWND s = WndExt(x, FALSE).FindSplitterSibling()) {
    // An outer bar that bounded `x` must now name the container, or it would go on referring to a
    // window inside it.
    if (WindowValue(s, kTopLeftSibling) == x) SetWindowValue(s, kTopLeftSibling, k);
    if (WindowValue(s, kBottomRightSibling) == x) SetWindowValue(s, kBottomRightSibling, k);
  }

  // For a 400 by 300 pane docked on its left half, dk is (0, 0, 200, 300) and rest is (200, 0,
  // 400, 300). Widened by 2 they overlap from 198 to 202, and clipping to R gives the bar (198, 0,
  // 202, 300).
  const CRect R = ClientRect(k);
  CRect dk(d);
  dk.OffsetRect(-xRect.left, -xRect.top);
  dk &= R;
  CRect rest;
  SubtractRect(&rest, &R, &dk);
  CRect restWide = rest, dockWide = dk, S;
  restWide.InflateRect(kSplitterHalf, kSplitterHalf);
  dockWide.InflateRect(kSplitterHalf, kSplitterHalf);
  S.IntersectRect(&restWide, &dockWide);
  S &= R;
  auto* splitter = new DockSplitter;
  if (!splitter->Create(u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, S, container, kDockSplitterId)) {
    delete splitter;
    return CRect();
  }
  HWND s = splitter->GetSafeHwnd();
  WndExt sExt(s, TRUE);
  SetValue(s, kAutoDelete, reinterpret_cast<INT_PTR>(static_cast<CWnd*>(splitter)));

  // Each half gives up the bar's part of it: in the same example this window ends at 198 and `x`
  // starts at 202.
  CRect xNew, wNew;
  SubtractRect(&xNew, &rest, &S);
  SubtractRect(&wNew, &dk, &S);
  SetParent(x, k);
  SetParent(m_hWnd, k);
  MoveWindow(x, xNew.left, xNew.top, xNew.Width(), xNew.Height(), TRUE);
  MoveWindow(m_hWnd, wNew.left, wNew.top, wNew.Width(), wNew.Height(), TRUE);
  // On top of the z-order the bar comes first in RelayoutChildren's walk, so both panes read its
  // new edge.
  SetWindowPos(s, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

  // Which half the docked window took decides the bars' orientation and who bounds whom.
  struct Layout {
    DWORD splitter, x, w;
    bool dockedFirst;  // the docked window is the splitter's TopLeftSibling
    const char16_t* xSibling;
    const char16_t* wSibling;
  };
  // Of the four halves just the upper one stops short of the bottom. A dk of (0, 0, 200, 300) in a
  // 400 by 300 container reaches it, starts at the left and ends before the right, so it is the
  // left half.
  const bool reachesBottom = dk.bottom == R.bottom;
  Layout l{};
  if (reachesBottom && dk.left == R.left && dk.right == R.right && dk.top != R.top)
    l = {0x0A, 0x4B, 0x1E, false, kBottomSibling, kTopSibling};  // lower half
  else if (reachesBottom && dk.left == R.left && dk.right != R.right)
    l = {0x05, 0x2D, 0x87, true, kLeftSibling, kRightSibling};  // left half
  else if (reachesBottom && dk.left != R.left)
    l = {0x05, 0x87, 0x2D, false, kRightSibling, kLeftSibling};  // right half
  else
    l = {0x0A, 0x1E, 0x4B, true, kTopSibling, kBottomSibling};  // upper half
  sExt.SetAlignment(l.splitter);
  SetWindowValue(s, kTopLeftSibling, l.dockedFirst ? m_hWnd : x);
  SetWindowValue(s, kBottomRightSibling, l.dockedFirst ? x : m_hWnd);
  WndExt xExt(x, TRUE);
  xExt.SetAlignment(l.x);
  for (const char16_t* name : kSiblingProps) SetWindowValue(x, name, nullptr);
  SetWindowValue(x, l.xSibling, s);
  SetAlignment(l.w);
  for (const char16_t* name : kSiblingProps) SetWindowValue(m_hWnd, name, nullptr);
  SetWindowValue(m_hWnd, l.wSibling, s);
  RefreshStoredRects(GetAncestor(k, GA_ROOT));
  return wNew;
}

void WndExt::Undock() {
  if (!IsChildWindow(m_hWnd)) return;
  HWND parent = GetParent(m_hWnd);
  if (!parent) return;
  const HWND splitter = FindSplitterSibling();
  if (splitter) DestroyWindow(splitter);
  CRect screen;
  GetWindowRect(m_hWnd, &screen);
  SetWindowLongW(m_hWnd, GWL_STYLE, (GetWindowLongW(m_hWnd, GWL_STYLE) & ~WS_CHILD) | WS_POPUP | WS_THICKFRAME);
  SetParent(m_hWnd, nullptr);
  MoveWindow(m_hWnd, screen.left, screen.top, screen.Width(), screen.Height(), TRUE);
  if (!splitter) {
    ChangeExStyle(parent, 0, WS_EX_CLIENTEDGE);
    return;
  }
  // The container held this window and one other: the other takes the container's place.
  HWND other = GetWindow(parent, GW_CHILD);
  HWND outer = GetParent(parent);
  if (!other || !outer) return;
  const CRect place = RectIn(parent, outer);
  // The pane has to leave first, because DestroyWindow(parent) takes any remaining children with
  // it.
  SetParent(other, outer);
  MoveWindow(other, place.left, place.top, place.Width(), place.Height(), TRUE);
  WndExt pExt(parent, FALSE);
  const DWORD pAlign = pExt.GetAlignment();
  if (HWND s = pExt.FindSplitterSibling(); s && (pAlign & wnd_align::kSiblings)) {
    // A container bounded below or on the right by the bar lay above or left of it, so the pane
    // becomes the bar's top-left neighbour; otherwise it becomes the bottom-right one.
    const bool before = pAlign & (wnd_align::kBottomSibling | wnd_align::kRightSibling);
    SetWindowValue(s, before ? kTopLeftSibling : kBottomRightSibling, other);
  }
  WndExt(other, TRUE).CopyDockProps(parent);
  // At the bottom of the z-order the pane is laid out after the outer bar whose edge it reads.
  SetWindowPos(other, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  DestroyWindow(parent);
  RefreshStoredRects(GetAncestor(outer, GA_ROOT));
}

LRESULT WndExt::CallPrevProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC prev = PrevProcOf(hWnd);
  return prev ? CallWindowProc(prev, hWnd, msg, wParam, lParam) : 1;
}

LRESULT CALLBACK WndExt::WindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  WndExt ext(hWnd, TRUE);
  switch (msg) {
    case WM_WINDOWPOSCHANGED: return ext.OnWindowPosChanged(wParam, lParam);
    case WM_NCDESTROY: return ext.OnNcDestroy(wParam, lParam);
    case WM_NCLBUTTONDOWN: return ext.OnNcLButtonDown(wParam, lParam);
    case WM_MOUSEMOVE: return ext.OnMouseMove(wParam, lParam);
    case WM_LBUTTONUP: return ext.OnLButtonUp(wParam, lParam);
    case WM_PARENTNOTIFY: return ext.OnParentNotify(wParam, lParam);
    default: return CallPrevProc(hWnd, msg, wParam, lParam);
  }
}

LRESULT WndExt::OnWindowPosChanged(WPARAM wParam, LPARAM lParam) {
  const auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
  if (pos && !(pos->flags & SWP_NOSIZE)) {
    const CRect now = ClientRect(m_hWnd);
    // Must be read before the refresh below: the stored client size is the one the children's
    // stored rectangles belong to.
    const RECT old = GetClientProps();
    SetNoParentNotifyTree(m_hWnd, FALSE);
    RelayoutChildren(old, now.Width(), now.Height());
    SetNoParentNotifyTree(m_hWnd, TRUE);
  }
  // Only the window whose size was changed from outside refreshes the stored layout; the ones its
  // relayout moved carry WS_EX_NOPARENTNOTIFY meanwhile.
  if (!(GetWindowLongW(m_hWnd, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY)) RefreshStoredRects(GetAncestor(m_hWnd, GA_ROOT));
  return CallPrevProc(m_hWnd, WM_WINDOWPOSCHANGED, wParam, lParam);
}

LRESULT WndExt::OnNcDestroy(WPARAM wParam, LPARAM lParam) {
  WNDPROC prev = nullptr;
  {
    PrevProcs& p = Procs();
    std::lock_guard<std::mutex> hold(p.lock);
    auto it = p.map.find(m_hWnd);
    if (it != p.map.end()) {
      // The entry is removed under the lock but `prev` is called after the block, as it may send
      // messages that need the lock again.
      prev = it->second;
      p.map.erase(it);
    }
  }
  // A subclass installed after this one stays in place: it calls on to us, and we to `prev`.
  if (prev && GetWindowLongPtr(m_hWnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&WndExt::WindowProc))
    SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(prev));
  auto* autoDelete = reinterpret_cast<CWnd*>(GetProp(m_hWnd, kAutoDelete));
  RemoveProp(m_hWnd, kAutoDelete);
  const LRESULT result = prev ? CallWindowProc(prev, m_hWnd, WM_NCDESTROY, wParam, lParam) : 0;
  // MFC's own WM_NCDESTROY handling still works on the object, so the delete must follow the call
  // to `prev`.
  delete autoDelete;
  return result;
}

LRESULT WndExt::OnNcLButtonDown(WPARAM wParam, LPARAM lParam) {
  if (wParam != HTCAPTION || !Value(m_hWnd, kEnableDocking))
    return CallPrevProc(m_hWnd, WM_NCLBUTTONDOWN, wParam, lParam);
  HWND top = GetAncestor(m_hWnd, GA_ROOT);
  if (GetActiveWindow() != top) SetActiveWindow(top);
  auto* drag = reinterpret_cast<CWnd*>(GetProp(m_hWnd, kDragWindow));
  if (!drag) {
    drag = new DragWindow;
    SetDragWindow(drag);
  }
  CRect r;
  GetWindowRect(m_hWnd, &r);
  if (!drag->GetSafeHwnd()) {
    drag->CreateEx(WS_EX_TOOLWINDOW, AfxRegisterWndClass(0), u"", WS_POPUP, r, CWnd::FromHandle(m_hWnd), 0);
    drag->ShowWindow(SW_SHOWNOACTIVATE);
  }
  // With the capture, moves and the release arrive here even outside the window. Returning 0
  // without the previous procedure keeps the system's own caption move loop from starting.
  SetCapture(m_hWnd);
  const POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  // The grab point relative to the window's corner, used by OnMouseMove: with the left edge at 300
  // and a press at 340 it stores 40, and a pointer at 500 then puts the frame's left edge at 460.
  SetValue(m_hWnd, kGrabX, pt.x - r.left);
  SetValue(m_hWnd, kGrabY, pt.y - r.top);
  return 0;
}

LRESULT WndExt::OnMouseMove(WPARAM wParam, LPARAM lParam) {
  if (auto* drag = reinterpret_cast<CWnd*>(GetProp(m_hWnd, kDragWindow)); drag && drag->GetSafeHwnd()) {
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(m_hWnd, &pt);
    CRect r = GetDockRect(pt);
    if (r.IsRectEmpty()) {
      GetWindowRect(m_hWnd, &r);
      r.OffsetRect(pt.x - static_cast<int>(Value(m_hWnd, kGrabX)) - r.left,
                   pt.y - static_cast<int>(Value(m_hWnd, kGrabY)) - r.top);
    }
    drag->SetWindowPos(nullptr, r.left, r.top, r.Width(), r.Height(),
                       SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOCOPYBITS);
  }
  return CallPrevProc(m_hWnd, WM_MOUSEMOVE, wParam, lParam);
}

LRESULT WndExt::OnLButtonUp(WPARAM wParam, LPARAM lParam) {
  auto* drag = reinterpret_cast<CWnd*>(GetProp(m_hWnd, kDragWindow));
  if (drag) {
    if (GetCapture() == m_hWnd) ReleaseCapture();
    LockWindowUpdate(m_hWnd);
    POINT pt{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ClientToScreen(m_hWnd, &pt);
    // DockInto returns client coordinates of the new parent, while the frame's rectangle is on the
    // screen; each is what SetWindowPos wants for the window's state after that branch.
    CRect r;
    if (CanDockAt(pt)) {
      r = DockInto(pt);
    } else {
      if (drag->GetSafeHwnd()) drag->GetWindowRect(&r);
      Undock();
    }
    SetWindowPos(m_hWnd, nullptr, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER);
    LockWindowUpdate(nullptr);
    if (drag->GetSafeHwnd()) drag->DestroyWindow();
    delete drag;
    SetDragWindow(nullptr);
  }
  return CallPrevProc(m_hWnd, WM_LBUTTONUP, wParam, lParam);
}

LRESULT WndExt::OnParentNotify(WPARAM wParam, LPARAM lParam) {
  // The temporary attaches the new child and stores its rectangles; that effect stays after the
  // object is gone.
  if (LOWORD(wParam) == WM_CREATE) WndExt(reinterpret_cast<HWND>(lParam), TRUE);
  return CallPrevProc(m_hWnd, WM_PARENTNOTIFY, wParam, lParam);
}
