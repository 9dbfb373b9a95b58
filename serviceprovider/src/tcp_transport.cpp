/*
 * Runs sessions over TCP: it keeps them in a table by id, queues outgoing objects on them and
 * accepts connections that a peer makes back to this machine. open() reads the settings, tests the
 * bind address, creates the wake-up pipe and starts the watchdog thread. When a broken session is
 * posted as an event, the watchdog disconnects it and tries to set up a listening socket; the
 * listener thread then offers an accepted connection to a session with the same peer address.
 * Settings, sessions, events and listeners each have their own mutex. close() must end the
 * watchdog before the listener.
 */
#include "serviceprovider/tcp_transport.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "serviceprovider/hostdb.h"
#include "serviceprovider/registry_tree.h"
#include "tpxclient/registry_key.h"
#include "win32/errors.h"

namespace sp {

namespace {

constexpr std::size_t kMaxListeners = 64;

std::uint32_t ParseIp(const std::string& text, bool* ok = nullptr) {
  in_addr a{};
  const bool good = ::inet_pton(AF_INET, text.c_str(), &a) == 1;
  if (ok) *ok = good;
  return good ? a.s_addr : 0;
}

}  // namespace

CTransportTcp::CTransportTcp(HKEY root) : CTransport(kName, "TCP/IP"), root_(root), log_("TCP/IP") {
  log_.SetPrefix(kName);
  set_transport_instance(this);
}

// The table is swapped out under the lock but the sessions are stopped after it is released,
// because a session thread that is still ending may need sessions_mutex_. The instance pointer is
// cleared only if it still refers to this object, so a transport registered later stays in place.
CTransportTcp::~CTransportTcp() {
  std::map<std::uint32_t, std::shared_ptr<CSessionTcp>> sessions;
  {
    std::lock_guard lock(sessions_mutex_);
    sessions.swap(sessions_);
  }
  for (auto& [id, s] : sessions) s->stop();
  sessions.clear();
  close();
  if (transport_instance() == this) set_transport_instance(nullptr);
}

std::string CTransportTcp::format_ip(std::uint32_t address, std::uint32_t port) {
  unsigned char b[4];
  std::memcpy(b, &address, 4);
  std::string text = std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                     "." + std::to_string(b[3]);
  if (port <= 65535) text += ":" + std::to_string(port);
  return text;
}

bool CTransportTcp::check_address(const std::string& address) {
  return address.find_first_of("/\\?*") == std::string::npos;
}

// ---- settings

void CTransportTcp::read_settings() {
  TcpSettings s;
  RegistryKey key;
  // Asks for write access because missing values are written back below. If that fails, the
  // settings that have a default take it without a query.
  const bool writable = key.Open(root_ ? root_ : ProviderRegistryRoot(), kSettingsKey, true);
  if (!writable)
    log_.warning("Cannot open registry hive HKLM\\%s for writing", kSettingsKey);
  // Reads one value, or falls back to def and stores it, so that after the first run the key lists
  // these settings with their defaults.
  auto dword = [&](const char* name, std::uint32_t def) {
    std::uint32_t v = def;
    if (!writable || !key.QueryDWORD(name, v)) {
      v = def;
      if (writable) key.SetValue(name, REG_DWORD, &def, sizeof def);
    }
    return v;
  };
  s.apl_browse_timeout = dword("AplBrowseTimeout", 4);
  log_.debug("%s = %u", "AplBrowseTimeout", s.apl_browse_timeout);
  // Keeps the low 16 bits only, so a stored 70000 becomes port 4464.
  s.listen_port = static_cast<std::uint16_t>(dword("TpxListenPort", 8968) & 0xFFFF);
  log_.debug("%s = %u", "TpxListenPort", s.listen_port);
  s.use_name_server = dword("UseNameServer", 1) != 0;
  log_.debug("%s = %u", "UseNameServer", s.use_name_server ? 1u : 0u);
  std::string bind = "0.0.0.0";
  if (!writable || !key.QueryString("BindAddress", bind)) {
    bind = "0.0.0.0";
    if (writable) key.SetString("BindAddress", bind);
  }
  s.bind_address = bind;
  log_.debug("%s = %s", "BindAddress", s.bind_address.c_str());
  s.verify_shorthold = dword("VerifyShorthold", 0) != 0;
  log_.debug("%s = %d", "VerifyShorthold", s.verify_shorthold ? 1 : 0);
  s.nat_client = dword("NatClient", 0) != 0;
  log_.debug("%s = %d", "NatClient", s.nat_client ? 1 : 0);
  std::uint32_t silence = 0;
  // The value is in seconds, and 0 or a missing value keeps the default of TcpSettings. The cap of
  // 86400 makes the product at most 86400000, which fits in 32 bits; an uncapped 5000000 would
  // overflow.
  if (key.QueryDWORD("SilenceLimit", silence) && silence != 0)
    s.silence_limit_ms = std::min<std::uint32_t>(silence, 86400) * 1000;
  log_.debug("%s = %u ms", "SilenceLimit", s.silence_limit_ms);
  // The new settings are built in a local and copied in one step, so a thread calling settings()
  // sees either the old set or the new one, not a mixture.
  std::lock_guard lock(settings_mutex_);
  settings_ = s;
}

TcpSettings CTransportTcp::settings() const {
  std::lock_guard lock(settings_mutex_);
  return settings_;
}

bool CTransportTcp::is_open() const {
  std::lock_guard lock(state_mutex_);
  return open_;
}

bool CTransportTcp::encryption_requested() const {
  RegistryKey key;
  // The machine key is consulted only when the user key cannot be opened. A user key that exists
  // without UseEncryption therefore means no encryption, whatever the machine key says.
  if (!key.Open(HKEY_CURRENT_USER, kProviderKey, false) &&
      !key.Open(HKEY_LOCAL_MACHINE, kProviderKey, false))
    return false;
  std::uint32_t on = 0;
  return key.QueryDWORD("UseEncryption", on) && on != 0;
}

// ---- open and close

bool CTransportTcp::bind_test() {
  TcpSettings settings = this->settings();
  win32::ScopedSocket owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const SOCKET s = owner.get();
  if (!owner) {
    log_.error("Cannot create temporary TCP/IP socket (%u)", WSAGetLastError());
    return false;
  }
  // Port 0 lets the system pick a free port, so normally just the interface is tested. A NAT
  // client needs the listen port itself, so that one is tried.
  std::uint16_t port = 0;
  if (settings.nat_client) {
    int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) {
      log_.error("Cannot set socket option SO_REUSEADDR (%u)", WSAGetLastError());
      return false;
    }
    port = settings.listen_port;
  }
  log_.debug("bind test on interface %s", settings.bind_address.c_str());
  bool parsed = false;
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = ParseIp(settings.bind_address, &parsed);
  me.sin_port = htons(port);
  int rc = parsed ? ::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) : -1;
  // The error is picked up right after bind, before logging can change it. Text that did not parse
  // never reached bind and gets a fixed code instead.
  const DWORD err = parsed ? static_cast<DWORD>(WSAGetLastError()) : WSAEADDRNOTAVAIL;
  if (rc != 0) {
    if (settings.bind_address == "0.0.0.0") {
      log_.error("Cannot bind to interface %s (%u)", settings.bind_address.c_str(), err);
      return false;
    }
    log_.warning("Cannot bind to interface %s - using default interface 0.0.0.0 (%u)",
                 settings.bind_address.c_str(), err);
    settings.bind_address = "0.0.0.0";
  }
  // Releases the test socket, and with it the port, before real sockets are created.
  owner.reset();
  {
    std::lock_guard lock(settings_mutex_);
    settings_.bind_address = settings.bind_address;
  }
  log_.debug("Local address set to %s",
             format_ip(ParseIp(settings.bind_address), settings.listen_port).c_str());
  return true;
}

