// Holder of one reference to a reference-counted object: it adds a reference when it takes a
// pointer and releases it when it lets go, so counted objects are never deleted directly.
#pragma once

#include <utility>

namespace Vo {

template <class T>
class RefHolder {
 public:
  RefHolder() = default;
  // Takes a reference of its own; the caller keeps the one it has.
  explicit RefHolder(T* object) : m_object(object) {
    if (m_object) m_object->AddRef();
  }
  RefHolder(const RefHolder& other) : RefHolder(other.m_object) {}
  template <class U>
  RefHolder(const RefHolder<U>& other) : RefHolder(other.Get()) {}
  RefHolder(RefHolder&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  ~RefHolder() { Reset(); }

  // Takes over the reference the caller owns (for example the one a fresh object starts with).
  static RefHolder Adopt(T* object) {
    RefHolder holder;
    holder.m_object = object;
    return holder;
  }

  RefHolder& operator=(const RefHolder& other) {
    Reset(other.m_object);
    return *this;
  }
  RefHolder& operator=(RefHolder&& other) noexcept {
    if (this != &other) {
      Reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }

  // Lets go of the held object and takes a new reference to the given one.
  void Reset(T* object = nullptr) {
    if (object) object->AddRef();
    T* old = std::exchange(m_object, object);
    if (old) old->Release();
  }
  // Hands the held reference to the caller.
  T* Detach() { return std::exchange(m_object, nullptr); }
  // Lets go of the held object and gives the empty slot to a call that hands out a new reference
  // through a `T**`; the holder then owns that reference.
  T** Out() {
    Reset();
    return &m_object;
  }

  T* Get() const { return m_object; }
  T* operator->() const { return m_object; }
  T& operator*() const { return *m_object; }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  T* m_object = nullptr;
};

}  // namespace Vo
