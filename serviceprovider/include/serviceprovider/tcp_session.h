// A TCP session: the provider's connection to one messaging server. It connects on demand (or
// adopts a socket the server opened toward the provider's listener), writes SMI objects as the
// SMI object stream, reads the server's messages on a receiver thread and hands them to its
// transport (between messages the applet loop waits on the socket and passes on the plain
// answers for applets itself; see applet_loop.h), and reports a broken connection. A small object is written by the thread that
// hands it when the queue is empty and no one else writes; files and whatever meets a busy
// connection are queued for the sender thread, which keeps the order.
//
// Threads stop cooperatively: stopping marks the session, aborts the send queue and shuts the
// socket down, then waits a bounded time for both threads. The socket is closed only when no
// thread uses it any more, and the threads keep the state they share alive themselves, so a
// thread that outlives the wait never touches freed memory.
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "serviceprovider/transport.h"
#include "win32/winsock.h"

namespace sp {

class CTransportTcp;

class CSessionTcp : public CSession {
 public:
  enum State : std::uint32_t { kIdle = 0, kStarted = 2, kStopping = 4 };
  static constexpr std::uint32_t kQueueLimit = 256;
  static constexpr std::uint32_t kDefaultPort = 1107;
  static constexpr std::uint32_t kThreadWaitMs = 2000;
  static constexpr std::uint32_t kConnectWaitMs = 5000;
  // Below the clients' own 15 s time-out, with the probe's few seconds added.
  static constexpr std::uint32_t kDefaultSilenceLimitMs = 8000;

  // `local_address` (network order) is the originator and binding address, `listen_port` the
  // provider's listener port written into originator addresses, `bind_port` 0 or the local port
  // of the outgoing connection (NAT client). `address` is host[:port]; without a port (or port
  // 0) the port is 1107 and ":1107" is appended.
  CSessionTcp(CTransportTcp& transport, std::uint32_t id, std::uint32_t local_address,
              std::uint16_t listen_port, std::uint16_t bind_port, bool nat_client,
              const std::string& address);
  ~CSessionTcp() override;
  CSessionTcp(const CSessionTcp&) = delete;
  CSessionTcp& operator=(const CSessionTcp&) = delete;

  std::uint32_t id() const;
  const std::string& address() const;
  const std::string& host() const;
  std::uint32_t port() const;
  // The server's IPv4 address once resolved (network order), else 0.
  std::uint32_t host_address() const;
  std::uint32_t local_address() const;
  std::uint32_t state() const;
  // Whether a connection is up (a socket whose threads run and that has not broken).
  bool connected() const;

  bool start();
  void stop();
  // Active connect (adopted == INVALID_SOCKET) or adoption of a socket accepted by the listener
  // (the session owns it from here on, also when it refuses it). True when connected and both
  // threads run; raises network_error when an active connect fails.
  bool connect(SOCKET adopted);
  // Sends (or queues) a copy of `object` stamped with this session's originator address for
  // `applet_id` and the stream flags; connects first when needed (a failed connect raises
  // network_error). False when it is not taken: stopping, not an SMI object, or the queue full.
  bool queue(std::uint32_t applet_id, const CSmiHdr& object);
  void disconnect();
  // Disconnects after a break unless a new connection has been made meanwhile.
  void disconnect_if_broken();

  // The originator address for `applet_id`: "ZVK:TCPIP/a.b.c.d:port;<id>" (NAT client:
  // "ZVK:TCPIP/###.###.###.###:#####;<id>"), at most 63 characters.
  std::string originator(std::uint32_t applet_id) const;

  // host:port as a session keeps it: a missing port (or port 0) becomes 1107.
  static std::string normalized_address(const std::string& address);
  // The applet id after the last ';' of an address text; 0 when there is none.
  static std::uint32_t applet_id_of(const char* address);

  // How long a server may stay silent while requests wait for it before it is probed (default
  // kDefaultSilenceLimitMs); takes effect with the next connection. A server that does not answer
  // the probe is taken as down and the connection as broken; one that answers is busy, and is
  // probed again after the next such silence.
  void set_silence_limit(std::uint32_t ms);

  // What the applet loop did with the sessions' sockets so far (all sessions of the process):
  // messages it passed on itself, wake-ups that left the first part of a message waiting, and
  // sockets given back to their receiver threads with something for them to read or pass on.
  struct LoopCounts {
    std::uint64_t passed = 0, parts = 0, handed_back = 0;
  };
  static LoopCounts loop_counts();

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

// While one is active on a thread, the small objects that thread writes itself (see queue) stay
// in their connection's buffer until flush(), so that the requests of several applets taken in
// one wake-up leave in one send. Destruction flushes too. One per thread at a time.
class SendBatch {
 public:
  SendBatch();
  ~SendBatch();
  SendBatch(const SendBatch&) = delete;
  SendBatch& operator=(const SendBatch&) = delete;
  void flush();

  struct Sides;

 private:
  std::unique_ptr<Sides> sides_;
};

}  // namespace sp
