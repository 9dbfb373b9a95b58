// The picture sources of a saved HTML body, which may hold a received message's markup: every
// value found lies inside the bytes and holds no double quote.
#include <cstdint>
#include <string>

#include "editors/body_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (const std::string& source : editors::PictureSourcesOf(bytes))
    if (source.size() > size || source.find('"') != std::string::npos) __builtin_trap();
  return 0;
}
