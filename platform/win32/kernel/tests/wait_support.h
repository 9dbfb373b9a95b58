// Helpers for the kernel tests: owned handles and awaiting blocked waiters without sleeping.
#pragma once

#include <thread>

#include "win32/handles.h"

namespace kernel_test {

struct Handle {
  HANDLE h = nullptr;
  Handle() = default;
  explicit Handle(HANDLE v) : h(v) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (h) CloseHandle(h);
  }
  operator HANDLE() const { return h; }
};

// Returns once n threads are blocked in waits that include the object behind h.
inline void AwaitWaiters(HANDLE h, std::size_t n) {
  auto obj = win32::LookupHandle(h);
  while (win32::BlockedWaiterCount(*obj) < n) std::this_thread::yield();
}

}  // namespace kernel_test
