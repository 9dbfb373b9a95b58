#include "e2e/provider_env.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "e2e/child_process.h"
#include "tpxclient/registry_key.h"

namespace e2e {
namespace {

constexpr char kTransport[] = "Software\\Vantorel AG\\Tpx\\Transport";
constexpr char kTcpip[] = "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP";

}  // namespace

std::uint16_t FreeTcpPort() {
  int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  std::uint16_t port = 0;
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool TraceToConsole(const std::string& logFolder) {
  RegistryKey k;
  if (!k.Open(HKEY_CURRENT_USER, "SOFTWARE\\Vantorel AG\\UnifiedLog", true)) return false;
  std::uint32_t one = 1, filter = 0xFFF;
  return k.SetValue("LogActive", REG_DWORD, &one, 4) && k.SetValue("LogFilter", REG_DWORD, &filter, 4) &&
         k.SetValue("LogConsole", REG_DWORD, &one, 4) && k.SetString("LogPath", logFolder);
}

bool SetProviderListener(std::uint16_t port) {
  RegistryKey k;
  std::uint32_t p = port;
  return k.Open(HKEY_LOCAL_MACHINE, kTcpip, true) && k.SetValue("TpxListenPort", REG_DWORD, &p, 4) &&
         k.SetString("BindAddress", "127.0.0.1");
}

bool AddKnownServer(const std::string& name, std::uint16_t port) { return SetKnownServers({{name, port}}); }

bool SetKnownServers(const std::vector<std::pair<std::string, std::uint16_t>>& servers) {
  RegistryKey k;
  if (!k.Open(HKEY_LOCAL_MACHINE, kTransport, true)) return false;
  std::vector<std::string> entries;
  for (const auto& [name, port] : servers) entries.push_back(name + "@ZVK:TCPIP/127.0.0.1:" + std::to_string(port));
  return k.SetMultiString("ServerCache", entries);
}

bool InstallProvider(const std::string& tpx, const std::string& logFolder, const std::string& name,
                     std::uint16_t port) {
  return TraceToConsole(logFolder) && Run(tpx, {"install"}).code == 0 &&
         SetProviderListener(FreeTcpPort()) && AddKnownServer(name, port);
}

bool StartAndAttach(Child& client, const std::string& applet, const std::string& server) {
  using namespace std::chrono_literals;
  return client.Send("start " + applet) && client.WaitFor("start ok", 20s) &&
         client.Send("attach " + server) && client.WaitFor("attach ok", 20s);
}

}  // namespace e2e
