// Sources of XML text for the configuration archive: the abstract source and the file source,
// which opens its file only when the parser asks for the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <xercesc/sax/InputSource.hpp>

#include "foundation/lock.h"
#include "foundation/refcountable.h"
#include "foundation/string.h"

namespace Vo::Config {

class XMLSource : public Vo::RefCountableImpl, public Vo::NonCopyable {
 public:
  Vo::String GetTypeName() const override = 0;
  // The input the parser reads, or null.
  virtual xercesc::InputSource* GetInputSource() = 0;
};

namespace Private {
class XMLFileInputSource;
}

// Share mode bits: 1 lets other openers read, 2 lets them write; other bits are ignored.
class XMLFileSource : public XMLSource {
 public:
  XMLFileSource(const Vo::String& fileName, std::int32_t shareMode);
  ~XMLFileSource() override;
  Vo::String GetTypeName() const override;
  xercesc::InputSource* GetInputSource() override;
  std::int32_t GetShareMode() const { return m_shareMode; }

 private:
  Private::XMLFileInputSource* m_inputSource = nullptr;
  std::int32_t m_shareMode;
};

// An XML text held in memory: the source keeps its own copy of the bytes.
class XMLMemorySource : public XMLSource {
 public:
  XMLMemorySource(const void* data, std::size_t size);
  ~XMLMemorySource() override;
  Vo::String GetTypeName() const override;
  xercesc::InputSource* GetInputSource() override;

 private:
  std::string m_bytes;
  xercesc::InputSource* m_inputSource = nullptr;
};

}  // namespace Vo::Config
