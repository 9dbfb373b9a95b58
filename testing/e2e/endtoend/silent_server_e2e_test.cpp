// A server that takes the connection and then says nothing: once requests have waited longer
// than the provider's silence limit and the server answers no probe, their callers get the
// network error, and the next call connects anew.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "testing/root_fixture.h"
#include "tpxclient/registry_key.h"
#include "win32/registry.h"

namespace {

using namespace std::chrono_literals;

// A listener on loopback that accepts connections, keeps them and never sends a byte.
class SilentServer {
 public:
  SilentServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0 ||
        ::listen(listener_, 8) < 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) < 0)
      ADD_FAILURE() << "no listener";
    port_ = ntohs(a.sin_port);
  }
  ~SilentServer() {
    for (int c : held_) ::close(c);
    if (listener_ >= 0) ::close(listener_);
  }
  std::uint16_t port() const { return port_; }
  // Takes the connections that arrived so far; how many there have been in all.
  std::size_t Connections() {
    pollfd p{listener_, POLLIN, 0};
    while (::poll(&p, 1, 0) == 1) {
      int c = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) break;
      held_.push_back(c);
    }
    return held_.size();
  }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::vector<int> held_;
};

class SilentServerTest : public testing_support::RootTest {};

TEST_F(SilentServerTest, WaitingCallsGetTheNetworkErrorAndTheNextCallReconnects) {
  SilentServer server;
  ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "SILENT", server.port()));
  {
    RegistryKey k;
    std::uint32_t seconds = 2;
    ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP", true));
    ASSERT_TRUE(k.SetValue("SilenceLimit", REG_DWORD, &seconds, 4));
  }
  e2e::Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();
  {
    e2e::Child client(TESTCLIENT_PROGRAM, {});
    ASSERT_TRUE(e2e::StartAndAttach(client, "SilentClient", "SILENT")) << client.output();
    // The provider's verdict ends the calls; the client's own time-out is a hang guard only.
    client.Send("timeout 100000");
    ASSERT_TRUE(client.WaitFor("timeout ok")) << client.output();
    client.Send("call FIRST");
    EXPECT_TRUE(client.WaitFor("call failed 10060")) << client.output();
    const std::size_t first = server.Connections();
    EXPECT_GE(first, 1u);
    const std::size_t mark = client.output().size();
    client.Send("call SECOND");
    EXPECT_TRUE(client.WaitFor("call failed 10060", e2e::kEventWait, mark)) << client.output();
    EXPECT_GT(server.Connections(), first);  // a new connection, not the silent one
    client.Send("quit");
    client.Wait();
  }
  e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(provider.Wait(), 0);
  if (HasFailure()) std::fprintf(stderr, "--- provider:\n%s", provider.output().c_str());
}

// Without the registry value the provider judges a silent server down (it answers no probe either)
// by its default silence limit, which is shorter than the client's own 15 s time-out: the call
// gets the network code. The client here waits far longer than 15 s, so that the provider's
// verdict, not a race between the two clocks, ends the call; the limit the provider applied is
// read from its trace.
TEST_F(SilentServerTest, ByDefaultASilentServerIsFoundDownWithinTheClientsTimeOut) {
  constexpr unsigned long kClientCallMs = 15000;  // the test client's usual call time-out
  SilentServer server;
  ASSERT_TRUE(e2e::InstallProvider(TPX_PROGRAM, (root() / "logs").string(), "SILENT", server.port()));
  e2e::Child provider(TPX_PROGRAM, {"start"});
  ASSERT_TRUE(provider.WaitFor("Semaphore tpx.accept.sem released")) << provider.output();
  {
    e2e::Child client(TESTCLIENT_PROGRAM, {});
    ASSERT_TRUE(e2e::StartAndAttach(client, "SilentClient", "SILENT")) << client.output();
    client.Send("timeout 100000");  // a hang guard only
    ASSERT_TRUE(client.WaitFor("timeout ok")) << client.output();
    const std::size_t mark = client.output().size();
    client.Send("call FIRST");
    EXPECT_TRUE(client.WaitFor("call ", e2e::kEventWait, mark)) << client.output();
    EXPECT_NE(client.output().find("call failed 10060", mark), std::string::npos) << client.output();
    client.Send("quit");
    client.Wait();
  }
  // "no bytes from the server for N ms while requests wait and no answer to its probe ..."
  const std::string verdict = " ms while requests wait and no answer to its probe";
  ASSERT_TRUE(provider.WaitFor(verdict)) << provider.output();
  const std::string trace = provider.output();
  const std::size_t end = trace.find(verdict), at = trace.rfind(" for ", end);
  ASSERT_NE(at, std::string::npos) << trace;
  const unsigned long limit = std::strtoul(trace.c_str() + at + 5, nullptr, 10);
  EXPECT_GT(limit, 0ul);
  EXPECT_LT(limit, kClientCallMs);
  e2e::Run(TPX_PROGRAM, {"qstop"});
  EXPECT_EQ(provider.Wait(), 0);
  if (HasFailure()) std::fprintf(stderr, "--- provider:\n%s", provider.output().c_str());
}

}  // namespace
