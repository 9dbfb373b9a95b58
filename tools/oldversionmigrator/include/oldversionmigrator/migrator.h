// OldVersionMigrator: removes the previous client generation (registered as "Zovaderoriviza"):
// stops its processes, deletes its folder and uninstall entry, lowers the maker's shared-file
// counts and removes its applet entry. Progress lines go to `out`.
#pragma once

#include <ostream>
#include <stdexcept>
#include <string>

#include "win32/types.h"

namespace oldversionmigrator {

inline constexpr int kRemovalFailed = 1627;

// A failed stop; carries the start result or taskkill's exit code.
class StopFailure : public std::runtime_error {
 public:
  explicit StopFailure(DWORD code) : std::runtime_error("stop failed"), code(code) {}
  DWORD code;
};

// The whole run; returns 0 or 1627.
int MigratorMain(std::ostream& out);

// Ends the processes of `imageName` whose program lies in `folder` (through taskkill from the
// system folder); throws StopFailure when the stop command fails.
void StopProcess(const std::u16string& imageName, const std::u16string& folder, std::ostream& out);
bool RemoveManually(std::ostream& out);
bool RemoveFolderTree(const std::u16string& folder, std::ostream& out);

// The installation folder an uninstall string names: quotes stripped, up to its first ".exe",
// then up to its last backslash.
std::u16string FolderOfUninstallString(const std::u16string& uninstallString);
// True for a folder that is plainly the old client's: it exists, holds veldra.exe, and is not a
// drive root, the Windows folder, the system folder or a Program Files root.
bool IsOldClientFolder(const std::u16string& folder);

}  // namespace oldversionmigrator
