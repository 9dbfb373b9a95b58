// The trackbar. Layout along the control: a margin of 8 pixels at each end, the channel between,
// and a thumb 11 pixels wide whose centre runs from the channel's start + 5 to its end - 5.
#include "win32/trackbar.h"

#include <algorithm>
#include <set>
#include <vector>

#include "comctl_internal.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/input.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/syscolor.h"
#include "win32/windowpos.h"

namespace win32::comctl {

namespace {

constexpr int kTrackMargin = 8;
constexpr int kTrackThumbWidth = 11;
constexpr int kTrackDefaultThumbLength = 20;
constexpr UINT_PTR kTrackRepeatTimer = 0x7B01;
// Milliseconds before paging repeats while the button is held on the channel, then between the
// later repeats.
constexpr UINT kTrackFirstDelay = 200;
constexpr UINT kTrackRepeatDelay = 50;

// Keeps a position between min_ and max_ and turns it into pixels with CentreOf, and back with
// PosAt. Keys and mouse change it through SetPos and then tell the parent through Scroll; the TBM_
// messages change it without telling the parent. Drawing and hit testing share ThumbRect, so what
// is seen and what can be grabbed agree.
class Trackbar : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool Vertical() const { return (Style() & TBS_VERT) != 0; }
  // Lengths along and across the control.
  int Along() const {
    RECT r;
    GetClientRect(hwnd_, &r);
    return Vertical() ? r.bottom : r.right;
  }
  int Across() const {
    RECT r;
    GetClientRect(hwnd_, &r);
    return Vertical() ? r.right : r.bottom;
  }
  // Without TBS_FIXEDLENGTH the thumb follows the control's thickness: 30 across gives 20, 18
  // gives 14, and very thin controls still get 4.
  int ThumbLength() const {
    return (Style() & TBS_FIXEDLENGTH) ? thumbLength_ : std::min(kTrackDefaultThumbLength, std::max(Across() - 4, 4));
  }
  // Where along the control position p puts the thumb's centre.
  int CentreOf(int p) const {
    // 8 + 5 = 13 pixels, the centre of the thumb at the lowest position; the same distance is kept
    // free at the far end.
    const int first = kTrackMargin + kTrackThumbWidth / 2;
    const int room = std::max(Along() - 2 * first, 0);
    // Computed in 64 bits, as the difference of two ints can exceed an int.
    const long long span = static_cast<long long>(max_) - min_;
    if (span <= 0) return first;
    // In a control 226 long with the range 0 to 100, room is 200 and position 25 lies at 13 + 50 =
    // 63.
    return first + static_cast<int>((static_cast<long long>(p) - min_) * room / span);
  }
  // The inverse of CentreOf, rounded to the nearest position. With no room or an empty range the
  // answer is min_.
  int PosAt(int along) const {
    const int first = kTrackMargin + kTrackThumbWidth / 2;
    const int room = Along() - 2 * first;
    const long long span = static_cast<long long>(max_) - min_;
    if (room <= 0 || span <= 0) return min_;
    // Points beyond either end count as that end, so dragging past the control gives min_ or max_.
    const long long off = std::clamp(along - first, 0, room);
    // Adding half of room rounds: in the same 226-pixel control, pixel 64 is 51 in, and (5100 +
    // 100) / 200 gives 26.
    return static_cast<int>(min_ + (off * span + room / 2) / room);
  }
  // Across the control: the channel lies at the middle, or nearer the tick side.
  int AcrossStart() const { return std::max((Across() - ThumbLength()) / 2, 0); }
  // Builds a rectangle from a range along and a range across the control, so the layout code need
  // not care about the direction.
  RECT Oriented(int a0, int a1, int c0, int c1) const {
    return Vertical() ? RECT{c0, a0, c1, a1} : RECT{a0, c0, a1, c1};
  }
  RECT ThumbRect() const {
    const int c = CentreOf(pos_);
    const int s = AcrossStart();
    // From 5 before the centre to 6 after it, as the far edge is exclusive: a centre of 63 gives
    // 58 to 69, 11 pixels.
    return Oriented(c - kTrackThumbWidth / 2, c + kTrackThumbWidth / 2 + 1, s, s + ThumbLength());
  }
  RECT ChannelRect() const {
    // The channel is 4 pixels thick around the thumb's middle: 30 across with a thumb of 20 puts
    // it at 13 to 17.
    const int mid = AcrossStart() + ThumbLength() / 2;
    return Oriented(kTrackMargin, Along() - kTrackMargin, mid - 2, mid + 2);
  }
  int AlongOf(POINT p) const { return Vertical() ? p.y : p.x; }

