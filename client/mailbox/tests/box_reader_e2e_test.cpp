// The box readers end to end: this test process is a client of the real Tpx, which carries the
// dump requests to the test messaging server's journal; the dumps come back as files.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client_mailbox/box_reader.h"
#include "client_mailbox/mailbox_session.h"
#include "client_mailbox/message_lists.h"
#include "dba/directory.h"
#include "directory/journal_cache.h"
#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tsend.h"
#include "win32/timezone.h"

namespace {

constexpr char kAliceAddress[] = "ZVK:TESTSRV/ALICE";

// Starts the chain from its far end: the server first, since the provider needs its port, then the
// provider, then this process as its client. TearDown takes it down in reverse, so the client has
// left before the provider is asked to stop.
class BoxReaderE2E : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    const std::uint16_t port = server_.Start();
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
    // startup takes the id of this thread, so the thread must exist before that call and stay
    // until cleanup in TearDown is done.
    pump_ = std::make_unique<e2e::MessageThread>([](const MSG&) {});
    ASSERT_TRUE(tpx::startup("BoxReaderE2E", pump_->id(), WM_APP + 23, nullptr)) << tpx::last_error();
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
    DBA_Exit();
    ASSERT_TRUE(DBA_Init("TESTSRV", 1));
    directory::ClearJournalMaps();
  }
  void TearDown() override {
    directory::ClearJournalMaps();
    DBA_Exit();
    tpx::clear_user_address();
    // TearDown also runs when an assertion in SetUp failed, perhaps before startup, so cleanup is
    // called only if the client has started.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    pump_.reset();
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    server_.Stop();
    RootTest::TearDown();
  }

  testing_server::MessagingServer server_;
  std::unique_ptr<e2e::Child> provider_;
  std::unique_ptr<e2e::MessageThread> pump_;
};

// Builds a journal record with the fields these tests need. Offsets are given as numbers: 4 is the
// update id, 36 the originator and 228 the recipient, the texts in fields of 64 bytes.
t_send Entry(std::uint32_t mid, std::uint32_t update, const std::string& originator, const std::string& recipient) {
  t_send r;
  r.set_mid(mid);
  r.set_u32(4, update);
  r.set_text(36, 64, originator);
  r.set_text(228, 64, recipient);
  r.set_u32(876, 1);
  r.set_subject("message " + std::to_string(mid));
  return r;
}

// 523 inbox entries of ALICE among others' come in two dumps of 400 and 123; her outbox holds
// what she sent.
TEST_F(BoxReaderE2E, BothBoxesReadThroughTheProvider) {
  std::vector<t_send> journal;
  for (std::uint32_t i = 1; i <= 523; ++i) journal.push_back(Entry(i, i, "ZVK:TESTSRV/BOB", kAliceAddress));
  journal.push_back(Entry(600, 600, "ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL"));
  journal.push_back(Entry(601, 601, kAliceAddress, "ZVK:TESTSRV/BOB"));
  journal.push_back(Entry(602, 602, kAliceAddress, "ZVK:TESTSRV/CAROL"));
  server_.SetJournalRecords(journal);

  auto session = std::make_shared<mailbox::MailboxSessionState>();
  session->SetUserAddress(kAliceAddress);
  // With no requester passed, the reader asks for its dumps itself, through the provider, instead
  // of taking scripted files.
  mailbox::BoxReader reader(session, nullptr);
  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListInbox));
  const std::vector<std::uint32_t> inbox = directory::JournalMapIds(directory::JournalMap::Inbox);
  ASSERT_EQ(inbox.size(), 523u);
  EXPECT_EQ(inbox.front(), 1u);
  EXPECT_EQ(inbox.back(), 523u);
  directory::JRNREC r;
  ASSERT_TRUE(directory::FindJournalEntry(directory::JournalMap::Inbox, 401, r));
  EXPECT_EQ(r.subject(), "message 401");
  // The mark follows the inbox entries alone: the journal also holds update ids 600 to 602, yet it
  // stands at 523.
  EXPECT_EQ(session->LastUpdateId(mailbox::Box::Inbox), 523u);

  ASSERT_TRUE(reader.ReadBoxJournal(mailbox::kListOutbox));
  EXPECT_EQ(directory::JournalMapIds(directory::JournalMap::Outbox), (std::vector<std::uint32_t>{601, 602}));

  // An update read from the last update id finds only what is new.
  journal.push_back(Entry(700, 700, "ZVK:TESTSRV/BOB", kAliceAddress));
  // The server gets the whole journal again, old entries included, so the single update below
  // shows that the read began after update id 523.
  server_.SetJournalRecords(journal);
  std::vector<mailbox::JrnUpdateInfo> updates;
  ASSERT_TRUE(reader.ReadBoxUpdates(mailbox::kListInbox, updates));
  ASSERT_EQ(updates.size(), 1u);
  EXPECT_EQ(updates[0].mid, 700u);
  EXPECT_EQ(updates[0].show, 1);
}

