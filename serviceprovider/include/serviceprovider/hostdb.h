// Host-name lookups of the TCP/IP transport: a process-wide cache of resolved host names
// (`hostdb`) and the local interface address toward a destination (`local_address_for`).
// IPv4 addresses are 32-bit values in network byte order (as in in_addr::s_addr).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sp {

inline constexpr std::uint32_t kUnknownAddress = 0xFFFFFFFFu;

struct HostEntry {
  std::string name;
  std::vector<std::string> aliases;     // at most four
  int address_type = 0;                 // AF_INET
  int address_length = 0;               // 4
  std::vector<std::uint32_t> addresses; // at most four, network order
};

// The host entry for `name`: from the cache, else from the system's lookup, whose result is then
// cached under the name and, when not yet there, under its first address as text. None on
// failure, with the Winsock error as the thread's last error. Safe to call from any thread.
std::optional<HostEntry> hostdb(const std::string& name);
// Drops the cached entry of `name` (and of its first address), so that the next lookup asks the
// system again; used when a cached address fails to connect.
void hostdb_forget(const std::string& name);

// The lookup hostdb uses (the system's resolver by default); tests replace it. An empty
// function restores the default.
using HostResolver = std::function<std::optional<HostEntry>(const std::string& name)>;
void hostdb_set_resolver(HostResolver resolver);

// The address of the local interface through which this machine would send to `address`, or
// kUnknownAddress: for kUnknownAddress itself, when the routing table cannot be read, and when
// the route goes through a gateway outside the destination's network (routed_through_gateway),
// so that a listener for the server's calls binds to every interface.
std::uint32_t local_address_for(std::uint32_t address);
// Whether a routing table in the kernel's text form (as /proc/net/route) sends `address` through
// a gateway outside the destination's network (a default route always does): the route with the
// longest mask, then the lowest metric; false when no route matches. None when the table cannot
// be read.
std::optional<bool> routed_through_gateway(const std::string& table_path, std::uint32_t address);

}  // namespace sp
