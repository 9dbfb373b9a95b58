/*
 * Keeps a local copy of server records behind one lock: it applies transfer files to the storage,
 * answers read and delete requests from it and reports the highest ids held. read_in checks a file
 * record by record and stores through the add and update helpers, which clear a conflicting record
 * and try again when a write is refused. read_out and delete_out put the server's index in front
 * of keys, because records of several servers share the two files. commit_all makes changes
 * permanent, after each file or, between begin_batch and end_batch, in larger groups.
 * open_database has to come first.
 */
#include "serviceprovider/local_store.h"

#include "local_store_records.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace sp {

using namespace store_records;


LocalStore::LocalStore() = default;
LocalStore::~LocalStore() = default;

bool LocalStore::is_open() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return storage_.is_open();
}

void LocalStore::set_lifecycle(Lifecycle lifecycle) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  lifecycle_ = std::move(lifecycle);
}

// Copies the callback under the lock and calls it after release, so that the callback can wait for
// another thread that needs this lock. Without a callback each success adds one user, and each
// user needs its own close_database.
bool LocalStore::open_database() {
  std::function<bool()> open;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    open = lifecycle_.open;
    if (!open) {
      if (!storage_.Open(false)) return false;
      ++users_;
      return true;
    }
  }
  return open();
}

// Without a callback the last user closes the storage: after two opens the first close only lowers
// users_ from 2 to 1. A surplus call at 0 does nothing.
void LocalStore::close_database() {
  std::function<void(bool)> close;
  {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    close = lifecycle_.close;
    if (!close) {
      if (users_ > 0 && --users_ == 0) storage_.Close();
      return;
    }
  }
  close(false);
}

bool LocalStore::erase_requested() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return erase_requested_;
}

// read_in sets the same flag when update ids do not fit together. It stays set until
// clear_erase_request.
void LocalStore::request_erase() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  erase_requested_ = true;
}

void LocalStore::clear_erase_request() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  erase_requested_ = false;
}

// Until end_batch, read_in leaves its records uncommitted unless kBatchLimit is reached. Batches
// do not nest: one end_batch ends them however often this was called.
void LocalStore::begin_batch() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  batching_ = true;
}

bool LocalStore::end_batch() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  batching_ = false;
  return commit_all();
}

// Tries both databases even if the first commit fails, since each has its own transaction.
// write_failures_ grows by 1 per call, also when both fail. With the storage closed the result is
// true.
bool LocalStore::commit_all() {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  uncommitted_ = 0;
  if (!storage_.is_open()) return true;
  bool ok = true;
  for (const std::uint16_t db : {kDbJournal, kDbCorrel}) {
    if (storage_.Commit(db)) continue;
    log_.error("Cannot commit the local %s db (disk full?): its changes since the last commit are lost",
               db == kDbJournal ? "journal" : "correl");
    ok = false;
  }
  if (!ok) ++write_failures_;
  return ok;
}

// --- Record maintenance -----------------------------------------------------------------------

bool LocalStore::correl_try_remove_aid(const std::uint8_t* record) {
  // True means that no record with this server and id is in the way any more, so not found counts
  // as success; false is left for a failed delete.
  log_.debug("dbx_correl_try_remove_aid: Searching: srv=%u a_id=%u", RecServer(record), RecId(record));
  std::vector<std::uint8_t> found(kCorrelRecordSize);
  const std::vector<std::uint8_t> key = ServerKey(RecServer(record), RecId(record));
  if (!storage_.Find(kDbCorrel, kCorrelById, key.data(), found.data())) {
    log_.debug("dbx_correl_try_remove_aid: Not found");
    return true;
  }
  const std::uint8_t* f = found.data();
  log_.debug("dbx_correl_try_remove_aid: Found: (srv=%u a_id=%u update=%u) d=<%s> cn=<%s> c=<%s> kn=<%s> k=<%s>",
             RecServer(f), RecId(f), RecUpdate(f), StoreText(f + kDomain, 64).c_str(),
             StoreText(f + kClassName, 16).c_str(), StoreText(f + kClassValue, 64).c_str(),
             StoreText(f + kKeyName, 16).c_str(), StoreText(f + kKeyValue, 64).c_str());
  if (!storage_.Remove(kDbCorrel)) {
    log_.warning("dbx_correl_try_remove_aid: Cannot delete record");
    return false;
  }
  log_.debug("dbx_correl_try_remove_aid: Record deleted");
  return true;
}

