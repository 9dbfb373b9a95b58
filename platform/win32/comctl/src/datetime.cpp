// The date/time picker. The picture is split into fields (runs of one pattern letter) and
// literals; each field's text comes from GetDateFormat/GetTimeFormat with that field alone, so
// names and digits follow the locale. Layout: [check box 13 px + 4] fields from x 4, and at the
// right the up-down arrows (DTS_UPDOWN) or the drop-down button, as wide as a scroll bar.
#include "win32/datetime.h"

#include <algorithm>
#include <string>
#include <vector>

#include "comctl_internal.h"
#include "win32/calendar.h"
#include "win32/datefmt.h"
#include "win32/sysmetrics.h"
#include "win32/systime.h"

namespace win32::comctl {

namespace {

constexpr int kPickMargin = 4;
constexpr int kPickCheck = 13;

enum class PickKind { Literal, Day, Weekday, Month, Year, Era, Hour12, Hour24, Minute, Second, AmPm };

struct PickField {
  PickKind kind = PickKind::Literal;
  std::u16string picture;  // the run of letters, or the literal text
  // SetPicture, MoveFocus and the mouse press move the focus only to fields that pass this test,
  // so focus_ is either -1 or the index of an editable field.
  bool Editable() const { return kind != PickKind::Literal && kind != PickKind::Weekday && kind != PickKind::Era; }
};

// Turns a picture into fields in display order: "dd.MM.yyyy" gives day, ".", month, "." and year.
// One or two d are the day number, three or more the weekday name.
std::vector<PickField> PickParse(const std::u16string& picture) {
  std::vector<PickField> out;
  for (const DatePictureToken& t : SplitDatePicture(picture, u"dMyghHmst")) {
    PickKind k = PickKind::Literal;
    switch (t.letter) {
      case 0: out.push_back({PickKind::Literal, t.text}); continue;
      case u'd': k = t.count >= 3 ? PickKind::Weekday : PickKind::Day; break;
      case u'M': k = PickKind::Month; break;
      case u'y': k = PickKind::Year; break;
      case u'g': k = PickKind::Era; break;
      case u'h': k = PickKind::Hour12; break;
      case u'H': k = PickKind::Hour24; break;
      case u'm': k = PickKind::Minute; break;
      case u's': k = PickKind::Second; break;
      // Only t is left of the letters passed to the splitter.
      default: k = PickKind::AmPm; break;
    }
    // The run is rebuilt at its full length, because the count chooses the form: MM is a number,
    // MMMM a name.
    out.push_back({k, std::u16string(static_cast<std::size_t>(t.count), t.letter)});
  }
  return out;
}

// One SYSTEMTIME holds the value, and the fields are views of it whose text is made afresh on each
// use. User input builds a changed copy, Apply corrects and stores it, and Changed repaints and
// tells the parent. Messages from the program store the value themselves and send no notification.
class DateTimePicker : public Control {
 public:
  explicit DateTimePicker(HWND h) : Control(h) {
    GetLocalTime(&time_);
    // No field can show or edit milliseconds.
    time_.wMilliseconds = 0;
  }
  LRESULT Handle(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  bool ShowNone() const { return (Style() & DTS_SHOWNONE) != 0; }
  std::u16string DefaultPicture() const {
    LocaleDatePictures p{};
    // Fixed pictures stand in when the locale's cannot be read.
    if (!GetLocaleDatePictures(LOCALE_USER_DEFAULT, &p)) p = {u"dd.MM.yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss"};
    // DTS_TIMEFORMAT shares a bit with DTS_UPDOWN, and the century form shares one with
    // DTS_LONGDATEFORMAT, so those two forms are compared as values rather than tested as bits.
    const DWORD s = Style() & 0x000D;
    if (s == DTS_TIMEFORMAT) return p.time;
    if ((Style() & DTS_LONGDATEFORMAT) && s != DTS_SHORTDATECENTURYFORMAT) return p.longDate;
    // For the century form "dd.MM.yy" becomes "dd.MM.yyyy"; a picture that already has four y is
    // left alone.
    std::u16string shortDate = p.shortDate;
    // The century form shows four year digits whatever the locale's short form has.
    if (s == DTS_SHORTDATECENTURYFORMAT && shortDate.find(u"yyyy") == std::u16string::npos)
      if (const auto at = shortDate.find(u"yy"); at != std::u16string::npos) shortDate.replace(at, 2, u"yyyy");
    return shortDate;
  }
  // Old focus and typed digits refer to the old field list, so both start over: focus goes to the
  // first editable field, or to -1 when there is none, and then Step and Digit do nothing.
  void SetPicture(const std::u16string& picture) {
    fields_ = PickParse(picture);
    focus_ = -1;
    for (std::size_t i = 0; i < fields_.size(); ++i)
      if (fields_[i].Editable()) {
        focus_ = static_cast<int>(i);
        break;
      }
    typed_ = typedCount_ = 0;
    Redraw();
  }
  std::u16string FieldText(const PickField& f) const {
    if (f.kind == PickKind::Literal) return f.picture;
    WCHAR buf[80];
    const bool timeField = f.kind == PickKind::Hour12 || f.kind == PickKind::Hour24 || f.kind == PickKind::Minute ||
                           f.kind == PickKind::Second || f.kind == PickKind::AmPm;
    const int n = timeField ? GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &time_, f.picture.c_str(), buf, 80)
                            : GetDateFormatW(LOCALE_USER_DEFAULT, 0, &time_, f.picture.c_str(), buf, 80);
    // The returned length counts the terminator, hence n - 1; a failed call gives 0 and an empty
    // text of no width.
    return n > 0 ? std::u16string(buf, buf + n - 1) : std::u16string();
  }
  // 4 without the check box, 4 + 13 + 4 = 21 with it.
  int FieldsLeft() const { return kPickMargin + (ShowNone() ? kPickCheck + 4 : 0); }
  int ButtonWidth() const { return GetSystemMetrics(SM_CXVSCROLL); }
  // Field rectangles along the control.
  std::vector<RECT> FieldRects() const {
    RECT cr;
    GetClientRect(hwnd_, &cr);
    std::vector<RECT> out;
    int x = FieldsLeft();
    for (const PickField& f : fields_) {
      const int w = MeasureText(hwnd_, Font(), FieldText(f)).cx;
      out.push_back({x, 0, x + w, cr.bottom});
      x += w;
    }
    return out;
  }
  // Called for user changes only. The time is sent along even when the flag says GDT_NONE.
  void Changed() {
    Redraw();
    NMDATETIMECHANGE nm{};
    nm.dwFlags = valid_ ? GDT_VALID : GDT_NONE;
    nm.st = time_;
    Notify(&nm.nmhdr, DTN_DATETIMECHANGE);
  }
  // Puts a candidate value in place when the calendar and the range take it.
  bool Apply(SYSTEMTIME t) {
    // A day too large for the month is cut, so stepping from 31 March to April gives 30 April
    // instead of being refused.
    const int days = calendar::DaysInMonth(t.wYear, t.wMonth);
    if (days > 0 && t.wDay > days) t.wDay = static_cast<WORD>(days);
    if (!dates::Valid(t)) return false;
    // Clamping may bring the candidate back to the present value, which the comparison below then
    // reports as no change.
    t = range_.Clamp(t, false);
    std::int64_t ticks = 0;
    calendar::ToTicks(t, ticks);
    // Going through ticks and back fills in the weekday, which the candidate still has from the
    // old date and which the weekday field shows.
    calendar::FromTicks(ticks, t);  // the weekday
    // False also means that nothing changed, so callers send no notification for it.
    if (dates::Compare(t, time_) == 0) return false;
    time_ = t;
    return true;
  }
  // Steps the focused field by delta, wrapping within the field (years do not wrap).
  void Step(int delta) {
    if (focus_ < 0 || !valid_) return;
    SYSTEMTIME t = time_;
    // The remainder can be negative in C++, so the span is added before the second one. In a 31
    // day month, day 1 less one gives -1, then 30, then day 31; day 31 plus one gives 0 and day 1.
    auto wrap = [delta](int v, int lo, int hi) { return lo + ((v - lo + delta) % (hi - lo + 1) + (hi - lo + 1)) % (hi - lo + 1); };
    switch (fields_[static_cast<std::size_t>(focus_)].kind) {
      case PickKind::Day: t.wDay = static_cast<WORD>(wrap(t.wDay, 1, calendar::DaysInMonth(t.wYear, t.wMonth))); break;
      // Wraps from December to January within the same year.
      case PickKind::Month: t.wMonth = static_cast<WORD>(wrap(t.wMonth, 1, 12)); break;
      // At either end the year stays put, and Apply finds no change to report.
      case PickKind::Year: t.wYear = static_cast<WORD>(std::clamp(t.wYear + delta, 1601, 9999)); break;
      // Both hour forms step through all 24 hours, so 11 AM goes on to 12 PM.
      case PickKind::Hour12:
      case PickKind::Hour24: t.wHour = static_cast<WORD>(wrap(t.wHour, 0, 23)); break;
      case PickKind::Minute: t.wMinute = static_cast<WORD>(wrap(t.wMinute, 0, 59)); break;
      case PickKind::Second: t.wSecond = static_cast<WORD>(wrap(t.wSecond, 0, 59)); break;
      // Twelve hours on or back is the same hour, so the sign of delta does not matter.
      case PickKind::AmPm: t.wHour = static_cast<WORD>((t.wHour + 12) % 24); break;
      default: return;
    }
    // A step ends the number being typed.
    typed_ = typedCount_ = 0;
    if (Apply(t)) Changed();
  }
  // A digit typed into the focused field: digits gather until the field is full.
  void Digit(int d) {
    if (focus_ < 0 || !valid_) return;
    const PickKind k = fields_[static_cast<std::size_t>(focus_)].kind;
    const int width = k == PickKind::Year ? 4 : 2;
    if (k == PickKind::AmPm || k == PickKind::Literal) return;
    // A full field starts a new number: 1, 2, 3 typed into the day give 1, then 12, then 3.
    if (typedCount_ >= width) typed_ = typedCount_ = 0;
    typed_ = typed_ * 10 + d;
    // The digit is kept even when its value is refused below. A first 0 is no day, but the 5 after
    // it makes 05, which is.
    ++typedCount_;
    SYSTEMTIME t = time_;
    const int v = typed_;
    switch (k) {
      // 31 is let through for any month, since Apply cuts it to the month's length.
      case PickKind::Day: if (v < 1 || v > 31) return; t.wDay = static_cast<WORD>(v); break;
      case PickKind::Month: if (v < 1 || v > 12) return; t.wMonth = static_cast<WORD>(v); break;
      case PickKind::Year: {
        // Fewer than four digits are read in the current century.
        const int year = typedCount_ <= 2 ? (time_.wYear / 100) * 100 + v : v;
        // Three digits make at most 999 and are refused here, so the value waits for the fourth.
        // From 2024, typing 1995 shows 2001, then 2019, stays there at 199, and ends at 1995.
        if (year < 1601) return;
        t.wYear = static_cast<WORD>(year);
        break;
      }
      // The half of the day is kept: at 15:00 a typed 4 means 16:00. 12 counts as 0, so it gives
      // noon in the afternoon half and midnight in the morning half.
      case PickKind::Hour12: if (v < 1 || v > 12) return; t.wHour = static_cast<WORD>(v % 12 + (time_.wHour >= 12 ? 12 : 0)); break;
      case PickKind::Hour24: if (v > 23) return; t.wHour = static_cast<WORD>(v); break;
      case PickKind::Minute: if (v > 59) return; t.wMinute = static_cast<WORD>(v); break;
      case PickKind::Second: if (v > 59) return; t.wSecond = static_cast<WORD>(v); break;
      default: return;
    }
    if (Apply(t)) Changed();
  }
  // Skips literals and fields that cannot be edited. At the last editable field in that direction
  // nothing changes, not even the typed digits.
  void MoveFocus(int dir) {
    for (int i = focus_ + dir; i >= 0 && i < static_cast<int>(fields_.size()); i += dir)
      if (fields_[static_cast<std::size_t>(i)].Editable()) {
        focus_ = i;
        typed_ = typedCount_ = 0;
        Redraw();
        return;
      }
  }
  void ToggleNone() {
    if (!ShowNone()) return;
    // The time is kept while the box is unchecked, so checking it again brings the old value back.
    valid_ = !valid_;
    Changed();
  }
  void Paint(HDC dc, const RECT& cr) override;

