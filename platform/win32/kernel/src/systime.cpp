/*
 * Converts between the system clocks, FILETIME and SYSTEMTIME. Wall time is handled as a signed
 * count of 100 ns ticks in the FILETIME epoch, and the calendar helpers turn that count into date
 * fields and back. A replacement wall clock, when installed, takes the place of the system clock
 * for both reading and setting. Tick counts come from the tick clock, while the performance
 * counter reads the monotonic clock directly.
 */
#include "win32/systime.h"

#include <errno.h>
#include <time.h>

#include <cstdint>

#include "win32/calendar.h"
#include "win32/errors.h"
#include "win32/tickclock.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace win32 {
std::function<std::time_t()> WallClockReplacement();  // wallclock.cpp
}

namespace {

namespace cal = win32::calendar;

// A replacement clock counts whole seconds, so its ticks have no fraction; the real clock adds its
// nanoseconds divided by 100.
std::int64_t NowTicks() {
  if (const auto fixed = win32::WallClockReplacement())
    return (static_cast<std::int64_t>(fixed()) + cal::kUnixEpochSeconds) * cal::kTicksPerSecond;
  timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return (static_cast<std::int64_t>(ts.tv_sec) + cal::kUnixEpochSeconds) * cal::kTicksPerSecond +
         ts.tv_nsec / 100;
}

// The process zone's offset from UTC now (local - UTC), in 100 ns intervals.
std::int64_t CurrentUtcOffset() {
  TIME_ZONE_INFORMATION tzi;
  DWORD id = GetTimeZoneInformation(&tzi);
  // Bias is UTC minus local in minutes, hence the sign change below. With Bias -60 and
  // DaylightBias -60, summer time gives -120 and so an offset of +120 minutes.
  LONG bias = tzi.Bias + (id == TIME_ZONE_ID_DAYLIGHT ? tzi.DaylightBias : tzi.StandardBias);
  return -static_cast<std::int64_t>(bias) * cal::kTicksPerMinute;
}

// Moves a file time by delta ticks and writes out only on success. A result below zero is refused,
// such as time 0 with a negative delta.
BOOL Shift(const FILETIME* in, LPFILETIME out, std::int64_t delta) {
  if (!in || !out) return win32::Fail(ERROR_INVALID_PARAMETER);
  std::int64_t v = static_cast<std::int64_t>(win32::FileTimeToU64(*in));
  std::int64_t r;
  if (__builtin_add_overflow(v, delta, &r) || r < 0) return win32::Fail(ERROR_INVALID_PARAMETER);
  *out = win32::U64ToFileTime(static_cast<ULONGLONG>(r));
  return TRUE;
}

}  // namespace

void GetSystemTime(LPSYSTEMTIME st) { cal::FromTicks(NowTicks(), *st); }

void GetLocalTime(LPSYSTEMTIME st) { cal::FromTicks(NowTicks() + CurrentUtcOffset(), *st); }

BOOL SetSystemTime(const SYSTEMTIME* st) {
  std::int64_t ticks;
  if (!st || !cal::ToTicks(*st, ticks)) return win32::Fail(ERROR_INVALID_PARAMETER);
  const std::int64_t since_1970 = ticks - cal::kUnixEpochSeconds * cal::kTicksPerSecond;
  // Splits the ticks into seconds and a rest: 15000000 ticks give 1 s here and 5000000 * 100 =
  // 500000000 ns below.
  const std::time_t seconds = static_cast<std::time_t>(since_1970 / cal::kTicksPerSecond);
  if (win32::WallClockReplacement()) {
    // With a replacement in place the machine's clock is left alone. The new clock stands still at
    // the given second, and the milliseconds are dropped.
    win32::SetWallClock([seconds] { return seconds; });
    return TRUE;
  }
  timespec ts{};
  ts.tv_sec = seconds;
  ts.tv_nsec = static_cast<long>(since_1970 % cal::kTicksPerSecond) * 100;
  if (::clock_settime(CLOCK_REALTIME, &ts) != 0)
    return win32::Fail(errno == EPERM ? ERROR_PRIVILEGE_NOT_HELD : ERROR_INVALID_PARAMETER);
  return TRUE;
}

void GetSystemTimeAsFileTime(LPFILETIME ft) {
  *ft = win32::U64ToFileTime(static_cast<ULONGLONG>(NowTicks()));
}

// The cast keeps the low 32 bits, so the value wraps to 0 after about 49.7 days.
DWORD GetTickCount() { return static_cast<DWORD>(win32::TickClockNow()); }
ULONGLONG GetTickCount64() { return win32::TickClockNow(); }

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return win32::Fail(ERROR_INVALID_PARAMETER);
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // Counts nanoseconds, which must agree with the frequency of 1000000000 reported by
  // QueryPerformanceFrequency. Neither replacement clock affects it.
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
  SYSTEMTIME out;
  // A value with the top bit set would turn negative in the signed cast, so it is refused first.
  // The result goes through a local, leaving *st untouched on failure.
  if (v > 0x7FFFFFFFFFFFFFFFull || !cal::FromTicks(static_cast<std::int64_t>(v), out))
    return win32::Fail(ERROR_INVALID_PARAMETER);
  *st = out;
  return TRUE;
}

BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft) {
  std::int64_t ticks;
  if (!st || !ft || !cal::ToTicks(*st, ticks)) return win32::Fail(ERROR_INVALID_PARAMETER);
  *ft = win32::U64ToFileTime(static_cast<ULONGLONG>(ticks));
  return TRUE;
}

// Uses the offset in force now, not the one at the date being converted: a July time converted in
// January is shifted by the winter offset.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local) {
  return Shift(utc, local, CurrentUtcOffset());
}

BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc) {
  return Shift(local, utc, -CurrentUtcOffset());
}

// Compares as unsigned 64-bit numbers; both pointers are dereferenced unchecked and must not be
// null.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b) {
  ULONGLONG x = win32::FileTimeToU64(*a), y = win32::FileTimeToU64(*b);
  return x < y ? -1 : (x > y ? 1 : 0);
}
