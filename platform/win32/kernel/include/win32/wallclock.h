// The wall clock behind GetSystemTime, GetLocalTime, GetSystemTimeAsFileTime and WallClockTime:
// the real time by default. Tests whose result depends on today's date set the date they mean
// (FixedWallClock), so that they pass on any day and in any season of the run.
#pragma once

#include <ctime>
#include <functional>

namespace win32 {

// Seconds since 1970-01-01 UTC, from the replacement clock when one is set.
std::time_t WallClockTime();

// Replaces the clock for the whole process (whole seconds); an empty function restores the
// real one.
void SetWallClock(std::function<std::time_t()> clock);

// Holds the wall clock at one time for its lifetime (not nestable).
class FixedWallClock {
 public:
  explicit FixedWallClock(std::time_t at) { SetWallClock([at] { return at; }); }
  ~FixedWallClock() { SetWallClock(nullptr); }
  FixedWallClock(const FixedWallClock&) = delete;
  FixedWallClock& operator=(const FixedWallClock&) = delete;
};

}  // namespace win32
