/*
 * Gives new share entries a common group and fixed modes, taking the group from the installation
 * settings or else from the parent folder. Each step that fails is passed over silently.
 */
#include "share_access.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/ini_entries.h"
#include "win32/path_map.h"

namespace Vo::NumberConversion {

namespace {

// The group named by the installation ("NcoShareGroup" of the "Qel Globals" section, a group
// name or number); false when none is named or the name is unknown.
bool InstalledShareGroup(gid_t& gid) {
  std::string name;
  if (HKEY section = IniEntries_Open("Qel Globals", false)) {
    IniEntries_GetString(section, "NcoShareGroup", name);
    IniEntries_CloseKey(section);
  }
  if (name.empty()) return false;
  std::vector<char> buffer(16384);
  group entry{};
  group* found = nullptr;
  // An unknown group gives return value 0 with a null result, so both must be tested. Names come
  // first: a group called "100" wins over group number 100.
  if (::getgrnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
    gid = found->gr_gid;
    return true;
  }
  char* end = nullptr;
  const unsigned long number = std::strtoul(name.c_str(), &end, 10);
  // Rejects text without leading digits and text with a rest, such as "100x".
  if (end == name.c_str() || *end) return false;
  gid = static_cast<gid_t>(number);
  return true;
}

}  // namespace

void ShareWithGroup(const Vo::String& path, bool directory) {
  std::string native;
  if (!win32::MapPath(path.Str(), native)) return;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  gid_t gid = 0;
  bool have = InstalledShareGroup(gid);
  if (!have) {
    const std::size_t slash = native.find_last_of('/');
    struct stat folder{};
    have = slash != std::string::npos && ::stat(slash == 0 ? "/" : native.substr(0, slash).c_str(), &folder) == 0;
    gid = folder.st_gid;
  }
  // A user ID of -1 leaves the owner as it is.
  if (have) (void)::chown(native.c_str(), static_cast<uid_t>(-1), gid);
  (void)::chmod(native.c_str(), directory ? 02775 : 0664);
}

}  // namespace Vo::NumberConversion
