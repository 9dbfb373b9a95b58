// Where Windows paths live on this machine. "X:\..." is the folder drive_x/ of the system root
// (or the folder named by $VELDRA_DRIVE_X), "\\server\share\..." is unc/server/share/..., a path
// that begins with a single separator is a native path; relative paths are taken against the
// process's current directory. Existing names are found without regard to case when the exact
// name is absent.
#pragma once

#include <string>
#include <string_view>

#include "win32/types.h"

namespace win32 {

// The absolute Windows form of a path, resolved lexically (separators become '\', "." and ".."
// are folded, ".." never climbs above a drive, share or native root). A trailing separator is
// kept. Answers false with the last error set (ERROR_INVALID_NAME, ERROR_BAD_PATHNAME, ...).
bool FullWindowsPath(std::u16string_view path, std::u16string& full);

// The native (UTF-8) path for a Windows path. Each existing component is matched ignoring case
// when the exact spelling is absent; the remainder is kept as written. Characters that Windows
// refuses in names (<>:"|?* and control characters) fail with ERROR_INVALID_NAME.
bool MapPath(std::u16string_view path, std::string& native);

// Like MapPath, but the last component may hold the wildcards '*' and '?'.
bool MapSearchPath(std::u16string_view path, std::string& nativeDir, std::u16string& pattern,
                   std::u16string& windowsDir);

// The Windows form of an absolute native path: drive and UNC folders of the root become
// "X:\..." and "\\server\share\..."; any other path becomes "\dir\...".
std::u16string NativeToWindows(const std::string& native);

// The native folder that holds drive X (created when missing); empty for a non-letter.
std::string DriveFolder(char16_t letter);

// Case-insensitive comparison of two names (full Unicode case folding).
bool NamesEqualIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace win32
