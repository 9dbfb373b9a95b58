/*
 * Settles everything the provider needs to know before it runs, from the registry, the program's
 * own location and the system folders, and writes corrected values back. Initialise serves both
 * installation and start: an installation may create what is missing, while a start fails without
 * a registry key or a stored module path. A program found at a new path sets s.moved, which makes
 * the later steps drop stored folders and options in favour of defaults. The steps therefore
 * depend on their order, with the configuration applet settled last.
 */
#include "tpxprogram/provider_settings.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "foundation/fs_operations.h"
#include "foundation/unified_log_cfg.h"
#include "serviceprovider/smi_object.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/token_stream.h"
#include "tpxprogram/directory_checks.h"
#include "win32/environment.h"
#include "win32/file_system.h"
#include "win32/module.h"
#include "win32/path_map.h"
#include "win32/scoped_hkey.h"
#include "win32/shell_folder.h"
#include "win32/utf.h"

namespace tpxprog {
namespace {

// Zero stands for "not given" and yields def unclamped; other values are forced into the range.
// With lo 20 and hi 4000, 5 becomes 20 and 9000 becomes 4000.
std::uint32_t Bound(std::uint32_t v, std::uint32_t def, std::uint32_t lo, std::uint32_t hi) {
  if (v == 0) return def;
  return std::clamp(v, lo, hi);
}

bool SamePathIgnoringCase(const std::string& a, const std::string& b) {
  return win32::NamesEqualIgnoreCase(win32::Utf8ToUtf16(a), win32::Utf8ToUtf16(b));
}

// An empty path stays empty, so a failed lookup does not turn into the root folder.
std::string WithSeparator(std::string path) {
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path;
}

std::string TempFolder() {
  char buf[MAX_PATH + 1] = {};
  for (const char* name : {"%TMP%", "%TEMP%"}) {
    DWORD n = ExpandEnvironmentStringsA(name, buf, sizeof buf);
    // An unknown variable comes back unexpanded, hence the comparison with name; n above the
    // buffer size means the result did not fit.
    if (n > 0 && n <= sizeof buf && std::string(buf) != name) return buf;
  }
  return {};
}

// The applet's path in the system folder (whether or not the file is there); empty when the
// system folder is unknown.
std::string SystemConfigApplet() {
  char system[MAX_PATH + 1] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_SYSTEM, nullptr, 0, system) != 0) return {};
  return WithSeparator(system) + "TpxCfg.cpl";
}

// The configuration applet (a separate deliverable). It is looked for and registered as at
// installation; a provider without it still runs, it just cannot be configured by the applet.
void SettleConfigApplet(InitMode mode, RegistryKey& key, ProviderSettings& s, CZyqClient& log) {
  RegistryKey cpls;
  std::string registered;
  bool haveCpls = cpls.Open(HKEY_LOCAL_MACHINE, kCplsKey, mode == InitMode::kInstall);
  if (haveCpls) cpls.QueryString("TpxCfg", registered);
  std::string stored;
  key.QueryString("ConfigDll", stored);
  // A start only looks and changes nothing in the registry: the TpxCfg entry is tried first, then
  // ConfigDll.
  if (mode == InitMode::kStart) {
    if (Vo::FsFileExists(registered.c_str()))
      s.configApplet = registered;
    else if (Vo::FsFileExists(stored.c_str()))
      s.configApplet = stored;
    else
      log.warning("TpxCfg.cpl not found - Tpx cannot be configured");
    return;
  }
  std::string local = s.programDir + "TpxCfg.cpl";
  if (Vo::FsFileExists(local.c_str())) {
    if (!haveCpls || !cpls.SetString("TpxCfg", local)) {
      log.error("Cannot write to registry @ HKLM\\%s", kCplsKey);
      return;
    }
    // The applet beside the program is now registered under kCplsKey, so the older ConfigDll entry
    // must not name a second one.
    key.DeleteValue("ConfigDll");
    s.configApplet = local;
    return;
  }
  // After a move without an applet in the new folder, a registered one that still exists stays in
  // use.
  if (s.moved && Vo::FsFileExists(registered.c_str())) {
    s.configApplet = registered;
    return;
  }
  // The entry names no usable applet at this point; the system folder's copy is recorded in
  // ConfigDll instead.
  if (haveCpls) cpls.DeleteValue("TpxCfg");
  const std::string inSystem = SystemConfigApplet();
  std::string found = Vo::FsFileExists(local.c_str()) ? local : Vo::FsFileExists(inSystem.c_str()) ? inSystem : std::string();
  if (found.empty()) {
    log.error("TpxCfg.cpl not found - installation will continue, but Tpx cannot be configured");
    return;
  }
  if (!key.SetString("ConfigDll", found))
    log.error("Cannot write to registry @ HKLM\\%s", kServiceProviderKey);
  else
    s.configApplet = found;
}

}  // namespace

