// Vo::Logging: a small logger that formats a printf-style message (Microsoft rules) at one of
// nine levels, breaks long messages into lines of a configured maximum length ("..." starts each
// continuation) and hands each line, with its level and a topic id, to the owner's output
// function. It has no sink and no lock of its own.
#pragma once

#include <cstdarg>

namespace Vo {

struct LogLevel {
  enum : int {
    Fatal = 1,
    Error = 2,
    Warning = 4,
    Info = 8,
    InfoExt = 16,
    DbgWrn = 32,
    DbgInfo1 = 64,
    DbgInfo2 = 128,
    DbgInfo3 = 256,
  };
};

// Receives every line: (level, id, text); its result is passed back to the caller.
using LogOutputFunction = int (*)(int level, int id, const char* text);

// The nine-character name of a level ("Fatal    ", ...), "---------" for any other value.
const char* LevelName(int level);

class Logging {
 public:
  Logging() = default;
  virtual ~Logging() = default;

  // With a function: stores all three and enables logging. Without one: disables logging and
  // forgets the function (the id and length stay). A positive length below 4 is taken as 4,
  // the least that lets a continuation line with its "..." shorten the text; 0 or less means
  // no breaking.
  void SetOutput(LogOutputFunction output, int defaultId, int maxLineLength);
  // Disables logging; the function stays stored.
  void Disable() { enabled_ = false; }
  bool IsEnabled() const { return enabled_; }

  // Each returns 0 at once while logging is disabled, otherwise the output function's result
  // for the last line written.
  virtual int Fatal(int id, const char* format, ...);
  virtual int Fatal(const char* format, ...);
  virtual int Error(int id, const char* format, ...);
  virtual int Error(const char* format, ...);
  virtual int Warning(int id, const char* format, ...);
  virtual int Warning(const char* format, ...);
  virtual int Info(int id, const char* format, ...);
  virtual int Info(const char* format, ...);
  virtual int InfoExt(int id, const char* format, ...);
  virtual int InfoExt(const char* format, ...);
  virtual int DbgWrn(int id, const char* format, ...);
  virtual int DbgWrn(const char* format, ...);
  virtual int DbgInfo1(int id, const char* format, ...);
  virtual int DbgInfo1(const char* format, ...);
  virtual int DbgInfo2(int id, const char* format, ...);
  virtual int DbgInfo2(const char* format, ...);
  virtual int DbgInfo3(int id, const char* format, ...);
  virtual int DbgInfo3(const char* format, ...);

 private:
  int Write(int level, int id, const char* format, va_list args);

  bool enabled_ = false;
  int defaultId_ = 0;
  LogOutputFunction output_ = nullptr;
  int maxLineLength_ = 0;
};

}  // namespace Vo
