/*
 * Keeps a local database in step with a server by reading pages of records from an update id
 * onward. sync_request opens a series or joins an applet to a running one; server_answer queues
 * each answer, and db_thread stores it and calls continue_sync, which asks for the next page or
 * completes the series. complete commits, saves the reached update id in the registry as the
 * anchor for the next series, and notifies the applets. attach must come first, as it opens the
 * store, starts the worker and compares database guids. sync_lock_ guards the open requests,
 * queue_lock_ the answers and stop flag, guid_lock_ the guid wait.
 */
#include "serviceprovider/db_sync.h"

#include <algorithm>
#include <cstring>

#include "serviceprovider/applet_connection.h"
#include "serviceprovider/registry_tree.h"
#include "tpxclient/registry_key.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"
#include "win32/errors.h"

namespace sp {

namespace {

namespace dwire = tpx::wire;

std::atomic<std::uint32_t> g_sync_request_id{0};

// Process-wide request ids: 0 never occurs.
std::uint32_t NextSyncRequestId() {
  // The counter wraps after 0xFFFFFFFF; 0 is skipped because server_answer takes an answer with
  // call id 0 for the guid answer while one is pending.
  std::uint32_t id = ++g_sync_request_id;
  while (id == 0) id = ++g_sync_request_id;
  return id;
}

// build_read also compares against this size: a page with fewer records is the last of its series.
std::uint16_t SyncPageSize(std::uint32_t type) { return type == 1 ? 100 : 50; }

std::string SyncKey(std::uint32_t type, const std::string& name) {
  if (type < 1 || type > 3) return name;
  return std::to_string(type) + ";" + name;
}

// A DbSync notice (completion or progress) for an applet.
std::unique_ptr<CSmiHdr> SyncNotice(std::uint32_t request_type, std::uint32_t type, const std::string& name,
                                    std::uint32_t counter, std::uint32_t update, std::uint32_t error) {
  auto notice = std::make_unique<CSmiHdr>();
  notice->fields().request_type = request_type;
  notice->fields().mode = SMI_ANSWER;
  const tpx::sp::DbSyncRecord r{type, name, counter, update, error};
  const std::vector<std::uint8_t> bytes = r.Write(true);
  notice->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBSYNC, SMI_OBJTYPE_DATA, bytes.data(),
                                              static_cast<std::uint32_t>(bytes.size())));
  return notice;
}

}  // namespace

ServerSync::ServerSync(std::shared_ptr<LocalStore> store, ServerSyncOptions options)
    : store_(std::move(store)), options_(std::move(options)) {
  if (!options_.tick) {
    const auto start = std::chrono::steady_clock::now();
    // The count wraps at 32 bits after about 49 days. Users subtract unsigned values, which stays
    // right across the wrap: 0x10 - 0xFFFFFFF0 = 32 ms.
    options_.tick = [start] {
      return static_cast<std::uint32_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
    };
  }
}

ServerSync::~ServerSync() { stop_db_thread(); }

std::uint32_t ServerSync::now() const { return options_.tick(); }

std::size_t ServerSync::pending() const {
  std::lock_guard<std::recursive_mutex> hold(sync_lock_);
  return requests_.size();
}

// A name with a semicolon is put in quotes, so type 2 and a;b give 2;"a;b". check_anchors takes
// the quotes off again, so both must change together.
std::string ServerSync::AnchorName(std::uint32_t type, const std::string& name) {
  if (name.find(';') != std::string::npos) return std::to_string(type) + ";\"" + name + "\"";
  return std::to_string(type) + ";" + name;
}

std::string ServerSync::anchor_key() const {
  // A server name that would lead the path out of the Server key gets no anchors.
  if (server_name_.empty() || server_name_.find('\\') != std::string::npos) return {};
  return std::string(kServerKey) + "\\" + server_name_;
}

