// A worker thread of the session and the per-login data the workers share with it.
//
// Workers stop cooperatively: they watch the stop flag of the login they were started in. The
// data a worker writes lives in that login's `SessionEpoch`, which the worker co-owns; a new login
// starts a new epoch, so a worker that overran its logout wait writes only into the epoch it came
// from and never into the session that has been reset since.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace session {

class SessionWorker {
 public:
  // Runs `body` on a new thread; the handle is shared by the thread and its holders, so it stays
  // valid after the thread ends and after the holders drop it.
  static std::shared_ptr<SessionWorker> Start(std::function<void()> body);

  // True once the body has returned; waits at most `timeout`.
  bool WaitFor(std::chrono::milliseconds timeout);
  bool Done() const;

 private:
  void Finish();

  mutable std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = false;
};

// What one login's workers share with the session: the stop flag, their handles (each cleared
// by its thread when it ends) and the values they write.
struct SessionEpoch {
  // Logging out: every worker and view stops its work.
  std::atomic<bool> loggingOut{false};
  // Set by the transaction receive path, watched by the service-provider logout.
  std::atomic<bool> transactionReceived{false};

  enum Slot { Login, ProviderLogout, kSlots };
  // The worker of a slot, null when none runs.
  std::shared_ptr<SessionWorker> Worker(Slot slot) const;
  void SetWorker(Slot slot, std::shared_ptr<SessionWorker> worker);
  // Clears the slot when it still holds `worker` (a worker's last step).
  void ClearWorker(Slot slot, const SessionWorker* worker);

 private:
  mutable std::mutex lock_;
  std::shared_ptr<SessionWorker> workers_[kSlots];
};

// Starts `body(epoch)` as the worker of a slot of the epoch; the worker clears the slot when the
// body returns. The epoch stays alive as long as the worker runs.
std::shared_ptr<SessionWorker> StartEpochWorker(const std::shared_ptr<SessionEpoch>& epoch, SessionEpoch::Slot slot,
                                                std::function<void(SessionEpoch&)> body);

}  // namespace session
