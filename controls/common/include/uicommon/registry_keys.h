// The registry classes through which the user interfaces keep their settings: CKey wraps one open
// key with typed reads and writes; CAppKey opens keys below the program's application root and
// adds reads that write a missing value's default back. Free functions collect, delete, export
// and import key trees (the text form is described at RegExportKey).
//
// Every operation returns TRUE on success and FALSE on failure; the registry's error codes are
// not reported further. A key object is used by one thread at a time.
#pragma once

#include "afx.h"
#include "afxcoll.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"

class CKey {
 public:
  CKey() = default;
  virtual ~CKey() { Close(); }
  CKey(const CKey&) = delete;
  CKey& operator=(const CKey&) = delete;

  // Creates or opens root\subKey (non-volatile, full access).
  virtual BOOL EnumKey(DWORD index, CString& name);
  virtual BOOL Create(HKEY root, LPCTSTR subKey);
  virtual BOOL Open(HKEY root, LPCTSTR subKey, REGSAM access);
  void Close();
  HKEY GetHandle() const { return m_hKey.get(); }

  // The data of the index-th value as text (at most 256 bytes); FALSE past the last value.
  BOOL EnumValueString(DWORD index, CString& text);
  // The first 4 bytes of the index-th value's data.
  BOOL EnumValueDword(DWORD index, DWORD& number);
  // From index on, stops at the first value whose name begins with prefix; index is left at it.
  // FALSE when the values end first or the match's data is not 4 bytes long.
  BOOL FindDwordByPrefix(DWORD& index, DWORD& number, LPCTSTR prefix);
  // Replaces the array's content with the names of all values.
  BOOL EnumValueNames(CStringArray& names);

  BOOL GetString(CString& text, LPCTSTR name);
  // FALSE when the value is missing or does not fit (with its terminator) in size characters.
  BOOL GetStringBuffer(LPTSTR buffer, DWORD size, LPCTSTR name);
  // Reads the data only when its length is exactly `length` bytes; the buffer is untouched else.
  BOOL GetBinary(void* buffer, DWORD length, LPCTSTR name);
  BOOL GetDword(DWORD& number, LPCTSTR name);
  BOOL SetExpandString(LPCTSTR text, LPCTSTR name);
  // The byte, widened to 32 bits, as REG_DWORD.
  BOOL SetFlag(BYTE flag, LPCTSTR name);

 protected:
  win32::ScopedHKey m_hKey;
};

class CAppKey : public CKey {
 public:
  CAppKey() = default;
  ~CAppKey() override {
    m_strName.Empty();
    Close();
  }

  // The key application root + subKey (at most 255 characters in all; a longer name fails).
  BOOL Create(HKEY root, LPCTSTR subKey) override;
  BOOL Open(HKEY root, LPCTSTR subKey, REGSAM access) override;
  const CString& GetName() const { return m_strName; }
  // The tree functions below for application root + subKey.
  static BOOL DeleteTree(HKEY root, LPCTSTR subKey);
  static BOOL ExportTree(HKEY root, LPCTSTR subKey, LPCTSTR filePath);

  BOOL SetString(LPCTSTR text, LPCTSTR name);
  BOOL SetDword(DWORD number, LPCTSTR name);
  BOOL SetBinary(const void* bytes, DWORD length, LPCTSTR name);

  // Reads that write the default back when the value cannot be read; always TRUE.
  BOOL GetStringDefault(CString& text, LPCTSTR defaultText, LPCTSTR name);
  BOOL GetStringBufferDefault(LPTSTR buffer, DWORD size, LPCTSTR defaultText, LPCTSTR name);
  BOOL GetStringDefaultRes(CString& text, UINT defaultId, LPCTSTR name);
  BOOL GetBinaryDefault(void* buffer, const void* defaultBytes, DWORD length, LPCTSTR name);
  // The value when 4 bytes can be read (its type is not checked), else the default, written.
  DWORD GetDwordDefault(DWORD defaultValue, LPCTSTR name);
  BOOL GetFlagDefault(BYTE defaultFlag, LPCTSTR name);

 protected:
  CString m_strName;
};

// The process-wide application root (at most 259 characters, ending in a backslash).
inline constexpr WCHAR kAppRootControls[] = u"Software\\Vantorel AG\\COM\\";   // fax viewer, wave player
inline constexpr WCHAR kAppRootAgentControl[] = u"Software\\Vantorel AG\\";    // ACD agent control
// Fixes the root (a missing final backslash is added); an empty text makes it derived again.
void SetAppRoot(LPCTSTR root);
// The root, derived from the program's file name at the first call when none was set.
CString GetAppRoot();
// The derived root of a program path: "Software\Vantorel AG\<name>\" with the file name without
// directory and extension; the main program Veldra (any case) gets "Zovaderoriviza", an empty
// name "NoName".
CString DeriveAppRoot(LPCTSTR programPath);

// Appends the paths of all keys below path ("%s\%s"), every key after its descendants, then path
// itself. A key that cannot be opened contributes nothing.
void RegCollectKeys(HKEY root, LPCTSTR path, CStringArray& paths);
// Deleting a key tree by path is the platform's RegDeleteTree (win32/registry.h; it answers an
// error code, ERROR_SUCCESS when done). This deletes application root + subKey and everything
// below it, in RegCollectKeys order (children before parents); TRUE.
BOOL RegDeleteAppTree(HKEY root, LPCTSTR subKey);

// Appends the key and, recursively, all its sub keys to the text file (UTF-8), one item a line:
//   [key path relative to root]
//   STR:name:text        REG_SZ
//   DWO:name:decimal     REG_DWORD
//   BIN:name:hex pairs   REG_BINARY (lower case)
//   (an empty line ends the section)
// Values of other types are not written. A value the form cannot carry (a name with a colon, a
// text with a line break) is left out and makes the result FALSE; the rest is still written.
// FALSE also when the key cannot be opened or the file not opened for appending.
BOOL RegExportKey(HKEY root, LPCTSTR keyPath, LPCTSTR filePath);
BOOL RegExportAppKey(HKEY root, LPCTSTR subKey, LPCTSTR filePath);
// Reads the text form back below root. With adapt, "Zovaderoriviza" in a key path becomes the
// program's name (unless the program is Veldra). An empty path gives FALSE; a file that cannot be
// opened TRUE with nothing changed; a bad line, a failed write or a file ending inside a section
// (after writing the values read so far) FALSE.
BOOL RegImportFile(HKEY root, LPCTSTR filePath, BOOL adapt);
// The same with the program's name given (for adapting in tests and tools).
BOOL RegImportFileAs(HKEY root, LPCTSTR filePath, BOOL adapt, LPCTSTR programPath);