// update is 0 whenever no value can be read, which makes the next series start from the beginning.
// The result only tells whether the key could be opened.
bool ServerSync::read_anchor(const std::string& value, std::uint32_t& update) {
  update = 0;
  const std::string path = anchor_key();
  RegistryKey key;
  if (path.empty() || !key.Open(options_.root ? options_.root : ProviderRegistryRoot(), path.c_str(), false)) {
    log_.debug("Cannot open/create registry hive %s", path.c_str());
    return false;
  }
  if (!key.QueryDWORD(value.c_str(), update)) update = 0;
  return true;
}

// --- Attach and detach ------------------------------------------------------------------------

std::uint16_t ServerSync::attach(ServerConnection& server) {
  server_ = &server;
  server_name_ = server.name();
  log_.SetPrefix(server_name_);
  log_.debug("attaching to database");
  if (!store_->open_database()) return ServerConnection::kNoDatabase;
  // Set before the index is checked, so that detach closes the database even when no usable index
  // was found.
  database_open_ = true;
  const int index = store_->server_index(server_name_);
  if (index < 0 || index >= ServerConnection::kNoDatabase) {
    index_ = ServerConnection::kNoDatabase;
    return index_;
  }
  index_ = static_cast<std::uint16_t>(index);

  log_.debug("starting dbwrite thread");
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    // A former stop_db_thread left this set; without the reset a new worker would end at once.
    stop_ = false;
  }
  worker_done_ = std::make_shared<std::atomic<bool>>(false);
  // The worker's shared_ptr keeps this object alive until db_thread returns, so the object must
  // itself be owned by a shared_ptr, and dropping the outer references does not end the thread:
  // detach or stop_db_thread does.
  worker_ = std::thread([self = shared_from_this(), done = worker_done_] {
    self->db_thread();
    *done = true;
  });

  std::unique_ptr<CSmiHdr> guid = LocalStore::build_guid_request();
  log_.debug("Sending SMI_REQUEST/DBA_READ(guid)");
  {
    std::lock_guard<std::mutex> hold(guid_lock_);
    // Set before the send, because the answer may arrive on another thread before send returns.
    guid_pending_ = true;
  }
  if (std::uint32_t error = server.send(nullptr, *guid)) {
    log_.debug("Could not send SMI_REQUEST/DBA_READ(guid): Network error %u", error);
    std::lock_guard<std::mutex> hold(guid_lock_);
    guid_pending_ = false;
  } else {
    log_.debug("guid request sent; waiting for completion...");
    // The answer is handled when it comes, before any page of a synchronisation (the server
    // answers in order); the attach itself need not wait for a server that may never answer.
    if (options_.guid_wait.count() > 0) {
      std::unique_lock<std::mutex> hold(guid_lock_);
      // The predicate covers an answer that came before the wait began. On a timeout the attach
      // simply goes on.
      guid_changed_.wait_for(hold, options_.guid_wait, [&] { return !guid_pending_; });
    }
  }
  check_anchors();
  return index_;
}

