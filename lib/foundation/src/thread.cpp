/*
 * Wraps the Win32 thread calls as functions that throw on failure, and builds a restartable
 * background task on them. ThreadTask::Start creates a thread that enters ThreadProc, which calls
 * the virtual Run and then marks the task idle. taskLock_ guards the handle and the change between
 * running and idle, stop_ carries the request to finish, and end_ wakes those waiting for the end.
 * ThreadTaskDelegate supplies a Run that invokes a delegate.
 */
#include "foundation/thread.h"

#include <cerrno>

#include "foundation/exception.h"
#include "win32/thread.h"

namespace Vo {
namespace ThreadOS {
namespace {

struct StartRecord {
  void (*fn)(void*);
  void* arg;
};

// Takes ownership of the record and frees it before calling fn, so nothing is left to release if
// the thread is terminated inside fn.
unsigned ThreadMain(void* p) {
  StartRecord rec = *static_cast<StartRecord*>(p);
  delete static_cast<StartRecord*>(p);
  rec.fn(rec.arg);
  return 1;
}

// Indexed by the portable level 0 to 4, where 2 is normal; GetPriority holds the reverse mapping
// and must change with it.
const int kOsLevels[] = {THREAD_PRIORITY_IDLE, THREAD_PRIORITY_BELOW_NORMAL, THREAD_PRIORITY_NORMAL,
                         THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_TIME_CRITICAL};

}  // namespace

// On success the new thread owns rec and may already have deleted it, so it is freed here only
// when no thread was created.
TypedHandle<HANDLE> Start(void (*fn)(void*), void* arg) {
  auto* rec = new StartRecord{fn, arg};
  std::uintptr_t h = _beginthreadex(nullptr, 0, ThreadMain, rec, 0, nullptr);
  if (!h) {
    delete rec;
    throw OSException(String(u"ThreadOS::Start failed."), GetLastError());
  }
  return TypedHandle<HANDLE>(reinterpret_cast<HANDLE>(h));
}

void SetPriority(TypedHandle<HANDLE> thread, int level) {
  if (thread == nullptr) throw InvalidHandleException();
  if (level < 0 || level > 4)
    throw InvalidArgumentException(
        String(u"ThreadOS::SetPriority: Invalid thread priority specified."));
  if (!SetThreadPriority(thread.Get(), kOsLevels[level])) throw OSException(GetLastError());
}

// Windows has more levels than the five used here, so HIGHEST is reported as 4 and LOWEST as 0,
// although SetPriority sets neither.
int GetPriority(TypedHandle<HANDLE> thread) {
  int p = GetThreadPriority(thread.Get());
  switch (p) {
    case THREAD_PRIORITY_NORMAL: return 2;
    case THREAD_PRIORITY_ABOVE_NORMAL: return 3;
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL: return 4;
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST: return 0;
    case THREAD_PRIORITY_BELOW_NORMAL: return 1;
    case THREAD_PRIORITY_ERROR_RETURN: throw OSException(GetLastError());
    default: throw OSException(String(u"Unknown priority"), 0);
  }
}

bool Kill(TypedHandle<HANDLE> thread) {
  if (thread == nullptr) throw InvalidHandleException();
  if (!TerminateThread(thread.Get(), 0))
    throw OSException(String(u"ThreadOS::Kill thread failed"), GetLastError());
  return true;
}

// A timeout is an ordinary result, returned as false; every outcome other than a finished thread
// or a timeout throws.
bool WaitOnThreadEnd(TypedHandle<HANDLE> thread, DWORD milliseconds) {
  switch (WaitForSingleObject(thread.Get(), milliseconds)) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    case WAIT_ABANDONED:
      throw OSException(
          String(u"WaitOnThreadEnd unexpected ::WaitForSingleObject result: WAIT_ABANDONED."),
          GetLastError());
    case WAIT_FAILED: throw OSException(String(u"WaitOnThreadEnd failed."), GetLastError());
    default:
      throw OSException(String(u"WaitOnThreadEnd undefined ::WaitForSingleObject result."),
                        GetLastError());
  }
}

void Close(TypedHandle<HANDLE> thread) {
  if (thread != nullptr) CloseHandle(thread.Get());
}

}  // namespace ThreadOS

