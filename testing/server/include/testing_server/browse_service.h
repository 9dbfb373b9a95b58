// Answers browse requests as a messaging server does: every 2-byte request datagram {1, 0} that
// reaches its UDP socket gets the answer with the system name, the applet port and, when set,
// the TLS tunnel port. Answering can be switched off to play a server that is down.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace testing_server {

class BrowseService {
 public:
  BrowseService(std::string system_name, std::uint16_t applet_port, std::uint16_t tunnel_port = 0);
  ~BrowseService();
  BrowseService(const BrowseService&) = delete;
  BrowseService& operator=(const BrowseService&) = delete;

  // Binds the UDP socket to address:port (host order; port 0 picks a free one) and starts
  // answering; with `group` (host order, non-zero) it also joins that multicast group on the
  // address. Returns the port, 0 on failure.
  std::uint16_t Start(std::uint32_t address = 0x7F000001, std::uint16_t port = 0, std::uint32_t group = 0);
  void SetAnswering(bool on) { answering_ = on; }
  // Requests received so far (answered or not).
  std::uint32_t Requests() const { return requests_; }

 private:
  void Serve();

  const std::string system_name_;
  const std::uint16_t applet_port_, tunnel_port_;
  int fd_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> answering_{true};
  std::atomic<std::uint32_t> requests_{0};
};

}  // namespace testing_server
