// The bootstrapper's trace: one line per step, each sent to the debugger output channel and to
// standard error with the prefix "YYYY-MM-DD hh:mm:ss.mmm D Pnnnnn Tnnnnn ".
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "win32/systime.h"
#include "win32/types.h"

namespace installstarter {

class TraceLog {
 public:
  // One line being written; the line is sent when the object goes (EndLine).
  class Line {
   public:
    Line(Line&&) = delete;
    ~Line();
    Line& operator<<(std::u16string_view text);
    Line& operator<<(const char16_t* text) { return *this << std::u16string_view(text); }
    Line& operator<<(char16_t c) { return *this << std::u16string_view(&c, 1); }
    Line& operator<<(long long number);
    Line& operator<<(int number) { return *this << static_cast<long long>(number); }
    Line& operator<<(DWORD number) { return *this << static_cast<long long>(number); }

   private:
    friend class TraceLog;
    explicit Line(TraceLog& log);
    TraceLog& log_;
    std::unique_lock<std::recursive_mutex> lock_;
  };

  static TraceLog& Instance();
  // Enters the log's lock, starts a line with the prefix; the line ends with the returned object.
  Line BeginLine();

  // The clock of the prefix (UTC); an empty function restores GetSystemTime.
  void SetClock(std::function<SYSTEMTIME()> clock);

  static std::u16string Prefix(const SYSTEMTIME& utc, DWORD processId, DWORD threadId);

 private:
  void StartLine();
  void EndLine();
  std::recursive_mutex lock_;
  std::u16string line_;
  std::function<SYSTEMTIME()> clock_;
};

// Shorthand: Trace() << u"text" << value;
inline TraceLog::Line Trace() { return TraceLog::Instance().BeginLine(); }

}  // namespace installstarter
