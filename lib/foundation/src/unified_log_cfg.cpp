/*
 * Loads and saves the logging settings in the registry, as three required values and an optional
 * console flag. Construction sets defaults and then reads, trying the current user's hive before
 * the machine's. Saving writes to both hives and succeeds if either accepts the values. Failures
 * are reported through debug output and a false result, not by exceptions.
 */
#include "foundation/unified_log_cfg.h"

#include <cstring>

#include "win32/byte_order.h"
#include "win32/debug_output.h"
#include "win32/scoped_hkey.h"

namespace {

const char kKey[] = "SOFTWARE\\Vantorel AG\\UnifiedLog\\";

// The bytes are combined lowest first, so 01 02 00 00 reads as 513. A value longer than four bytes
// makes the query fail, a shorter one leaves the upper bytes zero, and on failure *out is
// untouched.
bool ReadDword(HKEY key, const char* name, std::uint32_t* out) {
  BYTE buf[4] = {0, 0, 0, 0};
  DWORD size = sizeof buf;
  if (RegQueryValueExA(key, name, nullptr, nullptr, buf, &size) != ERROR_SUCCESS) return false;
  *out = win32::GetLe32(buf);
  return true;
}

bool WriteDword(HKEY key, const char* name, std::uint32_t v) {
  const BYTE buf[4] = {static_cast<BYTE>(v), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v >> 16),
                       static_cast<BYTE>(v >> 24)};
  return RegSetValueExA(key, name, 0, REG_DWORD, buf, sizeof buf) == ERROR_SUCCESS;
}

}  // namespace

// The result of the read is ignored, so the defaults must be set first: a field that no read
// reaches keeps its default.
VoUnifiedLogCfg::VoUnifiedLogCfg() {
  setDefaults();
  readCurrentSettings();
}

void VoUnifiedLogCfg::setDefaults() {
  logActive_ = false;
  logConsole_ = false;
  logFilter_ = 0;
  logPath_.clear();
}

bool VoUnifiedLogCfg::readCurrentSettings() {
  // The user's hive wins only if all three required values can be read from it; otherwise the
  // machine hive is read from the start.
  if (readFromRegistry(HKEY_CURRENT_USER)) return true;
  OutputDebugStringA("VoUnifiedLogCfg::readCurrentSettings - Calling readFromRegistry for HKEY_LOCAL_MACHINE\n");
  return readFromRegistry(HKEY_LOCAL_MACHINE);
}

bool VoUnifiedLogCfg::readFromRegistry(HKEY hive) {
  win32::ScopedHKey key;  // closed on every return path
  // The 64-bit view is requested explicitly so that 32-bit and 64-bit processes use the same key;
  // writeToRegistry has to match.
  if (RegOpenKeyExA(hive, kKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, key.receive()) != ERROR_SUCCESS) {
    OutputDebugStringA("VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not open the registry key, using defaults\n");
    return false;
  }
  std::uint32_t v = 0;
  if (!ReadDword(key.get(), "LogActive", &v)) {
    OutputDebugStringA("VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not read LogActive value\n");
    return false;
  }
  // Fields are assigned as each value arrives, so a false result can still leave earlier ones
  // replaced.
  logActive_ = v != 0;
  if (!ReadDword(key.get(), "LogFilter", &v)) {
    OutputDebugStringA("VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not read LogFilter value\n");
    return false;
  }
  logFilter_ = v;
  // The query fails for stored data longer than this buffer, and the hive then counts as
  // unreadable.
  char path[260];
  std::memset(path, 0, sizeof path);
  DWORD size = sizeof path;
  if (RegQueryValueExA(key.get(), "LogPath", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size) != ERROR_SUCCESS) {
    OutputDebugStringA("VoUnifiedLogCfg::readCurrentSettings - ERROR - Could not read LogPath value\n");
    return false;
  }
  logPath_.assign(path, strnlen(path, sizeof path));  // a full buffer may lack its terminator
  // Optional: settings written before it existed lack it.
  logConsole_ = ReadDword(key.get(), "LogConsole", &v) && v != 0;
  return true;
}

// Creates the key if it is absent and stops at the first failure; values written before that stay
// in the registry.
bool VoUnifiedLogCfg::writeToRegistry(HKEY hive) {
  win32::ScopedHKey key;  // closed on every return path
  if (RegCreateKeyExA(hive, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                      key.receive(), nullptr) != ERROR_SUCCESS) {
    OutputDebugStringA("VoUnifiedLogCfg::writeToRegistry - ERROR - Could not open registry key\n");
    return false;
  }
  if (!WriteDword(key.get(), "LogActive", logActive_ ? 1 : 0)) {
    OutputDebugStringA("VoUnifiedLogCfg::writeToRegistry - ERROR - Could not save LogActive value\n");
    return false;
  }
  if (!WriteDword(key.get(), "LogFilter", logFilter_)) {
    OutputDebugStringA("VoUnifiedLogCfg::writeToRegistry - ERROR - Could not save LogFilter value\n");
    return false;
  }
  // A nonempty path is stored with a closing backslash, so C:\Logs becomes C:\Logs\. The member
  // itself changes, so the write to the second hive finds it already done.
  if (!logPath_.empty() && logPath_.back() != '\\') logPath_ += '\\';
  // The length of a REG_SZ value includes the terminator, hence the + 1.
  if (RegSetValueExA(key.get(), "LogPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(logPath_.c_str()),
                     static_cast<DWORD>(logPath_.size() + 1)) != ERROR_SUCCESS) {
    OutputDebugStringA("VoUnifiedLogCfg::writeToRegistry - ERROR - Could not save LogPath value\n");
    return false;
  }
  // The console setting is ours, beyond the three shared values: it comes last, so that a
  // failure to write it never keeps the shared ones from being saved.
  if (!WriteDword(key.get(), "LogConsole", logConsole_ ? 1 : 0)) {
    OutputDebugStringA("VoUnifiedLogCfg::writeToRegistry - ERROR - Could not save LogConsole value\n");
    return false;
  }
  return true;
}

// Both results are stored before they are combined, because || on the calls themselves would skip
// the machine hive once the user's succeeded. Writing the machine hive usually needs elevated
// rights.
bool VoUnifiedLogCfg::writeCurrentSettings() {
  bool user = writeToRegistry(HKEY_CURRENT_USER);
  bool machine = writeToRegistry(HKEY_LOCAL_MACHINE);
  return user || machine;
}
