// The clock behind GetTickCount/GetTickCount64 and the window timers: milliseconds since an
// arbitrary start. Tests replace it with a clock they advance by hand; by default it is the real
// monotonic clock. Wait time-outs and Sleep do not use it: they always take real time.
#pragma once

#include <functional>
#include <memory>

#include "win32/types.h"

namespace win32 {

ULONGLONG TickClockNow();

// Replaces the clock for the whole process; an empty function restores the real one.
void SetTickClock(std::function<ULONGLONG()> clock);

// Registers a function called (without any lock held) after the clock is replaced or a manual
// clock is moved, so that threads sleeping until a clock time (window timers) look again.
void AddTickClockListener(std::function<void()> listener);

// A hand-driven clock for tests, installed for its lifetime (not nestable).
class ManualTickClock {
 public:
  explicit ManualTickClock(ULONGLONG start = 1000);
  ~ManualTickClock();
  ManualTickClock(const ManualTickClock&) = delete;
  ManualTickClock& operator=(const ManualTickClock&) = delete;

  void Advance(ULONGLONG ms);
  void Set(ULONGLONG now);
  ULONGLONG Now() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace win32
