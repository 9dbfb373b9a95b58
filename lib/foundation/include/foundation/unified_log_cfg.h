// The trace log's settings in the registry: "SOFTWARE\Vantorel AG\UnifiedLog\" values
// LogActive, LogFilter, LogPath and the optional LogConsole (trace lines also on standard error),
// read from HKEY_CURRENT_USER and else HKEY_LOCAL_MACHINE.
// Failures are reported on the debugger output only.
#pragma once

#include <cstdint>
#include <string>

#include "win32/registry.h"

class VoUnifiedLogCfg {
 public:
  VoUnifiedLogCfg();

  void setDefaults();
  bool readCurrentSettings();
  bool readFromRegistry(HKEY hive);
  bool writeToRegistry(HKEY hive);
  bool writeCurrentSettings();

  bool getLogActive() const { return logActive_; }
  void setLogActive(bool on) { logActive_ = on; }
  std::uint32_t getLogFilter() const { return logFilter_; }
  void setLogFilter(std::uint32_t mask) { logFilter_ = mask; }
  bool getLogConsole() const { return logConsole_; }
  void setLogConsole(bool on) { logConsole_ = on; }
  const std::string& getLogPath() const { return logPath_; }
  void setLogPath(const std::string& path) { logPath_ = path; }
  // The trace file `fileName` in the log folder: a separator goes between them when the stored
  // path ends in none ("D:\\logs" and "D:\\logs\\" give the same file); an empty path leaves
  // the name as it is.
  std::string getLogFile(const std::string& fileName) const {
    if (logPath_.empty()) return fileName;
    const char last = logPath_.back();
    return last == '\\' || last == '/' ? logPath_ + fileName : logPath_ + '\\' + fileName;
  }
  // True when every bit of mask is in LogFilter.
  bool isInFilter(std::uint32_t mask) const { return (logFilter_ & mask) == mask; }

 private:
  bool logActive_ = false;
  bool logConsole_ = false;
  std::uint32_t logFilter_ = 0;
  std::string logPath_;
};
