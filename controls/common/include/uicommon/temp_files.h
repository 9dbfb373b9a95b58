// Temporary files of the client programs: unique names made by the system, random eight-character
// names, name templates for numbered series and CTempFile, a temporary copy that removes itself.
//
// Every name lies in the per-user temporary folder (GetTempDirectory), and every function that
// hands out a name creates the file exclusively first (never through a symbolic link): the created
// file is the reservation, so no other process can take the name between its choice and its use.
#pragma once

#include "afx.h"

// The system's temporary folder followed by a folder of this user (created with mode 0700 and
// refused when another user owns it or others may enter it), with its trailing backslash; empty
// when there is none. At most 1023 characters.
CString GetTempDirectory();

// A new unique file in the folder (the temporary folder when null) named with the prefix; the file
// exists, empty. Empty when none could be created.
CString CreateTempFileNameEx(LPCTSTR directory, LPCTSTR prefix);
CString CreateTempFileNameIn(LPCTSTR directory);  // prefix "tmp"
CString CreateTempFileName();
// A unique name with prefix "Tra" in the temporary folder, into a buffer of MAX_PATH characters.
// The empty file stays as the reservation; the caller overwrites or deletes it. FALSE when no file
// could be created.
BOOL CreateTraTempName(LPTSTR buffer);

// "<directory>\<prefix><8 random characters>.<extension>" (without ".<extension>" when it is
// empty), created exclusively; a name that exists is drawn again, at most 1000 times more, and
// then the result is empty.
CString MakeUniqueTempName(LPCTSTR directory, LPCTSTR prefix, LPCTSTR extension);
// '0'..'9' or 'A'..'Z': a pseudo-random r in 0..32767 gives (r x 35 / 31856) mod 36.
TCHAR RandomAlnumChar();
// Restarts the pseudo-random sequence behind the names (for reproducible tests).
void SeedTempNameRandom(unsigned seed);

// The folder and the numbered-sub-folder flag of MakeTempFileTemplate.
void SetTempFileDirectory(LPCTSTR directory, BOOL numbered);
// Writes a name template with one "%d" left for the caller's running number:
// "<dir>\<n>\<ext><rrr>%d.<ext>" with numbered sub folders 0..9 in turn, else
// "<dir>\<ext><rrr>%d.<ext>"; without a folder set, the temporary folder (flag cleared). The
// buffer holds size characters; a template that does not fit leaves it empty (FALSE).
BOOL MakeTempFileTemplate(LPTSTR buffer, int size, LPCTSTR extension);

// TRUE when the file is empty; a file that cannot be opened throws CFileException.
BOOL IsFileEmpty(LPCTSTR path);

class CTempFile {
 public:
  // Copies the source over a new temporary file. GetName is empty when that failed.
  CTempFile(LPCTSTR sourcePath, BOOL deleteOnDestroy);
  virtual ~CTempFile();
  CTempFile(const CTempFile&) = delete;
  CTempFile& operator=(const CTempFile&) = delete;

  const CString& GetName() const { return m_strPath; }
  // Copies the path with at most length - 1 characters and a terminator.
  void CopyNameTo(LPTSTR buffer, int length) const;
  void Delete();

 private:
  CString m_strPath;
  BOOL m_bDelete;
};
