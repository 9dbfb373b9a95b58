/*
 * Runs a body on a detached thread and lets others wait for its end through a shared handle. An
 * epoch keeps one such handle per slot; StartEpochWorker fills the slot, and the thread empties it
 * after its body returns. The thread also holds the epoch, so both outlive the body.
 */
#include "client_session/session_worker.h"

#include <future>
#include <thread>
#include <utility>

namespace session {

std::shared_ptr<SessionWorker> SessionWorker::Start(std::function<void()> body) {
  auto worker = std::make_shared<SessionWorker>();
  // The thread keeps the handle alive; nobody joins it (a logout may leave it running).
  std::thread([worker, body = std::move(body)] {
    // The body must not throw: an exception leaving the thread would end the process.
    body();
    worker->Finish();
  }).detach();
  return worker;
}

void SessionWorker::Finish() {
  {
    std::lock_guard<std::mutex> g(lock_);
    done_ = true;
  }
  finished_.notify_all();
}

bool SessionWorker::WaitFor(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> g(lock_);
  // The predicate covers a worker that finished before the wait began as well as spurious wakeups;
  // false means the time ran out.
  return finished_.wait_for(g, timeout, [this] { return done_; });
}

bool SessionWorker::Done() const {
  std::lock_guard<std::mutex> g(lock_);
  return done_;
}

std::shared_ptr<SessionWorker> SessionEpoch::Worker(Slot slot) const {
  std::lock_guard<std::mutex> g(lock_);
  return workers_[slot];
}

void SessionEpoch::SetWorker(Slot slot, std::shared_ptr<SessionWorker> worker) {
  std::lock_guard<std::mutex> g(lock_);
  workers_[slot] = std::move(worker);
}

void SessionEpoch::ClearWorker(Slot slot, const SessionWorker* worker) {
  std::lock_guard<std::mutex> g(lock_);
  // Compares first, so a worker that ends late does not remove a newer one from its slot.
  if (workers_[slot].get() == worker) workers_[slot].reset();
}

std::shared_ptr<SessionWorker> StartEpochWorker(const std::shared_ptr<SessionEpoch>& epoch, SessionEpoch::Slot slot,
                                                std::function<void(SessionEpoch&)> body) {
  // The slot is filled before the thread can clear it: the thread waits for the handle.
  auto started = std::make_shared<std::promise<SessionWorker*>>();
  std::shared_future<SessionWorker*> self = started->get_future().share();
  auto worker = SessionWorker::Start([epoch, slot, self, body = std::move(body)] {
    body(*epoch);
    epoch->ClearWorker(slot, self.get());
  });
  epoch->SetWorker(slot, worker);
  started->set_value(worker.get());
  return worker;
}

}  // namespace session
