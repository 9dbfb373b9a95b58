// Painting of windows: update regions (client coordinates), WM_PAINT and WM_ERASEBKGND,
// device contexts on the backing bitmap of each top-level window, redraw control and PNG
// snapshots. State is kept under its own lock; no window procedure runs while it is held.
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "gdi/window_surface.h"
#include "menu_internal.h"
#include "user_internal.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_region.h"
#include "win32/gdi_text.h"
#include "win32/paint.h"
#include "win32/presenter.h"
#include "win32/rect.h"
#include "win32/scrollbar.h"
#include "win32/syscolor.h"
#include "win32/message.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "window_table.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::user {
namespace {

// What a window's non-client area was painted from. A frame drawn from an equal look, with
// nothing drawn over it since, needs no painting again.
struct FrameLook {
  DWORD style = 0, exStyle = 0;
  RECT window{}, client{};  // in the root's bitmap
  unsigned colours = 0;     // the system colours' version
  int barWidth = 0, barHeight = 0;
  ScrollBarLook bars[2];  // SB_HORZ, SB_VERT
  bool SameFrame(const FrameLook& o) const {
    return style == o.style && exStyle == o.exStyle && EqualRect(&window, &o.window) && EqualRect(&client, &o.client) &&
           colours == o.colours && barWidth == o.barWidth && barHeight == o.barHeight;
  }
};

// Parts of the non-client area to paint at the next BeginPaint.
constexpr unsigned kNcAll = 1, kNcHorzBar = 2, kNcVertBar = 4;

struct PaintState {
  HRGN update = nullptr;  // client coordinates; null when valid
  bool erase = false;
  bool internalPaint = false;
  bool redrawOff = false;
  unsigned ncDamage = kNcAll;
  std::optional<FrameLook> painted;  // the frame's look when it was last painted
};

struct Backing {
  HBITMAP bitmap = nullptr;
  int width = 0, height = 0;
};

struct Painting {
  std::mutex lock;
  std::map<DWORD, PaintState> states;
  std::map<DWORD, Backing> backings;  // top-level windows
  struct DcOwner {
    HWND window = nullptr;
    HWND root = nullptr;
    RECT box{};  // bounds of what the DC may touch, bitmap coordinates
  };
  std::map<DWORD, DcOwner> dcOwners;  // window DCs handed out -> their window
  HWND locked = nullptr;              // LockWindowUpdate
};

Painting& painting() {
  static Painting* p = new Painting;  // never destroyed: windows may go during teardown
  return *p;
}

DWORD DcKey(HDC h) { return HandleToULong(h); }

// Geometry of a window as painting needs it, read under the window lock.
struct Geometry {
  bool exists = false;
  bool visible = false;  // the window and all its ancestors are visible
  HWND root = nullptr;
  DWORD thread = 0;
  DWORD style = 0;
  RECT window{}, client{};  // in the root's bitmap coordinates
  RECT rootWindow{};        // the root's window rectangle on the screen
  std::vector<RECT> clip;   // the client area visible on its root, bitmap coordinates
  std::vector<RECT> windowClip;  // the same for the whole window rectangle
  HBRUSH background = nullptr;
};

RECT Shift(RECT r, LONG dx, LONG dy) { return RECT{r.left + dx, r.top + dy, r.right + dx, r.bottom + dy}; }

RECT ScreenWindowRect(const Window& w) {
  POINT o = ParentOriginOnScreen(w);
  return Shift(w.rect, o.x, o.y);
}
RECT ScreenClientRect(const Window& w) {
  POINT o = ParentOriginOnScreen(w);
  return Shift(w.client, o.x, o.y);
}

std::vector<RECT> Subtract(const std::vector<RECT>& area, const RECT& hole) {
  std::vector<RECT> out;
  for (const RECT& a : area) {
    RECT i;
    if (!IntersectRect(&i, &a, &hole)) {
      out.push_back(a);
      continue;
    }
    if (a.top < i.top) out.push_back(RECT{a.left, a.top, a.right, i.top});
    if (i.bottom < a.bottom) out.push_back(RECT{a.left, i.bottom, a.right, a.bottom});
    if (a.left < i.left) out.push_back(RECT{a.left, i.top, i.left, i.bottom});
    if (i.right < a.right) out.push_back(RECT{i.right, i.top, a.right, i.bottom});
  }
  return out;
}

std::vector<RECT> IntersectAll(const std::vector<RECT>& area, const RECT& r) {
  std::vector<RECT> out;
  for (const RECT& a : area) {
    RECT i;
    if (IntersectRect(&i, &a, &r)) out.push_back(i);
  }
  return out;
}

// Visible pixels of rect (screen) of window w: inside every ancestor's client area, without
// the children (WS_CLIPCHILDREN or clipChildren) and the siblings above it (WS_CLIPSIBLINGS).
std::vector<RECT> VisibleArea(const Window& w, RECT rect, bool clipChildren) {
  std::vector<RECT> area{rect};
  if (clipChildren || (w.style & WS_CLIPCHILDREN))
    for (HWND c : w.children)
      if (auto cw = FindWin(c); cw && (cw->style & WS_VISIBLE)) area = Subtract(area, ScreenWindowRect(*cw));
  const Window* cur = &w;
  while (cur->parent) {
    auto par = FindWin(cur->parent);
    if (!par) break;
    area = IntersectAll(area, ScreenClientRect(*par));
    if (cur->style & WS_CLIPSIBLINGS) {
      for (HWND s : par->children) {
        if (s == cur->hwnd) break;  // siblings before it in the list are above it
        if (auto sw = FindWin(s); sw && (sw->style & WS_VISIBLE)) area = Subtract(area, ScreenWindowRect(*sw));
      }
    }
    cur = par.get();
  }
  return area;
}

Geometry ReadGeometry(HWND h, bool clipChildren = false) {
  Geometry g;
  std::lock_guard lk(WindowLock());
  auto w = FindWin(h);
  if (!w || w->messageOnly) return g;
  g.exists = true;
  g.thread = w->thread;
  g.style = w->style;
  g.background = w->cls->info.hbrBackground;
  g.visible = true;
  std::shared_ptr<Window> root = w;
  for (auto cur = w; cur; cur = cur->parent ? FindWin(cur->parent) : nullptr) {
    if (!(cur->style & WS_VISIBLE)) g.visible = false;
    root = cur;
  }
  g.root = root->hwnd;
  g.rootWindow = ScreenWindowRect(*root);
  LONG dx = -g.rootWindow.left, dy = -g.rootWindow.top;
  RECT sw = ScreenWindowRect(*w), sc = ScreenClientRect(*w);
  g.window = Shift(sw, dx, dy);
  g.client = Shift(sc, dx, dy);
  for (const RECT& r : VisibleArea(*w, sc, clipChildren)) g.clip.push_back(Shift(r, dx, dy));
  for (const RECT& r : VisibleArea(*w, sw, clipChildren)) g.windowClip.push_back(Shift(r, dx, dy));
  return g;
}

// The backing bitmap of a root window, made or resized to its window rectangle.
HBITMAP BackingFor(Painting& p, const Geometry& g) {
  Backing& b = p.backings[HwndValue(g.root)];
  int w = std::max<LONG>(1, g.rootWindow.right - g.rootWindow.left);
  int h = std::max<LONG>(1, g.rootWindow.bottom - g.rootWindow.top);
  if (!b.bitmap) {
    b.bitmap = win32::gdi::CreateSurfaceBitmap(w, h);
  } else if (b.width != w || b.height != h) {
    win32::gdi::ResizeSurfaceBitmap(b.bitmap, w, h);
  }
  b.width = w;
  b.height = h;
  return b.bitmap;
}

bool IsLockedLocked(Painting& p, HWND h) {
  if (!p.locked) return false;
  for (HWND cur = h; cur; cur = GetParent(cur))
    if (cur == p.locked) return true;
  return false;
}

// Adds region (client coordinates of h; null = the whole client area) to h's update region.
void AddUpdate(HWND h, HRGN region, bool erase) {
  RECT client;
  if (!GetClientRect(h, &client)) return;
  DWORD thread = GetWindowThreadProcessId(h, nullptr);
  Painting& p = painting();
  bool wake = false;
  {
    std::lock_guard g(p.lock);
    PaintState& s = p.states[HwndValue(h)];
    const win32::ScopedGdiObject add(CreateRectRgnIndirect(&client));
    if (region) CombineRgn(add.get(), add.get(), region, RGN_AND);
    if (!s.update) s.update = CreateRectRgn(0, 0, 0, 0);
    CombineRgn(s.update, s.update, add.get(), RGN_OR);
    RECT box;
    if (GetRgnBox(s.update, &box) != NULLREGION) {
      s.erase = s.erase || erase;
      wake = true;
    }
  }
  if (wake) WakeForPaint(thread);
}

void RemoveUpdate(HWND h, HRGN region) {
  Painting& p = painting();
  std::lock_guard g(p.lock);
  auto it = p.states.find(HwndValue(h));
  if (it == p.states.end() || !it->second.update) return;
  if (region) {
    CombineRgn(it->second.update, it->second.update, region, RGN_DIFF);
  } else {
    SetRectRgn(it->second.update, 0, 0, 0, 0);
  }
  RECT box;
  if (GetRgnBox(it->second.update, &box) == NULLREGION) it->second.erase = false;
}

std::vector<HWND> Children(HWND h) {
  std::vector<HWND> out;
  std::lock_guard lk(WindowLock());
  if (auto w = FindWin(h)) out = w->children;
  return out;
}

// Region of h (client coordinates) converted to the client coordinates of child c.
HRGN RegionForChild(HWND h, HRGN rgn, HWND c) {
  POINT a{0, 0}, b{0, 0};
  ClientToScreen(h, &a);
  ClientToScreen(c, &b);
  HRGN r = CreateRectRgn(0, 0, 0, 0);
  if (rgn) {
    CombineRgn(r, rgn, nullptr, RGN_COPY);
  } else {
    RECT cr;
    GetClientRect(h, &cr);
    SetRectRgn(r, cr.left, cr.top, cr.right, cr.bottom);
  }
  OffsetRgn(r, a.x - b.x, a.y - b.y);
  return r;
}

// The whole non-client area of h is to be painted again at its next BeginPaint.
void DamageFrame(HWND h) {
  Painting& p = painting();
  std::lock_guard g(p.lock);
  p.states[HwndValue(h)].ncDamage |= kNcAll;
}

void Redraw(HWND h, HRGN rgn, UINT flags) {
  if ((flags & RDW_INVALIDATE) && (flags & RDW_FRAME)) DamageFrame(h);
  if (flags & RDW_INVALIDATE) AddUpdate(h, rgn, (flags & RDW_ERASE) != 0);
  if (flags & RDW_INTERNALPAINT) {
    Painting& p = painting();
    {
      std::lock_guard g(p.lock);
      p.states[HwndValue(h)].internalPaint = true;
    }
    WakeForPaint(GetWindowThreadProcessId(h, nullptr));
  }
  if (flags & RDW_VALIDATE) {
    RemoveUpdate(h, rgn);
    if (flags & RDW_NOINTERNALPAINT) {
      std::lock_guard g(painting().lock);
      painting().states[HwndValue(h)].internalPaint = false;
    }
  }
  bool children = (flags & RDW_ALLCHILDREN) ||
                  (!(flags & RDW_NOCHILDREN) && !(GetWindowLongW(h, GWL_STYLE) & WS_CLIPCHILDREN));
  if (children && (flags & (RDW_INVALIDATE | RDW_VALIDATE | RDW_INTERNALPAINT))) {
    for (HWND c : Children(h)) {
      if (!IsWindowVisible(c)) continue;
      const win32::ScopedGdiObject cr(RegionForChild(h, rgn, c));
      if (flags & RDW_INVALIDATE) {
        // The parent paints over what of the child's frame the region covers.
        RECT wr{}, cwr{};
        GetWindowRect(c, &wr);
        POINT o{0, 0};
        ClientToScreen(c, &o);
        cwr = Shift(wr, -o.x, -o.y);
        if (RectInRegion(cr.get(), &cwr)) DamageFrame(c);
      }
      // Children get the part of the region over their client areas only.
      Redraw(c, cr.get(), (flags & ~RDW_NOCHILDREN) | (flags & RDW_ALLCHILDREN ? RDW_ALLCHILDREN : 0));
    }
  }
  if (flags & RDW_UPDATENOW) {
    UpdateWindow(h);
    if (children || (flags & RDW_ALLCHILDREN))
      for (HWND c : Children(h)) Redraw(c, nullptr, RDW_UPDATENOW | (flags & RDW_ALLCHILDREN));
  } else if (flags & RDW_ERASENOW) {
    // Only the background: done through the same painting path.
    UpdateWindow(h);
  }
}

HDC MakeDC(HWND h, const Geometry& g, bool windowDc, const std::vector<RECT>* extraClip) {
  Painting& p = painting();
  std::lock_guard lk(p.lock);
  HBITMAP bmp = BackingFor(p, g);
  std::vector<RECT> vis = windowDc ? g.windowClip : g.clip;
  if (!g.visible) vis.clear();
  if (extraClip) {
    std::vector<RECT> out;
    for (const RECT& v : vis)
      for (const RECT& e : *extraClip) {
        RECT i;
        if (IntersectRect(&i, &v, &e)) out.push_back(i);
      }
    vis = out;
  }
  POINT origin = windowDc ? POINT{g.window.left, g.window.top} : POINT{g.client.left, g.client.top};
  HDC dc = win32::gdi::CreateSurfaceDC(bmp, origin, vis);
  if (dc) {
    RECT box{};
    for (const RECT& v : vis) UnionRect(&box, &box, &v);
    p.dcOwners[DcKey(dc)] = Painting::DcOwner{h, g.root, box};
  }
  return dc;
}

HDC ScreenDC() {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  return dc;
}

// The icon at the caption's left: the window's own small icon, else its big one, else (unless the
// window has a dialog frame) its class's small or big icon.
HICON CaptionIcon(HWND h) {
  if (auto own = reinterpret_cast<HICON>(SendMessageW(h, WM_GETICON, ICON_SMALL2, 0))) return own;
  if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) return nullptr;
  std::lock_guard lk(WindowLock());
  auto w = FindWin(h);
  if (!w || !w->cls) return nullptr;
  return w->cls->info.hIconSm ? w->cls->info.hIconSm : w->cls->info.hIcon;
}

