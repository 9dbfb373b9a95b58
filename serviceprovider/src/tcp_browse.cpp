// Browsing of the TCP/IP transport: the browse thread that asks one server or all servers of the
// network and turns their answers into browse results, and the probe that tells whether a
// server whose connection broke still answers.
#include <arpa/inet.h>
#include <netdb.h>

#include <unistd.h>

#include <memory>

#include "foundation/zyq_client.h"
#include "serviceprovider/browse_datagram.h"
#include "serviceprovider/hostdb.h"
#include "serviceprovider/tcp_transport.h"
#include "tpxclient/registry_key.h"
#include "win32/errors.h"
#include "win32/thread.h"

namespace sp {

namespace {

// Thread exit code for a browse of one server that gave a usable answer. An exit code of 0 means a
// time-out or the end of a browse of all servers; a failed exchange returns its own error code
// instead.
constexpr DWORD kBrowseContacted = 1;
// The silence probe asks this many times, a second apart, before it takes the server as down.
constexpr unsigned kProbeSteps = 3;

// Allocated by start_browser and freed by the thread. The transport is a bare pointer that nothing
// here keeps alive, so it must outlive the browse thread.
struct BrowseThreadStart {
  CTransportTcp* transport;
  // In network byte order; 0 asks all servers.
  std::uint32_t target;
  bool by_name;
};

DWORD BrowseThreadMain(LPVOID parameter) {
  // Takes ownership first, so the start data is freed however browse_thread returns.
  std::unique_ptr<BrowseThreadStart> start(static_cast<BrowseThreadStart*>(parameter));
  return start->transport->browse_thread(start->target, start->by_name);
}

// The host name of a network-order address when it is qualified (holds a '.'), else empty.
std::string BrowseQualifiedName(std::uint32_t address, CZyqClient& log) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = address;
  char host[NI_MAXHOST];
  // NI_NAMEREQD makes a lookup without a name fail. Otherwise the dotted digits would come back,
  // and their dots would pass the test for a qualified name below.
  if (::getnameinfo(reinterpret_cast<sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0, NI_NAMEREQD) != 0)
    return {};
  const std::string name = host;
  if (name.find('.') == std::string::npos) {
    log.debug("Got (probably) non-qualified hostname <%s>", name.c_str());
    return {};
  }
  return name;
}

constexpr const char* kLocalServerKey = "SOFTWARE\\Zelbrin\\Qel\\TcpApl";
constexpr const char* kLocalServerGlobalsKey = "SOFTWARE\\Zelbrin\\Qel\\Qel Globals";
constexpr const char* kLocalServerPlugKey = "SOFTWARE\\Zelbrin\\Qel\\TcpApl\\NwPlugTcp";

// The first address of this machine's host name, dotted; empty when it has none.
std::string BrowseOwnHostAddress() {
  char name[256] = {};
  // One byte less than the zeroed array, so a truncated name still ends in a terminator.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  auto entry = hostdb(name);
  if (!entry || entry->addresses.empty()) return {};
  return CTransportTcp::format_ip(entry->addresses.front());
}

}  // namespace

// A messaging server installed on this machine is known from its registry keys: it becomes a
// browse result without waiting for its answer.
void CTransportTcp::browse_local_server() {
  CZyqClient log("UDP AplBrowser");
  RegistryKey apl;
  if (!apl.Open(HKEY_LOCAL_MACHINE, kLocalServerKey, false)) return;
  log.debug("Local TcpApl detected");
  RegistryKey globals, plug;
  std::string name;
  std::uint32_t port = 0;
  if (!globals.Open(HKEY_LOCAL_MACHINE, kLocalServerGlobalsKey, false) || !globals.QueryString("SystemName", name) ||
      !plug.Open(HKEY_LOCAL_MACHINE, kLocalServerPlugKey, false) || !plug.QueryDWORD("IoPort", port))
    return;
  log.debug("Local system name: %s", name.c_str());
  if (name.empty() || port == 0 || port > 65535) {
    log.warning("Local TcpApl: no usable system name or port");
    return;
  }
  std::string host;
  // A configured bind address wins; the machine's own first address is looked up only when none is
  // set.
  if (!plug.QueryString("BindAddress", host) || host.empty()) host = BrowseOwnHostAddress();
  if (host.empty()) {
    log.warning("Local TcpApl: no address of this machine found");
    return;
  }
  const std::string contact = host + ":" + std::to_string(port);
  log.debug("Local TcpApl address: %s", contact.c_str());
  // Takes the same path as an answer from the network, but runs on the thread that called
  // start_browser.
  _recvioctl(CBrowseEvent(name, contact));
}

