// What the session shares with the number-conversion hooks and the core.
#pragma once

#include <string>

#include "tpxclient/tpx_interfaces.h"

namespace tpx::detail {

// The session's interface object: clears the session on a forced logout and reads the server
// lists and the profile store after start-up.
ClientInterface& SessionInterfaceObject();

// After a login: runs the software-update configuration step for the server and, when it
// succeeds, starts the number-conversion library in the folder it used.
void NcoStartAfterLogin(const std::string& server);
// Releases the library, swallowing its exceptions.
void NcoRelease();

}  // namespace tpx::detail
