// The service provider end to end with real processes: the test messaging server, Tpx and test
// clients that go through the client library, all on loopback in the test's own system root.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"

namespace {

using namespace std::chrono_literals;

using Client = e2e::TestClient;

class EndToEnd : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    serverPort_ = e2e::FreeTcpPort();
    server_ = std::make_unique<e2e::Child>(
        TESTSERVER_PROGRAM,
        std::vector<std::string>{"--port", std::to_string(serverPort_), "--user", "alice:secret", "--user",
                                 "bob:secret", "--transaction", "ALICE=0:for alice", "--transaction",
                                 "BOB=0:for bob", "--unanswered", "SILENT"});
    ASSERT_TRUE(server_->WaitFor("listening on")) << server_->output();
    provider_ = e2e::StartProvider(TPX_PROGRAM, serverPort_, (root() / "logs").string());
    ASSERT_TRUE(provider_);
  }
  void TearDown() override {
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    if (server_) {
      server_->Send("quit");
      server_->Wait();
    }
    RootTest::TearDown();
  }
  static std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  // Gives the server a command and waits for its answer line.
  bool Server(const std::string& command, const std::string& expect) {
    std::size_t from = server_->output().size();
    server_->Send(command);
    return server_->WaitFor(expect, 20s, from);
  }

  std::uint16_t serverPort_ = 0;
  std::unique_ptr<e2e::Child> server_, provider_;
};

TEST_F(EndToEnd, TwoClientsShareOneSessionAndEachGetsItsOwnAnswers) {
  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza"), bob(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(bob.Do("attach TESTSRV", "attach ok")) << bob.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  ASSERT_TRUE(bob.Do("login bob secret", "login ok bob")) << bob.output();
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(alice.Do("call ALICE " + std::to_string(i), "answer 0 for alice")) << alice.output();
    ASSERT_TRUE(bob.Do("call BOB " + std::to_string(i), "answer 0 for bob")) << bob.output();
  }
  EXPECT_EQ(Count(alice.output(), "for bob"), 0u);
  EXPECT_EQ(Count(bob.output(), "for alice"), 0u);
  // Everything the server logged up to the last answer has been read once six answers show.
  while (Count(server_->output(), "sent SMI_TRANSACTION") < 6 &&
         server_->WaitFor("sent SMI_TRANSACTION", 5s, server_->output().size())) {
  }
  EXPECT_EQ(Count(server_->output(), "session accepted from"), 1u) << server_->output();
}

TEST_F(EndToEnd, PushedDocumentReachesOnlyTheConfirmedUserAndIsReported) {
  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza"), bob(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok"));
  ASSERT_TRUE(bob.Do("attach TESTSRV", "attach ok"));
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  ASSERT_TRUE(bob.Do("login bob secret", "login ok bob")) << bob.output();
  ASSERT_TRUE(Server("push bob hello bob", "pushed mid")) << server_->output();
  EXPECT_TRUE(bob.Do("receive 15000", "received ")) << bob.output();
  EXPECT_TRUE(alice.Do("receive 1000", "receive error")) << alice.output();
  // The provider reports the delivery to the server by itself: a send record back to it.
  EXPECT_TRUE(server_->WaitFor("recv SMI_SEND request")) << server_->output();
}

// Of two clients of one user the later one has ended: a document pushed to the user reaches the
// living one with its file, which the delivery to the ended one must not take away.
TEST_F(EndToEnd, PushedDocumentStaysWithTheLivingClientWhenAnotherHasEnded) {
  Client living(TESTCLIENT_PROGRAM, "Zovaderoriviza"), ended(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(living.Do("attach TESTSRV", "attach ok")) << living.output();
  ASSERT_TRUE(ended.Do("attach TESTSRV", "attach ok")) << ended.output();
  ASSERT_TRUE(living.Do("login alice secret", "login ok alice")) << living.output();
  ASSERT_TRUE(ended.Do("login alice secret", "login ok alice")) << ended.output();
  ended.process().Terminate();
  ASSERT_EQ(ended.process().Wait(), 128 + SIGTERM);
  const std::size_t mark = server_->output().size();
  ASSERT_TRUE(Server("push alice hello alice", "pushed mid")) << server_->output();
  // The provider reports the delivery once it has handed the document to its clients.
  ASSERT_TRUE(server_->WaitFor("recv SMI_SEND request", 15s, mark)) << server_->output();
  EXPECT_TRUE(living.Do("receive 15000", "document size=11 hash=" + e2e::Hex(e2e::Fnv("hello alice"))))
      << living.output();
}

// After a dropped connection the provider listens; the server's connection back carries the
// session on.
TEST_F(EndToEnd, ServerConnectingBackIsAdopted) {
  Client alice(TESTCLIENT_PROGRAM, "AliceApp");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok"));
  ASSERT_TRUE(alice.Do("call ALICE", "answer 0 for alice")) << alice.output();
  std::size_t mark = provider_->output().size();
  ASSERT_TRUE(Server("drop 1", "dropped")) << server_->output();
  ASSERT_TRUE(provider_->WaitFor("waiting for incoming connection", 20s, mark)) << provider_->output();
  ASSERT_TRUE(Server("connect 1", "connected as session 2")) << server_->output();
  // The client's next message must not race the provider taking the connection up.
  ASSERT_TRUE(provider_->WaitFor("Session reconnected w/", 20s, mark)) << provider_->output();
  ASSERT_TRUE(alice.Do("call ALICE again", "answer 0 for alice")) << alice.output();
  EXPECT_TRUE(server_->WaitFor("#2 recv SMI_TRANSACTION")) << server_->output();
  EXPECT_EQ(Count(alice.output(), "event 6"), 0u) << alice.output();
}

// A client waiting for an answer when the server drops the connection gets the network error
// at once (not its time-out), and its next call goes over a new connection.
TEST_F(EndToEnd, DroppedConnectionEndsAWaitingCallWithTheNetworkError) {
  Client alice(TESTCLIENT_PROGRAM, "AliceApp");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok"));
  ASSERT_TRUE(alice.Do("call ALICE", "answer 0 for alice")) << alice.output();
  alice.Start("call SILENT");
  ASSERT_TRUE(server_->WaitFor("transaction SILENT left unanswered")) << server_->output();
  ASSERT_TRUE(Server("drop 1", "dropped")) << server_->output();
  EXPECT_TRUE(alice.Expect("call failed 10054")) << alice.output();
  EXPECT_EQ(Count(alice.output(), "error 20009"), 0u) << alice.output();
  ASSERT_TRUE(alice.Do("call ALICE again", "answer 0 for alice")) << alice.output();
}

}  // namespace
