#include "share_access.h"

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "win32/path_map.h"

namespace Vo::NumberConversion {

void ShareWithGroup(const Vo::String& path, bool directory) {
  std::string native;
  if (!win32::MapPath(path.Str(), native)) return;
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  const std::size_t slash = native.find_last_of('/');
  struct stat folder{};
  if (slash != std::string::npos && ::stat(slash == 0 ? "/" : native.substr(0, slash).c_str(), &folder) == 0)
    (void)::chown(native.c_str(), static_cast<uid_t>(-1), folder.st_gid);
  (void)::chmod(native.c_str(), directory ? 02775 : 0664);
}

}  // namespace Vo::NumberConversion
