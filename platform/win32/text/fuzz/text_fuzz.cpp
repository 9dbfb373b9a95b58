// Feeds arbitrary bytes to the code-page conversions and, as a message text, to
// FormatMessage (with an argument array of zero slots, so every insert is defined).
#include <cstddef>
#include <cstdint>
#include <string>

#include "width_bound.h"
#include "win32/codepage.h"
#include "win32/formatmessage.h"
#include "win32/localmem.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string bytes(reinterpret_cast<const char*>(data), size);
  for (UINT cp : {CP_UTF8, 1252u, 850u}) {
    std::u16string wide = win32::MultiByteToWide(bytes, cp);
    std::string back = win32::WideToMultiByte(wide, cp);
    if (cp != CP_UTF8 && back != bytes) __builtin_trap();  // single-byte pages round-trip
  }
  if (HasLongNumber(bytes.data(), bytes.size())) return 0;
  DWORD_PTR slots[128] = {};
  for (DWORD flags : {0u, FORMAT_MESSAGE_IGNORE_INSERTS, FORMAT_MESSAGE_MAX_WIDTH_MASK}) {
    char* out = nullptr;
    FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER |
                       FORMAT_MESSAGE_ARGUMENT_ARRAY | flags,
                   bytes.c_str(), 0, 0, reinterpret_cast<LPSTR>(&out), 0,
                   reinterpret_cast<va_list*>(slots));
    LocalFree(out);
  }
  return 0;
}
