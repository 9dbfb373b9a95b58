// Feeds arbitrary bytes to the configuration archive reader. Whatever it accepts must be
// written again and read back to an equal tree, and nothing may crash or leak.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "foundation/config_archive.h"

namespace {

using namespace Vo::Config;

class MemorySource : public XMLSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size)
      : m_input(data, size, "fuzz-input", false) {}
  Vo::String GetTypeName() const override { return Vo::String(u"MemorySource"); }
  xercesc::InputSource* GetInputSource() override { return &m_input; }

 private:
  xercesc::MemBufInputSource m_input;
};

class MemoryTarget : public XMLTarget {
 public:
  Vo::String GetClassTypeName() const override { return Vo::String(u"MemoryTarget"); }
  xercesc::XMLFormatTarget* GetFormatTarget() override { return &m_buffer; }
  const XMLByte* Data() const { return m_buffer.getRawBuffer(); }
  std::size_t Size() const { return m_buffer.getLen(); }

 private:
  xercesc::MemBufFormatTarget m_buffer;
};

Vo::RefHolder<ConfigNode> ReadBytes(const std::uint8_t* data, std::size_t size) {
  ConfigArchiveXML archive;  // starts Xerces before the source is made
  auto source = Vo::RefHolder<MemorySource>::Adopt(new MemorySource(data, size));
  archive.SetSource(source.Get());
  return archive.Read();
}

// Writes the tree; false when the archive refuses it before writing.
bool WriteBytes(const ConfigNode& node, std::string& bytes) {
  ConfigArchiveXML writer;
  auto target = Vo::RefHolder<MemoryTarget>::Adopt(new MemoryTarget());
  writer.SetTarget(target.Get());
  try {
    writer.Write(node);
  } catch (const XMLParserException&) {
    return false;
  }
  bytes.assign(reinterpret_cast<const char*>(target->Data()), target->Size());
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
