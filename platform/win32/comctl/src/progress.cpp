// The progress bar.
#include "win32/progress.h"

#include <algorithm>

#include "comctl_internal.h"
#include "win32/gdi_draw.h"
#include "win32/imagelist.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

namespace {

// Draws a progress bar from a position and a range that arrive as messages. Handle changes the
// fields, with SetPos and SetRange keeping the position inside the range and asking for a redraw;
// Paint then turns the position into a filled length in pixels. The marquee state is only stored
// here: ProgressMarquee hands it to code outside the class, and Paint draws no filled part while
// it is on.
class Progress : public Control {
 public:
  using Control::Control;
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

  bool marquee = false;
  UINT marqueeInterval = 30;

 private:
  void SetPos(int p) {
    // The bounds are sorted because a program may set a range whose low end is the greater, and
    // std::clamp requires ordered bounds.
    const int clamped = std::clamp(p, std::min(min_, max_), std::max(min_, max_));
    if (clamped != pos_) {
      pos_ = clamped;
      Redraw();
    }
  }
  LRESULT SetRange(int lo, int hi) {
    // The old range is packed into 16 bits for each end, so larger limits come back cut;
    // PBM_GETRANGE gives them in full.
    const LRESULT old = MAKELPARAM(min_, max_);
    min_ = lo;
    max_ = hi;
    // Setting the same position again moves it into the new range. The redraw after it is needed
    // even when the position stays, since the filled share changes with the range.
    SetPos(pos_);
    Redraw();
    return old;
  }
  void Paint(HDC dc, const RECT& cr) override;

