// The driver token parser over arbitrary bytes, in both formats, split where the first byte says.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "faxmon/driver_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  for (auto format : {faxmon::OutputFormat::Fax, faxmon::OutputFormat::Tiff}) {
    faxmon::DriverStream ds;
    faxmon::MemorySink sink;
    ds.StartJob(format, &sink);
    for (std::size_t pos = 1; pos < size; pos += chunk)
      ds.Write(data + pos, std::min(chunk, size - pos));
    ds.EndJob();
  }
  return 0;
}
