// The database-sync interface, the journal-delete request, and the queue that delivers
// database-sync notices and store-and-forward messages (DbsfQue).
#include "tpxclient/tpx_dbsync.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "client_interfaces.h"
#include "session_internal.h"
#include "tpx_core.h"
#include "tpx_log.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"

namespace tpx::detail {
namespace {

// One notice as it waits for the application. The counters hold, in order, the record's counter,
// its update id and its error; a progress notice uses only the first.
struct DbSyncEntry {
  std::uint32_t type = 0;
  std::string name;
  std::uint32_t counters[3] = {0, 0, 0};
};

// Completions are queued only while no callback is set, whereas progress notices go through their
// list in either mode.
struct DbSyncState {
  std::mutex mutex;  // guards everything below
  bool enabled = false;
  DbSyncProc callback = nullptr;
  MessageTarget target;
  std::deque<DbSyncEntry> completions;
  std::deque<DbSyncEntry> progress;
};

DbSyncState& DbSync() {
  static DbSyncState* s = new DbSyncState();  // the queue thread may outlive statics
  return *s;
}

// Reads the database-sync object out of a message; false when there is none or it cannot be read,
// and `e` is then left as it was.
bool DbSyncNotice(const ReceiveQueue::Block& message, DbSyncEntry& e) {
  std::uint32_t length = 0;
  const std::uint8_t* p = SMI_GetObjectData(message.data(), message.size(), SMI_OBJTAG_DBSYNC, &length);
  sp::DbSyncRecord r;
  // A notice of an unexpected length still names its database; its counters are then 0.
  if (!p || !(sp::DbSyncRecord::Read(p, length, r) ||
              (length > sp::kDbSyncRequestSize && sp::DbSyncRecord::Read(p, sp::kDbSyncRequestSize, r))))
    return false;
  e.type = r.db_type;
  e.name = r.db_name;
  e.counters[0] = r.counter;
  e.counters[1] = r.update_id;
  e.counters[2] = r.error;
  return true;
}

// Builds and sends one sync request, either waiting for the answer or not. A name must be shorter
// than kDbNameSize, so that its terminating zero still fits the field; a null, empty or longer
// name fails before anything is built.
bool DbSyncRequest(std::uint32_t type, const char* name, bool wait) {
  if (!DbSyncInterfaceEnabled()) {
    Log().error("DbSync: Can't send: database interface not enabled");
    return false;
  }
  const std::string self = user_address();
  if (self.empty() || !name || !*name || std::strlen(name) >= sp::kDbNameSize) return false;
  sp::DbSyncRecord request;
  request.db_type = type;
  request.db_name = name;
  // Must stay alive until SMI_GenObject has returned, because the descriptor only points into it.
  const std::vector<std::uint8_t> object = request.Write(false);
  SMI_OBJDESC d;
  d.tag = SMI_OBJTAG_DBSYNC;
  d.length = static_cast<std::uint32_t>(object.size());
  d.data = object.data();
  SmiMessagePtr m(SMI_GenObject("TPX:DBSYNC", "QEL:INFOSTOR", 0, SMI_DBA_SYNC, SMI_REQUEST, wait ? 0 : 1, 1, &d));
  if (!m) return false;
  wire::PutFieldText(m.get() + smi_offset::kThirdAddress, SMI_ADDRESS_SIZE, self);
  if (!wait) return tpx::send(m.get(), 1);
  // Gives the call room for a whole message. The content is dropped on return: the result tells
  // only whether the call itself succeeded.
  std::vector<std::uint8_t> answer(SMI_MAX_SIZE, 0);
  return tpx::call(m.get(), answer.data(), 0);
}

// Takes the oldest entry off one of the two lists. It locks the state mutex itself, so a caller
// must not hold it; `e` stays unchanged when the list is empty.
bool TakeDbSync(std::deque<DbSyncEntry>& list, DbSyncEntry& e) {
  std::lock_guard lock(DbSync().mutex);
  if (list.empty()) return false;
  e = std::move(list.front());
  list.pop_front();
  return true;
}

// `out` needs room for kDbNameSize bytes: a longer name is cut to kDbNameSize - 1 characters and
// the zero is always added. Null means the caller doesn't want the name.
void CopyDbSyncName(char* out, const std::string& name) {
  if (!out) return;
  const std::size_t n = std::min(name.size(), sp::kDbNameSize - 1);
  std::memcpy(out, name.data(), n);
  out[n] = '\0';
}

// Gives the selector back as the sign of success and 0 when the message could not be built or
// sent.
std::uint16_t JournalDeleteSend(const char* function, std::uint16_t selector, std::uint16_t count,
                                const std::uint32_t* mids) {
  SmiMessagePtr m(SmiBuildJournalDelete(selector, count, mids));
  if (!m) return 0;
  if (!tpx::send(m.get(), 0)) {
    Log().error("%s: tpx::send() failed", function);
    return 0;
  }
  return selector;
}

// Delivers database-sync notices and store-and-forward messages on the DbsfQue thread.
class DbSyncInterface final : public ClientInterface {
 public:
  void Open(const StartupContext& ctx) override { AplOpenDbSyncInterface(ctx.module, ctx.target); }
  void Close() override { AplCloseDbSyncInterface(); }
  bool CreateQueue() override {
    if (queue_.Start()) return true;
    Log().error("applet_startup: DbsfQue::CreateInstance() failed");
    SetError(8);
    return false;
  }
  void CleanupQueue() override { queue_.Cleanup(); }
  // Queues a message if its type belongs here and the interface for that type is open; false means
  // nothing was queued. `message` must have SMI_MAX_SIZE readable bytes, since that many are
  // pushed whatever the message's real length.
  bool Take(std::uint32_t request_type, const std::uint8_t* message) override {
    switch (request_type) {
      case SMI_SEND:
      case SMI_FETCH:
      case SMI_ROUT:
      case SMI_NSEND:
        if (!StoreForwardInterfaceEnabled()) return false;
        break;
      case SMI_DBA_SYNC:
        if (!DbSyncInterfaceEnabled()) return false;
        break;
      case SMI_DBSYNC_PROGRESS:
        break;  // dropped on delivery while the interface is disabled
      default:
        return false;
    }
    queue_.Push(message, SMI_MAX_SIZE);
    return true;
  }

