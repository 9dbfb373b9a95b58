/*
 * Builds the profile folder from the effective user's account name, or "user" when no entry is
 * found.
 */
#include "profile.h"

#include <pwd.h>
#include <unistd.h>

#include "win32/utf.h"

namespace win32::detail {

std::u16string UserName() {
  if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name) return Utf8ToUtf16(pw->pw_name);
  return u"user";
}

std::u16string ProfileDirectory() { return u"C:\\Users\\" + UserName(); }

}  // namespace win32::detail
