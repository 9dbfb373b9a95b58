/*
 * Converts dates between SmiDate, SYSTEMTIME and a count of seconds, and shifts them between UTC
 * and the local time of a given Windows time zone. Zone shifts go through 64-bit ticks of
 * win32::calendar, which does the carries into day, month and year. CompareWithTransition places a
 * date against a zone's changeover rule, and both zone conversions choose daylight or standard
 * time from its result. Its -2 means a failed calendar conversion and has to be tested before the
 * sign is used.
 */
#include "tpxclient/smi_date.h"

#include "win32/calendar.h"

namespace {

using win32::calendar::kTicksPerMinute;
using win32::calendar::kTicksPerSecond;

bool NoDaylightTime(const TIME_ZONE_INFORMATION& zone) {
  return zone.StandardDate.wMonth == 0 && zone.DaylightDate.wMonth == 0;
}

// Southern zone: its daylight period spans the turn of the year. -2 on a failed comparison.
int Hemisphere(const TIME_ZONE_INFORMATION& zone) {
  // The months decide unless they are equal. Only then is the weekday rule worked out, so -2 can
  // come up only for two changeovers in one month.
  return CompareWithTransition(zone.DaylightDate, zone.StandardDate);
}

// A Windows bias is UTC minus local time in minutes, so callers add it to reach UTC and negate it
// to reach local time.
bool Shift(std::int64_t ticks, std::int64_t minutes, SYSTEMTIME& out) {
  return win32::calendar::FromTicks(ticks + minutes * kTicksPerMinute, out);
}

}  // namespace

int UTC_DaysInMonth(int century, int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  // A year ending in 00 is leap when its century divides by 4: 1900 gives 19 % 4 = 3 and 28 days,
  // 2000 gives 20 % 4 = 0 and 29.
  const int leap_base = year == 0 ? century : year;
  return days[month - 1] + (month == 2 && leap_base % 4 == 0 ? 1 : 0);
}

bool UTC_IsValid(const SmiDate& d) {
  return d.century * 100 + d.year > 1600 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= UTC_DaysInMonth(d.century, d.year, d.month) && d.hour >= 0 && d.hour <= 23 &&
         d.minute >= 0 && d.minute <= 59 && d.second >= 0 && d.second <= 59 && d.mark == 0;
}

// The mark is dropped, so the caller has to remember which clock the fields belong to.
void SmiDateToSystemTime(const SmiDate& d, SYSTEMTIME& st) {
  st = SYSTEMTIME{};
  st.wYear = static_cast<WORD>(d.century * 100 + d.year);
  st.wMonth = static_cast<WORD>(d.month);
  st.wDay = static_cast<WORD>(d.day);
  st.wHour = static_cast<WORD>(d.hour);
  st.wMinute = static_cast<WORD>(d.minute);
  st.wSecond = static_cast<WORD>(d.second);
}

void SmiDateFromSystemTime(const SYSTEMTIME& st, SmiDate& d, std::int8_t mark) {
  d.century = static_cast<std::int8_t>(st.wYear / 100);
  d.year = static_cast<std::int8_t>(st.wYear % 100);
  d.month = static_cast<std::int8_t>(st.wMonth);
  d.day = static_cast<std::int8_t>(st.wDay);
  d.hour = static_cast<std::int8_t>(st.wHour);
  d.minute = static_cast<std::int8_t>(st.wMinute);
  d.second = static_cast<std::int8_t>(st.wSecond);
  d.mark = mark;
}

bool SystemTimeToSeconds(const SYSTEMTIME& st, std::int64_t& seconds) {
  std::int64_t ticks;
  if (!win32::calendar::ToTicks(st, ticks)) return false;
  seconds = ticks / kTicksPerSecond;
  return true;
}

bool SecondsToSystemTime(std::int64_t seconds, SYSTEMTIME& st) {
  // Tested before the multiplication, because a larger count would overflow 64 bits.
  if (seconds < 0 || seconds > INT64_MAX / kTicksPerSecond) return false;
  return win32::calendar::FromTicks(seconds * kTicksPerSecond, st);
}