// Returns false if already open. Each failure after WSAStartup calls WSACleanup, so the calls stay
// paired; on success close() makes the matching call.
bool CTransportTcp::open(void*) {
  std::lock_guard lock(state_mutex_);
  if (open_) return false;
  read_settings();
  WSADATA data;
  if (WSAStartup(0x0101, &data) != 0) return false;
  log_.debug("WSAStartup: Version=%u.%u, HighVersion=%u.%u", data.wVersion & 0xFF, data.wVersion >> 8,
             data.wHighVersion & 0xFF, data.wHighVersion >> 8);
  log_.debug("WSAStartup: Description=%s", data.szDescription);
  log_.debug("WSAStartup: SystemStatus=%s", data.szSystemStatus);
  if (!bind_test()) {
    WSACleanup();
    return false;
  }
  // The pipe must exist before the watchdog runs, as that thread may start the listener, which
  // polls it. It is non-blocking so that the listener's drain loop ends when the pipe is empty.
  if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    log_.error("Cannot create the listener's wake-up pipe (%u)", WSAGetLastError());
    WSACleanup();
    return false;
  }
  {
    std::lock_guard events(event_mutex_);
    // An earlier close() leaves terminate_ set, and a watchdog started with it would return at
    // once. Events left from that time refer to old sessions and are dropped.
    terminate_ = false;
    events_.clear();
  }
  open_ = true;
  watchdog_thread_ = std::thread([this] { watchdog(); });
  return true;
}

