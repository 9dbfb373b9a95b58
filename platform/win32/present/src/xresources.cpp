/*
 * Walks the resource text line by line, each matching line overwriting the result of those before.
 */
#include "xresources.h"

#include <cstdlib>
#include <string>

namespace win32::present {

int DpiFromResources(std::string_view resources, int fallback) {
  int dpi = fallback;
  // Lines "name:<blanks>value".
  static constexpr std::string_view kName = "Xft.dpi:";
  for (std::size_t at = 0; at < resources.size();) {
    std::size_t end = resources.find('\n', at);
    if (end == std::string_view::npos) end = resources.size();
    const std::string_view line = resources.substr(at, end - at);
    // Advances before the `continue`s below, so a skipped line can't loop forever.
    at = end + 1;
    if (line.substr(0, kName.size()) != kName) continue;
    // strtod needs a terminating NUL, which a string_view doesn't guarantee.
    const std::string value(line.substr(kName.size()));
    const char* start = value.c_str();
    while (*start == ' ' || *start == '\t') ++start;
    char* stop = nullptr;
    const double v = std::strtod(start, &stop);
    // Negated so that NaN fails too; 47.5 rounds to 48, while 480.5 would give 481.
    if (stop == start || !(v >= 47.5 && v < 480.5)) {
      // A bad later line also discards an earlier good value.
      dpi = fallback;
      continue;
    }
    dpi = static_cast<int>(v + 0.5);
  }
  return dpi;
}

}  // namespace win32::present
