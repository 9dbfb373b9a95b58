// An owned handle for tests: the platform's handle owner (INVALID_HANDLE_VALUE and null are left
// alone), usable wherever a HANDLE is expected.
#pragma once

#include "win32/scoped_generic.h"

namespace testing_support {

class OwnedHandle : public win32::ScopedHandle {
 public:
  using win32::ScopedHandle::ScopedHandle;
  operator HANDLE() const { return get(); }
};

}  // namespace testing_support
