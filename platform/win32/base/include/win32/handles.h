// The per-process handle table: every kernel object the layer offers (events, files, pipes,
// threads, processes, ...) is reached through a HANDLE whose value fits in 32 bits.
#pragma once

#include <memory>

#include "win32/errors.h"
#include "win32/types.h"

namespace win32 {

// Base of every object a HANDLE can name. Families derive from it; an object lives while a
// handle (or another owner) holds its shared_ptr.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  virtual const char* TypeName() const = 0;
  // Called when one handle that names this object is closed (before the table drops it).
  virtual void OnHandleClosed() {}
};

// Enters obj into the table and returns its new handle (never 0 or a pseudo-handle).
HANDLE InsertHandle(std::shared_ptr<KernelObject> obj, bool inheritable = false);

// The object behind h, or null with ERROR_INVALID_HANDLE.
std::shared_ptr<KernelObject> LookupHandle(HANDLE h);

// The object behind h if it is of type T; otherwise null with ERROR_INVALID_HANDLE.
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE h) {
  auto obj = std::dynamic_pointer_cast<T>(LookupHandle(h));
  if (!obj) SetLastError(ERROR_INVALID_HANDLE);
  return obj;
}

// Removes h from the table and returns its object (null with ERROR_INVALID_HANDLE if unknown).
std::shared_ptr<KernelObject> RemoveHandle(HANDLE h);

// Number of open handles in this process (for tests of leaks).
std::size_t HandleCount();

}  // namespace win32

BOOL CloseHandle(HANDLE h);
