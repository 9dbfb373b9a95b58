// Reference counting: Vo::RefCountable, the interface, and Vo::RefCountableImpl, the base of
// the library's shared objects. Such an object starts with a count of 1 (its creator's
// reference), is shared by AddRef/Release and deletes itself when the count reaches 0; nobody
// deletes it directly.
#pragma once

#include "foundation/object.h"
#include "win32/types.h"

namespace Vo {

class RefCountable : public Object {
 public:
  virtual int AddRef() = 0;
  virtual int Release() = 0;
};

class RefCountableImpl : public RefCountable {
 public:
  RefCountableImpl() = default;
  RefCountableImpl(const RefCountableImpl&) = delete;
  RefCountableImpl& operator=(const RefCountableImpl&) = delete;
  // Atomic; return the new count (0 after the object deleted itself).
  int AddRef() override;
  int Release() override;

 protected:
  ~RefCountableImpl() override = default;

 private:
  LONG count_ = 1;
};

}  // namespace Vo
