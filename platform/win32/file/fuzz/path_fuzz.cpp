// Feeds arbitrary UTF-16 text to the path resolver and the wildcard matcher: they must answer
// (or refuse) cleanly, never read out of bounds, and a full path must be stable when resolved
// again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "win32/find_file.h"
#include "win32/path_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
  std::size_t cut = text.find(u'|');
  std::u16string pattern = text.substr(0, cut);
  std::u16string name = cut == std::u16string::npos ? std::u16string() : text.substr(cut + 1);
  win32::WildcardMatch(pattern, name);
  std::u16string full, again;
  if (win32::FullWindowsPath(text, full)) {
    if (!win32::FullWindowsPath(full, again) || again != full) std::abort();
  }
  return 0;
}
