// Database synchronisation series as the server sees them: a provider pages through a database
// with reads that carry the series' call id, the sync flags (0xA2 with a known update id, 0x52
// for the first read of a table) and the table's name; database 2 index 31 is a correlation
// database, database 1 index 3 / 2 the user's inbox / outbox journal.
#include "testing_server/session_observer.h"

#include <set>
#include <utility>

#include "tpxclient/smi.h"
#include "tpxclient/wire.h"

namespace testing_server {
namespace {

constexpr std::size_t kSyncReadSize = 88;

std::uint32_t SyncKindOf(std::uint16_t database, std::uint16_t index) {
  if (database == 2 && index == 31) return 1;
  if (database == 1 && index == 3) return 2;
  if (database == 1 && index == 2) return 3;
  return 0;
}

}  // namespace

bool IsDbSyncRead(const Received& received, DbSyncSeen* seen) {
  const Message& m = received.message;
  if (m.request_type() != SMI_DBA_READ || m.mode() != SMI_REQUEST) return false;
  const Object* object = m.Find(SMI_OBJTAG_DBAREAD);
  if (!object || object->is_file() || object->data.size() < kSyncReadSize) return false;
  const auto* p = reinterpret_cast<const std::uint8_t*>(object->data.data());
  const std::uint16_t flags = tpx::wire::GetU16(p + 16);
  const std::uint32_t kind = SyncKindOf(tpx::wire::GetU16(p + 2), tpx::wire::GetU16(p + 4));
  if (tpx::wire::GetU16(p) != 0x1011 || kind == 0 || (flags != 0xA2 && flags != 0x52)) return false;
  if (seen) {
    const char* name = reinterpret_cast<const char*>(p + 20);
    std::size_t length = 0;
    while (length < 64 && name[length] != '\0') ++length;
    *seen = DbSyncSeen{received.session, kind, std::string(name, length)};
  }
  return true;
}

std::vector<DbSyncSeen> DbSyncsSeen(const MessagingServer& server) {
  std::vector<DbSyncSeen> series;
  std::set<std::pair<std::uint32_t, std::uint32_t>> known;  // session, call id
  for (const Received& r : server.ReceivedMessages()) {
    DbSyncSeen seen;
    if (IsDbSyncRead(r, &seen) && known.insert({r.session, r.message.header.call_id}).second)
      series.push_back(std::move(seen));
  }
  return series;
}

std::vector<DbSyncSeen> WaitForDbSyncs(MessagingServer& server, std::size_t count, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  std::uint64_t from = 0;
  for (;;) {
    std::vector<DbSyncSeen> series = DbSyncsSeen(server);
    const auto now = std::chrono::steady_clock::now();
    if (series.size() >= count || now >= end) return series;
    // Wakes with the next synchronisation read, or at the end.
    const auto next = server.WaitFor([](const Received& r) { return IsDbSyncRead(r); },
                                     std::chrono::duration_cast<std::chrono::milliseconds>(end - now), from);
    if (!next) return DbSyncsSeen(server);
    from = next->sequence + 1;
  }
}

}  // namespace testing_server
