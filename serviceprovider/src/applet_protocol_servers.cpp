// The applet connection's calls into the server list. Until the server list is built into this
// library every server-side request fails cleanly: no server is known.
#include "applet_servers.h"

#include "win32/errors.h"

namespace sp::servers {

ServerConnection* Find(const std::string&) { return nullptr; }
std::uint32_t Enumerate(std::uint32_t, std::string& name) {
  name.clear();
  return ERROR_NO_MORE_ITEMS;
}
std::uint32_t Attach(ServerConnection&, AppletConnection&) { return ERROR_BAD_NET_NAME; }
void Detach(ServerConnection&, AppletConnection&) {}
std::uint32_t Send(ServerConnection&, AppletConnection&, CSmiHdr&) { return ERROR_BAD_NET_NAME; }
std::string OwnAddress(ServerConnection&, AppletConnection&) { return {}; }
std::string AddressText(ServerConnection&) { return {}; }
std::uint32_t ListControl(std::uint32_t, const std::vector<std::uint8_t>&, std::vector<std::uint8_t>&) {
  return ERROR_BAD_NET_NAME;
}
std::uint32_t FindLoginKey(const std::string&, const std::string&, const std::string&) { return 0; }

}  // namespace sp::servers
