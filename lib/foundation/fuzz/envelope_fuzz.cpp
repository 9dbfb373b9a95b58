// Feeds arbitrary text to the envelope reader: it must fail cleanly, never read out of bounds.
#include <cstddef>
#include <cstdint>
#include <sstream>

#include "foundation/crypto_algorithms.h"
#include "foundation/crypto_io.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::vector<unsigned char> first, second;
  std::ostringstream payload;
  try {
    Cryptography::IO::ReadEnvelope(in, first, second, payload);
  } catch (const Cryptography::Exception&) {
  }
  return 0;
}
