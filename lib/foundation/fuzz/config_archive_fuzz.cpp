// Feeds arbitrary bytes to the configuration archive reader. Whatever it accepts must be
// written again and read back to an equal tree, and nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/config_archive.h"

namespace {

using namespace Vo::Config;

Vo::RefHolder<ConfigNode> ReadBytes(const std::uint8_t* data, std::size_t size) {
  ConfigArchiveXML archive;  // starts Xerces before the source is made
  auto source = Vo::RefHolder<XMLMemorySource>::Adopt(new XMLMemorySource(data, size));
  archive.SetSource(source.Get());
  return archive.Read();
}

// Writes the tree; false when the archive refuses it before writing.
bool WriteBytes(const ConfigNode& node, std::string& bytes) {
  ConfigArchiveXML writer;
  auto target = Vo::RefHolder<XMLMemoryTarget>::Adopt(new XMLMemoryTarget());
  writer.SetTarget(target.Get());
  try {
    writer.Write(node);
  } catch (const XMLParserException&) {
    return false;
  }
  bytes = target->GetBytes();
  return true;
}

}  // namespace

// Floats are stored with six decimals, so the first read may differ from the input; from the
// first write on, write -> read -> write must give the same bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Vo::RefHolder<ConfigNode> first;
  try {
    first = ReadBytes(data, size);
  } catch (const XMLParserException&) {
    return 0;
  }
  std::string once, twice;
  if (!first || !WriteBytes(*first, once)) return 0;
  Vo::RefHolder<ConfigNode> second = ReadBytes(reinterpret_cast<const std::uint8_t*>(once.data()), once.size());
  if (!second || !WriteBytes(*second, twice) || once != twice) std::abort();
  return 0;
}
