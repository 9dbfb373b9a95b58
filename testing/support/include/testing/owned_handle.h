// An owned handle for tests: closed when its owner goes (INVALID_HANDLE_VALUE and null are left
// alone); movable, not copyable, and usable wherever a HANDLE is expected.
#pragma once

#include "win32/handles.h"

namespace testing_support {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE v) : h(v) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  OwnedHandle(OwnedHandle&& o) noexcept : h(o.release()) {}
  OwnedHandle& operator=(OwnedHandle&& o) noexcept {
    reset(o.release());
    return *this;
  }
  ~OwnedHandle() { reset(); }

  void reset(HANDLE v = nullptr) {
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
    h = v;
  }
  HANDLE release() {
    HANDLE v = h;
    h = nullptr;
    return v;
  }
  operator HANDLE() const { return h; }

  HANDLE h = nullptr;
};

}  // namespace testing_support
