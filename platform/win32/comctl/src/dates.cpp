// Date arithmetic shared by the month calendar and the date/time picker.
#include <algorithm>

#include "comctl_internal.h"
#include "win32/calendar.h"
#include "win32/systime.h"

namespace win32::comctl::dates {

// The time of day plays no part, which is what lets DateOf cut a moment down to midnight.
std::int64_t DayNumber(const SYSTEMTIME& st) { return calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay); }

SYSTEMTIME FromDayNumber(std::int64_t days) {
  SYSTEMTIME st{};
  // Days before 1601-01-01 become that day.
  calendar::FromTicks(std::max<std::int64_t>(days, 0) * calendar::kTicksPerDay, st);
  return st;
}

SYSTEMTIME DateOf(const SYSTEMTIME& st) { return FromDayNumber(DayNumber(st)); }

SYSTEMTIME Today() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return DateOf(now);
}

bool Valid(const SYSTEMTIME& st) {
  std::int64_t ticks = 0;
  return calendar::ToTicks(st, ticks);
}

SYSTEMTIME AddMonths(const SYSTEMTIME& st, int months) {
  SYSTEMTIME r = st;
  // Months are counted from year 0, so carries need no special case: January 2024 less one is
  // 24287, giving year 2023 and month 12.
  const int index = st.wYear * 12 + (st.wMonth - 1) + months;
  r.wYear = static_cast<WORD>(std::clamp(index / 12, 1601, 30827));
  r.wMonth = static_cast<WORD>(index % 12 + 1);
  // The year and month must be final here: 31 January 2024 plus one month becomes 29 February.
  r.wDay = static_cast<WORD>(std::min<int>(st.wDay, calendar::DaysInMonth(r.wYear, r.wMonth)));
  r.wDayOfWeek = static_cast<WORD>(calendar::WeekdayOfDays(DayNumber(r)));
  return r;
}

// Goes from the largest unit to the smallest; the weekday is left out, so a stale one does not
// matter.
int Compare(const SYSTEMTIME& a, const SYSTEMTIME& b) {
  const WORD SYSTEMTIME::*fields[] = {&SYSTEMTIME::wYear, &SYSTEMTIME::wMonth, &SYSTEMTIME::wDay, &SYSTEMTIME::wHour,
                                      &SYSTEMTIME::wMinute, &SYSTEMTIME::wSecond, &SYSTEMTIME::wMilliseconds};
  for (auto f : fields)
    if (a.*f != b.*f) return a.*f < b.*f ? -1 : 1;
  return 0;
}

bool Range::Set(DWORD f, const SYSTEMTIME* limits) {
  // All checks come before the first write, so a refused call leaves the old limits. A limit that
  // f does not name is dropped.
  if ((f & (GDTR_MIN | GDTR_MAX)) && !limits) return false;
  if ((f & GDTR_MIN) && !Valid(limits[0])) return false;
  if ((f & GDTR_MAX) && !Valid(limits[1])) return false;
  flags = f & (GDTR_MIN | GDTR_MAX);
  if (flags & GDTR_MIN) min = limits[0];
  if (flags & GDTR_MAX) max = limits[1];
  return true;
}

// The buffer must hold two entries, because an unset limit is written as zeros.
DWORD Range::Get(SYSTEMTIME* limits) const {
  if (limits) {
    limits[0] = (flags & GDTR_MIN) ? min : SYSTEMTIME{};
    limits[1] = (flags & GDTR_MAX) ? max : SYSTEMTIME{};
  }
  return flags;
}

// With wholeDays a value on the limit's own day passes with its time kept, while a value moved to
// a limit gets midnight.
SYSTEMTIME Range::Clamp(const SYSTEMTIME& st, bool wholeDays) const {
  auto key = [wholeDays](const SYSTEMTIME& t) { return wholeDays ? DateOf(t) : t; };
  if ((flags & GDTR_MIN) && Compare(key(st), key(min)) < 0) return wholeDays ? DateOf(min) : min;
  if ((flags & GDTR_MAX) && Compare(key(st), key(max)) > 0) return wholeDays ? DateOf(max) : max;
  return st;
}

// Both limits are inside the range.
bool Range::Contains(const SYSTEMTIME& st, bool wholeDays) const {
  auto key = [wholeDays](const SYSTEMTIME& t) { return wholeDays ? DateOf(t) : t; };
  if ((flags & GDTR_MIN) && Compare(key(st), key(min)) < 0) return false;
  return !((flags & GDTR_MAX) && Compare(key(st), key(max)) > 0);
}

}  // namespace win32::comctl::dates
