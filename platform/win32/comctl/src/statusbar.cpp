// The status bar. Height: the font's line height plus 2 x 3 pixels (or the minimum height), plus
// the vertical borders. Part i spans from the previous part's right edge plus the gap between
// parts to its own right edge; -1 reaches the right edge (before the size grip).
#include "win32/statusbar.h"

#include <algorithm>
#include <string>
#include <vector>

#include "bar_common.h"
#include "comctl_internal.h"
#include "win32/gdi_image.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace win32::comctl {

namespace {

constexpr int kStatusBorderH = 0;
constexpr int kStatusBorderV = 2;
constexpr int kStatusGap = 2;
// SB_SETPARTS refuses a larger count and leaves the existing parts as they were.
constexpr int kStatusMaxParts = 256;


struct StatusPart {
  int right = -1;
  std::u16string text;
  // Holds only the SBT_ bits from the high byte of SB_SETTEXTW's wp; the part number in the low
  // byte is masked off.
  UINT type = 0;
  LPARAM value = 0;  // owner-drawn parts
  // Borrowed: nothing here destroys the icon, so whoever sent SB_SETICON must keep it alive while
  // it is shown.
  HICON icon = nullptr;
  std::u16string tip;
};

// Messages change the part list or the separate simple-mode part and then ask for a redraw; Paint
// later walks that state and PaintPart draws each part. Rectangles are not cached: PartRect works
// them out from the current client area, so painting, hit testing and SB_GETRECT agree.
class StatusBar : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // With a 15 pixel font and no minimum this gives max(21, 0) + 4 = 25. The minimum therefore
  // excludes the borders.
  int Height() const {
    return std::max(FontHeight(hwnd_, Font()) + 6, minHeight_) + 2 * kStatusBorderV;
  }
  // The grip is a square as wide as the bar is high. It vanishes while the parent is maximized,
  // which also gives its space back to a part ending at -1.
  int GripWidth() const {
    if (!(Style() & SBARS_SIZEGRIP)) return 0;
    const HWND parent = Parent();
    return parent && IsZoomed(parent) ? 0 : Height();
  }
  // In simple mode index 0 is redirected to the simple part, while higher indexes still reach the
  // hidden normal parts. Returns null when out of range. The pointer into parts_ is good only
  // until SB_SETPARTS resizes the vector.
  StatusPart* PartAt(UINT i) {
    if (i == SB_SIMPLEID) return &simplePart_;
    if (simple_ && i == 0) return &simplePart_;
    return i < parts_.size() ? &parts_[i] : nullptr;
  }
  // Outside simple mode, i must be below parts_.size(), since PartRight indexes without a check.
  RECT PartRect(std::size_t i) const {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    const int top = kStatusBorderV, bottom = cr.bottom - kStatusBorderV;
    if (simple_) return {kStatusBorderH, top, cr.right - kStatusBorderH, bottom};
    int left = kStatusBorderH;
    // Only the last pass matters: with edges 100, 200, -1, part 1 starts at 102 and part 2 at 202.
    for (std::size_t k = 0; k < i; ++k) left = PartRight(k, cr.right) + kStatusGap;
    // The max gives a part zero width instead of a negative one when its edge lies left of its
    // start.
    return {left, top, std::max(left, PartRight(i, cr.right)), bottom};
  }
  int PartRight(std::size_t i, int width) const {
    const int r = parts_[i].right;
    // Any negative edge counts as "to the end": a 400 pixel bar with a 25 pixel grip yields 375.
    return r < 0 ? width - kStatusBorderH - GripWidth() : r;
  }
  // Fits the bar to its parent's client area (unless told not to).
  void Fit() { FitBarToParent(hwnd_, Height(), (Style() & CCS_BOTTOM) == CCS_TOP); }
  // Compares x only. A point in a gap or past the last part gives -1.
  int PartUnder(POINT p) const {
    if (simple_) return SB_SIMPLEID;
    for (std::size_t i = 0; i < parts_.size(); ++i) {
      RECT r = PartRect(i);
      if (p.x >= r.left && p.x < r.right) return static_cast<int>(i);
    }
    return -1;
  }
  // Returns the parent's answer, which the right-click case uses to decide whether default
  // handling follows.
  LRESULT MouseNotify(UINT code, LPARAM lp) {
    NMMOUSE nm{};
    nm.pt = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    const int part = PartUnder(nm.pt);
    nm.dwItemSpec = static_cast<DWORD_PTR>(part < 0 ? -1 : part);
    return Notify(&nm.hdr, code);
  }
  void PaintPart(HDC dc, const StatusPart& p, RECT r, UINT id);
  void Paint(HDC dc, const RECT& cr) override;

