#include "serviceprovider/tcp_session.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "serviceprovider/applet_loop.h"
#include "serviceprovider/hostdb.h"
#include "serviceprovider/socket_stream.h"
#include "serviceprovider/tcp_transport.h"
#include "serviceprovider/tls_tunnel.h"
#include "tpxclient/wire.h"
#include "win32/errors.h"
#include "win32/path_map.h"
#include "win32/scoped_socket.h"
#include "win32/shell_folder.h"
#include "win32/systime.h"
#include "win32/utf.h"
#include "win32/winsock_events.h"

namespace sp {

namespace {

constexpr std::size_t kSendBuffer = 64 * 1024;
constexpr std::size_t kReceiveBuffer = 64 * 1024;
// How often a waiting receiver looks whether the server has been silent too long.
constexpr std::uint32_t kSilenceCheckMs = 1000;
// Keep-alive: first probe after 5 s without traffic, then every 2 s, broken after 3 lost; data
// unacknowledged for 10 s breaks the connection too. A host that is gone is noticed within the
// clients' own 15 s time-out.
constexpr int kKeepAliveIdleS = 5, kKeepAliveIntervalS = 2, kKeepAliveCount = 3;
constexpr unsigned kUnacknowledgedLimitMs = 10000;
// Connects to a starting tunnel are retried this often, a pause between tries, while it runs.
constexpr int kTunnelConnectTries = 200;
constexpr DWORD kTunnelRetryPauseMs = 25;

// A connected socket shared by the session and its two threads: shut down to wake them, closed
// when the last of them lets go, so a descriptor is never closed under a thread that uses it.
struct Socket {
  explicit Socket(SOCKET s) : owner(s), fd(s) {}
  void shutdown() const { ::shutdown(fd, SHUT_RDWR); }
  const win32::ScopedSocket owner;
  const SOCKET fd;
};

// The write side of a connection: the one object stream every object goes out through, used by
// one writer at a time (the sender thread or a thread that writes its own request) under `mutex`.
struct SendSide {
  explicit SendSide(std::shared_ptr<Socket> s) : sock(std::move(s)), area(kSendBuffer), buf(sock->fd), out(&buf) {
    buf.pubsetbuf(area.data(), static_cast<std::streamsize>(area.size()));
  }
  // Declared in this order so that the buffer's last flush finds its area and its socket.
  const std::shared_ptr<Socket> sock;
  std::mutex mutex;
  std::vector<char> area;
  osockbuf buf;
  std::ostream out;
  // Small objects handed to the thread that writes its own object meanwhile (`direct`), which
  // writes them after its own, in the order handed, and flushes them in one send: the threads
  // that hand them go on at once instead of waiting for the stream in turn. Under `handed_mutex`;
  // objects are handed only while `direct` is set, and the writer clears it only with none left.
  std::mutex handed_mutex;
  bool direct = false;
  std::vector<std::unique_ptr<CSmiHdr>> handed;
};

// What a session writes into a request in place of the applet's own: the originator address
// and the stream flags.
struct Stamp {
  const char* sender;
  std::uint16_t flags;
};

// The object as it goes out: a copy with the stamp.
std::unique_ptr<CSmiHdr> StampedCopy(const CSmiHdr& object, const Stamp& stamp) {
  auto copy = std::make_unique<CSmiHdr>(object);
  SmiHeader::SetText(copy->fields().sender, stamp.sender);
  copy->fields().flags = stamp.flags;
  return copy;
}

// A message without files that is not run-length coded has the same bytes in the stream form
// as in the flat form: it is written as such straight into the connection's buffer (no stream
// calls per field and object), with `stamp` (when given) put over its sender and flags. False
// when it is not such a message or does not fit the buffer; a failed send sets `out` bad.
bool WriteInPlace(osockbuf& buf, const CSmiHdr& object, std::ostream& out, const Stamp* stamp = nullptr) {
  const std::uint16_t flags = stamp ? stamp->flags : object.fields().flags;
  if ((flags & 0xFF) == 1 || !out.good()) return false;
  for (std::size_t i = 0; i < object.object_count(); ++i)
    if (object.Object(i)->is_file()) return false;
  const std::size_t size = object.FlatSize();
  bool failed = false;
  char* room = buf.reserve(size, failed);
  if (failed) {
    out.setstate(std::ios::badbit);
    return true;
  }
  if (!room) return false;
  object.WriteFlat(room, size);
  if (stamp) {
    auto* head = reinterpret_cast<std::uint8_t*>(room);
    tpx::wire::PutFieldText(head + smi_offset::kSender, SMI_ADDRESS_SIZE, stamp->sender);
    tpx::wire::PutU16(head + smi_offset::kFlags, stamp->flags);
  }
  buf.commit(size);
  return true;
}

// Sends what the write side's buffer holds (as the stream's flush, without its sentry); a failed
// send sets the stream bad.
void FlushSide(SendSide& side) {
  if (side.out.good() && side.buf.pubsync() != 0) side.out.setstate(std::ios::badbit);
}

// The silence watch's clock in milliseconds (monotonic; on the applet loop's thread, the reading
// of its wake-up).
ULONGLONG SilenceClockMs() {
  return static_cast<ULONGLONG>(
      std::chrono::duration_cast<std::chrono::milliseconds>(AppletLoop::Now().time_since_epoch()).count());
}

// What became of an object written to a connection.
enum class SendOutcome { kWritten, kObjectFailed, kStreamFailed };

// Whether a thread that hands `object` may write it itself: small objects without files, which
// take the socket no longer than one buffer's worth. Files go through the sender thread, so that
// the thread handing them is not held for the transfer.
bool SendDirectly(const CSmiHdr& object) {
  for (std::size_t i = 0; i < object.object_count(); ++i)
    if (object.Object(i)->is_file()) return false;
  return object.FlatSize() <= kSendBuffer;
}

// Objects waiting to be sent, in arrival order, for the one sender thread.
class SendQueue {
 public:
  explicit SendQueue(std::size_t limit) : limit_(limit) {}

  bool push(std::unique_ptr<CSmiHdr> item) {
    std::lock_guard lock(mutex_);
    if (items_.size() + 1 > limit_) return false;
    items_.push_back(std::move(item));
    cv_.notify_one();
    return true;
  }
  // Waits for an item and returns it without removing it; null when the wait was aborted (the
  // abort is then cleared).
  CSmiHdr* wait_front() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return abort_ || !items_.empty(); });
    if (abort_) {
      abort_ = false;
      return nullptr;
    }
    return items_.front().get();
  }
  void pop_front() {
    std::lock_guard lock(mutex_);
    if (!items_.empty()) items_.pop_front();
  }
  std::size_t size() {
    std::lock_guard lock(mutex_);
    return items_.size();
  }
  void abort() {
    std::lock_guard lock(mutex_);
    abort_ = true;
    cv_.notify_all();
  }
  // Deletes every item and clears the abort; returns how many there were.
  std::size_t clear() {
    std::lock_guard lock(mutex_);
    const std::size_t n = items_.size();
    items_.clear();
    abort_ = false;
    return n;
  }

 private:
  const std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::unique_ptr<CSmiHdr>> items_;
  bool abort_ = false;
};

