#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

#include "foundation/event.h"
#include "foundation/exception.h"
#include "foundation/lock.h"
#include "foundation/lockreadwrite.h"
#include "foundation/ref_holder.h"
#include "foundation/refcountable.h"
#include "foundation/typedhandle.h"
#include "testing/wait.h"
#include "win32/thread.h"

namespace {

struct Counted : Vo::RefCountableImpl {
  explicit Counted(int* deleted) : deleted_(deleted) {}
  ~Counted() override { ++*deleted_; }
  int* deleted_;
};

TEST(RefCountable, ReleaseToZeroDeletes) {
  int deleted = 0;
  auto* c = new Counted(&deleted);
  EXPECT_EQ(c->AddRef(), 2);
  EXPECT_EQ(c->Release(), 1);
  EXPECT_EQ(deleted, 0);
  EXPECT_EQ(c->Release(), 0);
  EXPECT_EQ(deleted, 1);
}

// A call that hands out a reference through a `T**` fills the holder's slot after the holder has
// let go of what it held; the holder then releases the handed-out reference exactly once.
TEST(RefHolder, OutTakesOverAHandedOutReference) {
  int deleted = 0;
  auto holder = Vo::RefHolder<Counted>::Adopt(new Counted(&deleted));
  auto hand_out = [&](Counted** out) { *out = new Counted(&deleted); };
  Counted** slot = holder.Out();
  EXPECT_EQ(deleted, 1);  // the old object went when the slot was given
  EXPECT_EQ(holder.Get(), nullptr);
  hand_out(slot);
  ASSERT_TRUE(holder);
  EXPECT_EQ(deleted, 1);
  holder.Reset();
  EXPECT_EQ(deleted, 2);
}

TEST(TypedHandle, ValueSemantics) {
  Vo::TypedHandle<HANDLE> none;
  EXPECT_TRUE(none == nullptr);
  Vo::TypedHandle<HANDLE> a(ULongToHandle(0x1234)), b = a;
  EXPECT_TRUE(a == b);
  EXPECT_TRUE(a == ULongToHandle(0x1234));
  EXPECT_TRUE(a != none);
  Vo::TypedHandle<HANDLE> self(GetCurrentThread());  // pseudo-handles survive the 32-bit value
  EXPECT_EQ(self.Get(), GetCurrentThread());
  EXPECT_EQ(a.GetTypeName(), Vo::String(u"TypedHandle"));
}

TEST(Locks, TypeNames) {
  Vo::CriticalSection cs;
  Vo::Event ev(true, false);
  Vo::WaitEvent we;
  Vo::LockReadWrite rw;
  Vo::Guard g(cs);
  EXPECT_EQ(cs.GetTypeName(), Vo::String(u"CriticalSection"));
  EXPECT_EQ(g.GetTypeName(), Vo::String(u"Guard"));
  EXPECT_EQ(ev.GetTypeName(), Vo::String(u"Event"));
  EXPECT_EQ(we.GetTypeName(), Vo::String(u"WaitEvent"));
  EXPECT_EQ(rw.GetTypeName(), Vo::String(u"LockReadWrite"));
  Vo::GuardRead r(rw);
  EXPECT_EQ(r.GetTypeName(), Vo::String(u"GuardRead"));
}

TEST(Locks, GuardUnlocksOnExceptionAndSectionIsReentrant) {
  Vo::CriticalSection cs;
  try {
    Vo::Guard outer(cs);
    Vo::Guard inner(cs);  // re-entry by the owner
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  bool free = false;
  std::thread([&] {
    Vo::Guard g(cs);
    free = true;
  }).join();
  EXPECT_TRUE(free);
}

TEST(Event, WaitSemantics) {
  Vo::Event manual(true, true), automatic(false, true), unset(true, false);
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));  // stays set
  EXPECT_TRUE(automatic.Wait(0));
  EXPECT_FALSE(automatic.Wait(0));  // the wait reset it
  EXPECT_FALSE(unset.Wait(0));
  EXPECT_TRUE(unset.Set());
  EXPECT_TRUE(unset.Wait(INFINITE));
  EXPECT_TRUE(unset.Reset());
  EXPECT_TRUE(unset.Pulse());
  EXPECT_FALSE(unset.Wait(0));
}

