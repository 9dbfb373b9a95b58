// Files: CFile over the platform's CreateFile family (failures throw CFileException) and
// CMemFile, a file in a growing memory block. Included by afx.h.
#pragma once

#include <cstdint>

#include "afxstr.h"
#include "afxtime_.h"
#include "win32/types.h"

struct CFileStatus {
  CTime m_ctime;           // creation
  CTime m_mtime;           // last write
  CTime m_atime;           // last access
  ULONGLONG m_size = 0;
  BYTE m_attribute = 0;    // the low byte of the file attributes (CFile::Attribute)
  WCHAR m_szFullName[MAX_PATH] = {};
};

class CFile : public CObject {
  DECLARE_DYNAMIC(CFile)

 public:
  enum OpenFlags : UINT {
    modeRead = 0x0000,
    modeWrite = 0x0001,
    modeReadWrite = 0x0002,
    shareCompat = 0x0000,
    shareExclusive = 0x0010,
    shareDenyWrite = 0x0020,
    shareDenyRead = 0x0030,
    shareDenyNone = 0x0040,
    modeNoInherit = 0x0080,
    modeCreate = 0x1000,
    modeNoTruncate = 0x2000,
    typeText = 0x4000,
    typeBinary = 0x8000,
    osNoBuffer = 0x10000,
    osWriteThrough = 0x20000,
    osRandomAccess = 0x40000,
    osSequentialScan = 0x80000,
  };
  enum Attribute : BYTE { normal = 0x00, readOnly = 0x01, hidden = 0x02, system = 0x04, volume = 0x08, directory = 0x10, archive = 0x20 };
  enum SeekPosition : UINT { begin = 0, current = 1, end = 2 };

  static const HANDLE hFileNull;

  CFile();
  explicit CFile(HANDLE hFile);  // wraps an open handle (not closed by the destructor)
  // Opens or throws CFileException.
  CFile(LPCWSTR lpszFileName, UINT nOpenFlags);
  ~CFile() override;

  // FALSE on failure, with the cause in *pError when given.
  virtual BOOL Open(LPCWSTR lpszFileName, UINT nOpenFlags, CFileException* pError = nullptr);
  // The bytes read (fewer at the end of the file); Write writes all or throws.
  virtual UINT Read(void* lpBuf, UINT nCount);
  virtual void Write(const void* lpBuf, UINT nCount);
  virtual ULONGLONG Seek(LONGLONG lOff, UINT nFrom);
  void SeekToBegin() { Seek(0, begin); }
  ULONGLONG SeekToEnd() { return Seek(0, end); }
  virtual ULONGLONG GetPosition() const;
  virtual ULONGLONG GetLength() const;
  virtual void SetLength(ULONGLONG dwNewLen);
  virtual void Flush();
  virtual void Close();
  // Closes without throwing (for clean-up after an error).
  virtual void Abort();

  virtual CString GetFileName() const;   // "name.ext"
  virtual CString GetFileTitle() const;  // "name"
  virtual CString GetFilePath() const;   // the full path
  virtual void SetFilePath(LPCWSTR lpszNewName);
  BOOL GetStatus(CFileStatus& rStatus) const;

  static void Rename(LPCWSTR lpszOldName, LPCWSTR lpszNewName);
  static void Remove(LPCWSTR lpszFileName);
  static BOOL GetStatus(LPCWSTR lpszFileName, CFileStatus& rStatus);

  operator HANDLE() const { return m_hFile; }  // NOLINT(google-explicit-constructor)

  HANDLE m_hFile;

 protected:
  BOOL m_bCloseOnDelete = FALSE;
  CString m_strFileName;
};

// A file in memory. The block grows by nGrowBytes as it is written (a block attached with
// nGrowBytes 0 cannot grow: writing past its end throws CMemoryException).
class CMemFile : public CFile {
  DECLARE_DYNAMIC(CMemFile)

 public:
  explicit CMemFile(UINT nGrowBytes = 1024);
  CMemFile(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  ~CMemFile() override;

  // Uses the caller's block; its first nBufferSize bytes are the file when nGrowBytes is 0, and
  // the file is empty otherwise. The caller keeps ownership: when the file outgrows the block it
  // moves into a block of its own.
  void Attach(BYTE* lpBuffer, UINT nBufferSize, UINT nGrowBytes = 0);
  // Hands the block to the caller (free it with free()) and empties the file.
  BYTE* Detach();

  BOOL Open(LPCWSTR, UINT, CFileException* = nullptr) override { return FALSE; }
  UINT Read(void* lpBuf, UINT nCount) override;
  void Write(const void* lpBuf, UINT nCount) override;
  ULONGLONG Seek(LONGLONG lOff, UINT nFrom) override;
  ULONGLONG GetPosition() const override { return m_nPosition; }
  ULONGLONG GetLength() const override { return m_nFileSize; }
  void SetLength(ULONGLONG dwNewLen) override;
  void Flush() override {}
  void Close() override;
  void Abort() override { Close(); }

 private:
  void GrowFile(std::size_t nNewLen);

  UINT m_nGrowBytes;
  std::size_t m_nPosition = 0;
  std::size_t m_nBufferSize = 0;
  std::size_t m_nFileSize = 0;
  BYTE* m_lpBuffer = nullptr;
  BOOL m_bAutoDelete = TRUE;
};