// Paints the non-client frame of the classic look: border, caption with its icon and text.
void PaintFrame(HWND h) {
  DWORD style = GetWindowLongW(h, GWL_STYLE);
  if (!(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME))) return;
  const win32::ScopedGetDC window_dc(h, GetWindowDC(h));
  const HDC dc = window_dc.get();
  if (!dc) return;
  RECT wr;
  GetWindowRect(h, &wr);
  RECT r{0, 0, wr.right - wr.left, wr.bottom - wr.top};
  if ((style & WS_CAPTION) == WS_CAPTION || (style & WS_THICKFRAME) || (style & WS_DLGFRAME)) {
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT | BF_ADJUST);
    HBRUSH face = GetSysColorBrush(COLOR_BTNFACE);
    RECT client;
    GetClientRect(h, &client);
    POINT o{0, 0};
    ClientToScreen(h, &o);
    RECT cr = Shift(client, o.x - wr.left, o.y - wr.top);
    // The frame between the edge and the client area.
    const win32::ScopedGdiObject frame(CreateRectRgnIndirect(&r));
    const win32::ScopedGdiObject inner(CreateRectRgnIndirect(&cr));
    CombineRgn(frame.get(), frame.get(), inner.get(), RGN_DIFF);
    FillRgn(dc, frame.get(), face);
    if ((style & WS_CAPTION) == WS_CAPTION) {
      RECT cap{r.left + 1, r.top + 1, r.right - 1, std::min<LONG>(cr.top - 1, r.top + 1 + GetSystemMetrics(SM_CYCAPTION) - 1)};
      const bool active = true;  // the headless session shows every caption active
      TRIVERTEX v[2] = {{cap.left, cap.top, 0, 0, 0, 0}, {cap.right, cap.bottom, 0, 0, 0, 0}};
      COLORREF c0 = GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION);
      COLORREF c1 = GetSysColor(active ? COLOR_GRADIENTACTIVECAPTION : COLOR_GRADIENTINACTIVECAPTION);
      v[0].Red = USHORT(GetRValue(c0) << 8), v[0].Green = USHORT(GetGValue(c0) << 8), v[0].Blue = USHORT(GetBValue(c0) << 8);
      v[1].Red = USHORT(GetRValue(c1) << 8), v[1].Green = USHORT(GetGValue(c1) << 8), v[1].Blue = USHORT(GetBValue(c1) << 8);
      GRADIENT_RECT gr{0, 1};
      GradientFill(dc, v, 2, &gr, 1, GRADIENT_FILL_RECT_H);
      WCHAR text[256];
      int n = GetWindowTextW(h, text, 256);
      HGDIOBJ old = SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, GetSysColor(active ? COLOR_CAPTIONTEXT : COLOR_INACTIVECAPTIONTEXT));
      // The caption buttons, in window coordinates; the text stops short of them.
      const CaptionLayout parts = CaptionLayoutOf(h);
      RECT tr{cap.left + 4, cap.top, cap.right - 4, cap.bottom};
      if (!IsRectEmpty(&parts.sysMenu)) {
        if (HICON icon = CaptionIcon(h)) {
          const int cx = GetSystemMetrics(SM_CXSMICON), cy = GetSystemMetrics(SM_CYSMICON);
          const RECT ir = Shift(parts.sysMenu, -wr.left, -wr.top);
          DrawIconEx(dc, ir.left, cap.top + (cap.bottom - cap.top - cy) / 2, icon, cx, cy, 0, nullptr, DI_NORMAL);
          tr.left = ir.left + cx + 3;
        }
      }
      const struct {
        RECT r;
        UINT kind;
      } buttons[] = {{parts.minimize, DFCS_CAPTIONMIN},
                     {parts.maximize, (style & WS_MAXIMIZE) ? DFCS_CAPTIONRESTORE : DFCS_CAPTIONMAX},
                     {parts.close, DFCS_CAPTIONCLOSE}};
      for (const auto& b : buttons) {
        if (IsRectEmpty(&b.r)) continue;
        RECT br = Shift(b.r, -wr.left, -wr.top);
        tr.right = std::min(tr.right, br.left - 2);
        DrawFrameControl(dc, &br, DFC_CAPTION, b.kind);
      }
      DrawTextW(dc, text, n, &tr, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
      SelectObject(dc, old);
    }
  } else {
    FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
  }
}

