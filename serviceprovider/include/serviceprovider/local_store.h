// The provider's local journal and correlation store: for every server it synchronises with, a
// copy of that server's journal and correlation records, marked with the server's local index.
// Database transfer files from the servers are applied here; directory reads and journal deletes
// of the client programs are answered here while the database is open; and the store keeps its
// own internal correlation records: each server's local index and database identity (GUID).
//
// Every operation takes the database lock, which is held around the storage layer's own lock.
// Opening and closing belong to the database's lifecycle (the program's): it opens and closes
// `storage()` under `lock()` and counts the users through open_database / close_database.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/zyq_client.h"
#include "serviceprovider/local_storage.h"
#include "serviceprovider/smi_object.h"

namespace sp {

// Database types of a synchronisation, and the erase limit of update-id jumps.
inline constexpr std::uint32_t kUpdateJumpLimit = 500000000;

class LocalStore {
 public:
  LocalStore();
  ~LocalStore();
  LocalStore(const LocalStore&) = delete;
  LocalStore& operator=(const LocalStore&) = delete;

  LocalStorage& storage() { return storage_; }
  std::recursive_mutex& lock() { return lock_; }
  bool is_open();

  // The database's users: open_database is true when the database is open (or disabled) after
  // the call; every successful call needs one close_database. Without a lifecycle installed the
  // storage is opened and closed directly.
  struct Lifecycle {
    std::function<bool()> open;
    std::function<void(bool force)> close;
  };
  void set_lifecycle(Lifecycle lifecycle);
  bool open_database();
  void close_database();

  // The erase-request flag: when set, the provider's main loop erases the database.
  bool erase_requested();
  void request_erase();
  void clear_erase_request();

  // Between begin_batch and end_batch the transfer files applied are committed together (at the
  // latest every kBatchLimit records): one synchronisation series is one transaction, committed
  // before its completion is reported. Every other change is committed at once.
  static constexpr std::uint32_t kBatchLimit = 20000;
  void begin_batch();
  // Commits the batch; false when the commit failed.
  bool end_batch();
  // Failed writes so far (a record not stored, a commit not written). A synchronisation series that
  // saw this count rise may have lost records and must not advance its position.
  std::uint32_t write_failures() const { return write_failures_.load(); }

  // Applies a transfer file (the file object of tag 7 of a DBA_READ answer) for a server and
  // deletes the file. The last update id applied (0 when none or on failure); `count` the
  // records of the file. A record that cannot be stored ends the file and counts as a failed
  // write.
  std::uint32_t read_in(std::uint16_t server, const CSmiHdr& answer, std::uint32_t& count);
  // Directory (correl) reads of clients are answered from the local copy while this is set (the
  // default); off, they all go to the server. Journal reads are always tried locally first, and
  // a journal record the copy lacks is asked from the server.
  void set_answer_directory_reads(bool on) { answer_directory_reads_ = on; }
  // Whether the server's copy of a domain is complete (synchronised); see read_out.
  using SynchronisedDomains = std::function<bool(const std::string& domain)>;
  // A read of a client: the local answer, or null when the request is to go to the server.
  // Without `synchronised` the copy answers every directory read, a miss included. With it, the
  // copy answers only reads that stay within one synchronised domain it holds records of (a miss
  // there is "not found") and exact reads by record id or change number that it finds; every
  // other directory read goes to the server, so that no walk mixes the two databases.
  std::unique_ptr<CSmiHdr> read_out(std::uint16_t server, const CSmiHdr& request,
                                    const SynchronisedDomains& synchronised = {});
  // The copy holds records of the domain.
  bool holds_domain(const std::string& domain);
  // A journal delete of a client, applied locally; true when the request is not to be sent on
  // (it removes the records).
  bool delete_out(std::uint16_t server, const CSmiHdr& request);

  // The server's local index (0 and up); -1 when the database is not open.
  int server_index(const std::string& server);
  std::string local_dbguid(const std::string& server);
  bool set_local_dbguid(const std::string& server, const std::string& guid);
  // The request that asks a server for its database GUID, and the GUID in its answer: false
  // when the answer has no object of tag 7; `guid` set only when the answer carries the record.
  static std::unique_ptr<CSmiHdr> build_guid_request();
  static bool check_guid(std::string& guid, const CSmiHdr& answer);

  // The highest update id of a table (type 1 domain, 2 recipient, 3 originator); 0 when none.
  std::uint32_t max_update_id(const std::string& name, std::uint32_t type);
  // The highest record id of a server's correlation records; 0 when none.
  std::uint32_t max_record_id(std::uint16_t server);
  // Removes every record of a server.
  void purge_server(std::uint16_t server);

 private:
  bool correl_add(std::uint8_t* record);
  bool correl_update(std::uint8_t* record);
  bool journal_add(std::uint8_t* record);
  bool journal_update(std::uint8_t* record);
  bool correl_try_remove_aid(const std::uint8_t* record);
  bool correl_try_remove_c1(const std::uint8_t* record);
  bool journal_try_remove_mid(const std::uint8_t* record);
  // The lowest / highest update id of a server's records in a database; 0xFFFFFFFF / 0 when none.
  std::uint32_t lowest_update(std::uint16_t db, std::uint16_t server);
  std::uint32_t highest_update(std::uint16_t db, std::uint16_t server, bool& any);
  // Deletes a server's records of a database with update ids in [from, below); the count.
  std::uint32_t delete_updates(std::uint16_t db, std::uint16_t server, std::uint32_t from, std::uint64_t below);
  // Internal record by the server name and key name; false when absent.
  bool find_internal(const std::string& server, const char* key_name, std::uint8_t* record);
  bool add_internal(const std::string& server, const char* key_name, const std::string& value);
  std::uint32_t next_internal_update();

  // False (traced and counted) when a file's changes could not be committed.
  bool commit_all();

  std::recursive_mutex lock_;
  LocalStorage storage_;
  bool batching_ = false;
  std::atomic<bool> answer_directory_reads_{true};
  std::uint32_t uncommitted_ = 0;
  std::atomic<std::uint32_t> write_failures_{0};
  Lifecycle lifecycle_;
  int users_ = 0;  // without a lifecycle
  bool erase_requested_ = false;
  CZyqClient log_{"Database"};
};

}  // namespace sp