  // Never empty: it starts with one part and SB_SETPARTS rejects counts below 1, so the parts_[0]
  // accesses below need no check.
  std::vector<StatusPart> parts_{StatusPart{}};
  StatusPart simplePart_;
  bool simple_ = false;
  int minHeight_ = 0;
  COLORREF bk_ = CLR_DEFAULT;
};

LRESULT StatusBar::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE: {
      const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lp);
      if (cs && cs->lpszName) parts_[0].text = cs->lpszName;
      Fit();
      return 0;
    }
    case WM_SIZE:
      Fit();
      Redraw();
      return 0;
    case SB_SETPARTS: {
      const auto* edges = reinterpret_cast<const int*>(lp);
      const int n = static_cast<int>(wp);
      if (!edges || n <= 0 || n > kStatusMaxParts) return FALSE;
      // Parts that survive keep their text, type, icon and tip; parts beyond the new count are
      // dropped.
      parts_.resize(static_cast<std::size_t>(n));
      for (int i = 0; i < n; ++i) parts_[static_cast<std::size_t>(i)].right = edges[i];
      Redraw();
      return TRUE;
    }
    case SB_GETPARTS: {
      if (auto* edges = reinterpret_cast<int*>(lp))
        for (std::size_t i = 0; i < std::min<std::size_t>(wp, parts_.size()); ++i) edges[i] = parts_[i].right;
      return simple_ ? 1 : static_cast<LRESULT>(parts_.size());
    }
    case SB_GETBORDERS: {
      if (auto* b = reinterpret_cast<int*>(lp)) {
        b[0] = kStatusBorderH;
        b[1] = kStatusBorderV;
        b[2] = kStatusGap;
      }
      return TRUE;
    }
    case SB_SETTEXTW: {
      // The low byte of wp is the part, the high byte its type: 0x0102 sets part 2 with type
      // 0x0100.
      StatusPart* p = PartAt(LOBYTE(wp));
      if (!p) return FALSE;
      p->type = static_cast<UINT>(wp) & 0xFF00;
      if (p->type & SBT_OWNERDRAW) {
        // For owner-drawn parts lp is an opaque value handed back to the owner, so it must not be
        // read as a string.
        p->value = lp;
        p->text.clear();
      } else {
        const auto* s = reinterpret_cast<LPCWSTR>(lp);
        p->text = s ? s : u"";
      }
      Redraw();
      if ((p->type & SBT_OWNERDRAW) && IsWindowVisible(hwnd_)) {  // the owner draws the part at once
        const UINT id = LOBYTE(wp);
        // The temporary DC holder lives until the end of this statement, so the DC stays valid
        // throughout PaintPart.
        PaintPart(win32::ScopedGetDC(hwnd_).get(), *p, PartRect(simple_ || id == SB_SIMPLEID ? 0 : id), id);
      }
      return TRUE;
    }
    case SB_GETTEXTW:
    case SB_GETTEXTLENGTHW: {
      StatusPart* p = PartAt(LOBYTE(wp));
      if (!p) return 0;
      if (msg == SB_GETTEXTW && (p->type & SBT_OWNERDRAW)) return static_cast<LRESULT>(p->value);
      if (msg == SB_GETTEXTW) {
        if (auto* buf = reinterpret_cast<LPWSTR>(lp)) {
          // The message carries no buffer size; the caller must provide room for the text plus the
          // terminator.
          std::copy(p->text.begin(), p->text.end(), buf);
          buf[p->text.size()] = 0;
        }
      }
      // Length in the low word, type in the high word: "Ready" with type 0x0100 returns
      // 0x01000005.
      return static_cast<LRESULT>(MAKELONG(static_cast<WORD>(p->text.size()), static_cast<WORD>(p->type)));
    }
    case WM_SETTEXT: {
      const auto* s = reinterpret_cast<LPCWSTR>(lp);
      parts_[0].text = s ? s : u"";
      // Resetting the type turns an owner-drawn part 0 back into a text part.
      parts_[0].type = 0;
      Redraw();
      return Control::Handle(msg, wp, lp);
    }
    case WM_GETTEXT:  // without room: the length
      if (wp == 0) return static_cast<LRESULT>(parts_[0].text.size());
      return CopyText(parts_[0].text, reinterpret_cast<LPWSTR>(lp), static_cast<int>(wp));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(parts_[0].text.size());
    case SB_SETMINHEIGHT:
      minHeight_ = static_cast<int>(wp);
      return 0;
    case SB_SIMPLE: {
      const bool want = wp != 0;
      if (want != simple_) {
        simple_ = want;
        // Sent after simple_ changes, so a parent that queries SB_ISSIMPLE from the handler sees
        // the new mode.
        NotifyCode(SBN_SIMPLEMODECHANGE);
        Redraw();
      }
      return 0;
    }
    case SB_ISSIMPLE:
      return simple_ ? TRUE : FALSE;
    case SB_GETRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r || (!simple_ && wp >= parts_.size())) return FALSE;
      *r = PartRect(simple_ ? 0 : wp);
      return TRUE;
    }
    case SB_SETICON: {
      // -1 is another name for the simple part; narrowing to UINT makes the 64-bit -1 compare
      // equal.
      StatusPart* p = PartAt(static_cast<UINT>(wp) == static_cast<UINT>(-1) ? SB_SIMPLEID : static_cast<UINT>(wp));
      if (!p) return FALSE;
      p->icon = reinterpret_cast<HICON>(lp);
      Redraw();
      return TRUE;
    }
    case SB_GETICON: {
      StatusPart* p = PartAt(static_cast<UINT>(wp) == static_cast<UINT>(-1) ? SB_SIMPLEID : static_cast<UINT>(wp));
      return p ? reinterpret_cast<LRESULT>(p->icon) : 0;
    }
    case SB_SETTIPTEXTW: {
      StatusPart* p = PartAt(static_cast<UINT>(wp));
      if (p) p->tip = lp ? reinterpret_cast<LPCWSTR>(lp) : u"";
      return 0;
    }
    case SB_GETTIPTEXTW: {
      StatusPart* p = PartAt(LOWORD(wp));
      if (p) CopyText(p->tip, reinterpret_cast<LPWSTR>(lp), HIWORD(wp));
      return 0;
    }
    case SB_SETBKCOLOR: {
      const COLORREF old = bk_;
      bk_ = static_cast<COLORREF>(lp);
      Redraw();
      return old;
    }
    case WM_NCHITTEST: {
      const int grip = GripWidth();
      if (grip) {
        POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        ScreenToClient(hwnd_, &p);
        RECT cr;
        GetClientRect(hwnd_, &cr);
        // Answering HTBOTTOMRIGHT makes the system treat the grip as a sizing corner.
        if (p.x >= cr.right - grip && p.y >= 0 && p.y < cr.bottom && p.x < cr.right) return HTBOTTOMRIGHT;
      }
      return Control::Handle(msg, wp, lp);
    }
    case WM_LBUTTONUP: MouseNotify(NM_CLICK, lp); return 0;
    case WM_LBUTTONDBLCLK: MouseNotify(NM_DBLCLK, lp); return 0;
    case WM_RBUTTONUP:  // unless the parent handles NM_RCLICK, it hears WM_CONTEXTMENU next
      return MouseNotify(NM_RCLICK, lp) ? 0 : Control::Handle(msg, wp, lp);
    case WM_RBUTTONDBLCLK: MouseNotify(NM_RDBLCLK, lp); return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void StatusBar::PaintPart(HDC dc, const StatusPart& p, RECT r, UINT id) {
  if (!(p.type & SBT_NOBORDERS)) DrawEdge(dc, &r, (p.type & SBT_POPOUT) ? BDR_RAISEDINNER : BDR_SUNKENOUTER, BF_RECT);
  RECT inner = r;
  // The inset applies even without borders, so content sits at the same place either way.
  InflateRect(&inner, -1, -1);
  if (p.type & SBT_OWNERDRAW) {
    SendDrawItem(hwnd_, 0, id, dc, inner, static_cast<ULONG_PTR>(p.value));
    return;
  }
  int x = inner.left + 2;
  if (p.icon) {
    // The icon shrinks to fit a low bar and is centred vertically: 21 pixels of room give size 16
    // and an offset of 2.
    const int s = std::min<int>(16, inner.bottom - inner.top);
    DrawIconEx(dc, x, inner.top + (inner.bottom - inner.top - s) / 2, p.icon, s, s, 0, nullptr, 0x0003 /*DI_NORMAL*/);
    x += s + 2;
  }
  // Tabs split the text into left, centred and right-aligned pieces.
  std::u16string pieces[3];
  int k = 0;
  // Other control characters show as blanks.
  for (char16_t c : p.text) {
    // Only the first two tabs split; a third becomes a blank, so "a\tb\tc\td" gives "a", "b" and
    // "c d".
    if (c == u'\t' && !(p.type & SBT_NOTABPARSING) && k < 2) ++k;
    else pieces[k].push_back(c < 0x20 ? u' ' : c);
  }
  const UINT align[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  const COLORREF colour = GetSysColor(IsWindowEnabled(hwnd_) ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  for (int i = 0; i < 3; ++i) {
    if (pieces[i].empty()) continue;
    RECT tr{x, inner.top, inner.right - 2, inner.bottom};
    DrawLabel(dc, pieces[i], tr, align[i] | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS, Font(), colour);
  }
}

void StatusBar::Paint(HDC dc, const RECT& cr) {
  // The scoped object owns only a custom brush. The system colour brush is shared and must not be
  // deleted, so it stays outside.
  const win32::ScopedGdiObject bk(bk_ == CLR_DEFAULT ? nullptr : CreateSolidBrush(bk_));
  FillRect(dc, &cr, bk ? bk.get() : GetSysColorBrush(COLOR_3DFACE));
  if (simple_) {
    PaintPart(dc, simplePart_, PartRect(0), SB_SIMPLEID);
  } else {
    for (std::size_t i = 0; i < parts_.size(); ++i) PaintPart(dc, parts_[i], PartRect(i), static_cast<UINT>(i));
  }
  if (const int grip = GripWidth()) {
    RECT g{cr.right - grip, cr.bottom - grip, cr.right, cr.bottom};
    DrawFrameControl(dc, &g, DFC_SCROLL, DFCS_SCROLLSIZEGRIP);
  }
}

}  // namespace

ControlClass StatusBarClass() {
  // CS_DBLCLKS is required for the double-click messages handled above; without it Windows sends
  // plain button-down messages instead.
  return {ICC_BAR_CLASSES, STATUSCLASSNAMEW, ControlProc<StatusBar>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS};
}

}  // namespace win32::comctl

HWND CreateStatusWindowW(LONG style, LPCWSTR lpszText, HWND hwndParent, UINT wID) {
  // The zero position and size are placeholders, as WM_CREATE fits the bar to its parent. For a
  // child window the menu argument carries the control ID.
  return CreateWindowExW(0, STATUSCLASSNAMEW, lpszText, static_cast<DWORD>(style), 0, 0, 0, 0, hwndParent,
                         reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(wID)), nullptr, nullptr);
}
