// The unified trace log. A CZyqClient writes lines under a topic name; a line passes when its
// level bit is in the process-wide level mask and goes, under one write lock, to the debugger
// output, to the event log (when the object has it on and created its topic) and to the
// process's trace file. A line begins with
//   "%02i.%02i:%02i:%02i.%03i %-33.33s %c 0x%08X "  (UTC day, time, topic, level letter,
// thread id), then an optional "[prefix] " and the text, at most 255 characters before its
// line feed. Formats follow the Microsoft printf rules for narrow text (%S takes wide text).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

#include "win32/types.h"

class CZyqClient {
 public:
  enum Level : unsigned {
    kFatal = 1, kError = 2, kWarning = 4, kInfo = 8, kDebug = 16,
    kDetail1 = 32, kDetail2 = 64, kDetail3 = 128, kDetail4 = 256,
  };

  explicit CZyqClient(const char* topic = nullptr);
  explicit CZyqClient(const std::string& topic);
  CZyqClient(const CZyqClient& other);
  CZyqClient& operator=(const CZyqClient& other);
  virtual ~CZyqClient();

  // A null name changes nothing.
  void SetTopic(const char* topic);
  int SetTopic(const std::string& topic);
  int Topic() const { return topic_; }
  void eventLog(bool on) { eventLog_ = on; }
  void SetPrefix(const char* prefix);
  void SetPrefix(const std::string& prefix) { prefix_ = prefix; }
  void SetPrefix(int value) { prefix_ = std::to_string(value); }
  const std::string& GetPrefix() const { return prefix_; }

  void fatal(const char* format, ...);
  void error(const char* format, ...);
  void warning(const char* format, ...);
  // These three write only while debug output is on or a trace file is open.
  void info(const char* format, ...);
  void debug(const char* format, ...);
  void dbg(int detail, const char* format, ...);  // 0: debug, 1..3: detail, 4 and above: detail 4
  void Write(unsigned level, const char* format, va_list args);

  // Topic table (process-wide). RegisterTopic creates the event source of a new topic in
  // *eventSource (deregistering one held there); 0 is "no topic" and never in the table.
  static int RegisterTopic(const std::string& name, HANDLE* eventSource);
  static int AddTopicRef(int topic);
  static void ReleaseTopic(int topic);
  static std::string GetTopicName(int topic);

  // The process's trace file. OpenLogFile(true, ...) with no file name set uses the program's
  // name with ".log" in the current directory; lines are appended whole, so several processes
  // may share one file.
  static bool OpenLogFile(bool open, bool truncate);
  static std::string SetLogFileName(const std::string& path);
  static std::string GetLogFileName();
  static bool IsLogFileOpen();
  static void SetLevelMask(unsigned mask);
  static unsigned GetLevelMask();
  static void SetDebugOutput(bool on);
  // Also writes every line to standard error (for programs run from a terminal).
  static void SetConsoleOutput(bool on);
  static void SetLoggingStarted(bool started);
  static bool IsLoggingStarted();
  static void WriteToLogFile(const char* text);

 private:
  bool Verbose() const;
  // The topic's name (at most size - 1 characters) without touching the heap.
  static void CopyTopicName(int topic, char* out, std::size_t size);

  int topic_ = 0;
  bool eventLog_ = false;
  HANDLE eventSource_ = nullptr;
  std::string prefix_;
};
