// The TCP/IP transport "ZVK:TCPIP": reads its settings from the registry, keeps the TCP sessions
// (tcp_session.h), answers the control request for the provider's own endpoint, and runs a
// watchdog thread that handles broken sessions and a listener thread that accepts connections a
// server opens back toward the provider.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "serviceprovider/tcp_session.h"
#include "serviceprovider/transport.h"
#include "win32/registry.h"
#include "win32/scoped_socket.h"
#include "win32/winsock.h"

namespace sp {

// Settings below "Software\Vantorel AG\Tpx\Transport\ZVK:TCPIP".
struct TcpSettings {
  std::uint32_t apl_browse_timeout = 4;
  std::uint16_t listen_port = 8968;
  bool use_name_server = true;
  std::string bind_address = "0.0.0.0";
  bool verify_shorthold = false;
  bool nat_client = false;
  // "SilenceLimit" (seconds, read only when present): see CSessionTcp::set_silence_limit.
  std::uint32_t silence_limit_ms = 8000;
};

class CTransportTcp : public CTransport {
 public:
  static constexpr const char* kName = "ZVK:TCPIP";
  static constexpr const char* kSettingsKey = "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP";
  static constexpr const char* kProviderKey = "Software\\Vantorel AG\\Tpx\\ServiceProvider";
  static constexpr std::uint32_t se_disconnect = 1;

  // `root`: the registry root of the settings; null follows the provider's root as it is when
  // the transport opens. Becomes the instance of the receive entry points.
  explicit CTransportTcp(HKEY root = nullptr);
  ~CTransportTcp() override;

  bool check_address(const std::string& address) override;
  bool open(void* unused) override;
  void close() override;
  std::uint32_t create_session(const std::string& address) override;
  void delete_session(std::uint32_t session_id) override;
  bool session_ready(std::uint32_t session_id) override;
  bool send_to_session(std::uint32_t session_id, std::uint32_t applet_id,
                       const CSmiHdr& object) override;
  // Starts a browse of `target` (dotted address or host name, optionally with ":port", which is
  // not used; empty or "*": every server of the network) on a thread of its own; the thread's handle, or null (with the error) when the
  // transport is not open or the name cannot be resolved.
  HANDLE start_browser(const std::string& target, DWORD* error) override;
  // The browse itself (target in network order, 0 for every server): every usable answer is
  // delivered as a browse result. Exit code 1 when the one server asked answered, 0 on time-out,
  // else the socket error that ended it.
  DWORD browse_thread(std::uint32_t target, bool by_name);
  // The TLS tunnel port the server at `host_address` (network order) names in its browse answer
  // to a request on the first browse port, or 0. The request goes out from the interface toward
  // the host, else from `local_address`.
  std::uint16_t find_tunnel_port(std::uint32_t host_address, std::uint32_t local_address);
  // The probe of a server that has gone silent: true when the server at `host_address` (network
  // order) answers a browse request within a few seconds.
  bool server_answers(std::uint32_t host_address);
  // Delivers the messaging server installed on this machine (its registry keys below
  // "SOFTWARE\Zelbrin\Qel"), when there is one, as a browse result; part of a browse of all
  // servers.
  void browse_local_server();
  // The UDP ports a browse request goes to, in order (8944 and 1107; tests use their own).
  void set_browse_ports(std::vector<std::uint16_t> ports);
  std::vector<std::uint16_t> browse_ports() const;
  bool _tioctl(std::uint32_t session_id, std::uint32_t code, std::uint32_t in_value,
               bool has_in_value, void* out, std::uint32_t out_size) override;

  // Queues `code` for the watchdog (unless probe_only). Returns whether the server still
  // answers (always true without VerifyShorthold).
  bool post_session_event(std::uint32_t session_id, std::uint32_t host_address, std::uint32_t code,
                          bool probe_only);
  // A listening socket on address:port (network-order address), or INVALID_SOCKET.
  win32::ScopedSocket create_listener(std::uint32_t address, std::uint16_t port);
  bool bind_test();

  // a.b.c.d of a network-order address, with ":port" when port <= 65535.
  static std::string format_ip(std::uint32_t address, std::uint32_t port = 0x10000);

  bool is_open() const;
  TcpSettings settings() const;
  // Whether encryption is switched on (UseEncryption below the current user's, else the
  // machine's ServiceProvider key). Sessions then connect only through the TLS tunnel.
  bool encryption_requested() const;

  // Waits until a listener is up for `address` (network order); for tests and diagnostics.
  bool wait_for_listener(std::uint32_t address, std::chrono::milliseconds limit);
  std::shared_ptr<CSessionTcp> find_session(std::uint32_t session_id) const;

 private:
  struct Event {
    std::uint32_t session_id;
    std::uint32_t code;
  };

  void read_settings();
  void watchdog();
  void listener();
  void handle_disconnect(std::uint32_t session_id);

  const HKEY root_;
  CZyqClient log_;

  mutable std::mutex state_mutex_;  // the open flag
  bool open_ = false;
  mutable std::mutex settings_mutex_;
  TcpSettings settings_;
  std::vector<std::uint16_t> browse_ports_{8944, 1107};  // under settings_mutex_
  std::atomic<bool> name_resolved_{false};

  mutable std::mutex sessions_mutex_;
  std::map<std::uint32_t, std::shared_ptr<CSessionTcp>> sessions_;
  std::uint32_t next_session_id_ = 1;

  std::mutex event_mutex_;
  std::condition_variable event_cv_;
  std::deque<Event> events_;
  bool terminate_ = false;  // under event_mutex_

  std::mutex listener_mutex_;
  std::condition_variable listener_cv_;
  std::vector<std::uint32_t> listen_addresses_;
  std::vector<win32::ScopedSocket> listen_sockets_;
  int wake_pipe_[2] = {-1, -1};  // wakes the listener when it must end

  std::thread watchdog_thread_;
  std::thread listener_thread_;
};

}  // namespace sp
