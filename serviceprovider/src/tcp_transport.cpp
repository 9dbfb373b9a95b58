#include "serviceprovider/tcp_transport.h"

namespace sp {

// First version: the declarations only; the transport cannot be opened yet.
CTransportTcp::CTransportTcp(HKEY root) : CTransport(kName, "TCP/IP"), root_(root), log_("TCP/IP") {
  set_transport_instance(this);
}
CTransportTcp::~CTransportTcp() = default;
bool CTransportTcp::check_address(const std::string& address) {
  return address.find_first_of("/\\?*") == std::string::npos;
}
bool CTransportTcp::open(void*) { return false; }
void CTransportTcp::close() {}
std::uint32_t CTransportTcp::create_session(const std::string&) { return 0; }
void CTransportTcp::delete_session(std::uint32_t) {}
bool CTransportTcp::send_to_session(std::uint32_t, std::uint32_t, const CSmiHdr&) { return false; }
HANDLE CTransportTcp::start_browser(const std::string&, DWORD* error) {
  if (error) *error = ERROR_NOT_SUPPORTED;
  return nullptr;
}
bool CTransportTcp::_tioctl(std::uint32_t, std::uint32_t, std::uint32_t, bool, void*, std::uint32_t) {
  return false;
}
bool CTransportTcp::post_session_event(CSessionTcp&, std::uint32_t, bool) { return true; }
SOCKET CTransportTcp::create_listener(std::uint32_t, std::uint16_t) { return INVALID_SOCKET; }
bool CTransportTcp::bind_test() { return false; }
std::string CTransportTcp::format_ip(std::uint32_t, std::uint32_t) { return {}; }
bool CTransportTcp::is_open() const { return false; }
TcpSettings CTransportTcp::settings() const { return {}; }
bool CTransportTcp::encryption_requested() const { return false; }
bool CTransportTcp::wait_for_listener(std::uint32_t, std::chrono::milliseconds) { return false; }
std::shared_ptr<CSessionTcp> CTransportTcp::find_session(std::uint32_t) const { return nullptr; }

}  // namespace sp
