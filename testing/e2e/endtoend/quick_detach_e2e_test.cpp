// Clients that detach right after attaching, one after another: each detach closes the server
// session at once, its threads ending when told to rather than the provider giving up on them
// after its thread wait, and the next attach is served on a fresh session.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "e2e_processes.h"
#include "testing/root_fixture.h"

namespace {

using namespace std::chrono_literals;

class QuickDetach : public testing_support::RootTest {};

TEST_F(QuickDetach, AttachAndDetachTwiceInARowStaysQuick) {
  const std::uint16_t port = e2e::FreeTcpPort();
  e2e::Child server(TESTSERVER_PROGRAM, {"--port", std::to_string(port), "--user", "alice:secret"});
  ASSERT_TRUE(server.WaitFor("listening on", 10s)) << server.output();
  auto provider = e2e_tests::StartProvider(port, (root() / "logs").string());
  ASSERT_TRUE(provider);
  for (int cycle = 0; cycle < 2; ++cycle) {
    const std::size_t from = provider->output().size();
    {
      e2e_tests::Client client("Zovaderoriviza");
      ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok", 20s)) << client.output();
    }  // the client ends: its detach is the last one and closes the session
    // The session's close has waited for both of its threads, the send thread second.
    ASSERT_TRUE(provider->WaitFor("no more applets to serve", 30s, from)) << "cycle " << cycle;
    ASSERT_TRUE(provider->WaitFor("waiting for send thread", 30s, from)) << "cycle " << cycle;
    const std::size_t sendWait = provider->output().find("waiting for send thread", from);
    ASSERT_TRUE(provider->WaitFor("finished", 30s, sendWait)) << "cycle " << cycle;
    const std::string log = provider->output().substr(from);
    EXPECT_EQ(log.find("(timed out)"), std::string::npos) << "cycle " << cycle << ":\n" << log;
  }
  e2e_tests::StopProvider(provider);
  server.Send("quit");
  server.Wait(10s);
}

}  // namespace