// Compares each saved anchor with the highest update id the store holds and lowers those that are
// ahead, so that records missing locally are read again.
void ServerSync::check_anchors() {
  const std::string path = anchor_key();
  RegistryKey key;
  if (path.empty() || !key.Open(options_.root ? options_.root : ProviderRegistryRoot(), path.c_str(), true)) {
    log_.error("failed to set registry anchor to %s", path.c_str());
    return;
  }
  // Names are collected first and changed afterwards, so that writing values cannot disturb the
  // enumeration by index.
  std::vector<std::string> names;
  for (DWORD i = 0;; ++i) {
    char name[128];
    DWORD size = sizeof name;
    DWORD type = 0;
    if (RegEnumValueA(key.Key(), i, name, &size, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (type == REG_DWORD) names.emplace_back(name, size);
  }
  for (const std::string& value : names) {
    // Accepts names such as 1;x: a type digit from 1 to 3, a semicolon and at least one more
    // character.
    if (value.size() < 3 || value[0] < '1' || value[0] > '3' || value[1] != ';') continue;
    const std::uint32_t type = static_cast<std::uint32_t>(value[0] - '0');
    std::string table = value.substr(2);
    if (table.size() >= 2 && table.front() == '"' && table.back() == '"') table = table.substr(1, table.size() - 2);
    std::uint32_t stored = 0;
    if (!key.QueryDWORD(value.c_str(), stored)) continue;
    const std::uint32_t local = store_->max_update_id(table, type);
    // Both ids must be nonzero: with 40 stored and an empty local table the minimum is 0 and the
    // domain counts as not synchronised.
    if (type == 1) set_synchronised(table, std::min(stored, local) != 0);
    // With 500 stored and 420 local, the anchor goes back to 420 and the next series continues
    // from there.
    if (stored > local) {
      if (key.SetValue(value.c_str(), REG_DWORD, &local, sizeof local))
        log_.debug("set update id for %s to %u", value.c_str(), local);
      else
        log_.error("failed to set update id for %s to %u", value.c_str(), local);
    } else {
      log_.debug("stored update id for %s is <= local database update id; ok", value.c_str());
    }
  }
}

void ServerSync::stop_db_thread() {
  if (!worker_.joinable()) return;
  log_.debug("waiting for dbwrite thread to finish");
  {
    std::lock_guard<std::mutex> hold(queue_lock_);
    // Changed under the lock, so that the worker cannot miss it between testing its condition and
    // going to sleep.
    stop_ = true;
  }
  queue_changed_.notify_all();
  // The wait is bounded: a thread stuck in the store must not stop the provider. It keeps what it
  // uses alive and ends on its own.
  const auto until = std::chrono::steady_clock::now() + options_.thread_wait;
  while (!*worker_done_ && std::chrono::steady_clock::now() < until) {
    std::unique_lock<std::mutex> hold(queue_lock_);
    // The worker sets its done flag only after its last notify, so the wait wakes every 20 ms to
    // look at the flag again.
    queue_changed_.wait_for(hold, std::chrono::milliseconds(20));
  }
  // The last reference may be released on the worker itself, which then runs the destructor; a
  // thread cannot join itself, so it detaches.
  if (*worker_done_ || worker_.get_id() == std::this_thread::get_id()) {
    if (worker_.get_id() == std::this_thread::get_id())
      worker_.detach();
    else
      worker_.join();
  } else {
    log_.error("dbwrite thread did not finish in time; left to end on its own");
    worker_.detach();
  }
}

void ServerSync::detach(ServerConnection& server) {
  (void)server;
  // The worker writes to the store, so it is told to stop before the database is closed.
  stop_db_thread();
  log_.debug("detaching from database");
  if (database_open_) {
    database_open_ = false;
    store_->close_database();
  }
  index_ = ServerConnection::kNoDatabase;
}

// --- Local answers ----------------------------------------------------------------------------

std::unique_ptr<CSmiHdr> ServerSync::read_out(std::uint16_t index, const CSmiHdr& request) {
  // The store asks back for each domain through the callback, which takes synchronised_lock_ on
  // its own for every question.
  return store_->read_out(index, request, [this](const std::string& domain) { return synchronised(domain); });
}

bool ServerSync::synchronised(const std::string& domain) const {
  std::lock_guard<std::mutex> hold(synchronised_lock_);
  return synchronised_.count(domain) != 0;
}

void ServerSync::set_synchronised(const std::string& domain, bool on) {
  std::lock_guard<std::mutex> hold(synchronised_lock_);
  if (on)
    synchronised_.insert(domain);
  else
    synchronised_.erase(domain);
}

bool ServerSync::delete_out(std::uint16_t index, const CSmiHdr& request) {
  return store_->delete_out(index, request);
}

// --- Requests ---------------------------------------------------------------------------------

bool ServerSync::build_read(Request& request, std::uint32_t update, std::uint32_t records, bool first,
                            CSmiHdr& out) {
  // Recorded even when no further page is asked for, because complete saves this value as the
  // anchor.
  request.update = update;
  if (!first) {
    request.processed += records;
    // For type 2, 50 records ask for another page and 49 end the series. The records are already
    // counted in processed by then.
    if (records < SyncPageSize(request.type)) return false;
  }
  if (request.type < 1 || request.type > 3) return false;
  // 0xFFFFFFFF stands for having no local database; the request then has a page size of 1 and
  // other values in its last two words.
  const bool known = update != 0xFFFFFFFFu;
  const std::uint16_t head[] = {0x1011,
                                static_cast<std::uint16_t>(request.type == 1 ? 2 : 1),
                                static_cast<std::uint16_t>(request.type == 1 ? 31 : request.type == 2 ? 3 : 2),
                                68,
                                static_cast<std::uint16_t>(request.type == 1 ? 268 : 2024),
                                0xFFFF,
                                known ? SyncPageSize(request.type) : std::uint16_t{1},
                                64,
                                static_cast<std::uint16_t>(known ? 0xA2 : 0x52),
                                static_cast<std::uint16_t>(known ? 1 : 2)};
  // Ten 16-bit words fill bytes 0 to 19, the name field bytes 20 to 83, and the update id bytes 84
  // to 87.
  std::uint8_t body[88] = {};
  for (std::size_t i = 0; i < std::size(head); ++i) dwire::PutU16(body + 2 * i, head[i]);
  dwire::PutFieldText(body + 20, 64, std::string_view(request.name).substr(0, 63));
  dwire::PutU32(body + 84, update);
  SmiHeader& h = out.fields();
  h.request_type = SMI_DBA_READ;
  h.mode = SMI_REQUEST;
  // The answer carries this id back, and continue_sync finds the request by it.
  h.call_id = request.id;
  h.third_address = request.origin;
  h.recipient = {};
  out.AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, body, sizeof body));
  return true;
}

