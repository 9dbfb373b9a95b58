// Named events, semaphores and mutexes shared by name between threads and processes. CreateEvent,
// CreateSemaphore and CreateMutex hand a non-empty name over to this family. An object lives only
// while some process holds a handle to it: its state is a small record in run/<namespace>/, every
// holding process keeps a shared flock on its holder file, and state left by processes that died
// is discarded by the next create or open. "Global\" names the machine-wide namespace, "Local\"
// or no prefix the session's ($VELDRA_SESSION, else one per account).
#pragma once

#include "win32/handles.h"
#include "win32/named_sync.h"
#include "win32/types.h"

HANDLE OpenEventW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenSemaphoreW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
HANDLE OpenMutexW(DWORD desiredAccess, BOOL inheritHandle, LPCWSTR name);
inline HANDLE OpenEvent(DWORD a, BOOL i, LPCWSTR n) { return OpenEventW(a, i, n); }
inline HANDLE OpenSemaphore(DWORD a, BOOL i, LPCWSTR n) { return OpenSemaphoreW(a, i, n); }
inline HANDLE OpenMutex(DWORD a, BOOL i, LPCWSTR n) { return OpenMutexW(a, i, n); }

namespace win32 {

// Create calls with a name. They return the handle with the last error ERROR_ALREADY_EXISTS when
// the object existed (its state unchanged), ERROR_SUCCESS when it was made; null on failure
// (ERROR_INVALID_HANDLE when the name belongs to an object of another kind, ERROR_ACCESS_DENIED
// when its files are not what this layer makes: a link, a FIFO, another account's leftovers that
// this account may not remove). Without security attributes, or with a descriptor that does not
// narrow access, every account may open the object; a PipeAccessList naming only this account
// keeps its files to this account (mode 0600).
HANDLE CreateNamedEvent(bool manualReset, bool initialState, LPCWSTR name, const SECURITY_ATTRIBUTES* sa = nullptr);
HANDLE CreateNamedSemaphore(LONG initialCount, LONG maximumCount, LPCWSTR name,
                            const SECURITY_ATTRIBUTES* sa = nullptr);
HANDLE CreateNamedMutex(bool initialOwner, LPCWSTR name, const SECURITY_ATTRIBUTES* sa = nullptr);

// From now on only the account that created the named object (and root) may change its state;
// other accounts can no longer open it (ERROR_ACCESS_DENIED). FALSE with the last error when the
// handle names no named object or this process's account did not create it.
BOOL RestrictNamedObjectToOwner(HANDLE h);

}  // namespace win32
