// Folders under SystemRoot()/run, where processes of different accounts meet. Both calls make the
// folder (and run) when missing and answer its path; empty with errno set when it cannot be used.
// A folder that another account made under a name this process relies on is moved aside when
// this process may (the administrator's), else refused with EACCES.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// A shared folder (and run itself): writable by every account and sticky, so that an entry in it
// can be removed or replaced only by its maker. Its owner could still do so: the administrator's
// processes trust only a folder of the administrator or of their own account.
std::string SharedRunFolder(std::string_view sub);

// A folder of this account alone: made 0700, and used only while it is a real folder of this
// account that no other account may enter. For the administrator it is run/<name>; another
// account keeps it in its runtime folder ($XDG_RUNTIME_DIR/veldra-<key of the root>/<name>), where
// no one else can make the name first, or, without one, in run/ under the first of <name>,
// <name>.1, ... that no other account made.
std::string PrivateRunFolder(std::string_view name);

}  // namespace win32
