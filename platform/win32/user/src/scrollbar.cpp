// Scroll bars: the "ScrollBar" control and the window scroll bars of WS_HSCROLL/WS_VSCROLL
// windows. Both share the values (range, page, position, disabled arrows), the layout of arrows,
// track and thumb, and the mouse tracking that turns clicks and drags into scroll messages.
// Tracking works through the mouse capture rather than a nested loop, so that a test (or any
// caller) can inject the press, the moves and the release one at a time; while the button stays on
// an arrow or the track, a timer on the tick clock repeats the request.
#include "win32/scrollbar.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <mutex>

#include "user_internal.h"
#include "win32/errors.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_region.h"
#include "win32/scoped_gdi.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "window_table.h"
#include "win32/scoped_window_dc.h"

namespace win32::user {

// The values of one scroll bar.
struct ScrollBarValues {
  // The range is inclusive at both ends. A page of 0 means that no page size is set, and the thumb
  // then takes its fixed system size.
  int min = 0;
  int max = 0;
  UINT page = 0;
  int pos = 0;
  // A set of ESB_DISABLE_* bits, so 0 means that both arrows work.
  UINT arrowsOff = ESB_ENABLE_BOTH;
};

// Indexed directly by the bar constant, SB_HORZ being 0 and SB_VERT 1. WindowBarValues creates it
// when a window's bars are first asked for.
struct WindowScrollBars {
  ScrollBarValues bar[2];  // SB_HORZ, SB_VERT
};

namespace {
// The state of a "ScrollBar" control, kept behind the first window extra slot.
struct ScrollControl {
  ScrollBarValues v;
};

// Gives null before WM_NCCREATE has stored the state and after WM_NCDESTROY has cleared it, so
// callers have to check.
ScrollControl* ScrollControlOf(HWND h) {
  return reinterpret_cast<ScrollControl*>(GetWindowLongPtrW(h, 0));
}
}  // namespace

namespace {

constexpr UINT kScrollMsgCtlColor = 0x0137;  // WM_CTLCOLORSCROLLBAR
constexpr LRESULT kScrollDlgcWantArrows = 0x0001;
constexpr UINT_PTR kScrollRepeatTimer = 0x5C801;
constexpr UINT kScrollFirstDelay = 200;
constexpr UINT kScrollRepeatDelay = 50;
// Keeps the thumb large enough to grab when the page is tiny compared with the range.
constexpr int kScrollMinThumb = 8;

// The parts are named for a vertical bar; on a horizontal one Up stands for left and Down for
// right.
enum class ScrollPart { None, ArrowUp, PageUp, Thumb, PageDown, ArrowDown };

int ScrollMaxPos(const ScrollBarValues& v) {
  const long long top = static_cast<long long>(v.max) - std::max<long long>(static_cast<long long>(v.page) - 1, 0);
  return static_cast<int>(std::max<long long>(top, v.min));
}

bool ScrollNeeded(const ScrollBarValues& v) {
  return v.max > v.min && static_cast<long long>(v.page) <= static_cast<long long>(v.max) - v.min;
}

// Applies the fields of si that its mask names; the position is clamped afterwards.
void ScrollApply(ScrollBarValues& v, const SCROLLINFO& si) {
  if (si.fMask & SIF_RANGE) {
    v.min = si.nMin;
    v.max = si.nMax;
  }
  if (si.fMask & SIF_PAGE) v.page = si.nPage;
  // Computed in 64 bits, as max - min + 1 can exceed an int. The page is cut to this span before
  // the position is clamped, because ScrollMaxPos depends on it: 0..9 with page 20 becomes page
  // 10, which leaves 0 as the one position.
  const long long span = static_cast<long long>(v.max) - v.min + 1;
  if (span <= 0)
    v.page = 0;
  else if (static_cast<long long>(v.page) > span)
    v.page = static_cast<UINT>(span);
  if (si.fMask & SIF_POS) v.pos = si.nPos;
  // Runs even without SIF_POS, so that narrowing the range or growing the page pulls the old
  // position back inside. ScrollMaxPos is at least min, which std::clamp needs for its bounds.
  v.pos = std::clamp(v.pos, v.min, ScrollMaxPos(v));
}

// The bar laid out along its length: arrows at both ends, the thumb in the track between.
struct ScrollLayout {
  // All values are pixel offsets from the bar's start, whichever way it runs. While thumb is
  // false, thumbStart and thumbEnd stay 0.
  int length = 0;
  int arrow = 0;
  bool thumb = false;
  int thumbStart = 0;
  int thumbEnd = 0;
};

// Painting and hit testing both go through this function, so the thumb that is drawn is the one
// that is hit. With length 200, arrows of 17, range 0..100, page 10 and position 45: the track is
// 166, the thumb 166 * 10 / 101 = 16, the room 150, the offset 45 * 150 / 91 = 74, and the thumb
// covers 91 to 107.
ScrollLayout ScrollLayoutFor(const ScrollBarValues& v, int length, bool vertical, bool enabled) {
  ScrollLayout l;
  l.length = std::max(length, 0);
  // In a bar too short for two full arrows each gets half the length, so they do not overlap:
  // length 15 gives arrows of 7 and a track of 1.
  l.arrow = std::min(GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), l.length / 2);
  const int track = l.length - 2 * l.arrow;
  if (!enabled || v.arrowsOff == ESB_DISABLE_BOTH || !ScrollNeeded(v) || track <= 0) return l;
  int size = GetSystemMetrics(vertical ? SM_CYVTHUMB : SM_CXHTHUMB);
  if (v.page) {
    const long long span = static_cast<long long>(v.max) - v.min + 1;
    size = static_cast<int>(static_cast<long long>(track) * v.page / span);
    size = std::max(size, kScrollMinThumb);
  }
  // A thumb that would fill the track has nowhere to move, so the bar is laid out without one.
  if (size >= track) return l;
  const long long steps = static_cast<long long>(ScrollMaxPos(v)) - v.min;
  const int room = track - size;
  const int offset = steps > 0 ? static_cast<int>((static_cast<long long>(v.pos) - v.min) * room / steps) : 0;
  l.thumb = true;
  l.thumbStart = l.arrow + offset;
  l.thumbEnd = l.thumbStart + size;
  return l;
}

// Ends are half-open, so neighbouring parts share no pixel. The arrows are tested before the thumb
// flag: without a thumb the track is dead, but the arrows are still reported and ScrollPress
// checks whether they are disabled.
ScrollPart ScrollHit(const ScrollLayout& l, int at) {
  if (at < 0 || at >= l.length) return ScrollPart::None;
  if (at < l.arrow) return ScrollPart::ArrowUp;
  if (at >= l.length - l.arrow) return ScrollPart::ArrowDown;
  if (!l.thumb) return ScrollPart::None;
  if (at < l.thumbStart) return ScrollPart::PageUp;
  if (at < l.thumbEnd) return ScrollPart::Thumb;
  return ScrollPart::PageDown;
}

// The position a thumb dragged so that its start lies at thumbStart stands for.
int ScrollPosForThumb(const ScrollBarValues& v, const ScrollLayout& l, int thumbStart) {
  const int room = l.length - 2 * l.arrow - (l.thumbEnd - l.thumbStart);
  const long long steps = static_cast<long long>(ScrollMaxPos(v)) - v.min;
  if (room <= 0 || steps <= 0) return v.min;
  const int off = std::clamp(thumbStart - l.arrow, 0, room);
  return static_cast<int>(v.min + (off * steps + room / 2) / room);
}

// Which bar a scroll action belongs to and where its messages go.
struct ScrollTarget {
  HWND hwnd = nullptr;  // the control, or the window owning the bar
  int bar = SB_CTL;
  bool vertical = false;
};

// The bar's rectangle in the coordinates of the window's client area (negative/outside values
// for window bars, which lie in the non-client area).
RECT ScrollBarRect(const ScrollTarget& t) {
  RECT cr{};
  GetClientRect(t.hwnd, &cr);
  if (t.bar == SB_CTL) return cr;
  if (t.bar == SB_VERT) return {cr.right, cr.top, cr.right + GetSystemMetrics(SM_CXVSCROLL), cr.bottom};
  return {cr.left, cr.bottom, cr.right, cr.bottom + GetSystemMetrics(SM_CYHSCROLL)};
}

// Declared early because the tracking code needs the values without caring whether they come from
// a control or from a window's own bar.
bool ScrollGetValues(const ScrollTarget& t, ScrollBarValues* out);

// The message is sent, not posted, so the receiver's handler runs before this returns and may
// change the values or end the action. Callers therefore store their tracking state first.
void ScrollNotify(const ScrollTarget& t, WORD code, int pos) {
  const UINT msg = t.vertical ? WM_VSCROLL : WM_HSCROLL;
  // The message has 16 bits for the position, so 70000 arrives as 4464. The full value of a drag
  // is available through SIF_TRACKPOS.
  const WPARAM wp = MAKEWPARAM(code, static_cast<WORD>(pos));
  if (t.bar == SB_CTL) {
    if (HWND parent = GetParent(t.hwnd)) SendMessageW(parent, msg, wp, reinterpret_cast<LPARAM>(t.hwnd));
  } else {
    SendMessageW(t.hwnd, msg, wp, 0);
  }
}

// The mouse action in progress on a thread (its capture makes it unique).
struct ScrollTracking {
  ScrollTarget target;
  ScrollPart part = ScrollPart::None;
  // ScrollRepeat tests this point against the current layout, since a timer tick brings no mouse
  // position of its own.
  POINT last{};        // client coordinates of the target window
  int grab = 0;        // offset of the press inside the thumb
  // The position the dragged thumb stands for. The bar's own pos is left alone during the drag;
  // moving it is up to whoever receives the messages.
  int trackPos = 0;
  bool active = false;
};

// Per thread: a thread has at most one capture, and its bars are driven on that thread.
ScrollTracking& ScrollTrackingState() {
  static thread_local ScrollTracking t;
  return t;
}

// Returns a copy, or an inactive state when the action belongs to another window. Changes to the
// copy count only after ScrollTrackingStore.
ScrollTracking ScrollTrackingFor(HWND h) {
  const ScrollTracking& t = ScrollTrackingState();
  return t.active && t.target.hwnd == h ? t : ScrollTracking{};
}

void ScrollTrackingStore(const ScrollTracking& t) { ScrollTrackingState() = t; }

// The result may be negative or beyond the bar's length once the captured mouse leaves it;
// ScrollHit and ScrollPosForThumb both cope with that.
int ScrollAlong(const ScrollTarget& t, POINT client) {
  const RECT r = ScrollBarRect(t);
  return t.vertical ? client.y - r.top : client.x - r.left;
}

// Used for repeating but not for dragging, so a drag goes on when the mouse strays sideways off
// the bar.
bool ScrollAcross(const ScrollTarget& t, POINT client) {
  const RECT r = ScrollBarRect(t);
  return t.vertical ? client.x >= r.left && client.x < r.right : client.y >= r.top && client.y < r.bottom;
}

ScrollLayout ScrollLayoutOf(const ScrollTarget& t, const ScrollBarValues& v) {
  const RECT r = ScrollBarRect(t);
  return ScrollLayoutFor(v, t.vertical ? r.bottom - r.top : r.right - r.left, t.vertical,
                         IsWindowEnabled(t.hwnd) != FALSE);
}

// The layout is worked out afresh from the current values, because the thumb may have moved since
// the press.
ScrollPart ScrollPartAt(const ScrollTarget& t, POINT client) {
  ScrollBarValues v;
  if (!ScrollGetValues(t, &v) || !ScrollAcross(t, client)) return ScrollPart::None;
  return ScrollHit(ScrollLayoutOf(t, v), ScrollAlong(t, client));
}

// Callers keep None and Thumb away from here, so the default stands for PageDown. The codes serve
// horizontal bars too, where SB_LINELEFT and its relatives have the same values.
WORD ScrollCodeOf(ScrollPart p) {
  switch (p) {
    case ScrollPart::ArrowUp: return SB_LINEUP;
    case ScrollPart::ArrowDown: return SB_LINEDOWN;
    case ScrollPart::PageUp: return SB_PAGEUP;
    default: return SB_PAGEDOWN;
  }
}

void ScrollRedraw(const ScrollTarget& t) {
  if (t.bar == SB_CTL)
    InvalidateRect(t.hwnd, nullptr, TRUE);
  else
    // The bar itself is painted again at the next BeginPaint, which sees that its look changed.
    RedrawWindow(t.hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_NOCHILDREN);
}

void CALLBACK ScrollRepeat(HWND h, UINT, UINT_PTR, DWORD) {
  ScrollTracking t = ScrollTrackingFor(h);
  // The action may have ended between two ticks, in which case the timer removes itself here.
  if (!t.active || t.part == ScrollPart::Thumb) {
    KillTimer(h, kScrollRepeatTimer);
    return;
  }
  // Setting the same timer id again replaces the longer first delay with the repeat delay. This
  // comes before the notification, because a handler that ends the action kills the timer, and
  // arming it afterwards would start it again. When the mouse leaves the pressed part, ticks
  // continue without messages, so repeating resumes if it comes back.
  SetTimer(h, kScrollRepeatTimer, kScrollRepeatDelay, ScrollRepeat);
  // A page request repeats only while the press stays beside the thumb, on the same side.
  if (ScrollPartAt(t.target, t.last) == t.part) ScrollNotify(t.target, ScrollCodeOf(t.part), 0);
}

// Starts an action from a press at client point pt; false when the press hit nothing active.
bool ScrollPress(const ScrollTarget& t, POINT pt) {
  ScrollBarValues v;
  if (!ScrollGetValues(t, &v) || !IsWindowEnabled(t.hwnd)) return false;
  const ScrollLayout l = ScrollLayoutOf(t, v);
  const ScrollPart part = ScrollHit(l, ScrollAlong(t, pt));
  if (part == ScrollPart::None) return false;
  if ((part == ScrollPart::ArrowUp && (v.arrowsOff & ESB_DISABLE_UP)) ||
      (part == ScrollPart::ArrowDown && (v.arrowsOff & ESB_DISABLE_DOWN)))
    return false;
  ScrollTracking tr;
  tr.target = t;
  tr.part = part;
  tr.last = pt;
  tr.active = true;
  // Meaningful for a thumb press alone. With the thumb at 91, a press at 95 gives a grab of 4;
  // moving to 105 then puts the thumb's start at 101, which is position 51 in the example at
  // ScrollLayoutFor.
  tr.grab = ScrollAlong(t, pt) - l.thumbStart;
  tr.trackPos = v.pos;
  ScrollTrackingStore(tr);
  SetCapture(t.hwnd);
  if (part == ScrollPart::Thumb) {
    // Reports the unchanged position, so the receiver hears of the drag before the first move.
    ScrollNotify(t, SB_THUMBTRACK, v.pos);
  } else {
    ScrollNotify(t, ScrollCodeOf(part), 0);
    // The handler may already have ended the action; the first ScrollRepeat then finds nothing
    // active and kills this timer.
    SetTimer(t.hwnd, kScrollRepeatTimer, kScrollFirstDelay, ScrollRepeat);
  }
  return true;
}

void ScrollMove(HWND h, POINT pt) {
  ScrollTracking t = ScrollTrackingFor(h);
  if (!t.active) return;
  t.last = pt;
  if (t.part == ScrollPart::Thumb) {
    ScrollBarValues v;
    if (ScrollGetValues(t.target, &v)) {
      // Measured from the mouse and the grab, not from where the thumb is drawn, so the drag works
      // whether or not the receiver updates the position meanwhile.
      const int pos = ScrollPosForThumb(v, ScrollLayoutOf(t.target, v), ScrollAlong(t.target, pt) - t.grab);
      if (pos != t.trackPos) {
        t.trackPos = pos;
        // Stored before the message so that the handler reads the new trackPos. The return below
        // then skips the second store: the handler may have ended the action, and writing this old
        // copy back would bring it to life again.
        ScrollTrackingStore(t);
        ScrollNotify(t.target, SB_THUMBTRACK, pos);
        return;
      }
    }
  }
  ScrollTrackingStore(t);
}

// Ends the action: SB_THUMBPOSITION for a thumb drag, then SB_ENDSCROLL.
void ScrollRelease(HWND h, bool notify) {
  ScrollTracking t = ScrollTrackingFor(h);
  if (!t.active) return;
  // Cleared first, because ReleaseCapture sends WM_CAPTURECHANGED, whose handlers call this
  // function again. That inner call finds nothing active, so the closing messages go out once.
  ScrollTrackingStore(ScrollTracking{});
  KillTimer(h, kScrollRepeatTimer);
  // When the action ends because another window took the capture, it is no longer this window's to
  // release.
  if (GetCapture() == h) ReleaseCapture();
  if (!notify) return;
  if (t.part == ScrollPart::Thumb) ScrollNotify(t.target, SB_THUMBPOSITION, t.trackPos);
  ScrollNotify(t.target, SB_ENDSCROLL, 0);
}

// The DrawFrameControl state of a bar's first (up or left) or last arrow.
UINT ScrollArrowState(const ScrollBarValues& v, bool vertical, bool enabled, ScrollPart pressed, bool first) {
  // A bar with nothing to scroll shows both arrows inactive, even if no arrow has been disabled.
  const bool offAll = !enabled || v.arrowsOff == ESB_DISABLE_BOTH || !ScrollNeeded(v);
  UINT s = first ? (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) : (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT);
  if (offAll || (v.arrowsOff & (first ? ESB_DISABLE_UP : ESB_DISABLE_DOWN))) s |= DFCS_INACTIVE;
  // The pressed part stays the one first hit, so its arrow looks pushed until the action ends,
  // wherever the mouse goes.
  if (pressed == (first ? ScrollPart::ArrowUp : ScrollPart::ArrowDown)) s |= DFCS_PUSHED;
  return s;
}

// Painting of one bar into dc at rectangle r (dc coordinates); without the arrows (as they
// were painted), only the track between them.
void ScrollPaint(HDC dc, const RECT& r, const ScrollBarValues& v, bool vertical, bool enabled, HBRUSH track,
                 ScrollPart pressed, bool arrows = true) {
  const ScrollLayout l = ScrollLayoutFor(v, vertical ? r.bottom - r.top : r.right - r.left, vertical, enabled);
  // Turns two offsets along the bar into a rectangle, so that the rest of the painting is the same
  // for both directions.
  auto span = [&](int a, int b) {
    return vertical ? RECT{r.left, r.top + a, r.right, r.top + b} : RECT{r.left + a, r.top, r.left + b, r.bottom};
  };
  RECT all = arrows ? r : span(l.arrow, l.length - l.arrow);
  FillRect(dc, &all, track ? track : GetSysColorBrush(COLOR_SCROLLBAR));
  if (arrows) {
    RECT up = span(0, l.arrow);
    DrawFrameControl(dc, &up, DFC_SCROLL, ScrollArrowState(v, vertical, enabled, pressed, true));
    RECT down = span(l.length - l.arrow, l.length);
    DrawFrameControl(dc, &down, DFC_SCROLL, ScrollArrowState(v, vertical, enabled, pressed, false));
  }
  if (l.thumb) {
    RECT th = span(l.thumbStart, l.thumbEnd);
    FillRect(dc, &th, GetSysColorBrush(COLOR_BTNFACE));
    DrawEdge(dc, &th, EDGE_RAISED, BF_RECT);
  }
}

// Window bars ---------------------------------------------------------------------------------

bool WindowBarValues(HWND h, int bar, ScrollBarValues* out) {
  std::lock_guard g(WindowLock());
  auto w = FindWinOrFail(h);
  if (!w) return false;
  if (!w->scrollBars) {
    w->scrollBars = std::make_shared<WindowScrollBars>();
    for (auto& b : w->scrollBars->bar) b.max = 100;  // a window bar starts with the range 0..100
  }
  *out = w->scrollBars->bar[bar];
  return true;
}

// Does nothing if the window has gone or its bars were not yet created, so WindowBarValues has to
// come first.
void WindowBarStore(HWND h, int bar, const ScrollBarValues& v) {
  std::lock_guard g(WindowLock());
  if (auto w = FindWin(h); w && w->scrollBars) w->scrollBars->bar[bar] = v;
}

bool ScrollGetValues(const ScrollTarget& t, ScrollBarValues* out) {
  if (t.bar != SB_CTL) return WindowBarValues(t.hwnd, t.bar, out);
  const ScrollControl* c = ScrollControlOf(t.hwnd);
  if (!c) return false;
  *out = c->v;
  return true;
}

// The style bit decides whether a bar is shown; its values exist independently and survive hiding.
bool WindowHasBar(HWND h, int bar) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  return (style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL)) != 0;
}

