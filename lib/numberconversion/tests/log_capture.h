// Captures the lines of the engine's logger for the lifetime of the object.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "foundation/string.h"
#include "numberconversion/library_logger.h"

namespace nc_test {

class LogCapture {
 public:
  LogCapture() {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().clear();
    Vo::NumberConversion::GetLibraryLogger().SetOutput(&Capture, 0, 170);
  }
  ~LogCapture() { Vo::NumberConversion::GetLibraryLogger().SetOutput(nullptr, 0, 170); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // The lines so far, and forgets them.
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Mutex());
    std::vector<std::string> lines;
    lines.swap(Lines());
    return lines;
  }

 private:
  static std::mutex& Mutex() {
    static std::mutex mutex;
    return mutex;
  }
  static std::vector<std::string>& Lines() {
    static std::vector<std::string> lines;
    return lines;
  }
  static int Capture(int, int, const char* text) {
    std::lock_guard<std::mutex> lock(Mutex());
    Lines().emplace_back(text);
    return 0;
  }
};

inline std::string Narrow(const Vo::String& text) { return text.ToANSI(); }

}  // namespace nc_test
