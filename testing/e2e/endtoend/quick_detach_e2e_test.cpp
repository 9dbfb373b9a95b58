// Clients that detach right after attaching, one after another: each detach ends at once and the
// next attach is served without waiting for the earlier session's threads.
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
    const auto begin = std::chrono::steady_clock::now();
    {
      e2e_tests::Client client("Zovaderoriviza");
      ASSERT_TRUE(client.Do("attach TESTSRV", "attach ok", 10s)) << client.output();
    }  // the client ends: its detach is the last one
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 5s) << "cycle " << cycle;
  }
  e2e_tests::StopProvider(provider);
  server.Send("quit");
  server.Wait(10s);
}

}  // namespace
