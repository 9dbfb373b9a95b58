// A thread with a message queue, for tests whose code under test posts to a thread id (provider
// events, distribution notices): every message the thread takes goes to a handler, on that thread.
#pragma once

#include <functional>
#include <thread>

#include "win32/message.h"

namespace e2e {

class MessageThread {
 public:
  // Returns once the thread's queue exists, so messages posted to id() from then on are kept.
  explicit MessageThread(std::function<void(const MSG&)> handler);
  // Ends the loop with WM_QUIT and waits for the thread.
  ~MessageThread();
  MessageThread(const MessageThread&) = delete;
  MessageThread& operator=(const MessageThread&) = delete;

  DWORD id() const { return id_; }

 private:
  std::thread thread_;
  DWORD id_ = 0;
};

}  // namespace e2e
