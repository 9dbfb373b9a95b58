#include "foundation/lockreadwrite.h"

namespace Vo {

LockReadWrite::LockReadWrite() : noReaders_(true, false) {}

String LockReadWrite::GetTypeName() const { return String(u"LockReadWrite"); }

void LockReadWrite::LockRead() {
  Guard g(section_);
  ++readers_;
}

void LockReadWrite::UnlockRead() {
  Guard g(section_);
  // Readers alone never touch the event; a writer that waits has asked for the signal.
  if (readers_-- == 1 && writerWaiting_) noReaders_.Set();
}

void LockReadWrite::LockWrite() {
  section_.Lock();
  while (readers_ > 0) {
    // Reset under the section and set by the last reader under the section: no wake-up is lost.
    noReaders_.Reset();
    writerWaiting_ = true;
    section_.Unlock();
    noReaders_.Wait(INFINITE);
    section_.Lock();
  }
  // No reader holds the lock: the last one out signalled after every reset, so any other writer
  // still waiting finds the event set.
  writerWaiting_ = false;
}

void LockReadWrite::UnlockWrite() { section_.Unlock(); }

String GuardRead::GetTypeName() const { return String(u"GuardRead"); }
String GuardWrite::GetTypeName() const { return String(u"GuardWrite"); }

}  // namespace Vo
