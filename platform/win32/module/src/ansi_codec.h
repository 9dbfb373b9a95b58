// ANSI code page <-> UTF-16 for the narrow module, resource and log functions.
#pragma once

#include <string>
#include <string_view>

#if __has_include("win32/codepage.h")
#include "win32/codepage.h"
namespace win32::mod {
inline std::u16string AnsiToWide(std::string_view s) { return win32::MultiByteToWide(s, CP_ACP); }
inline std::string WideToAnsi(std::u16string_view s) { return win32::WideToMultiByte(s, CP_ACP); }
}  // namespace win32::mod
#else
// Until the text family is linked: ISO 8859-1, the part of code page 1252 outside 0x80-0x9F.
namespace win32::mod {
inline std::u16string AnsiToWide(std::string_view s) {
  std::u16string w;
  for (unsigned char c : s) w += static_cast<char16_t>(c);
  return w;
}
inline std::string WideToAnsi(std::u16string_view s) {
  std::string a;
  for (char16_t c : s) a += c < 0x100 ? static_cast<char>(c) : '?';
  return a;
}
}  // namespace win32::mod
#endif
