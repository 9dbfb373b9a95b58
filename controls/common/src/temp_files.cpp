/*
 * Makes temporary files and names inside a folder private to the current user, or in a folder the
 * caller gives. Most naming functions create the file as they choose its name, so the returned
 * name is already taken on disk and belongs to the caller; MakeTempFileTemplate only builds text.
 * CTempFile builds on those functions and holds a copy of a source file until it is deleted. The
 * template settings and the random engine are shared by the whole process, each behind its own
 * mutex, and the two locks are not held together.
 */
#include "uicommon/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <random>
#include <string>

#include "win32/file.h"
#include "win32/file_system.h"
#include "win32/path_map.h"
#include "win32/scoped_generic.h"

namespace {

constexpr std::size_t kTempDirectoryMax = 1023;
constexpr int kTempNameRedraws = 1000;

std::mutex g_tempLock;
std::u16string g_tempTemplateDir;
bool g_tempNumbered = false;
int g_tempCounter = 0;

std::u16string TempText(LPCTSTR s) { return s ? std::u16string(s) : std::u16string(); }

std::u16string TempWithSlash(std::u16string dir) {
  if (!dir.empty() && dir.back() != u'\\' && dir.back() != u'/') dir += u'\\';
  return dir;
}

std::mutex g_tempRandomLock;
std::mt19937 g_tempEngine{std::random_device{}()};

// Gives 0 to 32767. 32768 divides the engine's 32-bit range exactly, so the remainder favours no
// value.
int TempRandom() {
  std::lock_guard guard(g_tempRandomLock);
  return static_cast<int>(g_tempEngine() % 32768u);
}

// Creates the file exclusively; true when it is ours now. *exists tells a taken name apart.
bool TempCreateExclusive(const std::u16string& name, bool* exists) {
  win32::ScopedHandle h(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr));
  // The error code is read at once, before another system call can replace it. On success the
  // handle closes on return and the empty file stays behind to hold the name.
  if (!h) {
    if (exists) *exists = GetLastError() == ERROR_FILE_EXISTS;
    return false;
  }
  return true;
}

