// The applet connection's calls into the server list and its servers, in one place: what the
// client's requests (enumerate, attach, detach, send and the server-list controls) ask of them.
#pragma once

#include <cstdint>
#include <string>

namespace sp {

class AppletConnection;
class CSmiHdr;
class ServerConnection;

namespace servers {

// The server of that name (case-insensitive), or null.
ServerConnection* Find(const std::string& name);
// 0 with the name of the index-th server; 259 past the end.
std::uint32_t Enumerate(std::uint32_t index, std::string& name);
std::string Name(ServerConnection& server);
std::uint32_t Attach(ServerConnection& server, AppletConnection& applet);
void Detach(ServerConnection& server, AppletConnection& applet);
std::uint32_t Send(ServerConnection& server, AppletConnection& applet, CSmiHdr& message);
// The address under which the server reaches this applet.
std::string OwnAddress(ServerConnection& server, AppletConnection& applet);
// Transport, "/", network address.
std::string AddressText(ServerConnection& server);

// Controls on the server list: 0 or the error to answer.
std::uint32_t FindServerAddress(const std::string& entry, std::string& found);  // 1000
std::uint32_t ListServerAddresses(const std::string& name, std::size_t capacity,
                                  std::string& lines);  // 1001
std::uint32_t AddServerEntry(const std::string& entry);  // 1002
std::uint32_t CloseServerApplets(const std::string& name);  // 1003
// The login key of an applet attached to the server whose confirmed user and context match.
std::uint32_t FindLoginKey(const std::string& windows_user, const std::string& server,
                           const std::string& user);

}  // namespace servers
}  // namespace sp
