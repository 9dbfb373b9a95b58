#include "foundation/lockreadwrite.h"

#include "foundation/string.h"

namespace Vo {

// A reader announces itself in its slot of readers_ and then looks at state_; a writer sets state_
// to kWriting and then looks at every slot. With sequentially consistent operations at least one
// of the two sees the other: the writer then backs off to kWriterWaiting (readers go on, which is
// the preference for readers) or the reader steps back until the writer is done. A reader that
// leaves while a writer is about raises left_, on which a waiting writer sleeps; the slots need
// not balance one by one (a read side may be released on another thread), only their sum.

std::size_t CurrentThreadSlot() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t slot = next.fetch_add(1, std::memory_order_relaxed) % kThreadSlots;
  return slot;
}

std::int64_t LockReadWrite::Readers() const {
  std::int64_t sum = 0;
  for (const ReaderSlot& slot : readers_) sum += slot.count.load();
  return sum;
}

void LockReadWrite::ReaderLeft() {
  left_.fetch_add(1);
  left_.notify_all();
}

String LockReadWrite::GetTypeName() const { return String(u"LockReadWrite"); }

void LockReadWrite::LockRead() {
  if (writer_.load() == std::this_thread::get_id()) {
    ++writerReads_;
    return;
  }
  std::atomic<std::int32_t>& slot = readers_[CurrentThreadSlot()].count;
  for (;;) {
    slot.fetch_add(1);
    if (state_.load() != kWriting) return;
    // A writer holds the lock or is about to: step back, let it see no reader, wait.
    slot.fetch_sub(1);
    ReaderLeft();
    waits_.fetch_add(1);
    state_.wait(kWriting);
  }
}

void LockReadWrite::UnlockRead() {
  if (writer_.load() == std::this_thread::get_id() && writerReads_ > 0) {
    --writerReads_;
    return;
  }
  // A reader out while a writer is about wakes it to count the readers again.
  readers_[CurrentThreadSlot()].count.fetch_sub(1);
  if (state_.load() != kNoWriter) ReaderLeft();
}

void LockReadWrite::LockWrite() {
  const std::thread::id self = std::this_thread::get_id();
  if (writer_.load() == self) {
    ++writeDepth_;
    return;
  }
  writers_.lock();
  for (;;) {
    state_.store(kWriting);
    if (Readers() == 0) break;
    // Readers are inside: let them (and new ones) go on until none is left.
    state_.store(kWriterWaiting);
    state_.notify_all();
    for (std::uint32_t left = left_.load(); Readers() != 0; left = left_.load()) {
      waits_.fetch_add(1);
      left_.wait(left);
    }
  }
  writer_.store(self);
  writeDepth_ = 1;
}

void LockReadWrite::UnlockWrite() {
  if (--writeDepth_ > 0) return;
  writerReads_ = 0;
  writer_.store(std::thread::id());
  state_.store(kNoWriter);
  state_.notify_all();
  writers_.unlock();
}

String GuardRead::GetTypeName() const { return String(u"GuardRead"); }
String GuardWrite::GetTypeName() const { return String(u"GuardWrite"); }

}  // namespace Vo
