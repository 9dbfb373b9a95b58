// Vo::LockReadWrite: a readers-writer lock that prefers readers (a steady stream of readers can
// keep a writer waiting, and a reader may take the read side again while a writer waits), with
// the scope guards GuardRead and GuardWrite. A writer may take the write side again, and the
// read side, while it writes. A thread must not ask for the write side while it reads.
//
// Readers count themselves in one of several slots, each on a cache line of its own and chosen
// by the thread, so that threads reading at once do not pass one cache line between them; writers
// exclude each other with a mutex and wait until no slot counts a reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/lock.h"

namespace Vo {

// A small number of the calling thread (below kThreadSlots), the same for the thread's life:
// where per-thread counts of shared objects go so that threads do not share a cache line.
inline constexpr std::size_t kThreadSlots = 16;
std::size_t CurrentThreadSlot();

class LockReadWrite : public NonCopyable {
 public:
  LockReadWrite() = default;
  String GetTypeName() const override;
  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();
  // How often a thread has gone to sleep on this lock: a reader held up by a writer, or a writer
  // waiting for the readers to leave (once more after each reader that leaves). Lets a caller see
  // that a thread is held up rather than guess it from time passing.
  std::uint32_t Waits() const { return waits_.load(); }

 private:
  enum WriterState : std::int32_t { kNoWriter = 0, kWriterWaiting = 1, kWriting = 2 };
  struct alignas(64) ReaderSlot {
    std::atomic<std::int32_t> count{0};
  };

  // Read sides held (the writer's own not counted): the sum over the slots.
  std::int64_t Readers() const;
  // A reader left while a writer was about: wakes a writer that waits for the readers to drain.
  void ReaderLeft();

  ReaderSlot readers_[kThreadSlots];
  alignas(64) std::atomic<std::int32_t> state_{kNoWriter};
  std::atomic<std::uint32_t> left_{0};  // raised by each reader that leaves while a writer is about
  std::atomic<std::uint32_t> waits_{0};  // see Waits()
  std::atomic<std::thread::id> writer_{};  // the thread that holds the write side
  std::mutex writers_;                     // one writer at a time
  std::int32_t writeDepth_ = 0;            // touched by the writing thread only
  std::int32_t writerReads_ = 0;           // read sides the writing thread took while writing
};

class GuardRead : public NonCopyable {
 public:
  explicit GuardRead(LockReadWrite& lock) : lock_(&lock) { lock_->LockRead(); }
  ~GuardRead() override { lock_->UnlockRead(); }
  String GetTypeName() const override;

 private:
  LockReadWrite* lock_;
};

class GuardWrite : public NonCopyable {
 public:
  explicit GuardWrite(LockReadWrite& lock) : lock_(&lock) { lock_->LockWrite(); }
  ~GuardWrite() override { lock_->UnlockWrite(); }
  String GetTypeName() const override;

 private:
  LockReadWrite* lock_;
};

}  // namespace Vo
