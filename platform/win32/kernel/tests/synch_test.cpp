/*
 * Checks the waitable objects and locks: which waits succeed, what a successful wait uses up, and
 * which waiter is released. Tests that need blocked threads start them through Waiters, which
 * brings them to a halt on the handle one by one and records the order in which they get out.
 * Waits with a zero timeout serve as probes of an object's state. A successful probe resets an
 * auto-reset event or takes a semaphore count, so the order of the probes is part of each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "wait_support.h"
#include "win32/synch.h"
#include "win32/thread.h"

using kernel_test::AwaitWaiters;
using kernel_test::Handle;

namespace {

TEST(Event, ManualAndAutoResetWithZeroWait) {
  // The second argument chooses manual reset and the third the starting state: manual begins
  // unset, automatic begins set.
  Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle automatic(CreateEventW(nullptr, FALSE, TRUE, nullptr));
  ASSERT_TRUE(manual.get() && automatic.get());

  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);  // stays set
  EXPECT_TRUE(ResetEvent(manual));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);

  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);  // created set
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);   // the wait reset it
}

// Starts n threads that each wait once on h and record their order of release.
struct Waiters {
  std::vector<std::thread> threads;
  std::mutex lock;
  std::vector<int> released;
  std::atomic<int> count{0};

  void Start(HANDLE h, int n) {
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([this, h, i] {
        EXPECT_EQ(WaitForSingleObject(h, INFINITE), WAIT_OBJECT_0);
        std::lock_guard g(lock);
        released.push_back(i);
        // Raised after the push, so once AwaitCount has seen all threads, released is complete and
        // can be read without the lock.
        ++count;
      });
      AwaitWaiters(h, i + 1);  // in order, so that release order can be checked
    }
  }
  void AwaitCount(int n) {
    while (count < n) std::this_thread::yield();
  }
  // Blocks until every thread has been released, so a test must signal often enough for all of
  // them. Declared after the Handle, a Waiters object is destroyed first and its threads are
  // finished before the handle closes.
  ~Waiters() {
    for (auto& t : threads) t.join();
  }
};

TEST(Event, PulseReleasesOnlyThreadsWaitingNow) {
  Handle manual(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  EXPECT_TRUE(PulseEvent(manual));  // nobody waits: nothing stays set
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  {
    Waiters w;
    w.Start(manual, 3);
    EXPECT_TRUE(PulseEvent(manual));
    w.AwaitCount(3);
    // The pulse let all three waiters go and still left the event unset.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
  }

  Handle automatic(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Waiters w;
  w.Start(automatic, 2);
  EXPECT_TRUE(PulseEvent(automatic));
  // On an auto-reset event a pulse frees a single waiter; the other stays blocked until SetEvent.
  w.AwaitCount(1);
  EXPECT_EQ(win32::BlockedWaiterCount(*win32::LookupHandle(automatic)), 1u);
  EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(automatic));
  w.AwaitCount(2);
  EXPECT_EQ(w.released, (std::vector<int>{0, 1}));
}

TEST(Event, AutoResetReleasesOneWaiterPerSetInWaitingOrder) {
  Handle ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  Waiters w;
  w.Start(ev, 4);
  for (int i = 1; i <= 4; ++i) {
    EXPECT_TRUE(SetEvent(ev));
    // Waiting for each release before the next set keeps the record reliable: two threads freed
    // together could push their numbers in either order.
    w.AwaitCount(i);
    EXPECT_EQ(win32::BlockedWaiterCount(*win32::LookupHandle(ev)), std::size_t(4 - i));
    EXPECT_EQ(WaitForSingleObject(ev, 0), WAIT_TIMEOUT);  // consumed by the released waiter
  }
  EXPECT_EQ(w.released, (std::vector<int>{0, 1, 2, 3}));
}

TEST(Semaphore, CountAndMaximum) {
  Handle sem(CreateSemaphoreW(nullptr, 0, 2, nullptr));
  ASSERT_TRUE(sem.get());
  LONG prev = -1;
  // Takes the count from 0 to its maximum of 2; prev receives the count before the call.
  EXPECT_TRUE(ReleaseSemaphore(sem, 2, &prev));
  EXPECT_EQ(prev, 0);
  prev = -1;
  SetLastError(0);
  // One more would exceed the maximum, so neither the count nor prev may change. The count stays
  // 2: a wait makes it 1, the next release reports 1 and restores 2, and two more waits empty it.
  EXPECT_FALSE(ReleaseSemaphore(sem, 1, &prev));
  EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
  EXPECT_EQ(prev, -1);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseSemaphore(sem, 1, &prev));
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(sem, 20), WAIT_TIMEOUT);

  // A maximum below 1, a negative start and a start above the maximum are each refused.
  struct { LONG initial, maximum; } bad[] = {{0, 0}, {-1, 5}, {3, 2}};
  for (auto& b : bad) {
    SetLastError(0);
    EXPECT_EQ(CreateSemaphoreW(nullptr, b.initial, b.maximum, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  }
  EXPECT_FALSE(ReleaseSemaphore(sem, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Semaphore, ReleaseWakesBlockedWaiters) {
  Handle sem(CreateSemaphoreW(nullptr, 0, 255, nullptr));
  Waiters w;
  w.Start(sem, 3);
  EXPECT_TRUE(ReleaseSemaphore(sem, 2, nullptr));
  // The order is not compared here, since two threads freed by one call may record themselves
  // either way round.
  w.AwaitCount(2);
  EXPECT_EQ(win32::BlockedWaiterCount(*win32::LookupHandle(sem)), 1u);
  EXPECT_TRUE(ReleaseSemaphore(sem, 1, nullptr));
  w.AwaitCount(3);
}

TEST(Mutex, RecursiveOwnershipAndAbandonment) {
  // The creating thread owns the mutex from the start. The wait that follows makes it two levels,
  // so two releases succeed and the third fails.
  Handle m(CreateMutexW(nullptr, TRUE, nullptr));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owner enters again
  std::thread([&] {
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_TIMEOUT);
    SetLastError(0);
    // Ownership belongs to a thread, so a release from another one fails even though the mutex is
    // held.
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  }).join();
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_FALSE(ReleaseMutex(m));

  // A thread that ends while owning the mutex abandons it; the next owner is told once.
  std::thread([&] { EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); }).join();
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
}

TEST(Wait, LowestSignalledIndexWinsAndWaitAll) {
  Handle a(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  Handle b(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  Handle c(CreateSemaphoreW(nullptr, 1, 1, nullptr));
  HANDLE hs[] = {a, b, c};
  // a is unset, b is set and c has a count of 1, so b at index 1 is the lowest that is ready.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Fails because of a alone. It must not take c's count on the way, which the next wait on c
  // proves.
  EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, 0), WAIT_TIMEOUT);
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_OBJECT_0);  // wait-all took nothing
  EXPECT_TRUE(ReleaseSemaphore(c, 1, nullptr));

  std::thread t([&] { EXPECT_EQ(WaitForMultipleObjects(3, hs, TRUE, INFINITE), WAIT_OBJECT_0); });
  // Makes sure the thread is already blocked in its wait-all before the last object it lacks is
  // set.
  AwaitWaiters(a, 1);
  EXPECT_TRUE(SetEvent(a));
  t.join();
  EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);  // the semaphore went to the waiter
  EXPECT_EQ(WaitForMultipleObjects(3, hs, FALSE, 0), WAIT_OBJECT_0);
}

TEST(Wait, BadArgumentsFail) {
  Handle ev(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  // This test creates no further handle after closing this one, so it cannot give the old value to
  // a new object.
  HANDLE closed = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(closed);
  HANDLE twice[] = {ev, ev};
  // One more than the 64 handles a single wait accepts; the same array passes below with a count
  // of 64.
  HANDLE many[65];
  for (auto& h : many) h = ev;
  struct {
    DWORD n;
    const HANDLE* hs;
    BOOL all;
    DWORD error;
  } cases[] = {
      {0, twice, FALSE, ERROR_INVALID_PARAMETER},
      {65, many, FALSE, ERROR_INVALID_PARAMETER},
      {2, twice, TRUE, ERROR_INVALID_PARAMETER},  // one object twice in a wait-all
      {1, &closed, FALSE, ERROR_INVALID_HANDLE},
  };
  for (auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(WaitForMultipleObjects(c.n, c.hs, c.all, 0), WAIT_FAILED) << c.n;
    EXPECT_EQ(GetLastError(), c.error) << c.n;
  }
  EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);  // fine for wait-any
  EXPECT_EQ(WaitForMultipleObjects(64, many, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_FALSE(SetEvent(closed));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CriticalSection, ReentrantAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  // The owner may enter again, and each entry needs its own leave. After one leave the section is
  // still held, so the other thread's attempt fails.
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  LeaveCriticalSection(&cs);
  std::thread([&] { EXPECT_FALSE(TryEnterCriticalSection(&cs)); }).join();
  LeaveCriticalSection(&cs);
  std::thread([&] {
    EXPECT_TRUE(TryEnterCriticalSection(&cs));
    LeaveCriticalSection(&cs);
  }).join();
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, ReturnValues) {
  // Increment and decrement return the new value, the other calls the old one. v goes 5, 6, 5, 9,
  // 11, stays 11 when compared with 7, and ends as 1.
  LONG v = 5;
  EXPECT_EQ(InterlockedIncrement(&v), 6);
  EXPECT_EQ(InterlockedDecrement(&v), 5);
  EXPECT_EQ(InterlockedExchange(&v, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&v, 2), 9);
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 7), 11);  // no match: unchanged
  EXPECT_EQ(InterlockedCompareExchange(&v, 1, 11), 11);
  EXPECT_EQ(v, 1);
}

}  // namespace
