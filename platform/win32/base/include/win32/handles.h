// The per-process handle table and the wait engine: every kernel object the layer offers
// (events, files, pipes, threads, processes, ...) is reached through a HANDLE whose value fits in
// 32 bits, and every waitable one can join WaitForSingleObject/WaitForMultipleObjects.
//
// Making an object waitable (for a family that adds a new kind of kernel object):
//  1. Derive from win32::KernelObject and return true from IsWaitable().
//  2. Keep the state that decides "signalled" under the process-wide wait lock
//     (win32::LockWaitState()). IsSignaled() and Acquire() are only ever called with it held.
//  3. IsSignaled(tid) answers whether a wait by thread tid would be satisfied now; Acquire(tid)
//     takes what the satisfied wait consumes (an auto-reset event resets, a semaphore count
//     drops, a mutex becomes owned) and returns true only for an abandoned mutex.
//  4. In-process state changes: after making the object signalled (with the lock held), call
//     win32::WakeWaiters(*this). Blocked waiters are then satisfied at once, in the order they
//     started to wait, which gives one waiter per SetEvent of an auto-reset event and makes a
//     pulse reach exactly the threads waiting at that moment.
//  5. State that changes outside this process's calls (a child process ends, data arrives in a
//     pipe or socket) is reported through GetWaitSource(): a descriptor that poll() watches
//     while the thread waits (pidfd, pipe, socket), or a re-check interval in milliseconds for
//     state that has no descriptor (shared memory of a named object). IsSignaled() must then
//     look at the real state itself (a zero-time poll, a non-blocking read of shared state).
//     The descriptor must stay open while the object lives (close it in the destructor, not in
//     OnHandleClosed), and IsSignaled() must answer true whenever it polls ready, hang-up and
//     error included; otherwise a waiting thread wakes again and again without result.
#pragma once

#include <memory>
#include <mutex>
#include <span>

#include "win32/errors.h"
#include "win32/types.h"

inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_ABANDONED = 0x80;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x80;
inline constexpr DWORD WAIT_IO_COMPLETION = 0xC0;
inline constexpr DWORD WAIT_TIMEOUT = 258;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

namespace win32 {

class Stream;

// What a waiting thread polls for an object whose state changes outside this process's calls.
struct WaitSource {
  int fd = -1;          // descriptor to poll, or -1
  short events = 0;     // poll() events of interest (POLLIN when 0)
  int recheckMs = -1;   // re-check interval for state without a descriptor; -1 = none
};

// Base of every object a HANDLE can name. Families derive from it; an object lives while a
// handle (or another owner) holds its shared_ptr.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
 public:
  virtual ~KernelObject() = default;
  virtual const char* TypeName() const = 0;
  // Called when one handle that names this object is closed (before the table drops it).
  virtual void OnHandleClosed() {}

  // Waiting (see the top of this header). The last three are called with the wait lock held.
  virtual bool IsWaitable() const { return false; }
  virtual bool IsSignaled(DWORD threadId) { return false; }
  virtual bool Acquire(DWORD threadId) { return false; }
  virtual WaitSource GetWaitSource() { return {}; }

  // The descriptor behind a file-like object (file, pipe end, socket), or -1. Used where a
  // descriptor must be handed on, e.g. as a standard handle of a child process.
  virtual int NativeFd() const { return -1; }

  // The byte stream behind the object (what ReadFile and WriteFile use), or null. Objects that
  // also derive from Stream return themselves: a virtual call, where a cast per read or write
  // would cost a walk of the type's bases.
  virtual Stream* AsStream() { return nullptr; }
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

// The Linux thread id of the calling thread (what GetCurrentThreadId returns).
DWORD CurrentThreadId();

// The process-wide lock that guards the signalled state of every waitable object.
std::unique_lock<std::mutex> LockWaitState();

// Satisfies threads blocked on obj now that it may be signalled. Call with the wait lock held.
void WakeWaiters(KernelObject& obj);

// Waits for one (waitAll false: the lowest signalled index wins) or all of objs. Returns
// WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT, or WAIT_FAILED with the last error set
// (ERROR_INVALID_PARAMETER for 0 or more than 64 objects, or a repeated object in a wait-all;
// ERROR_INVALID_HANDLE for an object that cannot be waited on). Time-outs use real time.
DWORD WaitForObjects(std::span<KernelObject* const> objs, bool waitAll, DWORD milliseconds);

// Number of threads now blocked in a wait that includes obj (tests use it to await a waiter
// instead of sleeping).
std::size_t BlockedWaiterCount(const KernelObject& obj);

}  // namespace win32

BOOL CloseHandle(HANDLE h);
