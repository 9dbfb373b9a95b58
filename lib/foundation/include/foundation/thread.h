// The thread model of the class library: Vo::ThreadTask owns one OS thread at a time and runs
// its Run on it, with a cooperative stop protocol on two events (stop, end);
// Vo::ThreadTaskDelegate runs a delegate instead; Vo::ThreadOS is the thin layer over the OS
// thread calls.
//
// A class derived from ThreadTask must stop its thread (Stop) in its own destructor: the base
// destructor also waits for the thread, but by then the derived part is gone.
#pragma once

#include <atomic>

#include "foundation/delegate.h"
#include "foundation/event.h"
#include "foundation/lock.h"
#include "foundation/ref_holder.h"
#include "foundation/typedhandle.h"

namespace Vo {

namespace ThreadOS {
// Starts fn(arg) on a new thread (default stack, not suspended); the thread ends with exit
// code 1. Throws Vo::OSException "ThreadOS::Start failed.".
TypedHandle<HANDLE> Start(void (*fn)(void*), void* arg);
// Level 0 idle, 1 below normal, 2 normal, 3 above normal, 4 time critical. A null handle throws
// Vo::InvalidHandleException, a level outside 0..4 Vo::InvalidArgumentException.
void SetPriority(TypedHandle<HANDLE> thread, int level);
int GetPriority(TypedHandle<HANDLE> thread);
// Ends the thread with exit code 0 (see TerminateThread: at its next blocking call).
bool Kill(TypedHandle<HANDLE> thread);
// True when the thread has ended, false on time-out.
bool WaitOnThreadEnd(TypedHandle<HANDLE> thread, DWORD milliseconds);
void Close(TypedHandle<HANDLE> thread);
}  // namespace ThreadOS

class ThreadInterface : public Object {
 public:
  virtual void Start() = 0;
  virtual bool WaitOnEnd(DWORD milliseconds) = 0;
  virtual void SetPriority(int level) = 0;
  virtual int GetPriority() = 0;
  virtual void Kill() = 0;
};

class ThreadTask : public ThreadInterface {
 public:
  ThreadTask();
  ~ThreadTask() override;
  ThreadTask(const ThreadTask&) = delete;
  ThreadTask& operator=(const ThreadTask&) = delete;
  String GetTypeName() const override;

  // Starts a thread that runs Run; nothing happens while the task runs. A failure (OS error,
  // invalid stored priority) leaves the task idle and is raised.
  void Start() override;
  // True once the thread has ended (its handle is then closed); false on time-out.
  bool WaitOnEnd(DWORD milliseconds) override;
  // Stores the level; applies it at once while a thread runs.
  void SetPriority(int level) override;
  int GetPriority() override { return priority_; }
  // Ends the thread by force; the task is idle afterwards.
  void Kill() override;
  // The work. It must watch the stop event and return soon after it is set.
  virtual void Run() = 0;

  void SignalStop() { stop_.Set(); }
  bool Stop();
  Event& GetStopEvent() { return stop_; }
  Event& GetEndEvent() { return end_; }
  bool IsRunning() const { return running_; }

 private:
  static void ThreadProc(void* task);

  Event stop_;
  Event end_;
  std::atomic<bool> running_{false};
  CriticalSection taskLock_;           // guards running_ changes and thread_
  TypedHandle<HANDLE> thread_;
  std::atomic<int> priority_{2};
};

class ThreadTaskDelegate : public ThreadTask {
 public:
  explicit ThreadTaskDelegate(Delegate_One<void>* delegate);
  ~ThreadTaskDelegate() override;
  String GetTypeName() const override;
  // Calls the delegate; a task without one ends at once.
  void Run() override;

 private:
  RefHolder<Delegate_One<void>> delegate_;
};

}  // namespace Vo
