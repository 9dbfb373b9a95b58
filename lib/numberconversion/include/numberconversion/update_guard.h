// Makes a process take over the updates other processes write to the shared configuration: a
// thread waits for the system to report a write in the share's UpdateInfo directory (inotify),
// and also looks every UpdatePollRate seconds, since writes made on other machines to a network
// share are not reported; when the update information names a newer update than the last one
// seen, it has the update manager perform it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "numberconversion/update_manager.h"

namespace Vo::NumberConversion {

class UpdateGuardFileMon : public UpdateGuard {
 public:
  UpdateGuardFileMon();
  ~UpdateGuardFileMon() override;

  // Reads the last update ID from the share, then starts the thread.
  void Start() override;
  // Asks the thread to end and waits up to timeoutMs; false when it has not ended.
  bool Stop(int timeoutMs) override;
  bool IsRunning() const override;
  bool IsUpdateAvailable() override;

  std::int32_t GetLastUpdateID() const { return m_lastUpdateId; }
  // The random wait after a change before looking (default 5000 ms; 0 for none).
  void SetMaxDelay(std::uint32_t ms) { m_maxDelayMs = ms; }

 private:
  void Run(const Vo::String& dir, std::uint32_t pollMs);  // dir: the watched UpdateInfo folder
  // Waits up to ms for the stop request; true when it came.
  bool WaitForStop(int ms) const;
  void JoinEnded();

  std::thread m_thread;
  int m_stopFd = -1;
  std::atomic<bool> m_running{false};
  std::atomic<std::int32_t> m_lastUpdateId{-1};
  std::atomic<std::uint32_t> m_maxDelayMs{5000};
  std::mutex m_doneMutex;
  std::condition_variable m_done;
};

}  // namespace Vo::NumberConversion