FrameLook LookOf(HWND h, const Geometry& g) {
  FrameLook look;
  look.style = g.style;
  look.exStyle = static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE));
  look.window = g.window;
  look.client = g.client;
  look.colours = win32::SysColorsVersion();
  look.barWidth = GetSystemMetrics(SM_CXVSCROLL);
  look.barHeight = GetSystemMetrics(SM_CYHSCROLL);
  look.bars[SB_HORZ] = WindowBarLook(h, SB_HORZ);
  look.bars[SB_VERT] = WindowBarLook(h, SB_VERT);
  return look;
}

// Sends WM_NCPAINT for what of the non-client area needs painting: all of it when it was drawn
// over, its look changed or it was never painted; only a scroll bar whose values or pressed part
// changed; nothing when it is as it was painted. A caption (its text, icon and activation) and a
// menu bar (its items) change without telling the frame: they are painted every time.
void PaintNonClient(HWND h, const Geometry& g) {
  const DWORD style = g.style;
  const bool caption = (style & WS_CAPTION) == WS_CAPTION;
  const bool menu = !(style & WS_CHILD) && GetMenu(h);
  if (!caption && !menu && !(style & (WS_BORDER | WS_DLGFRAME | WS_THICKFRAME | WS_HSCROLL | WS_VSCROLL))) return;
  const FrameLook now = LookOf(h, g);
  FrameLook before;
  unsigned damage = 0;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    PaintState& s = p.states[HwndValue(h)];
    damage = s.ncDamage;
    if (s.painted) before = *s.painted;
    if (!s.painted || !s.painted->SameFrame(now)) {
      damage |= kNcAll;
    } else {
      if (!(s.painted->bars[SB_HORZ] == now.bars[SB_HORZ])) damage |= kNcHorzBar;
      if (!(s.painted->bars[SB_VERT] == now.bars[SB_VERT])) damage |= kNcVertBar;
    }
    // A frame painted while nothing of the window shows is not painted: it stays damaged.
    const bool shows = g.visible && !IsLockedLocked(p, h);
    s.ncDamage = shows ? 0 : kNcAll;
    if (shows) s.painted = now;
  }
  if (caption || menu) damage = kNcAll;
  if (!damage) return;
  if (damage & kNcAll) {
    SendMessageW(h, WM_NCPAINT, 1, 0);
    return;
  }
  const win32::ScopedGdiObject bars(CreateRectRgn(0, 0, 0, 0));
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (!(damage & (bar == SB_HORZ ? kNcHorzBar : kNcVertBar))) continue;
    const RECT r = WindowBarScreenRect(h, bar, SameArrows(before.bars[bar], now.bars[bar]));
    const win32::ScopedGdiObject one(CreateRectRgnIndirect(&r));
    CombineRgn(bars.get(), bars.get(), one.get(), RGN_OR);
  }
  SendMessageW(h, WM_NCPAINT, reinterpret_cast<WPARAM>(bars.get()), 0);
}

