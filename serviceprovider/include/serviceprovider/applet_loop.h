// One thread that waits on the pipes of every applet between two requests and serves their sends
// itself: the requests of several clients are taken in one wake-up and leave for their servers in
// one send, instead of a wake-up of each applet's own thread per request. Any other request, or
// one that has not fully arrived, goes back to the applet's thread, which handles it as before
// and parks the applet here again once its pipe holds nothing more.
#pragma once

#include <sys/epoll.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace sp {

class AppletConnection;

class AppletLoop {
 public:
  // The process's loop, started on first use; null when it cannot run (applets then keep their
  // pipes on their own threads).
  static AppletLoop* Instance();

  // On the applet's thread: hands its read descriptor `fd` to the loop and waits until the loop
  // gives the applet back. False (at once) when the loop cannot take it or the applet is being
  // closed.
  bool park_and_wait(AppletConnection& applet, int fd);
  // From any thread: the applet is being closed; the loop gives it back at once, or as soon as it
  // is done with it.
  void reclaim(AppletConnection& applet);

  // Per-applet state, under the loop's lock.
  struct Slot {
    int fd = -1;
    std::uint64_t serial = 0;  // of the current registration
    bool in_loop = false;      // the loop owns the applet (its thread waits)
    bool busy = false;         // the loop thread is serving it now
    bool reclaimed = false;
    std::condition_variable returned;
  };

  // What serving an applet left: its pipe is waited on again (maybe with a send answer held), or
  // it goes back to its thread.
  enum class Served { kWait, kHold, kReturn };

 private:
  AppletLoop() = default;
  bool open();
  void run();
  // Under the lock: the applet leaves the loop and its thread is woken.
  void give_back_locked(AppletConnection& applet);

  int epoll_fd_ = -1;
  std::mutex mutex_;
  // Applets whose send answer is held, and until when; under the lock.
  std::vector<std::pair<AppletConnection*, std::chrono::steady_clock::time_point>> held_;
};

}  // namespace sp
