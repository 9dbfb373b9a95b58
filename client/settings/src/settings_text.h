// The directory and the rules file speak ANSI (the process's code page); the windows UTF-16.
#pragma once

#include <string>

#include "afxwin.h"
#include "win32/codepage.h"

namespace settings_text {

inline CString Wide(const std::string& ansi) { return CString(win32::MultiByteToWide(ansi).c_str()); }
inline std::string Ansi(const CString& text) { return win32::WideToMultiByte(text.GetString()); }
inline CString LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return s;
}

}  // namespace settings_text
