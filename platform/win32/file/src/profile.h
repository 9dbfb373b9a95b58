// The folders of the user's Windows profile, on drive C: of the system root.
#pragma once

#include <string>

namespace win32::detail {

// The login name of the process's user ("root" for LocalSystem).
std::u16string UserName();
// "C:\Users\<name>".
std::u16string ProfileDirectory();

}  // namespace win32::detail
