// Vo::Event, an unnamed Win32 event owned by the object, and Vo::WaitEvent, a wait for the first
// of several events.
#pragma once

#include <vector>

#include "foundation/object.h"
#include "foundation/typedhandle.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace Vo {

class Event : public Object {
 public:
  // Throws Vo::OSException with the last error when the event cannot be made.
  Event(bool manualReset, bool initiallySet);
  ~Event() override;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  String GetTypeName() const override;

  // The OS call's success flag; never throw.
  virtual BOOL Set();
  virtual BOOL Reset();
  virtual BOOL Pulse();
  // True when signalled, false on time-out (INFINITE waits without limit); an abandoned or
  // failed wait throws Vo::OSException with the last error.
  virtual bool Wait(DWORD milliseconds);
  // The event keeps ownership of the handle.
  virtual TypedHandle<HANDLE> GetHandle() const;

 private:
  win32::ScopedHandle handle_;
};

class WaitEvent : public Object {
 public:
  String GetTypeName() const override;
  // Appends an event (not owned; it must outlive this object). Duplicates are allowed.
  void Add(Event* event);
  // The first signalled event in list order, or null on time-out or an abandoned wait. A failed
  // wait throws Vo::OSException "WaitForMultipleObject failed." with the last error.
  Event* Wait(DWORD milliseconds);

 private:
  std::vector<Event*> events_;
};

}  // namespace Vo
