// A receive queue: a FIFO of received SMI messages served by a thread of its own, so that the
// dispatch thread never waits for the host program. The queue has no cap: every message pushed
// while the thread runs is delivered, in arrival order, without waiting for a later arrival.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tpxclient/smi.h"

namespace tpx::detail {

class ReceiveQueue {
 public:
  using Block = std::array<std::uint8_t, SMI_MAX_SIZE>;
  // Called on the queue's thread for each message, one at a time; the block lives for the call.
  using Deliver = std::function<void(Block& message)>;

  // `name` prefixes the trace lines ("TransactionQue", "DbsfQue").
  ReceiveQueue(std::string name, Deliver deliver);
  ~ReceiveQueue();
  ReceiveQueue(const ReceiveQueue&) = delete;
  ReceiveQueue& operator=(const ReceiveQueue&) = delete;

  // Starts the thread unless it runs; false when it cannot be started.
  bool Start();
  // Copies up to 4096 bytes of the message to the back of the queue and wakes the thread. A push
  // while the thread is not running drops the message.
  void Push(const std::uint8_t* message, std::size_t length);
  // Deletes what is still queued, ends the thread after its current delivery and waits for it.
  void Cleanup();
  bool Running() const;
  // Messages waiting for delivery.
  std::size_t Pending() const;

 private:
  void Run();

  std::string name_;
  Deliver deliver_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<Block>> list_;
  bool stop_ = false;
  bool running_ = false;
  std::thread thread_;
};

}  // namespace tpx::detail
