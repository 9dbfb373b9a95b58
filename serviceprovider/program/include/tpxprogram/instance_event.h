// The single-instance signal of the service provider: the manual-reset event
// "tpx.instance.event" ("Global\" prefixed when kernel objects use the global namespace). Every
// run of the program creates or opens it first; when it existed, another provider runs, and
// setting it is that provider's stop signal. The running provider restricts the event to its own
// account, so that only that account (or root) can stop it.
#pragma once

#include <string>

#include "win32/scoped_generic.h"
#include "win32/types.h"

namespace tpxprog {

std::u16string InstanceEventName();

class InstanceEvent {
 public:
  InstanceEvent() = default;
  ~InstanceEvent();
  InstanceEvent(const InstanceEvent&) = delete;
  InstanceEvent& operator=(const InstanceEvent&) = delete;

  // Creates or opens the event. Another instance counts as running when the event existed or
  // could not be created (the error is kept).
  void Create();
  bool otherInstance() const { return other_; }
  DWORD error() const { return error_; }
  HANDLE handle() const { return handle_.get(); }

  // Keeps other accounts from setting the event (the running provider calls it).
  bool RestrictToOwner();
  // Sets the event; false with the last error set.
  bool Signal();
  bool IsSignalled() const;

 private:
  win32::ScopedHandle handle_;
  bool other_ = false;
  DWORD error_ = 0;
};

}  // namespace tpxprog
