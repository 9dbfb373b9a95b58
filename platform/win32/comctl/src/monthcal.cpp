// The month calendar. Layout (one month): a title row with the previous/next buttons at its
// ends, a row of weekday initials, six rows of seven day cells, and a "Today" line at the bottom.
// A cell is as wide as "00" plus 8 pixels and as high as the font plus 4; the grid starts 4
// pixels in (after a week-number column with MCS_WEEKNUMBERS). The first row holds the week that
// ends before the month's first day when that day starts a week, so at least one day of the
// previous month shows.
#include "win32/monthcal.h"

#include <algorithm>
#include <string>

#include "comctl_internal.h"
#include "win32/calendar.h"
#include "win32/datefmt.h"
#include "win32/scoped_gdi.h"

namespace win32::comctl {

namespace {

// Draws a one-month calendar and keeps its selected day, or range of days, in step with the mouse,
// the keyboard and messages. Handle is the entry point: a press goes through HitTest to find what
// lies under the pointer, and presses that pick a day, like the movement keys, end in Select,
// which clamps the day to the allowed range, turns the shown month, redraws and notifies the
// parent. Paint and HitTest both take their measurements from Geo and the date of the top left
// cell from FirstCell, so what is drawn and what is hit agree.
constexpr int kCalMargin = 4;
constexpr int kCalRows = 6;

class MonthCal : public Control {
 public:
  // Today's date comes from the system here, since no MCM_SETTODAY can have arrived yet. The shown
  // month is kept as a date on day 1.
  explicit MonthCal(HWND h) : Control(h) {
    sel_ = selEnd_ = dates::Today();
    shown_ = sel_;
    shown_.wDay = 1;
  }
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  struct Geometry {
    int cellW, cellH, titleH, gridX, gridY, todayY, width, height;
  };
  // Computed afresh on each call, so a new font or a changed style bit needs no cached value
  // updated. With "00" 14 pixels wide a cell is 22 wide, and the whole is 4 + 7 * 22 + 4 = 162
  // pixels wide, or 184 with the week-number column.
  Geometry Geo() const {
    Geometry g{};
    g.cellW = MeasureText(hwnd_, Font(), u"00").cx + 8;
    g.cellH = FontHeight(hwnd_, Font()) + 4;
    g.titleH = g.cellH + 4;
    g.gridX = kCalMargin + ((Style() & MCS_WEEKNUMBERS) ? g.cellW : 0);
    g.gridY = g.titleH + g.cellH;  // below the weekday initials
    g.todayY = g.gridY + kCalRows * g.cellH + 2;
    g.width = g.gridX + 7 * g.cellW + kCalMargin;
    g.height = g.todayY + ((Style() & MCS_NOTODAY) ? 0 : g.cellH) + kCalMargin;
    return g;
  }
  SYSTEMTIME TodayDate() const { return todaySet_ ? today_ : dates::Today(); }
  bool Multi() const { return (Style() & MCS_MULTISELECT) != 0; }
  // The day shown in the first cell.
  std::int64_t FirstCell() const {
    // FirstCell relies on shown_ being the 1st of its month; another day there would shift the
    // whole grid.
    const std::int64_t first = dates::DayNumber(shown_);
    // Weekday of the 1st counted from the first day of the week (0 Monday .. 6 Sunday).
    const int monday0 = (calendar::WeekdayOfDays(first) + 6) % 7;
    // For a month that starts on a Wednesday monday0 is 2. With Monday as first day of the week
    // the lead is 2 cells; with Sunday (6) it is (2 - 6 + 7) % 7 = 3.
    int lead = (monday0 - firstDay_ + 7) % 7;
    // Keeps the lead between 1 and 7, so the first cell belongs to the previous month whatever the
    // weekday of the 1st.
    if (lead == 0) lead = 7;
    return first - lead;
  }
  // Collapses the selection to one day, also in a multiselect calendar; a longer range is set by
  // MCM_SETSELRANGE alone. Messages from the program pass notify as false, so that only user
  // actions reach the parent.
  void Select(const SYSTEMTIME& day, bool notify) {
    SYSTEMTIME d = range_.Clamp(dates::DateOf(day), true);
    // Compared after clamping and before the fields are overwritten: pressing an arrow key at the
    // edge of the range gives the same day again and sends no notification.
    const bool changed = dates::Compare(d, sel_) != 0 || dates::Compare(d, selEnd_) != 0;
    sel_ = selEnd_ = d;
    // A day of a neighbouring month, picked in the grid or reached by a key, turns the calendar to
    // that month.
    if (d.wYear != shown_.wYear || d.wMonth != shown_.wMonth) {
      shown_ = d;
      shown_.wDay = 1;
    }
    Redraw();
    // Sent last, so a parent that queries the control from its handler finds the new selection and
    // month.
    if (notify && changed) SendSel(MCN_SELCHANGE);
  }
  void SendSel(UINT code) const {
    NMSELCHANGE nm{};
    nm.stSelStart = sel_;
    nm.stSelEnd = selEnd_;
    Notify(&nm.nmhdr, code);
  }
  // Moves the shown month; the selection follows to the same day (within the range).
  void Navigate(int months) { Select(dates::AddMonths(sel_, months), true); }
  UINT HitTest(POINT p, SYSTEMTIME* day) const;
  void Paint(HDC dc, const RECT& cr) override;

