/*
 * Implements the Win32 event, semaphore, mutex, wait, sleep and critical-section calls. An unnamed
 * object is created in this process and put behind a handle, while a named one comes from a maker
 * function registered through SetNamedSyncMakers. The set, reset, pulse and release calls try the
 * handle as a named object first and then as the local type. Waits turn handles into objects and
 * pass them to WaitForObjects; critical sections are plain pthread mutexes outside that machinery.
 */
#include "win32/synch.h"

#include <time.h>

#include <cerrno>
#include <vector>

#include "win32/kernel_objects.h"
#include "win32/named_sync.h"
#include "win32/process.h"
#include "win32/thread.h"

namespace win32 {
namespace {

bool IsNamed(LPCWSTR name) { return name && name[0] != 0; }

// Set before main by the IPC family; read afterwards.
NamedSyncMakers& Makers() {
  // Built on the first call, so makers can be registered during the static initialization of
  // another file, whatever the order.
  static NamedSyncMakers makers;
  return makers;
}

// Result of a named create whose maker is not registered: it fails, rather than giving the caller
// an object that no other process could open.
HANDLE NoNamedObjects() {
  SetLastError(ERROR_NOT_SUPPORTED);
  return nullptr;
}

// Abandons the mutexes of a thread not started by this layer when its storage goes away.
struct MutexOwnerExit {
  // Stays 0 until NoteMutexOwnerThread runs on this thread; with 0 the destructor does nothing.
  DWORD tid = 0;
  ~MutexOwnerExit() {
    if (tid) AbandonMutexesOf(tid);
  }
};
thread_local MutexOwnerExit t_mutexOwner;

// Shared path of the wait calls. One handle that does not resolve fails the whole wait before any
// blocking starts.
DWORD Wait(std::span<const HANDLE> handles, bool all, DWORD ms) {
  // Holds a reference to each object for the length of the wait, since objs has only raw pointers
  // and another thread may close a handle meanwhile.
  std::vector<std::shared_ptr<KernelObject>> keep;
  std::vector<KernelObject*> objs;
  keep.reserve(handles.size());
  objs.reserve(handles.size());
  for (HANDLE h : handles) {
    auto o = ResolveWaitHandle(h);
    if (!o) return WAIT_FAILED;
    objs.push_back(o.get());
    keep.push_back(std::move(o));
  }
  // Done before waiting, because the wait itself may make this thread the owner of a mutex.
  for (auto& o : keep)
    if (dynamic_cast<MutexObject*>(o.get())) NoteMutexOwnerThread();
  return WaitForObjects(objs, all, ms);
}

}  // namespace

// The two pseudo-handles are constants that mean the caller's own thread or process, so they are
// matched before the handle lookup.
std::shared_ptr<KernelObject> ResolveWaitHandle(HANDLE h) {
  if (h == GetCurrentThread()) return CurrentThreadObject();
  if (h == GetCurrentProcess()) return CurrentProcessObject();
  return LookupHandle(h);
}

// The named object behind h, if it is one (named objects have their own state, shared between
// processes).
std::shared_ptr<NamedSyncObject> AsNamed(HANDLE h) {
  // Null for a local object as well as for a failed lookup; callers then go on to the local type.
  return std::dynamic_pointer_cast<NamedSyncObject>(LookupHandle(h));
}

void NoteMutexOwnerThread() { t_mutexOwner.tid = CurrentThreadId(); }

void SetNamedSyncMakers(const NamedSyncMakers& makers) { Makers() = makers; }

}  // namespace win32

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCWSTR lpName) {
  if (win32::IsNamed(lpName)) {
    const auto make = win32::Makers().event;
    return make ? make(manualReset, initialState, lpName, sa) : win32::NoNamedObjects();
  }
  // An unnamed object is always new, so a stale ERROR_ALREADY_EXISTS must not remain for the
  // caller to read. Clearing comes before InsertHandle so that an error set there is not
  // overwritten.
  SetLastError(ERROR_SUCCESS);
  return win32::InsertHandle(std::make_shared<win32::EventObject>(manualReset, initialState));
}

BOOL SetEvent(HANDLE h) {
  if (auto n = win32::AsNamed(h)) return n->SetEvent();
  auto e = win32::LookupHandleAs<win32::EventObject>(h);
  if (!e) return FALSE;
  e->Set();
  return TRUE;
}

