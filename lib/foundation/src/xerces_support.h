// Private glue between the configuration archive and the Xerces XML library: start-up and
// shut-down of the Xerces platform, and the adapters that plug the system's file handles into
// Xerces' input and output.
#pragma once

#include <string>

#include <cstdint>

#include <xercesc/framework/XMLFormatter.hpp>
#include <xercesc/sax/InputSource.hpp>
#include <xercesc/util/BinInputStream.hpp>

#include "foundation/string.h"
#include "win32/scoped_generic.h"
#include "win32/types.h"

namespace Vo::Config {

// Counted start-up and shut-down; every successful start-up needs one shut-down.
void InitXercesPlatform();
void TermXercesPlatform();

// A Xerces text (UTF-16, possibly null) as a string.
Vo::String FromXerces(const XMLCh* text);

namespace Private {

class XMLFileInputSource : public xercesc::InputSource {
 public:
  XMLFileInputSource(const XMLCh* systemId, std::int32_t shareMode);
  xercesc::BinInputStream* makeStream() const override;

 private:
  std::int32_t m_shareMode;
};

class XMLFileInputStream : public xercesc::BinInputStream {
 public:
  XMLFileInputStream(const Vo::String& fileName, std::int32_t shareMode);
  ~XMLFileInputStream() override;
  XMLFilePos curPos() const override;
  XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override;
  const XMLCh* getContentType() const override { return nullptr; }
  bool IsOpen() const { return m_handle.is_valid(); }

 private:
  void WriteAll(const XMLByte* bytes, XMLSize_t count);

  win32::ScopedHandle m_handle;
  Vo::String m_fileName;
  std::string m_pending;
};

// Holds the open output file of a file target and writes the formatter's bytes to it at once.
class XMLHelperFormatter : public xercesc::XMLFormatTarget {
 public:
  XMLHelperFormatter() = default;
  XMLHelperFormatter(const XMLHelperFormatter&) = delete;
  XMLHelperFormatter& operator=(const XMLHelperFormatter&) = delete;
  ~XMLHelperFormatter() override = default;

  // Bytes are gathered and written in blocks of about 64 KiB: the formatter hands over a few
  // bytes at a time, and a system call for each made large documents slow to write. flush()
  // writes what is gathered; a failed write throws from the call that makes it.
  void writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                  xercesc::XMLFormatter* const formatter) override;
  void flush() override;
  // Forgets gathered bytes (the file was emptied under them).
  void Discard() { m_pending.clear(); }

  Vo::String GetTypeName() const { return Vo::String(u"XMLHelperFormatter"); }
  HANDLE GetHandle() const { return m_handle; }
  const Vo::String& GetFileName() const { return m_fileName; }
  void SetFile(HANDLE handle, const Vo::String& fileName) {
    m_pending.clear();
    m_handle = handle;
    m_fileName = fileName;
  }

 private:
  void WriteAll(const XMLByte* bytes, XMLSize_t count);

  HANDLE m_handle = nullptr;
  Vo::String m_fileName;
  std::string m_pending;
};

}  // namespace Private
}  // namespace Vo::Config
