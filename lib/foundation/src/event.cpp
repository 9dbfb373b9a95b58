/*
 * Wraps a Win32 event in an object that owns its handle, and lets a caller wait for one event or
 * for the first of several. Failed creation or waiting throws OSException, while Set, Reset and
 * Pulse pass the system's BOOL on.
 */
#include "foundation/event.h"

#include "foundation/exception.h"

namespace Vo {

Event::Event(bool manualReset, bool initiallySet) {
  HANDLE h = CreateEventW(nullptr, manualReset, initiallySet, nullptr);
  if (!h) throw OSException(GetLastError());
  handle_.reset(h);
}

Event::~Event() = default;

String Event::GetTypeName() const { return String(u"Event"); }
BOOL Event::Set() { return SetEvent(handle_.get()); }
BOOL Event::Reset() { return ResetEvent(handle_.get()); }
BOOL Event::Pulse() { return PulseEvent(handle_.get()); }

bool Event::Wait(DWORD milliseconds) {
  switch (WaitForSingleObject(handle_.get(), milliseconds)) {
    case WAIT_OBJECT_0: return true;
    case WAIT_TIMEOUT: return false;
    default: throw OSException(GetLastError());
  }
}

TypedHandle<HANDLE> Event::GetHandle() const { return TypedHandle<HANDLE>(handle_.get()); }

String WaitEvent::GetTypeName() const { return String(u"WaitEvent"); }

// Stores the bare pointer, which Wait dereferences on each call, so the event has to outlive its
// use here.
void WaitEvent::Add(Event* event) { events_.push_back(event); }

Event* WaitEvent::Wait(DWORD milliseconds) {
  std::vector<HANDLE> handles;
  handles.reserve(events_.size());
  for (Event* e : events_) handles.push_back(e->GetHandle().Get());
  DWORD r = WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE,
                                   milliseconds);
  if (r == WAIT_FAILED) throw OSException(String(u"WaitForMultipleObject failed."), GetLastError());
  if (r == WAIT_TIMEOUT) return nullptr;
  // The offset from WAIT_OBJECT_0 is the index in Add order: with three events and the second
  // signalled, r is WAIT_OBJECT_0 + 1 and events_[1] is returned. If several are signalled, the
  // one added first wins.
  return r - WAIT_OBJECT_0 < events_.size() ? events_[r - WAIT_OBJECT_0] : nullptr;
}

}  // namespace Vo
