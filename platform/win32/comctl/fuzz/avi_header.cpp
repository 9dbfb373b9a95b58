// The AVI header reader on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "avi_header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  win32::comctl::AviHeader h;
  win32::comctl::ReadAviHeader(data, size, &h);
  return 0;
}
