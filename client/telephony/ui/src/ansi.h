// The telephony model and the presence client hold ANSI text; the windows show wide text.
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

}  // namespace telephony