// Same contract, but the lookup uses the object key cut from the record itself, so the record it
// removes can have another id than the one passed in.
bool LocalStore::correl_try_remove_c1(const std::uint8_t* record) {
  log_.debug("dbx_correl_try_remove_c1: Searching: d=<%s> cn=<%s> c=<%s> kn=<%s>",
             StoreText(record + kDomain, 64).c_str(), StoreText(record + kClassName, 16).c_str(),
             StoreText(record + kClassValue, 64).c_str(), StoreText(record + kKeyName, 16).c_str());
  std::vector<std::uint8_t> found(kCorrelRecordSize);
  const std::vector<std::uint8_t> key = LocalStorage::RecordKey(kDbCorrel, kCorrelByObject, record);
  if (!storage_.Find(kDbCorrel, kCorrelByObject, key.data(), found.data())) {
    log_.debug("dbx_correl_try_remove_c1: Not found");
    return true;
  }
  const std::uint8_t* f = found.data();
  log_.debug("dbx_correl_try_remove_c1: Found: (srv=%u a_id=%u upd=%u) d=<%s> cn=<%s> c=<%s> kn=<%s> k=<%s>",
             RecServer(f), RecId(f), RecUpdate(f), StoreText(f + kDomain, 64).c_str(),
             StoreText(f + kClassName, 16).c_str(), StoreText(f + kClassValue, 64).c_str(),
             StoreText(f + kKeyName, 16).c_str(), StoreText(f + kKeyValue, 64).c_str());
  if (!storage_.Remove(kDbCorrel)) {
    log_.error("dbx_correl_try_remove_c1: Cannot delete record");
    return false;
  }
  log_.debug("dbx_correl_try_remove_c1: Record deleted");
  return true;
}

// Journal counterpart by server and mid. The Remove acts on the record that the Find before it
// reached, so no other positioning call may come between them.
bool LocalStore::journal_try_remove_mid(const std::uint8_t* record) {
  log_.debug("dbx_journal_try_remove_mid: Searching: mid=%u", RecId(record));
  std::vector<std::uint8_t> found(kJournalRecordSize);
  const std::vector<std::uint8_t> key = ServerKey(RecServer(record), RecId(record));
  if (!storage_.Find(kDbJournal, kJournalByMid, key.data(), found.data())) {
    log_.debug("dbx_journal_try_remove_mid: Not found");
    return true;
  }
  log_.debug("dbx_journal_try_remove_mid: Found: (srv=%u mid=%u update=%u)", RecServer(found.data()),
             RecId(found.data()), RecUpdate(found.data()));
  if (!storage_.Remove(kDbJournal)) {
    log_.warning("dbx_journal_try_remove_mid: Cannot delete record");
    return false;
  }
  log_.debug("dbx_journal_try_remove_mid: Record deleted");
  return true;
}

// A refused add is treated as a clash on the object key: the stored record with that key is
// deleted and the add is tried once more. If id 75 holds the object and it arrives again as id
// 120, 75 goes and 120 takes its place.
bool LocalStore::correl_add(std::uint8_t* record) {
  if (storage_.Add(kDbCorrel, record)) return true;
  log_.warning("dbx_correl_add: Cannot add record (a_id=%u, db-index=%u). Trying to recover...", RecId(record),
               RecServer(record));
  if (!correl_try_remove_c1(record)) {
    log_.error("dbx_correl_add: Record not found. No delete/add recovery possible");
    return false;
  }
  if (storage_.Add(kDbCorrel, record)) {
    log_.debug("dbx_correl_add: Recovery succeeded.");
    return true;
  }
  log_.error("dbx_correl_add: Cannot add record after delete. Recovery failed.");
  return false;
}