// The result ends in a separator so that callers can append directly; it is empty when the folder
// cannot be had.
std::string CommonAppData() {
  char path[MAX_PATH + 1] = {};
  if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path) != 0)
    return {};
  return WithSeparator(path);
}

// A null text leaves both numbers at 0, so both defaults apply and rewrite stays true. A text
// giving 5 and 0 yields critical 20 and the default for low.
MinDiskFree ParseMinDiskFree(const std::string* text, const MinDiskFree& defaults) {
  MinDiskFree m;
  std::uint32_t first = 0, second = 0;
  m.rewrite = true;
  if (text) {
    itokenstring in(*text, ',', '"');
    in >> first >> second;
    m.rewrite = in.failed() || in.atend();
  }
  m.critical = Bound(first, defaults.critical, 20, 4000);
  m.low = Bound(second, defaults.low, 10, 4000);
  return m;
}

// Writes the form ParseMinDiskFree reads: critical 100 and low 300 become "100,300".
std::string FormatMinDiskFree(const MinDiskFree& m) {
  return std::to_string(m.critical) + "," + std::to_string(m.low);
}

// Returns the path only when the file exists and the value was stored; every failure is logged and
// gives an empty string.
std::string RegisterConfigDll(RegistryKey& key, CZyqClient& log) {
  const std::string path = SystemConfigApplet();
  if (path.empty()) {
    log.error("Cannot get system directory");
    return {};
  }
  if (!Vo::FsFileExists(path.c_str())) {
    log.error("<%s> not found", path.c_str());
    return {};
  }
  log.debug("Setting ConfigDll to %s", path.c_str());
  if (!key.SetString("ConfigDll", path)) {
    log.error("Value name <ConfigDll> cannot be set to <%s>", path.c_str());
    return {};
  }
  return path;
}

HKEY ChooseRegistryRoot(bool userInstall) {
  if (userInstall) return HKEY_CURRENT_USER;
  win32::ScopedHKey k;
  // An existing per-user key wins even without userInstall. A start passes false, and this is how
  // it finds a per-user installation again.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kServiceProviderKey, 0, KEY_READ, k.receive()) == ERROR_SUCCESS)
    return HKEY_CURRENT_USER;
  return HKEY_LOCAL_MACHINE;
}

std::string ProgramPath() {
  char path[4096] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  // A truncated path reports the full buffer size, so the length is capped at 4095 to leave out
  // the terminator.
  return std::string(path, std::min<DWORD>(n, sizeof path - 1));
}

std::string LogFolder(const std::string& logPath) {
  if (!logPath.empty()) return WithSeparator(logPath);
  std::string base = CommonAppData();
  return base.empty() ? std::string() : base + "Vantorel\\Service Provider\\";
}