void SetWindowBarShown(HWND h, int bar, bool show) {
  const DWORD bit = bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL;
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  // An unchanged bar returns early and is spared the new frame calculation that SWP_FRAMECHANGED
  // brings.
  if (((style & bit) != 0) == show) return;
  SetWindowLongW(h, GWL_STYLE, static_cast<LONG>(show ? style | bit : style & ~bit));
  SetWindowPos(h, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// A new range or page also decides whether the bar is visible. For 0..100 with page 101 the bar
// disappears, unless SIF_DISABLENOSCROLL is given: then it stays with both arrows disabled.
// Setting the position alone changes neither. Returns the position after clamping.
int WindowBarSetInfo(HWND h, int bar, const SCROLLINFO& si, BOOL redraw) {
  ScrollBarValues v;
  if (!WindowBarValues(h, bar, &v)) return 0;
  ScrollApply(v, si);
  if (si.fMask & (SIF_RANGE | SIF_PAGE)) {
    if (ScrollNeeded(v)) {
      if (si.fMask & SIF_DISABLENOSCROLL) v.arrowsOff = ESB_ENABLE_BOTH;
    } else if (si.fMask & SIF_DISABLENOSCROLL) {
      v.arrowsOff = ESB_DISABLE_BOTH;
    }
  }
  // Stored before the bar is shown or hidden, as changing the frame sends messages whose handlers
  // may read the values.
  WindowBarStore(h, bar, v);
  if (si.fMask & (SIF_RANGE | SIF_PAGE))
    SetWindowBarShown(h, bar, ScrollNeeded(v) || (si.fMask & SIF_DISABLENOSCROLL));
  if (redraw && WindowHasBar(h, bar)) ScrollRedraw({h, bar, bar == SB_VERT});
  return v.pos;
}

// clientInWindow is the client area's origin measured from the window's corner; it moves the
// rectangle from client coordinates to those of the window DC.
void PaintWindowBar(HWND h, HDC dc, int bar, const POINT& clientInWindow, bool arrows = true) {
  ScrollBarValues v;
  if (!WindowBarValues(h, bar, &v)) return;
  const ScrollTarget t{h, bar, bar == SB_VERT};
  RECT r = ScrollBarRect(t);
  OffsetRect(&r, clientInWindow.x, clientInWindow.y);
  const ScrollTracking tr = ScrollTrackingFor(h);
  // A window can have two bars but one action, so the pressed look must go to the bar being
  // tracked.
  const bool mine = tr.active && tr.target.bar == bar;
  ScrollPaint(dc, r, v, t.vertical, IsWindowEnabled(h) != FALSE, nullptr, mine ? tr.part : ScrollPart::None, arrows);
}

// The control ---------------------------------------------------------------------------------

ScrollTarget ScrollControlTarget(HWND h) {
  return {h, SB_CTL, (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0};
}

LRESULT CALLBACK ScrollBarProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  ScrollControl* c = ScrollControlOf(h);
  switch (msg) {
    case WM_NCCREATE: {
      SetWindowLongPtrW(h, 0, reinterpret_cast<LONG_PTR>(new ScrollControl));
      return DefWindowProcW(h, msg, wp, lp);
    }
    case WM_NCDESTROY:
      // The slot is emptied before the state is freed, so a message that still arrives finds null
      // and goes to DefWindowProcW.
      SetWindowLongPtrW(h, 0, 0);
      delete c;
      return DefWindowProcW(h, msg, wp, lp);
    default:
      break;
  }
  // Covers messages that reach the window before WM_NCCREATE, such as WM_GETMINMAXINFO, or after
  // its state has gone.
  if (!c) return DefWindowProcW(h, msg, wp, lp);
  const auto redrawIf = [h](WPARAM r) {
    if (r) InvalidateRect(h, nullptr, TRUE);
  };
  switch (msg) {
    case SBM_SETPOS: {
      const int old = c->v.pos;
      SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, static_cast<int>(wp), 0};
      ScrollApply(c->v, si);
      redrawIf(lp);
      return old;
    }
    case SBM_GETPOS:
      return c->v.pos;
    case SBM_SETRANGE:
    case SBM_SETRANGEREDRAW: {
      const int lo = static_cast<int>(wp), hi = static_cast<int>(lp);
      // The difference is taken in 64 bits because it can overflow an int, as with
      // INT_MIN..INT_MAX. A refused range leaves the old values untouched.
      if (static_cast<long long>(hi) - lo > INT_MAX) {
        SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
        return FALSE;
      }
      const int old = c->v.pos;
      SCROLLINFO si{sizeof si, SIF_RANGE, lo, hi, 0, 0, 0};
      ScrollApply(c->v, si);
      redrawIf(msg == SBM_SETRANGEREDRAW);
      return old;
    }
    case SBM_GETRANGE:
      if (wp) *reinterpret_cast<LPINT>(wp) = c->v.min;
      if (lp) *reinterpret_cast<LPINT>(lp) = c->v.max;
      return 0;
    case SBM_ENABLE_ARROWS: {
      const UINT want = static_cast<UINT>(wp) & ESB_DISABLE_BOTH;
      // The result tells whether anything changed, and EnableScrollBar passes it on to its caller.
      if (c->v.arrowsOff == want) return FALSE;
      c->v.arrowsOff = want;
      InvalidateRect(h, nullptr, TRUE);
      return TRUE;
    }
    case SBM_SETSCROLLINFO: {
      const auto* si = reinterpret_cast<const SCROLLINFO*>(lp);
      if (!si) return c->v.pos;
      ScrollApply(c->v, *si);
      // The same rule for the arrows as in WindowBarSetInfo, except that a control with nothing to
      // scroll is not hidden.
      if (si->fMask & (SIF_RANGE | SIF_PAGE)) {
        if (ScrollNeeded(c->v)) {
          if (si->fMask & SIF_DISABLENOSCROLL) c->v.arrowsOff = ESB_ENABLE_BOTH;
        } else if (si->fMask & SIF_DISABLENOSCROLL) {
          c->v.arrowsOff = ESB_DISABLE_BOTH;
        }
      }
      redrawIf(wp);
      return c->v.pos;
    }
    case SBM_GETSCROLLINFO: {
      auto* si = reinterpret_cast<SCROLLINFO*>(lp);
      if (!si) return FALSE;
      if (si->fMask & SIF_RANGE) si->nMin = c->v.min, si->nMax = c->v.max;
      if (si->fMask & SIF_PAGE) si->nPage = c->v.page;
      if (si->fMask & SIF_POS) si->nPos = c->v.pos;
      if (si->fMask & SIF_TRACKPOS) {
        const ScrollTracking t = ScrollTrackingFor(h);
        // Outside a thumb drag the tracking position is simply the current one.
        si->nTrackPos = t.active && t.part == ScrollPart::Thumb ? t.trackPos : c->v.pos;
      }
      return (si->fMask & SIF_ALL) ? TRUE : FALSE;
    }
    case WM_GETDLGCODE:
      // Asks the dialog manager to leave the arrow keys to the control instead of moving the focus
      // with them.
      return kScrollDlgcWantArrows;
    case WM_LBUTTONDOWN:
    // With CS_DBLCLKS the second of two quick presses arrives as a double click; handling both
    // alike makes rapid clicking count in full.
    case WM_LBUTTONDBLCLK:
      if (GetWindowLongW(h, GWL_STYLE) & WS_TABSTOP) SetFocus(h);
      ScrollPress(ScrollControlTarget(h), {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      ScrollMove(h, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_LBUTTONUP:
      ScrollRelease(h, true);
      InvalidateRect(h, nullptr, FALSE);
      return 0;
    case WM_CAPTURECHANGED:
      // lp is the window gaining the capture. Losing it to another window ends the action just as
      // a release does.
      if (reinterpret_cast<HWND>(lp) != h) ScrollRelease(h, true);
      return 0;
    case WM_KEYDOWN: {
      const ScrollTarget t = ScrollControlTarget(h);
      WORD code;
      switch (static_cast<int>(wp)) {
        case VK_UP: case VK_LEFT: code = SB_LINEUP; break;
        case VK_DOWN: case VK_RIGHT: code = SB_LINEDOWN; break;
        case VK_PRIOR: code = SB_PAGEUP; break;
        case VK_NEXT: code = SB_PAGEDOWN; break;
        case VK_HOME: code = SB_TOP; break;
        case VK_END: code = SB_BOTTOM; break;
        default: return 0;
      }
      // Keys do not move the bar; they ask the parent to scroll, and the parent sets the new
      // position.
      if (IsWindowEnabled(h)) ScrollNotify(t, code, 0);
      return 0;
    }
    case WM_KEYUP:
      switch (static_cast<int>(wp)) {
        case VK_UP: case VK_LEFT: case VK_DOWN: case VK_RIGHT: case VK_PRIOR: case VK_NEXT:
        case VK_HOME: case VK_END:
          if (IsWindowEnabled(h)) ScrollNotify(ScrollControlTarget(h), SB_ENDSCROLL, 0);
          break;
        default:
          break;
      }
      return 0;
    case WM_ENABLE:
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      // ScrollPaint fills the whole client area, so erasing it first would only add flicker.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      HBRUSH brush = nullptr;
      // The parent may supply the track brush. Without a parent or an answer it stays null, and
      // ScrollPaint falls back to COLOR_SCROLLBAR.
      if (HWND parent = GetParent(h))
        brush = reinterpret_cast<HBRUSH>(SendMessageW(parent, kScrollMsgCtlColor, reinterpret_cast<WPARAM>(dc),
                                                      reinterpret_cast<LPARAM>(h)));
      RECT r;
      GetClientRect(h, &r);
      const ScrollTracking t = ScrollTrackingFor(h);
      ScrollPaint(dc, r, c->v, (GetWindowLongW(h, GWL_STYLE) & SBS_VERT) != 0, IsWindowEnabled(h) != FALSE, brush,
                  t.active ? t.part : ScrollPart::None);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, msg, wp, lp);
  }
}

}  // namespace

SystemClass ScrollBarSystemClass() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  wc.lpfnWndProc = ScrollBarProc;
  // Room for one pointer, the ScrollControl that WM_NCCREATE stores at offset 0.
  wc.cbWndExtra = sizeof(void*);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  return {u"ScrollBar", wc};
}

// Describes how the bar would be painted now, from the same layout and arrow states as
// PaintWindowBar, so that two looks can be compared to find what changed. A hidden bar gives the
// default look.
ScrollBarLook WindowBarLook(HWND h, int bar) {
  ScrollBarLook look;
  ScrollBarValues v;
  if (!WindowHasBar(h, bar) || !WindowBarValues(h, bar, &v)) return look;
  const ScrollTarget t{h, bar, bar == SB_VERT};
  const RECT r = ScrollBarRect(t);
  const bool enabled = IsWindowEnabled(h) != FALSE;
  const ScrollTracking tr = ScrollTrackingFor(h);
  const ScrollPart pressed = tr.active && tr.target.bar == bar ? tr.part : ScrollPart::None;
  const ScrollLayout l = ScrollLayoutFor(v, t.vertical ? r.bottom - r.top : r.right - r.left, t.vertical, enabled);
  look.shown = true;
  look.length = l.length;
  look.arrow = l.arrow;
  look.first = ScrollArrowState(v, t.vertical, enabled, pressed, true);
  look.last = ScrollArrowState(v, t.vertical, enabled, pressed, false);
  look.thumb = l.thumb;
  look.thumbStart = l.thumb ? l.thumbStart : 0;
  look.thumbEnd = l.thumb ? l.thumbEnd : 0;
  return look;
}

// Leaves the thumb out on purpose: bars that differ in the thumb alone need just their track
// painted again.
bool SameArrows(const ScrollBarLook& a, const ScrollBarLook& b) {
  return a.shown == b.shown && a.length == b.length && a.arrow == b.arrow && a.first == b.first && a.last == b.last;
}

// Screen coordinates, and an empty rectangle for a hidden bar. With trackOnly the arrows are cut
// off both ends; a bar of length 20 with arrows of 17 has them reduced to 10, which leaves no
// track and so an empty rectangle too.
RECT WindowBarScreenRect(HWND h, int bar, bool trackOnly) {
  if (!WindowHasBar(h, bar)) return RECT{};
  const bool vertical = bar == SB_VERT;
  RECT r = ScrollBarRect({h, bar, vertical});
  POINT o{0, 0};
  ClientToScreen(h, &o);
  OffsetRect(&r, o.x, o.y);
  if (trackOnly) {
    // The arrows' length as ScrollLayoutFor gives it.
    const int length = vertical ? r.bottom - r.top : r.right - r.left;
    const int arrow = std::min(GetSystemMetrics(vertical ? SM_CYVSCROLL : SM_CXHSCROLL), std::max(length, 0) / 2);
    if (vertical) r.top += arrow, r.bottom -= arrow;
    else r.left += arrow, r.right -= arrow;
    if (IsRectEmpty(&r)) return RECT{};
  }
  return r;
}

// only is a region in screen coordinates that limits the painting to the bars it touches; null
// paints both bars and the corner between them.
void PaintWindowScrollBars(HWND h, HRGN only) {
  const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
  if (!(style & (WS_HSCROLL | WS_VSCROLL))) return;
  const win32::ScopedGetDC window_dc(h, GetWindowDC(h));
  const HDC dc = window_dc.get();
  if (!dc) return;
  RECT wr;
  GetWindowRect(h, &wr);
  POINT o{0, 0};
  ClientToScreen(h, &o);
  const POINT client{o.x - wr.left, o.y - wr.top};
  for (int bar : {SB_VERT, SB_HORZ}) {
    if (!(style & (bar == SB_VERT ? WS_VSCROLL : WS_HSCROLL))) continue;
    bool arrows = true;
    if (only) {
      const RECT r = WindowBarScreenRect(h, bar);
      if (!RectInRegion(only, &r)) continue;
      // The arrows are left as they are when the region meets only the track between them.
      const win32::ScopedGdiObject ends(CreateRectRgnIndirect(&r));
      const RECT track = WindowBarScreenRect(h, bar, true);
      const win32::ScopedGdiObject inner(CreateRectRgnIndirect(&track));
      // Bar minus track leaves the two arrows; what remains after intersecting with only tells
      // whether they need painting. If the track is empty, nothing is subtracted and the whole bar
      // counts as arrows.
      CombineRgn(ends.get(), ends.get(), inner.get(), RGN_DIFF);
      CombineRgn(ends.get(), ends.get(), only, RGN_AND);
      RECT box;
      arrows = GetRgnBox(ends.get(), &box) != NULLREGION;
    }
    PaintWindowBar(h, dc, bar, client, arrows);
  }
  // The corner belongs to neither bar, so it is filled when everything is painted and left alone
  // in a partial update.
  if ((style & WS_VSCROLL) && (style & WS_HSCROLL) && !only) {
    RECT cr;
    GetClientRect(h, &cr);
    RECT box{cr.right + client.x, cr.bottom + client.y, cr.right + client.x + GetSystemMetrics(SM_CXVSCROLL),
             cr.bottom + client.y + GetSystemMetrics(SM_CYHSCROLL)};
    FillRect(dc, &box, GetSysColorBrush(COLOR_BTNFACE));
  }
}

// Drives the window bars from default message handling; true means that the message was used up
// and *result is set. The press arrives as a non-client message, but the capture taken by
// ScrollPress makes the later moves and the release arrive as ordinary client messages.
bool DefaultScrollMessage(HWND h, UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
  switch (msg) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK: {
      if (wp != static_cast<WPARAM>(HTHSCROLL) && wp != static_cast<WPARAM>(HTVSCROLL)) return false;
      POINT pt{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      // Non-client messages carry screen coordinates, while tracking works in client coordinates.
      ScreenToClient(h, &pt);
      const int bar = wp == static_cast<WPARAM>(HTVSCROLL) ? SB_VERT : SB_HORZ;
      if (ScrollPress({h, bar, bar == SB_VERT}, pt)) ScrollRedraw({h, bar, bar == SB_VERT});
      *result = 0;
      return true;
    }
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP: {
      // A copy taken before ScrollRelease clears the state, so the target is still known for the
      // redraw. Actions of a control are left to ScrollBarProc.
      const ScrollTracking t = ScrollTrackingFor(h);
      if (!t.active || t.target.bar == SB_CTL) return false;
      if (msg == WM_MOUSEMOVE) {
        ScrollMove(h, {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      } else {
        ScrollRelease(h, true);
        ScrollRedraw(t.target);
      }
      *result = 0;
      return true;
    }
    case WM_CAPTURECHANGED: {
      const ScrollTracking t = ScrollTrackingFor(h);
      if (!t.active || t.target.bar == SB_CTL) return false;
      if (reinterpret_cast<HWND>(lp) != h) ScrollRelease(h, true);
      *result = 0;
      return true;
    }
    default:
      return false;
  }
}

}  // namespace win32::user

using win32::user::ScrollBarValues;

namespace {

// Accepts a single bar; SB_BOTH is refused here, and the functions that allow it do their own
// checks.
bool ScrollBarArgOk(HWND h, int bar) {
  if (!IsWindow(h)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  if (bar != SB_HORZ && bar != SB_VERT && bar != SB_CTL) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

}  // namespace

int SetScrollInfo(HWND hWnd, int nBar, LPCSCROLLINFO lpsi, BOOL redraw) {
  if (!ScrollBarArgOk(hWnd, nBar)) return 0;
  // A structure without the last field, nTrackPos, is accepted as well; that field is not read
  // when setting.
  if (!lpsi || lpsi->cbSize < sizeof(SCROLLINFO) - sizeof(int)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (nBar == SB_CTL)
    return static_cast<int>(SendMessageW(hWnd, SBM_SETSCROLLINFO, redraw, reinterpret_cast<LPARAM>(lpsi)));
  return win32::user::WindowBarSetInfo(hWnd, nBar, *lpsi, redraw);
}

BOOL GetScrollInfo(HWND hWnd, int nBar, LPSCROLLINFO lpsi) {
  if (!ScrollBarArgOk(hWnd, nBar)) return FALSE;
  if (!lpsi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (nBar == SB_CTL) return static_cast<BOOL>(SendMessageW(hWnd, SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(lpsi)));
  ScrollBarValues v;
  if (!win32::user::WindowBarValues(hWnd, nBar, &v)) return FALSE;
  if (lpsi->fMask & SIF_RANGE) lpsi->nMin = v.min, lpsi->nMax = v.max;
  if (lpsi->fMask & SIF_PAGE) lpsi->nPage = v.page;
  if (lpsi->fMask & SIF_POS) lpsi->nPos = v.pos;
  if (lpsi->fMask & SIF_TRACKPOS) {
    const auto t = win32::user::ScrollTrackingFor(hWnd);
    // The bar is compared too, so a drag on one bar does not show up as the tracking position of
    // the other.
    lpsi->nTrackPos = t.active && t.target.bar == nBar && t.part == win32::user::ScrollPart::Thumb ? t.trackPos : v.pos;
  }
  return (lpsi->fMask & SIF_ALL) ? TRUE : FALSE;
}

int SetScrollPos(HWND hWnd, int nBar, int nPos, BOOL bRedraw) {
  if (!ScrollBarArgOk(hWnd, nBar)) return 0;
  // Read before the change, since SetScrollInfo returns the new position and not the old one.
  const int old = GetScrollPos(hWnd, nBar);
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, nPos, 0};
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return old;
}

// Returns 0 on failure too, so the result alone cannot tell an error from position 0.
int GetScrollPos(HWND hWnd, int nBar) {
  SCROLLINFO si{sizeof si, SIF_POS, 0, 0, 0, 0, 0};
  return GetScrollInfo(hWnd, nBar, &si) ? si.nPos : 0;
}

BOOL SetScrollRange(HWND hWnd, int nBar, int nMinPos, int nMaxPos, BOOL bRedraw) {
  if (!ScrollBarArgOk(hWnd, nBar)) return FALSE;
  // Checked in both directions, as an inverted range is let through: 10..5 is stored as given, and
  // ScrollApply then sets the page to 0 and the position to 10.
  if (static_cast<long long>(nMaxPos) - nMinPos > INT_MAX || static_cast<long long>(nMinPos) - nMaxPos > INT_MAX) {
    SetLastError(ERROR_INVALID_SCROLLBAR_RANGE);
    return FALSE;
  }
  SCROLLINFO si{sizeof si, SIF_RANGE, nMinPos, nMaxPos, 0, 0, 0};
  SetScrollInfo(hWnd, nBar, &si, bRedraw);
  return TRUE;
}

BOOL GetScrollRange(HWND hWnd, int nBar, LPINT lpMinPos, LPINT lpMaxPos) {
  SCROLLINFO si{sizeof si, SIF_RANGE, 0, 0, 0, 0, 0};
  if (!GetScrollInfo(hWnd, nBar, &si)) {
    // On failure the outputs are set to 0 rather than left as they were; either pointer may be
    // null.
    if (lpMinPos) *lpMinPos = 0;
    if (lpMaxPos) *lpMaxPos = 0;
    return FALSE;
  }
  if (lpMinPos) *lpMinPos = si.nMin;
  if (lpMaxPos) *lpMaxPos = si.nMax;
  return TRUE;
}

BOOL ShowScrollBar(HWND hWnd, int wBar, BOOL bShow) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  switch (wBar) {
    case SB_CTL:
      ShowWindow(hWnd, bShow ? SW_SHOW : SW_HIDE);
      return TRUE;
    case SB_HORZ:
    case SB_VERT:
      win32::user::SetWindowBarShown(hWnd, wBar, bShow != FALSE);
      return TRUE;
    case SB_BOTH: {
      const DWORD style = static_cast<DWORD>(GetWindowLongW(hWnd, GWL_STYLE));
      const DWORD bits = WS_HSCROLL | WS_VSCROLL;
      if (((style & bits) == bits) != (bShow != FALSE)) {
        // Both style bits change together, so the frame is recalculated once instead of once per
        // bar.
        SetWindowLongW(hWnd, GWL_STYLE, static_cast<LONG>(bShow ? style | bits : style & ~bits));
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
      }
      return TRUE;
    }
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
  }
}

BOOL EnableScrollBar(HWND hWnd, UINT wSBflags, UINT wArrows) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const UINT want = wArrows & ESB_DISABLE_BOTH;
  if (wSBflags == static_cast<UINT>(SB_CTL)) {
    // Both arrows off disables the control itself; both on enables it again.
    if (want == ESB_DISABLE_BOTH) EnableWindow(hWnd, FALSE);
    else if (want == ESB_ENABLE_BOTH) EnableWindow(hWnd, TRUE);
    // Sent even after the control was enabled or disabled as a whole, because the arrow flags are
    // kept separately from the window's enabled state.
    return static_cast<BOOL>(SendMessageW(hWnd, SBM_ENABLE_ARROWS, want, 0));
  }
  if (wSBflags != static_cast<UINT>(SB_HORZ) && wSBflags != static_cast<UINT>(SB_VERT) &&
      wSBflags != static_cast<UINT>(SB_BOTH)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  bool changed = false;
  for (int bar : {SB_HORZ, SB_VERT}) {
    if (wSBflags != static_cast<UINT>(SB_BOTH) && wSBflags != static_cast<UINT>(bar)) continue;
    ScrollBarValues v;
    if (!win32::user::WindowBarValues(hWnd, bar, &v)) return FALSE;
    // A bar already in the wanted state does not count as changed; if that holds for all the bars
    // named, nothing is redrawn and the result is FALSE.
    if (v.arrowsOff == want) continue;
    v.arrowsOff = want;
    win32::user::WindowBarStore(hWnd, bar, v);
    changed = true;
  }
  if (changed) RedrawWindow(hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE | RDW_NOCHILDREN);
  return changed ? TRUE : FALSE;
}