// A thread that can be waited for with a time limit. A thread that does not end in time is let
// go (it owns what it uses); a thread never waits for itself.
class Worker {
 public:
  template <class F>
  void start(F&& body) {
    if (thread_.joinable()) thread_.detach();  // never the case: stopping joins or lets go first
    done_ = std::make_shared<Done>();
    thread_ = std::thread([done = done_, body = std::forward<F>(body)]() mutable {
      body();
      std::lock_guard lock(done->mutex);
      done->finished = true;
      done->cv.notify_all();
    });
  }
  bool running() const { return thread_.joinable(); }
  std::thread::id id() const { return thread_.get_id(); }
  // True when the thread ended within `ms` (or was not running).
  bool join_for(std::uint32_t ms) {
    if (!thread_.joinable()) return true;
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // the caller is this thread: it ends when its caller returns
      return true;
    }
    bool finished;
    {
      std::unique_lock lock(done_->mutex);
      finished = done_->cv.wait_for(lock, std::chrono::milliseconds(ms), [&] { return done_->finished; });
    }
    if (finished)
      thread_.join();
    else
      thread_.detach();
    return finished;
  }
  ~Worker() {
    if (thread_.joinable()) thread_.detach();
  }

 private:
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
  };
  std::thread thread_;
  std::shared_ptr<Done> done_;
};

// host[:port]; the port is read after the last ':', and a missing, unreadable or zero port is
// the server's default.
void SplitAddress(const std::string& address, std::string& host, std::uint32_t& port) {
  const auto colon = address.rfind(':');
  unsigned long value = 0;
  if (colon != std::string::npos) {
    const std::string digits = address.substr(colon + 1);
    char* end = nullptr;
    value = std::strtoul(digits.c_str(), &end, 10);
    if (digits.empty() || *end != '\0' || value > 65535) value = 0;
  }
  host = colon == std::string::npos ? address : address.substr(0, colon);
  port = value != 0 ? static_cast<std::uint32_t>(value) : CSessionTcp::kDefaultPort;
}

// The write sides this thread has left unflushed under its active SendBatch (null: none active).
thread_local std::vector<std::shared_ptr<SendSide>>* t_unflushed = nullptr;

unsigned ThreadNumber(const Worker& w) {
  return static_cast<unsigned>(std::hash<std::thread::id>{}(w.id()) & 0xFFFFFFFFu);
}

}  // namespace

struct CSessionTcp::Core : std::enable_shared_from_this<CSessionTcp::Core> {
  Core(CTransportTcp& t, std::uint32_t session_id) : transport(t), id(session_id), queue(kQueueLimit) {}

  CTransportTcp& transport;
  const std::uint32_t id;
  std::string address, host;
  std::uint32_t port = kDefaultPort;
  std::atomic<std::uint32_t> host_address{0};
  std::atomic<std::uint32_t> local_address{0};
  std::uint16_t listen_port = 0;
  std::uint16_t bind_port = 0;
  bool nat_client = false;
  std::atomic<std::uint32_t> state{kIdle};
  std::atomic<std::uint8_t> coding{0};
  std::atomic<bool> up{false};  // connected and not broken
  // Breaks being reported to the transport, and the reason of the last one. Counted up before
  // `up` falls, so that whoever sees the connection down also sees its report pending.
  std::atomic<int> reports{0};
  std::atomic<std::uint32_t> break_reason{0};
  std::atomic<std::thread::id> reporter{};
  // A server that takes requests and stays silent longer than this is taken as broken.
  std::atomic<std::uint32_t> silence_limit_ms{kDefaultSilenceLimitMs};
  // When the first request since the last bytes from the server went out, by SilenceClockMs
  // (0: none waits).
  std::atomic<ULONGLONG> awaiting_since{0};
  std::atomic<bool> silent{false};  // this connection was ended for its silence
  SendQueue queue;
  CZyqClient log{"TCP/IP"};  // used under conn_mutex only
  // The current connection's write side (null while there is none), copied under send_mutex.
  std::mutex send_mutex;
  std::shared_ptr<SendSide> send_side;
  // The current connection's threads: neither writes an object it hands on the spot.
  std::atomic<std::thread::id> receiver_thread{}, sender_thread{};

  std::mutex conn_mutex;  // connect, disconnect and stop; guards the fields below
  std::shared_ptr<Socket> socket;
  Worker receiver, sender;
  TunnelProcess tunnel;
  std::uint16_t remote_tunnel_port = 0;

  std::string host_text() const { return CTransportTcp::format_ip(host_address.load()); }

  void connect_locked(SOCKET adopted);
  SOCKET connect_active();
  std::uint16_t open_tunnel();
  void kill_tunnel();
  void disconnect_locked();
  void start_threads(SOCKET s);
  bool write_now(const CSmiHdr& object, const Stamp& stamp);
  SendOutcome write_object(SendSide& side, CSmiHdr& object, bool flush, std::string& why);
  // The same for the caller's object, which goes out with `stamp`: in place when it can, else
  // as a stamped copy.
  SendOutcome write_stamped(SendSide& side, const CSmiHdr& object, const Stamp& stamp, bool flush, std::string& why);
  template <class WriteStream>
  SendOutcome write_with(SendSide& side, const CSmiHdr& object, const Stamp* stamp, WriteStream&& write_stream,
                         bool flush, std::string& why);
  static void on_connection_closed(const std::shared_ptr<Core>& core, const Socket& sock,
                                   std::uint32_t reason, CZyqClient& log);
  class LoopReader;
  // "ZVK:TCPIP/a.b.c.d:port;<id>" (see originator), cut to fit and terminated.
  void format_originator(char (&out)[SMI_ADDRESS_SIZE], std::uint32_t applet_id) const;
  // Passes a message read from the server on: to its applet, or to the server's connection.
  void deliver(std::unique_ptr<CSmiHdr>& header, CZyqClient& log);
  // The same for a message that ScanMessage found whole (`length` bytes at `p`, for `applet`), in
  // its flat form; kParse: it is to be read into a header and delivered so.
  SessionOwner::FlatReceipt deliver_flat(const std::uint8_t* p, std::size_t length, std::uint32_t applet,
                                         CZyqClient& log);
  // Both: notes the coding of a message from the server (by its mode and flags); false (logged)
  // while the session stops, when the message is dropped.
  bool take_received(std::uint16_t mode, std::uint16_t flags, CZyqClient& log);
  static void sender_main(std::shared_ptr<Core> core, std::shared_ptr<SendSide> side);
  static void receiver_main(std::shared_ptr<Core> core, std::shared_ptr<Socket> sock);
  static bool progress_callback(void* value, const char* address, std::uint32_t call_id,
                                std::uint32_t done, std::uint32_t total);
};

