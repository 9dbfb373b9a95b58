// Feeds arbitrary bytes to the TIFF fax check: it must end, read only inside the data and answer
// one of its three codes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "cheapcvl/cvl_stream.h"
#include "uicommon/document_types.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  CVL_STREAM stream;
  StreamOpenMemory(stream, copy.data(), copy.size());
  const std::size_t head = size < 4096 ? size : 4096;
  const int type = TiffFaxType(copy.data(), head, stream);
  if (type != kDocTiffFaxG3 && type != kDocTiffFaxG4 && type != kDocUnknown) __builtin_trap();
  return 0;
}
