// Decodes arbitrary header texts into output buffers of every small size: nothing may be written
// past the buffer or read past the text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tpxclient/text_utils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (std::size_t outSize : {std::size_t(1), std::size_t(2), std::size_t(7), std::size_t(64)}) {
    std::vector<char> out(outSize);
    MimeDecodeWords(text.c_str(), out.data(), out.size());
  }
  return 0;
}
