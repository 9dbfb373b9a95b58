// Browse answers as they arrive from the network.
#include <cstddef>
#include <cstdint>

#include "serviceprovider/browse_datagram.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (auto answer = sp::ParseBrowseAnswer(data, size)) {
    volatile std::size_t n = answer->system_name.size() + answer->applet_port + answer->tunnel_port;
    (void)n;
  }
  return 0;
}
