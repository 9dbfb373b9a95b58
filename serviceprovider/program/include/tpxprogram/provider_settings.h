// The provider's settings from its registry key "Software\Vantorel AG\Tpx\ServiceProvider": the
// choice of registry root, the program path, the inbound folder, the tunnel, the free-space
// thresholds and the configuration applet, read and repaired at start and at installation.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/zyq_client.h"
#include "serviceprovider/registry_tree.h"
#include "win32/registry.h"

class RegistryKey;

namespace tpxprog {

inline constexpr char kVendorKey[] = "Software\\Vantorel AG";
using sp::kProviderKey;
using sp::kServiceProviderKey;
inline constexpr char kCplsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Control Panel\\Cpls";

// The two free-space thresholds of the inbound folder in megabytes.
struct MinDiskFree {
  std::uint32_t critical = 50;  // below: level 3
  std::uint32_t low = 25;       // below: level 2
  bool rewrite = false;         // the stored text was missing or malformed
};
// Reads "critical,low" as a token list (',' between, '"' quotes, blanks and a '+' allowed). A 0
// takes the default (the program's 50 and 25, the service's 100 and 50); values are clamped
// (20..4000, 10..4000); a text that does not hold two numbers takes defaults for what is missing
// or unreadable and asks for a rewrite.
MinDiskFree ParseMinDiskFree(const std::string* text, const MinDiskFree& defaults = MinDiskFree{});
std::string FormatMinDiskFree(const MinDiskFree& m);

// Registers the configuration applet found in the system folder as `ConfigDll` of the key; the
// path registered, or empty (with the reason logged) when there is none.
std::string RegisterConfigDll(RegistryKey& key, CZyqClient& log);

enum class InitMode { kStart, kInstall };

struct ProviderSettings {
  HKEY root = HKEY_LOCAL_MACHINE;
  std::string module;      // full path of the running program
  std::string programDir;  // its folder, with a trailing separator
  bool moved = false;      // the stored Module named another path
  std::string inbound;
  bool useEncryption = false;
  std::string tunnel;
  MinDiskFree minDiskFree;
  MinDiskFree minDiskFreeDefaults;  // for a missing or 0 threshold (set before Initialise)
  std::uint64_t criticalBytes = 50000000, lowBytes = 25000000;
  std::string configApplet;  // empty when none was found
  std::string logFile;       // the trace file opened at start
  std::string runLogName = "tpx.run.log";  // its name in the log folder (set before Initialise)
};

// HKEY_CURRENT_USER when the ServiceProvider key exists there (or for a per-user installation),
// else HKEY_LOCAL_MACHINE.
HKEY ChooseRegistryRoot(bool userInstall);

// Reads and repairs the settings for a start or an installation; false (with the reason logged)
// when the provider cannot run with them.
bool Initialise(InitMode mode, bool userInstall, ProviderSettings& out, CZyqClient& log);

// The folder of the trace files: the unified log settings' LogPath, else the provider's folder
// below the common application data. Ends with a separator.
std::string LogFolder(const std::string& logPath);

// The running program's path and folder.
std::string ProgramPath();

// The all-users application-data folder with a trailing separator; empty when unknown.
std::string CommonAppData();

}  // namespace tpxprog
