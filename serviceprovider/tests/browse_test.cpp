// Browse datagrams: the answer's layout, and browsing and probing a server over loopback with
// the test server's browse service (its own UDP ports, so that tests can run side by side).
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "serviceprovider/browse_datagram.h"
#include "serviceprovider/hostdb.h"
#include "serviceprovider/tcp_transport.h"
#include "smi_peer.h"
#include "testing/private_network.h"
#include "testing/root_fixture.h"
#include "testing_server/browse_service.h"
#include "tpxclient/registry_key.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"

namespace {

using sp::CTransportTcp;

std::vector<std::uint8_t> BrowseBytes(std::initializer_list<int> head, const std::string& name,
                                std::initializer_list<int> tail) {
  std::vector<std::uint8_t> out(head.begin(), head.end());
  out.insert(out.end(), name.begin(), name.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

TEST(BrowseDatagramTest, AnswersAreReadByTheirLayout) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    bool usable;
    std::string name;
    std::uint16_t applet, tunnel;
  } cases[] = {
      {"name and applet port", BrowseBytes({0xAB, 0xCD}, "SRV1", {0, 0x59, 0x04}), true, "SRV1", 1113, 0},
      {"with tunnel port", BrowseBytes({0, 0}, "SRV2", {0, 0x59, 0x04, 0xFB, 0x20}), true, "SRV2", 1113, 8443},
      {"ends after the NUL", BrowseBytes({0, 0}, "OLD", {0}), false, "", 0, 0},
      {"one byte after the NUL", BrowseBytes({0, 0}, "OLD", {0, 0x59}), false, "", 0, 0},
      {"no NUL", BrowseBytes({0, 0}, "NONUL", {}), false, "", 0, 0},
      {"too short", {0x01, 0x00}, false, "", 0, 0},
      {"port beyond byte 64", BrowseBytes({0, 0}, std::string(61, 'N'), {0, 0x59, 0x04}), false, "", 0, 0},
  };
  for (const auto& c : cases) {
    const auto answer = sp::ParseBrowseAnswer(c.bytes.data(), c.bytes.size());
    ASSERT_EQ(answer.has_value(), c.usable) << c.what;
    if (!answer) continue;
    EXPECT_EQ(answer->system_name, c.name) << c.what;
    EXPECT_EQ(answer->applet_port, c.applet) << c.what;
    EXPECT_EQ(answer->tunnel_port, c.tunnel) << c.what;
  }
  // What the test server sends reads back; a long name is cut to fit the 64 bytes.
  const auto made = sp::MakeBrowseAnswer(std::string(80, 'L'), 1107, 8443);
  EXPECT_EQ(made.size(), sp::kBrowseAnswerMax);
  const auto back = sp::ParseBrowseAnswer(made.data(), made.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->applet_port, 1107);
  EXPECT_EQ(back->tunnel_port, 8443);
}

class BrowseTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
    const std::uint32_t port = listen_port_.port(), one = 1, zero = 0;
    ASSERT_NE(port, 0u);
    ASSERT_TRUE(key.SetValue("TpxListenPort", REG_DWORD, &port, sizeof port));
    ASSERT_TRUE(key.SetValue("VerifyShorthold", REG_DWORD, &one, sizeof one));
    // One empty second ends a browse.
    ASSERT_TRUE(key.SetValue("AplBrowseTimeout", REG_DWORD, &zero, sizeof zero));
    transport_.set_browse_result_handler(
        [this](const std::string& system, const std::string& transport, const std::string& address) {
          std::lock_guard lock(mutex_);
          results_.push_back(system + "@" + transport + "/" + address);
        });
  }
  std::vector<std::string> Results() {
    std::lock_guard lock(mutex_);
    return results_;
  }

  sp_test::HeldPort listen_port_;  // the provider's listener port, held for the whole test
  CTransportTcp transport_;
  std::mutex mutex_;
  std::vector<std::string> results_;
};

TEST_F(BrowseTest, ADirectedBrowseDeliversTheAnswerAndEndsWhenContacted) {
  testing_server::BrowseService service("TESTSRV", 1113, 8443);
  const std::uint16_t udp = service.Start();
  ASSERT_NE(udp, 0);
  // The first port is served by nobody; the answer to the second one counts.
  const sp_test::HeldPort silent(SOCK_DGRAM);
  transport_.set_browse_ports({silent.port(), udp});
  DWORD code = 99;
  win32::ScopedHandle thread(transport_.browse("127.0.0.1", &code));
  ASSERT_NE(thread.get(), nullptr);
  thread.reset();
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(Results(), std::vector<std::string>{"TESTSRV@ZVK:TCPIP/127.0.0.1:1113"});
  EXPECT_EQ(service.Requests(), 1u);

  // A contact address with the server's TCP port browses its host the same way.
  thread.reset(transport_.browse("127.0.0.1:1113", &code));
  ASSERT_NE(thread.get(), nullptr);
  thread.reset();
  EXPECT_EQ(code, 1u);
  EXPECT_EQ(service.Requests(), 2u);

  // A server that does not answer: the browse ends after its idle time with 0.
  service.SetAnswering(false);
  thread.reset(transport_.browse("127.0.0.1", &code));
  ASSERT_NE(thread.get(), nullptr);
  thread.reset();
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Results().size(), 2u);
}

