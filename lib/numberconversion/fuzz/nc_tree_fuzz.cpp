// Feeds arbitrary bytes through the configuration archive into the engine's node classes (a
// location set, global settings, a variable set). A tree they accept must keep every level
// container gap-free and must survive writing and reading back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/config_archive.h"
#include "numberconversion/global_settings.h"
#include "numberconversion/location_admin.h"

namespace {

using namespace Vo::Config;
using namespace Vo::NumberConversion;

// Parses one tree from memory. XMLParserException is left to the caller, because it means a
// refused input on the first read but a finding on the second.
Vo::RefHolder<ConfigNode> ReadBytes(const std::string& bytes) {
  ConfigArchiveXML archive;
  auto source = Vo::RefHolder<XMLMemorySource>::Adopt(new XMLMemorySource(bytes.data(), bytes.size()));
  archive.SetSource(source.Get());
  return archive.Read();
}

// False means the writer refused the tree, which the fuzzer accepts as an outcome and does not
// report.
bool WriteBytes(const ConfigNode& node, std::string& bytes) {
  ConfigArchiveXML archive;
  auto target = Vo::RefHolder<XMLMemoryTarget>::Adopt(new XMLMemoryTarget());
  archive.SetTarget(target.Get());
  try {
    archive.Write(node);
  } catch (const XMLParserException&) {
    return false;
  }
  bytes = target->GetBytes();
  return true;
}

// Asks for the key of each index below the count; with a count of 3, the items 0, 1 and 2 must all
// exist.
void CheckGapFree(const DomLevelContainer& container) {
  for (std::uint32_t i = 0; i < container.GetCount(); ++i)
    if (!container.HasChild(container.ItemKey(i))) std::abort();
}

// A fresh node of the kind the source names, filled from it; null when the source is refused.
Vo::RefHolder<ConfigNode> Fill(const ConfigNode& source) {
  Vo::RefHolder<ConfigNode> node;
  if (source.GetObjectType() == u"LocationSet") {
    node = Vo::RefHolder<ConfigNode>::Adopt(new LocationSet(source.GetKey()));
  } else if (source.GetObjectType() == u"GlobalSettings") {
    node = Vo::RefHolder<ConfigNode>::Adopt(new GlobalSettings(source.GetKey()));
  } else if (source.GetObjectType() == u"Location") {
    node = Vo::RefHolder<ConfigNode>::Adopt(new Location(source.GetKey()));
  } else {
    // Any other object type is tried as a variable set, so unknown kinds also exercise Update.
    node = Vo::RefHolder<ConfigNode>::Adopt(new VariableSet(source.GetKey()));
  }
  try {
    node->Update(source);
  } catch (const Vo::Exception&) {
    return {};
  }
  return node;
}

// Walks the tree recursively, since locations may sit below a set or be the root itself.
void CheckLocations(const ConfigNode& node) {
  if (const auto* location = dynamic_cast<const Location*>(&node)) {
    CheckGapFree(location->GetDomainIn());
    CheckGapFree(location->GetDomainOut());
    // The number ranges and the range-code level are two views of the same data, so their counts
    // must agree.
    if (location->GetNumberRangeCount() != location->GetLevelCount(DomainLevelType::RangeCode)) std::abort();
  }
  for (auto it = node.GetChildIterator(); !it.IsEnd(); it.Next())
    if (const ConfigNode* child = it.Current().AsNode()) CheckLocations(*child);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Vo::RefHolder<ConfigNode> source;
  try {
    source = ReadBytes(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const XMLParserException&) {
    return 0;
  }
  if (!source) return 0;
  Vo::RefHolder<ConfigNode> first = Fill(*source);
  if (!first) return 0;
  // The containers are checked before writing, so a gap is caught even in a tree that the writer
  // then refuses.
  CheckLocations(*first);
  std::string bytes;
  if (!WriteBytes(*first, bytes)) return 0;
  // Outside any try block on purpose of the check: bytes the engine wrote itself must parse, and
  // an escaping exception ends the run as a failure.
  Vo::RefHolder<ConfigNode> again = ReadBytes(bytes);
  Vo::RefHolder<ConfigNode> second = again ? Fill(*again) : Vo::RefHolder<ConfigNode>();
  // A tree that reads back as null, is refused by Update or differs from the first one breaks the
  // round trip.
  if (!second || !second->operator==(*first)) std::abort();
  return 0;
}
