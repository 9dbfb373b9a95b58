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
constexpr std::size_t kJournalHead = 16;
constexpr std::uint16_t kJournalMark = 0x1011;
constexpr std::uint16_t kJournalDatabase = 1;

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
    answer.header.status = 2;
    ex.Send(std::move(answer));
    return;
  }
  const std::uint32_t type = request.db_type;
  const std::string name = request.db_name;
  const std::vector<std::uint32_t> journal = ex.server.Journal();
  for (Message& page : DbSyncProgress(ex.request.recipient(), ex.request.sender(), type, name, journal.size()))
    ex.Send(std::move(page));
  const std::uint32_t update = ex.server.NextMid();
  answer.objects.push_back(Object::Data(
      SMI_OBJTAG_DBSYNC, DbSyncObject(type, name, static_cast<std::uint32_t>(journal.size()), update, 0)));
  ex.Send(std::move(answer));
}

bool IsJournalDelete(const Exchange& ex) {
  const Object* object = ex.request.Find(SMI_OBJTAG_DBADEL);
  if (!object || object->is_file() || object->data.size() < 4) return false;
  return dbwire::GetU16(reinterpret_cast<const std::uint8_t*>(object->data.data()) + 2) == kJournalDatabase;
}

void JournalDelete(const Exchange& ex) {
  const Object* object = ex.request.Find(SMI_OBJTAG_DBADEL);
  std::vector<std::uint32_t> mids;
  if (object && !object->is_file() && object->data.size() >= kJournalHead) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(object->data.data());
    const std::uint16_t count = dbwire::GetU16(p + 12);
    if (dbwire::GetU16(p) == kJournalMark && dbwire::GetU16(p + 6) == 4 &&
        object->data.size() == kJournalHead + 4u * count) {
      for (std::uint16_t i = 0; i < count; ++i) mids.push_back(dbwire::GetU32(p + kJournalHead + 4u * i));
    }
  }
  // A malformed request deletes nothing.
  ex.server.DeleteFromJournal(mids);
}

}  // namespace

void MessagingServer::SetJournal(std::vector<std::uint32_t> mids) {
  std::lock_guard<std::mutex> g(impl_->lock);
  impl_->journal = std::move(mids);
}

std::vector<std::uint32_t> MessagingServer::Journal() const {
  std::lock_guard<std::mutex> g(impl_->lock);
  return impl_->journal;
}

std::size_t MessagingServer::DeleteFromJournal(const std::vector<std::uint32_t>& mids) {
  const std::set<std::uint32_t> gone(mids.begin(), mids.end());
  std::size_t removed = 0;
  {
    std::lock_guard<std::mutex> g(impl_->lock);
    const auto end = std::remove_if(impl_->journal.begin(), impl_->journal.end(),
                                    [&](std::uint32_t mid) { return gone.count(mid) != 0; });
    removed = static_cast<std::size_t>(impl_->journal.end() - end);
    impl_->journal.erase(end, impl_->journal.end());
  }
  impl_->changed.notify_all();
  impl_->Log("journal delete: " + std::to_string(removed) + " of " + std::to_string(mids.size()) +
             " records deleted");
  return removed;
}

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
  server.SetRequestHandler(SMI_DBA_DELETE, [directory](const Exchange& ex) {
    if (directory && !IsJournalDelete(ex))
      directory(ex);
    else
      JournalDelete(ex);
  });
}

}  // namespace testing_server