bool Initialise(InitMode mode, bool userInstall, ProviderSettings& s, CZyqClient& log) {
  const bool install = mode == InitMode::kInstall;
  s.root = ChooseRegistryRoot(userInstall);
  RegistryKey key;
  if (!key.Open(s.root, kServiceProviderKey, true)) {
    if (install) {
      log.error("Cannot create or open for writing registry hive HKLM\\%s", kServiceProviderKey);
      return false;
    }
    // A start can go on with a read-only key, but then a moved program fails below when Module
    // cannot be adjusted.
    if (!key.Open(s.root, kServiceProviderKey, false)) {
      log.error("Cannot open registry hive HKLM\\%s", kServiceProviderKey);
      return false;
    }
  }

  s.module = ProgramPath();
  std::size_t slash = s.module.find_last_of("\\/");
  // The trailing separator is kept, as file names are appended directly: "C:\Tpx\tpx.exe" gives
  // "C:\Tpx\".
  s.programDir = slash == std::string::npos ? std::string() : s.module.substr(0, slash + 1);
  std::string stored;
  if (!key.QueryString("Module", stored)) {
    if (!install) {
      log.error("Valuename <Module> not found");
      return false;
    }
    if (!key.SetString("Module", s.module)) {
      log.error("Valuename <Module> cannot be set to <%s>", s.module.c_str());
      return false;
    }
  } else if (!SamePathIgnoringCase(stored, s.module)) {
    // From here on Inbound, UseEncryption and Tunnel are reset rather than read; MinDiskFree is
    // still taken from the registry.
    s.moved = true;
    if (!key.SetString("Module", s.module)) {
      log.error("Cannot adjust valuename <Module> from <%s> to <%s>", stored.c_str(), s.module.c_str());
      return false;
    }
  }

  if (!s.programDir.empty()) SetCurrentDirectoryA(s.programDir.c_str());

  // When moved is set, the || stops before QueryString, so the old folder is not even read.
  bool chosen = s.moved || !key.QueryString("Inbound", s.inbound) || s.inbound.empty();
  if (chosen) s.inbound = CommonAppData() + "Vantorel\\Service Provider\\inbound";
  log.debug("Inbound path set to <%s>", s.inbound.c_str());
  if (!Vo::FsDirectoryExists(s.inbound.c_str())) {
    log.debug("<%s> does not exist; creating...", s.inbound.c_str());
    if (!Vo::FsCreateDirectories(s.inbound.c_str())) {
      log.warning("Cannot create <%s>; error:%u", s.inbound.c_str(), GetLastError());
      // Only an installation may fall back to the temporary folder; a start gives up.
      if (!install) return false;
      s.inbound = TempFolder();
      chosen = true;
      if (s.inbound.empty()) {
        log.error("The creation of directory %s failed with error %s", "inbound", "no temporary folder");
        return false;
      }
    }
  }
  // Tested before Inbound is stored, so a folder that cannot be written is not recorded.
  if (!FolderWriteTest(s.inbound)) {
    log.error("No write permission in <%s>", s.inbound.c_str());
    return false;
  }
  if (chosen) key.SetString("Inbound", s.inbound);
  sp::SmiSetTempPath(s.inbound, "tpx");

  std::uint32_t encryption = 0;
  if (s.moved || !key.QueryDWORD("UseEncryption", encryption)) {
    encryption = 0;
    // The length is passed explicitly because the data consists of zero bytes, which would end a
    // string at once.
    key.SetValue("UseEncryption", REG_DWORD, "\0\0\0\0", 4);
  }
  s.useEncryption = encryption != 0;
  if (s.moved || !key.QueryString("Tunnel", s.tunnel) || s.tunnel.empty()) {
    // The TLS tunnel is the system's stunnel program.
    s.tunnel = "/usr/bin/stunnel4";
    key.SetString("Tunnel", s.tunnel);
  }
  log.debug("Tunnel executable set to <%s>", s.tunnel.c_str());
  // A missing tunnel program is no reason to stop, only a warning.
  if (!Vo::FsFileExists(s.tunnel.c_str()))
    log.warning("<%s> does not exist; TLS encryption won't be possible", s.tunnel.c_str());

  std::string minText;
  bool haveMin = key.QueryString("MinDiskFree", minText);
  s.minDiskFree = ParseMinDiskFree(haveMin ? &minText : nullptr, s.minDiskFreeDefaults);
  if (s.minDiskFree.rewrite) key.SetString("MinDiskFree", FormatMinDiskFree(s.minDiskFree));
  // Widened before multiplying: 4000 gives 4,000,000,000, just below the 32-bit limit, and
  // defaults are not clamped to 4000.
  s.criticalBytes = std::uint64_t(s.minDiskFree.critical) * 1000000u;
  s.lowBytes = std::uint64_t(s.minDiskFree.low) * 1000000u;

  if (!install) {
    VoUnifiedLogCfg cfg;
    CZyqClient::SetConsoleOutput(cfg.getLogConsole());
    if (cfg.getLogFilter() != 0) CZyqClient::SetLevelMask(cfg.getLogFilter());
    std::string folder = LogFolder(cfg.getLogPath());
    if (!folder.empty()) Vo::FsCreateDirectories(folder.c_str());
    // With no log folder this is runLogName alone, which, if relative, lands in the program folder
    // made current above.
    s.logFile = folder + s.runLogName;
    CZyqClient::SetLogFileName(s.logFile);
    CZyqClient::OpenLogFile(true, false);
    log.info("*** This is the tpx run logfile which traces all activity ***");
  }

  // Needs programDir and moved from the steps above. Its failures are logged but do not make
  // Initialise fail.
  SettleConfigApplet(mode, key, s, log);
  return true;
}

}  // namespace tpxprog