// Returns -1, 0 or 1 for before, at or after the changeover. The rule names a weekday and its
// occurrence in the month, with 5 for the last one, so the day is worked out for the year of when.
int CompareWithTransition(const SYSTEMTIME& when, const SYSTEMTIME& rule) {
  if (when.wMonth < rule.wMonth) return -1;
  if (when.wMonth > rule.wMonth) return 1;

  SYSTEMTIME work = when;
  work.wDay = 1;
  std::int64_t ticks;
  if (rule.wDay == 5) {
    // The last day of the month: day 1 of the next month, one day back.
    if (work.wMonth == 12) {
      work.wMonth = 1;
      ++work.wYear;
    } else {
      ++work.wMonth;
    }
    if (!win32::calendar::ToTicks(work, ticks)) return -2;
    ticks -= win32::calendar::kTicksPerDay;
  } else if (!win32::calendar::ToTicks(work, ticks)) {
    return -2;
  }
  // Converting back fills in the weekday of the anchor day.
  if (!win32::calendar::FromTicks(ticks, work)) return -2;

  const int weekday = work.wDayOfWeek;
  int day;
  if (rule.wDay == 5) {
    // Last Sunday of October 2024: the 31st is a Thursday (4), so 31 + 0 - 4 = 27. A Friday rule
    // gives 31 + 5 - 4 = 32, past the month, and 7 less is 25.
    day = work.wDay + rule.wDayOfWeek - weekday;
    if (weekday < rule.wDayOfWeek) day -= 7;
  } else {
    // Second Sunday of March 2024: the 1st is a Friday (5), so 1 + 0 - 5 = -4, plus 7 is the 3rd,
    // plus one week is the 10th.
    day = 1 + rule.wDayOfWeek - weekday;
    if (rule.wDayOfWeek < weekday) day += 7;
    day += 7 * (rule.wDay - 1);
  }

  const int fields[][2] = {{when.wDay, day},
                           {when.wHour, rule.wHour},
                           {when.wMinute, rule.wMinute},
                           {when.wSecond, rule.wSecond},
                           {when.wMilliseconds, rule.wMilliseconds}};
  for (const auto& f : fields) {
    if (f[0] < f[1]) return -1;
    if (f[0] > f[1]) return 1;
  }
  return 0;
}

bool GetLocalBias(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& local, LONG& bias) {
  bias = zone.Bias;
  if (NoDaylightTime(zone)) return true;
  const int south = Hemisphere(zone);
  if (south == -2) return false;
  const int a = CompareWithTransition(local, zone.DaylightDate);
  if (a == -2) return false;
  if (south <= 0 && a < 0) {
    bias += zone.StandardBias;
    return true;
  }
  // In a southern zone daylight time runs from its start to the end of the year; the months before
  // that are settled by the standard start below.
  if (south > 0 && a >= 0) {
    bias += zone.DaylightBias;
    return true;
  }
  const int b = CompareWithTransition(local, zone.StandardDate);
  if (b == -2) return false;
  bias += b >= 0 ? zone.StandardBias : zone.DaylightBias;
  return true;
}

bool LocalToUtcSystemTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& local,
                          SYSTEMTIME& utc, std::int8_t mark) {
  std::int64_t ticks;
  if (!win32::calendar::ToTicks(local, ticks)) return false;
  LONG bias;
  // The mark settles the hour that occurs twice when daylight time ends; without one of these two
  // marks the zone's rule decides.
  if (mark == kSmiDateLocalDaylight) {
    bias = zone.DaylightBias + zone.Bias;
  } else if (mark == kSmiDateLocalStandard) {
    bias = zone.StandardBias + zone.Bias;
  } else if (!GetLocalBias(zone, local, bias)) {
    return false;
  }
  return Shift(ticks, bias, utc);
}

bool UtcToLocalSystemTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc,
                          SYSTEMTIME& local, BYTE& daylight) {
  daylight = 0;
  std::int64_t ticks;
  if (!win32::calendar::ToTicks(utc, ticks)) return false;
  SYSTEMTIME standard_time, daylight_time;
  if (!Shift(ticks, -(zone.Bias + zone.StandardBias), standard_time) ||
      !Shift(ticks, -(zone.Bias + zone.DaylightBias), daylight_time))
    return false;
  if (NoDaylightTime(zone)) {
    local = standard_time;
    return true;
  }
  const int south = Hemisphere(zone);
  if (south == -2) return false;
  const int a = CompareWithTransition(standard_time, zone.DaylightDate);
  if (a == -2) return false;
  bool is_daylight;
  if (south > 0 && a >= 0) {
    is_daylight = true;
  } else if (south <= 0 && a < 0) {
    is_daylight = false;
  } else {
    const int b = CompareWithTransition(standard_time, zone.StandardDate);
    if (b == -2) return false;
    is_daylight = b < 0;
    // With a bias of -60, a daylight bias of -60 and a standard start at 03:00, 01:30 UTC on that
    // day is 02:30 standard but 03:30 daylight, so standard time is chosen.
    if (is_daylight) {
      // The standard start is given on the daylight clock: in the hour before it on the standard
      // clock, the daylight clock has already reached it and standard time applies.
      const int later = daylight_time.wYear > standard_time.wYear
                            ? 1
                            : CompareWithTransition(daylight_time, zone.StandardDate);
      if (later == -2) return false;
      if (later >= 0) is_daylight = false;
    }
  }
  local = is_daylight ? daylight_time : standard_time;
  daylight = is_daylight ? 1 : 0;
  return true;
}
