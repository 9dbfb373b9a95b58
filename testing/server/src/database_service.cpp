// Database sync and journal delete over the server's journal: a sync request is answered with
// progress notices page by page and then its completion; a journal delete removes exactly the
// mids it names.
#include <algorithm>
#include <set>

#include "server_impl.h"
#include "tpxclient/sp_records.h"
#include "tpxclient/wire.h"

namespace testing_server {
namespace {

namespace dbwire = tpx::wire;

constexpr std::size_t kDbSyncPage = 100;  // journal records per progress notice
// A delete request starts with 16 bytes of fixed fields, and the mids follow as 4-byte numbers.
// JournalDelete therefore expects exactly 16 + 4 * count bytes, which is 28 for three mids.
constexpr std::size_t kJournalHead = 16;
// Must stand in the first word of a journal read by index 1, 2 or 3 and of a journal delete. With
// another value the read is answered with status 2 and the delete removes nothing.
constexpr std::uint16_t kJournalMark = 0x1011;
// Stands in the second word of a request, where IsJournalRequest looks for it, and is written back
// into the header and the record heads of a result file.
constexpr std::uint16_t kJournalDatabase = 1;

// Progress notices pass 0 as update_id. The completion passes the number drawn from NextMid, so
// the two can be told apart by that field as well as by their message type.
std::string DbSyncObject(std::uint32_t type, const std::string& name, std::uint32_t count,
                         std::uint32_t update_id, std::uint32_t error) {
  const tpx::sp::DbSyncRecord r{type, name, count, update_id, error};
  const std::vector<std::uint8_t> bytes = r.Write(true);
  return std::string(bytes.begin(), bytes.end());
}

// The progress notices of a sync: one per page of the journal, counting the records so far.
std::vector<Message> DbSyncProgress(const std::string& from, const std::string& to, std::uint32_t type,
                                    const std::string& name, std::size_t records) {
  std::vector<Message> pages;
  for (std::size_t done = 0; done < records;) {
    // Advancing before the message is built makes each notice count the records including its own
    // page: 250 records give 100, 200 and 250. An empty journal gives no notice at all, just the
    // completion.
    done = std::min(records, done + kDbSyncPage);
    Message m = Message::Request(SMI_DBSYNC_PROGRESS, from, to);
    m.objects.push_back(
        Object::Data(SMI_OBJTAG_DBSYNC, DbSyncObject(type, name, static_cast<std::uint32_t>(done), 0, 0)));
    pages.push_back(std::move(m));
  }
  return pages;
}

void DbSyncRequest(const Exchange& ex) {
  const Object* object = ex.request.Find(SMI_OBJTAG_DBSYNC);
  Message answer = Message::AnswerTo(ex.request);
  tpx::sp::DbSyncRecord request;
  if (!object || object->is_file() ||
      !tpx::sp::DbSyncRecord::Read(object->data.data(), object->data.size(), request)) {
    // A missing object, a file object or one that does not decode ends the sync here, before a
    // notice is sent or a number is drawn.
    answer.header.status = 2;
    ex.Send(std::move(answer));
    return;
  }
  const std::uint32_t type = request.db_type;
  const std::string name = request.db_name;
  // One copy of the journal serves the whole sync, so the last notice and the completion report
  // the same count even if records are added or deleted meanwhile.
  const std::vector<std::uint32_t> journal = ex.server.Journal();
  // The notices travel against the request: its recipient becomes their sender, and its sender
  // gets them.
  for (Message& page : DbSyncProgress(ex.request.recipient(), ex.request.sender(), type, name, journal.size()))
    ex.Send(std::move(page));
  const std::uint32_t update = ex.server.NextMid();
  answer.objects.push_back(Object::Data(
      SMI_OBJTAG_DBSYNC, DbSyncObject(type, name, static_cast<std::uint32_t>(journal.size()), update, 0)));
  ex.Send(std::move(answer));
}

// A read of one journal record by its mid (index 1, 4-byte key), answered in memory: the record,
// or nothing when the journal has no record of that mid.
void JournalReadByMid(const Exchange& ex, Message& answer) {
  // No null or size check is needed here. JournalRead calls this only after it has read index 1,
  // which takes a data object of at least 24 bytes, and the key at offset 20 ends exactly there.
  const Object* object = ex.request.Find(SMI_OBJTAG_DBAREAD);
  const auto* p = reinterpret_cast<const std::uint8_t*>(object->data.data());
  if (dbwire::GetU16(p) != kJournalMark || dbwire::GetU16(p + 6) != 4) {
    answer.header.status = 2;
    ex.Send(std::move(answer));
    return;
  }
  const std::uint32_t mid = dbwire::GetU32(p + 20);
  // Stays empty when no record has the mid. The answer then still carries its object, with no data
  // in it, and the status is left alone.
  std::string body;
  for (const t_send& r : ex.server.JournalRecords())
    if (r.mid() == mid) body.assign(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  answer.objects.push_back(Object::Data(SMI_OBJTAG_DBAREAD, body));
  ex.Send(std::move(answer));
}

// A read of the journal records: by recipient (index 3) or originator (index 2) and update id,
// the records after (0x80) or before (0x40) the key's update id, or from it on in the request's
// direction, with the key's name; a result file (0x20) or the first record in memory.
void JournalRead(const Exchange& ex) {
  Message answer = Message::AnswerTo(ex.request);
  const Object* object = ex.request.Find(SMI_OBJTAG_DBAREAD);
  // The full key needs 88 bytes: 20 of fixed fields, a 64-byte name and a 4-byte update id. A
  // shorter request leaves p null and is refused below unless its index is 1 or 33.
  const auto* p = object && !object->is_file() && object->data.size() >= 88
                      ? reinterpret_cast<const std::uint8_t*>(object->data.data())
                      : nullptr;
  // Read apart from p because a lookup by mid is only 24 bytes long. Anything shorter gives index
  // 0, which no branch accepts, so it ends with status 2.
  const std::uint16_t index = object && !object->is_file() && object->data.size() >= 24
                                  ? dbwire::GetU16(reinterpret_cast<const std::uint8_t*>(object->data.data()) + 4)
                                  : 0;
  if (index == 1) {
    JournalReadByMid(ex, answer);
    return;
  }
  // This branch comes before the checks of the mark and the key length, so JournalWalkRead gets a
  // request of which only the 24-byte minimum and the index are known.
  if (index == 33) {
    JournalWalkRead(ex, answer);
    return;
  }
  if (!p || dbwire::GetU16(p) != kJournalMark || (index != 2 && index != 3) || dbwire::GetU16(p + 6) != 68) {
    answer.header.status = 2;
    ex.Send(std::move(answer));
    return;
  }
  const std::uint16_t max_count = dbwire::GetU16(p + 12), flags = dbwire::GetU16(p + 16),
                      direction = dbwire::GetU16(p + 18);
  // All 64 bytes are taken, including those after a terminator, and compared with the same 64
  // bytes of the record. A name matches only if its padding is equal too.
  const std::string name(reinterpret_cast<const char*>(p + 20), 64);
  const std::uint32_t update = dbwire::GetU32(p + 84);
  const std::size_t field = index == 3 ? 228 : 36;
  // The flags decide before the direction word does. With update id 50, flag 0x80 alone gives 51,
  // 52 and up, flag 0x40 alone gives 49, 48 and down, and with neither, direction 2 gives 50, 49
  // and down.
  const bool descending = (flags & 0x40) || (!(flags & 0x80) && direction == 2);
  std::vector<t_send> found;
  std::uint32_t lowest = 0;
  for (const t_send& r : ex.server.JournalRecords()) {
    const std::uint32_t u = r.u32(4);
    // Taken before the name filter, so the result file reports the lowest update id of the whole
    // journal and not just of the matches. It stays 0 for an empty journal.
    if (lowest == 0 || u < lowest) lowest = u;
    if (std::string(reinterpret_cast<const char*>(r.field(field)), 64) != name) continue;
    const bool take = (flags & 0x80) ? u > update : (flags & 0x40) ? u < update : descending ? u <= update : u >= update;
    if (take) found.push_back(r);
  }
  // Sorting has to come before the cut to max_count, so that the records nearest the key survive.
  // Going up from 10 with matches 15, 11 and 12 and a maximum of 2, the answer holds 11 and 12.
  std::sort(found.begin(), found.end(), [&](const t_send& a, const t_send& b) {
    return descending ? a.u32(4) > b.u32(4) : a.u32(4) < b.u32(4);
  });
  if (found.size() > max_count) found.resize(max_count);
  if (flags & 0x20) {
    // The file starts with 12 bytes: mark, database, record count and, at offset 8, the lowest
    // update id. Bytes 6 and 7 stay zero. The count fits its 16 bits because found was cut to the
    // 16-bit max_count.
    std::string file(12, '\0');
    auto* h = reinterpret_cast<std::uint8_t*>(file.data());
    dbwire::PutU16(h, 0x1002);
    dbwire::PutU16(h + 2, kJournalDatabase);
    dbwire::PutU16(h + 4, static_cast<std::uint16_t>(found.size()));
    dbwire::PutU32(h + 8, lowest);
    for (const t_send& r : found) {
      // Each record is preceded by its own 8-byte head, which gives the record's size; the last
      // two bytes stay zero.
      std::uint8_t head[8] = {};
      dbwire::PutU16(head, 0x1003);
      dbwire::PutU16(head + 2, kJournalDatabase);
      dbwire::PutU16(head + 4, static_cast<std::uint16_t>(t_send::kSize));
      file.append(reinterpret_cast<const char*>(head), sizeof head);
      file.append(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
    }
    answer.objects.push_back(Object::File(SMI_OBJTAG_DBAREAD, std::move(file)));
  } else {
    answer.objects.push_back(Object::Data(
        SMI_OBJTAG_DBAREAD, found.empty() ? std::string()
                                          : std::string(reinterpret_cast<const char*>(found[0].bytes.data()),
                                                        found[0].bytes.size())));
  }
  ex.Send(std::move(answer));
}

void JournalDelete(const Exchange& ex) {
  const Object* object = ex.request.Find(SMI_OBJTAG_DBADEL);
  std::vector<std::uint32_t> mids;
  std::uint16_t mode = 0;
  if (object && !object->is_file() && object->data.size() >= kJournalHead) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(object->data.data());
    const std::uint16_t count = dbwire::GetU16(p + 12);
    // The size must match the count exactly, so a truncated request or one with extra bytes leaves
    // mids empty instead of being carried out in part.
    if (dbwire::GetU16(p) == kJournalMark && dbwire::GetU16(p + 6) == 4 &&
        object->data.size() == kJournalHead + 4u * count) {
      for (std::uint16_t i = 0; i < count; ++i) mids.push_back(dbwire::GetU32(p + kJournalHead + 4u * i));
      mode = dbwire::GetU16(p + 10);
    }
  }
  // The batch is noted before the records go, under a separate lock. A caller woken by the note
  // may still find the mids in Journal() for a moment. The mode is only recorded; the deletion
  // does not depend on it.
  if (!mids.empty()) ex.server.NoteJournalDelete({mode, mids});
  // A malformed request deletes nothing.
  ex.server.DeleteFromJournal(mids);
}

}  // namespace

// Looks only at the word at offset 2. A missing, file or too short object counts as not for the
// journal, so such a request goes to the directory's handler where one is installed.
bool IsJournalRequest(const Message& request, std::uint32_t tag) {
  const Object* object = request.Find(tag);
  if (!object || object->is_file() || object->data.size() < 4) return false;
  return dbwire::GetU16(reinterpret_cast<const std::uint8_t*>(object->data.data()) + 2) == kJournalDatabase;
}

// Replaces the mid list and the records together, so that syncs, which count the list, and reads,
// which walk the records, agree. If a mid occurs twice, the list keeps both entries but the later
// record replaces the earlier one.
void MessagingServer::SetJournalRecords(std::vector<t_send> records) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->journal.clear();
  impl_->journal_records.clear();
  for (t_send& r : records) {
    impl_->journal.push_back(r.mid());
    impl_->journal_records[r.mid()] = std::move(r);
  }
}

// Returns copies, so the read handlers can filter and sort without holding the lock.
std::vector<t_send> MessagingServer::JournalRecords() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::vector<t_send> out;
  for (const auto& [mid, r] : impl_->journal_records) out.push_back(r);
  return out;
}

