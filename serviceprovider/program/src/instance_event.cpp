/*
 * Creates or opens a named event that tells whether another instance is running and carries the
 * stop signal to it.
 */
#include "tpxprogram/instance_event.h"

#include "tpxclient/system_info.h"
#include "win32/errors.h"
#include "win32/handles.h"
#include "win32/named_objects.h"
#include "win32/synch.h"

namespace tpxprog {

std::u16string InstanceEventName() {
  std::u16string name = UseGlobalNamespace() ? u"Global\\" : u"";
  return name + u"tpx.instance.event";
}

InstanceEvent::~InstanceEvent() = default;

void InstanceEvent::Create() {
  std::u16string name = InstanceEventName();
  // Clears an older code, so that ERROR_ALREADY_EXISTS below cannot be a leftover from an earlier
  // call.
  SetLastError(0);
  handle_.reset(CreateEventW(nullptr, TRUE, FALSE, name.c_str()));
  DWORD err = GetLastError();
  if (!handle_) {
    // A name that cannot be opened counts as another instance; Signal later reports the stored
    // error.
    other_ = true;
    error_ = err;
  } else if (err == ERROR_ALREADY_EXISTS) {
    other_ = true;
  }
}

bool InstanceEvent::RestrictToOwner() { return handle_ && win32::RestrictNamedObjectToOwner(handle_.get()); }

bool InstanceEvent::Signal() {
  if (!handle_) {
    SetLastError(error_ ? error_ : ERROR_INVALID_HANDLE);
    return false;
  }
  return SetEvent(handle_.get()) != FALSE;
}

bool InstanceEvent::IsSignalled() const {
  return handle_ && WaitForSingleObject(handle_.get(), 0) == WAIT_OBJECT_0;
}

}  // namespace tpxprog
