// The reference count of a COM object made with new, written once: the object starts with the
// one reference its maker holds and deletes itself when the last is released. It derives from
// the interfaces the object implements, so that one AddRef and one Release serve all of them.
// QueryInterface stays the object's own; an object of one interface takes SingleInterface,
// which answers through com::AnswerOneInterface.
#pragma once

#include <atomic>

#include "com/ole2.h"

namespace com {

template <class... Interfaces>
class RefCounted : public Interfaces... {
 public:
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }

 protected:
  RefCounted() = default;
  virtual ~RefCounted() = default;

 private:
  std::atomic<ULONG> refs_{1};
};

// An object of one interface: QueryInterface answers IID_IUnknown and I.
template <class I>
class SingleInterface : public RefCounted<I> {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override { return AnswerOneInterface<I>(this, riid, ppv); }
};

// The reference count of an object as a balanced AddRef and Release read it (for checks of
// ownership; the count of a live object is at least 1).
inline ULONG ReferenceCount(IUnknown* object) {
  object->AddRef();
  return object->Release();
}

}  // namespace com
