/*
 * Supplies the current time from a replacement clock when one has been set, otherwise from
 * std::time.
 */
#include "win32/wallclock.h"

#include <mutex>

namespace win32 {
namespace {

std::mutex g_wall_lock;
std::function<std::time_t()>& WallReplacement() {
  static auto* f = new std::function<std::time_t()>;
  return *f;
}

}  // namespace

std::function<std::time_t()> WallClockReplacement() {
  std::lock_guard g(g_wall_lock);
  return WallReplacement();
}

std::time_t WallClockTime() {
  // The copy is called after the lock is released, so a clock may itself call SetWallClock without
  // deadlock.
  const auto f = WallClockReplacement();
  return f ? f() : std::time(nullptr);
}

void SetWallClock(std::function<std::time_t()> clock) {
  std::lock_guard g(g_wall_lock);
  WallReplacement() = std::move(clock);
}

}  // namespace win32
