/*
 * Runs a thread that takes messages from a priority heap and hands them to OnMessage. Enqueue adds
 * a record under queueLock_ and sets messageEvent_, which wakes Run. Run gives up the lock while a
 * message is handled, so handlers may post further messages. MsgQueueDelegate forwards each
 * message to a delegate that can be exchanged while the queue is running.
 */
#include "foundation/msgqueue.h"

#include <algorithm>
#include <utility>

namespace Vo {

MsgQueue::MsgQueue()
    : queueLock_(std::make_unique<CriticalSection>()),
      wakeup_(std::make_unique<WaitEvent>()),
      messageEvent_(std::make_unique<Event>(true, false)),
      processedEvent_(std::make_unique<Event>(true, false)) {
  wakeup_->Add(&GetStopEvent());
  wakeup_->Add(messageEvent_.get());
}

MsgQueue::~MsgQueue() {
  StopThread();
  ClearMessages();
}

String MsgQueue::GetTypeName() const { return String(u"MsgQueue"); }

void MsgQueue::StopThread() {
  if (IsRunning()) Stop();
}

// The heap keeps its greatest element in front, so "less" here means delivered later. Records with
// priority and sequence (5, 2), (5, 3) and (9, 4) come out as 4, 2, 3.
bool MsgQueue::Later(const Record& a, const Record& b) {
  return a.priority < b.priority || (a.priority == b.priority && a.sequence > b.sequence);
}

int MsgQueue::Enqueue(int message, int priority, RefCountable* payload) {
  int sequence;
  {
    Guard g(*queueLock_);
    sequence = ++sequence_;
    heap_.push_back(Record{message, priority, sequence, RefHolder<RefCountable>(payload)});
    std::push_heap(heap_.begin(), heap_.end(), Later);
  }
  // The record is in the heap before the event is set. Run resets the event only under the lock
  // and with an empty heap, so no wakeup is lost; at worst Run wakes and finds nothing.
  messageEvent_->Set();
  return sequence;
}

int MsgQueue::PostMessage(int message, int priority, RefCountable* payload) {
  return Enqueue(message, priority, payload);
}

bool MsgQueue::SendMessage(int message, int priority, RefCountable* payload) {
  if (!IsRunning()) return false;  // nobody would deliver it: do not wait for ever
  WaitEvent wait;
  wait.Add(&GetStopEvent());
  wait.Add(processedEvent_.get());
  wait.Add(&GetEndEvent());
  const int sequence = Enqueue(message, priority, payload);
  for (;;) {
    {
      Guard g(*queueLock_);
      if (processed_ >= sequence) return true;
    }
    // The timeout makes the loop look at processed_ again even if a pulse came between the check
    // and this wait.
    Event* e = wait.Wait(500);
    if (e == &GetStopEvent() || e == &GetEndEvent()) {
      Guard g(*queueLock_);
      return processed_ >= sequence;
    }
  }
}

void MsgQueue::Run() {
  for (;;) {
    if (wakeup_->Wait(INFINITE) != messageEvent_.get()) return;
    queueLock_->Lock();
    while (!heap_.empty()) {
      // The stop event is polled before each message, so a stop takes effect after the current
      // message and not after the whole heap.
      if (GetStopEvent().Wait(0)) break;
      std::pop_heap(heap_.begin(), heap_.end(), Later);
      Record rec = std::move(heap_.back());
      heap_.pop_back();
      queueLock_->Unlock();
      OnMessage(rec.message, rec.payload.Get());
      rec.payload.Reset();  // outside the lock: the payload's last release may run any code
      queueLock_->Lock();
      ++processed_;
      processedEvent_->Pulse();
    }
    // Messages left behind by a stop keep the event set, so a restarted loop delivers them.
    if (heap_.empty()) messageEvent_->Reset();
    queueLock_->Unlock();
  }
}

void MsgQueue::ClearMessages() {
  Guard g(*queueLock_);
  while (!heap_.empty()) {
    std::pop_heap(heap_.begin(), heap_.end(), Later);
    heap_.pop_back();  // releases the payload
    ++processed_;
    processedEvent_->Pulse();
  }
  messageEvent_->Reset();
  sequence_ = 0;
  processed_ = 0;
}

void MsgQueue::Restart() {
  ClearMessages();
  Start();
}

bool MsgQueue::Shutdown(DWORD milliseconds) {
  ClearMessages();
  SignalStop();
  return WaitOnEnd(milliseconds);
}

MsgQueueDelegate::~MsgQueueDelegate() {
  // The thread is stopped here already, because once the base destructor runs, the OnMessage of
  // this class can no longer be called.
  StopThread();
  Guard g(delegateLock_);
  delegate_.Reset();
}

void MsgQueueDelegate::SetDelegate(Delegate_Two<int, RefCountable*>* delegate) {
  RefHolder<Delegate_Two<int, RefCountable*>> old;  // released after the lock is left
  {
    Guard g(delegateLock_);
    if (delegate == delegate_.Get()) return;
    old = std::move(delegate_);
    delegate_.Reset(delegate);
  }
}

void MsgQueueDelegate::OnMessage(int message, RefCountable* payload) {
  RefHolder<Delegate_Two<int, RefCountable*>> d;
  {
    Guard g(delegateLock_);
    d = delegate_;  // a concurrent SetDelegate cannot free it during the call
  }
  if (d) d->Invoke(message, payload);
}

}  // namespace Vo