bool ServerSync::sync_request(ServerConnection& server, AppletConnection& applet, const CSmiHdr& header) {
  const CSmiObj* object = header.FindObject(SMI_OBJTAG_DBSYNC);
  // The record needs 4 bytes of type and 64 bytes of name.
  if (!object || object->is_file() || object->payload().size() < 68) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(object->payload().data());
  const std::uint32_t type = dwire::GetU32(p);
  const std::string name = dwire::GetFieldText(p + 4, 63);

  std::unique_lock<std::recursive_mutex> hold(sync_lock_);
  for (auto it = requests_.begin(); it != requests_.end(); ++it) {
    Request& r = **it;
    if (r.type != type || r.name != name) continue;
    // A request this old is given up: its applets get the timeout notice and a new series starts
    // below. A late answer to the old one no longer finds its id.
    if (now() - r.created > kDbSyncMergeMs) {
      log_.warning("dbsync request timed out: %s", r.key.c_str());
      complete(r, kDbSyncTimedOut);
      requests_.erase(it);
      break;
    }
    // A merged applet causes no traffic of its own; it gets its notice when the running series
    // completes.
    r.references.emplace_back(&applet, header.fields().call_id);
    log_.debug("Merged dbsync request from applet %s", applet.name().c_str());
    return true;
  }
  std::uint32_t update = 0xFFFFFFFFu;
  if (index_ != ServerConnection::kNoDatabase) {
    read_anchor(AnchorName(type, name), update);
    log_.debug("Determined update id for %s = %u", SyncKey(type, name).c_str(), update);
  }
  auto request = std::make_unique<Request>();
  Request& r = *request;
  r.id = NextSyncRequestId();
  r.references.emplace_back(&applet, header.fields().call_id);
  r.type = type;
  r.name = name;
  r.origin = header.fields().third_address;
  r.key = SyncKey(type, name);
  r.created = r.last_progress = now();
  r.from = update;
  // The count at the start; complete compares it with the count at the end to detect a failed
  // write.
  r.write_failures = store_->write_failures();
  CSmiHdr read;
  if (!build_read(r, update, 0, true, read)) return false;
  // Listed before the send, so that an answer arriving during the send finds its request.
  requests_.push_back(std::move(request));
  log_.debug("Sending first dbsync request: %s = %u", r.key.c_str(), update);
  // Once the lock is released another thread may erase the request and leave r dangling, so the id
  // is copied and the request looked up again after a failure.
  const std::uint32_t id = r.id;
  hold.unlock();
  const std::uint32_t error = server.send(nullptr, read);
  if (error == 0) return true;
  hold.lock();
  auto it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& q) { return q->id == id; });
  if (it != requests_.end()) {
    log_.warning("Immediately finished dbsync request: %s = %u", (*it)->key.c_str(), update);
    requests_.erase(it);
  }
  hold.unlock();
  server.close_applets(error);
  return false;
}