std::uint32_t MessagingServer::AddJournalRecord(t_send record) {
  std::lock_guard<std::mutex> g(impl_->lock);
  std::uint32_t update = 0;
  // The new record gets the highest update id among the records now held plus one: 8 after 4 and
  // 7, or 1 when there are none. The caller's own update id is overwritten.
  for (const auto& [mid, r] : impl_->journal_records) update = std::max(update, r.u32(4));
  record.set_u32(4, ++update);
  impl_->journal.push_back(record.mid());
  impl_->journal_records[record.mid()] = std::move(record);
  return update;
}

void MessagingServer::SetJournal(std::vector<std::uint32_t> mids) {
  std::lock_guard<std::mutex> g(impl_->lock);
  // Changes only the list of mids. Records set earlier stay readable, so JournalRecords() need not
  // match Journal() after this.
  impl_->journal = std::move(mids);
}

void MessagingServer::NoteJournalDelete(JournalDeleteBatch batch) {
  {
    // The inner block releases the lock before the notification, so that a woken waiter can take
    // it at once.
    std::lock_guard<std::mutex> g(impl_->lock);
    impl_->journal_deletes.push_back(std::move(batch));
  }
  impl_->changed.notify_all();
}

std::vector<JournalDeleteBatch> MessagingServer::WaitForJournalDeletes(std::size_t count,
                                                                       std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> g(impl_->lock);
  // The condition looks at the whole list, not at batches arriving after the call, so it may hold
  // immediately. On a timeout the list is returned as it is, and the caller has to check its size.
  impl_->changed.wait_for(g, timeout, [&] { return impl_->journal_deletes.size() >= count; });
  return impl_->journal_deletes;
}