// True when region (screen coordinates) lies within the window's scroll bars.
bool WithinScrollBars(HWND h, HRGN region) {
  const win32::ScopedGdiObject owned(CreateRectRgn(0, 0, 0, 0));
  const HRGN rest = owned.get();
  CombineRgn(rest, region, nullptr, RGN_COPY);
  for (int bar : {SB_HORZ, SB_VERT}) {
    const RECT r = WindowBarScreenRect(h, bar);
    const win32::ScopedGdiObject one(CreateRectRgnIndirect(&r));
    CombineRgn(rest, rest, one.get(), RGN_DIFF);
  }
  RECT box;
  return GetRgnBox(rest, &box) == NULLREGION;
}

}  // namespace

HWND WindowNeedingPaint(DWORD threadId, HWND filter) {
  // Parents before children, so that a child paints over its parent's background.
  std::vector<HWND> order;
  {
    std::lock_guard lk(WindowLock());
    std::vector<HWND> stack;
    for (auto it = TopLevelOrder().rbegin(); it != TopLevelOrder().rend(); ++it) stack.push_back(*it);
    while (!stack.empty()) {
      HWND h = stack.back();
      stack.pop_back();
      auto w = FindWin(h);
      if (!w || !(w->style & WS_VISIBLE)) continue;
      if (w->thread == threadId) order.push_back(h);
      for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) stack.push_back(*it);
    }
  }
  Painting& p = painting();
  std::lock_guard g(p.lock);
  for (HWND h : order) {
    if (filter && h != filter && !IsChild(filter, h)) continue;
    auto it = p.states.find(HwndValue(h));
    if (it == p.states.end() || it->second.redrawOff) continue;
    RECT box;
    if (it->second.internalPaint || (it->second.update && GetRgnBox(it->second.update, &box) != NULLREGION))
      return h;
  }
  return nullptr;
}

