// The exception family: messages, the system-error mapping and the AfxThrow functions.
#include <algorithm>
#include <string>

#include "afx.h"
#include "win32/errors.h"
#include "win32/text_buffer.h"

// Turns failures into exception objects and those objects back into readable text. The AfxThrow
// functions throw a pointer to a heap object, so a handler catches by pointer and must release the
// object with Delete. System errors go through OsErrorToException, which folds many codes into a
// few causes, while the original code travels on beside the cause. The GetErrorMessage overrides
// choose a sentence by class or cause and leave the buffer handling to one shared helper.
IMPLEMENT_DYNAMIC(CMemoryException, CException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CException)
IMPLEMENT_DYNAMIC(CResourceException, CException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

namespace {

// Copies the text (cut to fit, always terminated); TRUE when there was a buffer.
BOOL ExceptCopyMessage(const std::u16string& text, LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) {
  // Cleared before the buffer test, so a caller that gets FALSE still reads a defined help
  // context.
  if (pnHelpContext) *pnHelpContext = 0;
  // A size of zero has no room even for the terminator, so it is refused just like a null buffer.
  if (!lpszError || nMaxError == 0) return FALSE;
  win32::CopyToBuffer(lpszError, nMaxError, text);
  return TRUE;
}

// "<file>" in a message, or "an unnamed file" when the name is empty.
std::u16string ExceptFileName(const CString& name) {
  // Lets the callers build whole sentences without testing the name: an empty one gives "Access to
  // an unnamed file was denied."
  return name.IsEmpty() ? std::u16string(u"an unnamed file") : name.Str();
}

}  // namespace

BOOL CMemoryException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return ExceptCopyMessage(u"Out of memory.", lpszError, nMaxError, pnHelpContext);
}

BOOL CNotSupportedException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return ExceptCopyMessage(u"Unsupported operation was attempted.", lpszError, nMaxError, pnHelpContext);
}

BOOL CInvalidArgException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return ExceptCopyMessage(u"Invalid argument.", lpszError, nMaxError, pnHelpContext);
}

BOOL CResourceException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  return ExceptCopyMessage(u"A required resource was unavailable.", lpszError, nMaxError, pnHelpContext);
}

// Builds the sentence in full first and cuts it only while copying, so a short buffer loses the
// end of the text and not the choice of message.
BOOL CFileException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  const std::u16string f = ExceptFileName(m_strFileName);
  std::u16string text;
  switch (m_cause) {
    case none: text = u"No error occurred."; break;
    case fileNotFound: text = f + u" was not found."; break;
    case badPath: text = f + u" contains an invalid path."; break;
    case tooManyOpenFiles: text = f + u" could not be opened because there are too many open files."; break;
    case accessDenied: text = u"Access to " + f + u" was denied."; break;
    case invalidFile: text = u"An invalid file handle was associated with " + f + u"."; break;
    case removeCurrentDir: text = f + u" could not be removed because it is the current directory."; break;
    case directoryFull: text = f + u" could not be created because the directory is full."; break;
    case badSeek: text = u"Seek failed on " + f + u"."; break;
    case hardIO: text = u"A hardware I/O error was reported while accessing " + f + u"."; break;
    case sharingViolation: text = u"A sharing violation occurred while accessing " + f + u"."; break;
    case lockViolation: text = u"A locking violation occurred while accessing " + f + u"."; break;
    case diskFull: text = u"Disk full while accessing " + f + u"."; break;
    case endOfFile: text = u"An attempt was made to access " + f + u" past its end."; break;
    // Also reached by genericException, which OsErrorToException returns for codes it has no cause
    // for. The text does not show the system code; m_lOsError has it.
    default: text = u"An unexpected error occurred while accessing " + f + u"."; break;
  }
  return ExceptCopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

BOOL CArchiveException::GetErrorMessage(LPWSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  const std::u16string f = ExceptFileName(m_strFileName);
  std::u16string text;
  switch (m_cause) {
    case none: text = u"No error occurred."; break;
    case readOnly: text = u"Tried to write to " + f + u", which was opened for loading."; break;
    case endOfFile: text = u"Unexpected end of file while reading " + f + u"."; break;
    case writeOnly: text = u"Tried to read from " + f + u", which was opened for storing."; break;
    // Three causes share one sentence, so code that must tell a bad index from a bad class or
    // schema has to look at m_cause.
    case badIndex: case badClass: case badSchema:
      text = u"Unexpected file format in " + f + u".";
      break;
    default: text = u"An unexpected error occurred while reading " + f + u"."; break;
  }
  return ExceptCopyMessage(text, lpszError, nMaxError, pnHelpContext);
}

// The mapping loses detail: several codes end in one cause, and the code cannot be recovered from
// it. That is why ThrowOsError passes both on.
int CFileException::OsErrorToException(LONG lOsError) {
  // The cast makes a negative argument a large unsigned number: -1 becomes 4294967295, matches no
  // case and ends as genericException.
  switch (static_cast<DWORD>(lOsError)) {
    case ERROR_SUCCESS: return none;
    case ERROR_FILE_NOT_FOUND: case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH: case ERROR_BAD_NET_NAME:
      return fileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: case ERROR_FILENAME_EXCED_RANGE:
      return badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return tooManyOpenFiles;
    // A file that already exists counts as denied access here, so its message speaks of access and
    // not of a name clash.
    case ERROR_ACCESS_DENIED: case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS: case ERROR_CANNOT_MAKE:
      return accessDenied;
    case ERROR_INVALID_HANDLE: return invalidFile;
    case ERROR_DIR_NOT_EMPTY: return removeCurrentDir;
    case ERROR_NEGATIVE_SEEK: return badSeek;
    case ERROR_WRITE_FAULT: case ERROR_READ_FAULT: case ERROR_GEN_FAILURE: case ERROR_NOT_READY: return hardIO;
    case ERROR_SHARING_VIOLATION: return sharingViolation;
    case ERROR_LOCK_VIOLATION: return lockViolation;
    case ERROR_HANDLE_DISK_FULL: case ERROR_DISK_FULL: return diskFull;
    case ERROR_HANDLE_EOF: return endOfFile;
    default: return genericException;
  }
}

// Does not return. The mapped cause selects the message, and the raw code is kept for callers that
// need the exact reason.
void CFileException::ThrowOsError(LONG lOsError, LPCWSTR lpszFileName) {
  AfxThrowFileException(OsErrorToException(lOsError), lOsError, lpszFileName);
}

// These functions leave by throwing, and callers rely on it: code after a failed check goes on as
// if the check had passed. The object comes from new because handlers call Delete on it.
void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowResourceException() { throw new CResourceException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
// Cause and system code are independent here; nothing derives one from the other. CFile::Write,
// for example, passes diskFull with -1 because the system reported no error.
void AfxThrowFileException(int cause, LONG lOsError, LPCWSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}
void AfxThrowArchiveException(int cause, LPCWSTR lpszArchiveName) { throw new CArchiveException(cause, lpszArchiveName); }
