/*
 * Connects Xerces to system file handles for reading and writing XML. The parser asks an input
 * source for a stream, which opens the file and serves reads until it returns 0. Output takes the
 * other way: the formatter gathers bytes and passes them in blocks to a handle that SetFile gave
 * it and that it does not close. Platform start-up and shut-down share one mutex, and failed
 * system calls surface as exceptions naming the file.
 */
#include "xerces_support.h"

#include <mutex>

#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLUni.hpp>

#include "foundation/exception.h"
#include "foundation/xml_parser_exception.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/stream.h"

namespace Vo::Config {

namespace {

// Xerces' start-up and shut-down are not thread-safe; archives are made on several threads.
std::mutex& PlatformMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

void InitXercesPlatform() {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  // The first successful call starts Xerces twice, once for the baseline and once for its caller.
  // One start-up and one shut-down thus leave the count at 1, so Xerces stays loaded. If the
  // baseline throws, the static stays unset and the next call tries again.
  try {
    // The first start-up is kept for the whole process: a full shut-down and start-up of
    // Xerces for every archive, source and target would cost more than the parse itself.
    static bool baseline = (xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale), true);
    (void)baseline;
    xercesc::XMLPlatformUtils::Initialize(xercesc::XMLUni::fgXercescDefaultLocale);
  } catch (const xercesc::XMLException& e) {
    Vo::String message;
    message.Format(u"Error initializing Xerces parser, message: '%s'.",
                   FromXerces(e.getMessage()).GetBuffer());
    throw XMLParserException(message);
  }
}

void TermXercesPlatform() {
  std::lock_guard<std::mutex> lock(PlatformMutex());
  xercesc::XMLPlatformUtils::Terminate();
}

Vo::String FromXerces(const XMLCh* text) {
  return text ? Vo::String(reinterpret_cast<const char16_t*>(text)) : Vo::String();
}

namespace Private {

XMLFileInputSource::XMLFileInputSource(const XMLCh* systemId, std::int32_t shareMode)
    : xercesc::InputSource(systemId), m_shareMode(shareMode) {}

xercesc::BinInputStream* XMLFileInputSource::makeStream() const {
  // A failed open throws from the constructor, so the parse ends with the file name and system
  // error. The caller owns the returned stream.
  auto* stream = new XMLFileInputStream(FromXerces(getSystemId()), m_shareMode);
  if (!stream->IsOpen()) {
    delete stream;
    return nullptr;
  }
  return stream;
}

XMLFileInputStream::XMLFileInputStream(const Vo::String& fileName, std::int32_t shareMode)
    : m_fileName(fileName) {
  // The mask keeps only the read (1) and write (2) sharing bits; 7 becomes 3, so delete sharing is
  // never granted.
  HANDLE handle = CreateFileW(fileName.GetBuffer(), GENERIC_READ, static_cast<DWORD>(shareMode) & 3,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    Vo::OSException error(GetLastError());
    Vo::String message;
    message.Format(u"Unable to open file '%s' for XML-parsing. System reports error '%s'.",
                   fileName.GetBuffer(), error.GetMessage().GetBuffer());
    throw XMLParserException(message);
  }
  m_handle.reset(handle);
}

XMLFileInputStream::~XMLFileInputStream() = default;

XMLFilePos XMLFileInputStream::curPos() const {
  // 0xFFFFFFFF can be a real position as well as the failure value; only a last error cleared
  // beforehand tells them apart.
  SetLastError(NO_ERROR);
  DWORD position = SetFilePointer(m_handle.get(), 0, nullptr, FILE_CURRENT);
  if (position == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) {
    Vo::String message;
    message.Format(u"Could not get current position of file '%s'.", m_fileName.GetBuffer());
    throw Vo::Exception(message);
  }
  return position;
}

XMLSize_t XMLFileInputStream::readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) {
  DWORD want = maxToRead > 0x7fffffff ? 0x7fffffff : static_cast<DWORD>(maxToRead);
  DWORD got = 0;
  if (!ReadFile(m_handle.get(), toFill, want, &got, nullptr)) {
    // A pipe whose writer has closed counts as end of input, which Xerces expects as 0 bytes.
    if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
    Vo::String message;
    message.Format(u"Could not read from file '%s'.", m_fileName.GetBuffer());
    throw Vo::Exception(message);
  }
  return got;
}

namespace {
constexpr std::size_t kXmlWriteBlock = 64 * 1024;
}

void XMLHelperFormatter::writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                                    xercesc::XMLFormatter* const) {
  if (!m_handle) throw XMLParserException(Vo::String(u"No open file for XML writing"));
  // Less than one block stays pending between calls. With 60,000 bytes held, 5,000 more are
  // gathered (65,000 < 65,536); another 1,000 would pass the limit, so the 65,000 go out first and
  // the 1,000 start the next block.
  if (m_pending.size() + count < kXmlWriteBlock) {
    m_pending.append(reinterpret_cast<const char*>(toWrite), count);
    return;
  }
  flush();
  if (count >= kXmlWriteBlock)
    WriteAll(toWrite, count);
  else
    m_pending.append(reinterpret_cast<const char*>(toWrite), count);
}

void XMLHelperFormatter::flush() {
  if (m_pending.empty() || !m_handle) return;
  // Cleared first: after a failed write the bytes are not offered again.
  std::string bytes;
  bytes.swap(m_pending);
  WriteAll(reinterpret_cast<const XMLByte*>(bytes.data()), bytes.size());
}

void XMLHelperFormatter::WriteAll(const XMLByte* bytes, XMLSize_t count) {
  XMLSize_t done = 0;
  while (done < count) {
    DWORD chunk = count - done > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - done);
    DWORD written = 0;
    // WriteFile may take fewer bytes than offered, hence the loop; success with 0 bytes counts as
    // failure, or the loop would not end.
    if (!WriteFile(m_handle, bytes + done, chunk, &written, nullptr) || written == 0) {
      Vo::String message;
      message.Format(u"Error writing XML to file '%s'", m_fileName.GetBuffer());
      throw XMLParserException(message);
    }
    done += written;
  }
}

}  // namespace Private
}  // namespace Vo::Config
