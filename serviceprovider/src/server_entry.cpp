/*
 * Converts a server entry to and from one line of text, name@transport/address, where the name and
 * the transport may be missing.
 */
#include "serviceprovider/server_entry.h"

namespace sp {

ServerEntry ServerEntry::Parse(const std::string& text) {
  ServerEntry e;
  std::string rest = text;
  // Without '@' or '/' the whole text is the address.
  std::size_t at = rest.find('@');
  if (at != std::string::npos) {
    e.name = rest.substr(0, at);
    rest.erase(0, at + 1);
  }
  std::size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    e.transport = rest.substr(0, slash);
    rest.erase(0, slash + 1);
  }
  e.address = rest;
  return e;
}

std::string ServerEntry::text() const {
  std::string t;
  if (!name.empty()) t = name + "@";
  if (!transport.empty()) {
    t += transport;
    if (!address.empty()) t += "/";
  }
  t += address;
  return t;
}

}  // namespace sp
