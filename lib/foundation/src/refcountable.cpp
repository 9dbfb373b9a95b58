/*
 * Deletes the object when an interlocked decrement reaches zero; after that only the local n may
 * be read.
 */
#include "foundation/refcountable.h"

#include "win32/synch.h"

namespace Vo {

int RefCountableImpl::AddRef() { return InterlockedIncrement(&count_); }

int RefCountableImpl::Release() {
  LONG n = InterlockedDecrement(&count_);
  if (n == 0) delete this;
  return n;
}

}  // namespace Vo
