/*
 * Asks one address, or a multicast group, for its browse answers over UDP and hands each datagram
 * that comes back to a callback. MakeBrowseAnswer and ParseBrowseAnswer are the two directions of
 * one layout: two leading bytes, a zero-terminated name, a port and an optional second port.
 * BrowseExchange blocks its caller until the line stays quiet, the callback declines or a socket
 * call fails. Each exchange has its own socket, so calls share no state.
 */
#include "serviceprovider/browse_datagram.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tpxclient/wire.h"
#include "win32/winsock.h"

namespace sp {

// The two leading bytes are skipped unchecked, and bytes past kBrowseAnswerMax are ignored.
std::optional<BrowseAnswer> ParseBrowseAnswer(const std::uint8_t* data, std::size_t size) {
  size = std::min(size, kBrowseAnswerMax);
  if (!data || size < 3) return std::nullopt;
  const auto* name_begin = data + 2;
  const auto* end = data + size;
  const auto* nul = std::find(name_begin, end, std::uint8_t{0});
  // Both the terminator and a whole first port must lie inside the data: a two-letter name needs 2
  // + 2 + 1 + 2 = 7 bytes.
  if (nul == end || end - (nul + 1) < 2) return std::nullopt;
  BrowseAnswer answer;
  answer.system_name.assign(reinterpret_cast<const char*>(name_begin), reinterpret_cast<const char*>(nul));
  const auto* p = nul + 1;
  answer.applet_port = tpx::wire::GetU16(p);
  if (end - p >= 4) answer.tunnel_port = tpx::wire::GetU16(p + 2);
  return answer;
}

std::vector<std::uint8_t> MakeBrowseAnswer(const std::string& system_name, std::uint16_t applet_port,
                                           std::uint16_t tunnel_port) {
  const std::size_t tail = tunnel_port ? 4 : 2;
  // A long name is cut so that its terminator and the ports still fit into kBrowseAnswerMax.
  const std::size_t name_size = std::min(system_name.size(), kBrowseAnswerMax - 2 - 1 - tail);
  std::vector<std::uint8_t> out(2, 0);
  out.insert(out.end(), system_name.begin(), system_name.begin() + static_cast<std::ptrdiff_t>(name_size));
  out.push_back(0);
  // Low byte first: port 10000 (0x2710) is written as 10 27, in hex.
  out.push_back(static_cast<std::uint8_t>(applet_port & 0xFF));
  out.push_back(static_cast<std::uint8_t>(applet_port >> 8));
  if (tunnel_port) {
    out.push_back(static_cast<std::uint8_t>(tunnel_port & 0xFF));
    out.push_back(static_cast<std::uint8_t>(tunnel_port >> 8));
  }
  return out;
}

namespace {

struct BrowseSocket {
  int fd = -1;
  ~BrowseSocket() {
    if (fd >= 0) ::close(fd);
  }
};

// Must be called right after the failure; in a return statement it reads errno before
// BrowseSocket's destructor closes the descriptor.
std::uint32_t BrowseSocketError() { return win32::ErrnoToWsa(errno); }

}  // namespace

// Both addresses are in network byte order, the ports in host order. 0 means quiet or stopped by
// the callback, even if nobody answered.
std::uint32_t BrowseExchange(std::uint32_t bind_address, std::uint32_t target,
                             const std::vector<std::uint16_t>& ports, std::chrono::milliseconds step,
                             unsigned idle_steps, const std::function<bool(const BrowseReply&)>& on_reply) {
  BrowseSocket s;
  s.fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s.fd < 0) return BrowseSocketError();
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = bind_address;
  if (::bind(s.fd, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0) return BrowseSocketError();
  int send_buffer = 512;
  if (::setsockopt(s.fd, SOL_SOCKET, SO_SNDBUF, &send_buffer, sizeof send_buffer) != 0)
    return BrowseSocketError();
  const bool group = target == htonl(kBrowseGroup);
  if (group) {
    const int ttl = kBrowseTtl;
    if (::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl) != 0) return BrowseSocketError();
    if (bind_address != 0) {
      in_addr via{};
      via.s_addr = bind_address;
      ::setsockopt(s.fd, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
    }
  }
  unsigned outstanding = 0;
  for (const std::uint16_t port : ports) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = target;
    to.sin_port = htons(port);
    ssize_t n;
    do n = ::sendto(s.fd, kBrowseRequest, sizeof kBrowseRequest, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    while (n < 0 && errno == EINTR);
    if (n < 0) return BrowseSocketError();
    ++outstanding;
  }
  unsigned idle = 0;
  // Counts quiet steps in a row: with 500 ms and 3 steps the exchange ends about 1.5 s after the
  // last datagram.
  while (idle < idle_steps) {
    pollfd p{s.fd, POLLIN, 0};
    const int r = ::poll(&p, 1, static_cast<int>(step.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return BrowseSocketError();
    }
    if (r == 0) {
      ++idle;
      continue;
    }
    std::uint8_t buffer[kBrowseAnswerMax];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(s.fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An ICMP refusal of one request: the others may still be answered.
      if (outstanding > 1) {
        // With three ports two refusals are passed over and the third is returned as the error;
        // answers do not lower the count.
        --outstanding;
        continue;
      }
      return BrowseSocketError();
    }
    idle = 0;
    BrowseReply reply;
    reply.sender = from.sin_addr.s_addr;
    if (auto answer = ParseBrowseAnswer(buffer, static_cast<std::size_t>(n))) {
      reply.answer = std::move(*answer);
      reply.usable = true;
    }
    // A datagram that does not parse is reported too, with its sender but without `usable` being
    // set.
    if (!on_reply(reply)) return 0;
  }
  return 0;
}

}  // namespace sp
