// The port settings dialogs that the fax monitor asks for on the launcher's pipe (codes 9 and 10).
#pragma once

#include <cstdint>
#include <string>

#include "win32/winuser.h"

namespace launcher {

// Shows dialog 1 (code 9: mail program and fax directory) or 4 (code 10: the directory alone)
// with the settings of the configuration file `path` (file mode) or, when it cannot be read, of
// the registry (registry mode), and stores the result after OK. Returns the answer's value: 11
// after a rewritten file, else the send method (the chosen one after OK, the stored one after
// Cancel); 1 when the registry key can neither be opened nor created.
std::int32_t EditPortSettings(const std::string& path, std::int32_t code);

// Lists the subdirectories of the Windows path `path` ("[name]", "[..]") and the drive ("[-c-]")
// in list box base + 3000, shows the path in static base + 5000 (the drive's root when the path
// cannot be listed) and copies it into edit base + 3001.
void FillDirectoryList(int base, HWND dialog, const std::u16string& path);
// Follows the list box's selected entry (a directory or drive) and lists it the same way.
void ChangeDirectoryFromList(int base, HWND dialog);

// Whether the Lotus Notes directory holds the three libraries the send method needs. Checked by
// the files' presence at their absolute paths; the current directory is never changed.
bool LotusDirectoryComplete(const std::u16string& directory);

}  // namespace launcher