void WindowGeometryChanged(HWND h) {
  // The window and what it uncovered in its parent are painted again.
  if (!IsWindow(h)) return;
  PresentTopLevelChanged(h);
  RedrawWindow(h, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  // A parent without WS_CLIPCHILDREN erases over its children: they are painted again after it.
  if (HWND parent = GetParent(h); parent && (GetWindowLongW(h, GWL_STYLE) & WS_CHILD)) {
    const bool clips = (GetWindowLongW(parent, GWL_STYLE) & WS_CLIPCHILDREN) != 0;
    RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | (clips ? RDW_NOCHILDREN : RDW_ALLCHILDREN));
  }
}

void WindowDestroyed(HWND h) {
  Painting& p = painting();
  std::lock_guard g(p.lock);
  auto it = p.states.find(HwndValue(h));
  if (it != p.states.end()) {
    if (it->second.update) DeleteObject(it->second.update);
    p.states.erase(it);
  }
  auto b = p.backings.find(HwndValue(h));
  if (b != p.backings.end()) {
    DeleteObject(b->second.bitmap);
    p.backings.erase(b);
  }
  if (p.locked == h) p.locked = nullptr;
}

bool DefaultPaintMessage(HWND h, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (msg) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(h, &ps);
      EndPaint(h, &ps);
      *result = 0;
      return true;
    }
    case WM_ERASEBKGND: {
      HBRUSH b = nullptr;
      {
        std::lock_guard lk(WindowLock());
        if (auto w = FindWin(h)) b = w->cls->info.hbrBackground;
      }
      if (!b) {
        *result = 0;
        return true;
      }
      RECT r;
      HDC dc = reinterpret_cast<HDC>(wParam);
      GetClipBox(dc, &r);
      FillRect(dc, &r, b);
      *result = 1;
      return true;
    }
    case WM_NCPAINT:
      // wParam 1: the whole area; else a region in screen coordinates, of which the scroll bars
      // alone are painted when it lies within them.
      if (wParam != 1 && wParam && WithinScrollBars(h, reinterpret_cast<HRGN>(wParam))) {
        PaintWindowScrollBars(h, reinterpret_cast<HRGN>(wParam));
      } else {
        PaintFrame(h);
        PaintMenuBar(h);
        PaintWindowScrollBars(h);
      }
      *result = 0;
      return true;
    case WM_SETREDRAW: {
      Painting& p = painting();
      bool wake = false;
      {
        std::lock_guard g(p.lock);
        PaintState& s = p.states[HwndValue(h)];
        s.redrawOff = wParam == 0;
        RECT box;
        wake = !s.redrawOff && (s.internalPaint || (s.update && GetRgnBox(s.update, &box) != NULLREGION));
      }
      // What was invalidated meanwhile is painted now that drawing is back on.
      if (wake) WakeForPaint(GetWindowThreadProcessId(h, nullptr));
      *result = 0;
      return true;
    }
    case WM_PRINTCLIENT:
      *result = 0;
      return true;
  }
  return false;
}

}  // namespace win32::user

