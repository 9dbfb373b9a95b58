// Waits for another process's progress: by the files it writes where it writes any (inotify),
// else by asking it again until it answers. Neither wait depends on how fast the machine is.
#pragma once

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace testing_support {

// True once `done()` holds. The watches are set before the first check, so a change made after
// it always wakes the wait. `capMs` only bounds a peer that stopped writing (a hang, not a slow
// machine): the wait ends early when the condition holds.
inline bool WaitForFileChanges(const std::vector<std::filesystem::path>& watched, const std::function<bool()>& done,
                               int capMs = 120000) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0) return done();
  for (const auto& path : watched)
    inotify_add_watch(fd, path.c_str(),
                      IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB);
  bool held = done();
  pollfd changed{fd, POLLIN, 0};
  while (!held && poll(&changed, 1, capMs) == 1) {
    char events[4096];
    (void)!read(fd, events, sizeof events);
    held = done();
  }
  close(fd);
  return held;
}

// For a peer that gives no event to wait on (a state held in another process): asks again every
// few milliseconds until `done()` holds. As above, `capMs` only bounds a peer that hangs.
inline bool PollUntil(const std::function<bool()>& done, int capMs = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(capMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace testing_support
