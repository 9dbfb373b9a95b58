// Vo::TimeSpanServer: the process-wide time source. Now() is the local time of day at which the
// source was created plus the time elapsed since, measured with the performance counter; it
// keeps growing past midnight (a monotonic clock, not a wall clock).
#pragma once

#include <cstdint>

#include "foundation/timespan.h"

namespace Vo {

class TimeSpanServer {
 public:
  // Created on first use (once, also when several threads ask at the same moment).
  static TimeSpanServer& GetInstance();
  virtual ~TimeSpanServer() = default;
  TimeSpanServer(const TimeSpanServer&) = delete;
  TimeSpanServer& operator=(const TimeSpanServer&) = delete;

  TimeSpan Now() const;
  // With a counter: counter / frequency * 1000; without one: the tick count.
  std::int64_t GetCounterMilliseconds() const;
  // The raw counter, or -1 without one.
  std::int64_t GetCounter() const;
  std::int64_t GetFrequency() const { return frequency_; }
  bool HasPerformanceCounter() const { return hasCounter_; }

 private:
  TimeSpanServer();

  std::int64_t startMicroseconds_ = 0;
  std::int64_t frequency_ = -1;
  std::int64_t startCounter_ = 0;
  std::int64_t startMilliseconds_ = 0;
  std::uint64_t startTickCount_ = 0;
  bool hasCounter_ = false;
};

}  // namespace Vo
