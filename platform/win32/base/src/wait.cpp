// The wait engine behind WaitForSingleObject/WaitForMultipleObjects. A waiting thread registers
// itself with the objects it waits for and sleeps in poll() on its own eventfd plus the
// descriptors of fd-backed objects. Threads that make an object signalled hand it to the
// registered waiters directly (WakeWaiters), under one process-wide lock, so that wait-all takes
// all objects at once and auto-reset events and pulses reach the right number of waiters.
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <list>
#include <vector>

#include "win32/handles.h"

namespace win32 {
namespace {

struct Waiter {
  std::span<KernelObject* const> objs;
  bool all = false;
  DWORD tid = 0;
  int fd = -1;
  bool done = false;
  DWORD result = WAIT_FAILED;
};

std::mutex& WaitMutex() {
  static std::mutex* m = new std::mutex;  // never destroyed: threads may wait during teardown
  return *m;
}

std::list<Waiter*>& Waiters() {
  static auto* w = new std::list<Waiter*>;
  return *w;
}

// One eventfd per thread, created on its first blocking wait.
class ThreadWakeFd {
 public:
  ~ThreadWakeFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int Get() {
    if (fd_ < 0) fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd_;
  }

 private:
  int fd_ = -1;
};

thread_local ThreadWakeFd t_wakeFd;

// Tries to satisfy w with the objects' current state; on success acquires and records the result.
bool TrySatisfy(Waiter& w) {
  const std::size_t n = w.objs.size();
  if (w.all) {
    for (KernelObject* o : w.objs)
      if (!o->IsSignaled(w.tid)) return false;
    DWORD result = WAIT_OBJECT_0;
    for (std::size_t i = 0; i < n; ++i)
      if (w.objs[i]->Acquire(w.tid) && result == WAIT_OBJECT_0)
        result = WAIT_ABANDONED_0 + static_cast<DWORD>(i);
    w.result = result;
    w.done = true;
    return true;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (w.objs[i]->IsSignaled(w.tid)) {
      bool abandoned = w.objs[i]->Acquire(w.tid);
      w.result = (abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + static_cast<DWORD>(i);
      w.done = true;
      return true;
    }
  }
  return false;
}

void Kick(int fd) {
  std::uint64_t one = 1;
  while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

void Drain(int fd) {
  std::uint64_t v;
  while (::read(fd, &v, sizeof v) > 0) {
  }
}

// Removes the waiter from the registry on every way out of the wait, including the unwinding
// of a thread ended by TerminateThread while it sleeps in poll() without the lock.
class Registration {
 public:
  Registration(Waiter* w, std::unique_lock<std::mutex>& lock)
      : lock_(lock), it_(Waiters().insert(Waiters().end(), w)) {}
  ~Registration() {
    if (!lock_.owns_lock()) lock_.lock();
    Waiters().erase(it_);
  }

 private:
  std::unique_lock<std::mutex>& lock_;
  std::list<Waiter*>::iterator it_;
};

}  // namespace

DWORD CurrentThreadId() {
  thread_local DWORD tid = static_cast<DWORD>(::syscall(SYS_gettid));
  return tid;
}

std::unique_lock<std::mutex> LockWaitState() { return std::unique_lock(WaitMutex()); }

void WakeWaiters(KernelObject& obj) {
  for (Waiter* w : Waiters()) {
    if (w->done) continue;
    if (std::find(w->objs.begin(), w->objs.end(), &obj) == w->objs.end()) continue;
    if (TrySatisfy(*w)) Kick(w->fd);
  }
}

std::size_t BlockedWaiterCount(const KernelObject& obj) {
  std::lock_guard g(WaitMutex());
  std::size_t n = 0;
  for (Waiter* w : Waiters())
    if (!w->done && std::find(w->objs.begin(), w->objs.end(), &obj) != w->objs.end()) ++n;
  return n;
}

DWORD WaitForObjects(std::span<KernelObject* const> objs, bool waitAll, DWORD milliseconds) {
  if (objs.empty() || objs.size() > MAXIMUM_WAIT_OBJECTS) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  for (std::size_t i = 0; i < objs.size(); ++i) {
    if (!objs[i] || !objs[i]->IsWaitable()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    if (waitAll && std::find(objs.begin(), objs.begin() + i, objs[i]) != objs.begin() + i) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return WAIT_FAILED;
    }
  }

  using Clock = std::chrono::steady_clock;
  const bool infinite = milliseconds == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);

  Waiter w;
  w.objs = objs;
  w.all = waitAll;
  w.tid = CurrentThreadId();

  std::unique_lock lock(WaitMutex());
  if (TrySatisfy(w)) return w.result;
  if (milliseconds == 0) return WAIT_TIMEOUT;

  w.fd = t_wakeFd.Get();
  if (w.fd < 0) {
    SetLastError(ErrnoToWin32(errno));
    return WAIT_FAILED;
  }
  Registration reg(&w, lock);
  std::vector<pollfd> fds;
  for (;;) {
    fds.assign(1, pollfd{w.fd, POLLIN, 0});
    int recheck = -1;
    for (KernelObject* o : objs) {
      WaitSource s = o->GetWaitSource();
      if (s.fd >= 0) fds.push_back(pollfd{s.fd, s.events ? s.events : short(POLLIN), 0});
      if (s.recheckMs >= 0) recheck = recheck < 0 ? s.recheckMs : std::min(recheck, s.recheckMs);
    }
    int timeout = recheck;
    if (!infinite) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left < 0) left = 0;
      if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
    }

    lock.unlock();
    int rc = ::poll(fds.data(), fds.size(), timeout);
    int err = errno;
    if (rc > 0 && (fds[0].revents & POLLIN)) Drain(w.fd);
    lock.lock();

    if (w.done) return w.result;
    if (rc < 0 && err != EINTR) {
      SetLastError(ErrnoToWin32(err));
      return WAIT_FAILED;
    }
    if (TrySatisfy(w)) return w.result;
    if (!infinite && Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
}

}  // namespace win32