// The user's own folder below the system's temporary folder, made 0700 and checked.
bool TempEnsurePrivateFolder(const std::u16string& dir) {
  std::string native;
  if (!win32::MapPath(dir, native)) return false;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  // EEXIST is accepted because later calls find the folder already there; the checks below then
  // decide whether it may be used.
  if (mkdir(native.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat looks at the entry itself, so a symbolic link fails S_ISDIR. Trailing slashes had to go
  // first, since a path ending in one would be resolved through the link.
  if (lstat(native.c_str(), &st) != 0) return false;
  // Group and other must have no permission bits: an existing folder with mode 0755 is refused,
  // one with 0700 passes.
  return S_ISDIR(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// The result ends in a backslash, or is empty when no usable folder could be made; callers test
// for that.
CString GetTempDirectory() {
  WCHAR base[kTempDirectoryMax + 1];
  const DWORD n = GetTempPathW(kTempDirectoryMax + 1, base);
  // GetTempPathW returns the size it needs when the buffer is too small, so a large value is a
  // failure and not a length.
  if (n == 0 || n > kTempDirectoryMax) return CString();
  const std::string uid = std::to_string(geteuid());
  const std::u16string dir = TempWithSlash(std::u16string(base, n)) + u"veldra-" +
                             std::u16string(uid.begin(), uid.end()) + u"\\";
  if (dir.size() > kTempDirectoryMax || !TempEnsurePrivateFolder(dir)) return CString();
  return CString(dir);
}

CString CreateTempFileNameEx(LPCTSTR directory, LPCTSTR prefix) {
  std::u16string dir = directory ? std::u16string(directory) : GetTempDirectory().Str();
  if (dir.empty()) return CString();
  WCHAR name[MAX_PATH + 1];
  // The unique number 0 makes GetTempFileNameW pick a free name and create the file, so the caller
  // has to delete it.
  if (GetTempFileNameW(dir.c_str(), prefix ? prefix : u"", 0, name) == 0) return CString();
  return CString(name);
}

CString CreateTempFileNameIn(LPCTSTR directory) { return CreateTempFileNameEx(directory, u"tmp"); }

CString CreateTempFileName() { return CreateTempFileNameEx(nullptr, u"tmp"); }

// No size is passed, so the buffer must have room for MAX_PATH characters, terminator included. It
// holds an empty string on failure.
BOOL CreateTraTempName(LPTSTR buffer) {
  if (!buffer) return FALSE;
  buffer[0] = u'\0';
  const CString name = CreateTempFileNameEx(nullptr, u"Tra");
  if (name.IsEmpty() || name.GetLength() >= MAX_PATH) return FALSE;
  std::char_traits<char16_t>::copy(buffer, name.GetString(), static_cast<std::size_t>(name.GetLength()) + 1);
  return TRUE;
}

TCHAR RandomAlnumChar() {
  // A draw of 32767 gives 1146845 / 31856 = 36, one past the last letter; the final remainder
  // turns it into 0. Lower draws stay within 0 to 35.
  const int v = (TempRandom() * 35 / 31856) % 36;
  return static_cast<TCHAR>(v < 10 ? u'0' + v : u'A' + (v - 10));
}

void SeedTempNameRandom(unsigned seed) {
  std::lock_guard guard(g_tempRandomLock);
  g_tempEngine.seed(seed);
}

// The extension is passed without its dot. A null directory means the private folder, while an
// empty one gives an empty result.
CString MakeUniqueTempName(LPCTSTR directory, LPCTSTR prefix, LPCTSTR extension) {
  const std::u16string dir = directory ? TempWithSlash(directory) : GetTempDirectory().Str();
  if (dir.empty()) return CString();
  const std::u16string ext = TempText(extension);
  for (int attempt = 0; attempt <= kTempNameRedraws; ++attempt) {
    std::u16string name = dir + TempText(prefix);
    for (int i = 0; i < 8; ++i) name += RandomAlnumChar();
    if (!ext.empty()) name += u"." + ext;
    bool exists = false;
    if (TempCreateExclusive(name, &exists)) return CString(name);
    // Only a taken name is worth another draw. Other errors, such as a missing folder, would come
    // back each time.
    if (!exists) return CString();
  }
  return CString();
}

// A null or empty directory makes the next MakeTempFileTemplate call fall back to the private
// folder, which also switches numbering off.
void SetTempFileDirectory(LPCTSTR directory, BOOL numbered) {
  std::lock_guard lock(g_tempLock);
  g_tempTemplateDir = TempText(directory);
  g_tempNumbered = numbered != FALSE;
}

// Leaves a literal %d in the text for the caller to fill in. With directory C:\t, extension txt
// and draw 42 the result is C:\t\txt042%d.txt, or C:\t\3\txt042%d.txt when numbered with counter
// 3.
BOOL MakeTempFileTemplate(LPTSTR buffer, int size, LPCTSTR extension) {
  std::u16string dir;
  int counter = -1;
  {
    std::lock_guard lock(g_tempLock);
    if (g_tempTemplateDir.empty()) {
      std::u16string temp = GetTempDirectory().Str();
      // The formats below add their own backslash, so the trailing one is dropped here.
      if (!temp.empty()) temp.pop_back();
      g_tempTemplateDir = temp;
      g_tempNumbered = false;
    }
    dir = g_tempTemplateDir;
    if (g_tempNumbered) {
      counter = g_tempCounter;
      // Subfolders run from 0 to 9 and start again. The counter moves on even if the buffer later
      // proves too small.
      g_tempCounter = (g_tempCounter + 1) % 10;
    }
  }
  CString text;
  const CString ext(TempText(extension));
  if (counter >= 0) {
    text.Format(u"%s\\%d\\%s%03d%%d.%s", dir.c_str(), counter, ext.GetString(), TempRandom() % 1000,
                ext.GetString());
    CString sub;
    sub.Format(u"%s\\%d", dir.c_str(), counter);
    std::string native;
    if (win32::MapPath(sub.Str(), native)) mkdir(native.c_str(), 0700);
  } else {
    text.Format(u"%s\\%s%03d%%d.%s", dir.c_str(), ext.GetString(), TempRandom() % 1000, ext.GetString());
  }
  if (!buffer || size <= 0) return FALSE;
  if (text.GetLength() >= size) {
    buffer[0] = u'\0';
    return FALSE;
  }
  std::char_traits<char16_t>::copy(buffer, text.GetString(), static_cast<std::size_t>(text.GetLength()) + 1);
  return TRUE;
}

BOOL IsFileEmpty(LPCTSTR path) {
  win32::ScopedHandle h(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) CFileException::ThrowOsError(static_cast<LONG>(GetLastError()), path);
  LARGE_INTEGER size{};
  const BOOL ok = GetFileSizeEx(h.get(), &size);
  // Saved before the handle is closed, because closing may change the last error.
  const DWORD error = GetLastError();
  h.reset();
  if (!ok) CFileException::ThrowOsError(static_cast<LONG>(error), path);
  return size.QuadPart == 0;
}

CTempFile::CTempFile(LPCTSTR sourcePath, BOOL deleteOnDestroy) : m_bDelete(deleteOnDestroy) {
  m_strPath = CreateTempFileName();
  if (m_strPath.IsEmpty()) return;
  // The copy must be allowed to overwrite, since CreateTempFileName has already created the
  // target. A null source or a failed copy removes that file and leaves the path empty.
  if (!sourcePath || !CopyFileW(sourcePath, m_strPath, FALSE)) Delete();
}

CTempFile::~CTempFile() {
  if (m_bDelete) Delete();
}

void CTempFile::CopyNameTo(LPTSTR buffer, int length) const {
  if (!buffer || length <= 0) return;
  const int n = std::min(length - 1, m_strPath.GetLength());
  std::char_traits<char16_t>::copy(buffer, m_strPath.GetString(), static_cast<std::size_t>(n));
  buffer[n] = u'\0';
}

void CTempFile::Delete() {
  if (!m_strPath.IsEmpty()) DeleteFileW(m_strPath);
  // With the path emptied, a second call, such as the one from the destructor, does nothing.
  m_strPath.Empty();
}
