#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "foundation/exception.h"
#include "foundation/msgqueue.h"
#include "win32/handles.h"

namespace {

struct Payload : Vo::RefCountableImpl {
  explicit Payload(std::atomic<int>* freed) : freed_(freed) {}
  ~Payload() override { ++*freed_; }
  std::atomic<int>* freed_;
};

// Records delivered messages; the first delivery can be held at a gate.
class Recorder : public Vo::MsgQueue {
 public:
  ~Recorder() override { StopThread(); }
  void OnMessage(int message, Vo::RefCountable*) override {
    if (holdFirst && delivered() == 0) {
      inFirst.Set();
      gate.Wait(INFINITE);
    }
    std::lock_guard g(lock_);
    messages_.push_back(message);
    if (static_cast<int>(messages_.size()) >= awaited_) reached_.Set();
  }
  // Waits until n messages in all have been delivered.
  void AwaitDelivered(int n) {
    {
      std::lock_guard g(lock_);
      awaited_ = n;
      if (static_cast<int>(messages_.size()) >= n) return;
      reached_.Reset();
    }
    reached_.Wait(INFINITE);
  }
  std::vector<int> messages() {
    std::lock_guard g(lock_);
    return messages_;
  }
  int delivered() {
    std::lock_guard g(lock_);
    return static_cast<int>(messages_.size());
  }

  bool holdFirst = false;
  Vo::Event inFirst{true, false};
  Vo::Event gate{true, false};

 private:
  std::mutex lock_;
  std::vector<int> messages_;
  int awaited_ = 1 << 30;
  Vo::Event reached_{true, false};
};

TEST(MsgQueue, PriorityOrderAndPostsBeforeStart) {
  Recorder q;
  EXPECT_EQ(q.PostMessage(10, 1, nullptr), 1);
  EXPECT_EQ(q.PostMessage(20, 5, nullptr), 2);
  EXPECT_EQ(q.PostMessage(30, 5, nullptr), 3);
  EXPECT_EQ(q.PostMessage(40, -2, nullptr), 4);
  q.Start();
  q.AwaitDelivered(4);
  EXPECT_EQ(q.messages(), (std::vector<int>{20, 30, 10, 40}));
  EXPECT_TRUE(q.Shutdown(INFINITE));
  EXPECT_FALSE(q.IsRunning());
}

TEST(MsgQueue, MessagesLeftByAStopAreDeliveredAfterRestart) {
  Recorder q;
  q.holdFirst = true;
  q.Start();
  q.PostMessage(1, 0, nullptr);
  q.inFirst.Wait(INFINITE);
  q.PostMessage(2, 0, nullptr);
  q.PostMessage(3, 0, nullptr);
  q.SignalStop();
  q.gate.Set();
  EXPECT_TRUE(q.WaitOnEnd(INFINITE));
  EXPECT_EQ(q.messages(), (std::vector<int>{1}));  // the message in hand only
  q.Start();                                       // no new post needed
  q.AwaitDelivered(3);
  EXPECT_EQ(q.messages(), (std::vector<int>{1, 2, 3}));
  EXPECT_TRUE(q.Stop());
}

TEST(MsgQueue, SendMessage) {
  Recorder q;
  // Not running: returns at once, nothing queued.
  EXPECT_FALSE(q.SendMessage(1, 0, nullptr));
  EXPECT_EQ(q.PostMessage(2, 0, nullptr), 1);
  q.Start();
  EXPECT_TRUE(q.SendMessage(3, 0, nullptr));
  EXPECT_EQ(q.messages(), (std::vector<int>{2, 3}));

  // A stop pending: returns without waiting for delivery.
  Recorder held;
  held.holdFirst = true;
  held.Start();
  held.PostMessage(7, 0, nullptr);
  held.inFirst.Wait(INFINITE);
  held.SignalStop();
  EXPECT_FALSE(held.SendMessage(8, 0, nullptr));
  held.gate.Set();
  EXPECT_TRUE(held.WaitOnEnd(INFINITE));
  EXPECT_TRUE(q.Stop());
}

TEST(MsgQueue, ClearMessagesReleasesPayloadsOnceAndRenumbers) {
  std::atomic<int> freed{0};
  {
    Recorder q;
    for (int i = 0; i < 3; ++i) {
      auto p = Vo::RefHolder<Payload>::Adopt(new Payload(&freed));
      q.PostMessage(i, i, p.Get());
    }  // the queue holds the only reference now
    EXPECT_EQ(freed, 0);
    q.ClearMessages();
    EXPECT_EQ(freed, 3);
    EXPECT_EQ(q.PostMessage(9, 0, nullptr), 1);
    q.PostMessage(10, 0, Vo::RefHolder<Payload>::Adopt(new Payload(&freed)).Get());
  }  // destruction discards the rest
  EXPECT_EQ(freed, 4);
}

TEST(MsgQueue, DeliveredPayloadIsReleased) {
  std::atomic<int> freed{0};
  Recorder q;
  q.Start();
  auto p = Vo::RefHolder<Payload>::Adopt(new Payload(&freed));
  EXPECT_TRUE(q.SendMessage(1, 0, p.Get()));
  EXPECT_EQ(freed, 0);
  p.Reset();  // the queue gave its reference back: ours was the last
  EXPECT_EQ(freed, 1);
  q.Stop();
}

TEST(ThreadTask, ThreadHandlesAreClosed) {
  const std::size_t before = win32::HandleCount();
  {
    Recorder q;
    for (int i = 0; i < 3; ++i) {
      q.Start();
      EXPECT_TRUE(q.SendMessage(i, 0, nullptr));
      q.SignalStop();
      while (q.IsRunning()) q.GetEndEvent().Wait(INFINITE);
      // The next start finds the old thread handle and closes it.
    }
    q.Start();
  }  // the destructor stops the thread and closes its handle
  EXPECT_EQ(win32::HandleCount(), before);
}

TEST(ThreadTask, LifecycleAndPriorities) {
  Recorder q;
  EXPECT_TRUE(q.WaitOnEnd(0));  // never ran: counts as ended
  EXPECT_EQ(q.GetPriority(), 2);
  q.Start();
  q.Start();  // already running: nothing happens
  EXPECT_TRUE(q.IsRunning());
  EXPECT_FALSE(q.WaitOnEnd(0));
  q.SetPriority(3);
  EXPECT_EQ(q.GetPriority(), 3);
  try {
    q.SetPriority(7);
    FAIL();
  } catch (const Vo::InvalidArgumentException& e) {
    EXPECT_EQ(e.GetMessage(), Vo::String(u"ThreadOS::SetPriority: Invalid thread priority specified."));
  }
  q.SetPriority(1);  // the task lock was left free
  EXPECT_TRUE(q.Stop());
  EXPECT_FALSE(q.IsRunning());

  q.SetPriority(7);  // stored while idle; the failure comes at the next start
  EXPECT_THROW(q.Start(), Vo::InvalidArgumentException);
  EXPECT_FALSE(q.IsRunning());
  EXPECT_TRUE(q.WaitOnEnd(0));
  q.SetPriority(4);
  q.Start();
  EXPECT_TRUE(q.SendMessage(1, 0, nullptr));
  EXPECT_TRUE(q.Stop());
}

TEST(ThreadTask, KillLeavesTheTaskIdle) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "thread cancellation is not supported under ThreadSanitizer";
#endif
  Recorder q;
  q.Start();
  q.Kill();
  EXPECT_FALSE(q.IsRunning());
  EXPECT_TRUE(q.WaitOnEnd(0));
  q.Start();  // can run again
  EXPECT_TRUE(q.SendMessage(5, 0, nullptr));
  EXPECT_TRUE(q.Stop());
}