// The journal view's walk through the provider: ALICE's entries of inbox state 4 in the order of
// folder and id (none of another state or recipient), their dates in local time; the journal view
// lists, through the default walk, the walked entries the recipient deleted.
TEST_F(BoxReaderE2E, JournalWalkThroughTheProvider) {
  struct Walked {
    std::uint32_t mid, folder;
    std::uint16_t state, deletedBy;
    const char* recipient;
  };
  // The odd ones out: 8 has another state, 9 another recipient, 11 was not deleted, and 20 carries
  // 0x22 instead of 2 as deletedBy.
  const Walked records[] = {{10, 2, 4, 2, kAliceAddress},  {5, 3, 4, 2, kAliceAddress},  {20, 2, 4, 0x22, kAliceAddress},
                            {7, 0, 4, 2, kAliceAddress},   {8, 0, 3, 2, kAliceAddress},  {9, 1, 4, 2, "ZVK:TESTSRV/BOB"},
                            {11, 2, 4, 0, kAliceAddress}};
  std::vector<t_send> journal;
  for (const Walked& w : records) {
    t_send r = Entry(w.mid, w.mid, "ZVK:TESTSRV/BOB", w.recipient);
    r.set_u16(1358, w.state);
    r.set_u32(1616, w.folder);
    r.set_u16(8, w.deletedBy);
    // Noon UTC on 1 July 2026; Berlin is two hours ahead in summer, hence the hour 14 and the
    // daylight mark expected below.
    const SmiDate noon{20, 26, 7, 1, 12, 0, 0, kSmiDateUtc};
    std::memcpy(r.field(764), &noon, sizeof noon);
    journal.push_back(r);
  }
  server_.SetJournalRecords(journal);
  TIME_ZONE_INFORMATION berlin{};
  ASSERT_TRUE(win32::TimeZoneInformationForIana("Europe/Berlin", berlin));
  mailbox::SetJournalDateZone(berlin);

  std::vector<std::uint32_t> walk;
  directory::JRNREC r;
  // Each call looks for the first entry after the pair of folder and mid, so the body must carry
  // both forward; with the pair unchanged the loop would get the same entry for ever.
  for (std::uint32_t folder = 0, mid = 0; mailbox::JournalNextEntry(kAliceAddress, 4, folder, mid, r, 0xFFFF);) {
    folder = r.u32(directory::jrn::kFolder);
    mid = r.mid();
    walk.push_back(mid);
    const SmiDate local = r.date(directory::jrn::kFirstDate);
    EXPECT_EQ(local.hour, 14) << mid;
    EXPECT_EQ(local.mark, kSmiDateLocalDaylight) << mid;
  }
  // Folder counts before id: 7 in folder 0, then 10, 11 and 20 in folder 2, then 5 in folder 3 in
  // spite of its low id.
  EXPECT_EQ(walk, (std::vector<std::uint32_t>{7, 10, 11, 20, 5}));
  EXPECT_FALSE(mailbox::JournalNextEntry(kAliceAddress, 4, 3, 5, r, 0xFFFF)) << "the end";
  EXPECT_FALSE(mailbox::JournalNextEntry("ZVK:TESTSRV/NOBODY", 4, 0, 0, r, 0xFFFF));

  auto session = std::make_shared<mailbox::MailboxSessionState>();
  session->SetUserAddress(kAliceAddress);
  mailbox::InstallSession(session);
  mailbox::SetJournalWalker(nullptr);
  std::vector<std::unique_ptr<CFileObject>> items;
  mailbox::FillMidList(28, 0, -1, items, {}, 0);
  std::vector<std::uint32_t> listed;
  for (const auto& item : items) listed.push_back(item->Mid());
  // Of the five walked, 11 drops out with deletedBy 0 and 20 with 0x22, so having the bit 2 set is
  // not enough to be listed.
  EXPECT_EQ(listed, (std::vector<std::uint32_t>{7, 10, 5}));

  // A peer that ignores "after" and answers the same entry again cannot keep the view walking.
  const t_send same = journal[3];
  server_.SetRequestHandler(SMI_DBA_READ, [same](const testing_server::Exchange& ex) {
    testing_server::Message answer = testing_server::Message::AnswerTo(ex.request);
    answer.objects.push_back(testing_server::Object::Data(
        SMI_OBJTAG_DBAREAD, std::string(reinterpret_cast<const char*>(same.bytes.data()), same.bytes.size())));
    ex.Send(std::move(answer));
  });
  EXPECT_TRUE(mailbox::JournalNextEntry(kAliceAddress, 4, 0, 0, r, 0xFFFF));
  // The answer (0, 7) does not lie beyond the position (0, 7) asked from, so it is refused; from
  // (0, 0) above it was a step forward.
  EXPECT_FALSE(mailbox::JournalNextEntry(kAliceAddress, 4, 0, 7, r, 0xFFFF));
  EXPECT_FALSE(mailbox::JournalNextEntry(kAliceAddress, 3, 0, 0, r, 0xFFFF)) << "an entry of another state";
  mailbox::FillMidList(28, 0, -1, items, {}, 0);
  // items still held the three entries of the first fill, so a size of one shows both that the
  // walk stopped and that a fill replaces the list.
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]->Mid(), 7u);
  mailbox::InstallSession(nullptr);
  mailbox::SetJournalDateZone(std::nullopt);
}

}  // namespace

#endif  // TPX_PROGRAM
