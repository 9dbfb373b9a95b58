// The client library's interfaces driven by hand through veldra-testclient, with Tpx and
// veldra-testserver as real processes: transactions, multi-send with its reports, correlation
// entries.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"

namespace {

using namespace std::chrono_literals;
using Client = e2e::TestClient;

// Each test gets a fresh server and provider process of its own, so journal, correlation entries
// and output from one test cannot reach the next.
class ClientInterfaces : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    std::uint16_t port = 0;
    // The server has to start first: port is 0 until this call returns, and the provider below
    // connects to it. The options script the answers the tests compare: STATUS=3:STATE=IDLE comes
    // back as code 3 with the text STATE=IDLE, and the journal is made with 250 records.
    server_ = e2e::StartTestServer(TESTSERVER_PROGRAM, {"--user", "alice:secret", "--transaction", "STATUS=3:STATE=IDLE",
                                          "--transaction", "FILE=0:got it", "--delivery-reports",
                                          "--journal", "250:ZVK:TESTSRV/ALICE"},
                                         port);
    ASSERT_TRUE(server_);
    provider_ = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
    ASSERT_TRUE(provider_);
  }
  void TearDown() override {
    // The provider goes first, while its server is still up, and has to exit with code 0.
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    e2e::StopTestServer(server_);
    RootTest::TearDown();
  }
  std::unique_ptr<e2e::Child> server_, provider_;
};

TEST_F(ClientInterfaces, TransactionsMultiSendAndCorrelationByHand) {
  Client alice(TESTCLIENT_PROGRAM, "Ivowenazaribo");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  EXPECT_TRUE(alice.Do("tcall ZVK:TESTSRV/CTI STATUS now", "tanswer 3 STATE=IDLE")) << alice.output();
  const auto file = root() / "note.txt";
  std::ofstream(file) << "a short note";
  EXPECT_TRUE(alice.Do("tcallfile ZVK:TESTSRV/CTI " + file.string() + " FILE", "tanswer 0 got it")) << alice.output();
  EXPECT_TRUE(server_->WaitFor("recv SMI_TRANSACTION")) << server_->output();
  // The 5 is the caller's own number for the request; it returns in front of the answer code 3,
  // which is how a reply is matched to its request.
  EXPECT_TRUE(alice.Do("tsend ZVK:TESTSRV/CTI 5 STATUS", "treply 5 3 STATE=IDLE")) << alice.output();

  // One file goes to three recipients in a single call, and each recipient has to be reported
  // separately.
  ASSERT_TRUE(alice.Do("sfmulti ZVK:TESTSRV/alice " + file.string() + " ZVK:TESTSRV/B ZVK:TESTSRV/C ZVK:TESTSRV/D",
                       "sfmulti ok"))
      << alice.output();
  for (const char* to : {"ZVK:TESTSRV/B", "ZVK:TESTSRV/C", "ZVK:TESTSRV/D"})
    EXPECT_TRUE(alice.Expect(std::string(" 2 ") + to + " Delivered to " + to)) << alice.output();

  // The value contains a blank, so the read below also shows that the rest of the line is kept as
  // one value.
  EXPECT_TRUE(alice.Do("cwrite users APP alice VERSION 2.1 beta", "cwrite ok")) << alice.output();
  EXPECT_TRUE(alice.Do("cread users APP alice VERSION", "cread ok 2.1 beta")) << alice.output();
  EXPECT_TRUE(alice.Do("cread users APP bob VERSION", "cread failed")) << alice.output();
}

// A sent document is reported, fetched back with its file, and cancelled.
TEST_F(ClientInterfaces, SendFetchAndStornoByHand) {
  Client alice(TESTCLIENT_PROGRAM, "Ivowenazaribo");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  const auto file = root() / "memo.txt";
  const std::string body = "fetch me back";
  std::ofstream(file) << body;
  // Marks the end of the output so far, so that the search below finds the report of this send.
  const std::size_t from = alice.output().size();
  ASSERT_TRUE(alice.Do("sfsend ZVK:TESTSRV/alice ZVK:TESTSRV/bob " + file.string() + " Memo", "sfsend ok"))
      << alice.output();
  // Waiting for the report comes before the search, because the id is cut out of that printed
  // line.
  ASSERT_TRUE(alice.Expect(" 2 ZVK:TESTSRV/bob Delivered to ZVK:TESTSRV/bob")) << alice.output();
  const std::size_t at = alice.output().find("report ", from);
  ASSERT_NE(at, std::string::npos);
  // The id is the word after "report ", which is 7 characters long. With "report 42 2 ..." at
  // position 0, the id starts at 7, the next blank is at 9, and 9 - 0 - 7 = 2 characters give
  // "42".
  const std::string mid = alice.output().substr(at + 7, alice.output().find(' ', at + 7) - at - 7);
  // Size (13 for this text) and hash together show that the fetched file has the same content as
  // the one sent.
  EXPECT_TRUE(alice.Do("fetch ZVK:TESTSRV/alice 0 " + mid,
                       "fetched " + mid + " size=" + std::to_string(body.size()) + " hash=" +
                           e2e::Hex(e2e::Fnv(body))))
      << alice.output();
  EXPECT_TRUE(alice.Do("storno " + mid, "storno ok")) << alice.output();
  EXPECT_TRUE(server_->WaitFor("cancelled job " + mid)) << server_->output();
}

// The server pushes a database sync of its journal to the client that last called it: the
// pages and the completion show in the client's events.
TEST_F(ClientInterfaces, DatabaseSyncNoticesByHand) {
  Client alice(TESTCLIENT_PROGRAM, "Ivowenazaribo");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("tcall ZVK:TESTSRV/CTI STATUS", "tanswer 3 STATE=IDLE")) << alice.output();
  // Taken before the command, so the wait accepts only output that follows it.
  const std::size_t from = server_->output().size();
  server_->Send("dbsync 1 2 JOURNAL");
  ASSERT_TRUE(server_->WaitFor("dbsync update ", 20s, from)) << server_->output();
  // The 250 records arrive in pages of at most 100, so the running count goes 100, 200, 250. The
  // blank after the last 250 keeps a longer number from matching.
  for (const char* page : {"dbsync progress 2 JOURNAL 100", "dbsync progress 2 JOURNAL 200",
                           "dbsync progress 2 JOURNAL 250", "dbsync done 2 JOURNAL 250 "})
    EXPECT_TRUE(alice.Expect(page)) << alice.output();
}

// The client asks for its journal itself: the provider's local store pages it from the server
// and confirms with the count and the last update id; a journal delete of three records removes exactly those on
// the server.
TEST_F(ClientInterfaces, JournalSyncAndDeleteThroughTheProvidersStore) {
  Client alice(TESTCLIENT_PROGRAM, "Ivowenazaribo");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  // With 250 journal records, the count and the last update id are both 250.
  ASSERT_TRUE(alice.Do("dbsync 2 ZVK:TESTSRV/ALICE", "dbsync done 2 ZVK:TESTSRV/ALICE 250 250 0")) << alice.output();
  const std::size_t from = server_->output().size();
  // Three of the four numbers name records, hence "3 of 3". The server's output is checked as
  // well, since the client's ok does not give the number removed.
  ASSERT_TRUE(alice.Do("jdelete 1 5 7 9", "jdelete ok")) << alice.output();
  EXPECT_TRUE(server_->WaitFor("journal delete: 3 of 3", 20s, from)) << server_->output();
}

}  // namespace