void CTransportTcp::set_browse_ports(std::vector<std::uint16_t> ports) {
  std::lock_guard lock(settings_mutex_);
  browse_ports_ = std::move(ports);
}

// Returns a copy, so a running exchange keeps its ports while set_browse_ports replaces the list;
// a change counts from the next exchange on.
std::vector<std::uint16_t> CTransportTcp::browse_ports() const {
  std::lock_guard lock(settings_mutex_);
  return browse_ports_;
}

DWORD CTransportTcp::browse_thread(std::uint32_t target, bool by_name) {
  CZyqClient log("UDP AplBrowser");
  const TcpSettings s = settings();
  const bool all = target == 0;
  // Text that is not an address gives INADDR_NONE, which is passed on below as 0, no particular
  // interface.
  const std::uint32_t bind_address = inet_addr(s.bind_address.c_str());
  log.debug("binding to interface %s", s.bind_address.c_str());
  DWORD result = 0;
  // The exchange runs one step more than the configured idle time: a setting of 4 gives 5 steps of
  // a second. The callback returns true to go on listening and false to end the exchange.
  const std::uint32_t error = BrowseExchange(
      bind_address == INADDR_NONE ? 0 : bind_address, all ? htonl(kBrowseGroup) : target, browse_ports(),
      std::chrono::seconds(1), s.apl_browse_timeout + 1, [&](const BrowseReply& reply) {
        const std::string sender = format_ip(reply.sender);
        // An outdated server yields no browse result and does not end the exchange, so a browse of
        // that server alone still runs into its time-out.
        if (!reply.usable) {
          log.warning("TcpApl on Qel Server %s (%s) must be updated to a newer version",
                      reply.answer.system_name.c_str(), sender.c_str());
          return true;
        }
        log.debug("Got address %s", sender.c_str());
        std::string host;
        // A target given as a plain address keeps its dotted form in the result; names are looked
        // up only for a browse of all servers or a target that was itself a name.
        if (s.use_name_server && reply.sender != htonl(INADDR_LOOPBACK) && (all || by_name))
          host = BrowseQualifiedName(reply.sender, log);
        if (host.empty()) host = sender;
        const std::string contact = host + ":" + std::to_string(reply.answer.applet_port);
        log.debug("Answer from: %s", contact.c_str());
        _recvioctl(CBrowseEvent(reply.answer.system_name, contact));
        if (all) return true;
        log.debug("Specified server contacted - browser terminates");
        result = kBrowseContacted;
        return false;
      });
  if (error != 0) {
    log.error("browse ended with error %u", error);
    return error;
  }
  if (result == 0)
    log.debug(all ? "Timeout (idletime: %u sec)" : "Response from server timed out (idletime: %u sec)",
              s.apl_browse_timeout);
  return result;
}

