// Reads arbitrary bytes as a flat SMI message, as an applet hands one over (FromAppletFlat) and
// as the local store keeps one (FromStoreFlat). A message either is refused with the layer's
// exception or reads into objects whose flat form reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "serviceprovider/smi_object.h"

namespace {

using Reader = std::unique_ptr<sp::CSmiHdr> (*)(const void*, std::size_t);

void Check(Reader read, const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<sp::CSmiHdr> header;
  try {
    header = read(data, size);
  } catch (const sp::smi_exception&) {
    return;
  }
  std::vector<std::uint8_t> once(header->FlatSize()), twice;
  try {
    header->WriteFlat(once.data(), once.size());
    auto again = read(once.data(), once.size());
    twice.resize(again->FlatSize());
    again->WriteFlat(twice.data(), twice.size());
  } catch (const sp::smi_exception&) {
    __builtin_trap();  // what was read once must be written and read again
  }
  if (once != twice) __builtin_trap();
  for (std::size_t i = 0; i < header->object_count(); ++i) {
    const sp::CSmiObj* object = header->Object(i);
    if (header->FindObject(object->tag()) == nullptr) __builtin_trap();
    char path[SMI_FILENAME_SIZE];
    object->CopyPath(path);
    std::vector<std::uint8_t> copy(object->payload().size());
    object->CopyData(copy.data(), copy.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that a read past the end is caught.
  const std::vector<std::uint8_t> message(data, data + size);
  Check(&sp::CSmiHdr::FromAppletFlat, message.data(), message.size());
  Check(&sp::CSmiHdr::FromStoreFlat, message.data(), message.size());
  return 0;
}
