// A messaging server's side of the SMI object stream for the transport tests: listens on an
// ephemeral port of 127.0.0.1, accepts the provider's connection (or connects back to the
// provider's listener), reads and writes whole messages, and drops the connection on request.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "serviceprovider/smi_object.h"
#include "serviceprovider/socket_stream.h"
#include "testing/held_port.h"
#include "tpxclient/wire.h"

namespace sp_test {

using testing_support::HeldPort;

class SmiPeer {
 public:
  SmiPeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 5);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~SmiPeer() {
    drop();
    ::close(listen_);
  }
  std::uint16_t port() const { return port_; }
  // A small fixed receive buffer for the connections still to come, so that a peer that does
  // not read soon holds the sender up.
  void set_small_receive_buffer() {
    int size = 4096;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }

  // Waits (bounded, so that a broken provider fails the test instead of hanging it) for the
  // provider's connection.
  bool accept(int limit_ms = 20000) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, limit_ms) != 1) return false;
    attach(::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC));
    return conn_ >= 0;
  }
  // Opens a connection to the provider's listener, as a server does after a break.
  // `source`: the local address to connect from (host order), e.g. 127.0.0.2 to play another host.
  bool connect_back(std::uint16_t port, std::uint32_t source = INADDR_LOOPBACK) {
    int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    if (::bind(s, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      ::close(s);
      return false;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(s);
      return false;
    }
    attach(s);
    return true;
  }
  // The port the current connection comes from.
  std::uint16_t remote_port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getpeername(conn_, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
  // Whether another connection is waiting to be accepted right now.
  bool connection_waiting() {
    pollfd p{listen_, POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
  }

  // The next message, or null when the stream ended; event type and class are checked.
  std::unique_ptr<sp::CSmiHdr> read() {
    unsigned char head[4];
    if (!in_->read(reinterpret_cast<char*>(head), 4)) return nullptr;
    if (tpx::wire::GetU16(head) != EVENT_SMI || tpx::wire::GetU16(head + 2) != EVENT_CLASS_SF) return nullptr;
    auto h = std::make_unique<sp::CSmiHdr>();
    if (!h->ReadStream(*in_)) return nullptr;
    return h;
  }
  bool write(sp::CSmiHdr& h) {
    h.WriteStream(*out_);
    out_->flush();
    return out_->good();
  }
  // Writes bytes as they are: a message in pieces, or several messages in one send.
  bool write_bytes(const std::string& bytes) {
    out_->flush();
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::send(conn_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }
  // A read that waits longer than `ms` for bytes fails (the test then fails instead of hanging).
  void set_read_limit(int ms) {
    timeval t{ms / 1000, (ms % 1000) * 1000};
    ::setsockopt(conn_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
  }
  // Bytes the provider has sent that no read has taken yet (neither buffered here nor waiting in
  // the socket).
  std::size_t waiting() {
    int queued = 0;
    if (::ioctl(conn_, FIONREAD, &queued) != 0) queued = 0;
    return static_cast<std::size_t>(queued) + static_cast<std::size_t>(ibuf_ ? ibuf_->buffered() : 0);
  }
  // True when the provider closed its side (end of stream without a message).
  bool at_end() { return read() == nullptr; }

  void drop() {
    in_.reset();
    out_.reset();
    ibuf_.reset();
    obuf_.reset();
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }

 private:
  void attach(int s) {
    drop();
    conn_ = s;
    if (s < 0) return;
    ibuf_ = std::make_unique<Ibuf>(s);
    obuf_ = std::make_unique<Obuf>(s);
    in_ = std::make_unique<std::istream>(ibuf_.get());
    out_ = std::make_unique<std::ostream>(obuf_.get());
  }

  // Plain blocking stream buffers of the peer's own.
  struct Ibuf : std::streambuf {
    explicit Ibuf(int s) : fd(s) {}
    int_type underflow() override {
      ssize_t n = ::recv(fd, area, sizeof area, 0);
      if (n <= 0) return traits_type::eof();
      setg(area, area, area + n);
      return traits_type::to_int_type(area[0]);
    }
    std::ptrdiff_t buffered() const { return egptr() - gptr(); }
    int fd;
    char area[65536];
  };
  struct Obuf : std::streambuf {
    explicit Obuf(int s) : fd(s) { setp(area, area + sizeof area); }
    int_type overflow(int_type c) override {
      if (sync() != 0) return traits_type::eof();
      if (!traits_type::eq_int_type(c, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(c);
        pbump(1);
      }
      return traits_type::not_eof(c);
    }
    int sync() override {
      const char* p = pbase();
      while (p < pptr()) {
        ssize_t n = ::send(fd, p, static_cast<std::size_t>(pptr() - p), MSG_NOSIGNAL);
        if (n <= 0) return -1;
        p += n;
      }
      setp(area, area + sizeof area);
      return 0;
    }
    int fd;
    char area[65536];
  };

  int listen_ = -1;
  int conn_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<Ibuf> ibuf_;
  std::unique_ptr<Obuf> obuf_;
  std::unique_ptr<std::istream> in_;
  std::unique_ptr<std::ostream> out_;
};

}  // namespace sp_test
