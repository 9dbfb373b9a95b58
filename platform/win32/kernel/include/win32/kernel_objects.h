// The in-process synchronisation objects behind event, semaphore and mutex handles. Named
// variants (shared by name inside or across processes) reuse these classes: they keep the state
// and do the hand-off to waiters; a named family adds the name table around them.
#pragma once

#include <memory>

#include "win32/handles.h"

namespace win32 {

class EventObject : public KernelObject {
 public:
  EventObject(bool manualReset, bool initialState) : manual_(manualReset), signaled_(initialState) {}
  const char* TypeName() const override { return "Event"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override { return signaled_; }
  bool Acquire(DWORD) override;

  void Set();
  void Reset();
  // Releases the threads waiting right now (a manual event all of them, an auto event one) and
  // leaves the event not signalled.
  void Pulse();
  bool IsManualReset() const { return manual_; }

 private:
  const bool manual_;
  bool signaled_;  // under the wait lock
};

class SemaphoreObject : public KernelObject {
 public:
  SemaphoreObject(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}
  const char* TypeName() const override { return "Semaphore"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD) override { return count_ > 0; }
  bool Acquire(DWORD) override;

  // Adds n to the count; fails with ERROR_TOO_MANY_POSTS (count unchanged) past the maximum.
  BOOL Release(LONG n, LONG* previous);
  LONG Maximum() const { return max_; }

 private:
  LONG count_;  // under the wait lock
  const LONG max_;
};

class MutexObject : public KernelObject {
 public:
  const char* TypeName() const override { return "Mutex"; }
  bool IsWaitable() const override { return true; }
  bool IsSignaled(DWORD tid) override { return owner_ == 0 || owner_ == tid; }
  bool Acquire(DWORD tid) override;

  // Fails with ERROR_NOT_OWNER when the calling thread does not own the mutex.
  BOOL Release();
  // Thread tid ended while owning the mutex: the next wait reports WAIT_ABANDONED. Called with
  // the wait lock held.
  void Abandon(DWORD tid);

 private:
  DWORD owner_ = 0;  // thread id; everything under the wait lock
  DWORD recursion_ = 0;
  bool abandoned_ = false;
};

// Ends ownership of every mutex that thread tid still owns, marking each abandoned. Called when
// a thread ends (threads started through this layer and threads that merely used its mutexes).
void AbandonMutexesOf(DWORD tid);

}  // namespace win32
