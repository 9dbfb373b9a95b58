#include "serviceprovider/applet_loop.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>
#include <unordered_map>

#include "foundation/zyq_client.h"
#include "serviceprovider/tcp_session.h"

namespace sp {

namespace {

constexpr int kEventsPerWait = 64;

// Registrations by serial: an event harvested for a member that left the loop meanwhile finds
// no entry instead of a member that may be gone. Serials are never reused.
struct Registry {
  std::unordered_map<std::uint64_t, AppletLoop::Member*> members;
  std::uint64_t next = 0;
};

Registry& Registered() {
  static Registry* registry = new Registry;  // lives as long as the loop thread
  return *registry;
}

// The loop thread's reading of the clock for its current wake-up.
struct WakeClock {
  bool on_loop = false;
  bool read = false;
  std::chrono::steady_clock::time_point now;
};
thread_local WakeClock t_wake_clock;

}  // namespace

AppletLoop* AppletLoop::Instance() {
  static AppletLoop* loop = [] {
    auto* l = new AppletLoop;  // runs until the process ends
    if (!l->open()) {
      delete l;
      return static_cast<AppletLoop*>(nullptr);
    }
    return l;
  }();
  return loop;
}

bool AppletLoop::open() {
  epoll_fd_ = ::epoll_create1(EPOLL_CLOEXEC);
  if (epoll_fd_ < 0) {
    CZyqClient("Applets").error("no loop for the applets' pipes: epoll_create1 failed (%d)", errno);
    return false;
  }
  try {
    std::thread([this] { run(); }).detach();
  } catch (const std::system_error&) {
    ::close(epoll_fd_);
    epoll_fd_ = -1;
    CZyqClient("Applets").error("no loop for the applets' pipes: its thread cannot start");
    return false;
  }
  return true;
}

std::chrono::steady_clock::time_point AppletLoop::Now() {
  WakeClock& clock = t_wake_clock;
  if (!clock.on_loop) return std::chrono::steady_clock::now();
  if (!clock.read) {
    clock.now = std::chrono::steady_clock::now();
    clock.read = true;
  }
  return clock.now;
}

bool AppletLoop::OnLoopThread() { return t_wake_clock.on_loop; }

void AppletLoop::NewWakeUp() { t_wake_clock.read = false; }

bool AppletLoop::park_and_wait(Member& member, int fd, std::chrono::milliseconds interval,
                               const std::function<bool()>& stay) {
  std::unique_lock lock(mutex_);
  Slot& slot = member.loop_slot_;
  if (slot.reclaimed) return false;
  Registry& registry = Registered();
  const std::uint64_t serial = ++registry.next;
  epoll_event event{};
  // Level-triggered: the loop thread alone reads the descriptor while it has the member, and
  // one it did not empty is reported again.
  event.events = EPOLLIN;
  event.data.u64 = serial;
  if (::epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event) != 0) return false;
  registry.members[serial] = &member;
  slot.fd = fd;
  slot.serial = serial;
  slot.in_loop = true;
  slot.recalled = false;
  const auto back = [&] { return !slot.in_loop; };
  if (!stay || interval.count() <= 0) {
    slot.returned.wait(lock, back);
    return true;
  }
  while (!slot.returned.wait_for(lock, interval, back)) {
    lock.unlock();
    const bool staying = stay();
    lock.lock();
    if (staying || !slot.in_loop) continue;
    // Back at once, or as soon as the loop is done with it; `stay` is not asked again.
    slot.recalled = true;
    if (!slot.busy) give_back_locked(member);
    slot.returned.wait(lock, back);
  }
  return true;
}

void AppletLoop::reclaim(Member& member) {
  std::lock_guard lock(mutex_);
  Slot& slot = member.loop_slot_;
  slot.reclaimed = true;
  if (slot.in_loop && !slot.busy) give_back_locked(member);
}

void AppletLoop::give_back_locked(Member& member) {
  Slot& slot = member.loop_slot_;
  ::epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, slot.fd, nullptr);
  Registered().members.erase(slot.serial);
  std::erase_if(held_, [&](const auto& h) { return h.first == &member; });
  slot.in_loop = false;
  slot.busy = false;
  slot.returned.notify_one();
}

void AppletLoop::run() {
  t_wake_clock.on_loop = true;
  SendBatch batch;  // the sends of one wake-up leave together
  epoll_event events[kEventsPerWait];
  struct Work {
    Member* member;
    bool readable;
    bool late;  // served after the sends have left: passes on what a server sent, or ends a hold
    Served served;
  };
  std::vector<Work> work;
  work.reserve(kEventsPerWait);
  // Under the lock: how long the next wait may last (-1: without end) for the holds left.
  const auto wait_locked = [&] {
    // A hold that an answer has ended already needs no timer: the wait is then without one.
    std::erase_if(held_, [](const auto& h) { return h.first->hold_settled(); });
    if (held_.empty()) return -1;
    const auto first = std::min_element(held_.begin(), held_.end(), [](const auto& a, const auto& b) {
                         return a.second < b.second;
                       })->second;
    // The wake-up's own reading: it is a few microseconds old, and the wait is rounded up to
    // whole milliseconds anyway.
    const auto now = Now();
    return first <= now ? 0 : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(first - now).count());
  };
  int timeout = -1;
  for (;;) {
    const int n = ::epoll_wait(epoll_fd_, events, kEventsPerWait, timeout);
    NewWakeUp();
    if (n < 0 && errno != EINTR) {
      CZyqClient("Applets").error("epoll_wait failed (%d)", errno);
      continue;
    }
    work.clear();
    bool late = false;
    {
      std::lock_guard lock(mutex_);
      Registry& registry = Registered();
      for (int i = 0; i < n; ++i) {
        const std::uint64_t serial = events[i].data.u64;  // copied: the event is packed
        const auto it = registry.members.find(serial);
        if (it == registry.members.end()) continue;
        Slot& slot = it->second->loop_slot_;
        if (!slot.in_loop || slot.busy) continue;
        slot.busy = true;
        work.push_back({it->second, true, it->second->delivers(), Served::kWait});
      }
      // Holds that ran out: their send answers are written now. Without holds, no clock read.
      const auto now = held_.empty() ? std::chrono::steady_clock::time_point{} : Now();
      for (const auto& [member, until] : held_) {
        Slot& slot = member->loop_slot_;
        if (until > now || slot.busy) continue;
        slot.busy = true;
        work.push_back({member, false, true, Served::kWait});
      }
      std::erase_if(held_, [](const auto& h) { return h.first->loop_slot_.busy; });
    }
    // The applets' sends first; then the servers' messages, and last the holds that ran out
    // (their call's answer may just have come and carried the send answer).
    for (Work& w : work) {
      if (w.late)
        late = true;
      else
        w.served = w.member->serve_in_loop(w.readable);
    }
    batch.flush();
    if (late) {
      for (Work& w : work)
        if (w.late) w.served = w.member->serve_in_loop(w.readable);
      batch.flush();  // what passing the messages on sent (delivery reports)
    }
    std::lock_guard lock(mutex_);
    for (const Work& w : work) {
      Slot& slot = w.member->loop_slot_;
      slot.busy = false;
      if (slot.reclaimed || slot.recalled || w.served == Served::kReturn) {
        give_back_locked(*w.member);
        continue;
      }
      if (w.served == Served::kHold) held_.emplace_back(w.member, w.member->hold_until_);
    }
    timeout = wait_locked();
  }
}

}  // namespace sp