bool ServerSync::continue_sync(const CSmiHdr& answer, std::uint32_t update, std::uint32_t records) {
  std::unique_lock<std::recursive_mutex> hold(sync_lock_);
  // An answer with neither a data object nor an error status does not belong to a series.
  if (!answer.FindObject(SMI_OBJTAG_DBAREAD) && answer.fields().status == 0) return false;
  auto it = std::find_if(requests_.begin(), requests_.end(),
                         [&](const auto& q) { return q->id == answer.fields().call_id; });
  if (it == requests_.end()) return false;
  Request& r = **it;
  CSmiHdr next;
  ServerConnection* server = server_;
  // An update id of 0, a missing server or a short page ends the series; otherwise build_read has
  // filled the next request.
  if (update != 0 && server && build_read(r, update, records, false, next)) {
    if (now() - r.last_progress >= kDbSyncProgressMs) notify_progress(r);
    log_.debug("Sending next dbsync request: %s = %u", r.key.c_str(), update);
    const std::uint32_t id = r.id;
    hold.unlock();
    const std::uint32_t error = server->send(nullptr, next);
    if (error == 0) return true;
    hold.lock();
    it = std::find_if(requests_.begin(), requests_.end(), [&](const auto& q) { return q->id == id; });
    // The request was dropped or completed by another thread during the send, so nobody is left to
    // notify here.
    if (it == requests_.end()) return true;
    log_.warning("Immediately finished dbsync request: %s = %u", (*it)->key.c_str(), update);
    complete(**it, error);
    requests_.erase(it);
    return true;
  }
  // Without a server build_read was not called, so the reached position is recorded here.
  if (update != 0 && !server) r.update = update;
  // Taken off the list before the notices go out: the mutex is recursive, and an applet asking
  // again from inside recv_object must not be merged into a finished series.
  std::unique_ptr<Request> done = std::move(*it);
  requests_.erase(it);
  complete(*done, 0);
  return true;
}

