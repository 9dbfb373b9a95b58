// The database synchronisation of one server and its use of the local store: client programs'
// DBA_SYNC requests become paged series of DBA_READ requests to the server, whose answers a
// per-server DB thread applies to the local store; the asking applets get progress notices and a
// completion, and the registry keeps, per table, the update id the last completed series
// reached. Identical requests (same type and table) within the merge window share one series.
// Directory reads and journal deletes of the applets are answered from the store.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/zyq_client.h"
#include "serviceprovider/local_store.h"
#include "serviceprovider/server_connection.h"
#include "win32/registry.h"

namespace sp {

inline constexpr std::uint32_t kDbSyncMergeMs = 45000;
inline constexpr std::uint32_t kDbSyncTimedOut = 20009;
inline constexpr std::uint32_t kDbSyncProgressMs = 500;

struct ServerSyncOptions {
  HKEY root = nullptr;  // registry root of the anchors; null: the provider's
  // Milliseconds since some start; the merge window and progress pacing use it.
  std::function<std::uint32_t()> tick;
  std::chrono::milliseconds guid_wait{0};  // the attach waits this long for the GUID answer
  std::chrono::milliseconds thread_wait{10000};  // for the DB thread to end at the last detach
};

class ServerSync final : public ServerDatabase, public std::enable_shared_from_this<ServerSync> {
 public:
  ServerSync(std::shared_ptr<LocalStore> store, ServerSyncOptions options = {});
  ~ServerSync() override;

  std::uint16_t attach(ServerConnection& server) override;
  void detach(ServerConnection& server) override;
  std::unique_ptr<CSmiHdr> read_out(std::uint16_t index, const CSmiHdr& request) override;
  bool delete_out(std::uint16_t index, const CSmiHdr& request) override;
  bool sync_request(ServerConnection& server, AppletConnection& applet, const CSmiHdr& request) override;
  void server_answer(ServerConnection& server, const CSmiHdr& answer) override;
  void drop_applet(AppletConnection& applet) override;
  void network_error(std::uint32_t reason) override;

  // The registry value name of a table's anchor: "<type>;<name>", the name in double quotes
  // when it holds a semicolon.
  static std::string AnchorName(std::uint32_t type, const std::string& name);
  // Requests still running.
  std::size_t pending() const;

 private:
  struct Request {
    std::uint32_t id = 0;
    std::vector<std::pair<AppletConnection*, std::uint32_t>> references;  // applet, call id
    std::uint32_t type = 0;
    std::string name;
    std::array<char, SMI_ADDRESS_SIZE> origin{};
    std::string key;
    std::uint32_t update = 0;
    std::uint32_t processed = 0;
    std::uint32_t last_progress = 0;
    std::uint32_t processed_at_progress = 0;
    std::uint32_t created = 0;
    std::uint32_t from = 0;           // the position the series started at
    std::uint32_t write_failures = 0;  // the store's failed writes when it started
  };
  using RequestList = std::list<std::unique_ptr<Request>>;

  std::uint32_t now() const;
  // Fills the next DBA_READ of the request; false when the series is over.
  bool build_read(Request& request, std::uint32_t update, std::uint32_t records, bool first, CSmiHdr& out);
  // Continues the series an answer belongs to; false when it belongs to none.
  bool continue_sync(const CSmiHdr& answer, std::uint32_t update, std::uint32_t records);
  // Answers every reference and stores the anchor; the caller holds sync_lock_.
  void complete(Request& request, std::uint32_t error);
  void notify_progress(Request& request);
  std::string anchor_key() const;
  bool read_anchor(const std::string& value, std::uint32_t& update);
  void check_anchors();
  void handle_guid(const CSmiHdr& answer);
  // Domains whose synchronisation series has completed with records (anchor above 0): the local
  // copy answers reads within them.
  bool synchronised(const std::string& domain) const;
  void set_synchronised(const std::string& domain, bool on);
  void db_thread();
  void stop_db_thread();

  std::shared_ptr<LocalStore> store_;
  ServerSyncOptions options_;
  std::atomic<ServerConnection*> server_{nullptr};
  std::string server_name_;
  std::atomic<std::uint16_t> index_{ServerConnection::kNoDatabase};
  bool database_open_ = false;

  mutable std::recursive_mutex sync_lock_;  // requests_
  RequestList requests_;

  std::mutex queue_lock_;  // queue_, stop_
  std::condition_variable queue_changed_;
  std::deque<std::unique_ptr<CSmiHdr>> queue_;
  bool stop_ = false;
  std::thread worker_;
  std::shared_ptr<std::atomic<bool>> worker_done_;

  mutable std::mutex synchronised_lock_;  // synchronised_
  std::set<std::string> synchronised_;

  std::mutex guid_lock_;
  std::condition_variable guid_changed_;
  bool guid_pending_ = false;

  CZyqClient log_{"DB-Sync"};
};

}  // namespace sp
