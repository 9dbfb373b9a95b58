// The number-conversion library as the session sees it: started after a login, released at
// logout. The library registers its entry points here; until it does, starting it fails.
#pragma once

#include <functional>
#include <string>

namespace tpx {

struct NcoLibEntryPoints {
  // InitNCOLib(application, root folder, start flag): true when the library is initialised.
  // May throw; the session treats an exception as failure.
  std::function<bool(const std::u16string& application, const std::u16string& root, bool start)> init;
  // ReleaseNCOLib(): releases the process-wide instance when it is initialised.
  std::function<void()> release;
};
// Installs the library's entry points (empty functions: none).
void SetNcoLibEntryPoints(NcoLibEntryPoints entry_points);

// The software-update step that fetches the server's configuration before the library starts:
// given the server, fills the local folder it synchronised into; false when it did not run.
using SyncConfigProc = std::function<bool(const std::string& server, std::string& folder)>;
void SetSyncConfig(SyncConfigProc sync);
// The base folder of the software update that ncolib_init puts in front of its argument.
void SetSoftwareUpdateBase(const std::string& folder);

// Initialises the library with the applet name and base folder + directory; false (logged) on
// failure or when no library is installed.
bool ncolib_init(const std::string& directory);
void ncolib_release();
// flag 0: the switch that makes validate start and logout release the library becomes value.
void set_ncolib_at_logout(int flag, bool value);
bool ncolib_at_logout();

}  // namespace tpx
