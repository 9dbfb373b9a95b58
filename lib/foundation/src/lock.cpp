/*
 * Wraps a Win32 critical section on the heap, ready from construction on; no thread may hold it or
 * wait for it when the destructor deletes it.
 */
#include "foundation/lock.h"

#include "foundation/string.h"

namespace Vo {

CriticalSection::CriticalSection() : section_(std::make_unique<CRITICAL_SECTION>()) {
  InitializeCriticalSection(section_.get());
}

CriticalSection::~CriticalSection() { DeleteCriticalSection(section_.get()); }

String CriticalSection::GetTypeName() const { return String(u"CriticalSection"); }
void CriticalSection::Lock() { EnterCriticalSection(section_.get()); }
void CriticalSection::Unlock() { LeaveCriticalSection(section_.get()); }

String Guard::GetTypeName() const { return String(u"Guard"); }

}  // namespace Vo
