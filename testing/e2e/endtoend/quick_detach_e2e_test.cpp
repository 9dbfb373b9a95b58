// Clients that detach right after attaching, one after another: each detach closes the server
// session at once, its threads ending when told to rather than the provider giving up on them
// after its thread wait, and the next attach is served on a fresh session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "e2e/provider_env.h"
#include "testing/root_fixture.h"

namespace {

class QuickDetach : public testing_support::RootTest {};

TEST_F(QuickDetach, AttachAndDetachTwiceInARowStaysQuick) {
  std::uint16_t port = 0;
  auto server = e2e::StartTestServer(TESTSERVER_PROGRAM, {"--user", "alice:secret"}, port);
  ASSERT_TRUE(server);
  auto provider = e2e::StartProvider(TPX_PROGRAM, port, (root() / "logs").string());
  ASSERT_TRUE(provider);
  for (int cycle = 0; cycle < 2; ++cycle) {
    const std::size_t from = provider->output().size();
    {
      e2e::TestClient client(TESTCLIENT_PROGRAM, "Zovaderoriviza");
      ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok")) << client.output();
    }  // the client ends: its detach is the last one and closes the session
    // The session's close has waited for both of its threads, the send thread second.
    ASSERT_TRUE(provider->WaitFor("no more applets to serve", e2e::kEventWait, from)) << "cycle " << cycle;
    ASSERT_TRUE(provider->WaitFor("waiting for send thread", e2e::kEventWait, from)) << "cycle " << cycle;
    const std::size_t sendWait = provider->output().find("waiting for send thread", from);
    ASSERT_TRUE(provider->WaitFor("finished", e2e::kEventWait, sendWait)) << "cycle " << cycle;
    const std::string log = provider->output().substr(from);
    EXPECT_EQ(log.find("(timed out)"), std::string::npos) << "cycle " << cycle << ":\n" << log;
  }
  EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider, HasFailure()), 0);
  e2e::StopTestServer(server);
}

}  // namespace