void CTransportTcp::close() {
  // Serialised with open by the caller's reference count; the threads joined here read the
  // settings, so no lock of this object is held while waiting for them.
  {
    std::lock_guard lock(state_mutex_);
    if (!open_) return;
  }
  {
    std::lock_guard events(event_mutex_);
    terminate_ = true;
    event_cv_.notify_all();
  }
  // The watchdog is joined first because it is the thread that creates listener_thread_; after
  // this the check below cannot race with a new listener.
  if (watchdog_thread_.joinable()) watchdog_thread_.join();
  if (listener_thread_.joinable()) {
    // The listener sleeps in poll without a timeout and does not watch event_cv_, so it needs a
    // byte in the pipe. terminate_ is already set by now, which is what it checks on waking.
    const char byte = 1;
    (void)!::write(wake_pipe_[1], &byte, 1);
    listener_thread_.join();
  }
  {
    std::lock_guard listeners(listener_mutex_);
    // Safe for the order only after the join: the listener polls the raw descriptors of these
    // sockets.
    listen_sockets_.clear();
    listen_addresses_.clear();
  }
  ::close(wake_pipe_[0]);
  ::close(wake_pipe_[1]);
  wake_pipe_[0] = wake_pipe_[1] = -1;
  std::lock_guard lock(state_mutex_);
  open_ = false;
  WSACleanup();
}

// ---- sessions

std::uint32_t CTransportTcp::create_session(const std::string& address) {
  const TcpSettings s = settings();
  const std::string wanted = CSessionTcp::normalized_address(address);
  std::lock_guard lock(sessions_mutex_);
  for (const auto& [id, session] : sessions_) {
    if (session->address() == wanted) {
      log_.debug("Reusing session <%s>", address.c_str());
      return id;
    }
  }
  log_.debug("Creating session <%s>", address.c_str());
  try {
    std::uint32_t id = next_session_id_++;
    // 0 is the failure result and also marks records without a session, so it is skipped when the
    // counter wraps: after 4294967295 the next id is 1.
    if (id == 0) id = next_session_id_++;
    auto session = std::make_shared<CSessionTcp>(*this, id, ParseIp(s.bind_address), s.listen_port,
                                                 s.nat_client ? s.listen_port : 0, s.nat_client, address);
    session->set_silence_limit(s.silence_limit_ms);
    session->start();
    // The session enters the table only after start() has returned, so an exception leaves no
    // half-started entry. A lookup from another thread waits on sessions_mutex_ until the entry is
    // there.
    sessions_.emplace(id, std::move(session));
    return id;
  } catch (const std::exception&) {
    log_.error("Could not create session <%s>", address.c_str());
    return 0;
  }
}

// An unknown id is ignored. Once the entry is erased no new lookup finds the session, while the
// local pointer keeps it alive until it has stopped.
void CTransportTcp::delete_session(std::uint32_t session_id) {
  std::shared_ptr<CSessionTcp> session;
  {
    std::lock_guard lock(sessions_mutex_);
    auto it = sessions_.find(session_id);
    if (it == sessions_.end()) return;
    session = std::move(it->second);
    sessions_.erase(it);
  }
  // Stopping waits for the session's threads: done outside the lock, so that they can still
  // reach the transport while they end.
  log_.debug("Closing session <%s>", session->address().c_str());
  session->stop();
  log_.debug("Session <%s> stopped - deleting session", session->address().c_str());
}

// Hands out shared ownership, so the session stays valid for the caller even if delete_session()
// removes it meanwhile.
std::shared_ptr<CSessionTcp> CTransportTcp::find_session(std::uint32_t session_id) const {
  std::lock_guard lock(sessions_mutex_);
  auto it = sessions_.find(session_id);
  return it == sessions_.end() ? nullptr : it->second;
}

bool CTransportTcp::session_ready(std::uint32_t session_id) {
  auto session = find_session(session_id);
  return session && session->connected();
}

