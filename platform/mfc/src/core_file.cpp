// CFile over the platform's file handles, CMemFile, and the file exceptions.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>

#include "afx.h"
#include "win32/access.h"
#include "win32/errors.h"
#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/handles.h"
#include "win32/stream.h"
#include "win32/text_buffer.h"

// Gives one file interface two back ends: CFile works on a platform handle and CMemFile on a block
// of memory. A CFile without a handle holds hFileNull; Open or a constructor supplies one, and
// Close or Abort drops it, after which Open can be used again. Open and GetStatus report failure
// by returning FALSE, while reading, writing and seeking throw a CFileException that carries the
// stored name. CMemFile tracks capacity, file size and position separately, and calls GrowFile for
// room before it stores bytes.
const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

namespace {

// The full path of a name (the name itself when the platform cannot resolve it).
CString FileFullPath(LPCWSTR name) {
  WCHAR buffer[MAX_PATH * 4];
  const DWORD n = GetFullPathNameW(name, static_cast<DWORD>(std::size(buffer)), buffer, nullptr);
  // The platform returns 0 on failure, the length without terminator on success, and the needed
  // size when the buffer is too small. With room for 1040 characters, a path of 1039 fits; a
  // longer one fails the comparison and the name is used as given.
  return n && n < std::size(buffer) ? CString(buffer, static_cast<int>(n)) : CString(name);
}

// Must directly follow the failed platform call, since a later call may replace the last error.
void FileThrowLastError(const CString& name) { CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), name); }

}  // namespace

CFile::CFile() : m_hFile(hFileNull) {}

CFile::CFile(HANDLE hFile) : m_hFile(hFile) {}

