/*
 * Supplies the millisecond tick count from the monotonic clock or from an installed replacement.
 * One mutex guards the replacement and the listener list, and an atomic flag lets the usual case
 * skip it. Installing a clock or moving a manual one runs the listeners, so code sleeping on tick
 * deadlines can look again.
 */
#include "win32/tickclock.h"

#include <time.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace win32 {
namespace {

std::mutex g_lock;
// Set while a replacement clock is installed: without one, reading the clock takes no lock.
std::atomic<bool> g_replaced{false};
std::function<ULONGLONG()>& Replacement() {
  // Allocated and never freed, so the clock still works while static objects are being destroyed
  // at exit.
  static auto* f = new std::function<ULONGLONG()>;
  return *f;
}

std::vector<std::function<void()>>& Listeners() {
  static auto* v = new std::vector<std::function<void()>>;
  return *v;
}

void NotifyListeners() {
  std::vector<std::function<void()>> copy;
  {
    std::lock_guard g(g_lock);
    copy = Listeners();
  }
  // Called on a copy without the lock, so a listener may read the clock or add another listener
  // without deadlock.
  for (auto& f : copy) f();
}

ULONGLONG RealNow() {
  timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  // 2 s and 345678901 ns give 2000 + 345 = 2345; the rest is cut off.
  return static_cast<ULONGLONG>(ts.tv_sec) * 1000u + static_cast<ULONGLONG>(ts.tv_nsec) / 1000000u;
}

}  // namespace

ULONGLONG TickClockNow() {
  if (!g_replaced.load(std::memory_order_acquire)) return RealNow();
  std::function<ULONGLONG()> f;
  {
    std::lock_guard g(g_lock);
    f = Replacement();
  }
  // Empty if the replacement was removed between the flag test and the lock.
  return f ? f() : RealNow();
}

void SetTickClock(std::function<ULONGLONG()> clock) {
  {
    std::lock_guard g(g_lock);
    Replacement() = std::move(clock);
    g_replaced.store(static_cast<bool>(Replacement()), std::memory_order_release);
  }
  NotifyListeners();
}

void AddTickClockListener(std::function<void()> listener) {
  std::lock_guard g(g_lock);
  Listeners().push_back(std::move(listener));
}

struct ManualTickClock::State {
  std::atomic<ULONGLONG> now;
};

ManualTickClock::ManualTickClock(ULONGLONG start) : state_(std::make_shared<State>()) {
  state_->now = start;
  // The clock shares ownership of the state, so a copy still running in TickClockNow stays valid
  // after the ManualTickClock is gone.
  SetTickClock([s = state_] { return s->now.load(); });
}

ManualTickClock::~ManualTickClock() { SetTickClock(nullptr); }

void ManualTickClock::Advance(ULONGLONG ms) {
  // Stored before notifying, so listeners already read the new time.
  state_->now += ms;
  NotifyListeners();
}
void ManualTickClock::Set(ULONGLONG now) {
  state_->now = now;
  NotifyListeners();
}
ULONGLONG ManualTickClock::Now() const { return state_->now; }

}  // namespace win32
