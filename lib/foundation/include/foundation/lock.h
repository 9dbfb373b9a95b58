// Locks of the class library: the non-copyable base, the abstract lock, the re-entrant critical
// section and the scope guard that holds a lock for the life of a block.
#pragma once

#include <memory>

#include "foundation/object.h"
#include "win32/synch.h"

namespace Vo {

class NonCopyable : public Object {
 public:
  NonCopyable() = default;
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;
};

class Lockable : public NonCopyable {
 public:
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// Re-entrant: the thread that holds it may lock it again; each Lock needs its own Unlock.
class CriticalSection : public Lockable {
 public:
  CriticalSection();
  ~CriticalSection() override;
  String GetTypeName() const override;
  void Lock() override;
  void Unlock() override;

 private:
  std::unique_ptr<CRITICAL_SECTION> section_;
};

// Locks in the constructor, unlocks in the destructor (on every way out of the scope).
class Guard : public Object {
 public:
  explicit Guard(Lockable& lock) : lock_(&lock) { lock_->Lock(); }
  ~Guard() override { lock_->Unlock(); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  String GetTypeName() const override;

 private:
  Lockable* lock_;
};

}  // namespace Vo
