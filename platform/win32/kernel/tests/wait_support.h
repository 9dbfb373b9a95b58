// Helpers for the kernel tests: owned handles and awaiting blocked waiters without sleeping.
#pragma once

#include <thread>

#include "testing/owned_handle.h"
#include "win32/handles.h"

namespace kernel_test {

using Handle = testing_support::OwnedHandle;

// Returns once n threads are blocked in waits that include the object behind h.
inline void AwaitWaiters(HANDLE h, std::size_t n) {
  auto obj = win32::LookupHandle(h);
  while (win32::BlockedWaiterCount(*obj) < n) std::this_thread::yield();
}

}  // namespace kernel_test
