/*
 * Converts between calendar fields and 100-ns ticks by way of a day number counted from
 * 1601-01-01. ToTicks checks the fields, then uses DaysFromCivil; FromTicks runs the same
 * arithmetic backwards and adds the weekday. Both directions share the offset 584694, so a change
 * to one must be matched in the other.
 */
#include "win32/calendar.h"

namespace win32::calendar {
namespace {
// The last year that fits completely into a signed 64-bit tick count, which runs out during 30828.
constexpr int kMaxYear = 30827;
}

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// Years start in March here, which puts the leap day at the end. For 1601-01-01: y = 1600, era =
// 4, yoe = 0, mp = 10, doy = 306, and 4 * 146097 + 306 = 584694, so the result is 0.
std::int64_t DaysFromCivil(int year, int month, int day) {
  // Days from 0000-03-01 by eras of 400 years, then moved to the 1601 origin.
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Rounds down for negative years too: y = -1 gives era -1 and yoe 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t from_0000_03_01 = era * 146097 + doe;
  constexpr std::int64_t k1601 = 584'694;  // 1601-01-01 counted the same way
  return from_0000_03_01 - k1601;
}

int WeekdayOfDays(std::int64_t days) {
  // 1601-01-01 was a Monday.
  const std::int64_t w = (days + 1) % 7;
  // The remainder takes the sign of the dividend: day -2 gives -1, which becomes 6, a Saturday.
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// On refusal ticks is left untouched. The month is checked before DaysInMonth is asked about the
// day.
bool ToTicks(const SYSTEMTIME& st, std::int64_t& ticks) {
  if (st.wYear < 1601 || st.wYear > kMaxYear || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
      st.wDay > DaysInMonth(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
      st.wSecond > 59 || st.wMilliseconds > 999)
    return false;
  const std::int64_t days = DaysFromCivil(st.wYear, st.wMonth, st.wDay);
  const std::int64_t seconds = days * 86'400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
  ticks = seconds * kTicksPerSecond + static_cast<std::int64_t>(st.wMilliseconds) * 10'000;
  return true;
}

bool FromTicks(std::int64_t ticks, SYSTEMTIME& st) {
  if (ticks < 0) return false;
  std::int64_t days = ticks / kTicksPerDay;
  std::int64_t rest = ticks % kTicksPerDay;
  // Civil date from days since 1601-01-01 (inverse of DaysFromCivil).
  const std::int64_t z = days + 584'694;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing: doe 1460, the leap day ending the fourth year, gives
  // 1459 / 365 = 3, where 1460 / 365 would already give 4.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Tested before the first field is stored, so a failed call leaves st unchanged.
  if (year > kMaxYear) return false;
  st.wYear = static_cast<WORD>(year);
  st.wMonth = static_cast<WORD>(month);
  st.wDay = static_cast<WORD>(day);
  st.wDayOfWeek = static_cast<WORD>(WeekdayOfDays(days));
  st.wHour = static_cast<WORD>(rest / (3600 * kTicksPerSecond));
  rest %= 3600 * kTicksPerSecond;
  st.wMinute = static_cast<WORD>(rest / kTicksPerMinute);
  rest %= kTicksPerMinute;
  st.wSecond = static_cast<WORD>(rest / kTicksPerSecond);
  // Ticks below a full millisecond are cut off.
  st.wMilliseconds = static_cast<WORD>((rest % kTicksPerSecond) / 10'000);
  return true;
}

}  // namespace win32::calendar
