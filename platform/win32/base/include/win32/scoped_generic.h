// One owner for every kind of handle: a value is closed in one place, by its owner, never by
// hand in a clean-up ladder. `ScopedGeneric<T, Traits>` holds one value; the traits say what
// "no value" is and how a value is freed:
//
//   struct Traits {
//     static T InvalidValue();          // the value of an empty owner
//     static bool IsValid(T v);         // optional: for types with more than one invalid value
//     void Free(T v);                   // static, or a member for traits that carry state (a close
//   };                                  // function found at run time); called for valid values only
//
// The owner is move-only. The family that offers a close function offers its owner beside it:
// ScopedHandle and ScopedFd here, ScopedHKey in win32/scoped_hkey.h, ScopedGdiObject in
// win32/scoped_gdi.h.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "win32/handles.h"

namespace win32 {

template <class T, class Traits>
class ScopedGeneric {
 public:
  using element_type = T;
  using traits_type = Traits;

  ScopedGeneric() = default;
  explicit ScopedGeneric(T value, Traits traits = Traits()) : value_(value), traits_(std::move(traits)) {}
  ScopedGeneric(ScopedGeneric&& other) noexcept : value_(other.release()), traits_(std::move(other.traits_)) {}
  ScopedGeneric& operator=(ScopedGeneric&& other) noexcept {
    if (this != &other) {
      reset(other.release());
      traits_ = std::move(other.traits_);
    }
    return *this;
  }
  ScopedGeneric(const ScopedGeneric&) = delete;
  ScopedGeneric& operator=(const ScopedGeneric&) = delete;
  ~ScopedGeneric() { FreeIfValid(value_); }

  // Takes the value and frees the one held before (unless it is the same value).
  void reset(T value = Traits::InvalidValue()) {
    if (value == value_) return;
    FreeIfValid(std::exchange(value_, value));
  }
  // Lets go of the value without freeing it.
  [[nodiscard]] T release() { return std::exchange(value_, Traits::InvalidValue()); }
  // Frees the held value and answers where a function with an out parameter puts the new one.
  T* receive() {
    reset();
    return &value_;
  }

  T get() const { return value_; }
  bool is_valid() const { return IsValid(value_); }
  explicit operator bool() const { return is_valid(); }
  const Traits& traits() const { return traits_; }

 private:
  static bool IsValid(T v) {
    if constexpr (requires { Traits::IsValid(v); })
      return Traits::IsValid(v);
    else
      return v != Traits::InvalidValue();
  }
  void FreeIfValid(T v) {
    if (IsValid(v)) traits_.Free(v);
  }

  T value_ = Traits::InvalidValue();
  [[no_unique_address]] Traits traits_{};
};

// A kernel object handle; both null and INVALID_HANDLE_VALUE stand for none.
struct HandleTraits {
  static HANDLE InvalidValue() { return nullptr; }
  static bool IsValid(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Free(HANDLE h) { CloseHandle(h); }
};
using ScopedHandle = ScopedGeneric<HANDLE, HandleTraits>;

// A Linux file descriptor.
struct FdTraits {
  static int InvalidValue() { return -1; }
  static bool IsValid(int fd) { return fd >= 0; }
  static void Free(int fd) { ::close(fd); }
};
using ScopedFd = ScopedGeneric<int, FdTraits>;

// A C stream.
struct StdioFileTraits {
  static std::FILE* InvalidValue() { return nullptr; }
  static void Free(std::FILE* f) { std::fclose(f); }
};
using ScopedStdioFile = ScopedGeneric<std::FILE*, StdioFileTraits>;

}  // namespace win32