using namespace win32::user;

HDC BeginPaint(HWND h, LPPAINTSTRUCT ps) {
  if (!ps) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  *ps = PAINTSTRUCT{};
  Geometry g = ReadGeometry(h);
  if (!g.exists) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  // Take the update region: the window is valid from now on.
  const win32::ScopedGdiObject owned_update(CreateRectRgn(0, 0, 0, 0));
  const HRGN update = owned_update.get();
  bool erase = false;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    PaintState& s = p.states[HwndValue(h)];
    if (s.update) CombineRgn(update, s.update, nullptr, RGN_COPY);
    erase = s.erase;
    s.erase = false;
    s.internalPaint = false;
    if (s.update) SetRectRgn(s.update, 0, 0, 0, 0);
  }
  PaintNonClient(h, g);
  std::vector<RECT> clip;
  for (const RECT& r : win32::gdi::RegionRects(update))
    clip.push_back(Shift(r, g.client.left, g.client.top));
  GetRgnBox(update, &ps->rcPaint);
  HDC dc = MakeDC(h, g, false, &clip);
  ps->hdc = dc;
  if (erase) ps->fErase = SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0;
  return dc;
}

BOOL EndPaint(HWND h, const PAINTSTRUCT* ps) {
  if (!ps) return FALSE;
  ReleaseDC(h, ps->hdc);
  return TRUE;
}