// Rewrites the current record, so the caller must have just found it, as read_in does. If that
// fails, the records with the same id and with the same object key are both removed, since either
// could block the add. A blocker that stays makes the add fail, which is then reported.
bool LocalStore::correl_update(std::uint8_t* record) {
  if (storage_.Write(kDbCorrel, record)) return true;
  log_.warning("dbx_correl_update: Cannot write record (a_id=%u, db-index=%u). Trying to recover...", RecId(record),
               RecServer(record));
  correl_try_remove_aid(record);
  correl_try_remove_c1(record);
  if (storage_.Add(kDbCorrel, record)) {
    log_.debug("dbx_correl_update: Recovery succeeded.");
    return true;
  }
  log_.error("dbx_correl_update: Cannot add record after delete. Recovery failed.");
  return false;
}

bool LocalStore::journal_add(std::uint8_t* record) {
  if (storage_.Add(kDbJournal, record)) return true;
  log_.warning("dbx_journal_add: Cannot add record (mid=%u, db-index=%u). Trying to recover...", RecId(record),
               RecServer(record));
  if (!journal_try_remove_mid(record)) {
    log_.error("dbx_journal_add: Record not found. No delete/add recovery possible");
    return false;
  }
  if (storage_.Add(kDbJournal, record)) {
    log_.debug("dbx_journal_add: Recovery succeeded.");
    return true;
  }
  log_.error("dbx_journal_add: Cannot add record after delete. Recovery failed.");
  return false;
}

// Needs the record as the current one, like correl_update; the fallback deletes by mid and adds
// anew.
bool LocalStore::journal_update(std::uint8_t* record) {
  if (storage_.Write(kDbJournal, record)) return true;
  journal_try_remove_mid(record);
  if (storage_.Add(kDbJournal, record)) {
    log_.debug("dbx_journal_update: Recovery succeeded.");
    return true;
  }
  log_.error("dbx_journal_update: Cannot add record after delete. Recovery failed.");
  return false;
}

// --- Update ids -------------------------------------------------------------------------------

std::uint32_t LocalStore::lowest_update(std::uint16_t db, std::uint16_t server) {
  // Update id 0 gives the server's smallest key. It is looked up itself first, because Next
  // returns only what follows: with ids 40 and 57 the result is 40. If the next entry belongs to
  // another server, 0xFFFFFFFF stands for none.
  const std::uint16_t index = db == kDbJournal ? kJournalByServerUpdate : kCorrelByServerUpdate;
  std::vector<std::uint8_t> key = ServerKey(server, 0);
  std::vector<std::uint8_t> record(LocalStorage::RecordLength(db));
  if (storage_.Find(db, index, key.data(), record.data())) return 0;
  if (storage_.Next(db, index, key.data(), record.data()) && RecServer(record.data()) == server)
    return RecUpdate(record.data());
  return 0xFFFFFFFFu;
}

// Mirror of lowest_update, stepping back from the largest possible key. any separates a server
// without records (false, result 0) from one whose highest id is 0.
std::uint32_t LocalStore::highest_update(std::uint16_t db, std::uint16_t server, bool& any) {
  const std::uint16_t index = db == kDbJournal ? kJournalByServerUpdate : kCorrelByServerUpdate;
  std::vector<std::uint8_t> key = ServerKey(server, 0xFFFFFFFFu);
  std::vector<std::uint8_t> record(LocalStorage::RecordLength(db));
  any = true;
  if (storage_.Find(db, index, key.data(), record.data())) return 0xFFFFFFFFu;
  if (storage_.Previous(db, index, key.data(), record.data()) && RecServer(record.data()) == server)
    return RecUpdate(record.data());
  any = false;
  return 0;
}

