// Sets up a system root for running the service provider against the test server on loopback:
// the trace on the console, the provider's listener on a free port, and the server it knows.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// A TCP port on 127.0.0.1 that was free a moment ago.
std::uint16_t FreeTcpPort();

// Trace lines of every program of this root go to standard error and into `logFolder`.
bool TraceToConsole(const std::string& logFolder);

// The provider's transport settings below HKEY_LOCAL_MACHINE: listen on 127.0.0.1:port.
bool SetProviderListener(std::uint16_t port);

// Puts the server `name` at 127.0.0.1:port into the provider's server cache (as its only entry).
bool AddKnownServer(const std::string& name, std::uint16_t port);
// The provider's server cache holds these servers (name, port on 127.0.0.1), and only these.
bool SetKnownServers(const std::vector<std::pair<std::string, std::uint16_t>>& servers);

// The usual set-up of a root for one provider on loopback: trace lines into `logFolder`, the
// program `tpx` installed, its listener on a free port and the server `name` at 127.0.0.1:port in
// its server cache. False at the first step that failed.
bool InstallProvider(const std::string& tpx, const std::string& logFolder, const std::string& name,
                     std::uint16_t port);

class Child;
// Has a running veldra-testclient start as `applet` and attach to `server`; false (its output
// tells why) when either step is not confirmed within 20 s.
bool StartAndAttach(Child& client, const std::string& applet, const std::string& server);

}  // namespace e2e
