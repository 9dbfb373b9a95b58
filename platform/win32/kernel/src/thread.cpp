/*
 * Runs Win32 threads on detached pthreads, each represented by a ThreadObject that handles refer
 * to and waits watch. CreateThread passes a start record to the new thread and blocks until that
 * thread has published its id. When the start routine returns or is cancelled, the object is
 * finished: mutexes are abandoned, the exit code is fixed and waiters wake. A thread started
 * elsewhere gets its object when it first asks for it. The end-of-thread state is guarded by the
 * wait lock.
 */
#include "win32/thread.h"

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <semaphore>

#include "win32/kernel_objects.h"
#include "win32/synch.h"

namespace win32 {
namespace {

class ThreadObject : public KernelObject {
 public:
  explicit ThreadObject(bool startedHere) : startedHere_(startedHere) {}
  const char* TypeName() const override { return "Thread"; }
  bool IsWaitable() const override { return true; }
  // Once true it stays true, so an ended thread satisfies any number of waits.
  bool IsSignaled(DWORD) override { return finished_; }

  // The thread is ending: its mutexes are abandoned and then waiters are released.
  void Finish(DWORD code) {
    AbandonMutexesOf(tid_);
    auto lock = LockWaitState();
    // The first call fixes the result; later ones change nothing.
    if (finished_) return;
    // A code given to Terminate wins over the one from the start routine, even if the thread was
    // already on its way out.
    exitCode_ = terminated_ ? terminateCode_ : code;
    finished_ = true;
    WakeWaiters(*this);
  }

  DWORD ExitCode() {
    auto lock = LockWaitState();
    // A thread whose real exit code equals STILL_ACTIVE cannot be told from a running one; waiting
    // on the handle can.
    return finished_ ? exitCode_ : STILL_ACTIVE;
  }

  // Requests the end and returns without waiting for it. Cancellation is deferred by default, so
  // the thread runs on to its next cancellation point; wait on the handle to know that it has
  // ended. A repeated call succeeds but keeps the first code.
  BOOL Terminate(DWORD code) {
    if (!startedHere_) return Fail(ERROR_ACCESS_DENIED);
    auto lock = LockWaitState();
    if (finished_ || terminated_) return TRUE;
    terminated_ = true;
    terminateCode_ = code;
    // The thread cannot exit while the lock is held (Finish takes it), so thread_ is valid.
    int rc = pthread_cancel(thread_);
    if (rc != 0) {
      // The cancel was not delivered, so the mark is taken back; otherwise a later normal exit
      // would report terminateCode_.
      terminated_ = false;
      return Fail(ErrnoToWin32(rc));
    }
    return TRUE;
  }

  const bool startedHere_;
  // Written by the new thread before it releases the start semaphore, so CreateThread reads it
  // only after acquiring that.
  DWORD tid_ = 0;
  pthread_t thread_{};
  // Only stored and reported back; it is not passed on to the scheduler.
  std::atomic<int> priority_{THREAD_PRIORITY_NORMAL};

