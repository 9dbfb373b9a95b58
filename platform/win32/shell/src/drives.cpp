// Logical drives: C: and every drive the system root or the environment gives a folder.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "win32/drives.h"
#include "win32/errors.h"
#include "win32/file_system.h"
#include "win32/root.h"

// Builds a bit mask of the drives, with bit 0 for A:, which the other two functions read instead
// of probing for themselves. C: is set without a check, so the mask is never zero. With C: and D:
// present it is 4 + 8 = 12. It is computed afresh on each call, so a changed environment or folder
// shows at once.
DWORD GetLogicalDrives() {
  DWORD mask = 1u << 2;  // C:
  std::error_code ec;
  const std::filesystem::path root = win32::SystemRoot();
  for (int i = 0; i < 26; ++i) {
    const char letter = static_cast<char>('a' + i);
    const std::string var = std::string("VELDRA_DRIVE_") + static_cast<char>('A' + i);
    // A variable that is set but empty does not count.
    if (const char* v = std::getenv(var.c_str()); v && *v) mask |= 1u << i;
    if (std::filesystem::is_directory(root / (std::string("drive_") + letter), ec)) mask |= 1u << i;
  }
  return mask;
}

DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const DWORD mask = GetLogicalDrives();
  std::u16string list;
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) {
      list += static_cast<char16_t>(u'A' + i);
      list += u":\\";
      list += u'\0';
    }
  // Each drive takes four characters with its terminator, and one more ends the list. C: and D:
  // need 9: a shorter or null buffer gets 9 back and is left untouched, while success returns 8.
  const DWORD needed = static_cast<DWORD>(list.size()) + 1;
  if (!lpBuffer || nBufferLength < needed) return needed;
  std::copy(list.begin(), list.end(), lpBuffer);
  lpBuffer[list.size()] = u'\0';
  return static_cast<DWORD>(list.size());
}

UINT GetDriveTypeW(LPCWSTR lpRootPathName) {
  std::u16string root;
  if (lpRootPathName) {
    root = lpRootPathName;
  } else {
    WCHAR current[MAX_PATH + 1] = {};
    if (GetCurrentDirectoryW(MAX_PATH + 1, current) == 0) return DRIVE_UNKNOWN;
    root = current;
  }
  if (root.size() >= 2 && (root[0] == u'\\' || root[0] == u'/') && (root[1] == u'\\' || root[1] == u'/')) {
    // "\\server\share\": a share is remote when it exists.
    const DWORD attributes = GetFileAttributesW(root.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? DRIVE_REMOTE : DRIVE_NO_ROOT_DIR;
  }
  if (root.size() < 2 || root[1] != u':') return DRIVE_NO_ROOT_DIR;
  // Clearing bit 0x20 turns "c" into "C".
  const char16_t letter = static_cast<char16_t>(root[0] & ~0x20);
  if (letter < u'A' || letter > u'Z') return DRIVE_NO_ROOT_DIR;
  // Only "C:" and "C:\" or "C:/" pass as a root; "C:\x" does not.
  if (root.size() > 3 || (root.size() == 3 && root[2] != u'\\' && root[2] != u'/')) return DRIVE_NO_ROOT_DIR;
  return (GetLogicalDrives() & (1u << (letter - u'A'))) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}
