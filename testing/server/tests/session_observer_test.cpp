// The synchronisation series the server tells from the reads it received (one per call id, with
// the kind and the name, whatever the other reads on the session), and the journal changes it
// announces.
#include <gtest/gtest.h>

#include <chrono>

#include "raw_client.h"
#include "testing_server/journal_notices.h"
#include "testing_server/messaging_server.h"
#include "testing_server/presence_service.h"
#include "testing_server/session_observer.h"

namespace {

// A read of 88 bytes: the journal mark, database, index, flags and the table's name.
raw::Message SyncRead(std::uint32_t callId, std::uint16_t database, std::uint16_t index, std::uint16_t flags,
                      const std::string& name) {
  std::string body;
  for (std::uint16_t w : {std::uint16_t{0x1011}, database, index, std::uint16_t{68}, std::uint16_t{268},
                          std::uint16_t{0xFFFF}, std::uint16_t{100}, std::uint16_t{64}, flags, std::uint16_t{1}})
    raw::PutU16(body, w);
  raw::PutField(body, name, 64);
  raw::PutU32(body, 0);
  raw::Message m;
  m.request_type = 5;
  m.recipient = "QNX:DBA";
  m.sender = "ZVK:TCPIP/127.0.0.1:41235;1";
  m.call_id = callId;
  m.objects.push_back({7, 2, 0, body});
  return m;
}

TEST(SessionObserver, TellsEachSyncSeriesOnce) {
  testing_server::MessagingServer server;
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));
  ASSERT_TRUE(c.Send(SyncRead(7, 2, 31, 0x52, "TESTSRV/$SYSTEM")));
  ASSERT_TRUE(c.Send(SyncRead(7, 2, 31, 0xA2, "TESTSRV/$SYSTEM")));  // the series' next page
  ASSERT_TRUE(c.Send(SyncRead(8, 2, 31, 0x20, "TESTSRV")));          // a directory read, no sync
  ASSERT_TRUE(c.Send(SyncRead(9, 1, 3, 0xA2, "ZVK:TESTSRV/ALICE")));
  ASSERT_TRUE(c.Send(SyncRead(10, 1, 2, 0x52, "ZVK:TESTSRV/ALICE")));
  const auto seen = testing_server::WaitForDbSyncs(server, 3, std::chrono::seconds(30));
  const std::vector<testing_server::DbSyncSeen> expected = {
      {seen.empty() ? 0u : seen[0].session, 1, "TESTSRV/$SYSTEM"},
      {seen.empty() ? 0u : seen[0].session, 2, "ZVK:TESTSRV/ALICE"},
      {seen.empty() ? 0u : seen[0].session, 3, "ZVK:TESTSRV/ALICE"}};
  EXPECT_EQ(seen, expected);
}

}  // namespace


namespace {

// Each announced change gets the next update id and reaches the program as the box's
// synchronisation completion (type 28) with the journal's record count.
TEST(JournalNotices, EachChangeIsAnnouncedWithTheNextUpdateId) {
  testing_server::MessagingServer server;
  raw::Client c;
  ASSERT_TRUE(c.Connect(server.Start()));
  const std::uint32_t session = server.WaitForSession(std::chrono::seconds(30));
  ASSERT_NE(session, 0u);
  const std::string applet = "ZVK:TCPIP/127.0.0.1:41235;1";
  for (std::uint32_t n = 1; n <= 2; ++n) {
    t_send record;
    record.set_mid(100 + n);
    EXPECT_EQ(testing_server::AnnounceJournalChange(server, record, session, applet, 2, "ZVK:TESTSRV/ALICE"), n);
    std::optional<raw::Message> done;
    while ((done = c.Receive()) && done->request_type != 28) {
    }
    ASSERT_TRUE(done) << "no completion for change " << n;
    const raw::Object* o = done->Find(30001);
    ASSERT_TRUE(o);
    EXPECT_EQ(raw::U32(o->data, 0), 2u);   // the inbox
    EXPECT_EQ(raw::U32(o->data, 68), n);   // the journal's records
  }
  EXPECT_EQ(server.Journal(), (std::vector<std::uint32_t>{101, 102}));
}

}  // namespace
