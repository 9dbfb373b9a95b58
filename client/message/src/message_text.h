// Small text helpers of the message functions.
#pragma once

#include <cstring>
#include <string>
#include <strings.h>

namespace message {
inline bool StartsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}
}  // namespace message
