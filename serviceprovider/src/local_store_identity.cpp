// The store's internal records: each server's local index and database GUID.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "serviceprovider/local_store.h"
#include "local_store_records.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace sp {

using namespace store_records;

// --- Server identity --------------------------------------------------------------------------

bool LocalStore::find_internal(const std::string& server, const char* key_name, std::uint8_t* record) {
  // Looks up one internal record by its exact key. The key's four fields of 64, 16, 64 and 16
  // bytes add up to 160 and have the same order and widths as the record from kDomain up to
  // kKeyValue. Neither this method nor add_internal takes lock_; the methods that call them hold
  // it and have checked that the storage is open.
  std::vector<std::uint8_t> key(160);
  PutStoreText(key.data(), 64, kInternalDomain);
  PutStoreText(key.data() + 64, 16, kInternalClass);
  PutStoreText(key.data() + 80, 64, server);
  PutStoreText(key.data() + 144, 16, key_name);
  return storage_.Find(kDbCorrel, kCorrelByObject, key.data(), record);
}

// Gives the next update number within the internal domain, by stepping back from the largest
// possible key to the last record in use. With 41 as the highest number it returns 42, and with no
// internal record it returns 1.
std::uint32_t LocalStore::next_internal_update() {
  std::vector<std::uint8_t> key = NameKey(kInternalDomain, 0xFFFFFFFFu);
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  // A record that already holds 0xFFFFFFFF leaves no higher number, and adding one would wrap, so
  // 0 is returned.
  if (storage_.Find(kDbCorrel, kCorrelByDomainUpdate, key.data(), record.data())) return 0;
  // Stepping back can land on a record of another domain when the internal one has none, so the
  // domain must be compared before the number is used.
  if (storage_.Previous(kDbCorrel, kCorrelByDomainUpdate, key.data(), record.data()) &&
      StoreText(record.data() + kDomain, 64) == kInternalDomain)
    return RecUpdate(record.data()) + 1;
  return 1;
}

// Adds a record without looking for an existing one, so callers try find_internal first.
bool LocalStore::add_internal(const std::string& server, const char* key_name, const std::string& value) {
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  // Ids are counted separately under kInternalServer. The largest key for that server leads back
  // to its last id, and the server check rejects a neighbour that belongs to another index.
  std::vector<std::uint8_t> key = ServerKey(kInternalServer, 0xFFFFFFFFu);
  std::uint32_t id = 1;
  if (storage_.Previous(kDbCorrel, kCorrelById, key.data(), record.data()) && RecServer(record.data()) == kInternalServer)
    id = RecId(record.data()) + 1;
  // Previous may have filled the buffer with a neighbouring record, whose bytes would otherwise
  // end up in fields not set below.
  std::fill(record.begin(), record.end(), 0);
  std::uint8_t* r = record.data();
  swire::PutU32(r + rec::kId, id);
  swire::PutU32(r + rec::kUpdate, next_internal_update());
  swire::PutU16(r + rec::kServer, kInternalServer);
  PutStoreText(r + kDomain, 64, kInternalDomain);
  PutStoreText(r + kClassName, 16, kInternalClass);
  PutStoreText(r + kClassValue, 64, server);
  PutStoreText(r + kKeyName, 16, key_name);
  PutStoreText(r + kKeyValue, 64, value);
  const bool added = storage_.Add(kDbCorrel, r);
  // Runs after a failed Add too; the result reports only whether the record was added.
  commit_all();
  return added;
}

// Returns the index stored for a server, or assigns and stores the next one on first request. The
// result is -1 while the database is not open. The lock is held from lookup to add, so two threads
// cannot give out the same index.
int LocalStore::server_index(const std::string& server) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) return -1;
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  if (find_internal(server, kIndexKeyName, record.data()))
    return std::atoi(StoreText(record.data() + kKeyValue, 64).c_str());
  // One more than the highest index given so far.
  std::vector<std::uint8_t> key(224, 0xFF);
  // In this index the key name comes directly after the class. The remaining 128 bytes stay 0xFF
  // and sort after any stored text, so Previous arrives at the last DBINDEX record.
  PutStoreText(key.data(), 64, kInternalDomain);
  PutStoreText(key.data() + 64, 16, kInternalClass);
  PutStoreText(key.data() + 80, 16, kIndexKeyName);
  // Stays 0 if the record found is not an index record, so the first server gets index 0.
  int index = 0;
  if (storage_.Previous(kDbCorrel, kCorrelByKeyValue, key.data(), record.data()) &&
      StoreText(record.data() + kDomain, 64) == kInternalDomain &&
      StoreText(record.data() + kClassName, 16) == kInternalClass &&
      StoreText(record.data() + kKeyName, 16) == kIndexKeyName)
    index = std::atoi(StoreText(record.data() + kKeyValue, 64).c_str()) + 1;
  char text[16];
  // The padding makes text order agree with number order: "00009" sorts before "00010", whereas
  // "10" would sort before "9" and hide the highest index. This holds up to 99999.
  std::snprintf(text, sizeof text, "%05d", index);
  if (!add_internal(server, kIndexKeyName, text)) {
    log_.error("Cannot add correl record (server index) to database.");
    return 0;
  }
  log_.info("Assigned index <%s> to server <%s>", text, server.c_str());
  return index;
}

