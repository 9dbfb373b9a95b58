/*
 * Watches the update folder from a background thread and has the UpdateManager load what other
 * processes publish. Start notes the current update ID and launches Run, which wakes on folder
 * events, on the poll interval or on a stop request, and compares IDs under the main-tree lock.
 * The event descriptor m_stopFd carries the stop request; m_running with m_doneMutex and m_done
 * reports the end back to Stop.
 */
#include "numberconversion/update_guard.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "foundation/exception.h"
#include "numberconversion/library_logger.h"
#include "win32/path_map.h"

namespace Vo::NumberConversion {

namespace {

Vo::String GuardErrnoText(int error) {
  char buffer[256];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  return Vo::String(text);
}

}  // namespace

UpdateGuardFileMon::UpdateGuardFileMon() : m_stopFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

UpdateGuardFileMon::~UpdateGuardFileMon() {
  if (m_thread.joinable()) {
    // The thread uses this object, so it is stopped and joined without a time limit before the
    // descriptor is closed.
    const std::uint64_t one = 1;
    if (write(m_stopFd, &one, sizeof one) < 0) {
    }
    m_thread.join();
  }
  if (m_stopFd >= 0) close(m_stopFd);
}

void UpdateGuardFileMon::JoinEnded() {
  // A finished thread stays joinable, and assigning a new one over it in Start would end the
  // process.
  if (m_thread.joinable() && !m_running) m_thread.join();
}

void UpdateGuardFileMon::Start() {
  if (m_running) return;
  JoinEnded();
  UpdateManager& manager = GetUpdateManager();
  m_lastUpdateId = manager.ReadUpdateInfo()->GetUpdateID();
  std::uint64_t drained = 0;
  // The descriptor is non-blocking, so without a pending request this read fails at once instead
  // of hanging.
  if (read(m_stopFd, &drained, sizeof drained) < 0) {
  }  // a stop request of an earlier run is spent
  const Vo::String dir = manager.UpdateInfoDirectory();
  const std::uint32_t pollMs = manager.GetPollRateSeconds() * 1000u;
  m_running = true;
  m_thread = std::thread([this, dir, pollMs] { Run(dir, pollMs); });
}

// On a timeout the request stays pending and the thread ends later; a further Stop or the
// destructor then joins it.
bool UpdateGuardFileMon::Stop(int timeoutMs) {
  const std::uint64_t one = 1;
  if (write(m_stopFd, &one, sizeof one) < 0) {
  }
  std::unique_lock lock(m_doneMutex);
  const bool ended = m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_running; });
  lock.unlock();
  if (!ended) {
    GetLibraryLogger().DbgInfo1("UpdateGuardFileMon: unable to stop NCO update thread during %d ms", timeoutMs);
    return false;
  }
  JoinEnded();
  return true;
}

bool UpdateGuardFileMon::IsRunning() const { return m_running; }

bool UpdateGuardFileMon::IsUpdateAvailable() {
  UpdateManager& manager = GetUpdateManager();
  // An unavailable lock counts as "no update"; the next wake-up asks again.
  if (!manager.LockMainTree(10000)) return false;
  std::int32_t id;
  try {
    id = manager.ReadUpdateInfo()->GetUpdateID();
  } catch (...) {
    manager.UnlockMainTree();
    throw;
  }
  manager.UnlockMainTree();
  return m_lastUpdateId < id;
}

bool UpdateGuardFileMon::WaitForStop(int ms) const {
  pollfd p{m_stopFd, POLLIN, 0};
  for (;;) {
    const int r = poll(&p, 1, ms);
    if (r >= 0 || errno != EINTR) return r > 0;
  }
}

void UpdateGuardFileMon::Run(const Vo::String& dir, std::uint32_t pollMs) {
  GetLibraryLogger().DbgInfo1("UpdateGuardFileMon: started NCO update thread");
  std::string native;
  const int notify = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  // The folder is watched, not the file, because writers replace the file by renaming, which shows
  // up as IN_MOVED_TO.
  if (notify < 0 || !win32::MapPath(dir.Str(), native) ||
      inotify_add_watch(notify, native.c_str(), IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_TO | IN_CREATE) < 0) {
    GetLibraryLogger().Warning("NCO update guard: failed to monitor update file '%S', system reports %S",
                               dir.GetBuffer(), GuardErrnoText(errno).GetBuffer());
  } else {
    for (;;) {
      pollfd fds[2] = {{m_stopFd, POLLIN, 0}, {notify, POLLIN, 0}};
      // A poll interval of zero means waiting for events without a limit.
      const int r = poll(fds, 2, pollMs ? static_cast<int>(pollMs) : -1);
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) {
        GetLibraryLogger().Warning("NCO update guard: failed to monitor update file '%S' (wait failed), system reports %S",
                                   dir.GetBuffer(), GuardErrnoText(errno).GetBuffer());
        break;
      }
      if (fds[0].revents & POLLIN) break;
      if (fds[1].revents & POLLIN) {
        char events[4096];
        // Emptying the queue turns a burst of events into one check.
        while (read(notify, events, sizeof events) > 0) {
        }
        // Several processes see the same change: a random delay spreads their lock requests.
        const std::uint32_t maxDelay = m_maxDelayMs;
        // Scales 0..32767 to 0..maxDelay: with a maximum of 3000, a random value of 16384 gives
        // 1500 ms.
        if (maxDelay && WaitForStop(static_cast<int>(std::rand() % 32768 * static_cast<std::uint64_t>(maxDelay) / 32767)))
          break;
      }
      try {
        // If the update throws, m_lastUpdateId keeps its value, so the next wake-up tries again.
        if (IsUpdateAvailable()) m_lastUpdateId = PerformUpdate();
      } catch (const Vo::Exception& e) {
        GetLibraryLogger().Warning("NCO update failure, message: '%S'.", e.GetMessage().GetBuffer());
      }
    }
  }
  if (notify >= 0) close(notify);
  GetLibraryLogger().DbgInfo1("UpdateGuardFileMon: stopped NCO update thread");
  {
    // Changed under the mutex so that Stop cannot miss the notification between its test and its
    // wait.
    std::lock_guard lock(m_doneMutex);
    m_running = false;
  }
  m_done.notify_all();
}

}  // namespace Vo::NumberConversion
