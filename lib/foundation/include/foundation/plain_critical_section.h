// A Windows critical section owned by an object, and the scope lock the trace log and the client
// library take on it.
#pragma once

#include "win32/synch.h"

class VoPlainCriticalSection {
 public:
  VoPlainCriticalSection() { InitializeCriticalSection(&section_); }
  ~VoPlainCriticalSection() { DeleteCriticalSection(&section_); }
  VoPlainCriticalSection(const VoPlainCriticalSection&) = delete;
  VoPlainCriticalSection& operator=(const VoPlainCriticalSection&) = delete;
  void Enter() { EnterCriticalSection(&section_); }
  void Leave() { LeaveCriticalSection(&section_); }

 private:
  CRITICAL_SECTION section_;
};

// Enters the section on construction and leaves it on destruction when it was entered.
class VoCriticalSectionLock {
 public:
  explicit VoCriticalSectionLock(VoPlainCriticalSection* section) : section_(section), held_(false) {
    if (section_) {
      section_->Enter();
      held_ = true;
    }
  }
  ~VoCriticalSectionLock() {
    if (held_) section_->Leave();
  }
  VoCriticalSectionLock(const VoCriticalSectionLock&) = delete;
  VoCriticalSectionLock& operator=(const VoCriticalSectionLock&) = delete;

 private:
  VoPlainCriticalSection* section_;
  bool held_;
};