bool CTransportTcp::send_to_session(std::uint32_t session_id, std::uint32_t applet_id,
                                    const CSmiHdr& object) {
  auto session = find_session(session_id);
  if (!session) {
    log_.warning("session not found");
    return false;
  }
  return session->queue(applet_id, object);
}

bool CTransportTcp::_tioctl(std::uint32_t session_id, std::uint32_t code, std::uint32_t in_value,
                            bool has_in_value, void* out, std::uint32_t out_size) {
  if (code != TRAN_IOCTL_GET_LOCAL_ENDPOINT) {
    log_.warning("_tioctl(): unsupported ioctl code %u", code);
    return false;
  }
  if (!out || out_size == 0) {
    log_.warning("_tioctl(): missing parameter for TRAN_IOCTL_GET_LOCAL_ENDPOINT");
    return false;
  }
  std::memset(out, 0, out_size);
  const TcpSettings s = settings();
  const std::uint32_t applet = has_in_value ? in_value : 0;
  std::string text;
  if (s.nat_client) {
    text = "ZVK:TCPIP/###.###.###.###:#####";
  } else {
    auto session = find_session(session_id);
    const std::uint32_t local = session ? session->local_address() : ParseIp(s.bind_address);
    text = "ZVK:TCPIP/" + format_ip(local, s.listen_port);
  }
  text += ";" + std::to_string(applet);
  // The comparison leaves room for the terminating null: the 25 characters of the example need an
  // out_size of at least 26. On failure the buffer stays zeroed.
  if (text.size() >= out_size) {
    log_.warning("_tioctl(): address too long");
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// ---- broken sessions: watchdog and listener

bool CTransportTcp::post_session_event(std::uint32_t session_id, std::uint32_t host_address,
                                       std::uint32_t code, bool probe_only) {
  if (!probe_only) {
    std::lock_guard lock(event_mutex_);
    events_.push_back({session_id, code});
    event_cv_.notify_one();
  }
  if (settings().verify_shorthold) {
    // A directed browse on this thread: the server is up when it answers.
    log_.debug("verifying server %s by udp-browsing", format_ip(host_address).c_str());
    return host_address != 0 && browse_thread(host_address, false) == 1;
  }
  log_.debug("no udp-browsing for server due to verify_shorthold_ == false");
  return true;
}

void CTransportTcp::watchdog() {
  CZyqClient log("TCP/IP Watchdog");
  for (;;) {
    Event event;
    {
      std::unique_lock lock(event_mutex_);
      event_cv_.wait(lock, [&] { return terminate_ || !events_.empty(); });
      // Termination wins over queued events, which then stay unhandled.
      if (terminate_ || events_.empty()) {
        log.debug("Triggered but event queue is empty - thread terminates");
        return;
      }
      event = events_.front();
      events_.pop_front();
    }
    // The lock is released by now, so posting threads are not held up while a disconnect is
    // handled. Other event codes are consumed without action.
    if (event.code != se_disconnect) continue;
    handle_disconnect(event.session_id);
  }
}

// Runs on the watchdog thread. After disconnecting the session it makes sure, where possible, that
// the local address used towards that host has a listener, so the peer can connect back.
void CTransportTcp::handle_disconnect(std::uint32_t session_id) {
  CZyqClient log("TCP/IP Watchdog");
  auto session = find_session(session_id);
  if (!session) {
    log.debug("session does not exist anymore");
    log.debug("Handled session event se_disconnect");
    log.debug("session no longer exists");
    return;
  }
  log.debug("disconnecting session");
  session->disconnect_if_broken();
  log.debug("Handled session event se_disconnect");
  log.debug("session still exists");

  std::uint32_t local = local_address_for(session->host_address());
  if (local == kUnknownAddress) {
    log.debug("got no valid bind address - resetting to 0.0.0.0 (probably running on NT4, Win9X)");
    local = 0;
  }
  const std::uint16_t port = settings().listen_port;
  // Held from the check to the insertion, so the address list and the socket list grow together
  // and an address gets one listener at most.
  std::lock_guard lock(listener_mutex_);
  if (std::find(listen_addresses_.begin(), listen_addresses_.end(), local) != listen_addresses_.end())
    return;
  if (listen_sockets_.size() >= kMaxListeners) return;
  win32::ScopedSocket s = create_listener(local, port);
  if (!s) return;
  listen_addresses_.push_back(local);
  listen_sockets_.push_back(std::move(s));
  listener_cv_.notify_all();
  // The first listener starts the thread, which then serves later sockets too.
  if (!listener_thread_.joinable()) {
    listener_thread_ = std::thread([this] { listener(); });
  } else {
    const char byte = 0;  // the running listener picks the new socket up
    (void)!::write(wake_pipe_[1], &byte, 1);
  }
}

// Returns a bound, listening socket or an empty one. The early returns close the descriptor
// through owner.
win32::ScopedSocket CTransportTcp::create_listener(std::uint32_t address, std::uint16_t port) {
  CZyqClient log("create_listener");
  log.debug("Trying to create listener socket on %s...", format_ip(address, port).c_str());
  win32::ScopedSocket owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const SOCKET s = owner.get();
  if (!owner) {
    log.error("Cannot open socket (%u)", WSAGetLastError());
    return {};
  }
  int zero = 0, on = 1;
  if (::setsockopt(s, SOL_SOCKET, SO_RCVBUF, &zero, sizeof zero) != 0) {
    log.error("Cannot set socket option (%u)", WSAGetLastError());
    return {};
  }
  // Connections of an earlier listener on this port may still linger in TIME_WAIT; a NAT
  // client's outgoing connection is bound to this port as well (SO_REUSEPORT on both).
  ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = address;
  me.sin_port = htons(port);
  if (::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
    log.error("Cannot bind socket (%u)", WSAGetLastError());
    return {};
  }
  if (::listen(s, 5) != 0) {
    log.error("Cannot listen on socket (%u)", WSAGetLastError());
    return {};
  }
  return owner;
}

bool CTransportTcp::wait_for_listener(std::uint32_t address, std::chrono::milliseconds limit) {
  std::unique_lock lock(listener_mutex_);
  return listener_cv_.wait_for(lock, limit, [&] {
    return std::find(listen_addresses_.begin(), listen_addresses_.end(), address) != listen_addresses_.end();
  });
}

// Each pass rebuilds the poll set with the pipe at index 0 and the listening sockets after it. The
// raw descriptors remain valid outside the lock because close() clears the sockets only after
// joining this thread.
void CTransportTcp::listener() {
  CZyqClient log("TCP/IP Listener");
  log.debug("Started and waiting for incoming connection");
  bool stop = false;
  while (!stop) {
    std::vector<pollfd> fds;
    fds.push_back({wake_pipe_[0], POLLIN, 0});
    {
      std::lock_guard lock(listener_mutex_);
      for (const auto& s : listen_sockets_) fds.push_back({s.get(), POLLIN, 0});
    }
    const int r = ::poll(fds.data(), fds.size(), -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      log.error("Select failed (%u)", WSAGetLastError());
      return;
    }
    // A wake-up means either a new socket or the end, and terminate_ tells which. Connections
    // waiting at the same moment are not lost, since poll reports them again on the next pass.
    if (fds[0].revents) {
      char drain[16];
      while (::read(wake_pipe_[0], drain, sizeof drain) > 0) {}
      std::lock_guard events(event_mutex_);
      stop = terminate_;
      continue;
    }
    for (std::size_t i = 1; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      sockaddr_in peer{};
      socklen_t len = sizeof peer;
      win32::ScopedSocket s(::accept4(fds[i].fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC));
      if (!s) {
        log.debug("Accept failed (%u)", WSAGetLastError());
        continue;
      }
      const std::string from = format_ip(peer.sin_addr.s_addr, ntohs(peer.sin_port));
      log.debug("Incoming connection from <%s>", from.c_str());
      std::shared_ptr<CSessionTcp> session;
      {
        std::lock_guard lock(sessions_mutex_);
        // Matches by IP address alone, because the peer's port differs from one connection to the
        // next. The first match in id order is taken, and the copied pointer allows connect() to
        // run without the lock.
        for (const auto& [id, candidate] : sessions_)
          if (candidate->host_address() == peer.sin_addr.s_addr) {
            session = candidate;
            break;
          }
      }
      bool taken = false;
      if (session) {
        int zero = 0;
        if (::setsockopt(s.get(), SOL_SOCKET, SO_RCVBUF, &zero, sizeof zero) != 0) {
          log.warning("Cannot set socket option (%u)", WSAGetLastError());
        } else {
          taken = session->connect(s.release());  // the session owns the socket from here on
        }
      }
      if (taken) {
        log.debug("Session reconnected w/ <%s>", from.c_str());
      } else {
        log.debug("No session can handle <%s>", from.c_str());
        // Closes the connection if it was never handed over; after release() this does nothing.
        s.reset();
      }
    }
  }
  log.debug("Term event set - thread terminates");
}

}  // namespace sp
