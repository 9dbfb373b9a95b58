/*
 * Converts between SYSTEMTIME and DATE, which counts days from 1899-12-30 with the time of day as
 * a fraction. Both directions pass through a day number relative to 1970-01-01, shifted by
 * kOleEpochDays. Null pointers and dates outside the years 100 to 9999 give FALSE.
 */
#include <cmath>

#include "com/oleauto.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
long long OleDaysFromCivil(long long y, unsigned m, unsigned d) {
  // Years run from March here, which puts the leap day last.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March: 1 May gives (153 * 2 + 2) / 5 = 61.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void OleCivilFromDays(long long z, int* y, unsigned* m, unsigned* d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  *d = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = static_cast<int>(yy + (*m <= 2));
}

bool OleIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned OleDaysInMonth(int y, unsigned m) {
  static constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && OleIsLeap(y) ? 29 : kDays[m - 1];
}

const long long kOleEpochDays = OleDaysFromCivil(1899, 12, 30);
constexpr double kOleMinDate = -657434.0;  // 0100-01-01
constexpr double kOleMaxDate = 2958466.0;  // 10000-01-01, exclusive

}  // namespace

INT SystemTimeToVariantTime(const SYSTEMTIME* st, DATE* pvtime) {
  if (!st || !pvtime) return FALSE;
  if (st->wYear < 100 || st->wYear > 9999 || st->wMonth < 1 || st->wMonth > 12 || st->wDay < 1 ||
      st->wDay > OleDaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 || st->wMinute > 59 ||
      st->wSecond > 59)
    return FALSE;
  const long long days = OleDaysFromCivil(st->wYear, st->wMonth, st->wDay) - kOleEpochDays;
  // Before the epoch the fraction is subtracted: 1899-12-29 06:00 is day -1 and becomes -1.25.
  // Milliseconds are not carried over.
  const double frac = (st->wHour * 3600.0 + st->wMinute * 60.0 + st->wSecond) / 86400.0;
  *pvtime = days >= 0 ? static_cast<double>(days) + frac : static_cast<double>(days) - frac;
  return TRUE;
}

INT VariantTimeToSystemTime(DATE vtime, SYSTEMTIME* st) {
  // The lower limit lies a day further down because -657434.5 is still noon of the first day.
  if (!st || !std::isfinite(vtime) || vtime <= kOleMinDate - 1.0 || vtime >= kOleMaxDate) return FALSE;
  // The whole part names the day (towards zero), the fraction counts forward from its midnight.
  double whole = std::trunc(vtime);
  long long day = static_cast<long long>(whole);
  long long seconds = std::llround(std::fabs(vtime - whole) * 86400.0);
  // Rounding can reach a full day: 0.999999 gives 86400 seconds, which is midnight of the next
  // day. That may leave year 9999, hence the later check.
  if (seconds >= 86400) {
    seconds -= 86400;
    ++day;
  }
  int y;
  unsigned m, d;
  OleCivilFromDays(day + kOleEpochDays, &y, &m, &d);
  if (y < 100 || y > 9999) return FALSE;
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wHour = static_cast<WORD>(seconds / 3600);
  st->wMinute = static_cast<WORD>(seconds / 60 % 60);
  st->wSecond = static_cast<WORD>(seconds % 60);
  st->wMilliseconds = 0;
  // Day 0 gives 6, Saturday. The remainder can be negative for earlier days, so 7 is added.
  long long dow = (day + 6) % 7;  // 1899-12-30 was a Saturday
  st->wDayOfWeek = static_cast<WORD>(dow < 0 ? dow + 7 : dow);
  return TRUE;
}
