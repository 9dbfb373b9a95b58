// One thread that waits on the pipes of every applet between two requests and serves their sends
// itself: the requests of several clients are taken in one wake-up and leave for their servers in
// one send, instead of a wake-up of each applet's own thread per request. Any other request, or
// one that has not fully arrived, goes back to the applet's thread, which handles it as before
// and parks the applet here again once its pipe holds nothing more.
//
// A server session's receiver parks its socket here the same way between messages: the loop
// reads the answers that arrive and writes them to the applets' pipes itself, so that a call
// wakes this one thread for its request and for its answer. What the loop cannot pass on without
// waiting goes back to the receiver thread.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace sp {

class AppletLoop {
 public:
  // The process's loop, started on first use; null when it cannot run (applets then keep their
  // pipes on their own threads).
  static AppletLoop* Instance();

  // What serving a member left: its descriptor is waited on again (maybe with a send answer
  // held), or it goes back to its thread.
  enum class Served { kWait, kHold, kReturn };

  // Per-member state, under the loop's lock.
  struct Slot {
    int fd = -1;
    std::uint64_t serial = 0;  // of the current registration
    bool in_loop = false;      // the loop owns the member (its thread waits)
    bool busy = false;         // the loop thread is serving it now
    bool reclaimed = false;    // for good: the member is being closed
    bool recalled = false;     // its own thread wants it back, this time
    std::condition_variable returned;
  };

  // What the loop waits on for a thread that has parked: an applet's pipe, a session's socket.
  class Member {
   public:
    virtual ~Member() = default;

   protected:
    friend class AppletLoop;
    // On the loop thread: `readable` when the descriptor has data or has ended, else a hold ran
    // out.
    virtual Served serve_in_loop(bool readable) = 0;
    // Under the loop's lock: whether a hold has nothing left to wait for (its timer can go).
    virtual bool hold_settled() { return false; }
    // Whether serving the member passes on what a server sent (a session's socket): such members
    // are served after the others' sends of the same wake-up have left, so that the server
    // works on those while the loop writes answers to the pipes.
    virtual bool delivers() const { return false; }
    Slot loop_slot_;  // under the loop's lock
    // With kHold: until when the member waits at most (a deadline of the loop's timer).
    std::chrono::steady_clock::time_point hold_until_;
  };

  // On the member's thread: hands its read descriptor `fd` to the loop and waits until the loop
  // gives the member back. False (at once) when the loop cannot take it or the member is being
  // closed. With an `interval`, `stay` is asked every interval while the member waits (without
  // the loop's lock); when it answers false the member is taken back.
  bool park_and_wait(Member& member, int fd, std::chrono::milliseconds interval = {},
                     const std::function<bool()>& stay = {});
  // From any thread: the member is being closed; the loop gives it back at once, or as soon as
  // it is done with it, and takes it no more.
  void reclaim(Member& member);

  // Set on the loop thread while it passes on a message that a server sent: a write into a
  // client's pipe that could not be made without waiting is not made, and `deferred` tells so
  // (the session's receiver thread then passes the message on).
  struct Delivery {
    bool deferred = false;
  };
  static Delivery*& CurrentDelivery() {
    static thread_local Delivery* delivery = nullptr;
    return delivery;
  }

  // The time now, for hold and answer times: on the loop thread the clock is read once per
  // wake-up (at its first use) and that reading serves the whole wake-up; elsewhere it is read.
  static std::chrono::steady_clock::time_point Now();
  // Whether the calling thread is the loop's (which must never wait for one client).
  static bool OnLoopThread();

 private:
  AppletLoop() = default;
  bool open();
  void run();
  // Under the lock: the member leaves the loop and its thread is woken.
  void give_back_locked(Member& member);
  // On the loop thread: the current wake-up's reading of the clock is used no more.
  static void NewWakeUp();

  int epoll_fd_ = -1;
  std::mutex mutex_;
  // Members whose send answer is held, and until when; under the lock.
  std::vector<std::pair<Member*, std::chrono::steady_clock::time_point>> held_;
};

}  // namespace sp
