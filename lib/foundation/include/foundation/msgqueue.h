// Vo::MsgQueue: a thread task that delivers posted messages to OnMessage on its own thread, in
// priority order (higher first, first in first out within a priority). The queue is the
// library's own heap under a critical section, not a window-system queue. Vo::MsgQueueDelegate
// forwards the messages to a delegate.
#pragma once

#include <memory>
#include <vector>

#include "foundation/ref_holder.h"
#include "foundation/thread.h"

namespace Vo {

class MsgQueue : public ThreadTask {
 public:
  MsgQueue();
  ~MsgQueue() override;
  String GetTypeName() const override;

  // The delivery loop.
  void Run() override;
  // Queues a message (the queue holds a reference to payload until delivery or discard) and
  // returns its sequence number.
  virtual int PostMessage(int message, int priority, RefCountable* payload);
  // Queues a message and waits until as many messages as its sequence number have been taken
  // off the queue. Returns false at once, without queueing, when the queue's thread is not
  // running; returns false when the queue is stopped or its thread ends while waiting. Must not
  // be called from the queue's own thread.
  virtual bool SendMessage(int message, int priority, RefCountable* payload);
  virtual void OnMessage(int message, RefCountable* payload) = 0;

  // Discards every queued message (releasing its payload) and restarts the numbering at 1.
  void ClearMessages();
  void Restart();
  bool Shutdown(DWORD milliseconds);

 protected:
  // Stops the thread and waits for its end; derived destructors call it first.
  void StopThread();

 private:
  struct Record {
    int message;
    int priority;
    int sequence;
    RefHolder<RefCountable> payload;
  };
  static bool Later(const Record& a, const Record& b);  // heap order: a is delivered after b
  int Enqueue(int message, int priority, RefCountable* payload);

  int sequence_ = 0;
  int processed_ = 0;
  std::unique_ptr<CriticalSection> queueLock_;
  std::unique_ptr<WaitEvent> wakeup_;
  std::unique_ptr<Event> messageEvent_;
  std::unique_ptr<Event> processedEvent_;
  std::vector<Record> heap_;
};

class MsgQueueDelegate : public MsgQueue {
 public:
  MsgQueueDelegate() = default;
  ~MsgQueueDelegate() override;
  // Replaces the delegate (releasing the old one, adding a reference to the new one).
  void SetDelegate(Delegate_Two<int, RefCountable*>* delegate);
  void OnMessage(int message, RefCountable* payload) override;

 private:
  CriticalSection delegateLock_;
  RefHolder<Delegate_Two<int, RefCountable*>> delegate_;
};

}  // namespace Vo