// ---- construction

CSessionTcp::CSessionTcp(CTransportTcp& transport, std::uint32_t id, std::uint32_t local_address,
                         std::uint16_t listen_port, std::uint16_t bind_port, bool nat_client,
                         const std::string& address)
    : core_(std::make_shared<Core>(transport, id)) {
  Core& c = *core_;
  c.local_address = local_address;
  c.listen_port = listen_port;
  c.bind_port = bind_port;
  c.nat_client = nat_client;
  SplitAddress(address, c.host, c.port);
  c.address = c.host + ":" + std::to_string(c.port);
  c.log.SetPrefix(c.address);
}

std::string CSessionTcp::normalized_address(const std::string& address) {
  std::string host;
  std::uint32_t port;
  SplitAddress(address, host, port);
  return host + ":" + std::to_string(port);
}

void CSessionTcp::set_silence_limit(std::uint32_t ms) { core_->silence_limit_ms = ms ? ms : 1; }

CSessionTcp::~CSessionTcp() {
  {
    std::lock_guard lock(core_->conn_mutex);
    core_->disconnect_locked();
    core_->log.debug("~CSessionTcp()");
  }
}

std::uint32_t CSessionTcp::id() const { return core_->id; }
const std::string& CSessionTcp::address() const { return core_->address; }
const std::string& CSessionTcp::host() const { return core_->host; }
std::uint32_t CSessionTcp::port() const { return core_->port; }
std::uint32_t CSessionTcp::host_address() const { return core_->host_address; }
std::uint32_t CSessionTcp::local_address() const { return core_->local_address; }
std::uint32_t CSessionTcp::state() const { return core_->state; }
bool CSessionTcp::connected() const { return core_->up; }

bool CSessionTcp::start() {
  std::lock_guard lock(core_->conn_mutex);
  core_->log.debug("start()");
  core_->state = kStarted;
  return true;
}

void CSessionTcp::stop() {
  std::lock_guard lock(core_->conn_mutex);
  core_->log.debug("stop()");
  core_->disconnect_locked();
  core_->state = kIdle;
}

void CSessionTcp::disconnect() {
  std::lock_guard lock(core_->conn_mutex);
  core_->disconnect_locked();
}

void CSessionTcp::disconnect_if_broken() {
  std::lock_guard lock(core_->conn_mutex);
  if (core_->up) {
    core_->log.debug("connection was made again meanwhile - nothing to disconnect");
    return;
  }
  core_->disconnect_locked();
}

bool CSessionTcp::connect(SOCKET adopted) {
  std::lock_guard lock(core_->conn_mutex);
  Core& c = *core_;
  // Closed on every refusal; handed on to the connection otherwise.
  win32::ScopedSocket owned(adopted);
  if (c.state == kStopping) return false;
  if (adopted != INVALID_SOCKET && c.transport.encryption_requested()) {
    // A connection the server opened toward the listener would carry plain text.
    c.log.error("cannot use provided socket; encryption is switched on");
    return false;
  }
  if (adopted != INVALID_SOCKET && c.up) {
    c.log.error("cannot use provided socket; own socket not yet closed");
    return false;
  }
  if (c.socket) c.disconnect_locked();  // a broken connection not yet cleaned up
  if (adopted == INVALID_SOCKET) {
    c.connect_locked(adopted);  // raises network_error
    return true;
  }
  try {
    c.connect_locked(owned.release());
  } catch (const network_error&) {
    return false;  // the socket has been closed
  }
  return true;
}

bool CSessionTcp::queue(std::uint32_t applet_id, const CSmiHdr& object) {
  Core& c = *core_;
  if (!c.up) {
    // The old connection's break is being reported, and its report answers the requests in
    // flight: this one may be among them, so it does not go out on a new connection now. The
    // caller learns it once the report is over (at once when the report itself sends).
    if (c.reports.load() > 0) {
      if (c.reporter.load() != std::this_thread::get_id())
        for (int n; (n = c.reports.load()) > 0;) c.reports.wait(n);
      throw break_reported(c.break_reason.load());
    }
    std::lock_guard lock(c.conn_mutex);
    if (!c.up) {
      if (c.state == kStopping) return false;
      if (c.socket) c.disconnect_locked();
      c.connect_locked(INVALID_SOCKET);  // raises network_error when it fails
    }
  }
  if (object.event_class() != EVENT_CLASS_SF) {
    CZyqClient("TCP/IP").error("queue(): unsupported item");
    return false;
  }
  char sender[SMI_ADDRESS_SIZE];
  c.format_originator(sender, applet_id);
  const Stamp stamp{sender, static_cast<std::uint16_t>(0x100 | c.coding.load())};
  if (c.write_now(object, stamp)) return true;
  if (!c.queue.push(StampedCopy(object, stamp))) {
    CZyqClient log("TCP/IP");
    log.SetPrefix(c.address);
    log.error("send queue overflow");
    return false;
  }
  return true;
}

std::string CSessionTcp::originator(std::uint32_t applet_id) const {
  char text[SMI_ADDRESS_SIZE];
  core_->format_originator(text, applet_id);
  return text;
}

// Made for every request, so without the heap: the part before the applet id depends only on
// the NAT setting, the address and the port, and each thread keeps the last one it made.
void CSessionTcp::Core::format_originator(char (&out)[SMI_ADDRESS_SIZE], std::uint32_t applet_id) const {
  struct Prefix {
    bool made = false, nat = false;
    std::uint32_t address = 0;
    std::uint16_t port = 0;
    char text[SMI_ADDRESS_SIZE] = {};
    std::size_t size = 0;
  };
  thread_local Prefix prefix;
  char* p = out;
  char* const last = out + SMI_ADDRESS_SIZE - 1;
  const auto put = [&](std::string_view text) {
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(last - p));
    std::memcpy(p, text.data(), n);
    p += n;
  };
  const auto number = [&](std::uint32_t value) {
    char digits[10];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  };
  const std::uint32_t address = local_address.load();
  if (prefix.made && prefix.nat == nat_client && prefix.address == address && prefix.port == listen_port) {
    put(std::string_view(prefix.text, prefix.size));
  } else {
    if (nat_client) {
      put("ZVK:TCPIP/###.###.###.###:#####");
    } else {
      unsigned char b[4];
      std::memcpy(b, &address, 4);
      put("ZVK:TCPIP/");
      for (int i = 0; i < 4; ++i) {
        if (i > 0) put(".");
        number(b[i]);
      }
      put(":");
      number(listen_port);
    }
    put(";");
    prefix.made = true;
    prefix.nat = nat_client;
    prefix.address = address;
    prefix.port = listen_port;
    prefix.size = static_cast<std::size_t>(p - out);
    std::memcpy(prefix.text, out, prefix.size);
  }
  number(applet_id);
  *p = '\0';
}