HDC GetDCEx(HWND h, HRGN clip, DWORD flags) {
  if (!h || h == DesktopWindow()) {
    if (clip) DeleteObject(clip);
    return ScreenDC();
  }
  Geometry g = ReadGeometry(h, (flags & DCX_CLIPCHILDREN) != 0);
  if (!g.exists) {
    if (clip) DeleteObject(clip);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  std::vector<RECT> extra;
  bool useExtra = false;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    if (IsLockedLocked(p, h) && !(flags & DCX_LOCKWINDOWUPDATE)) useExtra = true;  // nothing visible
  }
  if (clip && (flags & (DCX_INTERSECTRGN | DCX_EXCLUDERGN)) && !useExtra) {
    // The clip region is in screen coordinates.
    const win32::ScopedGdiObject r(CreateRectRgn(0, 0, 0, 0));
    CombineRgn(r.get(), clip, nullptr, RGN_COPY);
    OffsetRgn(r.get(), -g.rootWindow.left, -g.rootWindow.top);
    if (flags & DCX_EXCLUDERGN) {
      const win32::ScopedGdiObject all(CreateRectRgn(-0x3FFFFFF, -0x3FFFFFF, 0x3FFFFFF, 0x3FFFFFF));
      CombineRgn(r.get(), all.get(), r.get(), RGN_DIFF);
    }
    extra = win32::gdi::RegionRects(r.get());
    useExtra = true;
  }
  if (clip) DeleteObject(clip);
  return MakeDC(h, g, (flags & DCX_WINDOW) != 0, useExtra ? &extra : nullptr);
}

HDC GetDC(HWND h) { return GetDCEx(h, nullptr, DCX_CACHE); }
HDC GetWindowDC(HWND h) { return GetDCEx(h, nullptr, DCX_WINDOW | DCX_CACHE); }

int ReleaseDC(HWND, HDC dc) {
  Painting& p = painting();
  Painting::DcOwner owner;
  {
    std::lock_guard lk(p.lock);
    if (auto it = p.dcOwners.find(DcKey(dc)); it != p.dcOwners.end()) {
      owner = it->second;
      p.dcOwners.erase(it);
    }
  }
  if (win32::gdi::IsSurfaceDC(dc)) {
    const bool released = win32::gdi::ReleaseSurfaceDC(dc);
    // What was drawn is shown on the screen, when there is one.
    if (auto* presenter = win32::GetWindowPresenter(); presenter && released && !IsRectEmpty(&owner.box))
      presenter->Painted(owner.root, owner.box);
    return released ? 1 : 0;
  }
  return DeleteDC(dc) ? 1 : 0;  // the screen DC
}

HWND WindowFromDC(HDC dc) {
  Painting& p = painting();
  std::lock_guard lk(p.lock);
  auto it = p.dcOwners.find(DcKey(dc));
  return it == p.dcOwners.end() ? nullptr : it->second.window;
}

BOOL RedrawWindow(HWND h, const RECT* rc, HRGN rgn, UINT flags) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  win32::ScopedGdiObject r;
  if (rgn) {
    r.reset(CreateRectRgn(0, 0, 0, 0));
    CombineRgn(r.get(), rgn, nullptr, RGN_COPY);
  } else if (rc) {
    r.reset(CreateRectRgnIndirect(rc));
  }
  Redraw(h, r.get(), flags);
  return TRUE;
}