  SYSTEMTIME time_{};
  bool valid_ = true;
  std::vector<PickField> fields_ = {};
  // Set while the program's own picture is in use, so that a style change does not replace it.
  bool pictureSet_ = false;
  int focus_ = -1;
  // The count is kept beside the number because leading zeros do not show in the number.
  int typed_ = 0, typedCount_ = 0;
  dates::Range range_;
  COLORREF mcColours_[6] = {CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT, CLR_DEFAULT};
  HFONT mcFont_ = nullptr;
};

LRESULT DateTimePicker::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      SetPicture(DefaultPicture());
      return 0;
    case WM_STYLECHANGED:
      if (!pictureSet_) SetPicture(DefaultPicture());
      return 0;
    case DTM_GETSYSTEMTIME:
      if (!lp) return GDT_ERROR;
      // The caller's buffer is left untouched in this case.
      if (!valid_) return GDT_NONE;
      *reinterpret_cast<SYSTEMTIME*>(lp) = time_;
      return GDT_VALID;
    case DTM_SETSYSTEMTIME: {
      if (static_cast<LRESULT>(wp) == GDT_NONE) {
        // Only a picker with the check box can be without a value.
        if (!ShowNone()) return FALSE;
        valid_ = false;
        Redraw();
        return TRUE;
      }
      const auto* st = reinterpret_cast<const SYSTEMTIME*>(lp);
      if (static_cast<LRESULT>(wp) != GDT_VALID || !st || !dates::Valid(*st)) return FALSE;
      SYSTEMTIME t = range_.Clamp(*st, false);
      std::int64_t ticks = 0;
      calendar::ToTicks(t, ticks);
      // Clamp may have returned a limit just as the program gave it, so the weekday is worked out
      // after clamping.
      calendar::FromTicks(ticks, t);
      time_ = t;
      valid_ = true;
      Redraw();
      return TRUE;
    }
    case DTM_GETRANGE:
      return range_.Get(reinterpret_cast<SYSTEMTIME*>(lp));
    case DTM_SETRANGE:
      if (!range_.Set(static_cast<DWORD>(wp), reinterpret_cast<const SYSTEMTIME*>(lp))) return FALSE;
      // The value must stay within the new limits; it moves without a notification.
      time_ = range_.Clamp(time_, false);
      Redraw();
      return TRUE;
    case DTM_SETFORMATW: {
      const auto* f = reinterpret_cast<LPCWSTR>(lp);
      // A null picture returns to the default one and lets style changes choose it again.
      pictureSet_ = f != nullptr;
      SetPicture(f ? std::u16string(f) : DefaultPicture());
      return TRUE;
    }
    case DTM_SETMCCOLOR: {
      if (wp >= 6) return static_cast<LRESULT>(CLR_NONE);
      const COLORREF old = mcColours_[wp];
      mcColours_[wp] = static_cast<COLORREF>(lp);
      return old;
    }
    case DTM_GETMCCOLOR:
      return wp < 6 ? static_cast<LRESULT>(mcColours_[wp]) : static_cast<LRESULT>(CLR_NONE);
    case DTM_GETMONTHCAL:
      return 0;  // no drop-down calendar
    case DTM_SETMCFONT:
      mcFont_ = reinterpret_cast<HFONT>(wp);
      return 0;
    case DTM_GETMCFONT:
      return reinterpret_cast<LRESULT>(mcFont_);
    case WM_GETDLGCODE:
      // Without these flags a dialog would use the arrows to move between controls.
      return kDlgcWantArrows | kDlgcWantChars;
    case WM_KEYDOWN:
      switch (static_cast<int>(wp)) {
        case VK_LEFT: MoveFocus(-1); break;
        case VK_RIGHT: MoveFocus(1); break;
        case VK_UP: case VK_ADD: Step(1); break;
        case VK_DOWN: case VK_SUBTRACT: Step(-1); break;
        default: break;
      }
      return 0;
    case WM_CHAR:
      if (wp >= u'0' && wp <= u'9') Digit(static_cast<int>(wp - u'0'));
      else if (wp == u' ') ToggleNone();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {  // a quick second press is a press too
      // Keys go to the window with the focus, and the current field is highlighted only then.
      SetFocus(hwnd_);
      const POINT p{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
      RECT cr;
      GetClientRect(hwnd_, &cr);
      // Only x is tested, so the strip above and below the box toggles it too.
      if (ShowNone() && p.x >= kPickMargin && p.x < kPickMargin + kPickCheck) {
        ToggleNone();
        return 0;
      }
      if ((Style() & DTS_UPDOWN) && p.x >= cr.right - ButtonWidth()) {
        // The upper half steps up; Paint divides the arrows at the same height.
        Step(p.y < cr.bottom / 2 ? 1 : -1);
        return 0;
      }
      const auto rects = FieldRects();
      for (std::size_t i = 0; i < rects.size(); ++i)
        if (fields_[i].Editable() && p.x >= rects[i].left && p.x < rects[i].right) {
          focus_ = static_cast<int>(i);
          typed_ = typedCount_ = 0;
          Redraw();
        }
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      // The highlight depends on the focus, hence the repaint, and a half typed number does not
      // survive the change.
      typed_ = typedCount_ = 0;
      Redraw();
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

// The buttons are drawn last, so they cover any field text that reaches under them.
void DateTimePicker::Paint(HDC dc, const RECT& cr) {
  const bool enabled = IsWindowEnabled(hwnd_) != FALSE;
  FillRect(dc, &cr, GetSysColorBrush(enabled ? COLOR_WINDOW : COLOR_3DFACE));
  if (ShowNone()) {
    RECT box{kPickMargin, (cr.bottom - kPickCheck) / 2, kPickMargin + kPickCheck, (cr.bottom + kPickCheck) / 2};
    DrawFrameControl(dc, &box, DFC_BUTTON, DFCS_BUTTONCHECK | (valid_ ? DFCS_CHECKED : 0) | (enabled ? 0 : DFCS_INACTIVE));
  }
  const auto rects = FieldRects();
  const bool focused = GetFocus() == hwnd_;
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    RECT r = rects[i];
    // While the value is unchecked no field is highlighted, as Step and Digit ignore input then.
    const bool current = focused && valid_ && static_cast<int>(i) == focus_;
    if (current) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
    const COLORREF c = !enabled || !valid_ ? GetSysColor(COLOR_GRAYTEXT)
                       : current          ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                          : GetSysColor(COLOR_WINDOWTEXT);
    // DT_NOPREFIX keeps an ampersand in a literal from turning into an underline.
    DrawLabel(dc, FieldText(fields_[i]), r, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX, Font(), c);
  }
  const int bw = ButtonWidth();
  // DTS_TIMEFORMAT includes the DTS_UPDOWN bit, so a time picker takes this branch.
  if (Style() & DTS_UPDOWN) {
    RECT up{cr.right - bw, 0, cr.right, cr.bottom / 2}, down{cr.right - bw, cr.bottom / 2, cr.right, cr.bottom};
    DrawFrameControl(dc, &up, DFC_SCROLL, DFCS_SCROLLUP | (enabled ? 0 : DFCS_INACTIVE));
    DrawFrameControl(dc, &down, DFC_SCROLL, DFCS_SCROLLDOWN | (enabled ? 0 : DFCS_INACTIVE));
  } else if ((Style() & 0x000D) != DTS_TIMEFORMAT) {
    RECT drop{cr.right - bw, 0, cr.right, cr.bottom};
    DrawFrameControl(dc, &drop, DFC_SCROLL, DFCS_SCROLLCOMBOBOX | (enabled ? 0 : DFCS_INACTIVE));
  }
}

}  // namespace

ControlClass DateTimeClass() {
  // With CS_DBLCLKS the second of two quick presses arrives as WM_LBUTTONDBLCLK, which Handle
  // treats as a press.
  return {ICC_DATE_CLASSES, DATETIMEPICK_CLASSW, ControlProc<DateTimePicker>, CS_DBLCLKS};
}

}  // namespace win32::comctl