TEST_F(BrowseTest, TheProbeJudgesAServerByItsAnswer) {
  testing_server::BrowseService service("TESTSRV", 1113);
  const std::uint16_t udp = service.Start();
  ASSERT_NE(udp, 0);
  transport_.set_browse_ports({udp});
  ASSERT_TRUE(transport_.try_open(nullptr));
  const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
  EXPECT_TRUE(transport_.post_session_event(1, loopback, CTransportTcp::se_disconnect, true));
  service.SetAnswering(false);
  EXPECT_FALSE(transport_.post_session_event(1, loopback, CTransportTcp::se_disconnect, true));
  service.SetAnswering(true);
  EXPECT_TRUE(transport_.post_session_event(1, loopback, CTransportTcp::se_disconnect, true));
}

}  // namespace

// A browse of every server goes to the multicast group. It runs in a network namespace of its
// own (made with unshare, loopback taking multicast there), so no datagram leaves the test.
TEST_F(BrowseTest, ABrowseOfAllServersHearsTheGroupInAPrivateNetwork) {
  if (!testing_support::InPrivateNetwork()) return;
  testing_server::BrowseService first("SRV1", 1113), second("SRV2", 1114, 8443);
  ASSERT_EQ(first.Start(0x7F000001, 8944, sp::kBrowseGroup), 8944);
  ASSERT_EQ(second.Start(0x7F000001, 8944, sp::kBrowseGroup), 8944);
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, CTransportTcp::kSettingsKey, true));
  ASSERT_TRUE(key.SetValue("BindAddress", REG_SZ, "127.0.0.1", 10));
  transport_.set_browse_ports({8944});
  ASSERT_TRUE(transport_.browse_all(true));
  ASSERT_TRUE(transport_.browse_all(false));
  auto results = Results();
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::string>{"SRV1@ZVK:TCPIP/127.0.0.1:1113", "SRV2@ZVK:TCPIP/127.0.0.1:1114"}));
}

namespace {

// A messaging server installed on this machine is a result of every browse of all servers, at
// the address it binds to or else at this machine's first address.
TEST_F(BrowseTest, ABrowseOfAllServersReportsTheServerInstalledHere) {
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  const std::string own = host;
  sp::hostdb_set_resolver([own](const std::string& name) -> std::optional<sp::HostEntry> {
    if (name != own) return std::nullopt;
    return sp::HostEntry{name, {}, AF_INET, 4, {htonl(0x0A010203)}};
  });
  const sp_test::HeldPort silent(SOCK_DGRAM);
  transport_.set_browse_ports({silent.port()});
  struct Case {
    const char* what;
    const char* bind;  // null: no BindAddress value
    bool port;
    std::vector<std::string> results;
  } cases[] = {
      {"bound address", "10.9.8.7", true, {"LOCALSRV@ZVK:TCPIP/10.9.8.7:1234"}},
      {"this machine's address", nullptr, true, {"LOCALSRV@ZVK:TCPIP/10.1.2.3:1234"}},
      {"no port", "10.9.8.7", false, {}},
  };
  for (const auto& c : cases) {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelbrin");
    RegistryKey globals, plug;
    ASSERT_TRUE(globals.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelbrin\\Qel\\Qel Globals", true));
    ASSERT_TRUE(globals.SetString("SystemName", "LOCALSRV"));
    ASSERT_TRUE(plug.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\Zelbrin\\Qel\\TcpApl\\NwPlugTcp", true));
    const std::uint32_t port = 1234;
    if (c.port) { ASSERT_TRUE(plug.SetValue("IoPort", REG_DWORD, &port, sizeof port)); }
    if (c.bind) { ASSERT_TRUE(plug.SetString("BindAddress", c.bind)); }
    {
      std::lock_guard lock(mutex_);
      results_.clear();
    }
    DWORD code = 0;
    win32::ScopedHandle thread(transport_.browse("*", &code));
    ASSERT_NE(thread.get(), nullptr) << c.what;
    thread.reset();
    EXPECT_EQ(Results(), c.results) << c.what;
  }
  sp::hostdb_set_resolver({});
}

}  // namespace