// An empty result means either a closed database or no stored guid; only the log tells them apart.
// Nothing is created here.
std::string LocalStore::local_dbguid(const std::string& server) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) {
    log_.error("db::local_dbguid(\"%s\"): database not open", server.c_str());
    return {};
  }
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  if (!find_internal(server, kGuidKeyName, record.data())) {
    log_.error("db::local_dbguid(\"%s\"): guid not found", server.c_str());
    return {};
  }
  return StoreText(record.data() + kKeyValue, 64);
}

// Replaces the stored guid if the server has one, and otherwise adds a record for it.
bool LocalStore::set_local_dbguid(const std::string& server, const std::string& guid) {
  std::lock_guard<std::recursive_mutex> hold(lock_);
  if (!storage_.is_open()) {
    log_.error("db::set_local_dbguid(\"%s\",\"%s\"): database not open", server.c_str(), guid.c_str());
    return false;
  }
  std::vector<std::uint8_t> record(kCorrelRecordSize);
  if (find_internal(server, kGuidKeyName, record.data())) {
    // find_internal has read the whole record, so its id and key fields are written back
    // unchanged. A guid longer than 63 characters is cut.
    PutStoreText(record.data() + kKeyValue, 64, guid);
    // A changed record takes a new update number, which places it after all other internal records
    // in update order.
    swire::PutU32(record.data() + rec::kUpdate, next_internal_update());
    const bool written = storage_.Write(kDbCorrel, record.data());
    commit_all();
    if (!written) {
      log_.error("Cannot write correl record (dbguid) to database.");
      return false;
    }
    log_.debug("db::set_local_dbguid(\"%s\",\"%s\"): guid updated", server.c_str(), guid.c_str());
    return true;
  }
  log_.debug("db::set_local_dbguid(\"%s\",\"%s\"): guid not found", server.c_str(), guid.c_str());
  if (!add_internal(server, kGuidKeyName, guid)) {
    log_.error("Cannot add correl record (dbguid) to database.");
    return false;
  }
  log_.debug("db::set_local_dbguid(\"%s\",\"%s\"): guid added", server.c_str(), guid.c_str());
  return true;
}

// Builds the request whose answer check_guid reads; sending it is left to the caller.
std::unique_ptr<CSmiHdr> LocalStore::build_guid_request() {
  auto request = std::make_unique<CSmiHdr>();
  SmiHeader& h = request->fields();
  h.request_type = SMI_DBA_READ;
  h.mode = SMI_REQUEST;
  SmiHeader::SetText(h.third_address, "$TPX");
  std::uint8_t body[180] = {};
  // Ten 16-bit values fill the first 20 bytes of the body, and the 160-byte key takes the rest,
  // 180 in all.
  const std::uint16_t head[] = {0x1011, kDbCorrel, kCorrelByObject, 160, kCorrelRecordSize, 0xFFFF, 1, 0, 17, 1};
  for (std::size_t i = 0; i < std::size(head); ++i) swire::PutU16(body + 2 * i, head[i]);
  // The key has the layout used in find_internal, shifted by 20: its fields start at 20, 84, 100
  // and 164.
  PutStoreText(body + 20, 64, "$GLOBAL");
  PutStoreText(body + 84, 16, "GLOBALLY");
  PutStoreText(body + 100, 64, "UNIQUE");
  PutStoreText(body + 164, 16, "ID");
  request->AddObject(std::make_unique<CSmiObj>(SMI_OBJTAG_DBAREAD, SMI_OBJTYPE_DATA, body, sizeof body));
  return request;
}

// True means that the answer held a data object, not that a guid was found. The guid is assigned
// only when a full record with the four expected key texts arrives, so callers must look at its
// value as well.
bool LocalStore::check_guid(std::string& guid, const CSmiHdr& answer) {
  CZyqClient log("Database");
  const CSmiObj* object = answer.FindObject(SMI_OBJTAG_DBAREAD);
  if (!object) {
    log.debug("check_guid: no object");
    return false;
  }
  if (object->is_file()) return false;
  log.debug("check_guid: data object");
  if (object->payload().empty()) return true;
  log.debug("check_guid: len != 0");
  // The field offsets below are valid only for a complete record, so a payload of another size is
  // left unread.
  if (object->payload().size() != kCorrelRecordSize) return true;
  log.debug("check_guid: len == sizeof(T_CORREL)");
  const auto* r = reinterpret_cast<const std::uint8_t*>(object->payload().data());
  const std::string d = StoreText(r + kDomain, 64), cn = StoreText(r + kClassName, 16),
                    c = StoreText(r + kClassValue, 64), kn = StoreText(r + kKeyName, 16),
                    k = StoreText(r + kKeyValue, 64);
  log.debug("check_guid: d=<%s> cn=<%s> c=<%s> kn=<%s> k=<%s>", d.c_str(), cn.c_str(), c.c_str(), kn.c_str(), k.c_str());
  if (d == "$GLOBAL" && cn == "GLOBALLY" && c == "UNIQUE" && kn == "ID") {
    log.debug("check_guid: got dbguid <%s>", k.c_str());
    guid = k;
  }
  return true;
}

}  // namespace sp
