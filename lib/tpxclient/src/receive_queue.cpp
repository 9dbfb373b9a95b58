// The receive queues' thread: takes the front message and hands it to the interface.
#include "receive_queue.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>

#include "tpx_log.h"

namespace tpx::detail {

ReceiveQueue::ReceiveQueue(std::string name, Deliver deliver)
    : name_(std::move(name)), deliver_(std::move(deliver)) {}

ReceiveQueue::~ReceiveQueue() { Cleanup(); }

bool ReceiveQueue::Start() {
  std::lock_guard lock(mutex_);
  if (running_) return true;
  if (thread_.joinable()) return false;  // a cleanup is still waiting for the old thread
  stop_ = false;
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error& e) {
    Log().error("%s::start: cannot start the thread: %s", name_.c_str(), e.what());
    return false;
  }
  // Set only once the thread exists, so a failed start leaves Push dropping messages.
  running_ = true;
  return true;
}

void ReceiveQueue::Push(const std::uint8_t* message, std::size_t length) {
  auto block = std::make_unique<Block>();
  // Zeroing first means a short message is followed by zeros instead of leftover memory; a message
  // longer than the block is cut to its size.
  block->fill(0);
  std::memcpy(block->data(), message, std::min(length, block->size()));
  // The copy is finished before the lock is taken, so the lock covers only the state check and the
  // list insertion.
  std::lock_guard lock(mutex_);
  if (!running_ || stop_) return;
  list_.push_back(std::move(block));
  cv_.notify_one();
}

void ReceiveQueue::Run() {
  for (;;) {
    std::unique_ptr<Block> message;
    {
      std::unique_lock lock(mutex_);
      // The predicate covers spurious wakeups and also messages pushed before the thread began to
      // wait.
      cv_.wait(lock, [&] { return stop_ || !list_.empty(); });
      // Stop is tested before the list, so it wins over messages still queued.
      if (stop_) {
        Log().debug("%s::dispatch: queue empty", name_.c_str());
        return;
      }
      message = std::move(list_.front());
      list_.pop_front();
    }
    Log().debug("%s::dispatch: dispatching object", name_.c_str());
    // Delivery runs without the lock, so pushes continue during a slow callback and the callback
    // may itself call Push. It must not throw: an exception leaving the thread function terminates
    // the process.
    deliver_(*message);
  }
}

void ReceiveQueue::Cleanup() {
  Log().debug("entering %s::cleanup()", name_.c_str());
  std::thread thread;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < list_.size(); ++i)
      Log().debug("%s::cleanup(): removing entry from smi-queue", name_.c_str());
    list_.clear();
    stop_ = true;
    running_ = false;
    // The handle is moved out so that the join happens without the lock. Run needs the mutex to
    // see stop_, so joining while holding it would deadlock. A second cleanup finds no thread and
    // has nothing to wait for.
    thread = std::move(thread_);
    cv_.notify_all();
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // a callback cleaning up from the queue's own thread
    } else {
      Log().debug("%s::cleanup(): waiting INFINITE for thread", name_.c_str());
      thread.join();
      Log().debug("%s::cleanup(): thread finished", name_.c_str());
    }
  }
  Log().debug("leaving %s::cleanup()", name_.c_str());
}

bool ReceiveQueue::Running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ReceiveQueue::Pending() const {
  std::lock_guard lock(mutex_);
  return list_.size();
}

}  // namespace tpx::detail
