// The records the service manager reads from its peers: fields, statuses and image paths.
#include <cstddef>
#include <cstdint>
#include <string>

#include "scm_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string record(reinterpret_cast<const char*>(data), size);
  for (const std::string& field : win32::service::SplitFields(record)) {
    SERVICE_STATUS s{};
    win32::service::ParseStatus(field, s);
    win32::service::ValidServiceName(field);
  }
  win32::service::SplitImagePath(record);
  return 0;
}
