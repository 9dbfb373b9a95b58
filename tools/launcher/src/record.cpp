/*
 * Converts between the launcher's path forms and stores a port's settings as three text lines:
 * method, fax directory and Lotus directory.
 */
#include "launcher/record.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "win32/path_map.h"
#include "win32/toolhelp.h"
#include "win32/utf.h"

namespace launcher {

std::string RecordPath(const LauncherRecord& r) {
  return std::string(r.path, strnlen(r.path, sizeof r.path - 1));
}

// A path needs room for its NUL and may not contain one; a refused path leaves the field zeroed,
// not with its old content.
bool SetRecordPath(LauncherRecord& r, const std::string& path) {
  std::memset(r.path, 0, sizeof r.path);
  if (path.size() >= sizeof r.path || path.find('\0') != std::string::npos) return false;
  std::memcpy(r.path, path.data(), path.size());
  return true;
}

std::string LauncherPipeName(const std::string& user) {
  return "\\\\.\\pipe\\veldralauncher_" + user.substr(0, 63);
}

std::string LauncherPipeName() {
  WCHAR name[UNLEN + 1];
  DWORD size = UNLEN + 1;
  // On success `size` counts the NUL, so a four-letter name reports 5 and 4 characters are taken.
  // Without a name the numeric user id keeps the pipe name distinct for each account.
  if (GetUserNameW(name, &size) && size > 1)
    return LauncherPipeName(win32::Utf16ToUtf8(std::u16string(name, size - 1)));
  return LauncherPipeName("uid" + std::to_string(::getuid()));
}

// A path starting with '/' is already native; one that cannot be mapped comes back unchanged.
std::string NativeFilePath(const std::string& path) {
  std::string native;
  if (!path.empty() && path[0] != '/' && win32::MapPath(win32::Utf8ToUtf16(path), native)) return native;
  return path;
}

bool ReadPortConfig(const std::string& path, PortConfig& out) {
  std::ifstream in(NativeFilePath(path), std::ios::binary);
  if (!in) return false;
  std::string lines[3];
  for (auto& line : lines) {
    if (!std::getline(in, line)) break;
    if (!line.empty() && line.back() == '\r') line.pop_back();
  }
  // `end` stays at the start when no digits were read: "7" gives 7, "abc" is refused. `out` is
  // untouched on failure, and missing directory lines read as empty.
  char* end = nullptr;
  const long method = std::strtol(lines[0].c_str(), &end, 10);
  if (lines[0].empty() || end == lines[0].c_str()) return false;
  out.sendMethod = static_cast<int>(method);
  out.defaultDir = lines[1].substr(0, 259);
  out.lotusDir = lines[2].substr(0, 259);
  return true;
}

bool WritePortConfig(const std::string& path, const PortConfig& config) {
  const std::string file = NativeFilePath(path);
  // Written beside the file and renamed over it, so a failure leaves the old file whole.
  const std::string temp = file + ".new";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << config.sendMethod << "\r\n"
        << config.defaultDir.substr(0, 259) << "\r\n"
        << config.lotusDir.substr(0, 259) << "\r\n";
    // Flushing brings out write errors before the check, and the block closes the file before the
    // rename.
    out.flush();
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) std::remove(temp.c_str());
  return !ec;
}

}  // namespace launcher
