// A messaging server's entry: its system name, transport name and network address, and the
// text form "name@transport/address" in which entries are stored and exchanged.
#pragma once

#include <string>

namespace sp {

inline constexpr char kTcpipTransportName[] = "ZVK:TCPIP";

struct ServerEntry {
  std::string name;       // system name; servers are matched by it without regard to case
  std::string transport;  // "ZVK:TCPIP"
  std::string address;    // host or host:port

  ServerEntry() = default;
  ServerEntry(std::string n, std::string t, std::string a)
      : name(std::move(n)), transport(std::move(t)), address(std::move(a)) {}

  // Text before the first "@" (if any) is the name; the text from there to the next "/" (if
  // any) is the transport; the rest is the address.
  static ServerEntry Parse(const std::string& text);
  // name "@" transport "/" address; a missing name drops its "@", a missing transport its "/",
  // a missing address its "/".
  std::string text() const;
  // The text that identifies a server in the cache: name "@" transport "/".
  std::string prefix() const { return name + "@" + transport + "/"; }

  bool operator==(const ServerEntry&) const = default;
};

}  // namespace sp