namespace {

// The applet id after the last ';' of a terminated address: the number there, 0 when none.
std::uint32_t ParseAppletId(const char* address) {
  const char* semi = std::strrchr(address, ';');
  if (!semi) return 0;
  // A number that does not fit 32 bits names no applet (it must not wrap onto another one).
  errno = 0;
  const unsigned long long id = std::strtoull(semi + 1, nullptr, 10);
  if (errno == ERANGE || id > 0xFFFFFFFFull) return 0;
  return static_cast<std::uint32_t>(id);
}

// The same for the `size` characters at `text`, which end there or at a terminator. Plain digits
// after the ';' (the form this provider writes) are read here, anything else by the full parse.
std::uint32_t AppletIdOf(const char* text, std::size_t size) {
  const char* const end = static_cast<const char*>(std::memchr(text, '\0', size));
  const char* const stop = end ? end : text + size;
  const char* p = stop;
  while (p > text && p[-1] >= '0' && p[-1] <= '9') --p;
  if (p > text && p[-1] == ';' && p < stop && stop - p <= 10) {
    std::uint64_t id = 0;
    for (const char* d = p; d < stop; ++d) id = id * 10 + static_cast<std::uint64_t>(*d - '0');
    return id > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(id);
  }
  if (end) return ParseAppletId(text);
  return ParseAppletId(std::string(text, size).c_str());
}

}  // namespace

std::uint32_t CSessionTcp::applet_id_of(const char* address) { return AppletIdOf(address, std::strlen(address)); }

// ---- connect and disconnect

SOCKET CSessionTcp::Core::connect_active() {
  log.debug("connect(): remote address <%s>", address.c_str());
  in_addr parsed{};
  const bool is_name = ::inet_pton(AF_INET, host.c_str(), &parsed) != 1;
  if (is_name) {
    log.debug("resolving...");
    auto entry = hostdb(host);
    if (!entry) {
      const DWORD err = GetLastError() ? GetLastError() : WSAHOST_NOT_FOUND;
      log.error("can't get host by name (%u)", err);
      throw network_error(err);
    }
    parsed.s_addr = entry->addresses.front();
    log.debug("ip address is <%s>", CTransportTcp::format_ip(parsed.s_addr).c_str());
  }
  host_address = parsed.s_addr;
  // A cached address that fails is looked up afresh next time.
  auto fail = [&](DWORD code) -> network_error {
    if (is_name) hostdb_forget(host);
    return network_error(code);
  };

  win32::ScopedSocket socket_owner(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const SOCKET s = socket_owner.get();
  if (s == INVALID_SOCKET) {
    const DWORD err = static_cast<DWORD>(WSAGetLastError());
    log.error("can't open socket (%u)", err);
    throw network_error(err);
  }
  if (bind_port != 0) {
    log.debug("the local interface for %s is %s:%d (local %s)", host_text().c_str(),
              CTransportTcp::format_ip(local_address).c_str(), bind_port,
              CTransportTcp::format_ip(local_address).c_str());
    // The option must be in place before the bind to let the fixed port be used again at once.
    log.debug("setting SO_REUSEADDR option");
    int on = 1;
    // The listener may hold the same port (for the server's connections back): both sockets
    // share it through SO_REUSEPORT, which Linux asks for besides SO_REUSEADDR.
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::setsockopt(s, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
      const DWORD err = static_cast<DWORD>(WSAGetLastError());
      log.error("can't set socket option SO_REUSEADDR (%u)", err);
      throw network_error(err);
    }
    log.debug("binding to %s:%d", CTransportTcp::format_ip(local_address).c_str(), bind_port);
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = local_address;
    me.sin_port = htons(bind_port);
    if (::bind(s, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) {
      const DWORD err = static_cast<DWORD>(WSAGetLastError());
      log.error("can't bind socket (%u)", err);
      throw network_error(err);
    }
  }

  // With encryption on, a tunnel that cannot be opened fails the connect (never plain text).
  const std::uint16_t tunnel_port = open_tunnel();
  std::uint32_t dest_address = host_address;
  std::uint16_t dest_port = static_cast<std::uint16_t>(port);
  if (tunnel_port) {
    dest_address = htonl(INADDR_LOOPBACK);
    dest_port = tunnel_port;
    log.debug("TLS tunnel is running, using encrypted connection on %s:%d",
              CTransportTcp::format_ip(dest_address).c_str(), dest_port);
  } else {
    log.warning("TLS tunnel is not open, using non-encrypted connection");
  }
  // Whatever ends the connect from here on also ends a tunnel started for it.
  struct TunnelEnder {
    Core& core;
    bool armed = true;
    ~TunnelEnder() { if (armed) core.kill_tunnel(); }
  } tunnel_ender{*this};

  log.debug("trying to connect...");
  WSAEVENT event = WSACreateEvent();
  if (event == WSA_INVALID_EVENT)
    log.error("WSACreateEvent failed with error %d", WSAGetLastError());
  else if (WSAEventSelect(s, event, FD_CONNECT) != 0)
    log.error("WSAEventSelect failed with error %d", WSAGetLastError());
  const win32::ScopedWsaEvent event_owner(event);
  if (event == WSA_INVALID_EVENT) {
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
  }

  log.debug("connecting to %s:%d", CTransportTcp::format_ip(dest_address).c_str(), static_cast<int>(dest_port));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = dest_address;
  to.sin_port = htons(dest_port);
  // A tunnel that is still starting refuses connections: wait a little (or for the tunnel to
  // end) and try again. The try after an asynchronous refusal reports the abort of the attempt
  // before the socket can connect again.
  int refused = 0;
  auto tunnel_refused = [&](DWORD err) {
    if (!tunnel_port || (err != WSAECONNREFUSED && err != WSAECONNABORTED)) return false;
    if (++refused >= kTunnelConnectTries) {
      log.error("TLS: can't connect socket (%u)", err);
      throw network_error(err);
    }
    DWORD exit_code = 0;
    if (tunnel.ended_within(kTunnelRetryPauseMs, exit_code)) {
      log.error("TLS tunnel: the tunnel program ended (exit code %u) - see its log", exit_code);
      throw network_error(WSAECONNREFUSED);
    }
    return true;
  };
  for (;;) {
    bool pending = false;
    for (;;) {
      if (::connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) break;
      const DWORD err = static_cast<DWORD>(WSAGetLastError());
      if (err == WSAEINTR) continue;
      if (err == WSAEWOULDBLOCK) {
        pending = true;
        break;
      }
      if (tunnel_refused(err)) continue;
      log.error("can't connect socket (%u)", err);
      throw fail(err);
    }
    if (!pending) break;
    pollfd p{s, POLLOUT, 0};
    int r;
    do r = ::poll(&p, 1, static_cast<int>(kConnectWaitMs));
    while (r < 0 && errno == EINTR);
    if (r == 0) {
      log.error("select: connect timed out");
      throw fail(WSAETIMEDOUT);
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(s, SOL_SOCKET, SO_ERROR, &so_error, &len);
    if (r >= 0 && so_error != 0 && tunnel_refused(win32::ErrnoToWsa(so_error))) continue;
    if (r < 0 || so_error != 0) {
      log.error("select: connect failed: %d", static_cast<int>(win32::ErrnoToWsa(so_error)));
      throw fail(WSAETIMEDOUT);
    }
    log.debug("select: connected");
    break;
  }
  tunnel_ender.armed = false;
  return socket_owner.release();
}

// The tunnel's local port, or 0 when encryption is off. With encryption on, every reason the
// tunnel cannot run raises network_error: the session never falls back to plain text.
std::uint16_t CSessionTcp::Core::open_tunnel() {
  const TunnelSettings settings = ReadTunnelSettings(log);
  if (!settings.use_encryption) {
    log.debug("UseEncryption is not set, tunnel will not be opened.");
    return 0;
  }
  auto refuse = [this](const char* why) -> network_error {
    log.error("%s - encryption is switched on, not connecting without it", why);
    return network_error(WSAEOPNOTSUPP);
  };
  if (!nat_client) {
    // A server may only reach a NAT client through the connection the client made, so nothing
    // bypasses the tunnel.
    log.warning("NatClient is required for the tunnel to work.");
    throw refuse("TLS tunnel: NatClient is not set");
  }
  if (!TunnelHostIsSafe(host)) throw refuse("TLS tunnel: the host name cannot be put into the configuration");
  if (settings.program.empty()) throw refuse("TLS tunnel: no tunnel program is configured");

  remote_tunnel_port = transport.find_tunnel_port(host_address, local_address);
  if (remote_tunnel_port == 0) {
    log.warning("_open_tunnel: could not find remote tunnel port.");
    throw refuse("TLS tunnel: the server names no tunnel port");
  }

  // A free local port: what the system assigns to a socket bound to 127.0.0.1 port 0.
  std::uint16_t local_port = 0;
  {
    win32::ScopedSocket probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in me{};
    me.sin_family = AF_INET;
    me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof me;
    if (probe && ::bind(probe.get(), reinterpret_cast<sockaddr*>(&me), sizeof me) == 0 &&
        ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&me), &len) == 0)
      local_port = ntohs(me.sin_port);
  }
  if (local_port == 0) {
    log.warning("_open_tunnel: could not find an available port.");
    throw refuse("TLS tunnel: no free local port");
  }

  log.debug("TLS tunnel: OS has no WTS support");
  char folder_text[MAX_PATH];
  std::string folder;
  if (SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, folder_text) != S_OK ||
      !win32::MapPath(win32::Utf8ToUtf16(folder_text), folder))
    throw refuse("TLS tunnel: the local application-data folder cannot be found");
  folder += "/";
  std::string ca_file = settings.ca_file;
  if (ca_file.front() != '/' && !win32::MapPath(win32::Utf8ToUtf16(settings.ca_file), ca_file))
    throw refuse("TLS tunnel: the CA file's path is not valid");
  if (ca_file.find_first_of("\r\n") != std::string::npos) throw refuse("TLS tunnel: the CA file's path is not valid");

  TunnelConfig config;
  config.folder = folder;
  config.host = host;
  config.local_port = local_port;
  config.tunnel_port = remote_tunnel_port;
  config.ca_file = ca_file;
  config.pid_file = folder + host + ".pid";
  const std::string path = folder + host + ".conf";
  const std::string text = MakeTunnelConfig(config);
  log.debug("TLS tunnel: create configuration file: <%s>", path.c_str());
  // Replaced anew, readable by this account only; a link in its place is not followed.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    log.error("TLS tunnel: CreateFile failed with: 0x%08X", static_cast<unsigned>(win32::ErrnoToWin32(errno)));
    throw refuse("TLS tunnel: the configuration cannot be written");
  }
  const bool written = ::fchmod(fd, 0600) == 0 &&
                       ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const int write_error = errno;
  ::close(fd);
  if (!written) {
    log.error("TLS tunnel: WriteFile failed with: 0x%08X", static_cast<unsigned>(win32::ErrnoToWin32(write_error)));
    throw refuse("TLS tunnel: the configuration cannot be written");
  }
  // An earlier child still running (its connection broke, the disconnect has not run) ends here.
  if (!tunnel.start(settings.program, path, log)) throw refuse("TLS tunnel: the tunnel program cannot be started");
  return local_port;
}

