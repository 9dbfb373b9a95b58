/*
 * Provides the destinations an XML document is written to: a file or a memory buffer. Each target
 * holds one Xerces start-up for its lifetime and owns the format target it hands out. For files,
 * Open passes a new handle to the formatter, the serializer writes through that formatter, and
 * Flush, Truncate and Close act on the same handle. Written bytes may still be pending in the
 * formatter, so a write error can first appear in Flush or Close.
 */
#include "foundation/xml_target.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>

#include "foundation/exception.h"
#include "foundation/xml_parser_exception.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/stream.h"
#include "xerces_support.h"

namespace Vo::Config {

// Share mode 1 is FILE_SHARE_READ: others may read the file while it is open here, but not write
// it.
XMLFileTarget::XMLFileTarget() : m_shareMode(1) {
  InitXercesPlatform();
  m_formatter = new Private::XMLHelperFormatter();
}

XMLFileTarget::XMLFileTarget(const Vo::String& path, bool openNow, std::int32_t shareMode)
    : m_path(path), m_shareMode(shareMode) {
  InitXercesPlatform();
  m_formatter = new Private::XMLHelperFormatter();
  if (openNow) {
    try {
      Open(path);
    } catch (...) {
      // The destructor does not run when a constructor throws, so the formatter and the start-up
      // are released here.
      delete m_formatter;
      TermXercesPlatform();
      throw;
    }
  }
}

XMLFileTarget::~XMLFileTarget() {
  if (m_formatter->GetHandle()) {
    try {
      m_formatter->flush();
    } catch (const XMLParserException&) {  // a destructor cannot report it; Close() does
    }
    CloseHandle(m_formatter->GetHandle());
  }
  delete m_formatter;
  TermXercesPlatform();
}

Vo::String XMLFileTarget::GetClassTypeName() const { return Vo::String(u"XMLFileTarget"); }

xercesc::XMLFormatTarget* XMLFileTarget::GetFormatTarget() { return m_formatter; }

void XMLFileTarget::Open(const Vo::String& path) {
  // Pending bytes must reach the old file before the formatter gets a new handle, because SetFile
  // drops them. If this throws, the new file is not touched.
  Close();
  // An empty path reopens the last one; CREATE_ALWAYS then empties that file.
  if (!path.IsEmpty()) m_path = path;
  // No security descriptor: the file gets the creating user's default permissions rather than
  // an access list that would let every user rewrite it.
  HANDLE handle = CreateFileW(m_path.GetBuffer(), GENERIC_WRITE, static_cast<DWORD>(m_shareMode) & 3,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();  // callers tell a sharing violation (a held lock file) by it
    Vo::String message;
    message.Format(u"Unable to open file '%s' for XML writing", m_path.GetBuffer());
    XMLParserException exception(message);
    // Building the message may change the last error, so it is put back just before the throw.
    SetLastError(error);
    throw exception;
  }
  m_formatter->SetFile(handle, m_path);
}

void XMLFileTarget::Close() {
  HANDLE handle = m_formatter->GetHandle();
  if (!handle) return;
  try {
    m_formatter->flush();
  } catch (...) {
    // The handle is released even when the last write fails, leaving the target closed and ready
    // for another Open.
    CloseHandle(handle);
    m_formatter->SetFile(nullptr, Vo::String());
    throw;
  }
  if (!CloseHandle(handle)) {
    Vo::String message;
    message.Format(u"Could not close file handle of file '%s'", m_formatter->GetFileName().GetBuffer());
    throw XMLParserException(message);
  }
  m_formatter->SetFile(nullptr, Vo::String());
}

bool XMLFileTarget::IsOpen() const { return m_formatter->GetHandle() != nullptr; }

// Flush and Truncate report failures: a rewrite after a silently failed truncation would leave
// old bytes behind the new document.
void XMLFileTarget::Flush() {
  HANDLE handle = m_formatter->GetHandle();
  // The gathered bytes must be handed to the system first; FlushFileBuffers only forces out what
  // the system already has.
  m_formatter->flush();
  if (handle && !FlushFileBuffers(handle)) {
    Vo::String message;
    message.Format(u"Could not flush file '%s'", m_formatter->GetFileName().GetBuffer());
    throw XMLParserException(message);
  }
}

void XMLFileTarget::Truncate() {
  HANDLE handle = m_formatter->GetHandle();
  if (!handle) return;
  // Bytes gathered for the old document would otherwise be written at the start of the new one.
  m_formatter->Discard();
  SetLastError(NO_ERROR);
  DWORD position = SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
  bool moved = position != INVALID_SET_FILE_POINTER || GetLastError() == NO_ERROR;
  // SetEndOfFile cuts at the current file position, so the move to the start has to succeed first.
  if (!moved || !SetEndOfFile(handle)) {
    Vo::String message;
    message.Format(u"Could not truncate file '%s'", m_formatter->GetFileName().GetBuffer());
    throw XMLParserException(message);
  }
}

XMLMemoryTarget::XMLMemoryTarget() {
  InitXercesPlatform();
  try {
    m_buffer = new xercesc::MemBufFormatTarget();
  } catch (...) {
    TermXercesPlatform();
    throw;
  }
}

XMLMemoryTarget::~XMLMemoryTarget() {
  delete m_buffer;
  TermXercesPlatform();
}

Vo::String XMLMemoryTarget::GetClassTypeName() const { return Vo::String(u"XMLMemoryTarget"); }

xercesc::XMLFormatTarget* XMLMemoryTarget::GetFormatTarget() { return m_buffer; }

std::string XMLMemoryTarget::GetBytes() const {
  auto* buffer = static_cast<xercesc::MemBufFormatTarget*>(m_buffer);
  // Copied by length, so the result stays valid when later writes move the buffer.
  return std::string(reinterpret_cast<const char*>(buffer->getRawBuffer()), buffer->getLen());
}

}  // namespace Vo::Config
