// System time: UTC and local calendar time, FILETIME (100 ns since 1601-01-01 UTC) and its
// conversions, the tick count (see tickclock.h) and the performance counter.
#pragma once

#include "win32/errors.h"
#include "win32/types.h"

void GetSystemTime(LPSYSTEMTIME st);
void GetLocalTime(LPSYSTEMTIME st);
void GetSystemTimeAsFileTime(LPFILETIME ft);
// Sets the clock to a UTC time (wDayOfWeek ignored). An invalid time fails with
// ERROR_INVALID_PARAMETER; a process that may not set the system clock fails with
// ERROR_PRIVILEGE_NOT_HELD. While a replacement wall clock is set (wallclock.h), only that clock
// is set: it then stands at the new time.
BOOL SetSystemTime(const SYSTEMTIME* st);

// Milliseconds of the tick clock; GetTickCount wraps after 49.7 days as on Windows.
DWORD GetTickCount();
ULONGLONG GetTickCount64();

// The real monotonic clock in nanoseconds (frequency 1,000,000,000); never fails.
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);

// Times past the end of year 30827, and calendar dates that do not exist or lie outside the
// years 1601 to 30827, fail with ERROR_INVALID_PARAMETER. wDayOfWeek is ignored on input.
BOOL FileTimeToSystemTime(const FILETIME* ft, LPSYSTEMTIME st);
BOOL SystemTimeToFileTime(const SYSTEMTIME* st, LPFILETIME ft);

// Shift by the process time zone's current offset from UTC (see timezone.h), as Windows does:
// the offset in force now, not the one in force at the converted time. GetLocalTime uses the
// same zone.
BOOL FileTimeToLocalFileTime(const FILETIME* utc, LPFILETIME local);
BOOL LocalFileTimeToFileTime(const FILETIME* local, LPFILETIME utc);

// -1, 0 or 1 as the first time is earlier, equal or later.
LONG CompareFileTime(const FILETIME* a, const FILETIME* b);

namespace win32 {
// FILETIME <-> 64-bit count of 100 ns intervals.
inline ULONGLONG FileTimeToU64(const FILETIME& ft) {
  return (ULONGLONG(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
inline FILETIME U64ToFileTime(ULONGLONG v) {
  return FILETIME{static_cast<DWORD>(v & 0xFFFFFFFFu), static_cast<DWORD>(v >> 32)};
}
// 100 ns intervals between 1601-01-01 and 1970-01-01.
inline constexpr ULONGLONG kUnixEpochAsFileTime = 116444736000000000ull;
}  // namespace win32