TEST(WaitEvent, FirstAddedWinsAndTimeOutGivesNull) {
  Vo::Event a(true, false), b(true, true), c(true, true);
  Vo::WaitEvent w;
  w.Add(&a);
  w.Add(&b);
  w.Add(&c);
  EXPECT_EQ(w.Wait(0), &b);
  b.Reset();
  c.Reset();
  EXPECT_EQ(w.Wait(10), nullptr);

  Vo::WaitEvent empty;
  try {
    empty.Wait(0);
    FAIL() << "an empty wait must fail";
  } catch (const Vo::OSException& e) {
    EXPECT_EQ(e.GetErrorCode(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(e.GetMessage(), Vo::String(u"WaitForMultipleObject failed. (87)"));
  }
}

// Waits until the lock has put threads to sleep `waits` times, or until `done` is set (a thread
// that should be held up got through): no time-out stands for "it is held up".
bool HeldUpOrDone(const Vo::LockReadWrite& rw, std::uint32_t waits, Vo::Event& done) {
  return testing_support::PollUntil([&] { return rw.Waits() >= waits || done.Wait(0); });
}

TEST(LockReadWrite, WriterExcludesReaders) {
  Vo::LockReadWrite rw;
  rw.LockWrite();
  rw.LockWrite();  // the writer may take the write side again
  rw.LockRead();   // and the read side
  rw.UnlockRead();
  rw.UnlockWrite();
  Vo::Event entered(true, false);
  std::thread reader([&] {
    Vo::GuardRead g(rw);
    entered.Set();
  });
  // Until the reader is seen asleep on the lock, or (a fault) inside it.
  EXPECT_TRUE(HeldUpOrDone(rw, 1, entered));
  EXPECT_FALSE(entered.Wait(0));
  rw.UnlockWrite();
  EXPECT_TRUE(entered.Wait(INFINITE));
  reader.join();
}

// Readers count themselves per thread; a read side released on another thread than the one that
// took it must still let a writer in (only the total of readers counts).
TEST(LockReadWrite, AReadSideReleasedOnAnotherThreadLetsTheWriterIn) {
  Vo::LockReadWrite rw;
  std::vector<std::thread> takers;
  for (int i = 0; i < 20; ++i) takers.emplace_back([&] { rw.LockRead(); });
  for (auto& t : takers) t.join();
  std::thread releaser([&] {
    for (int i = 0; i < 20; ++i) rw.UnlockRead();
  });
  releaser.join();
  rw.LockWrite();
  rw.UnlockWrite();
}

TEST(LockReadWrite, WriterWaitsForAllReaders) {
  Vo::LockReadWrite rw;
  rw.LockRead();
  rw.LockRead();  // two readers (the count is what matters)
  Vo::Event written(true, false);
  std::thread writer([&] {
    Vo::GuardWrite g(rw);
    written.Set();
  });
  EXPECT_TRUE(HeldUpOrDone(rw, 1, written));
  EXPECT_FALSE(written.Wait(0));
  rw.UnlockRead();
  // Only a reader leaving wakes the writer: its second sleep comes after it counted one reader.
  EXPECT_TRUE(HeldUpOrDone(rw, 2, written));
  EXPECT_FALSE(written.Wait(0));
  rw.UnlockRead();
  EXPECT_TRUE(written.Wait(INFINITE));
  writer.join();
}

// Readers are preferred: while a writer waits for a reader, that reader (or any other) may take
// the read side again without waiting for the writer.
TEST(LockReadWrite, ReadersGoOnWhileAWriterWaits) {
  Vo::LockReadWrite rw;
  rw.LockRead();
  Vo::Event written(true, false);
  std::thread writer([&] {
    Vo::GuardWrite g(rw);
    written.Set();
  });
  EXPECT_TRUE(HeldUpOrDone(rw, 1, written));
  EXPECT_FALSE(written.Wait(0));  // the writer waits for the reader
  rw.LockRead();
  std::thread other([&] { Vo::GuardRead g(rw); });
  other.join();
  // The other reader's leaving wakes the writer once; then one of the two read sides goes.
  EXPECT_TRUE(HeldUpOrDone(rw, 2, written));
  rw.UnlockRead();
  EXPECT_TRUE(HeldUpOrDone(rw, 3, written));
  EXPECT_FALSE(written.Wait(0));
  rw.UnlockRead();
  EXPECT_TRUE(written.Wait(INFINITE));
  writer.join();
}

// Readers and writers from several threads: writers see no reader inside, readers see no writer.
TEST(LockReadWrite, ConcurrentReadersAndWriters) {
  Vo::LockReadWrite rw;
  int shared = 0;  // changed only under the write side
  std::atomic<int> readersInside{0};
  std::atomic<bool> broken{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 300; ++i) {
        if (t % 3 == 0) {
          Vo::GuardWrite g(rw);
          if (readersInside != 0) broken = true;
          int v = shared;
          shared = v + 1;
        } else {
          Vo::GuardRead g(rw);
          ++readersInside;
          volatile int v = shared;
          (void)v;
          --readersInside;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(broken);
  EXPECT_EQ(shared, 2 * 300);
}

}  // namespace
