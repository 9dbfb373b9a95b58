// Loads registry content from a small text form, for seeding test fixtures and default settings.
//
//   ; comment
//   [HKEY_LOCAL_MACHINE\SOFTWARE\Vantorel AG\UnifiedLog]   key (created; HKLM, HKCU, HKU, HKCR too)
//   "LogPath"="C:\\logs\\"        REG_SZ, stored with its terminator; \\ and \" are escapes
//   @="text"                      the key's default value
//   "LogFilter"=dword:0000001f    REG_DWORD (hexadecimal)
//   "Big"=qword:0000000100000000  REG_QWORD
//   "Path"=expand:"%TEMP%\\x"     REG_EXPAND_SZ
//   "List"=multi:"a","b"          REG_MULTI_SZ: each text with its zero, then a final zero
//   "Raw"=hex:01,02,ff            REG_BINARY; hex(N): gives type N with these exact bytes
//   "Old"=-                       deletes the value
//   [-HKEY_CURRENT_USER\Software\Old]                      deletes the key and all below it
#pragma once

#include <string>
#include <string_view>

#include "win32/registry.h"

namespace win32 {

// Applies the text in order; stops at the first bad line with ERROR_INVALID_DATA and a message
// naming the line in *error. Text is UTF-8.
LSTATUS ImportRegistryText(std::string_view text, std::string* error = nullptr);

}  // namespace win32
