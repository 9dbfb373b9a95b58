// The record of calls that every stand-in keeps: one line per call, "Name(arg,arg,...)".
#pragma once

#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "afxstr.h"
#include "win32/utf.h"

namespace standins {

// Calls may come from several threads: the mutex guards the list, and readers get their own copy
// or the moved-out list, not a reference.
class CallLog {
 public:
  // Builds the line before taking the lock, so only the append is serialised. Add("Item", "new1")
  // records "Item(new1)"; without arguments the brackets stay empty.
  template <class... Args>
  void Add(std::string_view name, const Args&... args) {
    std::ostringstream line;
    line << name << '(';
    bool first = true;
    ((line << (first ? "" : ",") << Text(args), first = false), ...);
    line << ')';
    std::lock_guard g(lock_);
    calls_.push_back(line.str());
  }
  // The calls so far, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard g(lock_);
    return std::exchange(calls_, {});
  }
  std::vector<std::string> Calls() const {
    std::lock_guard g(lock_);
    return calls_;
  }

 private:
  static std::string Text(const char16_t* s) { return s ? win32::Utf16ToUtf8(s) : std::string("null"); }
  // Without this overload a BSTR would match the pointer template below and be recorded as "ptr"
  // instead of its text.
  static std::string Text(char16_t* s) { return Text(static_cast<const char16_t*>(s)); }  // BSTR
  static std::string Text(const CString& s) { return win32::Utf16ToUtf8(s.GetString()); }
  static std::string Text(const CStringA& s) { return s.GetString(); }
  static std::string Text(const char* s) { return s ? s : "null"; }
  static std::string Text(const std::string& s) { return s; }
  static std::string Text(bool b) { return b ? "1" : "0"; }
  template <class T>
    requires std::is_arithmetic_v<T> || std::is_enum_v<T>
  static std::string Text(T v) {
    if constexpr (std::is_enum_v<T>)
      return std::to_string(static_cast<long long>(v));
    else
      return std::to_string(v);
  }
  // Other pointers are reduced to set or null, since addresses differ between runs and could not
  // be compared.
  template <class T>
  static std::string Text(T* p) {
    return p ? "ptr" : "null";
  }

  // Mutable so that the const Calls can lock it.
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

}  // namespace standins
