// Fetched documents, reports and database notices through the real client library and provider
// program against the test server's mailbox: two windows waiting for one fetched message, the
// server's reports matched with the pending sends in order, a read report on a known message,
// and the journal notices whose names must match exactly.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "directory/journal_cache.h"
#include "e2e/provider_session.h"
#include "mailbox/received.h"
#include "mailbox/receiving_session.h"
#include "receiving_session_fake.h"
#include "testing_server/mailbox_service.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace {

// Calls that the tests care about are written to one list as text, so a single comparison checks
// which calls came, their arguments and their order. The remaining overrides give neutral answers
// and leave no trace.
class E2EHost : public mailbox::ReceivedHost {
 public:
  mailbox::WaitingDocument* PreviewDocument(std::uint32_t) override { return nullptr; }
  bool UpdateOutboxViews(std::uint32_t mid) override {
    calls.push_back("UpdateOutboxViews " + std::to_string(mid));
    return false;
  }
  void ReplaceLocalEntry(std::uint32_t localMid, const t_send& report) override {
    calls.push_back("ReplaceLocalEntry " + std::to_string(localMid) + " " + std::to_string(report.mid()));
  }
  void SetJournalChangeHint(int) override {}
  std::vector<HWND> DatabaseWindows() const override { return {}; }
  void OnCorrelSysSynced() override {}
  void OnCorrelPhoneSynced() override {}
  bool SystemDatabaseLoaded() const override { return false; }
  void RefreshContactLists() override {}
  void ResetProgressAnimation() override {}
  void StartInboxThread() override { calls.push_back("StartInboxThread"); }
  void StartOutboxThread() override { calls.push_back("StartOutboxThread"); }
  std::vector<std::string> calls;
};

// Stands for an open window that waits for a message. It keeps what it was given, and a reload
// leaves the word "reload", so it cannot be mistaken for an opened document.
class Window : public mailbox::WaitingDocument {
 public:
  explicit Window(std::uint32_t mid) : mid_(mid) {}
  std::uint32_t Mid() const override { return mid_; }
  bool WaitsForAttachments() const override { return false; }
  void OpenFetched(const t_send& record) override {
    std::string native;
    // The record carries a Windows path, which must be mapped before a native stream can open it.
    // If the mapping fails, the empty name makes the stream fail and an empty string is recorded,
    // so the comparison in the test fails instead of the window throwing.
    if (!win32::MapPath(win32::Utf8ToUtf16(record.filename()), native)) native.clear();
    std::ifstream in(native, std::ios::binary);
    opened.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  void ReloadFetched(const t_send&) override { opened.push_back("reload"); }
  std::vector<std::string> opened;

 private:
  std::uint32_t mid_;
};

// Runs the real client library against the test server and plays the frame's part: a test waits
// for a posted message, takes its data from the library and passes it to received_. The receiving
// session, the sync flags and the journal maps are shared beyond one object, so they are set up
// before each test and cleared after it.
class ReceivedThroughTheLibrary : public e2e::ProviderSessionTest {
 protected:
  void SetUp() override {
    ProviderSessionTest::SetUp();
    // The mailbox is attached to the server before the client session starts, so it is in place
    // for whatever the client asks.
    mailbox_.Serve(*server_);
    StartAttached("Qelclient");
    receiving_.inbound = win32::Utf16ToUtf8(win32::NativeToWindows(root().string()));
    // Only a pointer to the member is installed, so TearDown has to remove it before the fixture
    // is destroyed.
    mailbox::InstallReceivingSession(&receiving_);
    mailbox::SyncFlags().Reset();
    directory::ClearJournalMaps();
    received_.SetEngineReady([] { return true; });
  }
  void TearDown() override {
    // Stopping comes first, while the installed session and the host that received_ works with
    // still exist.
    received_.Stop();
    mailbox::InstallReceivingSession(nullptr);
    mailbox::SyncFlags().Reset();
    directory::ClearJournalMaps();
    ProviderSessionTest::TearDown();
  }
  // Hands the next report the library received to the frame's logic; false when none came.
  bool DeliverReport() {
    // The counter is the total of reports awaited so far in the test, so each call waits for one
    // more than the last. Without the increment a second call would be satisfied by the report
    // already handled.
    if (!AwaitPosted(tpx::TPX_RECEIVED_REPORT, ++reports_)) return false;
    t_send report;
    if (!tpx::ReportGet(report)) return false;
    // The code is noted before the report is handed on, so a test can tell a read report from a
    // send report afterwards.
    successCodes_.push_back(report.u16(tsend_offset::kSuccessCode));
    received_.PrivReceiveReport(report);
    return true;
  }
  bool DeliverDbSync() {
    // Notices have a counter of their own, because AwaitPosted is asked about one kind of message
    // at a time.
    if (!AwaitPosted(tpx::TPX_RECEIVED_DBSYNC, ++notices_)) return false;
    std::uint32_t type = 0;
    char name[64] = {};
    if (!tpx::DbSyncGet(&type, name, nullptr, nullptr, nullptr)) return false;
    received_.PrivDbSync(static_cast<int>(type), name);
    return true;
  }

