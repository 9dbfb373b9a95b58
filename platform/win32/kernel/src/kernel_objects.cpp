/*
 * Defines what waits and releases do to events, semaphores and mutexes. Set, Reset, Pulse, both
 * Release methods and AbandonMutexesOf take the wait lock themselves, while Acquire and Abandon
 * take none and expect it held. Acquire consumes the signal for one waiter, and its result is true
 * just when a mutex passes on after its owner ended. A table from thread id to held mutexes,
 * filled by Acquire and trimmed by Release, lets AbandonMutexesOf find them.
 */
#include "win32/kernel_objects.h"

#include <map>
#include <vector>

namespace win32 {
namespace {

// Mutexes by owning thread, under the wait lock, so that a thread's end can abandon them.
std::map<DWORD, std::vector<std::weak_ptr<MutexObject>>>& OwnedMutexes() {
  static auto* m = new std::map<DWORD, std::vector<std::weak_ptr<MutexObject>>>;
  return *m;
}

}  // namespace

bool EventObject::Acquire(DWORD) {
  if (!manual_) signaled_ = false;
  return false;
}

void EventObject::Set() {
  auto lock = LockWaitState();
  signaled_ = true;
  WakeWaiters(*this);
}

void EventObject::Reset() {
  auto lock = LockWaitState();
  signaled_ = false;
}

void EventObject::Pulse() {
  auto lock = LockWaitState();
  signaled_ = true;
  WakeWaiters(*this);
  signaled_ = false;
}

bool SemaphoreObject::Acquire(DWORD) {
  --count_;
  return false;
}

BOOL SemaphoreObject::Release(LONG n, LONG* previous) {
  if (n <= 0) return Fail(ERROR_INVALID_PARAMETER);
  auto lock = LockWaitState();
  // Comparing with the room left avoids overflow in count_ + n. With max_ 5 and count_ 3,
  // releasing 3 fails and changes nothing.
  if (n > max_ - count_) return Fail(ERROR_TOO_MANY_POSTS);
  if (previous) *previous = count_;
  count_ += n;
  WakeWaiters(*this);
  return TRUE;
}

bool MutexObject::Acquire(DWORD tid) {
  if (owner_ == tid) {
    ++recursion_;
    return false;
  }
  owner_ = tid;
  recursion_ = 1;
  OwnedMutexes()[tid].push_back(std::static_pointer_cast<MutexObject>(shared_from_this()));
  // Handed to one new owner and then cleared, so later owners see a normal acquire.
  bool abandoned = abandoned_;
  abandoned_ = false;
  return abandoned;
}

BOOL MutexObject::Release() {
  DWORD tid = CurrentThreadId();
  auto lock = LockWaitState();
  if (owner_ != tid) return Fail(ERROR_NOT_OWNER);
  // Inner releases stop here; the mutex stays owned until every Acquire is matched.
  if (--recursion_ > 0) return TRUE;
  owner_ = 0;
  auto it = OwnedMutexes().find(tid);
  if (it != OwnedMutexes().end()) {
    auto& v = it->second;
    std::erase_if(v, [this](const std::weak_ptr<MutexObject>& w) {
      auto p = w.lock();
      return !p || p.get() == this;
    });
    if (v.empty()) OwnedMutexes().erase(it);
  }
  WakeWaiters(*this);
  return TRUE;
}

void MutexObject::Abandon(DWORD tid) {
  if (owner_ != tid) return;
  owner_ = 0;
  recursion_ = 0;
  abandoned_ = true;
  WakeWaiters(*this);
}

void AbandonMutexesOf(DWORD tid) {
  auto lock = LockWaitState();
  auto it = OwnedMutexes().find(tid);
  if (it == OwnedMutexes().end()) return;
  auto owned = std::move(it->second);
  OwnedMutexes().erase(it);
  for (auto& w : owned)
    if (auto m = w.lock()) m->Abandon(tid);
}

}  // namespace win32