// Deletes ids starting at from and ending before below. With from 10, below 20 and ids 12, 15 and
// 20 it deletes 12 and 15 and stops at 20. below has 64 bits so that 0x100000000 can take in id
// 0xFFFFFFFF.
std::uint32_t LocalStore::delete_updates(std::uint16_t db, std::uint16_t server, std::uint32_t from,
                                         std::uint64_t below) {
  const std::uint16_t index = db == kDbJournal ? kJournalByServerUpdate : kCorrelByServerUpdate;
  std::vector<std::uint8_t> record(LocalStorage::RecordLength(db));
  std::uint32_t deleted = 0;
  for (std::uint64_t u = from; u < below;) {
    std::vector<std::uint8_t> key = ServerKey(server, static_cast<std::uint32_t>(u));
    bool found = storage_.Find(db, index, key.data(), record.data());
    if (!found) found = storage_.Next(db, index, key.data(), record.data());
    if (!found || RecServer(record.data()) != server || RecUpdate(record.data()) >= below) break;
    if (storage_.Remove(db)) ++deleted;
    // Goes on behind the record seen whether or not it was removed, so one that cannot be deleted
    // does not hold the loop. In 64 bits the step after 0xFFFFFFFF does not wrap to 0.
    u = std::uint64_t{RecUpdate(record.data())} + 1;
  }
  return deleted;
}

// --- Applying transfer files ------------------------------------------------------------------

