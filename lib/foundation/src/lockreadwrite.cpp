#include "foundation/lockreadwrite.h"

#include "foundation/string.h"

namespace Vo {

// A reader announces itself in readers_ and then looks at state_; a writer sets state_ to
// kWriting and then looks at readers_. With sequentially consistent operations at least one of
// the two sees the other: the writer then backs off to kWriterWaiting (readers go on, which is
// the preference for readers) or the reader steps back until the writer is done.

String LockReadWrite::GetTypeName() const { return String(u"LockReadWrite"); }

void LockReadWrite::LockRead() {
  if (writer_.load() == std::this_thread::get_id()) {
    ++writerReads_;
    return;
  }
  for (;;) {
    readers_.fetch_add(1);
    if (state_.load() != kWriting) return;
    // A writer holds the lock or is about to: step back, let it see no reader, wait.
    if (readers_.fetch_sub(1) == 1) readers_.notify_all();
    state_.wait(kWriting);
  }
}

void LockReadWrite::UnlockRead() {
  if (writer_.load() == std::this_thread::get_id() && writerReads_ > 0) {
    --writerReads_;
    return;
  }
  // The last reader out wakes a writer that waits for the readers to drain.
  if (readers_.fetch_sub(1) == 1 && state_.load() != kNoWriter) readers_.notify_all();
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
    if (readers_.load() == 0) break;
    // Readers are inside: let them (and new ones) go on until none is left.
    state_.store(kWriterWaiting);
    state_.notify_all();
    for (std::int32_t r = readers_.load(); r != 0; r = readers_.load()) readers_.wait(r);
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
