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
  if (readers_-- == 1) noReaders_.Set();
}

void LockReadWrite::LockWrite() {
  section_.Lock();
  while (readers_ > 0) {
    // Reset under the section and set by the last reader under the section: no wake-up is lost.
    noReaders_.Reset();
    section_.Unlock();
    noReaders_.Wait(INFINITE);
    section_.Lock();
  }
}

void LockReadWrite::UnlockWrite() { section_.Unlock(); }

String GuardRead::GetTypeName() const { return String(u"GuardRead"); }
String GuardWrite::GetTypeName() const { return String(u"GuardWrite"); }

}  // namespace Vo