CFile::CFile(LPCWSTR lpszFileName, UINT nOpenFlags) : m_hFile(hFileNull) {
  // A constructor cannot return FALSE, so the error is collected in a local object and copied to a
  // new one. The local itself must not be thrown, because handlers delete what they catch.
  CFileException error;
  if (!Open(lpszFileName, nOpenFlags, &error)) throw new CFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile() {
  // Abort is used because it ignores a failing close, whereas Close would throw out of a
  // destructor. With m_bCloseOnDelete unset, the handle stays open for its owner.
  if (m_hFile != hFileNull && m_bCloseOnDelete) Abort();
}

BOOL CFile::Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // Runs before anything is changed, so calling Open on an open object leaves its handle and name
  // as they were. The null test must come before the name is dereferenced.
  if (m_hFile != hFileNull || !lpszFileName || !*lpszFileName || (nOpenFlags & (typeText | typeBinary))) {
    if (pError) {
      pError->m_cause = m_hFile != hFileNull ? CFileException::genericException : CFileException::badPath;
      pError->m_lOsError = static_cast<LONG>(ERROR_INVALID_PARAMETER);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  // The full path is kept for messages and GetStatus, so a later change of the current directory
  // does not alter which file it names.
  m_strFileName = FileFullPath(lpszFileName);

  DWORD access = 0;
  // Only the two lowest bits select the access; a pattern matching none of the three modes opens
  // for reading.
  switch (nOpenFlags & 3) {
    case modeRead: access = GENERIC_READ; break;
    case modeWrite: access = GENERIC_WRITE; break;
    case modeReadWrite: access = GENERIC_READ | GENERIC_WRITE; break;
    default: access = GENERIC_READ; break;
  }
  DWORD share = 0;
  // The flags say what others are denied, the platform wants what they are allowed, so the sense
  // flips: denying writes grants FILE_SHARE_READ. Anything unrecognised shares nothing.
  switch (nOpenFlags & 0x70) {
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = 0; break;  // shareCompat, shareExclusive
  }
  // Without modeCreate the file must exist. With it, existing contents are discarded unless
  // modeNoTruncate is also given; modeNoTruncate alone changes nothing.
  DWORD disposition = OPEN_EXISTING;
  if (nOpenFlags & modeCreate) disposition = (nOpenFlags & modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS;
  DWORD flags = FILE_ATTRIBUTE_NORMAL;
  if (nOpenFlags & osWriteThrough) flags |= FILE_FLAG_WRITE_THROUGH;
  if (nOpenFlags & osRandomAccess) flags |= FILE_FLAG_RANDOM_ACCESS;
  if (nOpenFlags & osSequentialScan) flags |= FILE_FLAG_SEQUENTIAL_SCAN;
  // Child processes can inherit the handle unless modeNoInherit is set.
  SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, (nOpenFlags & modeNoInherit) ? FALSE : TRUE};

  HANDLE h = CreateFileW(lpszFileName, access, share, &sa, disposition, flags, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) {
    // Saved first, before the string assignments below can disturb the last error.
    const LONG err = static_cast<LONG>(GetLastError());
    if (pError) {
      pError->m_cause = CFileException::OsErrorToException(err);
      pError->m_lOsError = err;
      pError->m_strFileName = lpszFileName;
    }
    // An object that is not open must have an empty name, since the member GetStatus takes a
    // non-empty one as a file to query.
    m_strFileName.Empty();
    return FALSE;
  }
  m_hFile = h;
  m_bCloseOnDelete = TRUE;
  return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  // Tested before the pointer, so a null buffer with a count of zero is accepted.
  if (nCount == 0) return 0;
  if (!lpBuf) AfxThrowInvalidArgException();
  DWORD read = 0;
  if (!ReadFile(m_hFile, lpBuf, nCount, &read, nullptr)) FileThrowLastError(m_strFileName);
  // May be less than nCount: reaching the end of the file is a short count or 0, not an exception.
  return read;
}

void CFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (!lpBuf) AfxThrowInvalidArgException();
  DWORD written = 0;
  if (!WriteFile(m_hFile, lpBuf, nCount, &written, nullptr)) FileThrowLastError(m_strFileName);
  // A write that succeeds but stores fewer bytes is reported as a full disk. There is no system
  // error to pass on, hence -1.
  if (written != nCount) AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom) {
  if (nFrom > end) AfxThrowInvalidArgException();
  LARGE_INTEGER distance{}, position{};
  distance.QuadPart = lOff;
  // nFrom goes through unchanged, so begin, current and end must keep the values of FILE_BEGIN,
  // FILE_CURRENT and FILE_END.
  if (!SetFilePointerEx(m_hFile, distance, &position, nFrom)) FileThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetPosition() const {
  LARGE_INTEGER zero{}, position{};
  // A move by zero from the current position changes nothing but reports where the pointer is.
  if (!SetFilePointerEx(m_hFile, zero, &position, FILE_CURRENT)) FileThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(position.QuadPart);
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(m_hFile, &size)) FileThrowLastError(m_strFileName);
  return static_cast<ULONGLONG>(size.QuadPart);
}

void CFile::SetLength(ULONGLONG dwNewLen) {
  // SetEndOfFile cuts or extends at the current position, so the seek has to come first. The
  // position is left at the new end.
  Seek(static_cast<LONGLONG>(dwNewLen), begin);
  if (!SetEndOfFile(m_hFile)) FileThrowLastError(m_strFileName);
}

void CFile::Flush() {
  if (m_hFile != hFileNull && !FlushFileBuffers(m_hFile)) FileThrowLastError(m_strFileName);
}

void CFile::Close() {
  BOOL ok = TRUE;
  if (m_hFile != hFileNull) ok = CloseHandle(m_hFile);
  // State is reset before the error is thrown, so a failed close still leaves the object closed
  // and the destructor does not close the handle twice. The name is cleared last because the
  // exception needs it.
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  if (!ok) FileThrowLastError(m_strFileName);
  m_strFileName.Empty();
}

void CFile::Abort() {
  if (m_hFile != hFileNull) CloseHandle(m_hFile);
  m_hFile = hFileNull;
  m_bCloseOnDelete = FALSE;
  m_strFileName.Empty();
}

CString CFile::GetFileName() const {
  // ReverseFind gives -1 when nothing is found, so a bare name starts at 0 and is returned whole.
  // For C:\logs/a.txt the positions are 2 and 7, and the text from 8 on is a.txt.
  const int slash = std::max(m_strFileName.ReverseFind(u'\\'), m_strFileName.ReverseFind(u'/'));
  return m_strFileName.Mid(slash + 1);
}

CString CFile::GetFileTitle() const {
  CString name = GetFileName();
  const int dot = name.ReverseFind(u'.');
  // Only the last extension goes: a.tar.gz gives a.tar. A dot at position 0 is part of the name,
  // so .profile stays whole.
  return dot > 0 ? name.Left(dot) : name;
}

CString CFile::GetFilePath() const { return m_strFileName; }

void CFile::SetFilePath(LPCWSTR lpszNewName) { m_strFileName = lpszNewName; }

BOOL CFile::GetStatus(CFileStatus& rStatus) const {
  if (m_strFileName.IsEmpty()) return FALSE;
  return GetStatus(m_strFileName, rStatus);
}

void CFile::Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName) {
  if (!MoveFileW(lpszOldName, lpszNewName)) FileThrowLastError(lpszOldName);
}

