// The applet connection's calls into the server list and its servers, in one place: what the
// client's requests (enumerate, attach, detach, send and the server-list controls) ask of them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sp {

class AppletConnection;
class CSmiHdr;
class ServerConnection;

namespace servers {

// The server of that name (case-insensitive), or null; null also while no server list exists.
ServerConnection* Find(const std::string& name);
// 0 with the name of the index-th server; 259 past the end.
std::uint32_t Enumerate(std::uint32_t index, std::string& name);
std::uint32_t Attach(ServerConnection& server, AppletConnection& applet);
void Detach(ServerConnection& server, AppletConnection& applet);
// Detach in two steps: the applet leaves the server at once; when it was the last one, the
// server's session ends later, on a thread of its own.
bool Release(ServerConnection& server, AppletConnection& applet);
void EndUnusedSessionLater(ServerConnection& server);
std::uint32_t Send(ServerConnection& server, AppletConnection& applet, CSmiHdr& message);
// Whether Send reaches the server's session without waiting for a connection to be made.
bool SendsAtOnce(ServerConnection& server);
// The address under which the server reaches this applet.
std::string OwnAddress(ServerConnection& server, AppletConnection& applet);
// Transport, "/", network address.
std::string AddressText(ServerConnection& server);
// Controls 1000 to 1003 on the server list: the answer's error and data.
std::uint32_t ListControl(std::uint32_t code, const std::vector<std::uint8_t>& input,
                          std::vector<std::uint8_t>& reply);
// The login key of an applet attached to the server whose confirmed user and context match.
std::uint32_t FindLoginKey(const std::string& windows_user, const std::string& server,
                           const std::string& user);

}  // namespace servers
}  // namespace sp
