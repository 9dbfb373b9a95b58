// ANSI code page <-> UTF-16 for the narrow functions of this family.
#pragma once

#include <string>
#include <string_view>

#include "win32/codepage.h"

namespace win32::mod {
inline std::u16string AnsiToWide(std::string_view s) { return win32::MultiByteToWide(s, CP_ACP); }
inline std::string WideToAnsi(std::u16string_view s) { return win32::WideToMultiByte(s, CP_ACP); }
}  // namespace win32::mod
