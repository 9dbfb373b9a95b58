// File type detection over arbitrary first bytes (the TIFF walk reads from the same bytes).
#include <cstdint>
#include <vector>

#include "cheapcvl/detect_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  CVL_STREAM stream;
  StreamOpenMemory(stream, copy.data(), copy.size());
  const std::size_t sample = size < CVL_DETECT_SAMPLE ? size : CVL_DETECT_SAMPLE;
  cvl_DetectFormatData(copy.data(), sample, "fuzz.tlx", stream);
  return 0;
}