  // sel_ and selEnd_ are the first and last selected day, both included and equal for a single
  // day. shown_ is on day 1 of its month, and today_ counts only while todaySet_ is true.
  SYSTEMTIME sel_{}, selEnd_{}, shown_{}, today_{};
  bool todaySet_ = false;
  int firstDay_ = 0;  // 0 Monday .. 6 Sunday
  bool firstDaySet_ = false;
  // Months one press of a title button moves.
  int delta_ = 1;
  // Longest range MCM_SETSELRANGE accepts, in days with both ends counted.
  int maxSel_ = 7;
  dates::Range range_;
  // Indexed by the MCSC_ constants. CLR_DEFAULT means that Paint asks for the system colour at
  // each drawing.
  COLORREF colours_[6] = {CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT};
  // True between a press that picked a day and the button's release, which then sends MCN_SELECT.
  bool pressed_ = false;
};

// Writes to day only when the point lies on a day cell; for other results the caller's value stays
// as it was.
UINT MonthCal::HitTest(POINT p, SYSTEMTIME* day) const {
  const Geometry g = Geo();
  if (p.x < 0 || p.y < 0 || p.x >= g.width || p.y >= g.height) return MCHT_NOWHERE;
  if (p.y < g.titleH) {
    // The previous button takes the left margin and the full title height as well, a little more
    // than the arrow Paint draws. The next button does the same on the right.
    if (p.x < kCalMargin + g.cellW) return MCHT_TITLEBTNPREV;
    if (p.x >= g.width - kCalMargin - g.cellW) return MCHT_TITLEBTNNEXT;
    return p.x < g.width / 2 ? MCHT_TITLEMONTH : MCHT_TITLEYEAR;
  }
  if (p.y < g.gridY) return MCHT_CALENDARDAY;
  if (p.y < g.gridY + kCalRows * g.cellH) {
    if (p.x < g.gridX) return MCHT_CALENDARWEEKNUM;
    // With gridX 4 and cells 22 wide, x = 50 gives column (50 - 4) / 22 = 2. The right margin can
    // give column 7, which the next line turns away before it could count as a day of the
    // following row.
    const int col = (p.x - g.gridX) / g.cellW, row = (p.y - g.gridY) / g.cellH;
    if (col >= 7) return MCHT_CALENDARBK;
    const SYSTEMTIME d = dates::FromDayNumber(FirstCell() + row * 7 + col);
    if (day) *day = d;
    // The row tells the two neighbours apart. At most 7 days precede the 1st, so the previous
    // month stays in row 0, while the next month starts at index 1 + 28 = 29 at the earliest,
    // which is row 4.
    if (d.wMonth != shown_.wMonth) return MCHT_CALENDARDATE | (row < 2 ? MCHT_PREV : MCHT_NEXT);
    return MCHT_CALENDARDATE;
  }
  // The bounds leave out the two pixels between the grid and this line, which count as background.
  if (!(Style() & MCS_NOTODAY) && p.y >= g.todayY && p.y < g.todayY + g.cellH) return MCHT_TODAYLINK;
  return MCHT_CALENDARBK;
}

LRESULT MonthCal::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case MCM_GETCURSEL:
      if (Multi() || !lp) return FALSE;
      *reinterpret_cast<SYSTEMTIME*>(lp) = sel_;
      return TRUE;
    case MCM_SETCURSEL: {
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
      // A date outside the range is refused here, not moved to the nearest allowed day as Select
      // would do.
      if (Multi() || !st || !dates::Valid(*st) || !range_.Contains(*st, true)) return FALSE;
      Select(*st, false);
      return TRUE;
    }
    case MCM_GETMAXSELCOUNT:
      return maxSel_;
    case MCM_SETMAXSELCOUNT:
      if (!Multi() || static_cast<int>(wp) < 1) return FALSE;
      maxSel_ = static_cast<int>(wp);
      return TRUE;
    case MCM_GETSELRANGE: {
      auto* st = reinterpret_cast<SYSTEMTIME*>(lp);
      if (!Multi() || !st) return FALSE;
      st[0] = sel_;
      st[1] = selEnd_;
      return TRUE;
    }
    case MCM_SETSELRANGE: {
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
      if (!Multi() || !st || !dates::Valid(st[0]) || !dates::Valid(st[1])) return FALSE;
      SYSTEMTIME a = dates::DateOf(st[0]), b = dates::DateOf(st[1]);
      // The two ends may come in either order; sel_ must end up the earlier one, because Paint
      // marks the days from sel_ to selEnd_.
      if (dates::Compare(a, b) > 0) std::swap(a, b);
      // The difference is one less than the number of days: with a limit of 7, the 1st to the 7th
      // differ by 6 and pass, the 1st to the 8th differ by 7 and fail.
      if (dates::DayNumber(b) - dates::DayNumber(a) >= maxSel_) return FALSE;
      if (!range_.Contains(a, true) || !range_.Contains(b, true)) return FALSE;
      sel_ = a;
      selEnd_ = b;
      shown_ = a;
      shown_.wDay = 1;
      Redraw();
      return TRUE;
    }
    case MCM_GETMONTHRANGE: {
      auto* st = reinterpret_cast<SYSTEMTIME*>(lp);
      SYSTEMTIME first = dates::DateOf(shown_), last = dates::AddMonths(first, 1);
      // The day before the 1st of the next month is the last of this one, whatever its length.
      last = dates::FromDayNumber(dates::DayNumber(last) - 1);
      int months = 1;
      // This variant covers the grid's 42 cells, not just the month. January 2024 starts on a
      // Monday, so with weeks from Monday the cells run from 25 December to 4 February: (2024 * 12
      // + 2) - (2023 * 12 + 12) + 1 = 3 months.
      if (wp == GMR_DAYSTATE) {
        first = dates::FromDayNumber(FirstCell());
        last = dates::FromDayNumber(FirstCell() + 7 * kCalRows - 1);
        months = (last.wYear * 12 + last.wMonth) - (first.wYear * 12 + first.wMonth) + 1;
      }
      if (st) {
        st[0] = first;
        st[1] = last;
      }
      return months;
    }
    case MCM_SETDAYSTATE:
      return TRUE;
    case MCM_GETMINREQRECT: {
      auto* r = reinterpret_cast<RECT*>(lp);
      if (!r) return FALSE;
      const Geometry g = Geo();
      *r = {0, 0, g.width, g.height};
      return TRUE;
    }
    case MCM_SETCOLOR: {
      if (wp >= 6) return static_cast<LRESULT>(CLR_NONE);
      const COLORREF old = colours_[wp];
      colours_[wp] = static_cast<COLORREF>(lp);
      Redraw();
      return old;
    }
    case MCM_GETCOLOR:
      return wp < 6 ? static_cast<LRESULT>(colours_[wp]) : static_cast<LRESULT>(CLR_NONE);
    case MCM_SETTODAY: {
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
      // A null pointer or an invalid date drops the fixed day, and TodayDate goes back to the
      // system's date.
      todaySet_ = st && dates::Valid(*st);
      if (todaySet_) today_ = dates::DateOf(*st);
      Redraw();
      return 0;
    }
    case MCM_GETTODAY:
      if (!lp) return FALSE;
      *reinterpret_cast<SYSTEMTIME*>(lp) = TodayDate();
      return TRUE;
    case MCM_HITTEST: {
      auto* h = reinterpret_cast<MCHITTESTINFO*>(lp);
      if (!h || h->cbSize < sizeof(MCHITTESTINFO)) return static_cast<LRESULT>(-1);
      // Cleared first, so that the date reads as zeros when the point is not on a day.
      h->st = SYSTEMTIME{};
      h->uHit = HitTest(h->pt, &h->st);
      return h->uHit;
    }
    case MCM_SETFIRSTDAYOFWEEK: {
      // The low word is the day in use, the high word tells whether a program has set it.
      const LRESULT old = MAKELONG(static_cast<WORD>(firstDay_), firstDaySet_ ? 1 : 0);
      firstDay_ = std::clamp(static_cast<int>(lp), 0, 6);
      firstDaySet_ = true;
      Redraw();
      return old;
    }
    case MCM_GETFIRSTDAYOFWEEK:
      return MAKELONG(static_cast<WORD>(firstDay_), firstDaySet_ ? 1 : 0);
    case MCM_GETRANGE:
      return range_.Get(reinterpret_cast<SYSTEMTIME*>(lp));
    case MCM_SETRANGE: {
      if (!range_.Set(static_cast<DWORD>(wp), reinterpret_cast<const SYSTEMTIME*>(lp))) return FALSE;
      // The old selection may lie outside the new range. Nothing is sent to the parent, as the
      // change comes from the program.
      const SYSTEMTIME kept = range_.Clamp(sel_, true);
      if (dates::Compare(kept, sel_) != 0) Select(kept, false);
      return TRUE;
    }
    case MCM_GETMONTHDELTA:
      return delta_;
    case MCM_SETMONTHDELTA: {
      const int old = delta_;
      // Zero and negative steps become 1, so the title buttons keep their directions.
      delta_ = static_cast<int>(wp) > 0 ? static_cast<int>(wp) : 1;
      return old;
    }
    case WM_GETDLGCODE:
      return kDlgcWantArrows;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second press is a press too
      SetFocus(hwnd_);
      SYSTEMTIME day{};
      // The test of the low word below is needed because the week-number code contains the bits of
      // MCHT_CALENDARDATE too. Days of the neighbouring months pass it, as their extra flags lie
      // in the high word. A day outside the range is ignored.
      const UINT hit = HitTest({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &day);
      if (hit == MCHT_TITLEBTNPREV) Navigate(-delta_);
      else if (hit == MCHT_TITLEBTNNEXT) Navigate(delta_);
      else if ((hit & MCHT_CALENDARDATE) == MCHT_CALENDARDATE && (hit & 0xFFFF) == 1 && range_.Contains(day, true)) {
        Select(day, true);
        pressed_ = true;
      } else if (hit == MCHT_TODAYLINK) {
        Select(TodayDate(), true);
        pressed_ = true;
      }
      return 0;
    }
    case WM_LBUTTONUP:
      if (pressed_) {
        // Cleared before the notification goes out, so a handler that runs messages cannot cause a
        // second one.
        pressed_ = false;
        SendSel(MCN_SELECT);
      }
      return 0;
    case WM_KEYDOWN: {
      int days = 0;
      switch (static_cast<int>(wp)) {
        case VK_LEFT: days = -1; break;
        case VK_RIGHT: days = 1; break;
        case VK_UP: days = -7; break;
        case VK_DOWN: days = 7; break;
        // Page Up and Page Down move by one month regardless of delta_, which applies to the title
        // buttons.
        case VK_PRIOR: Select(dates::AddMonths(sel_, -1), true); return 0;
        case VK_NEXT: Select(dates::AddMonths(sel_, 1), true); return 0;
        case VK_HOME: {
          SYSTEMTIME d = sel_;
          d.wDay = 1;
          Select(d, true);
          return 0;
        }
        case VK_END: {
          SYSTEMTIME d = sel_;
          d.wDay = static_cast<WORD>(calendar::DaysInMonth(d.wYear, d.wMonth));
          Select(d, true);
          return 0;
        }
        // Other keys end here; falling through with days at 0 would collapse a selected range to
        // its first day.
        default: return 0;
      }
      Select(dates::FromDayNumber(dates::DayNumber(sel_) + days), true);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // Paint draws the focus rectangle only while the control has the focus, so both changes need
      // a repaint.
      Redraw();
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

void MonthCal::Paint(HDC dc, const RECT& cr) {
  auto colour = [this](int i, int sys) { return colours_[i] == CLR_DEFAULT ? GetSysColor(sys) : colours_[i]; };
  // The temporary brush lives until the end of the statement, which is after FillRect has used it,
  // and is then released.
  FillRect(dc, &cr, win32::ScopedGdiObject(CreateSolidBrush(colour(MCSC_MONTHBK, COLOR_WINDOW))).get());
  const Geometry g = Geo();
  // Title.
  RECT title{0, 0, g.width, g.titleH};
  FillRect(dc, &title, win32::ScopedGdiObject(CreateSolidBrush(colour(MCSC_TITLEBK, COLOR_ACTIVECAPTION))).get());
  WCHAR buf[64];
  int n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &shown_, u"MMMM yyyy", buf, 64);
  const COLORREF titleText = colour(MCSC_TITLETEXT, COLOR_CAPTIONTEXT);
  DrawLabel(dc, std::u16string(buf, buf + std::max(n - 1, 0)), title, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Font(),
            titleText);
  RECT prev{kCalMargin, 2, kCalMargin + g.cellW, g.titleH - 2}, next{g.width - kCalMargin - g.cellW, 2, g.width - kCalMargin, g.titleH - 2};
  DrawFrameControl(dc, &prev, DFC_SCROLL, DFCS_SCROLLLEFT);
  DrawFrameControl(dc, &next, DFC_SCROLL, DFCS_SCROLLRIGHT);
  // Weekday initials: the first letter of each day's abbreviated name, Monday-based.
  const COLORREF text = colour(MCSC_TEXT, COLOR_WINDOWTEXT);
  for (int c = 0; c < 7; ++c) {
    // The labels are taken from the dates in the top row, so they follow the first day of the week
    // without a table of their own.
    const SYSTEMTIME d = dates::FromDayNumber(FirstCell() + c);
    n = GetDateFormatW(LOCALE_USER_DEFAULT, 0, &d, u"ddd", buf, 64);
    RECT r{g.gridX + c * g.cellW, g.titleH, g.gridX + (c + 1) * g.cellW, g.gridY};
    // n counts the terminating null and is 0 on failure, so the label is one character or empty.
    DrawLabel(dc, std::u16string(buf, buf + std::min(std::max(n - 1, 0), 1)), r, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
              Font(), text);
  }
  // Days.
  const std::int64_t first = FirstCell();
  const std::int64_t selA = dates::DayNumber(sel_), selB = dates::DayNumber(selEnd_), today = dates::DayNumber(TodayDate());
  for (int i = 0; i < 7 * kCalRows; ++i) {
    const SYSTEMTIME d = dates::FromDayNumber(first + i);
    RECT r{g.gridX + (i % 7) * g.cellW, g.gridY + (i / 7) * g.cellH, g.gridX + (i % 7 + 1) * g.cellW,
           g.gridY + (i / 7 + 1) * g.cellH};
    // Day numbers are compared, so a selection that crosses a month's end is marked in one run.
    const bool selected = first + i >= selA && first + i <= selB;
    if (selected) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    if (first + i == today && !(Style() & MCS_NOTODAYCIRCLE)) FrameRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    const bool inMonth = d.wMonth == shown_.wMonth;
    // Selection comes before the other colours; days of other months and days outside the range
    // share the trailing colour.
    const COLORREF c = selected ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                       : inMonth && range_.Contains(d, true) ? text
                                                             : colour(MCSC_TRAILINGTEXT, COLOR_GRAYTEXT);
    const std::u16string num = d.wDay < 10 ? std::u16string(1, static_cast<char16_t>(u'0' + d.wDay))
                                           : std::u16string{static_cast<char16_t>(u'0' + d.wDay / 10),
                                                            static_cast<char16_t>(u'0' + d.wDay % 10)};
    DrawLabel(dc, num, r, DT_CENTER | DT_VCENTER | DT_SINGLELINE, Font(), c);
    // Drawn last, over the fill and the number, and only on the first selected day, from which the
    // keys move.
    if (GetFocus() == hwnd_ && first + i == selA) DrawFocusRect(dc, &r);
  }
  if (!(Style() & MCS_NOTODAY)) {
    const SYSTEMTIME t = TodayDate();
    n = GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &t, nullptr, buf, 64);
    RECT r{kCalMargin, g.todayY, g.width - kCalMargin, g.todayY + g.cellH};
    DrawLabel(dc, u"Today: " + std::u16string(buf, buf + std::max(n - 1, 0)), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE,
              Font(), text);
  }
}

}  // namespace

ControlClass MonthCalClass() {
  // CS_DBLCLKS makes a quick second press arrive as WM_LBUTTONDBLCLK, which is why Handle treats
  // that message as a press.
  return {ICC_DATE_CLASSES, MONTHCAL_CLASSW, ControlProc<MonthCal>, CS_DBLCLKS};
}

}  // namespace win32::comctl
