/*
 * Turns exception records into C++ exceptions and reports hardware faults. TranslateSeException
 * throws for a record it is given, whereas a real fault signal is not turned into an exception:
 * its handler writes one line to standard error and aborts. InstallSeTranslator sets up both
 * sides; the signal handlers apply to the whole process, the translator pointer to the calling
 * thread only.
 */
#include "uicommon/win32_exception.h"

#include <signal.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::uint32_t kSeAccessViolation = 0xC0000005u;
constexpr std::uint32_t kSeFloatDivideByZero = 0xC000008Eu;
constexpr std::uint32_t kSeIntDivideByZero = 0xC0000094u;

const char* SeMessage(std::uint32_t code) {
  switch (code) {
    case kSeAccessViolation: return "Access violation";
    case kSeFloatDivideByZero:
    case kSeIntDivideByZero: return "Division by zero";
    default: return "Win32 exception";
  }
}

thread_local SeTranslatorFunction g_seTranslator = nullptr;

void SeTranslatorEntry(unsigned, const SeExceptionRecord* record) { TranslateSeException(*record); }

// Writes the fault's text with async-signal-safe calls only, then ends the process.
void SeFatalSignal(int signal, siginfo_t* info, void*) {
  // The longest line takes 60 bytes: 26 of lead text, 16 for the cause, a space, 16 hex digits and
  // the newline. Longer texts must still fit, as the loops below do not check.
  char line[128];
  const char* what = signal == SIGFPE ? "Division by zero" : "Access Violation";
  const auto address = reinterpret_cast<std::uintptr_t>(info ? info->si_addr : nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::size_t n = 0;
  for (const char* p = "Fatal fault, not resumed: "; *p; ++p) line[n++] = *p;
  for (const char* p = what; *p; ++p) line[n++] = *p;
  line[n++] = ' ';
  for (int shift = 60; shift >= 0; shift -= 4) line[n++] = kHex[(address >> shift) & 15];
  line[n++] = '\n';
  if (write(2, line, n) < 0) {
  }
  ::signal(SIGABRT, SIG_DFL);
  // SIGABRT has its default action again by now, so a handler set elsewhere cannot step in.
  abort();
}

}  // namespace

win32_exception::win32_exception(const SeExceptionRecord& record)
    : m_what(SeMessage(record.code)), m_where(record.address), m_code(record.code) {}

// Only a first parameter of 1 counts as a write; GetText reports other values as a read.
access_violation::access_violation(const SeExceptionRecord& record)
    : win32_exception(record), m_isWrite(record.parameters[0] == 1), m_badAddress(record.parameters[1]) {}

void access_violation::GetText(std::string& text) const {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "Access Violation %s %08" PRIxPTR, m_isWrite ? "Write" : "Read",
                m_badAddress);
  text = buffer;
}

void TranslateSeException(const SeExceptionRecord& record) {
  // The derived type is thrown for this code so that a catch clause can pick out access violations
  // and read the bad address.
  if (record.code == kSeAccessViolation) throw access_violation(record);
  throw win32_exception(record);
}

// Returns the thread's previous translator, which is null on the first call in that thread.
SeTranslatorFunction InstallSeTranslator() {
  struct sigaction action {};
  action.sa_sigaction = SeFatalSignal;
  // SA_RESETHAND restores the default action on entry, so the same signal raised again does not
  // re-enter the handler.
  action.sa_flags = SA_SIGINFO | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGSEGV, SIGBUS, SIGFPE}) sigaction(s, &action, nullptr);
  const SeTranslatorFunction previous = g_seTranslator;
  g_seTranslator = SeTranslatorEntry;
  return previous;
}
