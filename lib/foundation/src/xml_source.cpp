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
    Vo::String fullPath = Vo::Path(fileName).GetFullPath();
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
