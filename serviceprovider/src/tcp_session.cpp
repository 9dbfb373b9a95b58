#include "serviceprovider/tcp_session.h"

#include "serviceprovider/tcp_transport.h"

namespace sp {

// First version: the declarations only; connecting reports WSAEOPNOTSUPP until the session is
// built.
struct CSessionTcp::Core {
  std::uint32_t id = 0;
  std::string address, host;
  std::uint32_t port = kDefaultPort;
};

CSessionTcp::CSessionTcp(CTransportTcp&, std::uint32_t id, std::uint32_t, std::uint16_t,
                         std::uint16_t, bool, const std::string& address)
    : core_(std::make_shared<Core>()) {
  core_->id = id;
  core_->address = address;
  core_->host = address;
}
CSessionTcp::~CSessionTcp() = default;
std::uint32_t CSessionTcp::id() const { return core_->id; }
const std::string& CSessionTcp::address() const { return core_->address; }
const std::string& CSessionTcp::host() const { return core_->host; }
std::uint32_t CSessionTcp::port() const { return core_->port; }
std::uint32_t CSessionTcp::host_address() const { return 0; }
std::uint32_t CSessionTcp::local_address() const { return 0; }
std::uint32_t CSessionTcp::state() const { return kIdle; }
bool CSessionTcp::connected() const { return false; }
bool CSessionTcp::start() { return true; }
void CSessionTcp::stop() {}
bool CSessionTcp::connect(SOCKET adopted) {
  if (adopted != INVALID_SOCKET) closesocket(adopted);
  throw network_error(WSAEOPNOTSUPP);
}
bool CSessionTcp::queue(std::uint32_t, const CSmiHdr&) { return connect(INVALID_SOCKET); }
void CSessionTcp::disconnect() {}
std::string CSessionTcp::originator(std::uint32_t) const { return {}; }
std::uint32_t CSessionTcp::applet_id_of(const char*) { return 0; }

}  // namespace sp
