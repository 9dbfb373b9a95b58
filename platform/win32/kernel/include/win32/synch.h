// Synchronisation: events, semaphores, mutexes, critical sections, interlocked operations, the
// wait functions and Sleep. Wait time-outs are measured in real time.
#pragma once

#include <pthread.h>

#include "win32/access.h"
#include "win32/handles.h"
#include "win32/types.h"

// Access rights accepted (and not enforced) by the open and create calls.
inline constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
inline constexpr DWORD EVENT_ALL_ACCESS = 0x001F0003u;
inline constexpr DWORD SEMAPHORE_MODIFY_STATE = 0x0002u;
inline constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x001F0003u;
inline constexpr DWORD MUTEX_ALL_ACCESS = 0x001F0001u;

// Names are for the named-object family; an unnamed object is made when lpName is null or empty.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR lpName);
BOOL SetEvent(HANDLE h);
BOOL ResetEvent(HANDLE h);
BOOL PulseEvent(HANDLE h);

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                        LPCWSTR lpName);
BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount);

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR lpName);
BOOL ReleaseMutex(HANDLE h);

inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL m, BOOL i, LPCWSTR n) {
  return CreateEventW(sa, m, i, n);
}
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG i, LONG m, LPCWSTR n) {
  return CreateSemaphoreW(sa, i, m, n);
}
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL o, LPCWSTR n) {
  return CreateMutexW(sa, o, n);
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// No asynchronous procedure calls exist in this layer, so an alertable wait is a plain wait.
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL alertable);

void Sleep(DWORD milliseconds);
DWORD SleepEx(DWORD milliseconds, BOOL alertable);

// Re-entrant lock of one process. The owning thread may enter it again; each Enter needs its Leave.
struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION cs);
BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD spinCount);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);

// Interlocked operations: sequentially consistent, each returns what the Win32 call returns.
inline LONG InterlockedIncrement(LONG volatile* p) {
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile* p) {
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile* p, LONG v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile* p, LONG v) {
  return __atomic_fetch_add(p, v, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile* p, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the initial value, whether or not it was replaced
}
inline LONGLONG InterlockedIncrement64(LONGLONG volatile* p) {
  return __atomic_add_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline LONGLONG InterlockedDecrement64(LONGLONG volatile* p) {
  return __atomic_sub_fetch(p, 1, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedExchangePointer(PVOID volatile* p, PVOID v) {
  return __atomic_exchange_n(p, v, __ATOMIC_SEQ_CST);
}
inline PVOID InterlockedCompareExchangePointer(PVOID volatile* p, PVOID exchange, PVOID comparand) {
  __atomic_compare_exchange_n(p, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

namespace win32 {
// The object a handle names for a wait, with the pseudo-handles of the current thread and
// process resolved; null with ERROR_INVALID_HANDLE when h names nothing.
std::shared_ptr<KernelObject> ResolveWaitHandle(HANDLE h);
// Records that the calling thread may own mutexes, so that they are abandoned when it ends.
void NoteMutexOwnerThread();
}  // namespace win32