  int min_ = 0, max_ = 100, pos_ = 0, step_ = 10;
  COLORREF bar_ = CLR_DEFAULT, bk_ = CLR_DEFAULT;
  int state_ = PBST_NORMAL;
};

LRESULT Progress::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case PBM_SETRANGE:
      return SetRange(LOWORD(static_cast<DWORD_PTR>(lp)), HIWORD(static_cast<DWORD_PTR>(lp)));
    case PBM_SETRANGE32:
      return SetRange(static_cast<int>(wp), static_cast<int>(lp));
    case PBM_GETRANGE: {
      if (auto* r = reinterpret_cast<PPBRANGE>(lp)) *r = {min_, max_};
      return wp ? min_ : max_;
    }
    case PBM_SETPOS: {
      const int old = pos_;
      SetPos(static_cast<int>(wp));
      return old;
    }
    case PBM_DELTAPOS: {
      const int old = pos_;
      SetPos(static_cast<int>(static_cast<long long>(pos_) + static_cast<int>(wp)));
      return old;
    }
    case PBM_GETPOS:
      return pos_;
    case PBM_SETSTEP: {
      const int old = step_;
      step_ = static_cast<int>(wp);
      return old;
    }
    case PBM_GETSTEP:
      return step_;
    case PBM_STEPIT: {
      const int old = pos_;
      long long next = static_cast<long long>(pos_) + step_;
      const long long span = static_cast<long long>(max_) - min_;
      // In a range of 0 to 100, a step of 10 from 95 gives 105 and wraps to 0 + 105 % 100 = 5.
      // Reaching exactly 100 does not wrap, so a full bar can be seen.
      if (span > 0 && next > max_) next = min_ + (next - min_) % span;
      // A negative step wraps the other way: -7 becomes 100 - 7 = 93. With an empty or reversed
      // range neither line applies and SetPos clamps the value.
      if (span > 0 && next < min_) next = max_ - (min_ - next) % span;
      SetPos(static_cast<int>(next));
      return old;
    }
    case PBM_SETBARCOLOR: {
      const COLORREF old = bar_;
      bar_ = static_cast<COLORREF>(lp);
      Redraw();
      return old;
    }
    case PBM_GETBARCOLOR:
      return bar_;
    case PBM_SETBKCOLOR: {
      const COLORREF old = bk_;
      bk_ = static_cast<COLORREF>(lp);
      Redraw();
      return old;
    }
    case PBM_GETBKCOLOR:
      return bk_;
    case PBM_SETMARQUEE:
      marquee = wp != 0 && (Style() & PBS_MARQUEE);
      // Switching the marquee off keeps the last interval; switching it on with 0 selects 30.
      if (wp) marqueeInterval = lp ? static_cast<UINT>(lp) : 30;
      Redraw();
      return marquee ? TRUE : FALSE;
    case PBM_SETSTATE: {
      const int old = state_;
      // An unknown state is ignored, and the caller still gets the current one back.
      if (wp >= PBST_NORMAL && wp <= PBST_PAUSED) state_ = static_cast<int>(wp);
      Redraw();
      return old;
    }
    case PBM_GETSTATE:
      return state_;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void Progress::Paint(HDC dc, const RECT& cr) {
  const RECT& r = cr;
  FillRect(dc, &r, win32::ScopedGdiObject(CreateSolidBrush(bk_ == CLR_DEFAULT ? GetSysColor(COLOR_3DFACE) : bk_)).get());
  const bool vertical = (Style() & PBS_VERTICAL) != 0;
  const int length = vertical ? r.bottom - r.top : r.right - r.left;
  const long long span = static_cast<long long>(max_) - min_;
  int fill = 0;
  if (marquee) {
    fill = 0;  // a marquee has no position; nothing is painted as done
  } else if (span > 0) {
    // Position 25 in 0 to 100 on a bar 200 pixels long fills 25 * 200 / 100 = 50. The product is
    // taken in 64 bits, and an empty or reversed range leaves fill at 0.
    fill = static_cast<int>((static_cast<long long>(pos_) - min_) * length / span);
  }
  COLORREF barColour = bar_ == CLR_DEFAULT ? GetSysColor(COLOR_HIGHLIGHT) : bar_;
  // The error and paused colours take precedence over a colour set by the program.
  if (state_ == PBST_ERROR) barColour = RGB(255, 0, 0);
  if (state_ == PBST_PAUSED) barColour = RGB(255, 255, 0);
  const win32::ScopedGdiObject owned_bar(CreateSolidBrush(barColour));
  const HBRUSH bar = owned_bar.get();
  if (Style() & PBS_SMOOTH) {
    RECT f = vertical ? RECT{r.left, r.bottom - fill, r.right, r.bottom} : RECT{r.left, r.top, r.left + fill, r.bottom};
    FillRect(dc, &f, bar);
  } else {
    // Blocks two thirds of the bar's thickness wide with a gap of two pixels; a block is drawn
    // once the position reaches its start, clipped to the filled length rounded up to a block.
    const int thick = vertical ? r.right - r.left : r.bottom - r.top;
    const int block = std::max(thick * 2 / 3, 2);
    // On a bar 18 pixels thick a block is 12 long and starts every 14. A fill of 30 draws blocks
    // at 0, 14 and 28, the last reaching to 40 unless the bar ends sooner. Vertical bars grow from
    // the bottom.
    for (int at = 0; at < fill; at += block + 2) {
      const int end = std::min(at + block, length);
      RECT f = vertical ? RECT{r.left, r.bottom - end, r.right, r.bottom - at} : RECT{r.left + at, r.top, r.left + end, r.bottom};
      FillRect(dc, &f, bar);
    }
  }
}

}  // namespace

ControlClass ProgressClass() {
  // The filled length depends on the window's size, so a change of width or height repaints the
  // whole bar.
  return {ICC_PROGRESS_CLASS, PROGRESS_CLASSW, ControlProc<Progress>, CS_HREDRAW | CS_VREDRAW};
}

}  // namespace win32::comctl

bool win32::ProgressMarquee(HWND progress, UINT* intervalMs) {
  auto* p = win32::comctl::ControlOf<win32::comctl::Progress>(progress);
  if (!p) return false;
  // The interval is given even while the marquee is off; the return value tells whether it runs.
  if (intervalMs) *intervalMs = p->marqueeInterval;
  return p->marquee;
}
