#include "serviceprovider/hostdb.h"

#include <bit>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "foundation/zyq_client.h"
#include "win32/errors.h"
#include "win32/winsock.h"

namespace sp {

namespace {

constexpr std::size_t kMaxEntries = 4;

// The system's lookup of an IPv4 host: canonical name, the addresses (at most four) and no
// aliases (getaddrinfo reports none).
std::optional<HostEntry> SystemLookup(const std::string& name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  const int rc = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    SetLastError(win32::ResolverErrorToWsa(rc));
    return std::nullopt;
  }
  HostEntry entry;
  entry.name = list->ai_canonname ? list->ai_canonname : name;
  entry.address_type = AF_INET;
  entry.address_length = 4;
  for (addrinfo* a = list; a && entry.addresses.size() < kMaxEntries; a = a->ai_next) {
    const auto addr = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    for (auto known : entry.addresses) seen = seen || known == addr;
    if (!seen) entry.addresses.push_back(addr);
  }
  ::freeaddrinfo(list);
  if (entry.addresses.empty()) {
    SetLastError(WSANO_DATA);
    return std::nullopt;
  }
  return entry;
}

std::string AddressText(std::uint32_t address) {
  char text[INET_ADDRSTRLEN] = {};
  in_addr a{address};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

constexpr char kSystemRouteTable[] = "/proc/net/route";

struct Cache {
  std::mutex mutex;
  std::map<std::string, HostEntry> by_name;
  std::map<std::string, HostEntry> by_address;
  HostResolver resolver;
};

// The main routing table's route toward `address` as the system picks it: the longest matching
// mask, then the lowest metric. An address that no route of the table matches is one of the
// machine's own or on a local link (no gateway). None when the table cannot be read.
struct BestRoute {
  std::uint32_t mask = 0;
  std::uint32_t gateway = 0;
};
std::optional<BestRoute> BestRouteToward(const std::string& table_path, std::uint32_t address) {
  std::ifstream table(table_path);
  std::string line;
  if (!table || !std::getline(table, line)) return std::nullopt;  // the heading
  BestRoute best;
  int best_bits = -1;
  unsigned best_metric = 0;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string iface;
    std::uint32_t destination = 0, gateway = 0, mask = 0;
    unsigned flags = 0, refs = 0, use = 0, metric = 0;
    fields >> iface >> std::hex >> destination >> gateway >> flags >> std::dec >> refs >> use >> metric >> std::hex >> mask;
    constexpr unsigned kRouteUp = 0x1;
    if (!fields || !(flags & kRouteUp) || (address & mask) != destination) continue;
    const int bits = std::popcount(mask);
    if (bits > best_bits || (bits == best_bits && metric < best_metric)) {
      best = {mask, gateway};
      best_bits = bits;
      best_metric = metric;
    }
  }
  return best;
}

Cache& TheCache() {
  static Cache cache;
  return cache;
}

}  // namespace

std::optional<HostEntry> hostdb(const std::string& name) {
  Cache& cache = TheCache();
  HostResolver resolver;
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.by_name.find(name); it != cache.by_name.end()) return it->second;
    resolver = cache.resolver;
  }
  // The system lookup may take long: it runs without the lock.
  SetLastError(0);
  std::optional<HostEntry> entry = resolver ? resolver(name) : SystemLookup(name);
  if (!entry || entry->addresses.empty()) {
    CZyqClient("hostdb").debug("lookup of <%s> failed", name.c_str());
    if (entry) SetLastError(WSANO_DATA);
    if (GetLastError() == 0) SetLastError(WSAHOST_NOT_FOUND);  // a failure always has a code
    return std::nullopt;
  }
  if (entry->aliases.size() > kMaxEntries) entry->aliases.resize(kMaxEntries);
  if (entry->addresses.size() > kMaxEntries) entry->addresses.resize(kMaxEntries);
  std::lock_guard lock(cache.mutex);
  cache.by_name.emplace(name, *entry);
  cache.by_address.emplace(AddressText(entry->addresses.front()), *entry);
  return entry;
}

void hostdb_forget(const std::string& name) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  auto it = cache.by_name.find(name);
  if (it == cache.by_name.end()) return;
  cache.by_address.erase(AddressText(it->second.addresses.front()));
  cache.by_name.erase(it);
}

void hostdb_set_resolver(HostResolver resolver) {
  Cache& cache = TheCache();
  std::lock_guard lock(cache.mutex);
  cache.resolver = std::move(resolver);
}

std::optional<bool> routed_through_gateway(const std::string& table_path, std::uint32_t address) {
  const std::optional<BestRoute> route = BestRouteToward(table_path, address);
  if (!route) return std::nullopt;
  // A default route's mask holds every gateway: it counts as outside the destination's network.
  return route->gateway != 0 && (route->mask == 0 || (route->gateway & route->mask) != (address & route->mask));
}

std::uint32_t local_address_for(std::uint32_t address) {
  if (address == kUnknownAddress) return kUnknownAddress;
  in_addr local{};
  if (!win32::LocalAddressToward(in_addr{address}, local)) return kUnknownAddress;
  // The machine's own addresses and the loopback network are delivered locally, without a route.
  constexpr std::uint32_t kLoopbackNet = 0x7F000000, kLoopbackMask = 0xFF000000;
  if (local.s_addr == address || (ntohl(address) & kLoopbackMask) == kLoopbackNet) return local.s_addr;
  const std::optional<bool> through = routed_through_gateway(kSystemRouteTable, address);
  return through && !*through ? local.s_addr : kUnknownAddress;
}

}  // namespace sp
