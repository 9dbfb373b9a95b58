// Fuzz target: resource scripts from outside text; named files (#include, icons, bitmaps) are
// the same bytes, so nested includes and file references are exercised without a disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "rc/compiler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  rc::Options options;
  options.read = [&text](const std::string&, std::string* out) {
    *out = text;
    return true;
  };
  std::string cpp, error;
  rc::Compile("fuzz.rc", text, options, &cpp, &error);
  return 0;
}
