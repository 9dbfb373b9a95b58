// Texts between the engine's UTF-16 strings and Boost's wide regular expressions.
#pragma once

#include <boost/regex.hpp>
#include <string>

#include "foundation/string.h"

namespace Vo::NumberConversion {

// Each UTF-16 unit becomes one wide character (a surrogate pair stays two units).
inline std::wstring ToRegexText(const Vo::String& text) {
  return std::wstring(text.Str().begin(), text.Str().end());
}

inline Vo::String FromRegexText(const std::wstring& text) {
  std::u16string units;
  units.reserve(text.size());
  for (wchar_t c : text) units.push_back(static_cast<char16_t>(c));
  return Vo::String(std::move(units));
}

// The engine's patterns: Perl syntax, no flags. Raises boost::regex_error on a syntax error.
inline boost::wregex CompilePattern(const Vo::String& pattern) { return boost::wregex(ToRegexText(pattern)); }

// The text quoted so that, as a pattern, it matches exactly itself.
Vo::String QuoteForPattern(const Vo::String& text);

}  // namespace Vo::NumberConversion
