/*
 * Answers browse requests over UDP. Start binds the socket, joins a multicast group if one is
 * given and starts the thread that runs Serve. Serve waits on the socket and on a pipe, and sends
 * the same prepared answer to whoever asks while answering_ is set. The destructor writes to the
 * pipe to end the loop and joins the thread before it closes the descriptors.
 */
#include "testing_server/browse_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "serviceprovider/browse_datagram.h"

namespace testing_server {

BrowseService::BrowseService(std::string system_name, std::uint16_t applet_port, std::uint16_t tunnel_port)
    : system_name_(std::move(system_name)), applet_port_(applet_port), tunnel_port_(tunnel_port) {}

BrowseService::~BrowseService() {
  if (thread_.joinable()) {
    const char byte = 0;
    (void)!::write(wake_[1], &byte, 1);
    thread_.join();
  }
  for (int fd : {fd_, wake_[0], wake_[1]})
    if (fd >= 0) ::close(fd);
}

std::uint16_t BrowseService::Start(std::uint32_t address, std::uint16_t port, std::uint32_t group) {
  if (thread_.joinable()) return 0;
  // A failure from here on returns 0 and leaves the opened descriptors to the destructor.
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) return 0;
  const int on = 1;
  ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  // A member of a group receives what is sent to the group only on a socket bound to any address.
  me.sin_addr.s_addr = group ? htonl(INADDR_ANY) : htonl(address);
  me.sin_port = htons(port);
  socklen_t len = sizeof me;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&me), sizeof me) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&me), &len) != 0)
    return 0;
  if (group) {
    ip_mreq join{};
    join.imr_multiaddr.s_addr = htonl(group);
    join.imr_interface.s_addr = htonl(address);
    if (::setsockopt(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0) return 0;
  }
  thread_ = std::thread([this] { Serve(); });
  // Port 0 lets the system choose; getsockname has read the real port back.
  return ntohs(me.sin_port);
}

void BrowseService::Serve() {
  const std::vector<std::uint8_t> answer = sp::MakeBrowseAnswer(system_name_, applet_port_, tunnel_port_);
  for (;;) {
    pollfd p[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (p[1].revents) return;
    // Larger than the two-byte request, so a longer datagram shows as n above 2 and is dropped.
    std::uint8_t request[16];
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n != 2 || request[0] != sp::kBrowseRequest[0] || request[1] != sp::kBrowseRequest[1]) continue;
    // Counted before answering_ is checked, so requests left unanswered count too.
    ++requests_;
    if (!answering_) continue;
    ::sendto(fd_, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
  }
}

}  // namespace testing_server
