/*
 * Remembers which thread is the user-interface thread and reports work done on another one. The
 * latest bind wins, and while no thread is bound any thread passes the check, so work before the
 * first bind isn't reported. One mutex guards the whole state.
 */
#include "client_framework/ui_thread.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace client {
namespace {

struct UiThreadState {
  std::mutex lock;
  std::thread::id ui;
  bool bound = false;
  UiThreadViolationHandler handler;
};

UiThreadState& UiThreadGlobals() {
  static UiThreadState state;
  return state;
}

// CheckUiThread, the only caller, is left out when NDEBUG is defined.
[[maybe_unused]] void DefaultUiThreadViolation(std::string_view operation) {
  std::fprintf(stderr, "%.*s used off the user-interface thread\n", static_cast<int>(operation.size()),
               operation.data());
  std::abort();
}

}  // namespace

void BindUiThread() {
  UiThreadState& s = UiThreadGlobals();
  std::lock_guard g(s.lock);
  s.ui = std::this_thread::get_id();
  s.bound = true;
}

void UnbindUiThread() {
  UiThreadState& s = UiThreadGlobals();
  std::lock_guard g(s.lock);
  s.bound = false;
}

bool OnUiThread() {
  UiThreadState& s = UiThreadGlobals();
  std::lock_guard g(s.lock);
  return !s.bound || s.ui == std::this_thread::get_id();
}

UiThreadViolationHandler SetUiThreadViolationHandler(UiThreadViolationHandler handler) {
  UiThreadState& s = UiThreadGlobals();
  std::lock_guard g(s.lock);
  return std::exchange(s.handler, std::move(handler));
}

#ifndef NDEBUG
void CheckUiThread(std::string_view operation) {
  if (OnUiThread()) return;
  UiThreadViolationHandler handler;
  {
    UiThreadState& s = UiThreadGlobals();
    std::lock_guard g(s.lock);
    // Copied under the lock but called after its release: the mutex isn't recursive, so a handler
    // that called OnUiThread would otherwise lock it twice.
    handler = s.handler;
  }
  if (handler)
    handler(operation);
  else
    DefaultUiThreadViolation(operation);
}
#endif

}  // namespace client