BOOL ResetEvent(HANDLE h) {
  if (auto n = win32::AsNamed(h)) return n->ResetEvent();
  auto e = win32::LookupHandleAs<win32::EventObject>(h);
  if (!e) return FALSE;
  e->Reset();
  return TRUE;
}

BOOL PulseEvent(HANDLE h) {
  if (auto n = win32::AsNamed(h)) return n->PulseEvent();
  auto e = win32::LookupHandleAs<win32::EventObject>(h);
  if (!e) return FALSE;
  e->Pulse();
  return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount,
                        LPCWSTR lpName) {
  // Checked for named and unnamed semaphores alike: the count must start within 0..maximumCount,
  // so 0 of 1 is accepted and 3 of 2 is refused.
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (win32::IsNamed(lpName)) {
    const auto make = win32::Makers().semaphore;
    return make ? make(initialCount, maximumCount, lpName, sa) : win32::NoNamedObjects();
  }
  SetLastError(ERROR_SUCCESS);
  return win32::InsertHandle(std::make_shared<win32::SemaphoreObject>(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount) {
  if (auto n = win32::AsNamed(h)) return n->ReleaseSemaphore(releaseCount, previousCount);
  auto s = win32::LookupHandleAs<win32::SemaphoreObject>(h);
  if (!s) return FALSE;
  return s->Release(releaseCount, previousCount);
}

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCWSTR lpName) {
  if (win32::IsNamed(lpName)) {
    const auto make = win32::Makers().mutex;
    return make ? make(initialOwner, lpName, sa) : win32::NoNamedObjects();
  }
  auto m = std::make_shared<win32::MutexObject>();
  // Ownership is taken before the handle exists, so no other thread can get the mutex first. The
  // owner is noted so that the mutex is abandoned if this thread exits holding it.
  if (initialOwner) {
    win32::NoteMutexOwnerThread();
    auto lock = win32::LockWaitState();
    m->Acquire(win32::CurrentThreadId());
  }
  SetLastError(ERROR_SUCCESS);
  return win32::InsertHandle(std::move(m));
}

BOOL ReleaseMutex(HANDLE h) {
  if (auto n = win32::AsNamed(h)) return n->ReleaseMutex();
  auto m = win32::LookupHandleAs<win32::MutexObject>(h);
  if (!m) return FALSE;
  return m->Release();
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  return win32::Wait(std::span<const HANDLE>(&h, 1), false, milliseconds);
}

// The alertable flag is ignored, so this is the plain wait.
DWORD WaitForSingleObjectEx(HANDLE h, DWORD milliseconds, BOOL) {
  return WaitForSingleObject(h, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                             DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  // A BOOL may hold any non-zero value for true, hence the comparison with FALSE.
  return win32::Wait(std::span<const HANDLE>(handles, count), waitAll != FALSE, milliseconds);
}

void Sleep(DWORD milliseconds) {
  if (milliseconds == INFINITE) {
    // pause returns after each handled signal, so the loop is what makes the sleep endless.
    for (;;) ::pause();
  }
  // 2500 ms becomes 2 s and 500 * 1000000 = 500000000 ns, which keeps tv_nsec below one second.
  timespec ts{static_cast<time_t>(milliseconds / 1000),
              static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time left back into ts, so a sleep cut short by a signal resumes with the
  // remainder instead of starting over.
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

DWORD SleepEx(DWORD milliseconds, BOOL) {
  Sleep(milliseconds);
  return 0;
}

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Win32 lets the owning thread enter again; a default pthread mutex could deadlock there. Each
  // enter needs its own leave.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&cs->mutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD) {
  InitializeCriticalSection(cs);
  return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_lock(&cs->mutex); }

// Also succeeds when the calling thread is already the owner, and that entry too must be matched
// by a LeaveCriticalSection.
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return pthread_mutex_trylock(&cs->mutex) == 0 ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_unlock(&cs->mutex); }

// The section must not be held or waited for here: destroying a locked pthread mutex is undefined.
void DeleteCriticalSection(LPCRITICAL_SECTION cs) { pthread_mutex_destroy(&cs->mutex); }