void CSessionTcp::Core::kill_tunnel() {
  if (!tunnel.running()) return;
  log.debug("TLS tunnel is being shut down");
  tunnel.kill();
}

void CSessionTcp::Core::connect_locked(SOCKET adopted) {
  SOCKET s = adopted == INVALID_SOCKET ? connect_active() : adopted;
  if (local_address == 0) {
    sockaddr_in me{};
    socklen_t len = sizeof me;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&me), &len) == 0) {
      log.warning("select: replace originator 0.0.0.0 by local ip-address");
      local_address = me.sin_addr.s_addr;
    }
  }
  if (adopted != INVALID_SOCKET && host_address == 0) {
    sockaddr_in peer{};
    socklen_t len = sizeof peer;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &len) == 0)
      host_address = peer.sin_addr.s_addr;
  }
  // The threads block in their reads and writes (the receive timeout paces the silence watch),
  // and every object leaves in whole buffers, so nothing waits for the peer's acknowledgement.
  u_long blocking = 0;
  const int no_delay = 1;
  if (ioctlsocket(s, FIONBIO, &blocking) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay) != 0)
    log.warning("can't set socket to blocking without delay (%u)", WSAGetLastError());
  // Keep-alive probes with short settings notice a server host that is gone while nothing is
  // being sent; a server that is there but silent is the receiver's watch.
  log.debug("socket will send keep-alive packets");
  int on = 1, idle = kKeepAliveIdleS, interval = kKeepAliveIntervalS, count = kKeepAliveCount;
  if (::setsockopt(s, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count) != 0 ||
      ::setsockopt(s, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUnacknowledgedLimitMs, sizeof kUnacknowledgedLimitMs) != 0)
    log.error("can't set socket option SO_KEEPALIVE (%u)", WSAGetLastError());
  start_threads(s);
}

void CSessionTcp::Core::start_threads(SOCKET s) {
  socket = std::make_shared<Socket>(s);
  state = kStarted;
  awaiting_since = 0;
  silent = false;
  up = true;
  auto self = shared_from_this();
  try {
    auto side = std::make_shared<SendSide>(socket);
    {
      std::lock_guard lock(send_mutex);
      send_side = side;
    }
    log.debug("starting receive thread...");
    receiver.start([self, sock = socket] { receiver_main(self, sock); });
    log.debug("receive thread id 0x%X", ThreadNumber(receiver));
    log.debug("starting send thread...");
    sender.start([self, side] { sender_main(self, side); });
    log.debug("send thread id = 0x%X", ThreadNumber(sender));
  } catch (const std::system_error& e) {
    log.error("cannot start the session's threads: %s", e.what());
    disconnect_locked();  // ends a thread that did start, and closes the socket
    throw network_error(WSAENOBUFS);
  }
}

