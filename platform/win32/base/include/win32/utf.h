// UTF-16 <-> UTF-8, used where the layer meets Linux (file names, sockets, syslog).
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// Invalid sequences become U+FFFD; conversion never fails.
std::string Utf16ToUtf8(std::u16string_view s);
std::u16string Utf8ToUtf16(std::string_view s);
// Whether every byte belongs to a sequence Utf8ToUtf16 reads as it stands (then the two
// conversions give back the same bytes).
bool IsValidUtf8(std::string_view s);

}  // namespace win32
