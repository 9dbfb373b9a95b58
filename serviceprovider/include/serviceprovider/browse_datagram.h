// The UDP browse datagrams by which messaging servers announce themselves: the 2-byte request
// and the server's answer (system name, applet port and, from newer servers, the TLS tunnel
// port), and one exchange of them on a UDP socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace sp {

inline constexpr std::uint8_t kBrowseRequest[2] = {0x01, 0x00};
inline constexpr std::size_t kBrowseAnswerMax = 64;  // bytes of an answer that are read
inline constexpr std::uint16_t kBrowsePorts[2] = {8944, 1107};
inline constexpr std::uint32_t kBrowseGroup = (225u << 24) | (90u << 16) | (86u << 8) | 75u;  // host order
inline constexpr int kBrowseTtl = 32;

struct BrowseAnswer {
  std::string system_name;
  std::uint16_t applet_port = 0;
  std::uint16_t tunnel_port = 0;  // 0: the answer names none
};

// The answer in `data` (only its first kBrowseAnswerMax bytes are examined); none when the name
// has no terminating NUL or fewer than 2 bytes follow it (a server too old to be used).
std::optional<BrowseAnswer> ParseBrowseAnswer(const std::uint8_t* data, std::size_t size);

// The answer a server gives: 2 unused bytes, the name with its NUL, the applet port and, when
// not 0, the tunnel port (little-endian). A name too long for the answer's 64 bytes is cut.
std::vector<std::uint8_t> MakeBrowseAnswer(const std::string& system_name, std::uint16_t applet_port,
                                           std::uint16_t tunnel_port = 0);

// One answer as the browsing side received it: who sent it (network order) and what it said;
// `usable` is false for an answer of an older server (the text of `answer` is then empty).
struct BrowseReply {
  std::uint32_t sender = 0;
  BrowseAnswer answer;
  bool usable = false;
};

// Sends the request from a UDP socket bound to `bind_address` (network order) to each of `ports`
// of `target` (network order; the browse group with time-to-live 32 when it is kBrowseGroup in
// network order), then gathers answers in steps of `step` until `idle_steps` steps in a row
// bring none, or until `on_reply` answers false. Returns 0, or the socket error that ended it.
std::uint32_t BrowseExchange(std::uint32_t bind_address, std::uint32_t target,
                             const std::vector<std::uint16_t>& ports, std::chrono::milliseconds step,
                             unsigned idle_steps, const std::function<bool(const BrowseReply&)>& on_reply);

}  // namespace sp
