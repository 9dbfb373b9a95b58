// Vo::TypedHandle: a handle value of 32 bits (0 = none) as records and the thread classes carry
// it. A value: copying copies the number, destroying never closes the handle.
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"

namespace Vo {

template <class H>
class TypedHandle : public Object {
 public:
  TypedHandle(H handle = H()) : value_(ToValue(handle)) {}
  TypedHandle(const TypedHandle&) = default;
  TypedHandle& operator=(const TypedHandle&) = default;
  String GetTypeName() const override { return String(u"TypedHandle"); }

  // Sign-extended back to a pointer, so that the pseudo-handles (-1, -2) survive the trip.
  H Get() const {
    return reinterpret_cast<H>(static_cast<std::intptr_t>(static_cast<std::int32_t>(value_)));
  }
  bool operator==(H handle) const { return value_ == ToValue(handle); }
  bool operator!=(H handle) const { return value_ != ToValue(handle); }
  bool operator==(const TypedHandle& o) const { return value_ == o.value_; }
  bool operator!=(const TypedHandle& o) const { return value_ != o.value_; }

 private:
  static std::uint32_t ToValue(H handle) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
  }
  std::uint32_t value_;
};

}  // namespace Vo