std::uint32_t LocalStore::read_in(std::uint16_t server, const CSmiHdr& answer, std::uint32_t& count) {
  // Checks the file, deletes what the server has dropped, then stores record by record. Returns
  // the update id of the last record handled and sets count to the number in the head. A failure
  // gives 0 for both, and so does a file without records.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  count = 0;
  const CSmiObj* object = answer.FindObject(SMI_OBJTAG_DBAREAD);
  if (!object || !object->is_file()) {
    log_.debug("read_in: no or invalid file object");
    return 0;
  }
  if (object->payload().empty()) {
    log_.debug("read_in: no file in object");
    return 0;
  }
  const std::string path = StoreNativePath(object->payload());
  // The file is gone when this returns, whatever happened.
  struct Removal {
    std::string path;
    std::FILE* file = nullptr;
    ~Removal() {
      if (file) std::fclose(file);
      std::remove(path.c_str());
    }
  } removal{path};
  removal.file = std::fopen(path.c_str(), "rb");
  if (!removal.file) {
    log_.error("Cannot open file <%s>", object->payload().c_str());
    return 0;
  }
  if (!storage_.is_open()) {
    log_.warning("Cannot dispatch incoming data: database not open");
    return 0;
  }
  std::FILE* in = removal.file;
  std::uint8_t head[kDbHeaderSize];
  if (std::fread(head, 1, sizeof head, in) != sizeof head) {
    log_.error("Cannot read database header <%s>", object->payload().c_str());
    return 0;
  }
  if (swire::GetU16(head) != kTagDbHeader) {
    log_.error("Database header tag != TAG_DB_HEADER");
    return 0;
  }
  const std::uint16_t type = swire::GetU16(head + 2);
  const std::uint16_t records = swire::GetU16(head + 4);
  const std::uint32_t server_low = swire::GetU32(head + 8);
  bool any_correl = false, any_journal = false;
  // Taken before the cleanup and the new records change the database, because the jump test on the
  // first record compares with the earlier state.
  const std::uint32_t top_correl = highest_update(kDbCorrel, server, any_correl);
  const std::uint32_t top_journal = highest_update(kDbJournal, server, any_journal);
  log_.debug("max local correl update id: %u", any_correl ? top_correl : 0xFFFFFFFFu);
  log_.debug("max local journal update id: %u", any_journal ? top_journal : 0xFFFFFFFFu);
  if (type != kDbJournal && type != kDbCorrel) {
    log_.error("Database header type %u != REC_JOURNAL or REC_CORREL", type);
    return 0;
  }
  const bool correl = type == kDbCorrel;
  const char* what = correl ? "correl" : "journal";
  if (!storage_.Begin(type)) return 0;
  // Without a batch every file is one transaction; in a batch the records stay uncommitted until
  // the batch ends or grows too large.
  struct Commit {
    LocalStore& store;
    std::uint16_t db;
    // Runs on every return below, errors included, so outside a batch the records stored before a
    // bad one are committed too. Being declared after removal, it is destroyed first, and the
    // commit comes before the file is deleted.
    ~Commit() {
      if (!store.batching_ || store.uncommitted_ >= kBatchLimit) store.commit_all();
    }
  } commit{*this, type};

  // Cleanup of records the server no longer has.
  const std::uint32_t local_low = lowest_update(type, server);
  // 0xFFFFFFFF means no local records. With local low 100 and server low 150, ids 100 to 149 are
  // deleted. A gap above kUpdateJumpLimit deletes nothing here and asks for an erase instead.
  if (local_low != 0xFFFFFFFFu && local_low < server_low) {
    if (server_low - local_low <= kUpdateJumpLimit) {
      log_.debug("The local %s db needs a cleanup (server low update id %u > local low update id %u)", what,
                 server_low, local_low);
      const std::uint32_t n = delete_updates(type, server, local_low, server_low);
      log_.debug(correl ? "%u records deleted from local correlation" : "%u records deleted from local journal db", n);
    } else {
      log_.warning("delta between low local %s update id and low server %s update id too large", what, what);
      log_.warning("%u - %u > %u", server_low, local_low, kUpdateJumpLimit);
      erase_requested_ = true;
    }
  }

  const auto started = std::chrono::steady_clock::now();
  const std::size_t length = LocalStorage::RecordLength(type);
  const std::uint16_t by_id = correl ? kCorrelById : kJournalByMid;
  std::vector<std::uint8_t> data(4096);
  std::vector<std::uint8_t> found(length);
  std::uint32_t first = 0, last = 0;
  std::uint32_t applied = 0;
  for (std::uint32_t i = 0; i < records; ++i) {
    std::uint8_t rh[kDbRecordHeadSize];
    if (std::fread(rh, 1, sizeof rh, in) != sizeof rh) {
      log_.error("Cannot read database record #%u", i);
      return 0;
    }
    if (swire::GetU16(rh) != kTagDbRecord) {
      log_.error("Database record tag #%u != TAG_DB_RECORD", i);
      return 0;
    }
    const std::uint16_t record_type = swire::GetU16(rh + 2);
    const std::uint16_t record_length = swire::GetU16(rh + 4);
    // Tested before the read, since the data buffer has just 4096 bytes.
    if (record_length > 4096) {
      log_.error("Database record is too long (%u)", record_length);
      return 0;
    }
    if (std::fread(data.data(), 1, record_length, in) != record_length) {
      log_.error("Cannot read record data #%u", i);
      return 0;
    }
    if (record_type != type) {
      log_.error("Database record type does not match database header type");
      return 0;
    }
    if (record_length != length) {
      // A record of another layout cannot be stored; the rest of the file is still applied.
      log_.error("Database record #%u has length %u instead of %u", i, record_length, static_cast<unsigned>(length));
      // The bytes of this record are already consumed, so the stream stands at the next record
      // head.
      continue;
    }
    std::uint8_t* r = data.data();
    // The local server index replaces the one in the file, so the stored record is found under the
    // ServerKey values that lookups and purge_server use.
    swire::PutU16(r + rec::kServer, server);
    const std::uint32_t update = RecUpdate(r);
    // Only the first record is tested. The jump test also needs local records, since a first fill
    // may start at any id, and update > top keeps the unsigned difference from wrapping. Setting
    // the flag does not stop the records from being applied.
    if (i == 0) {
      const std::uint32_t top = correl ? top_correl : top_journal;
      if (update == 0xFFFFFFFFu) {
        log_.warning("the servers max %s update id (%u) is too high - server db probably corrupted", what, update);
        log_.warning("maximum allowed value: %u", 0xFFFFFFFEu);
        erase_requested_ = true;
      } else if (update > top && update - top > kUpdateJumpLimit && (correl ? any_correl : any_journal)) {
        log_.warning("delta between server %s update id and local %s update id is too large", what, what);
        log_.warning("%u - %u > %u", update, top, kUpdateJumpLimit);
        erase_requested_ = true;
      }
      first = update;
    }
    last = update;
    ++applied;
    ++uncommitted_;
    const std::vector<std::uint8_t> key = ServerKey(server, RecId(r));
    // The lookup also makes the record current, which correl_update and journal_update rely on; no
    // other storage call may come between.
    const bool stored = storage_.Find(type, by_id, key.data(), found.data());
    bool written = true;
    // An unknown correl record is left out only if its flags are exactly 1; with flags 3 it would
    // be added. A stored one is updated whatever its flags are.
    if (correl) {
      if (stored)
        written = correl_update(r);
      else if (RecFlags(r) != 1)
        written = correl_add(r);
    } else {
      // For the journal a bit test decides: an unknown record with a kJournalNotStored bit is left
      // out, whatever other flags it has.
      if (stored)
        written = journal_update(r);
      else if (!(RecFlags(r) & kJournalNotStored))
        written = journal_add(r);
    }
    if (!written) {
      // The rest of the file is not applied: the series fails and is read again from its position.
      log_.error("Cannot store %s record #%u (update id %u) in the local db: file not applied", what, i, update);
      ++write_failures_;
      return 0;
    }
  }
  count = records;
  if (applied) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    log_.debug("Wrote %u records (update-id:%u..%u) in %u.%03u secs", applied, first, last,
               static_cast<unsigned>(ms / 1000), static_cast<unsigned>(ms % 1000));
  }
  return last;
}