namespace {
// Waits briefly for the OS thread behind a task that has signalled its end, then closes it.
void ForgetThread(TypedHandle<HANDLE>& thread) {
  if (thread == nullptr) return;
  // end_ is set shortly before the thread really returns, hence the short wait. Its result does
  // not matter: closing a handle does not stop a thread.
  try {
    ThreadOS::WaitOnThreadEnd(thread, 10);
  } catch (const Exception&) {
  }
  ThreadOS::Close(thread);
  thread = TypedHandle<HANDLE>();
}
}  // namespace

ThreadTask::ThreadTask() : stop_(true, false), end_(true, true) {}

// The lock is released before waiting because ThreadProc needs it to clear running_ and set end_;
// holding it here would block both threads forever.
ThreadTask::~ThreadTask() {
  taskLock_.Lock();
  if (running_) {
    stop_.Set();
    taskLock_.Unlock();
    WaitOnEnd(INFINITE);
    taskLock_.Lock();
  }
  ThreadOS::Close(thread_);
  taskLock_.Unlock();
}

String ThreadTask::GetTypeName() const { return String(u"ThreadTask"); }

void ThreadTask::ThreadProc(void* p) {
  auto* task = static_cast<ThreadTask*>(p);
  task->Run();
  // end_ is set while the lock is held, so a waiter woken in WaitOnEnd can close the handle only
  // after this block has finished updating the state.
  Guard g(task->taskLock_);
  task->stop_.Reset();
  task->running_ = false;
  task->end_.Set();
}

// The unlocked test is a shortcut; the one under the lock decides, so two simultaneous callers
// start one thread.
void ThreadTask::Start() {
  if (running_) return;
  Guard g(taskLock_);
  if (running_) return;
  const int level = priority_;
  // An invalid stored level fails before a thread exists, so no thread runs unrecorded.
  if (level < 0 || level > 4)
    throw InvalidArgumentException(
        String(u"ThreadOS::SetPriority: Invalid thread priority specified."));
  // The events are reset before the thread exists, since a later reset could erase a stop request
  // meant for the new run. The lock also keeps a very short task from reporting its end before
  // thread_ is stored.
  stop_.Reset();
  end_.Reset();
  running_ = true;
  ForgetThread(thread_);
  try {
    thread_ = ThreadOS::Start(&ThreadProc, this);
  } catch (...) {
    running_ = false;
    thread_ = TypedHandle<HANDLE>();
    end_.Set();  // idle again: WaitOnEnd must not block
    throw;
  }
  // A new thread already runs at normal priority, so level 2 needs no call.
  if (level != 2) ThreadOS::SetPriority(thread_, level);  // the thread stays recorded
}

bool ThreadTask::WaitOnEnd(DWORD milliseconds) {
  if (!end_.Wait(milliseconds)) return false;
  Guard g(taskLock_);
  ForgetThread(thread_);
  return true;
}

// The level is stored first, so on an idle task it takes effect at the next Start, which is also
// where an invalid one is then rejected.
void ThreadTask::SetPriority(int level) {
  priority_ = level;
  if (!running_) return;
  Guard g(taskLock_);
  if (running_ && thread_ != nullptr) ThreadOS::SetPriority(thread_, level);
}

void ThreadTask::Kill() {
  Guard g(taskLock_);
  if (thread_ != nullptr) {
    ThreadOS::Kill(thread_);
    // Termination takes effect at the thread's next blocking call: wait (bounded) until it has
    // unwound, so that a restarted task never runs beside the old thread.
    try {
      ThreadOS::WaitOnThreadEnd(thread_, 5000);
    } catch (const Exception&) {
    }
    ThreadOS::Close(thread_);
    thread_ = TypedHandle<HANDLE>();
  }
  // A terminated thread does not reach the end of ThreadProc, so its bookkeeping is done here;
  // stop_ is left for Start to reset.
  running_ = false;
  end_.Set();
}

// Waits without limit, so Run has to notice the stop request and return. The task's own thread
// must not call this, as it would wait for itself.
bool ThreadTask::Stop() {
  SignalStop();
  return WaitOnEnd(INFINITE);
}

ThreadTaskDelegate::ThreadTaskDelegate(Delegate_One<void>* delegate) : delegate_(delegate) {}

// The delegate is released by its holder after the thread has stopped.
ThreadTaskDelegate::~ThreadTaskDelegate() {
  // Stopping must happen here: by the time ~ThreadTask runs, the derived part with delegate_ and
  // this Run is already gone.
  if (IsRunning()) Stop();
}

String ThreadTaskDelegate::GetTypeName() const { return String(u"ThreadTaskDelegate"); }

void ThreadTaskDelegate::Run() {
  if (delegate_) delegate_->Invoke();
}

}  // namespace Vo