// Callers hold sync_lock_ and remove the request from the list themselves.
void ServerSync::complete(Request& r, std::uint32_t error) {
  // What the series stored is committed before anyone is told it is there. A write that failed
  // meanwhile fails the series: its position stays, and the next synchronisation reads from there.
  const bool committed = store_->end_batch();
  // If the series began at 100 and reached 300 but the failure count rose from 2 to 3, the
  // position returns to 100 and the applets get ERROR_DISK_FULL, unless another error was already
  // set.
  const bool lost = index_ != ServerConnection::kNoDatabase &&
                    (!committed || store_->write_failures() != r.write_failures);
  if (lost) {
    log_.error("dbsync request %s failed: the local db could not be written (disk full?); position stays at %u",
               r.key.c_str(), r.from);
    r.update = r.from;
    if (error == 0) error = ERROR_DISK_FULL;
  }
  log_.debug("Completed dbsync request: %s (processed: %u, updid: %u, error: %u)", r.key.c_str(), r.processed,
             r.update, error);
  if (r.type == 1 && error == 0 && r.update != 0) set_synchronised(r.name, true);
  // The anchor is saved after a network error or timeout too: the pages up to r.update are
  // committed, so the next series need not read them again.
  if (index_ != ServerConnection::kNoDatabase && !lost) {
    const std::uint32_t ms = now() - r.created;
    // Tests ms to avoid a division by zero; the product is 64 bits wide, as 5,000,000 records
    // times 1000 would overflow 32 bits.
    if (ms && r.processed)
      log_.debug("%s: %u records in %u.%03u seconds (~%u recs/sec)", r.key.c_str(), r.processed, ms / 1000, ms % 1000,
                 static_cast<std::uint32_t>(std::uint64_t{r.processed} * 1000 / ms));
    else
      log_.debug("%s: %u records in %u.%03u seconds", r.key.c_str(), r.processed, ms / 1000, ms % 1000);
    const std::string path = anchor_key();
    RegistryKey key;
    if (path.empty() || !key.Open(options_.root ? options_.root : ProviderRegistryRoot(), path.c_str(), true) ||
        !key.SetValue(AnchorName(r.type, r.name).c_str(), REG_DWORD, &r.update, sizeof r.update)) {
      // Reported in the log only: the provider shows no window from its threads.
      log_.error("Cannot open/create registry hive %s. WARNING: this can prevent Tpx of finishing database "
                 "synchronization and cause performance degradation. Please check permissions of this entry and its "
                 "subentries.",
                 path.c_str());
    }
  }
  std::unique_ptr<CSmiHdr> notice = SyncNotice(SMI_DBA_SYNC, r.type, r.name, r.processed, r.update, error);
  // The applets are held as plain pointers, so drop_applet must run before one of them goes away.
  for (const auto& [applet, call_id] : r.references) {
    notice->fields().call_id = call_id;
    log_.debug("Notifying applet: %s", applet->name().c_str());
    applet->recv_object(*notice);
  }
}

void ServerSync::notify_progress(Request& r) {
  log_.debug(" >> notify_dbsync_progress()");
  // Reports the records since the last notice, not the total: 300 processed with 100 reported
  // before gives 200.
  std::unique_ptr<CSmiHdr> notice =
      SyncNotice(SMI_DBSYNC_PROGRESS, r.type, r.name, r.processed - r.processed_at_progress, 0, 0);
  r.last_progress = now();
  r.processed_at_progress = r.processed;
  for (const auto& [applet, call_id] : r.references) {
    // Only applets that sent their request with call id 1 receive progress notices.
    if (call_id != 1) {
      log_.debug("Applet does not support dbsync_progress: %s", applet->name().c_str());
      continue;
    }
    notice->fields().call_id = 1;
    log_.debug("Notifying applet: %s", applet->name().c_str());
    applet->recv_object(*notice);
  }
}

void ServerSync::drop_applet(AppletConnection& applet) {
  std::lock_guard<std::recursive_mutex> hold(sync_lock_);
  for (auto it = requests_.begin(); it != requests_.end();) {
    auto& refs = (*it)->references;
    refs.erase(std::remove_if(refs.begin(), refs.end(), [&](const auto& ref) { return ref.first == &applet; }),
               refs.end());
    // Without a listener the series stops at its next answer, and the anchor stays where it was,
    // as complete is not called.
    if (refs.empty()) {
      log_.debug("Erasing dbsync request (no more references)");
      it = requests_.erase(it);
    } else {
      ++it;
    }
  }
}

void ServerSync::network_error(std::uint32_t reason) {
  std::lock_guard<std::recursive_mutex> hold(sync_lock_);
  for (auto& r : requests_) {
    log_.warning("dbsync request terminated because of network disconnect: %s", r->key.c_str());
    // Each applet gets the reason as its error, while the position reached so far is still saved
    // if no write failed.
    complete(*r, reason);
  }
  requests_.clear();
}

