/*
 * Writes trace lines that start with time, process and thread, to the debugger output and to
 * stderr. A Line object stands for one trace line: its constructor takes the lock and starts the
 * shared buffer with the prefix, operator<< appends, and its destructor writes the result. Other
 * threads wait until that Line is gone, so their texts don't mix.
 */
#include "installstarter/trace_log.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "win32/debug_output.h"
#include "win32/process.h"
#include "win32/utf.h"

namespace installstarter {

TraceLog& TraceLog::Instance() {
  static TraceLog log;
  return log;
}

TraceLog::Line::Line(TraceLog& log) : log_(log), lock_(log.lock_) { log.StartLine(); }

// The destructor body runs before the members are destroyed, so lock_ is still held while EndLine
// writes.
TraceLog::Line::~Line() { log_.EndLine(); }

TraceLog::Line& TraceLog::Line::operator<<(std::u16string_view text) {
  log_.line_.append(text);
  return *this;
}

TraceLog::Line& TraceLog::Line::operator<<(long long number) {
  const std::string digits = std::to_string(number);
  log_.line_.append(digits.begin(), digits.end());
  return *this;
}

void TraceLog::SetClock(std::function<SYSTEMTIME()> clock) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  clock_ = std::move(clock);
}

std::u16string TraceLog::Prefix(const SYSTEMTIME& t, DWORD processId, DWORD threadId) {
  char text[96];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u D P%05u T%05u ",
                unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay), unsigned(t.wHour),
                unsigned(t.wMinute), unsigned(t.wSecond), unsigned(t.wMilliseconds),
                unsigned(processId), unsigned(threadId));
  return win32::Utf8ToUtf16(text);
}

// Returned without a copy, so the line is started once and ended once.
TraceLog::Line TraceLog::BeginLine() { return Line(*this); }

void TraceLog::StartLine() {
  SYSTEMTIME now{};
  // Without a set clock the time is UTC, as GetSystemTime reports it.
  if (clock_) now = clock_();
  else GetSystemTime(&now);
  line_ = Prefix(now, GetCurrentProcessId(), static_cast<DWORD>(::syscall(SYS_gettid)));
}

void TraceLog::EndLine() {
  OutputDebugStringW(line_.c_str());
  const std::string text = win32::Utf16ToUtf8(line_) + "\n";
  // A closed error stream loses the line silently.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() || std::fflush(stderr) != 0)
    std::clearerr(stderr);
  line_.clear();
}

}  // namespace installstarter
