// Text and path conversions of the message window's sources.
#pragma once

#include <string>
#include <string_view>

#include "afx.h"
#include "foundation/zyq_client.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace message_ui::uitext {

inline std::u16string Utf16(const std::string& s) { return win32::Utf8ToUtf16(s); }
inline CString Wide(const std::string& s) { return CString(win32::Utf8ToUtf16(s).c_str()); }
inline std::string Narrow(const CString& s) {
  return win32::Utf16ToUtf8(std::u16string_view(s.GetString(), static_cast<std::size_t>(s.GetLength())));
}
// A Windows-form or native path as a native one.
inline std::string NativeOf(const std::string& path) {
  std::string native;
  if (!path.empty() && win32::MapPath(win32::Utf8ToUtf16(path), native)) return native;
  return path;
}
inline CZyqClient& Trace() {
  static CZyqClient trace("msgwnd");
  return trace;
}

}  // namespace message_ui::uitext