  // Brings the position into the range and does not notify the parent.
  void SetPos(int p, bool redraw) {
    // With max_ below min_ the upper bound becomes min_, which keeps clamp's bounds in order and
    // pins the position there.
    const int v = std::clamp(p, min_, std::max(min_, max_));
    if (v == pos_) return;
    pos_ = v;
    if (redraw) Redraw();
  }
  void SetRange(int lo, int hi, bool redraw) {
    min_ = lo;
    max_ = hi;
    // The old position may lie outside the new range. It is corrected without drawing, since the
    // redraw below covers it.
    SetPos(pos_, false);
    // Until the page size is set by message it follows the range as a fifth of it: 100 gives 20,
    // and 3 gives 1 rather than 0, which would not move.
    if (!pageSet_) page_ = std::max((max_ - min_) / 5, 1);
    if (redraw) Redraw();
  }
  void Scroll(WORD code) const {
    // Just the two thumb codes carry the position, and in a 16-bit half; for larger ranges the
    // parent must ask with TBM_GETPOS.
    const WPARAM wp = MAKEWPARAM(code, code == TB_THUMBTRACK || code == TB_THUMBPOSITION ? pos_ : 0);
    if (HWND parent = Parent()) SendMessageW(parent, Vertical() ? kMsgVScroll : kMsgHScroll, wp, reinterpret_cast<LPARAM>(hwnd_));
  }
  // Moves by delta (page or line), sends code.
  void Step(int delta, WORD code) {
    // Added in 64 bits so a large page size cannot overflow before the clamp. The code is sent
    // even when the thumb was at the end already.
    SetPos(static_cast<int>(std::clamp<long long>(static_cast<long long>(pos_) + delta, min_, std::max(min_, max_))), true);
    Scroll(code);
  }
  // One page toward the press, unless the thumb has reached it.
  void PageTowardPress() {
    // Works from the current thumb each time, so repeated calls stop moving as soon as the thumb
    // covers the press.
    const int at = AlongOf(press_);
    const RECT t = ThumbRect();
    const int t0 = Vertical() ? t.top : t.left, t1 = Vertical() ? t.bottom : t.right;
    if (at < t0) Step(-page_, TB_PAGEUP);
    else if (at >= t1) Step(page_, TB_PAGEDOWN);
  }
  // The inner ticks, sorted and without duplicates thanks to the set. The two ends are left out,
  // as Paint and TBM_GETNUMTICS add them themselves. A range of 0 to 100 with frequency 25 gives
  // 25, 50 and 75.
  std::vector<int> Ticks() const {
    std::set<int> s(manualTicks_.begin(), manualTicks_.end());
    // A frequency of 0 would never advance the loop, so it means no automatic ticks. The 64-bit
    // counter cannot wrap when max_ is near the limit of an int.
    if ((Style() & TBS_AUTOTICKS) && freq_ > 0)
      for (long long p = static_cast<long long>(min_) + freq_; p < max_; p += freq_) s.insert(static_cast<int>(p));
    s.erase(min_);
    s.erase(max_);
    return {s.begin(), s.end()};
  }
  // Puts a buddy against an end of the control, centred across it: the first one left or above,
  // the second right or below.
  void PlaceBuddy(bool first) {
    HWND b = first ? buddyFirst_ : buddySecond_;
    // The buddy belongs to the caller and may have been destroyed since it was set.
    if (!b || !IsWindow(b)) return;
    RECT me, br;
    GetWindowRect(hwnd_, &me);
    GetWindowRect(b, &br);
    HWND bp = GetParent(b);
    POINT tl{me.left, me.top};
    // A child window is positioned in its parent's client coordinates; a buddy without a parent
    // keeps screen coordinates.
    if (bp) ScreenToClient(bp, &tl);
    const int w = br.right - br.left, h = br.bottom - br.top;
    const int mw = me.right - me.left, mh = me.bottom - me.top;
    POINT at;
    if (Vertical())
      at = first ? POINT{tl.x + (mw - w) / 2, tl.y - h} : POINT{tl.x + (mw - w) / 2, tl.y + mh};
    else
      at = first ? POINT{tl.x - w, tl.y + (mh - h) / 2} : POINT{tl.x + mw, tl.y + (mh - h) / 2};
    SetWindowPos(b, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  void Paint(HDC dc, const RECT& cr) override;

  int min_ = 0, max_ = 100, pos_ = 0;
  int page_ = 20, line_ = 1, freq_ = 1;
  bool pageSet_ = false;
  int selStart_ = 0, selEnd_ = 0;
  int thumbLength_ = kTrackDefaultThumbLength;
  // Kept as added, in any order and with repeats; Ticks sorts them and drops duplicates.
  std::vector<int> manualTicks_;
  HWND buddyFirst_ = nullptr, buddySecond_ = nullptr, tooltips_ = nullptr;
  // The mouse action in progress.
  enum class Drag { None, Thumb, Page } drag_ = Drag::None;
  // The point being paged toward, in client coordinates.
  POINT press_{};
  // Distance along the control from the thumb's centre to where it was grabbed.
  int grab_ = 0;
};

LRESULT Trackbar::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case TBM_GETPOS: return pos_;
    case TBM_GETRANGEMIN: return min_;
    case TBM_GETRANGEMAX: return max_;
    case TBM_SETPOS: SetPos(static_cast<int>(lp), wp != 0); return 0;
    // Both ends arrive as unsigned 16-bit halves, so negative or larger limits need
    // TBM_SETRANGEMIN and TBM_SETRANGEMAX.
    case TBM_SETRANGE:
      SetRange(LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)), wp != 0);
      return 0;
    case TBM_SETRANGEMIN: SetRange(static_cast<int>(lp), max_, wp != 0); return 0;
    case TBM_SETRANGEMAX: SetRange(min_, static_cast<int>(lp), wp != 0); return 0;
    case TBM_SETPAGESIZE: {
      const int old = page_;
      page_ = static_cast<int>(lp);
      // From now on changes of the range leave the page size alone.
      pageSet_ = true;
      return old;
    }
    case TBM_GETPAGESIZE: return page_;
    case TBM_SETLINESIZE: {
      const int old = line_;
      line_ = static_cast<int>(lp);
      return old;
    }
    case TBM_GETLINESIZE: return line_;
    case TBM_SETTIC: {
      const int p = static_cast<int>(lp);
      // A tick at either end is accepted, though Ticks drops it because the ends are marked
      // anyway.
      if (p < min_ || p > max_) return FALSE;
      manualTicks_.push_back(p);
      Redraw();
      return TRUE;
    }
    case TBM_SETTICFREQ:
      freq_ = static_cast<int>(wp);
      Redraw();
      return 0;
    case TBM_CLEARTICS:
      manualTicks_.clear();
      // Stops the automatic ticks too, until a new frequency is set.
      freq_ = 0;
      if (wp) Redraw();
      return 0;
    case TBM_GETNUMTICS:
      if (Style() & TBS_NOTICKS) return 0;
      // Adds the two end ticks that Ticks leaves out.
      return static_cast<LRESULT>(Ticks().size()) + 2;
    // The index counts inner ticks: 0 is the first one after min_, and an index past the last
    // gives -1.
    case TBM_GETTIC: {
      const auto t = Ticks();
      return wp < t.size() ? t[wp] : -1;
    }
    case TBM_GETTICPOS: {
      const auto t = Ticks();
      return wp < t.size() ? CentreOf(t[wp]) : -1;
    }
    case TBM_GETPTICS: {
      // The array lives in the control until the ticks change, as the caller does not free it.
      static thread_local std::vector<DWORD> out;
      // One buffer serves all trackbars of the thread, so a returned pointer holds good until the
      // next TBM_GETPTICS there.
      out.clear();
      for (int t : Ticks()) out.push_back(static_cast<DWORD>(t));
      return out.empty() ? 0 : reinterpret_cast<LRESULT>(out.data());
    }
    case TBM_SETSEL:
      selStart_ = LOWORD(static_cast<DWORD_PTR>(lp));
      selEnd_ = HIWORD(static_cast<DWORD_PTR>(lp));
      if (wp) Redraw();
      return 0;
    case TBM_SETSELSTART: selStart_ = static_cast<int>(lp); if (wp) Redraw(); return 0;
    case TBM_SETSELEND: selEnd_ = static_cast<int>(lp); if (wp) Redraw(); return 0;
    case TBM_GETSELSTART: return selStart_;
    case TBM_GETSELEND: return selEnd_;
    case TBM_CLEARSEL: selStart_ = selEnd_ = 0; if (wp) Redraw(); return 0;
    case TBM_GETTHUMBRECT:
      if (auto* r = reinterpret_cast<RECT*>(lp)) *r = ThumbRect();
      return 0;
    case TBM_GETCHANNELRECT:
      if (auto* r = reinterpret_cast<RECT*>(lp)) *r = ChannelRect();
      return 0;
    case TBM_SETTHUMBLENGTH:
      // Takes effect under TBS_FIXEDLENGTH; TBM_GETTHUMBLENGTH reports the length in use, which
      // may differ.
      thumbLength_ = static_cast<int>(wp);
      Redraw();
      return 0;
    case TBM_GETTHUMBLENGTH: return ThumbLength();
    case TBM_SETTOOLTIPS: tooltips_ = reinterpret_cast<HWND>(wp); return 0;
    case TBM_GETTOOLTIPS: return reinterpret_cast<LRESULT>(tooltips_);
    case TBM_SETBUDDY: {
      // A nonzero wParam picks the left or top buddy. The reference lets one piece of code swap
      // either slot and hand back the old window.
      HWND& slot = wp ? buddyFirst_ : buddySecond_;
      const HWND old = slot;
      slot = reinterpret_cast<HWND>(lp);
      PlaceBuddy(wp != 0);
      return reinterpret_cast<LRESULT>(old);
    }
    case TBM_GETBUDDY: return reinterpret_cast<LRESULT>(wp ? buddyFirst_ : buddySecond_);
    // Without this a dialog would take the arrow keys to move the focus.
    case WM_GETDLGCODE: return kDlgcWantArrows;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Redraw();
      return 0;
    case WM_KEYDOWN: {
      int vk = static_cast<int>(wp);
      // Swaps the meaning of the up and down keys and of the page keys; left and right keep
      // theirs.
      if (Style() & TBS_DOWNISLEFT) {
        if (vk == VK_DOWN) vk = VK_LEFT;
        else if (vk == VK_UP) vk = VK_RIGHT;
        else if (vk == VK_NEXT) vk = VK_PRIOR;
        else if (vk == VK_PRIOR) vk = VK_NEXT;
      }
      switch (vk) {
        case VK_LEFT: case VK_UP: Step(-line_, TB_LINEUP); break;
        case VK_RIGHT: case VK_DOWN: Step(line_, TB_LINEDOWN); break;
        case VK_PRIOR: Step(-page_, TB_PAGEUP); break;
        case VK_NEXT: Step(page_, TB_PAGEDOWN); break;
        case VK_HOME: SetPos(min_, true); Scroll(TB_TOP); break;
        case VK_END: SetPos(max_, true); Scroll(TB_BOTTOM); break;
        default: break;
      }
      return 0;
    }
    // Ends the action for the same keys that WM_KEYDOWN acts on, so the parent gets one
    // TB_ENDTRACK after a run of repeats.
    case WM_KEYUP:
      switch (static_cast<int>(wp)) {
        case VK_LEFT: case VK_UP: case VK_RIGHT: case VK_DOWN: case VK_PRIOR: case VK_NEXT: case VK_HOME:
        case VK_END:
          Scroll(TB_ENDTRACK);
          break;
        default:
          break;
      }
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second press is a press too
      SetFocus(hwnd_);
      press_ = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      const RECT t = ThumbRect();
      // With the capture, moves and the release arrive even when the mouse has left the control.
      SetCapture(hwnd_);
      // Without a visible thumb there is nothing to grab, so a press pages instead.
      if (!(Style() & TBS_NOTHUMB) && PtInRect(&t, press_)) {
        drag_ = Drag::Thumb;
        // Keeps the thumb from jumping to the cursor: with the centre at 63 and a press at 66 this
        // is 3, and a move to 86 then puts the centre at about 83.
        grab_ = AlongOf(press_) - CentreOf(pos_);
        Redraw();
      } else {
        drag_ = Drag::Page;
        // The first page moves at once; the timer adds the later ones.
        PageTowardPress();
        SetTimer(hwnd_, kTrackRepeatTimer, kTrackFirstDelay, nullptr);
      }
      return 0;
    }
    case WM_MOUSEMOVE:
      if (drag_ == Drag::Thumb) {
        const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
        const int v = PosAt(AlongOf(p) - grab_);
        // The parent hears of a new position once, not of each mouse move that rounds to the same
        // one.
        if (v != pos_) {
          SetPos(v, true);
          Scroll(TB_THUMBTRACK);
        }
      } else if (drag_ == Drag::Page) {
        // The target follows the mouse while the button is down, and the next timer tick pages
        // toward it.
        press_ = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      }
      return 0;
    case WM_TIMER:
      if (wp == kTrackRepeatTimer) {
        if (drag_ == Drag::Page) {
          // Setting the same id again replaces the long first delay with the short one.
          SetTimer(hwnd_, kTrackRepeatTimer, kTrackRepeatDelay, nullptr);
          PageTowardPress();
        } else {
          // A tick that comes after the button was released stops the timer.
          KillTimer(hwnd_, kTrackRepeatTimer);
        }
        return 0;
      }
      return Control::Handle(msg, wp, lp);
    case WM_LBUTTONUP:
    case WM_CAPTURECHANGED: {
      // ReleaseCapture below sends WM_CAPTURECHANGED back into this case; with drag_ already None
      // it ends here, and the parent is told once.
      if (drag_ == Drag::None) return 0;
      // Capture passing to this same window is not a loss of it.
      if (msg == WM_CAPTURECHANGED && reinterpret_cast<HWND>(lp) == hwnd_) return 0;
      const Drag was = drag_;
      drag_ = Drag::None;
      KillTimer(hwnd_, kTrackRepeatTimer);
      if (GetCapture() == hwnd_) ReleaseCapture();
      // The final position goes out before TB_ENDTRACK, so the parent has it when the action ends.
      if (was == Drag::Thumb) Scroll(TB_THUMBPOSITION);
      Scroll(TB_ENDTRACK);
      Redraw();
      return 0;
    }
    // The buddies are separate windows and have to be moved along whenever the control moves or
    // changes size.
    case WM_SIZE:
    case WM_MOVE:
    case WM_WINDOWPOSCHANGED:
      if (buddyFirst_) PlaceBuddy(true);
      if (buddySecond_) PlaceBuddy(false);
      return Control::Handle(msg, wp, lp);
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void Trackbar::Paint(HDC dc, const RECT& cr) {
  const RECT& r = cr;
  HBRUSH bg = ParentBrush(dc);
  // The parent's brush makes the control blend in; without one the button face colour is used.
  FillRect(dc, &r, bg ? bg : GetSysColorBrush(COLOR_3DFACE));
  RECT ch = ChannelRect();
  DrawEdge(dc, &ch, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  FillRect(dc, &ch, GetSysColorBrush(COLOR_WINDOW));
  if ((Style() & TBS_ENABLESELRANGE) && selEnd_ > selStart_) {
    RECT s = ch;
    (Vertical() ? s.top : s.left) = CentreOf(selStart_);
    (Vertical() ? s.bottom : s.right) = CentreOf(selEnd_);
    FillRect(dc, &s, GetSysColorBrush(COLOR_HIGHLIGHT));
  }
  if (!(Style() & TBS_NOTICKS)) {
    // The ticks at both ends are drawn whatever the frequency, as Ticks does not return them.
    std::vector<int> at{min_};
    for (int t : Ticks()) at.push_back(t);
    at.push_back(max_);
    HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
    const int s = AcrossStart(), e = s + ThumbLength();
    // TBS_TOP puts the ticks above or left of the thumb, TBS_BOTH on both sides; with neither they
    // go below or right.
    const bool before = (Style() & (TBS_TOP | TBS_BOTH)) != 0;
    const bool after = (Style() & TBS_BOTH) || !(Style() & TBS_TOP);
    for (int t : at) {
      const int c = CentreOf(t);
      // Draws one tick across the control at c. LineTo leaves out its end point, so each tick is 3
      // pixels long with one pixel free next to the thumb.
      auto line = [&](int c0, int c1) {
        if (Vertical()) {
          MoveToEx(dc, c0, c, nullptr);
          LineTo(dc, c1, c);
        } else {
          MoveToEx(dc, c, c0, nullptr);
          LineTo(dc, c, c1);
        }
      };
      if (before) line(std::max(s - 4, 0), std::max(s - 1, 0));
      if (after) line(e + 1, e + 4);
    }
    // Puts the caller's pen back; the stock pen is not deleted.
    SelectObject(dc, old);
  }
  // Drawn after the channel, so the thumb covers it. It takes the lighter colour while being
  // dragged.
  if (!(Style() & TBS_NOTHUMB)) {
    RECT t = ThumbRect();
    FillRect(dc, &t, GetSysColorBrush(drag_ == Drag::Thumb ? COLOR_3DHILIGHT : COLOR_3DFACE));
    DrawEdge(dc, &t, EDGE_RAISED, BF_RECT);
  }
  if (GetFocus() == hwnd_) DrawFocusRect(dc, &r);
}

}  // namespace

ControlClass TrackbarClass() {
  // The layout depends on the size, so a resize must repaint the whole control. CS_DBLCLKS makes a
  // quick second press arrive as WM_LBUTTONDBLCLK, which Handle treats as a press.
  return {ICC_BAR_CLASSES, TRACKBAR_CLASSW, ControlProc<Trackbar>, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS};
}

}  // namespace win32::comctl