// ---- the threads

bool CSessionTcp::Core::progress_callback(void* value, const char* address, std::uint32_t call_id,
                                          std::uint32_t done, std::uint32_t total) {
  auto* core = static_cast<Core*>(value);
  const std::uint32_t applet = applet_id_of(address);
  if (applet == 0) return false;
  return core->transport._recv_progress(core->id, applet, call_id, done, total);
}

// Writes `object` to the connection's stream; the caller holds the send side's lock. On a
// failure the socket is shut down (the receiver reports the break) and `why` tells the cause.
// Both write the object in place when they can; otherwise `write_stream` writes its stream form.
template <class WriteStream>
SendOutcome CSessionTcp::Core::write_with(SendSide& side, const CSmiHdr& object, const Stamp* stamp,
                                          WriteStream&& write_stream, bool flush, std::string& why) {
  try {
    // Noted before the request leaves, so that an answer that comes at once clears it.
    if (object.event_type() == EVENT_SMI && object.fields().mode == SMI_REQUEST &&
        awaiting_since.load(std::memory_order_relaxed) == 0) {
      ULONGLONG none = 0;
      awaiting_since.compare_exchange_strong(none, SilenceClockMs());
    }
    if (object.event_type() != EVENT_SMI)
      object.write(side.out);
    else if (!WriteInPlace(side.buf, object, side.out, stamp))
      write_stream();
  } catch (const smi_exception& e) {
    // The object is cut off in the middle of the stream: the peer cannot find the next one, so
    // the connection is ended and reported as broken.
    why = e.what();
    side.sock->shutdown();
    return SendOutcome::kObjectFailed;
  }
  if (flush) FlushSide(side);
  if (!side.out.good()) {
    side.sock->shutdown();  // the receiver reports the break
    return SendOutcome::kStreamFailed;
  }
  return SendOutcome::kWritten;
}

SendOutcome CSessionTcp::Core::write_object(SendSide& side, CSmiHdr& object, bool flush, std::string& why) {
  return write_with(
      side, object, nullptr, [&] { object.WriteStream(side.out, progress_callback, this); }, flush, why);
}

SendOutcome CSessionTcp::Core::write_stamped(SendSide& side, const CSmiHdr& object, const Stamp& stamp, bool flush,
                                             std::string& why) {
  return write_with(
      side, object, &stamp, [&] { StampedCopy(object, stamp)->WriteStream(side.out, progress_callback, this); },
      flush, why);
}

// A small object is written by the thread that hands it when nothing waits in the queue, which
// spares the hand-off to the sender thread; otherwise it is queued, so the queue keeps the order
// and its limit. The sender thread keeps the object it writes in the queue until it is out, so
// with the queue empty the stream's holder is a thread writing a small object, for one buffer
// at most. A thread that finds another one writing that way hands its object to it (true: the
// object is taken) instead of waiting for the stream; the writer sends whatever was handed,
// after its own object, before it lets go. The caller waits only for the sender thread's last
// moments with the stream, never for a file transfer. The receiver thread always queues: it
// must keep reading while the server waits for it to; so does the sender (from a progress
// report).
bool CSessionTcp::Core::write_now(const CSmiHdr& object, const Stamp& stamp) {
  const std::thread::id me = std::this_thread::get_id();
  if (receiver_thread.load() == me || sender_thread.load() == me || !SendDirectly(object)) return false;
  std::shared_ptr<SendSide> side;
  {
    std::lock_guard lock(send_mutex);
    side = send_side;
  }
  if (!side) return false;
  {
    std::lock_guard handing(side->handed_mutex);
    if (queue.size() != 0) return false;
    if (side->direct) {
      side->handed.push_back(StampedCopy(object, stamp));
      return true;
    }
    side->direct = true;
  }
  std::lock_guard writing(side->mutex);
  // Under a send batch the last object is flushed with the batch's others.
  const bool deferred = t_unflushed != nullptr;
  if (deferred && std::find(t_unflushed->begin(), t_unflushed->end(), side) == t_unflushed->end())
    t_unflushed->push_back(side);
  // A failure breaks the connection; its report answers the requests in flight, these too.
  bool failed = false;
  const auto note = [&](SendOutcome outcome, const std::string& why) {
    if (outcome == SendOutcome::kWritten || failed) return;
    failed = true;
    CZyqClient log("TCP/IP");
    log.SetPrefix(address);
    if (outcome == SendOutcome::kObjectFailed)
      log.error("exception: %s", why.c_str());
    else
      log.error("write stream !good (socket breakdown before send)");
  };
  {
    std::string why;
    note(write_stamped(*side, object, stamp, !deferred, why), why);
  }
  // Then what other threads handed meanwhile, in their order.
  std::vector<std::unique_ptr<CSmiHdr>> batch;
  for (;;) {
    {
      std::lock_guard handing(side->handed_mutex);
      if (side->handed.empty()) {
        side->direct = false;
        return true;
      }
      batch.swap(side->handed);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (failed) continue;
      std::string why;
      note(write_object(*side, *batch[i], !deferred && i + 1 == batch.size(), why), why);
    }
    batch.clear();
  }
}

struct SendBatch::Sides {
  std::vector<std::shared_ptr<SendSide>> list;
};

SendBatch::SendBatch() : sides_(std::make_unique<Sides>()) { t_unflushed = &sides_->list; }

SendBatch::~SendBatch() {
  flush();
  t_unflushed = nullptr;
}

void SendBatch::flush() {
  for (const auto& side : sides_->list) {
    std::lock_guard writing(side->mutex);
    FlushSide(*side);
    if (!side->out.good()) {
      // As for an object written at once: the receiver reports the break, whose report answers
      // the requests in flight.
      side->sock->shutdown();
      CZyqClient("TCP/IP").error("write stream !good (socket breakdown before send)");
    }
  }
  sides_->list.clear();
}

void CSessionTcp::Core::sender_main(std::shared_ptr<Core> core, std::shared_ptr<SendSide> side) {
  CZyqClient log("TCP/IP Sender");
  log.SetPrefix(core->host_text());
  log.debug("started");
  core->sender_thread = std::this_thread::get_id();
  for (;;) {
    CSmiHdr* item = core->queue.wait_front();
    std::lock_guard writing(side->mutex);
    if (core->state == kStopping) {
      log.debug("thread terminates. _state == stopping");
      side->out.flush();
      break;
    }
    if (!item) {
      log.debug("thread terminates. aborted by queue");
      side->out.flush();
      break;
    }
    std::string why;
    const SendOutcome outcome = core->write_object(*side, *item, core->queue.size() < 2, why);
    if (outcome == SendOutcome::kObjectFailed) {
      log.error("exception: %s", why.c_str());
      core->queue.pop_front();  // the object is dropped
      log.debug("terminates");
      return;
    }
    if (outcome == SendOutcome::kStreamFailed) {
      log.error("thread terminates. write stream !good (socket breakdown before send)");
      break;
    }
    core->queue.pop_front();
  }
}

