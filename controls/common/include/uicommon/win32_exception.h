// Exception classes for hardware faults (access violation, division by zero) and the per-thread
// translator installer. A program must not run on after a memory fault, so on this system the
// translator never turns one into an exception: InstallSeTranslator installs a handler that logs
// the fault (in the form GetText gives) and ends the process.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The fields of an exception record that the classes read.
struct SeExceptionRecord {
  std::uint32_t code = 0;
  const void* address = nullptr;
  std::uintptr_t parameters[2] = {0, 0};  // access violation: 1 for a write, the address
};

class win32_exception : public std::exception {
 public:
  explicit win32_exception(const SeExceptionRecord& record);
  win32_exception(const win32_exception&) = default;
  ~win32_exception() override = default;
  const char* what() const noexcept override { return m_what; }
  const void* where() const { return m_where; }
  std::uint32_t code() const { return m_code; }

 private:
  const char* m_what;
  const void* m_where;
  std::uint32_t m_code;
};

class access_violation : public win32_exception {
 public:
  explicit access_violation(const SeExceptionRecord& record);
  access_violation(const access_violation&) = default;
  bool isWrite() const { return m_isWrite; }
  std::uintptr_t badAddress() const { return m_badAddress; }
  // "Access Violation Write 00000000" / "Access Violation Read 0000beef".
  void GetText(std::string& text) const;

 private:
  bool m_isWrite;
  std::uintptr_t m_badAddress;
};

// The translator: throws access_violation for code 0xC0000005, else win32_exception.
[[noreturn]] void TranslateSeException(const SeExceptionRecord& record);

using SeTranslatorFunction = void (*)(unsigned code, const SeExceptionRecord* record);
// For the calling thread; returns the previous translator. Faults (SIGSEGV, SIGBUS, SIGFPE) are
// logged to stderr with their text and the process aborts: they are never resumed.
SeTranslatorFunction InstallSeTranslator();
