// The applet connection's calls into the server list and its servers. Without a server list
// (none set by the program) no server is known.
#include "applet_servers.h"

#include "serviceprovider/server_connection.h"
#include "serviceprovider/server_manager.h"
#include "win32/errors.h"

namespace sp::servers {

// The manager is looked up anew on each call rather than kept, so a list set or removed between
// two requests is noticed by the next one. on_attach answers a null with kErrorNotAttached.
ServerConnection* Find(const std::string& name) {
  ServerManager* manager = server_manager();
  return manager ? manager->find_server(name) : nullptr;
}

// `name` is overwritten whatever the result, so callers must go by the result and not by the text.
std::uint32_t Enumerate(std::uint32_t index, std::string& name) {
  tpx::sp::ServerEntry entry;
  ServerManager* manager = server_manager();
  const std::uint32_t result = manager ? manager->enumerate(index, entry) : ERROR_NO_MORE_ITEMS;
  name = entry.name;
  return result;
}

// Only a 0 lets on_attach store the server in the connection; after any other value the applet
// stays unattached.
std::uint32_t Attach(ServerConnection& server, AppletConnection& applet) { return server.attach(applet); }
void Detach(ServerConnection& server, AppletConnection& applet) { server.detach(applet); }
// True tells on_detach to call EndUnusedSessionLater next; the two belong together in that order.
bool Release(ServerConnection& server, AppletConnection& applet) { return server.release(applet); }
void EndUnusedSessionLater(ServerConnection& server) { server.end_unused_session_later(); }
std::uint32_t Send(ServerConnection& server, AppletConnection& applet, CSmiHdr& message) {
  return server.send(&applet, message);
}
bool SendsAtOnce(ServerConnection& server) { return server.session_ready(); }
std::string OwnAddress(ServerConnection& server, AppletConnection& applet) {
  return server.own_address(applet);
}
std::string AddressText(ServerConnection& server) { return server.address_text(); }

std::uint32_t ListControl(std::uint32_t code, const std::vector<std::uint8_t>& input,
                          std::vector<std::uint8_t>& reply) {
  ServerManager* manager = server_manager();
  // Emptied first, so that without a manager the error goes out with no data from an earlier use.
  reply.clear();
  return manager ? manager->control(code, input, reply) : ERROR_BAD_NET_NAME;
}

std::uint32_t FindLoginKey(const std::string& windows_user, const std::string& server,
                           const std::string& user) {
  ServerManager* manager = server_manager();
  // 0 stands for no key, the same value control() answers to a refused account.
  return manager ? manager->find_login_key(windows_user, server, user) : 0;
}

}  // namespace sp::servers