class Target {
 public:
  void Work() { ++runs; }
  void Handle(int m, Vo::RefCountable*) { sum += m; }
  std::atomic<int> runs{0};
  std::atomic<int> sum{0};
};

TEST(Delegates, TaskAndQueueCallTheirDelegates) {
  Target t;
  auto* work = new Vo::DelegateMember_Void<Target>(&t, &Target::Work);
  {
    Vo::ThreadTaskDelegate task(work);
    EXPECT_EQ(task.GetTypeName(), Vo::String(u"ThreadTaskDelegate"));
    task.Start();
    EXPECT_TRUE(task.WaitOnEnd(INFINITE));
    EXPECT_EQ(t.runs, 1);
  }
  EXPECT_EQ(work->Release(), 0);  // the task gave its reference back

  auto* handler = new Vo::DelegateMember_Two<Target, int, Vo::RefCountable*>(&t, &Target::Handle);
  {
    Vo::MsgQueueDelegate q;
    EXPECT_EQ(q.GetTypeName(), Vo::String(u"MsgQueue"));
    q.Start();
    EXPECT_TRUE(q.SendMessage(5, 0, nullptr));  // no delegate yet: dropped
    q.SetDelegate(handler);
    q.SetDelegate(handler);  // same one: no second reference
    EXPECT_TRUE(q.SendMessage(7, 0, nullptr));
    EXPECT_EQ(t.sum, 7);
    q.Shutdown(INFINITE);
  }
  EXPECT_EQ(handler->Release(), 0);
}

// Several threads post and send at once while the queue delivers.
TEST(MsgQueue, ConcurrentSendersAndPosters) {
  Recorder q;
  q.Start();
  std::vector<std::thread> threads;
  std::atomic<int> sent{0};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        if (t % 2) {
          q.PostMessage(i, i % 3, nullptr);
        } else if (q.SendMessage(i, i % 3, nullptr)) {
          ++sent;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  q.AwaitDelivered(200);
  EXPECT_EQ(sent, 100);
  EXPECT_TRUE(q.Shutdown(INFINITE));
}

}  // namespace