  testing_server::MailboxService mailbox_;
  mailbox_test::FakeReceivingSession receiving_;
  E2EHost host_;
  // Must stay declared after host_, because members are built in order of declaration and
  // destroyed in reverse. The host thus exists for as long as this object refers to it.
  mailbox::ReceivedDocuments received_{host_};
  std::size_t reports_ = 0, notices_ = 0;
  std::vector<std::uint16_t> successCodes_;
};

TEST_F(ReceivedThroughTheLibrary, TwoWindowsGetOneFetchedMessage) {
  const std::string content = "the message the server keeps";
  testing_server::Document document;
  document.user = "ALICE";
  document.subject = "kept";
  document.content = content;
  const std::uint32_t mid = mailbox_.Put(document, false);
  ASSERT_NE(0u, mid);

  directory::JRNREC record = directory::JRNREC::Ask();
  record.set_u32(directory::jrn::kMid, mid);
  record.set_u32(directory::jrn::kSize, static_cast<std::uint32_t>(content.size()));
  // Both windows wait for the same id. They are passed by address and must live until the fetched
  // document has been delivered.
  Window first(mid), second(mid);
  ASSERT_TRUE(received_.FetchDocument(record, false, &first));
  // The second request is made before any answer is handled, so it joins the fetch already under
  // way. It still returns true, and the server's count of 1 further down shows that nothing was
  // asked twice.
  ASSERT_TRUE(received_.FetchDocument(record, false, &second));
  ASSERT_TRUE(AwaitPosted(tpx::TPX_RECEIVED_FETCHED_DOCUMENT, 1));
  t_send fetched;
  ASSERT_TRUE(tpx::FetchedDocumentGet(fetched));
  EXPECT_EQ(mid, fetched.mid());
  // One delivery has to serve both windows and empty the fetch list.
  received_.PrivReceiveFetchedDocument(fetched);
  EXPECT_EQ(std::vector<std::string>{content}, first.opened);
  EXPECT_EQ(std::vector<std::string>{content}, second.opened);
  EXPECT_EQ(1, mailbox_.Fetches(mid));  // the second window did not ask again
  EXPECT_TRUE(received_.FetchList().empty());
}

TEST_F(ReceivedThroughTheLibrary, ReportsMeetThePendingSendsInOrder) {
  const auto file = root() / "memo.txt";
  std::ofstream(file) << "memo";
  // Both sends go to the same recipient, so the recipient cannot tell them apart and only their
  // order links a report to its pending send. The file names 1.pmf and 2.pmf differ so that the
  // resulting entry shows which one was used.
  for (std::uint32_t local : {1u, 2u}) {
    ASSERT_TRUE(tpx::DocumentSend("ZVK:TESTSRV/ALICE", "ZVK:TESTSRV/BOB", file.string(), 0, "memo", 5000, nullptr, 0));
    mailbox::PendingSend pending;
    pending.localMid = local;
    pending.record.set_recipient("ZVK:TESTSRV/BOB");
    pending.record.set_filename("/outbox/" + std::to_string(local) + ".pmf");
    receiving_.pending.push_back(pending);
  }
  ASSERT_TRUE(DeliverReport());
  ASSERT_TRUE(DeliverReport());
  const std::vector<testing_server::Job> jobs = server_->Jobs();
  ASSERT_EQ(2u, jobs.size());
  // The local ids 1 and 2 must be replaced by the server's ids in the order of sending. If the
  // matching were swapped, both lines would differ.
  EXPECT_EQ((std::vector<std::string>{"ReplaceLocalEntry 1 " + std::to_string(jobs[0].mid),
                                      "ReplaceLocalEntry 2 " + std::to_string(jobs[1].mid)}),
            host_.calls);
  EXPECT_TRUE(receiving_.pending.empty());
  directory::JRNREC entry;
  ASSERT_TRUE(directory::FindJournalEntry(directory::JournalMap::Outbox, jobs[0].mid, entry));
  // The send record is embedded in the journal record at kEntry, so the field offset is added to
  // it. The name comes from the pending send, not from memo.txt, which was the file actually sent.
  EXPECT_EQ("/outbox/1.pmf", entry.text(directory::jrn::kEntry + tsend_offset::kFilename, 128));

  // The recipient reads the first one: its report meets the known entry and no job.
  host_.calls.clear();
  // No pending send is left now, but the outbox map knows this id from the first report. The
  // report therefore leads to UpdateOutboxViews and not to another ReplaceLocalEntry.
  ASSERT_TRUE(mailbox_.SendReadReport(jobs[0].mid));
  ASSERT_TRUE(DeliverReport());
  EXPECT_EQ(3, successCodes_.back());
  EXPECT_EQ(std::vector<std::string>{"UpdateOutboxViews " + std::to_string(jobs[0].mid)}, host_.calls);
}

TEST_F(ReceivedThroughTheLibrary, JournalNoticesMatchTheMailboxNameExactly) {
  // The name differs from the mailbox only in case. The notice does arrive, as the next line
  // asserts, but it must set no flag.
  ASSERT_NE(0u, server_->PushDbSync(session_, own_address_, 3, "ZVK:TESTSRV/alice"));
  ASSERT_TRUE(DeliverDbSync());
  EXPECT_EQ(0, mailbox::SyncFlags().SyncedDbCount());
  ASSERT_NE(0u, server_->PushDbSync(session_, own_address_, 2, "ZVK:TESTSRV/ALICE"));
  ASSERT_TRUE(DeliverDbSync());
  EXPECT_TRUE(mailbox::SyncFlags().IsSet(mailbox::SyncedDb::Inbound));
  EXPECT_EQ(1, mailbox::SyncFlags().SyncedDbCount());
  // The list covers both notices, so the single StartInboxThread also shows that the first one
  // started no thread.
  EXPECT_EQ(std::vector<std::string>{"StartInboxThread"}, host_.calls);
}

}  // namespace

#endif  // TPX_PROGRAM
