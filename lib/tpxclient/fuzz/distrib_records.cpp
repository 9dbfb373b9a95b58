// Reads arbitrary bytes as the distribution service's answer records (file nodes and keys), as
// the answer files are read: whole records only. Every record read must be written back to the
// same fields, and no text may run past its field.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tpxclient/tpx_distrib.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace d = tpx::distrib;
  for (std::size_t at = 0; at + d::kNodeRecordSize <= size; at += d::kNodeRecordSize) {
    const std::vector<std::uint8_t> bytes(data + at, data + at + d::kNodeRecordSize);
    const d::Node node = d::ParseNodeRecord(bytes.data());
    if (node.path.size() > 128 || node.name.size() > 64) __builtin_trap();
    const d::Node again = d::ParseNodeRecord(d::NodeRecord(node).data());
    if (again.size != node.size || again.date != node.date) __builtin_trap();
    // Texts that fill their field without a terminating zero are cut when written.
    if ((node.path.size() < 128 && again.path != node.path) || (node.name.size() < 64 && again.name != node.name))
      __builtin_trap();
    // A name from a listing either is a plain component or is refused; never both.
    if (d::IsPlainFileName(node.name) && node.name.find_first_of("/\\:") != std::string::npos) __builtin_trap();
  }
  for (std::size_t at = 0; at + d::kKeyRecordSize <= size; at += d::kKeyRecordSize) {
    const std::vector<std::uint8_t> bytes(data + at, data + at + d::kKeyRecordSize);
    const d::Key key = d::ParseKeyRecord(bytes.data());
    if (key.name.size() > 16 || key.value.size() > 66) __builtin_trap();
    const d::Key again = d::ParseKeyRecord(d::KeyRecord(key.name, key.value).data());
    if ((key.name.size() <= 15 && again.name != key.name) || (key.value.size() <= 63 && again.value != key.value))
      __builtin_trap();
  }
  return 0;
}
