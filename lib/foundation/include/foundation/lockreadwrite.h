// Vo::LockReadWrite: a readers-writer lock that prefers readers (a steady stream of readers can
// keep a writer waiting, and a reader may take the read side again while a writer waits), with
// the scope guards GuardRead and GuardWrite. A writer may take the write side again, and the
// read side, while it writes. A thread must not ask for the write side while it reads.
//
// Readers only touch two atomics, so many threads can read at once without queueing on a mutex;
// writers exclude each other with a mutex and wait for the readers to drain.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

#include "foundation/lock.h"

namespace Vo {

class LockReadWrite : public NonCopyable {
 public:
  LockReadWrite() = default;
  String GetTypeName() const override;
  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();

 private:
  enum WriterState : std::int32_t { kNoWriter = 0, kWriterWaiting = 1, kWriting = 2 };

  std::atomic<std::int32_t> readers_{0};  // read sides held, the writer's own not counted
  std::atomic<std::int32_t> state_{kNoWriter};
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