// --- Local answers ----------------------------------------------------------------------------

namespace {

// How a directory read relates to the local copy, which holds whole synchronised domains.
enum class StoreDirectoryRead {
  kOneDomain,   // stays within the domain at the front of its key
  kExactById,   // one record by its id or change number
  kManyDomains, // may cross domains: walks by id, open reads, domain prefixes
};

constexpr std::uint16_t kStoreReadExact = 0x1, kStoreReadPrefix = 0x2;
constexpr std::size_t kStoreDomainField = 64;

StoreDirectoryRead StoreClassifyDirectoryRead(const std::uint8_t* p, std::size_t size, std::string& domain) {
  const std::uint16_t index = swire::GetU16(p + 4), key_length = swire::GetU16(p + 6);
  const std::uint16_t match = swire::GetU16(p + 14), flags = swire::GetU16(p + 16);
  // In these indexes the key starts with the 64-byte domain. The other correl keys start with the
  // server index and an id, so the request does not tell which domain it concerns.
  const bool by_domain = index == 6 || index == 7 || index == 8 || index == kCorrelByDomainUpdate || index == 35;
  if (!by_domain) return (flags & kStoreReadExact) ? StoreDirectoryRead::kExactById : StoreDirectoryRead::kManyDomains;
  if (key_length < kStoreDomainField || size < 20 + kStoreDomainField) return StoreDirectoryRead::kManyDomains;
  // A prefix read stays in one domain only if the prefix covers the whole field: match 64 does,
  // while match 10 could run into other domains with the same start.
  const bool within = (flags & kStoreReadExact) || ((flags & kStoreReadPrefix) && !(flags & 0x4) && match >= kStoreDomainField);
  if (!within) return StoreDirectoryRead::kManyDomains;
  const char* key = reinterpret_cast<const char*>(p + 20);
  domain.assign(key, strnlen(key, kStoreDomainField));
  return StoreDirectoryRead::kOneDomain;
}

}  // namespace

// A domain counts as held when its highest update id is not 0; the empty name is never held.
bool LocalStore::holds_domain(const std::string& domain) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  return !domain.empty() && max_update_id(domain, 1) != 0;
}

