// Installation and removal of the service provider: its registry tree below the chosen root, its
// folders, and the server given on the command line. There is no screen: the steps and messages
// go to the installation log and to standard error.
#pragma once

#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "tpxprogram/tpx_program.h"

namespace tpxprog {

// The addresses that "server=" options name (text after "server=" up to the next blank).
std::vector<std::string> ServerOptions(const std::string& options);

// Creates the transport keys below `root` and keeps the servers that "server=" options name for
// contacting. False (with the reason logged) when a key cannot be written.
bool SetupTransportKey(HKEY root, const std::string& options, CZyqClient& log);

// Install for the machine, or for the current user. False when the installation failed.
bool Install(bool userInstall, const std::string& options, bool otherInstance,
             const PartsFactory& factory);

// Removes the registry trees of both roots; `quiet` shows no messages. False when nothing was
// removed or the provider runs.
bool Remove(bool quiet, bool otherInstance);

}  // namespace tpxprog