// Returns 0 for an error, for silence and for a server that names no tunnel port; open_tunnel then
// refuses to connect. With host address 0 the answers are only logged and the result stays 0.
std::uint16_t CTransportTcp::find_tunnel_port(std::uint32_t host_address, std::uint32_t local_address) {
  CZyqClient log("UDP AplBrowser");
  log.debug("Determining if the remote host has TLS tunnel support");
  const std::uint32_t toward = local_address_for(host_address);
  // Prefers the local address that leads to the host, and falls back to the caller's when that is
  // unknown.
  const std::uint32_t bind_address = toward == kUnknownAddress ? local_address : toward;
  log.debug("binding to interface %s", format_ip(bind_address).c_str());
  const auto ports = browse_ports();
  const bool group = host_address == 0;
  std::uint16_t found = 0;
  bool answered = false;
  // Unlike a browse, this asks a single port: the first configured one, or the first default when
  // the list is empty.
  const std::uint32_t error = BrowseExchange(
      bind_address, group ? htonl(kBrowseGroup) : host_address,
      {ports.empty() ? kBrowsePorts[0] : ports.front()}, std::chrono::seconds(1), 5,
      [&](const BrowseReply& reply) {
        if (reply.answer.tunnel_port != 0) {
          log.debug("Remote TLS tunnel port found: %u", reply.answer.tunnel_port);
        } else {
          log.debug("Remote TLS tunnel port not found.");
        }
        if (group) return true;
        log.debug("Specified server contacted - browser terminates");
        found = reply.answer.tunnel_port;
        answered = true;
        return false;
      });
  if (error != 0) {
    log.warning("last outstanding recvfrom() failed: %u", error);
    return 0;
  }
  if (!answered)
    log.debug(group ? "Timeout (idletime: %u sec)" : "Response from server timed out (idletime: %u sec)", 4u);
  return found;
}

// The receiver's silence watch calls this before it declares a connection broken. The caller is
// held while the exchange runs, and a failed exchange without a reply counts as no answer.
bool CTransportTcp::server_answers(std::uint32_t host_address) {
  if (host_address == 0) return false;
  CZyqClient log("UDP AplBrowser");
  const TcpSettings s = settings();
  const std::uint32_t bind_address = inet_addr(s.bind_address.c_str());
  bool answered = false;
  const std::uint32_t error =
      BrowseExchange(bind_address == INADDR_NONE ? 0 : bind_address, host_address, browse_ports(),
                     std::chrono::seconds(1), kProbeSteps, [&](const BrowseReply&) {
                       // Even a reply that browse_thread would reject as outdated proves that the
                       // host is alive.
                       answered = true;
                       return false;
                     });
  log.debug("probe of %s: %s (%u)", format_ip(host_address).c_str(), answered ? "answered" : "no answer", error);
  return answered;
}

// Returns the thread handle, which the caller must close. Null with *error 0 means the transport
// is not open; null with a code means that the name lookup or the thread creation failed.
HANDLE CTransportTcp::start_browser(const std::string& requested, DWORD* error) {
  if (error) *error = 0;
  if (!is_open()) return nullptr;
  // A contact address names the server's TCP port too ("host:port"); browse requests go to the
  // host's browse ports.
  std::string target = requested;
  // Only a non-empty, all-digit tail is cut: "srv1:3200" becomes "srv1", while "srv1:" and
  // "srv1:abc" stay whole and go to the name lookup.
  if (const auto colon = target.rfind(':'); colon != std::string::npos && colon + 1 < target.size() &&
      target.find_first_not_of("0123456789", colon + 1) == std::string::npos)
    target.erase(colon);
  std::uint32_t address = 0;
  bool by_name = false;
  if (!target.empty() && target != "*") {
    in_addr parsed{};
    if (::inet_pton(AF_INET, target.c_str(), &parsed) == 1) {
      address = parsed.s_addr;
      name_resolved_ = false;
    } else {
      auto entry = hostdb(target);
      if (!entry || entry->addresses.empty()) {
        // The lookup can fail without setting an error, so a host-not-found code stands in and the
        // caller never sees 0 for a failure.
        const DWORD err = GetLastError() ? GetLastError() : WSAHOST_NOT_FOUND;
        log_.error("Could not resolve %s (%u)", target.c_str(), err);
        if (error) *error = err;
        return nullptr;
      }
      address = entry->addresses.front();
      log_.debug("Resolved %s to %s", target.c_str(), format_ip(address).c_str());
      name_resolved_ = true;
      by_name = true;
    }
  }
  // Done before the thread exists, so the local server is reported ahead of any network answer.
  if (address == 0) browse_local_server();
  // Belongs to the new thread once CreateThread succeeds; only the failure branch may delete it
  // here.
  auto* start = new BrowseThreadStart{this, address, by_name};
  HANDLE thread = CreateThread(nullptr, 0, BrowseThreadMain, start, 0, nullptr);
  if (!thread) {
    delete start;
    if (error) *error = GetLastError();
  }
  return thread;
}

}  // namespace sp
