// The telephony model and the presence client hold ANSI text; the windows show wide text.
// Small text helpers of the telephony windows.
#pragma once

#include <string>
#include <string_view>

#include "afxstr.h"
#include "win32/codepage.h"

namespace telephony {

inline CString Wide(std::string_view text) { return CString(win32::MultiByteToWide(text, CP_ACP).c_str()); }
inline std::string Ansi(const CString& text) {
  return win32::WideToMultiByte(std::u16string_view(text.GetString(), static_cast<std::size_t>(text.GetLength())),
                                CP_ACP);
}

// The text without leading and trailing blanks and tabs.
inline std::string TrimBlanks(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace telephony
