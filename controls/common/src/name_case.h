// Case folding of ASCII letters and the lower-case extension of a path, shared by the module's
// sources.
#pragma once

#include <string>

namespace uicommon_detail {

inline std::u16string AsciiLower(std::u16string s) {
  for (auto& c : s)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return s;
}

// The extension of the path's file name, lower case, without the dot; empty without one.
inline std::u16string LowerExtension(const std::u16string& path) {
  const auto slash = path.find_last_of(u"\\/");
  const auto dot = path.rfind(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return {};
  return AsciiLower(path.substr(dot + 1));
}

}  // namespace uicommon_detail
