#include "win32/systime.h"

#include <time.h>

#include "win32/errors.h"
#include "win32/tickclock.h"

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
  y -= m <= 2;
  const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

void CivilFromDays(LONGLONG z, LONGLONG& y, unsigned& m, unsigned& d) {
  z += 719468;
  const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<LONGLONG>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y += m <= 2;
}

const LONGLONG kDays1601 = DaysFromCivil(1601, 1, 1);  // negative
constexpr ULONGLONG kTicksPerMs = 10000;
constexpr ULONGLONG kTicksPerDay = 864000000000ull;

bool IsLeap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

void FromTm(const tm& t, long nsec, LPSYSTEMTIME st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nsec / 1000000);
}

// The process time zone's offset from UTC now, in 100 ns intervals (east of UTC positive).
LONGLONG CurrentUtcOffset() {
  time_t now = ::time(nullptr);
  tm local;
  ::localtime_r(&now, &local);
  return static_cast<LONGLONG>(local.tm_gmtoff) * 10000000LL;
}

BOOL Shift(const FILETIME* in, LPFILETIME out, LONGLONG delta) {
  if (!in || !out) return win32::Fail(ERROR_INVALID_PARAMETER);
  LONGLONG v = static_cast<LONGLONG>(win32::FileTimeToU64(*in));
  LONGLONG r;
  if (__builtin_add_overflow(v, delta, &r) || r < 0) return win32::Fail(ERROR_INVALID_PARAMETER);
  *out = win32::U64ToFileTime(static_cast<ULONGLONG>(r));
  return TRUE;
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME st) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  ::gmtime_r(&ts.tv_sec, &t);
  FromTm(t, ts.tv_nsec, st);
}

void GetLocalTime(LPSYSTEMTIME st) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  tm t;
  ::localtime_r(&ts.tv_sec, &t);
  FromTm(t, ts.tv_nsec, st);
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  ULONGLONG v = win32::kUnixEpochAsFileTime + static_cast<ULONGLONG>(ts.tv_sec) * 10000000ull +
                static_cast<ULONGLONG>(ts.tv_nsec) / 100u;
  *ft = win32::U64ToFileTime(v);
}

DWORD GetTickCount() { return static_cast<DWORD>(win32::TickClockNow()); }
ULONGLONG GetTickCount64() { return win32::TickClockNow(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return win32::Fail(ERROR_INVALID_PARAMETER);
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  count->QuadPart = static_cast<LONGLONG>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
  return TRUE;
}

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return win32::Fail(ERROR_INVALID_PARAMETER);
  frequency->QuadPart = 1000000000LL;
  return TRUE;
}

BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st) {
  if (!ft || !st) return win32::Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG v = win32::FileTimeToU64(*ft);
  if (v > 0x7FFFFFFFFFFFFFFFull) return win32::Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG days = v / kTicksPerDay;
  ULONGLONG rest = v % kTicksPerDay;
  LONGLONG y;
  unsigned m, d;
  CivilFromDays(static_cast<LONGLONG>(days) + kDays1601, y, m, d);
  st->wYear = static_cast<WORD>(y);
  st->wMonth = static_cast<WORD>(m);
  st->wDay = static_cast<WORD>(d);
  st->wDayOfWeek = static_cast<WORD>((days + 1) % 7);  // 1601-01-01 was a Monday
  ULONGLONG ms = rest / kTicksPerMs;
  st->wHour = static_cast<WORD>(ms / 3600000);
  st->wMinute = static_cast<WORD>(ms / 60000 % 60);
  st->wSecond = static_cast<WORD>(ms / 1000 % 60);
  st->wMilliseconds = static_cast<WORD>(ms % 1000);
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  if (!st || !ft) return win32::Fail(ERROR_INVALID_PARAMETER);
  if (st->wYear < 1601 || st->wYear > 30827 || st->wMonth < 1 || st->wMonth > 12 ||
      st->wDay < 1 || st->wDay > DaysInMonth(st->wYear, st->wMonth) || st->wHour > 23 ||
      st->wMinute > 59 || st->wSecond > 59 || st->wMilliseconds > 999)
    return win32::Fail(ERROR_INVALID_PARAMETER);
  ULONGLONG days = static_cast<ULONGLONG>(DaysFromCivil(st->wYear, st->wMonth, st->wDay) - kDays1601);
  ULONGLONG ms = ((ULONGLONG(st->wHour) * 60 + st->wMinute) * 60 + st->wSecond) * 1000 +
                 st->wMilliseconds;
  *ft = win32::U64ToFileTime(days * kTicksPerDay + ms * kTicksPerMs);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  return Shift(utc, local, CurrentUtcOffset());
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  return Shift(local, utc, -CurrentUtcOffset());
}

LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = win32::FileTimeToU64(*a), y = win32::FileTimeToU64(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
