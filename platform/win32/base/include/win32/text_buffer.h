// Text into a caller's fixed buffer, the way the Win32 functions that fill one do it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace win32 {

// Copies at most capacity - 1 characters of the text into the buffer and terminates it; answers
// the number copied (without the terminator). A capacity of 0 leaves the buffer untouched.
template <class Ch>
std::size_t CopyToBuffer(Ch* buffer, std::size_t capacity, std::type_identity_t<std::basic_string_view<Ch>> text) {
  if (capacity == 0) return 0;
  const std::size_t n = std::min(text.size(), capacity - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = Ch{};
  return n;
}

template <class Ch, std::size_t N>
std::size_t CopyToBuffer(Ch (&buffer)[N], std::type_identity_t<std::basic_string_view<Ch>> text) {
  return CopyToBuffer(buffer, N, text);
}

}  // namespace win32
