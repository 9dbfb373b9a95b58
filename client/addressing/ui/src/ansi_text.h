// The addressing windows show ANSI text: one byte per character, so positions carry over.
#pragma once

#include <string>
#include <string_view>

#include "afxstr.h"

namespace veldra::addressing {

inline std::u16string AnsiToWide(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

inline std::string WideToAnsi(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t c : text) out += c < 0x100 ? static_cast<char>(c) : '?';
  return out;
}

inline std::string WideToAnsi(const CString& text) {
  return WideToAnsi(std::u16string_view(text.GetString(), static_cast<std::size_t>(text.GetLength())));
}

}  // namespace veldra::addressing
