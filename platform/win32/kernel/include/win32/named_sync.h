// The kernel family's seam for named events, semaphores and mutexes. They are shared between
// processes and made by the IPC family, which builds on this one: it registers its makers here
// before main, and CreateEvent, CreateSemaphore and CreateMutex hand a non-empty name over to
// them. Without the IPC family in the program, a name fails with ERROR_NOT_SUPPORTED.
#pragma once

#include "win32/handles.h"
#include "win32/types.h"

namespace win32 {

// The operations of a named object that the event, semaphore and mutex calls forward to it.
// Each answers FALSE with the last error set (ERROR_INVALID_HANDLE for the wrong kind).
class NamedSyncObject : public KernelObject {
 public:
  virtual BOOL SetEvent() = 0;
  virtual BOOL ResetEvent() = 0;
  virtual BOOL PulseEvent() = 0;
  virtual BOOL ReleaseSemaphore(LONG count, LONG* previous) = 0;
  virtual BOOL ReleaseMutex() = 0;
};

// sa is the create call's security attributes (may be null); it decides who else may open the object.
struct NamedSyncMakers {
  HANDLE (*event)(bool manualReset, bool initialState, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) = nullptr;
  HANDLE (*semaphore)(LONG initialCount, LONG maximumCount, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) = nullptr;
  HANDLE (*mutex)(bool initialOwner, LPCWSTR name, const SECURITY_ATTRIBUTES* sa) = nullptr;
};

void SetNamedSyncMakers(const NamedSyncMakers& makers);

}  // namespace win32