std::unique_ptr<CSmiHdr> LocalStore::read_out(std::uint16_t server, const CSmiHdr& request,
                                              const SynchronisedDomains& synchronised) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) {
    log_.debug("Cannot dispatch outgoing data: database not open");
    return nullptr;
  }
  const CSmiObj* object = request.FindObject(SMI_OBJTAG_DBAREAD);
  if (!object) {
    log_.error("read_out: no object");
    return nullptr;
  }
  if (object->is_file() || object->payload().size() <= 20 || object->payload().size() > kMaxRequestObject) {
    log_.error("read_out: invalid object length %u for DB_REQUEST_READ", static_cast<unsigned>(object->payload().size()));
    return nullptr;
  }
  std::string body = object->payload();
  auto* p = reinterpret_cast<std::uint8_t*>(body.data());
  const std::uint16_t db = swire::GetU16(p + 2), index = swire::GetU16(p + 4);
  if (db != kDbJournal && !answer_directory_reads_) return nullptr;
  // Within a domain the copy holds, the copy answers and a miss is "not found"; every other
  // directory read goes to the server whole, so that a walk never continues in the other database.
  bool miss_answered = db != kDbJournal;
  // Without the synchronised callback nothing is classified, and the copy answers directory reads
  // itself, misses included.
  if (db != kDbJournal && synchronised) {
    std::string domain;
    switch (StoreClassifyDirectoryRead(p, body.size(), domain)) {
      case StoreDirectoryRead::kOneDomain:
        // The domain must be reported as synchronised and also have records here; otherwise a miss
        // would not prove that the record does not exist.
        if (!synchronised(domain) || !holds_domain(domain)) return nullptr;
        break;
      case StoreDirectoryRead::kExactById:
        miss_answered = false;  // a record of a domain the copy does not hold
        break;
      case StoreDirectoryRead::kManyDomains:
        return nullptr;
    }
  }
  // These are the indexes whose local key begins with the server index, which the client's key
  // lacks. A request with another marker stays as it is and is refused by Read.
  const bool by_server = swire::GetU16(p) == 0x1011 &&
                         ((db == kDbJournal && (index == 1 || index == 13 || index == 16 || index == 25)) ||
                          (db == kDbCorrel && (index == 5 || index == 14)));
  if (by_server) {
    // Only this server's records: its index in front of the key, matched as a prefix.
    std::string rewritten = body.substr(0, 20);
    auto* q = reinterpret_cast<std::uint8_t*>(rewritten.data());
    // The two new bytes lengthen both the key and its compared part. Key length 4, match 0 and
    // flags 0x24 become 6, 2 and 0x22.
    swire::PutU16(q + 6, static_cast<std::uint16_t>(swire::GetU16(q + 6) + 2));
    swire::PutU16(q + 14, static_cast<std::uint16_t>(swire::GetU16(q + 14) + 2));
    std::uint16_t flags = swire::GetU16(q + 16);
    // With 0x4, CheckKey would accept any key and the walk could run into another server's
    // records; 0x2 with the server index in the prefix ends it there.
    if (flags & 0x4) flags = static_cast<std::uint16_t>((flags & ~0x4) | 0x2);
    swire::PutU16(q + 16, flags);
    std::uint8_t srv[2];
    swire::PutU16(srv, server);
    rewritten.append(reinterpret_cast<const char*>(srv), 2);
    rewritten.append(body, 20, std::string::npos);
    body = std::move(rewritten);
  }
  CSmiHdr local;
  local.fields() = request.fields();
  local.fields().object_count = 0;
  local.AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, body.data(),
                                            static_cast<std::uint32_t>(body.size())));
  bool found = false;
  // The store's own records (server index 0xFFFF) are never shown to clients.
  std::unique_ptr<CSmiHdr> answer = storage_.Read(local, found, kInternalServer);
  if (!answer) {
    log_.error("read_out(): no smi header from DBX_A_Read()");
    return nullptr;
  }
  if (!found && !miss_answered) {
    log_.debug(db == kDbJournal ? "read_out(): REC_JOURNAL not found in local database"
                                : "read_out(): REC_CORREL not found in local database");
    // Read may have written a temporary file whose path only this answer knows, so the file is
    // deleted before the answer is dropped.
    answer->DeleteFiles();
    return nullptr;
  }
  return answer;
}

