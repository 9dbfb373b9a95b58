#include "foundation/xml_source.h"

#include <xercesc/framework/MemBufInputSource.hpp>

#include "foundation/path.h"

#include "xerces_support.h"

namespace Vo::Config {

XMLFileSource::XMLFileSource(const Vo::String& fileName, std::int32_t shareMode)
    : m_shareMode(shareMode) {
  InitXercesPlatform();
  try {
    // Drive-letter and UNC names alike are normalised into one full path text.
    const Vo::Path path(fileName);
    Vo::String fullPath = path.GetFullPath();
    // A name with one leading dot (".settings") is all extension to the path, which gives it
    // back without its dot: the name is taken as it was given.
    const std::u16string& given = fileName.Str();
    const std::size_t cut = given.find_last_of(u"\\:");
    const std::u16string name = cut == std::u16string::npos ? given : given.substr(cut + 1);
    if (name.size() > 1 && name[0] == u'.' && path.GetFileName().Str() == name.substr(1))
      fullPath = Vo::String(path.GetDirectoryPath().Str() + name);
    m_inputSource = new Private::XMLFileInputSource(fullPath.GetBuffer(), shareMode);
  } catch (...) {
    TermXercesPlatform();
    throw;
  }
}

XMLFileSource::~XMLFileSource() {
  delete m_inputSource;
  TermXercesPlatform();
}

Vo::String XMLFileSource::GetTypeName() const { return Vo::String(u"XMLFileSource"); }

xercesc::InputSource* XMLFileSource::GetInputSource() { return m_inputSource; }

XMLMemorySource::XMLMemorySource(const void* data, std::size_t size)
    : m_bytes(static_cast<const char*>(data), size) {
  InitXercesPlatform();
  try {
    m_inputSource = new xercesc::MemBufInputSource(
        reinterpret_cast<const XMLByte*>(m_bytes.data()), m_bytes.size(), "memory", false);
  } catch (...) {
    TermXercesPlatform();
    throw;
  }
}

XMLMemorySource::~XMLMemorySource() {
  delete m_inputSource;
  TermXercesPlatform();
}

Vo::String XMLMemorySource::GetTypeName() const { return Vo::String(u"XMLMemorySource"); }

xercesc::InputSource* XMLMemorySource::GetInputSource() { return m_inputSource; }

}  // namespace Vo::Config
