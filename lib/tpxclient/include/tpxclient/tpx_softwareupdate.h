// The software update client: watches values in the server's distribution tree (the version of
// the program's own update package), downloads every file of the watched package folders, and
// keeps a local copy of the number-conversion configuration files current. It reports to the
// host's MessageTarget with codes 7, 8 and 9:
//   7 (value 0) a watch pass saw a changed, non-blank value; (value 2) a watched value is missing
//   8 (file count << 16) + files done, once with 0 done when a folder's listing is known, then
//     after each file
//   9 the download ended: 0 success, 18 a listing or a file failed, 1223 cancelled
//
// A watch entry is "key path:value name", e.g. "/update/<applet>/:VERSION"; its id is the
// text between the second and the third '/'. A downloaded file counts only when its size equals
// the size the listing gave; otherwise the download of that id fails and its files are removed.
// Names from the server that would leave the local folder are refused (tpx::distrib).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tpxclient/tpx_api.h"
#include "win32/types.h"

namespace tpx::softwareupdate {

inline constexpr std::uint32_t kVersionChanged = 0;
inline constexpr std::uint32_t kVersionMissing = 2;
inline constexpr std::uint32_t kDownloadFailed = 18;
inline constexpr std::uint32_t kDownloadCancelled = 1223;

bool add_watchdog(const std::string& watch_entry);
bool trigger_watchdog();
bool watch(const std::string& watch_entry);
bool watch_own_package();
bool remove_watchdog(const std::string& id);
void stop_watchdog();
// With `forget`: forgets the applet's own version. Always: a new watch pass soon.
void recheck(bool forget);
std::string version(const std::string& id);
std::string get_version();
bool get_version_text(char* buffer, std::size_t size);
bool trigger_download(const std::string& folder);
bool start_download(const std::string& folder);
void stop_download();
// Refreshes the configuration files below the base folder from "/config/nco".
bool sync_config();

}  // namespace tpx::softwareupdate

bool SuOpenInterface(HMODULE module, const char* applet, const tpx::MessageTarget& target, const char* base_folder);
void SuCloseInterface();