// --- Answers of the server --------------------------------------------------------------------

void ServerSync::handle_guid(const CSmiHdr& answer) {
  std::string received;
  LocalStore::check_guid(received, answer);
  const std::string stored = store_->local_dbguid(server_name_);
  if (stored == received) {
    log_.debug("both guids are <%s>", stored.c_str());
  } else {
    log_.debug("<%s> != <%s>", stored.c_str(), received.c_str());
    {
      std::lock_guard<std::mutex> hold(synchronised_lock_);
      synchronised_.clear();  // the copy is of another database
    }
    // A different guid on record has the store asked for an erase, and the new guid is not saved
    // here. With none on record, the server's data is purged first and the received guid then
    // saved.
    if (!stored.empty()) {
      store_->request_erase();
    } else {
      store_->purge_server(index_);
      store_->set_local_dbguid(server_name_, received);
    }
  }
  log_.debug("setting event to continue _start");
  {
    std::lock_guard<std::mutex> hold(guid_lock_);
    // Cleared only after the purge, so that a waiting attach runs check_anchors against the
    // store's new state.
    guid_pending_ = false;
  }
  guid_changed_.notify_all();
}

void ServerSync::server_answer(ServerConnection& server, const CSmiHdr& answer) {
  (void)server;
  if (index_ == ServerConnection::kNoDatabase) {
    // Without a local database the answer only tells the update id the server reached.
    std::uint8_t head[8] = {};
    const CSmiObj* object = answer.FindObject(SMI_OBJTAG_DBAREAD);
    const bool has = object && object->CopyData(head, sizeof head);
    answer.DeleteFiles();
    // With 0 records the page counts as short, so the series completes after this one answer and
    // passes the update id to the applets.
    if (has) continue_sync(answer, dwire::GetU32(head + 4), 0);
    return;
  }
  {
    // Takes guid_lock_ first and queue_lock_ inside it; any other code needing both must keep this
    // order.
    std::lock_guard<std::mutex> hold(guid_lock_);
    if (guid_pending_ && answer.fields().call_id == 0) {
      // handled below, outside the lock
    } else {
      std::lock_guard<std::mutex> queue(queue_lock_);
      if (!stop_) {
        // The worker deletes the answer's files once it has handled the copy. After a stop nobody
        // would, so they are deleted below.
        queue_.push_back(std::make_unique<CSmiHdr>(answer));
        queue_changed_.notify_all();
        return;
      }
      answer.DeleteFiles();
      return;
    }
  }
  // Runs without guid_lock_, which handle_guid takes itself and which is not recursive.
  handle_guid(answer);
}

void ServerSync::db_thread() {
  CZyqClient log("DB-Thread");
  log.SetPrefix(server_name_);
  log.debug("started");
  for (;;) {
    std::unique_ptr<CSmiHdr> answer;
    {
      std::unique_lock<std::mutex> hold(queue_lock_);
      queue_changed_.wait(hold, [&] { return stop_ || !queue_.empty(); });
      // A stop goes before waiting answers; those left are dropped below.
      if (stop_) break;
      answer = std::move(queue_.front());
      queue_.pop_front();
    }
    std::uint32_t records = 0;
    // Called for each answer, while the batch ends only in complete or when the thread ends, so
    // several pages can be committed together.
    store_->begin_batch();
    // Runs without sync_lock_, so that applets can add or drop requests during a slow write.
    const std::uint32_t update = store_->read_in(index_, *answer, records);
    continue_sync(*answer, update, records);
    answer->DeleteFiles();
  }
  // Commits pages of a series that was still open; its anchor has not moved.
  store_->end_batch();
  {
    // Answers still queued at the end are dropped with their files.
    std::lock_guard<std::mutex> hold(queue_lock_);
    for (auto& a : queue_) a->DeleteFiles();
    queue_.clear();
  }
  log.debug("finished");
  queue_changed_.notify_all();
}

}  // namespace sp