namespace {

// The applet id of an address field of SMI_ADDRESS_SIZE bytes (terminated or not).
std::uint32_t AppletIdOfField(const char* field) { return AppletIdOf(field, SMI_ADDRESS_SIZE); }

// Whether [p, p + have) begins with a plain message for an applet (`length`: its size in the
// stream, `applet`: the applet it is for), with only a part of one, or with something else:
// another kind of message or object, one for no applet, or a malformed one, which the receiver
// thread reads and reports as ever. A message for no applet is told once its header is whole.
SmiScan ScanMessage(const std::uint8_t* p, std::size_t have, std::size_t& length, std::uint32_t& applet) {
  const SmiScan scan = SmiScanPlain(p, have, length);
  if (scan == SmiScan::kOther || have < SMI_HEADER_SIZE) return scan;
  applet = AppletIdOfField(reinterpret_cast<const char*>(p + smi_offset::kRecipient));
  return applet == 0 ? SmiScan::kOther : scan;
}

struct {
  std::atomic<std::uint64_t> passed{0}, parts{0}, handed_back{0};
} g_loop_counts;

// Reads a message already in memory.
class SpanBuf : public std::streambuf {
 public:
  void reset(std::uint8_t* data, std::size_t n) {
    char* p = reinterpret_cast<char*>(data);
    setg(p, p, p + n);
  }
};

}  // namespace

// The receiver's socket while the applet loop has it. The loop reads what has arrived and passes
// on every message that ScanMessage finds whole; the first part of one stays here until the
// rest comes. Anything else, a message too large for the buffer, or a pipe that cannot take its
// answer at once, gives the socket back to the receiver thread, which reads what is left here
// first (and passes on `pending`, the answer the loop could not write).
class CSessionTcp::Core::LoopReader final : public AppletLoop::Member {
 public:
  LoopReader(Core& core, SOCKET fd, CZyqClient& log) : core_(core), fd_(fd), log_(log), bytes_(kReceiveBuffer), in_(&span_) {}

  // On the receiver thread, with nothing unread: the loop has the socket until it gives it back
  // (or `stay` answers false, asked every `interval`). False when the loop did not take it.
  bool park(AppletLoop& loop, std::chrono::milliseconds interval, const std::function<bool()>& stay) {
    return loop.park_and_wait(*this, fd_, interval, stay);
  }
  // Hands what the loop left to the receiver's stream buffer.
  void hand_over(isockbuf& buf) {
    buf.preload(reinterpret_cast<const char*>(bytes_.data() + pos_), end_ - pos_);
    pos_ = end_ = 0;
  }
  std::unique_ptr<CSmiHdr> pending;

 private:
  AppletLoop::Served serve_in_loop(bool readable) override;
  bool delivers() const override { return true; }

  Core& core_;
  const SOCKET fd_;
  CZyqClient& log_;  // the receiver's: it waits while the loop uses it
  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0, end_ = 0;  // unread: [pos_, end_)
  SpanBuf span_;
  std::istream in_;
  // The last message's header when no one took it: the next message is read into it.
  std::unique_ptr<CSmiHdr> spare_;
};

CSessionTcp::LoopCounts CSessionTcp::loop_counts() {
  LoopCounts c;
  c.passed = g_loop_counts.passed.load();
  c.parts = g_loop_counts.parts.load();
  c.handed_back = g_loop_counts.handed_back.load();
  return c;
}