// Repeats a client's delete on the local journal. The result does not tell whether the local part
// worked: it is true for a set word of 0xFFFF and for a malformed request, otherwise false.
bool LocalStore::delete_out(std::uint16_t server, const CSmiHdr& request) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  const CSmiObj* object = request.FindObject(SMI_OBJTAG_DBADEL);
  if (!object) {
    log_.error("delete_out: no object");
    return true;
  }
  const std::string& body = object->payload();
  if (object->is_file() || body.size() <= 16 || body.size() > kMaxRequestObject) {
    log_.error("delete_out: invalid object length %u for DB_REQUEST_DELETE", static_cast<unsigned>(body.size()));
    return true;
  }
  const auto* p = reinterpret_cast<const std::uint8_t*>(body.data());
  const std::uint16_t set = swire::GetU16(p + 10);
  const bool removes = set == 0xFFFF;
  if (!storage_.is_open()) {
    log_.debug("Cannot dispatch outgoing data: database not open");
    return removes;
  }
  const std::uint16_t count = swire::GetU16(p + 12);
  // Only journal deletes by mid with 4-byte keys are applied here; other requests change nothing
  // locally and just produce the return value.
  if (swire::GetU16(p) == 0x1011 && swire::GetU16(p + 2) == kDbJournal && swire::GetU16(p + 4) == kJournalByMid &&
      swire::GetU16(p + 6) == 4 && body.size() >= 16 + std::size_t{count} * 4) {
    // Each 4-byte mid becomes a 6-byte key with the server index in front: 3 keys grow from 16 +
    // 12 = 28 to 16 + 18 = 34 bytes.
    std::vector<std::uint8_t> local(16 + std::size_t{count} * 6);
    std::memcpy(local.data(), p, 16);
    swire::PutU16(local.data() + 6, 6);
    for (std::uint16_t i = 0; i < count; ++i) {
      swire::PutU16(local.data() + 16 + i * 6, server);
      std::memcpy(local.data() + 16 + i * 6 + 2, p + 16 + i * 4, 4);
    }
    CSmiHdr req;
    req.fields() = request.fields();
    req.fields().object_count = 0;
    req.AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBADEL, SMI_OBJTYPE_DATA, local.data(),
                                            static_cast<std::uint32_t>(local.size())));
    storage_.Delete(req);
    // A delete the client was told about is kept even when the process ends now.
    commit_all();
  }
  return removes;
}

// --- Queries of the synchronisation -----------------------------------------------------------

std::uint32_t LocalStore::max_update_id(const std::string& name, std::uint32_t type) {
  // type picks the index: 1 is correl by domain, 2 journal by recipient, 3 journal by originator.
  // Another type, a closed storage or a name without records gives 0.
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open() || type < 1 || type > 3) return 0;
  const std::uint16_t db = type == 1 ? kDbCorrel : kDbJournal;
  const std::uint16_t index = type == 1 ? kCorrelByDomainUpdate : type == 2 ? kJournalByRecipient : kJournalByOriginator;
  // Starts at the largest key the name can have and steps back once, which reaches the name's
  // highest entry or, if it has none, an entry of a smaller name.
  std::vector<std::uint8_t> key = NameKey(name, 0xFFFFFFFFu);
  std::vector<std::uint8_t> record(LocalStorage::RecordLength(db));
  if (storage_.Find(db, index, key.data(), record.data())) return 0xFFFFFFFFu;
  if (!storage_.Previous(db, index, key.data(), record.data())) return 0;
  std::vector<std::uint8_t> wanted = NameKey(name, 0);
  // Previous has put the reached key into key; comparing the 64 name bytes and not the update id
  // rejects an entry of another name.
  if (std::memcmp(key.data(), wanted.data(), 64) != 0) return 0;
  return RecUpdate(record.data());
}

// Works like highest_update but on the correl id index; journal records are not considered, and 0
// stands for no records.
std::uint32_t LocalStore::max_record_id(std::uint16_t server) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) return 0;
  std::vector<std::uint8_t> key = ServerKey(server, 0xFFFFFFFFu);
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  if (storage_.Find(kDbCorrel, kCorrelById, key.data(), record.data())) return 0xFFFFFFFFu;
  if (storage_.Previous(kDbCorrel, kCorrelById, key.data(), record.data()) && RecServer(record.data()) == server)
    return RecId(record.data());
  return 0;
}

// Commits after each database, so a failure in the journal does not undo the correl part. This
// also commits what a running batch has pending.
void LocalStore::purge_server(std::uint16_t server) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) return;
  for (std::uint16_t db : {kDbCorrel, kDbJournal}) {
    storage_.Begin(db);
    // The end lies one above the largest 32-bit id, so 0xFFFFFFFF itself is included.
    const std::uint32_t n = delete_updates(db, server, 0, 0x100000000ull);
    commit_all();
    log_.debug(db == kDbCorrel ? "%u correl records deleted" : "%u journal records deleted", n);
  }
}

}  // namespace sp