 private:
  // Runs for each block taken from the queue. The block carries no type of its own, so the header
  // is read again; a type added to Take needs a case here too, or its messages are queued and then
  // dropped.
  ReceiveQueue queue_{"DbsfQue", [](ReceiveQueue::Block& m) {
                        SmiHeader head;
                        if (!SmiHeader::Read(m.data(), m.size(), head)) return;
                        switch (head.request_type) {
                          case SMI_SEND:
                          case SMI_FETCH:
                          case SMI_ROUT:
                          case SMI_NSEND:
                            AplStoreForwardDispatch(m);
                            break;
                          case SMI_DBA_SYNC:
                            AplDbSyncComplete(m);
                            break;
                          case SMI_DBSYNC_PROGRESS:
                            AplDbSyncProgress(m);
                            break;
                          default:
                            break;
                        }
                      }};
};

}  // namespace

// Takes the state mutex, so it must not be called with that lock held. The answer can be out of
// date once it returns, which is why the delivery functions check `enabled` again under their own
// lock.
bool DbSyncInterfaceEnabled() {
  std::lock_guard lock(DbSync().mutex);
  return DbSync().enabled;
}

ClientInterface& DbSyncInterfaceObject() {
  static DbSyncInterface* iface = new DbSyncInterface();
  return *iface;
}

void RegisterBuiltInInterfaces() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterInterface(&TransactionInterfaceObject());
    RegisterInterface(&StoreForwardInterfaceObject());
    RegisterInterface(&DbSyncInterfaceObject());
    RegisterInterface(&SessionInterfaceObject());
  });
}

// Hands a finished sync to the application in one of two ways: through the callback if one was
// found at opening, otherwise by queueing the entry and posting a message that tells the target to
// fetch it with DbSyncGet.
void AplDbSyncComplete(const ReceiveQueue::Block& message) {
  DbSyncEntry e;
  if (!DbSyncNotice(message, e)) return;
  DbSyncState& s = DbSync();
  DbSyncProc callback;
  {
    std::lock_guard lock(s.mutex);
    if (!s.enabled) return;
    callback = s.callback;
    if (!callback) {
      if (!TargetUsable(s.target)) return;
      // Queued before the post, and under the lock, so whoever reacts to the message finds the
      // entry there.
      s.completions.push_back(e);
      s.target.Post(TPX_RECEIVED_DBSYNC, 1);
      return;
    }
  }
  // Called after the lock is released: the callback may itself call APL_DbSyncSend or a similar
  // function, which locks the same mutex and would otherwise deadlock. The name points into the
  // local entry and is valid only during the call.
  callback(e.type, e.name.c_str());
}

// Progress never goes to the callback. Even when one is set, a usable target is needed, or the
// notice is dropped.
void AplDbSyncProgress(const ReceiveQueue::Block& message) {
  DbSyncEntry e;
  if (!DbSyncNotice(message, e)) return;
  e.counters[1] = e.counters[2] = 0;
  DbSyncState& s = DbSync();
  std::lock_guard lock(s.mutex);
  // Nobody takes progress while the interface is closed: the list must not grow then.
  if (!s.enabled || !TargetUsable(s.target)) return;
  s.progress.push_back(e);
  s.target.Post(TPX_DBSYNC_PROGRESS, 1);
}

}  // namespace tpx::detail