std::vector<JournalDeleteBatch> MessagingServer::JournalDeletes() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->journal_deletes;
}

std::vector<std::uint32_t> MessagingServer::Journal() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->journal;
}

std::size_t MessagingServer::DeleteFromJournal(const std::vector<std::uint32_t>& mids) {
  // The set drops repeated mids and makes each lookup cheap. For a journal of 5, 6, 7 and a
  // request for 6, 6, 9, one entry goes and the log says 1 of 3.
  const std::set<std::uint32_t> gone(mids.begin(), mids.end());
  std::size_t removed = 0;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    const auto end = std::remove_if(impl_->journal.begin(), impl_->journal.end(),
                                    [&](std::uint32_t mid) { return gone.count(mid) != 0; });
    // Counted before the erase, because erasing shortens the vector and the difference would then
    // be lost.
    removed = static_cast<std::size_t>(impl_->journal.end() - end);
    impl_->journal.erase(end, impl_->journal.end());
    for (std::uint32_t mid : gone) impl_->journal_records.erase(mid);
  }
  impl_->changed.notify_all();
  impl_->Log("journal delete: " + std::to_string(removed) + " of " + std::to_string(mids.size()) +
             " records deleted");
  return removed;
}

// Runs a sync the client did not ask for: the same notices, then a new SMI_DBA_SYNC request in
// place of an answer. The first failed send ends it and 0 is returned; otherwise the result is the
// update number sent in the completion.
std::uint32_t MessagingServer::PushDbSync(std::uint32_t session, const std::string& address, std::uint32_t type,
                                          const std::string& name) {
  const std::size_t records = Journal().size();
  const std::string from = "QEL:INFOSTOR";
  for (Message& page : DbSyncProgress(from, address, type, name, records))
    if (!Send(session, std::move(page))) return 0;
  const std::uint32_t update = NextMid();
  Message done = Message::Request(SMI_DBA_SYNC, from, address);
  done.objects.push_back(
      Object::Data(SMI_OBJTAG_DBSYNC, DbSyncObject(type, name, static_cast<std::uint32_t>(records), update, 0)));
  return Send(session, std::move(done)) ? update : 0;
}

void InstallDatabaseService(MessagingServer& server) {
  server.SetRequestHandler(SMI_DBA_SYNC, DbSyncRequest);
  // Deletes of the journal and of the directory share the request type; the database word of
  // the request tells them apart.
  RequestHandler directory = server.GetRequestHandler(SMI_DBA_DELETE);
  // The handler found at installation time is captured and called for requests that are not for
  // the journal. Without one, every delete goes to JournalDelete, which ignores what it cannot
  // decode.
  server.SetRequestHandler(SMI_DBA_DELETE, [directory](const Exchange& ex) {
    if (directory && !IsJournalRequest(ex.request, SMI_OBJTAG_DBADEL))
      directory(ex);
    else
      JournalDelete(ex);
  });
  RequestHandler directory_read = server.GetRequestHandler(SMI_DBA_READ);
  // Reads are split in the same way. With no earlier handler, a read for another database also
  // ends in JournalRead.
  server.SetRequestHandler(SMI_DBA_READ, [directory_read](const Exchange& ex) {
    if (directory_read && !IsJournalRequest(ex.request, SMI_OBJTAG_DBAREAD))
      directory_read(ex);
    else
      JournalRead(ex);
  });
}

}  // namespace testing_server
