/*
 * Drives CTpx through start, login, sending, directory lookups and destruction against fakes that
 * stand in for the client library, the directory and the number conversion. The client fake
 * appends its calls to a list, so the tests check order by looking at its front and its last
 * entries. Start has to succeed before Login, and a failed Login ends with the library shut down,
 * so another attempt begins with Start again. Tests change the fakes after the connection was
 * built, which works because CTpx uses the fixture's own objects.
 */
#include "agentpanel/tpx_connection.h"

#include <gtest/gtest.h>

#include "fake_agent_service.h"

namespace agentpanel {
namespace {

using testing::FakeAgentClient;
using testing::FakeAgentDirectory;
using testing::FakeAgentNumbers;

// The fakes and the log are declared before tpx so that they outlive it: the destructor of CTpx
// still writes to the log and calls the client. The optional lets a test destroy the connection
// early and look at what it left behind.
struct TpxFixture : ::testing::Test {
  FakeAgentClient client;
  FakeAgentDirectory directory;
  FakeAgentNumbers numbers;
  std::vector<std::string> log;
  std::optional<CTpx> tpx;
  void SetUp() override {
    tpx.emplace(client, directory, numbers, [this](const std::string& s) { log.push_back(s); });
  }
};

TEST_F(TpxFixture, LoginResults) {
  EXPECT_EQ(tpx->Login(), CTpx::kNotStarted);
  EXPECT_EQ(tpx->Start(0xC123, "/tmp/nc"), CTpx::kOk);
  EXPECT_EQ(client.calls.front(), "startup QueueAgent");
  EXPECT_EQ(tpx->Login(), CTpx::kOk);
  // The text ends in a blank because no profile was named; the name would follow it, as in "login
  // silent Night" below.
  EXPECT_EQ(client.calls.back(), "login silent ");
  EXPECT_EQ(tpx->UserName(), "ALICE");
  EXPECT_EQ(tpx->ServerNode(), "SRV1");
  EXPECT_EQ(tpx->Profile(), "Default");
  EXPECT_EQ(tpx->ReplyAddress(), "ZVK:SRV1/ALICE.QueueAgent");
  // Already logged in: nothing changes.
  const auto calls = client.calls.size();
  EXPECT_EQ(tpx->Login("Other"), CTpx::kOk);
  EXPECT_EQ(client.calls.size(), calls);

  EXPECT_EQ(tpx->Logout(), CTpx::kOk);
  EXPECT_EQ(tpx->UserName(), "");
  EXPECT_EQ(tpx->Profile(), "");

  // With the prompt flag the dialog comes first, unless a profile is named.
  tpx->SetPromptFlag(true);
  EXPECT_EQ(tpx->Login(), CTpx::kOk);
  EXPECT_EQ(client.calls.back(), "login dialog ");
  // Without this logout the next Login would return kOk at once and make no client call.
  tpx->Logout();
  EXPECT_EQ(tpx->Login("Night"), CTpx::kOk);
  EXPECT_EQ(client.calls.back(), "login silent Night");
}

TEST_F(TpxFixture, LoginFailuresShutTheLibraryDown) {
  client.startup_ok = false;
  EXPECT_EQ(tpx->Start(1, ""), CTpx::kNotStarted);
  EXPECT_FALSE(tpx->Started());

  client.startup_ok = true;
  // An empty result makes the fake's login fail; nothing was logged in, so the last call is the
  // cleanup alone.
  client.login_result.reset();
  ASSERT_EQ(tpx->Start(1, ""), CTpx::kOk);
  EXPECT_EQ(tpx->Login(), CTpx::kLoginFailed);
  EXPECT_EQ(client.calls.back(), "cleanup");

  client.login_result = FakeAgentClient::LoginResult{"P", "ALICE", "SRV1"};
  // Here the login itself works but no reply address can be had, so it is undone in reverse order:
  // logout, then cleanup.
  client.reply_address.reset();
  ASSERT_EQ(tpx->Start(1, ""), CTpx::kOk);
  EXPECT_EQ(tpx->Login(), CTpx::kNoAddress);
  EXPECT_EQ(client.calls[client.calls.size() - 2], "logout");
  EXPECT_EQ(client.calls.back(), "cleanup");
  EXPECT_EQ(client.state, 0);
}

TEST_F(TpxFixture, SendOnlyWhileLoggedIn) {
  EXPECT_FALSE(tpx->Send("QUERY CAPABILITIES"));
  EXPECT_TRUE(client.sent.empty());
  tpx->Start(1, "");
  tpx->Login();
  EXPECT_TRUE(tpx->Send("QUERY CAPABILITIES"));
  // The optional arguments replace the context 0 and the destination "ZVK:ACD" seen in the first
  // message.
  EXPECT_TRUE(tpx->Send("PHONECALL CALLER=1 CALLEE=2 OPTIONS=USESPEAKER", 7, "ZVK:CTI"));
  ASSERT_EQ(client.sent.size(), 2u);
  EXPECT_EQ(client.sent[0], std::make_tuple(std::string("ZVK:ACD"), 0u,
                                            std::string("QUERY CAPABILITIES")));
  EXPECT_EQ(std::get<0>(client.sent[1]), "ZVK:CTI");
  EXPECT_EQ(std::get<1>(client.sent[1]), 7u);
  EXPECT_EQ(log.back(), "<<< send: PHONECALL CALLER=1 CALLEE=2 OPTIONS=USESPEAKER");
}

TEST_F(TpxFixture, DirectoryPrivilegesAndNumbers) {
  tpx->Start(1, "");
  directory.fields["SRV1/ALICE/NAME"] = std::string(70, 'A');
  directory.fields["SRV1/BOB/PRIVTEL"] = "+4989555";
  directory.fields["SRV1/CARL/VOICE"] = "+4989555";
  directory.privileges["ALICE"] = {"SYS_ADVUSER"};
  EXPECT_FALSE(tpx->HasPrivilege("SYS_ADVUSER"));  // not logged in
  tpx->Login();
  EXPECT_TRUE(tpx->HasPrivilege("SYS_ADVUSER"));
  EXPECT_FALSE(tpx->HasPrivilege("SYS_SUPERVISOR"));
  // The stored name has 70 characters and is cut to 63.
  EXPECT_EQ(tpx->ReadUserAttribute("ALICE", "NAME")->size(), 63u);
  EXPECT_FALSE(tpx->ReadUserAttribute("ALICE", "ACD_PHONE"));

  // VOICE comes before PRIVTEL in the service order.
  EXPECT_EQ(tpx->FindUserByNumber("089555"), "CARL");
  // A number of 64 characters finds nobody.
  EXPECT_FALSE(tpx->FindUserByNumber("0" + std::string(63, '1')));
  EXPECT_EQ(tpx->DisplayNumber("+4989555"), "089555");
  EXPECT_EQ(tpx->DisplayNumber("12#"), "12#");  // conversion failed: unchanged
  EXPECT_EQ(tpx->NormalizeNumber("12#"), "12#");

  EXPECT_TRUE(tpx->StartDbSync());
  // Starting the synchronisation only requests it; the flag stays false until the notice for the
  // own node is handled.
  EXPECT_FALSE(tpx->DbSynchronised());
  EXPECT_EQ(client.calls.back(), "dbsync 1 SRV1/$SYSTEM");
  EXPECT_EQ(client.calls[client.calls.size() - 2], "dbsync 1 SRV1");
}

TEST_F(TpxFixture, DestructionLogsOffAndCleansUp) {
  tpx->Start(1, "");
  tpx->Login();
  // The log's front line comes from the destructor, so Start and Login wrote nothing to the log
  // before it.
  tpx.reset();
  EXPECT_EQ(log.front(), "tpx destructor");
  EXPECT_EQ(client.calls[client.calls.size() - 2], "logout");
  EXPECT_EQ(client.calls.back(), "cleanup");
}

}  // namespace
}  // namespace agentpanel
