/*
 * Picks the system root folder from the environment or the account's home, without creating it.
 */
#include "win32/root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace win32 {

std::filesystem::path SystemRoot() {
  // An empty variable counts as unset; a set one is taken whole, with no subfolder appended.
  if (const char* r = std::getenv("VELDRA_ROOT"); r && *r) return std::filesystem::path(r);
  std::string home;
  if (const char* h = std::getenv("HOME"); h && *h) {
    home = h;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  } else {
    home = "/tmp";
  }
  return std::filesystem::path(home) / ".veldra";
}

}  // namespace win32
