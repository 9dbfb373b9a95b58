/*
 * Supplies a time of day that starts from the local time read once at construction and advances by
 * the performance counter, or by the tick count where there is none. The wall clock is not read
 * again, so later clock changes do not move it, and it runs past 24 hours instead of wrapping at
 * midnight.
 */
#include "foundation/timespanserver.h"

#include "win32/systime.h"

namespace Vo {

// The first call constructs the instance and thereby fixes the starting time.
TimeSpanServer& TimeSpanServer::GetInstance() {
  static TimeSpanServer instance;
  return instance;
}

TimeSpanServer::TimeSpanServer() {
  SYSTEMTIME now;
  GetLocalTime(&now);
  TimeSpan start;
  start.Set(0, now.wMilliseconds, now.wSecond, now.wMinute, now.wHour, 0);
  startMicroseconds_ = start.GetTotalMicroseconds();
  startMilliseconds_ = startMicroseconds_ / 1000;
  LARGE_INTEGER f;
  if (QueryPerformanceFrequency(&f) && f.QuadPart > 0) {
    frequency_ = f.QuadPart;
    hasCounter_ = true;
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    startCounter_ = c.QuadPart;
  } else {
    startTickCount_ = GetTickCount();
  }
}

TimeSpan TimeSpanServer::Now() const {
  if (hasCounter_) {
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    const std::int64_t elapsed = c.QuadPart - startCounter_;
    // The factor is negative, so n is minus the elapsed microseconds and subtracting it adds them:
    // 5000000 counts at 10000000 per second give n = -500000.
    const auto n = static_cast<std::int64_t>(static_cast<double>(elapsed) /
                                             static_cast<double>(frequency_) * -1000.0 * 1000.0);
    return TimeSpan(startMicroseconds_ - n);
  }
  // The tick difference is taken unsigned, so the value does not jump back after 24.8 days.
  const DWORD elapsed = GetTickCount() - static_cast<DWORD>(startTickCount_);
  return TimeSpan((startMilliseconds_ + static_cast<std::int64_t>(elapsed)) * 1000);
}

std::int64_t TimeSpanServer::GetCounterMilliseconds() const {
  if (!hasCounter_) return GetTickCount();
  return static_cast<std::int64_t>(static_cast<double>(GetCounter()) /
                                   static_cast<double>(frequency_) * 1000.0);
}

// Returns -1 when there is no counter, which is why GetCounterMilliseconds tests hasCounter_
// first.
std::int64_t TimeSpanServer::GetCounter() const {
  if (!hasCounter_) return -1;
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return c.QuadPart;
}

}  // namespace Vo