 private:
  bool finished_ = false;  // these four under the wait lock
  bool terminated_ = false;
  DWORD terminateCode_ = 0;
  DWORD exitCode_ = 0;
};

// The calling thread's object; for threads not started here it is made on first use and
// finished when the thread's storage is destroyed.
struct SelfHolder {
  std::shared_ptr<ThreadObject> obj;
  ~SelfHolder() {
    // Threads started here are finished by Finisher with their real code, so only the others are
    // handled.
    if (obj && !obj->startedHere_) obj->Finish(0);
  }
};
thread_local SelfHolder t_self;

// Owned jointly by the creator and the new thread, so the semaphore outlives whichever side is
// done with it first.
struct StartRecord {
  std::shared_ptr<ThreadObject> obj;
  LPTHREAD_START_ROUTINE start;
  LPVOID param;
  std::binary_semaphore started{0};
};

// Finishes the thread object on every way out of the start routine, including the unwinding
// that TerminateThread causes.
struct Finisher {
  std::shared_ptr<ThreadObject> obj;
  DWORD code = 0;
  ~Finisher() {
    int old;
    // A cancel arriving during Finish must not interrupt it, or waiters might never be woken.
    pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
    obj->Finish(code);
  }
};

void* ThreadMain(void* p) {
  // The heap-allocated pointer only carries the reference through the void* argument; this thread
  // takes it over and frees the carrier.
  auto rec = std::move(*static_cast<std::shared_ptr<StartRecord>*>(p));
  delete static_cast<std::shared_ptr<StartRecord>*>(p);
  Finisher fin{rec->obj};
  rec->obj->tid_ = CurrentThreadId();
  // Makes GetCurrentThread resolve to the same object that the creator's handle refers to.
  t_self.obj = rec->obj;
  LPTHREAD_START_ROUTINE start = rec->start;
  LPVOID param = rec->param;
  rec->started.release();
  // Drops the record now, so it is not kept for as long as the start routine runs.
  rec.reset();
  // Under cancellation this assignment is not reached; Finish then uses the code stored by
  // Terminate.
  fin.code = start(param);
  return nullptr;
}

std::shared_ptr<ThreadObject> Self() {
  if (!t_self.obj) {
    t_self.obj = std::make_shared<ThreadObject>(false);
    t_self.obj->tid_ = CurrentThreadId();
    t_self.obj->thread_ = pthread_self();
  }
  return t_self.obj;
}

std::shared_ptr<ThreadObject> LookupThread(HANDLE h) {
  if (h == GetCurrentThread()) return Self();
  return LookupHandleAs<ThreadObject>(h);
}

}  // namespace

std::shared_ptr<KernelObject> CurrentThreadObject() { return Self(); }

}  // namespace win32

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param,
                    DWORD creationFlags, LPDWORD threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Starting suspended is refused outright, since running the thread at once would break what the
  // caller relies on.
  if (creationFlags & CREATE_SUSPENDED) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  auto obj = std::make_shared<win32::ThreadObject>(true);
  auto rec = std::make_shared<win32::StartRecord>();
  rec->obj = obj;
  rec->start = start;
  rec->param = param;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins these threads: waiting goes through the thread object, and the system reclaims a
  // detached thread by itself.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  auto* arg = new std::shared_ptr<win32::StartRecord>(rec);
  // thread_ is written before the new thread can be cancelled: Terminate needs the handle,
  // which the caller only gets after the thread has started.
  int rc = pthread_create(&obj->thread_, &attr, win32::ThreadMain, arg);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // The new thread never ran, so it cannot free the carrier.
    delete arg;
    SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : win32::ErrnoToWin32(rc));
    return nullptr;
  }
  // From here tid_ is set and the new thread has its own copies of start and param.
  rec->started.acquire();
  if (threadId) *threadId = obj->tid_;
  return win32::InsertHandle(obj);
}

namespace {
struct BeginThreadArgs {
  unsigned (*start)(void*);
  void* arg;
};
DWORD BeginThreadMain(LPVOID p) {
  // Copied to the stack and freed before the call, so the block does not leak if the thread is
  // terminated inside start.
  BeginThreadArgs a = *static_cast<BeginThreadArgs*>(p);
  delete static_cast<BeginThreadArgs*>(p);
  return a.start(a.arg);
}
}  // namespace

std::uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                              void* arg, unsigned initFlag, unsigned* threadId) {
  if (!start) {
    errno = EINVAL;
    return 0;
  }
  auto* a = new BeginThreadArgs{start, arg};
  DWORD tid = 0;
  HANDLE h = CreateThread(static_cast<LPSECURITY_ATTRIBUTES>(security), stackSize,
                          BeginThreadMain, a, initFlag, &tid);
  if (!h) {
    delete a;
    // Turns CreateThread's error back into errno: EAGAIN from pthread_create arrives as
    // ERROR_NOT_ENOUGH_MEMORY and becomes EAGAIN again.
    errno = GetLastError() == ERROR_NOT_ENOUGH_MEMORY ? EAGAIN : EINVAL;
    return 0;
  }
  if (threadId) *threadId = tid;
  return reinterpret_cast<std::uintptr_t>(h);
}

DWORD GetCurrentThreadId() { return win32::CurrentThreadId(); }

// A constant, not an entry from InsertHandle: it means whichever thread uses it, so passing it to
// another thread names that other thread.
HANDLE GetCurrentThread() { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }

DWORD GetThreadId(HANDLE h) {
  auto t = win32::LookupThread(h);
  return t ? t->tid_ : 0;
}

BOOL GetExitCodeThread(HANDLE h, LPDWORD exitCode) {
  auto t = win32::LookupThread(h);
  if (!t) return FALSE;
  if (!exitCode) return win32::Fail(ERROR_INVALID_PARAMETER);
  *exitCode = t->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  auto t = win32::LookupThread(h);
  if (!t) return FALSE;
  // Only the named levels are accepted; a number between them fails and leaves the stored priority
  // as it was.
  switch (priority) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
      t->priority_ = priority;
      return TRUE;
    default:
      return win32::Fail(ERROR_INVALID_PARAMETER);
  }
}

int GetThreadPriority(HANDLE h) {
  auto t = win32::LookupThread(h);
  if (!t) return THREAD_PRIORITY_ERROR_RETURN;
  return t->priority_;
}

BOOL TerminateThread(HANDLE h, DWORD exitCode) {
  auto t = win32::LookupThread(h);
  if (!t) return FALSE;
  return t->Terminate(exitCode);
}
