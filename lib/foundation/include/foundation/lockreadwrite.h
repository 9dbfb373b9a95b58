// Vo::LockReadWrite: a readers-writer lock that prefers readers (a steady stream of readers can
// keep a writer waiting), with the scope guards GuardRead and GuardWrite. A writer holds the
// inner critical section for the whole write, so it may take the write side again, and the
// read side, while it writes. A thread must not ask for the write side while it reads.
#pragma once

#include <cstdint>

#include "foundation/event.h"
#include "foundation/lock.h"

namespace Vo {

class LockReadWrite : public NonCopyable {
 public:
  LockReadWrite();
  String GetTypeName() const override;
  void LockRead();
  void UnlockRead();
  void LockWrite();
  void UnlockWrite();

 private:
  CriticalSection section_;
  Event noReaders_;  // manual reset; set by the last reader out while a writer waits
  std::int32_t readers_ = 0;
  bool writerWaiting_ = false;  // a writer reset noReaders_ and waits for it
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
