// The directory speaks ANSI (the process's code page); the windows speak UTF-16.
#pragma once

#include <string>

#include "afxwin.h"
#include "win32/codepage.h"

namespace dialogs_text {

inline CString Wide(const std::string& ansi) { return CString(win32::MultiByteToWide(ansi).c_str()); }
inline std::string Ansi(const CString& text) { return win32::WideToMultiByte(text.GetString()); }

}  // namespace dialogs_text
