// Feeds arbitrary bytes as the root window's resources (RESOURCE_MANAGER, which any X client may
// set): the DPI read from them is the fallback or a DPI from 48 to 480.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "xresources.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int dpi = win32::present::DpiFromResources(std::string_view(reinterpret_cast<const char*>(data), size), 96);
  if (dpi != 96 && (dpi < 48 || dpi > 480)) std::abort();
  return 0;
}