AppletLoop::Served CSessionTcp::Core::LoopReader::serve_in_loop(bool readable) {
  using Served = AppletLoop::Served;
  if (!readable) return Served::kWait;  // never holds
  if (pos_ == end_) {
    pos_ = end_ = 0;
  } else if (pos_ > 0) {
    std::memmove(bytes_.data(), bytes_.data() + pos_, end_ - pos_);
    end_ -= pos_;
    pos_ = 0;
  }
  if (end_ < bytes_.size()) {
    const ssize_t n = ::recv(fd_, bytes_.data() + end_, bytes_.size() - end_, MSG_DONTWAIT);
    if (n > 0) {
      end_ += static_cast<std::size_t>(n);
      core_.awaiting_since = 0;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
      return Served::kReturn;  // the receiver's own read finds the end or the failure
    }
  }
  AppletLoop::Delivery delivery;
  AppletLoop::CurrentDelivery() = &delivery;
  struct Reset {
    ~Reset() { AppletLoop::CurrentDelivery() = nullptr; }
  } reset;
  while (pos_ < end_) {
    std::size_t length = 0;
    std::uint32_t applet = 0;
    const SmiScan scan = ScanMessage(bytes_.data() + pos_, end_ - pos_, length, applet);
    if (scan == SmiScan::kPart && end_ - pos_ < bytes_.size()) {
      g_loop_counts.parts.fetch_add(1, std::memory_order_relaxed);
      return Served::kWait;
    }
    if (scan != SmiScan::kWhole) {
      g_loop_counts.handed_back.fetch_add(1, std::memory_order_relaxed);
      return Served::kReturn;
    }
    // Passed on as it lies when its server's connection takes it so; otherwise read into a
    // header (also when its pipe could not take it at once: the receiver thread then writes it).
    const SessionOwner::FlatReceipt receipt = core_.deliver_flat(bytes_.data() + pos_, length, applet, log_);
    if (receipt != SessionOwner::FlatReceipt::kParse) {
      pos_ += length;
      g_loop_counts.passed.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    // Past the event type and class, as the receiver reads it. Every field and object of the
    // header is read anew.
    span_.reset(bytes_.data() + pos_ + 4, length - 4);
    in_.clear();
    std::unique_ptr<CSmiHdr> header = spare_ ? std::move(spare_) : std::make_unique<CSmiHdr>();
    bool read = false;
    try {
      read = header->ReadStream(in_);
    } catch (const smi_exception&) {
    }
    if (!read) {  // left unread for the receiver, which reports it
      g_loop_counts.handed_back.fetch_add(1, std::memory_order_relaxed);
      return Served::kReturn;
    }
    pos_ += length;
    if (!delivery.deferred) core_.deliver(header, log_);
    if (delivery.deferred) {
      pending = std::move(header);
      g_loop_counts.handed_back.fetch_add(1, std::memory_order_relaxed);
      return Served::kReturn;
    }
    g_loop_counts.passed.fetch_add(1, std::memory_order_relaxed);
    spare_ = std::move(header);  // null when it was taken
  }
  return Served::kWait;
}

void CSessionTcp::Core::deliver(std::unique_ptr<CSmiHdr>& header, CZyqClient& log) {
  const SmiHeader& f = header->fields();
  if (!take_received(f.mode, f.flags, log)) {
    header->DeleteFiles();
    return;
  }
  const std::uint32_t applet = AppletIdOfField(f.recipient.data());
  if (!transport._recv_object(id, applet, header) && header) header->DeleteFiles();
}

SessionOwner::FlatReceipt CSessionTcp::Core::deliver_flat(const std::uint8_t* p, std::size_t length,
                                                          std::uint32_t applet, CZyqClient& log) {
  using tpx::wire::GetU16;
  if (!take_received(GetU16(p + smi_offset::kMode), GetU16(p + smi_offset::kFlags), log))
    return SessionOwner::FlatReceipt::kDropped;
  return transport._recv_flat(id, applet, p, length);
}

bool CSessionTcp::Core::take_received(std::uint16_t mode, std::uint16_t flags, CZyqClient& log) {
  coding = static_cast<std::uint8_t>(mode == SMI_REQUEST ? (flags >> 8) & 0xFF : flags & 0x0F);
  if (state != kStopping) return true;
  log.error("dropping received object: state == stopping");
  return false;
}

void CSessionTcp::Core::receiver_main(std::shared_ptr<Core> core, std::shared_ptr<Socket> sock) {
  CZyqClient log("TCP/IP Receiver");
  log.SetPrefix(core->host_text());
  log.debug("started");
  core->receiver_thread = std::this_thread::get_id();
  isockbuf buf(sock->fd);
  std::vector<char> area(kReceiveBuffer);
  buf.pubsetbuf(area.data(), static_cast<std::streamsize>(area.size()));
  const std::uint32_t limit = core->silence_limit_ms.load();
  const int interval = static_cast<int>(std::min<std::uint32_t>(limit, kSilenceCheckMs));
  const std::function<bool()> alive = [&core, &log, limit] {
        const ULONGLONG since = core->awaiting_since.load();
        if (since == 0 || SilenceClockMs() - since <= limit) return true;
        if (core->transport.server_answers(core->host_address.load())) {
          // Busy, not down: the silence is measured again from here.
          log.warning("no bytes from the server for %u ms while requests wait, but it answers its probe", limit);
          ULONGLONG expected = since;  // unless bytes came meanwhile
          core->awaiting_since.compare_exchange_strong(expected, SilenceClockMs());
          return true;
        }
        log.error("no bytes from the server for %u ms while requests wait and no answer to its probe - connection broken",
                  limit);
        core->silent = true;
        return false;
      };
  buf.watch(interval, alive, [&core] { core->awaiting_since = 0; });
  std::istream in(&buf);
  // Between messages the applet loop waits on the socket and passes on what it can.
  AppletLoop* loop = AppletLoop::Instance();
  LoopReader reader(*core, sock->fd, log);
  const std::function<bool()> stay = [&] { return core->state != kStopping && alive(); };
  try {
    while (in.good()) {
      if (loop && buf.in_avail() <= 0 && reader.park(*loop, std::chrono::milliseconds(interval), stay)) {
        if (reader.pending) {
          core->deliver(reader.pending, log);
          reader.pending.reset();
        }
        reader.hand_over(buf);
        if (core->silent) break;
      }
      unsigned char head[4];
      if (!in.read(reinterpret_cast<char*>(head), 4)) break;
      const std::uint16_t type = tpx::wire::GetU16(head), cls = tpx::wire::GetU16(head + 2);
      if (cls != EVENT_CLASS_SF) throw smi_exception::Format("invalid event class %u", cls);
      if (type != EVENT_SMI) throw smi_exception::Format("Unknown event type 0x%04X", type);
      auto header = std::make_unique<CSmiHdr>();
      if (!header->ReadStream(in, progress_callback, core.get())) continue;
      const SmiHeader& f = header->fields();
      if (header->refused() != 0 && f.mode != SMI_ANSWER) {
        log.error("dropping received request: its files could not be stored (%u)", header->refused());
        continue;
      }
      core->deliver(header, log);
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    ::getsockopt(sock->fd, SOL_SOCKET, SO_ERROR, &so_error, &len);
    const DWORD cause = core->silent ? WSAETIMEDOUT : win32::ErrnoToWsa(so_error);
    log.debug("connection closed by remote, transport provider cause=%u (0=connection closed)", cause);
    on_connection_closed(core, *sock, cause ? cause : WSAECONNRESET, log);
  } catch (const smi_exception& e) {
    log.debug("exception: %s", e.what());
    on_connection_closed(core, *sock, WSAECONNRESET, log);
  }
  log.debug("terminates");
}

void CSessionTcp::Core::on_connection_closed(const std::shared_ptr<Core>& core, const Socket& sock,
                                             std::uint32_t reason, CZyqClient& log) {
  if (core->state == kStopping) return;
  core->break_reason = reason;
  core->reporter = std::this_thread::get_id();
  ++core->reports;
  struct Reported {
    Core& c;
    ~Reported() {
      c.reporter = std::thread::id();
      --c.reports;
      c.reports.notify_all();
    }
  } reported{*core};
  if (!core->up.exchange(false)) return;  // reported once per connection
  sock.shutdown();  // the socket is closed once both threads have let go of it
  log.debug("terminating sender thread...");
  core->queue.abort();
  log.debug("_recv_object: connection closed: reason: %u", reason);
  bool server_down = false;
  if (!core->transport.post_session_event(core->id, core->host_address, CTransportTcp::se_disconnect, false)) {
    log.warning("_recv_object: server seems to be down");
    server_down = true;
  }
  core->transport._recv_error(core->id, reason, server_down);
}

void CSessionTcp::Core::disconnect_locked() {
  const std::uint32_t st = state;
  if (st == kStopping) {
    log.debug("disconnect(): already stopping (should not happen)");
    return;
  }
  if (st == kIdle && !socket) {
    log.debug("disconnect(): already idle");
    return;
  }
  state = kStopping;
  up = false;
  if (socket) socket->shutdown();
  queue.abort();

  log.debug("waiting for receive thread");
  if (receiver.running()) {
    const unsigned n = ThreadNumber(receiver);
    log.debug("waiting for receive thread 0x%X", n);
    if (receiver.join_for(kThreadWaitMs))
      log.debug("receive thread 0x%X finished", n);
    else
      log.debug("receive thread 0x%X finished (timed out) - handle not closed", n);
  } else {
    log.debug("receive thread already finished");
  }
  log.debug("waiting for send thread");
  if (sender.running()) {
    const unsigned n = ThreadNumber(sender);
    log.debug("waiting for send thread 0x%X", n);
    if (sender.join_for(kThreadWaitMs))
      log.debug("send thread 0x%X finished", n);
    else
      log.debug("send thread 0x%X finished (timed out) - handle not closed", n);
  } else {
    log.debug("send thread already finished");
  }
  {
    std::lock_guard lock(send_mutex);
    send_side.reset();
  }
  socket.reset();  // closed here, or by a thread that outlived the wait when it lets go
  if (const std::size_t n = queue.clear())
    log.error("send queue unblocked - %u entries will be deleted", static_cast<unsigned>(n));
  state = kIdle;
  kill_tunnel();
}

}  // namespace sp
