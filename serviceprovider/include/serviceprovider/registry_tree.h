// The service provider's registry tree: the root it keeps its keys below (chosen once at
// start-up), the key paths below that root, and the operations on the Server key.
#pragma once

#include "win32/registry.h"

namespace sp {

inline constexpr char kProviderKey[] = "Software\\Vantorel AG\\Tpx";
inline constexpr char kServiceProviderKey[] = "Software\\Vantorel AG\\Tpx\\ServiceProvider";
inline constexpr char kTransportKey[] = "Software\\Vantorel AG\\Tpx\\Transport";
inline constexpr char kTcpipKey[] = "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP";
inline constexpr char kServerKey[] = "SOFTWARE\\Vantorel AG\\Tpx\\Server";
inline constexpr char kDatabaseKey[] = "Software\\Vantorel AG\\Tpx\\Database";

// HKEY_LOCAL_MACHINE until the program selects HKEY_CURRENT_USER at start-up.
HKEY ProviderRegistryRoot();
void SetProviderRegistryRoot(HKEY root);

// Opens the Server key for reading / creates it; the key is closed again. False (with an error
// line naming the key) when that fails.
bool open_server_key();
bool create_server_key();

}  // namespace sp