BOOL InvalidateRect(HWND h, const RECT* rc, BOOL erase) {
  if (!h) return TRUE;  // the desktop: every window would be repainted; nothing to keep here
  return RedrawWindow(h, rc, nullptr, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL InvalidateRgn(HWND h, HRGN rgn, BOOL erase) {
  return RedrawWindow(h, nullptr, rgn, RDW_INVALIDATE | (erase ? RDW_ERASE : 0));
}

BOOL ValidateRect(HWND h, const RECT* rc) { return RedrawWindow(h, rc, nullptr, RDW_VALIDATE | RDW_NOCHILDREN); }
BOOL ValidateRgn(HWND h, HRGN rgn) { return RedrawWindow(h, nullptr, rgn, RDW_VALIDATE | RDW_NOCHILDREN); }

int GetUpdateRgn(HWND h, HRGN out, BOOL erase) {
  if (!IsWindow(h)) return ERROR;
  int result = NULLREGION;
  bool needErase = false;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    auto it = p.states.find(HwndValue(h));
    if (it != p.states.end() && it->second.update) {
      result = CombineRgn(out, it->second.update, nullptr, RGN_COPY);
      needErase = it->second.erase;
    } else {
      SetRectRgn(out, 0, 0, 0, 0);
    }
  }
  if (erase && needErase && result != NULLREGION) {
    // Erasing now, as BeginPaint would.
    {
      const win32::ScopedGetDC dc(h, GetDCEx(h, nullptr, DCX_CACHE));
      SendMessageW(h, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.get()), 0);
    }
    std::lock_guard lk(painting().lock);
    painting().states[HwndValue(h)].erase = false;
  }
  return result;
}

BOOL GetUpdateRect(HWND h, LPRECT rc, BOOL erase) {
  const win32::ScopedGdiObject r(CreateRectRgn(0, 0, 0, 0));
  int kind = GetUpdateRgn(h, r.get(), erase);
  RECT box{};
  if (kind != ERROR) GetRgnBox(r.get(), &box);
  if (rc) *rc = box;
  return kind != ERROR && kind != NULLREGION;
}

BOOL UpdateWindow(HWND h) {
  if (!IsWindow(h)) return FALSE;
  bool needs = false;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    auto it = p.states.find(HwndValue(h));
    RECT box;
    needs = it != p.states.end() && !it->second.redrawOff &&
            (it->second.internalPaint || (it->second.update && GetRgnBox(it->second.update, &box) != NULLREGION));
  }
  if (needs && IsWindowVisible(h)) SendMessageW(h, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL LockWindowUpdate(HWND h) {
  Painting& p = painting();
  HWND unlocked = nullptr;
  {
    std::lock_guard lk(p.lock);
    if (h) {
      if (p.locked) return FALSE;
      p.locked = h;
      return TRUE;
    }
    unlocked = p.locked;
    p.locked = nullptr;
  }
  if (unlocked && IsWindow(unlocked))
    RedrawWindow(unlocked, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
  return TRUE;
}

BOOL SaveWindowPng(HWND h, const char* path) {
  Geometry g = ReadGeometry(h);
  if (!g.exists || !path) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  if (g.thread == GetCurrentThreadId()) RedrawWindow(h, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  HBITMAP bmp;
  {
    Painting& p = painting();
    std::lock_guard lk(p.lock);
    bmp = BackingFor(p, g);
  }
  return SaveBitmapPng(bmp, &g.window, path);
}

namespace win32::user {

HBITMAP PaintedBacking(HWND root, RECT* screenRect) {
  Geometry g = ReadGeometry(root);
  if (!g.exists) return nullptr;
  if (g.thread == GetCurrentThreadId()) RedrawWindow(root, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  Painting& p = painting();
  std::lock_guard lk(p.lock);
  if (screenRect) *screenRect = g.rootWindow;
  return BackingFor(p, g);
}

}  // namespace win32::user

namespace {

// Runs copy(backing bitmap) under the painting lock; false when root is not a window.
template <typename Copy>
bool WithBacking(HWND root, Copy copy) {
  Geometry g = ReadGeometry(root);
  if (!g.exists) return false;
  Painting& p = painting();
  std::lock_guard lk(p.lock);
  return copy(BackingFor(p, g));
}

}  // namespace

bool win32::ReadWindowPixels(HWND root, const RECT& r, std::vector<std::uint32_t>* pixels, RECT* copied) {
  return pixels && WithBacking(root, [&](HBITMAP b) { return win32::gdi::CopySurfacePixels(b, r, pixels, copied); });
}

bool win32::ShareWindowPixels(HWND root, std::uint64_t known, SharedWindowPixels* out) {
  win32::gdi::SharedSurfacePixels shared;
  if (!out || !WithBacking(root, [&](HBITMAP b) { return win32::gdi::ShareSurfacePixels(b, known, &shared); }))
    return false;
  *out = SharedWindowPixels{shared.serial, shared.width, shared.height, shared.fd};
  return true;
}
