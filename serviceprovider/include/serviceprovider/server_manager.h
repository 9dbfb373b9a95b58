// The server manager: the provider's list of ServerConnection objects (one per server cache
// entry, in creation order, found by name without regard to case) and the operations the main
// loop and the applets' control requests run on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/zyq_client.h"
#include "serviceprovider/server_entry.h"
#include "tpxclient/sp_records.h"

namespace sp {

class CTransport;
class ServerCache;
class ServerConnection;
class ServerDatabase;

// Control codes answered by the server list.
inline constexpr std::uint32_t kControlFindServer = 1000;
inline constexpr std::uint32_t kControlListAddresses = 1001;
inline constexpr std::uint32_t kControlAddServer = 1002;
inline constexpr std::uint32_t kControlCloseServerApplets = 1003;
inline constexpr std::uint32_t kControlTransportList = 1004;

inline constexpr char kTransportListText[] = "ZVK:TCPIP,TCP/IP Protocol\n";
inline constexpr std::size_t kControlReplyMax = 4080;

class ServerManager {
 public:
  // Takes the transport's browse results while it lives; cache and transport must outlive it.
  ServerManager(ServerCache& cache, CTransport& transport);
  ~ServerManager();
  ServerManager(const ServerManager&) = delete;
  ServerManager& operator=(const ServerManager&) = delete;

  // The local store of each server created from now on (none by default: servers then work
  // without a local database).
  using DatabaseFactory = std::function<std::shared_ptr<ServerDatabase>(const ServerEntry&)>;
  void set_database_factory(DatabaseFactory factory);

  // Refreshes the server cache and creates the servers of its entries; false when the
  // transport keys or the Server key cannot be opened or the transport cannot run.
  bool update_servers();
  // Loads the server cache from the registry, browses for all servers when it is empty (or
  // `force`), and browses once for every address of the Transport key's "_contact" value, which
  // is then deleted.
  bool refresh_servers(bool force);
  // One ServerConnection for every cache entry whose server has none yet.
  void build_server_list();
  // Logs off every server's applets (reason 232), then flushes the server cache.
  void close_servers();
  void close_all_applets(std::uint32_t reason);
  void warn_all_applets(std::uint32_t reason);
  void clear_all_warnings(std::uint32_t reason);

  // Servers live until the manager ends, so the pointer stays valid while the provider runs.
  ServerConnection* find_server(const std::string& name);
  // 0 with the index-th server's name, or 259 (and an empty entry) past the end.
  std::uint32_t enumerate(std::uint32_t index, tpx::sp::ServerEntry& entry);
  std::size_t count() const;

  // A browse answer or a configured entry: accepted when it has an address, transport
  // "ZVK:TCPIP" and an address the transport accepts; then added to the cache. False when
  // refused.
  bool accept_browse_result(const ServerEntry& entry, bool move_to_top);

  // Browses for the host of host[:port]; `requester` receives the answering server's entry.
  // True when a browse ran, with its exit code in `result` (1 = the server answered).
  bool lookup_server(const std::string& address, ServerEntry& requester, std::uint32_t& result);
  // Control 1000: browses for the entry's host; true when a browse ran (its exit code in
  // `result`), with the answering server's entry in `found` (empty name when none answered).
  bool find_server_address(const std::string& address, ServerEntry& found, std::uint32_t& result);
  // Control 1001: "transport/address\n" for every cache entry of that name, cut so that it and
  // its NUL fit `size` bytes; false when no server has that name.
  bool list_server_addresses(const std::string& name, std::string& text, std::size_t size);
  // Control 1002: moves the entry to the top of the cache and switches the server of that name
  // to its address, or creates the server. False when refused.
  bool add_server_entry(const ServerEntry& entry);
  // Control 1003: logs off the applets of that server; false when there is no such server.
  bool close_server_applets(const std::string& name);
  // Control 2000: the login key of the named server's matching applet; 0 when none.
  std::uint32_t find_login_key(const std::string& windows_user, const std::string& server,
                               const std::string& messaging_user);

  // Controls 1000 to 1004 with their request data: the answer's error and data.
  std::uint32_t control(std::uint32_t code, const std::vector<std::uint8_t>& input,
                        std::vector<std::uint8_t>& reply);

 private:
  ServerConnection* find_locked(const std::string& name) const;
  std::vector<ServerConnection*> snapshot() const;
  std::unique_ptr<ServerConnection> make_server(const ServerEntry& entry);

  ServerCache& cache_;
  CTransport& transport_;
  mutable std::mutex list_lock_;
  std::vector<std::unique_ptr<ServerConnection>> servers_;
  std::mutex lookup_lock_;  // one lookup at a time
  ServerEntry* lookup_requester_ = nullptr;  // guarded by list_lock_
  DatabaseFactory database_factory_;         // guarded by list_lock_
  CZyqClient log_{"Tpx"};
};

// The process-wide server list that the applets use; set by the program, null when none.
ServerManager* server_manager();
void set_server_manager(ServerManager* manager);

}  // namespace sp
