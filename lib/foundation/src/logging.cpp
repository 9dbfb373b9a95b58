/*
 * Formats printf-style messages and passes them to an output function, split into lines of limited
 * length. The methods made by VO_LOG_LEVEL test enabled_ before they format anything, then call
 * Write, which uses output_ without a check of its own. SetOutput therefore has to set a function
 * before anything is written.
 */
#include "foundation/logging.h"

#include <string>

#include "win32/crt_printf.h"

namespace Vo {
namespace {
constexpr std::size_t kMaxMessage = 999;  // a buffer of 1000 narrow characters
}

// Each name is padded to nine characters, as is the fallback, so that the text after it lines up.
const char* LevelName(int level) {
  switch (level) {
    case LogLevel::Fatal: return "Fatal    ";
    case LogLevel::Error: return "Error    ";
    case LogLevel::Warning: return "Warning  ";
    case LogLevel::Info: return "Info     ";
    case LogLevel::InfoExt: return "InfoExt  ";
    case LogLevel::DbgWrn: return "DbgWrn   ";
    case LogLevel::DbgInfo1: return "DbgInfo1 ";
    case LogLevel::DbgInfo2: return "DbgInfo2 ";
    case LogLevel::DbgInfo3: return "DbgInfo3 ";
    default: return "---------";
  }
}

void Logging::SetOutput(LogOutputFunction output, int defaultId, int maxLineLength) {
  if (!output) {
    output_ = nullptr;
    enabled_ = false;
    return;
  }
  output_ = output;
  defaultId_ = defaultId;
  // Continuation lines start with three dots, so a limit below 4 would leave no room for text and
  // the loop in Write would not end. Zero or less turns splitting off.
  maxLineLength_ = maxLineLength > 0 && maxLineLength < 4 ? 4 : maxLineLength;
  enabled_ = true;
}

int Logging::Write(int level, int id, const char* format, va_list args) {
  std::string text = win32::FormatTextV(format, args);
  if (text.size() > kMaxMessage) text.resize(kMaxMessage);
  const std::size_t m = maxLineLength_ > 0 ? static_cast<std::size_t>(maxLineLength_) : 0;
  if (m == 0 || text.size() <= m) return output_(level, id, text.c_str());

  while (text.size() > m) {
    std::size_t blank = text.find_last_of(" \t", m - 1);
    std::size_t cut;  // length of the line written
    // A blank is used only if it lies within the last 20 characters of the line. With m = 80, a
    // blank at index 60 gives a line of 61 characters, while one at 59 is ignored and the line is
    // cut at 80.
    if (blank == std::string::npos || blank + 20 < m)
      cut = m;
    else
      cut = blank + 1;
    output_(level, id, text.substr(0, cut).c_str());
    text = "..." + text.substr(cut);
  }
  // The caller gets the result of the last line only; the results of the earlier ones are dropped.
  return output_(level, id, text.c_str());
}

#define VO_LOG_LEVEL(Name)                                      \
  int Logging::Name(int id, const char* format, ...) {          \
    if (!enabled_) return 0;                                    \
    va_list args;                                               \
    va_start(args, format);                                     \
    int r = Write(LogLevel::Name, id, format, args);            \
    va_end(args);                                               \
    return r;                                                   \
  }                                                             \
  int Logging::Name(const char* format, ...) {                  \
    if (!enabled_) return 0;                                    \
    va_list args;                                               \
    va_start(args, format);                                     \
    int r = Write(LogLevel::Name, defaultId_, format, args);    \
    va_end(args);                                               \
    return r;                                                   \
  }

VO_LOG_LEVEL(Fatal)
VO_LOG_LEVEL(Error)
VO_LOG_LEVEL(Warning)
VO_LOG_LEVEL(Info)
VO_LOG_LEVEL(InfoExt)
VO_LOG_LEVEL(DbgWrn)
VO_LOG_LEVEL(DbgInfo1)
VO_LOG_LEVEL(DbgInfo2)
VO_LOG_LEVEL(DbgInfo3)

#undef VO_LOG_LEVEL

}  // namespace Vo