void CFile::Remove(LPCWSTR lpszFileName) {
  if (!DeleteFileW(lpszFileName)) FileThrowLastError(lpszFileName);
}

BOOL CFile::GetStatus(LPCWSTR lpszFileName, CFileStatus& rStatus) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!lpszFileName || !GetFileAttributesExW(lpszFileName, GetFileExInfoStandard, &data)) {
    // On failure just the name is emptied; the other fields keep whatever the caller had in them.
    rStatus.m_szFullName[0] = 0;
    return FALSE;
  }
  const CString full = FileFullPath(lpszFileName);
  win32::CopyToBuffer(rStatus.m_szFullName, full.Str());
  // The high half is widened before the shift, as a 32-bit value cannot be shifted by 32. High 1
  // and low 5 give 4294967301.
  rStatus.m_size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  rStatus.m_attribute = static_cast<BYTE>(data.dwFileAttributes & 0xFF);
  rStatus.m_ctime = CTime(data.ftCreationTime);
  rStatus.m_atime = CTime(data.ftLastAccessTime);
  rStatus.m_mtime = CTime(data.ftLastWriteTime);
  return TRUE;
}

// --- CMemFile --------------------------------------------------------------------------------

CMemFile::CMemFile(UINT nGrowBytes) : m_nGrowBytes(nGrowBytes ? nGrowBytes : 1024) {}

CMemFile::CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) : m_nGrowBytes(0) {
  Attach(lpBuffer, nBufferSize, nGrowBytes);
}

CMemFile::~CMemFile() { Close(); }

void CMemFile::Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes) {
  Close();
  if (!lpBuffer && nBufferSize) AfxThrowInvalidArgException();
  m_lpBuffer = lpBuffer;
  m_nBufferSize = nBufferSize;
  m_nGrowBytes = nGrowBytes;
  // A growth step of zero means the buffer already holds the file, at full length and fixed size.
  // With a step, the buffer is just initial room and the file starts empty.
  m_nFileSize = nGrowBytes == 0 ? nBufferSize : 0;
  m_nPosition = 0;
  // The caller keeps ownership of an attached block, so neither Close nor GrowFile frees it.
  m_bAutoDelete = FALSE;
}

// Hands the block to the caller without freeing it; one that CMemFile allocated itself must be
// released with std::free. The object is left as an empty, growable file.
BYTE* CMemFile::Detach() {
  BYTE* block = m_lpBuffer;
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
  if (m_nGrowBytes == 0) m_nGrowBytes = 1024;
  return block;
}

