// Reference-counted callables: Delegate_One<R> (no arguments) and Delegate_Two<A1, A2> (two
// arguments), with member-function forms that start with a count of 1 and delete themselves
// when Release brings the count to 0.
#pragma once

#include "foundation/refcountable.h"
#include "win32/synch.h"

namespace Vo {

template <class R>
class Delegate_One : public virtual RefCountable {
 public:
  virtual R Invoke() = 0;
};

template <class A1, class A2>
class Delegate_Two : public virtual RefCountable {
 public:
  virtual void Invoke(A1 a1, A2 a2) = 0;
};

template <class T>
class DelegateMember_Void : public Delegate_One<void> {
 public:
  using Method = void (T::*)();
  DelegateMember_Void(T* object, Method method) : object_(object), method_(method) {}
  void Invoke() override { (object_->*method_)(); }
  int AddRef() override { return InterlockedIncrement(&count_); }
  int Release() override {
    LONG n = InterlockedDecrement(&count_);
    if (n <= 0) delete this;
    return n;
  }

 private:
  T* object_;
  Method method_;
  LONG count_ = 1;
};

template <class T, class A1, class A2>
class DelegateMember_Two : public Delegate_Two<A1, A2> {
 public:
  using Method = void (T::*)(A1, A2);
  DelegateMember_Two(T* object, Method method) : object_(object), method_(method) {}
  void Invoke(A1 a1, A2 a2) override { (object_->*method_)(a1, a2); }
  int AddRef() override { return InterlockedIncrement(&count_); }
  int Release() override {
    LONG n = InterlockedDecrement(&count_);
    if (n <= 0) delete this;
    return n;
  }

 private:
  T* object_;
  Method method_;
  LONG count_ = 1;
};

}  // namespace Vo