namespace tpx {

// The first opening wins: a second one returns true and keeps the earlier target and callback.
// When no mode can be chosen, `enabled` stays false and the stored values are not used.
bool AplOpenDbSyncInterface(HMODULE module, const MessageTarget& target) {
  detail::DbSyncState& s = detail::DbSync();
  std::lock_guard lock(s.mutex);
  if (s.enabled) return true;
  s.target = target;
  s.callback = detail::LookUpExport<DbSyncProc>(detail::HostModule(module), "APL_PrivDbSync");
  s.enabled = detail::ChooseInterfaceMode("DbSync", s.callback != nullptr, target);
  return s.enabled;
}

// Entries not yet fetched are discarded, so a later session cannot receive notices from this one.
// The target stays but is unused until the next opening replaces it.
void AplCloseDbSyncInterface() {
  detail::DbSyncState& s = detail::DbSync();
  std::lock_guard lock(s.mutex);
  s.enabled = false;
  s.callback = nullptr;
  s.completions.clear();
  s.progress.clear();
  detail::Log().debug("DbSync Interface closed");
}

// Removes one completion and fills whichever outputs are not null. The entry is used up even if
// outputs were left out, so values not asked for cannot be fetched later.
bool DbSyncGet(std::uint32_t* type, char* name, std::uint32_t* processed, std::uint32_t* update_id,
               std::uint32_t* error) {
  detail::DbSyncEntry e;
  if (!detail::TakeDbSync(detail::DbSync().completions, e)) return false;
  if (type) *type = e.type;
  detail::CopyDbSyncName(name, e.name);
  if (processed) *processed = e.counters[0];
  if (update_id) *update_id = e.counters[1];
  if (error) *error = e.counters[2];
  return true;
}

bool DbSyncProgressGet(std::uint32_t* type, char* name, std::uint32_t* progress) {
  detail::DbSyncEntry e;
  if (!detail::TakeDbSync(detail::DbSync().progress, e)) return false;
  if (type) *type = e.type;
  detail::CopyDbSyncName(name, e.name);
  if (progress) *progress = e.counters[0];
  return true;
}

}  // namespace tpx

int APL_DbSyncSend(std::uint32_t type, const char* name) {
  return tpx::detail::DbSyncRequest(type, name, false) ? 1 : 0;
}

int APL_DbSyncCall(std::uint32_t type, const char* name) {
  return tpx::detail::DbSyncRequest(type, name, true) ? 1 : 0;
}

int APL_DbSync(std::uint32_t type, const char* name, int wait) {
  return wait ? APL_DbSyncCall(type, name) : APL_DbSyncSend(type, name);
}

// Drops the three counters of the entry it takes; APL_DbSyncGetEx is the form that returns them.
int APL_DbSyncGet(std::uint32_t* type, char* name) {
  return tpx::DbSyncGet(type, name, nullptr, nullptr, nullptr) ? 1 : 0;
}

int APL_DbSyncGetEx(std::uint32_t* type, char* name, std::uint32_t* processed, std::uint32_t* update_id,
                    std::uint32_t* error) {
  return tpx::DbSyncGet(type, name, processed, update_id, error) ? 1 : 0;
}

int APL_DbSyncProgressGet(std::uint32_t* type, char* name, std::uint32_t* progress) {
  return tpx::DbSyncProgressGet(type, name, progress) ? 1 : 0;
}

// The single id is passed as an array of one. The address of the parameter is good enough, because
// the ids are copied into the message before this returns.
std::uint16_t APL_JournalDelete(std::uint16_t selector, std::uint32_t mid) {
  return tpx::detail::JournalDeleteSend("APL_JournalDelete", selector, 1, &mid);
}

std::uint16_t APL_JournalDeleteN(std::uint16_t selector, std::uint16_t count, const std::uint32_t* mids) {
  return tpx::detail::JournalDeleteSend("APL_JournalDeleteN", selector, count, mids);
}

// Returns a new message that the caller must release, as JournalDeleteSend does through
// SmiMessagePtr; null for a zero count, null ids or a failed allocation of the header.
std::uint8_t* SmiBuildJournalDelete(std::uint16_t selector, std::uint16_t count, const std::uint32_t* mids) {
  namespace wire = tpx::wire;
  if (count == 0 || !mids) return nullptr;
  // Four bytes per id follow the fixed head: 3 ids add 12 bytes, and the largest count, 65535,
  // adds 262140, well within 32 bits.
  const std::uint32_t size = static_cast<std::uint32_t>(journal_delete::kHeadSize + 4u * count);
  std::uint8_t* m = SMI_GenHeader("TPX:API", "QEL:MTA", 0, SMI_DBA_DELETE, SMI_REQUEST, 0, SMI_OBJTAG_DBADEL, size);
  if (!m) return nullptr;
  std::uint8_t* p = m + SMI_HEADER_SIZE + SMI_OBJECT_HEAD_SIZE;
  // Eight 16-bit values fill bytes 0 to 15 of the object's data, which puts the selector at byte
  // 10 and the count at byte 12.
  const std::uint16_t head[8] = {journal_delete::kMark, 1, 1, 4, journal_delete::kRecordSize, selector, count, 0};
  for (int i = 0; i < 8; ++i) wire::PutU16(p + 2 * i, head[i]);
  for (std::uint16_t i = 0; i < count; ++i) wire::PutU32(p + journal_delete::kHeadSize + 4u * i, mids[i]);
  return m;
}