// Changes capacity only; file size and position remain the caller's job. New room is not cleared,
// so Write and SetLength zero any gap themselves.
void CMemFile::GrowFile(std::size_t nNewLen) {
  if (nNewLen <= m_nBufferSize) return;
  // A zero step marks a fixed block, and the loop below would never end with it.
  if (m_nGrowBytes == 0) AfxThrowMemoryException();
  // Capacity grows in whole steps: from 1024 with a step of 1024, a need of 2500 gives 3072.
  std::size_t size = m_nBufferSize;
  while (size < nNewLen) size += m_nGrowBytes;
  // A caller's block is left to the caller: the file moves into a block of its own.
  BYTE* grown = static_cast<BYTE*>(m_bAutoDelete ? std::realloc(m_lpBuffer, size) : std::malloc(size));
  // Tested before m_lpBuffer is replaced, because a failed realloc leaves the old block valid and
  // still owned.
  if (!grown) AfxThrowMemoryException();
  // realloc has already carried the contents over, so only the move out of a caller's block needs
  // a copy.
  if (!m_bAutoDelete && m_nFileSize) std::memcpy(grown, m_lpBuffer, m_nFileSize);
  m_bAutoDelete = TRUE;
  m_lpBuffer = grown;
  m_nBufferSize = size;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount) {
  // The position may lie past the end after Seek. Returning here also keeps the unsigned
  // subtraction below from wrapping.
  if (nCount == 0 || m_nPosition >= m_nFileSize) return 0;
  if (!lpBuf) AfxThrowInvalidArgException();
  const std::size_t n = std::min<std::size_t>(nCount, m_nFileSize - m_nPosition);
  std::memcpy(lpBuf, m_lpBuffer + m_nPosition, n);
  m_nPosition += n;
  return static_cast<UINT>(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount) {
  if (nCount == 0) return;
  if (!lpBuf) AfxThrowInvalidArgException();
  const std::size_t endPos = m_nPosition + nCount;
  GrowFile(endPos);
  // Zeroes the gap left by seeking past the end: with size 10 and position 15, bytes 10 to 14 are
  // cleared. It needs the old file size, so it runs before the update.
  if (m_nPosition > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, m_nPosition - m_nFileSize);
  std::memcpy(m_lpBuffer + m_nPosition, lpBuf, nCount);
  m_nPosition = endPos;
  // Overwriting in the middle must not shorten the file, hence the larger of the two.
  m_nFileSize = std::max(m_nFileSize, endPos);
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom) {
  LONGLONG base = 0;
  switch (nFrom) {
    case begin: base = 0; break;
    case current: base = static_cast<LONGLONG>(m_nPosition); break;
    case end: base = static_cast<LONGLONG>(m_nFileSize); break;
    default: AfxThrowInvalidArgException();
  }
  const LONGLONG target = base + lOff;
  // Positions before the start are refused, but one past the end is accepted without allocating; a
  // later Write fills the gap. With size 100, an offset of -20 from the end gives 80.
  if (target < 0) AfxThrowFileException(CFileException::badSeek, static_cast<LONG>(ERROR_NEGATIVE_SEEK), m_strFileName);
  m_nPosition = static_cast<std::size_t>(target);
  return static_cast<ULONGLONG>(target);
}

void CMemFile::SetLength(ULONGLONG dwNewLen) {
  // Checked before the cast, which could drop high bits where size_t is 32 bits wide.
  if (dwNewLen > std::numeric_limits<UINT>::max()) AfxThrowMemoryException();
  const auto n = static_cast<std::size_t>(dwNewLen);
  GrowFile(n);
  if (n > m_nFileSize) std::memset(m_lpBuffer + m_nFileSize, 0, n - m_nFileSize);
  m_nFileSize = n;
  // Shortening pulls the position back to the new end; the memory itself is kept for later growth.
  m_nPosition = std::min(m_nPosition, n);
}

void CMemFile::Close() {
  // Frees only a block the object owns. After Close the object is usable again as an empty
  // growable file, even if it had been attached to a fixed buffer.
  if (m_bAutoDelete) std::free(m_lpBuffer);
  m_lpBuffer = nullptr;
  m_nBufferSize = m_nFileSize = m_nPosition = 0;
  m_bAutoDelete = TRUE;
  if (m_nGrowBytes == 0) m_nGrowBytes = 1024;
}
