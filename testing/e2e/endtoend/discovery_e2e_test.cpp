// Finding servers and reaching them encrypted, with real processes: the test messaging server
// answering browse requests on the fixed browse port, Tpx installed with the server to contact,
// test clients, and stunnel on both ends of the TLS tunnel. Each test runs in a private network
// of its own, where the fixed ports are its alone.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "e2e/provider_env.h"
#include "testing/private_network.h"
#include "testing/root_fixture.h"
#include "testing_server/tls_front.h"
#include "tpxclient/registry_key.h"
#include "win32/registry.h"

namespace {

using namespace std::chrono_literals;

using Client = e2e::TestClient;

constexpr char kTransportKey[] = "Software\\Vantorel AG\\Tpx\\Transport";
constexpr char kTcpipKey[] = "Software\\Vantorel AG\\Tpx\\Transport\\ZVK:TCPIP";
constexpr char kProviderKey[] = "Software\\Vantorel AG\\Tpx\\ServiceProvider";

class Discovery : public testing_support::RootTest {
 protected:
  void TearDown() override {
    EXPECT_EQ(e2e::StopProvider(TPX_PROGRAM, provider_, HasFailure()), 0);
    if (server_ && HasFailure()) std::fprintf(stderr, "--- server:\n%s", server_->output().c_str());
    e2e::StopTestServer(server_);
    RootTest::TearDown();
  }

  // The test server on `port`, answering browse requests on UDP 8944 (naming `tunnel` as its
  // tunnel port when not 0).
  bool StartServer(std::uint16_t port, std::uint16_t tunnel = 0) {
    std::string browse = "8944";
    if (tunnel) browse += ":" + std::to_string(tunnel);
    server_ = std::make_unique<e2e::Child>(
        TESTSERVER_PROGRAM, std::vector<std::string>{"--port", std::to_string(port), "--browse", browse, "--user",
                                                     "alice:secret", "--transaction", "PING=0:pong"});
    return server_->WaitFor("browse service on UDP port 8944");
  }

  // Tpx installed with "server=ZVK:TCPIP/127.0.0.1:<port>" and nothing in its server cache;
  // `settings` adds registry values before it starts.
  bool StartProvider(std::uint16_t port, const std::function<void()>& settings = {}) {
    if (!e2e::TraceToConsole((root() / "logs").string())) return false;
    auto installed = e2e::Run(TPX_PROGRAM, {"install", "server=ZVK:TCPIP/127.0.0.1:" + std::to_string(port)});
    EXPECT_EQ(installed.code, 0) << installed.output;
    if (!e2e::SetProviderListener(e2e::FreeTcpPort())) return false;
    if (settings) settings();
    provider_ = std::make_unique<e2e::Child>(TPX_PROGRAM, std::vector<std::string>{"start"});
    return provider_->WaitFor("Semaphore tpx.accept.sem released");
  }

  bool Server(const std::string& command, const std::string& expect) {
    const std::size_t from = server_->output().size();
    server_->Send(command);
    return server_->WaitFor(expect, 20s, from);
  }

  // The id of the server's open session.
  std::string OpenSession() {
    const std::size_t from = server_->output().size();
    server_->Send("sessions");
    if (!server_->WaitFor(" open", 20s, from)) return "0";
    const std::string text = server_->output().substr(from);
    const std::size_t hash = text.rfind('#', text.find(" open"));
    return hash == std::string::npos ? "0" : text.substr(hash + 1, text.find(' ', hash) - hash - 1);
  }

  static void SetDword(HKEY root, const char* key, const char* name, std::uint32_t value) {
    RegistryKey k;
    ASSERT_TRUE(k.Open(root, key, true));
    ASSERT_TRUE(k.SetValue(name, REG_DWORD, &value, 4));
  }

  std::unique_ptr<e2e::Child> server_, provider_;
};

std::string ServerCacheText() {
  RegistryKey k;
  std::vector<char> data(4096, '\0');
  DWORD size = static_cast<DWORD>(data.size() - 2);
  if (!k.Open(HKEY_LOCAL_MACHINE, kTransportKey, false) || !k.QueryValue("ServerCache", REG_MULTI_SZ, data.data(), &size))
    return {};
  std::string text(data.data(), size);
  for (char& c : text)
    if (c == '\0') c = '|';
  return text;
}

// The server named at installation is browsed, cached and listed; control 1000 finds it by its
// address. When its connection breaks and it does not answer the probe, the client gets the
// network error; once it answers again, the next request reconnects.
TEST_F(Discovery, AnInstalledServerIsFoundListedAndProbed) {
  if (!testing_support::InPrivateNetwork()) return;
  const std::uint16_t port = e2e::FreeTcpPort();
  ASSERT_TRUE(StartServer(port)) << server_->output();
  ASSERT_TRUE(StartProvider(port, [] {
    SetDword(HKEY_LOCAL_MACHINE, kTcpipKey, "VerifyShorthold", 1);
    SetDword(HKEY_LOCAL_MACHINE, kTcpipKey, "AplBrowseTimeout", 1);
  }));
  const std::string entry = "TESTSRV@ZVK:TCPIP/127.0.0.1:" + std::to_string(port);
  EXPECT_TRUE(provider_->WaitFor("Server <ZVK:TCPIP/127.0.0.1:" + std::to_string(port) + "> contacted"))
      << provider_->output();

  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(alice.Do("servers", "server TESTSRV")) << alice.output();
  EXPECT_NE(ServerCacheText().find(entry), std::string::npos) << ServerCacheText();
  ASSERT_TRUE(alice.Do("control 1000 " + entry, "control ok " + entry)) << alice.output();

  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  ASSERT_TRUE(alice.Do("call PING", "answer 0 pong")) << alice.output();

  // A break while the server answers probes: the next request connects again.
  std::size_t mark = provider_->output().size();
  ASSERT_TRUE(Server("drop " + OpenSession(), "dropped")) << server_->output();
  ASSERT_TRUE(provider_->WaitFor("Handled session event se_disconnect", 30s, mark)) << provider_->output();
  EXPECT_TRUE(alice.Do("call PING", "answer 0 pong")) << alice.output();

  // A break while it does not: judged down, and the client gets the network error.
  ASSERT_TRUE(Server("browse off", "browse off"));
  mark = provider_->output().size();
  ASSERT_TRUE(Server("drop " + OpenSession(), "dropped")) << server_->output();
  ASSERT_TRUE(provider_->WaitFor("server seems to be down", 30s, mark)) << provider_->output();
  EXPECT_TRUE(alice.Expect("event 6 10054")) << alice.output();

  // Answering again, it is connected anew for the client's next requests.
  ASSERT_TRUE(Server("browse on", "browse on"));
  ASSERT_TRUE(alice.Do("start Zovaderoriviza", "start ok")) << alice.output();
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output();
  EXPECT_TRUE(alice.Do("call PING", "answer 0 pong")) << alice.output();
}

// The client library completes a known server's address from the browse answers: the name of
// the server at an address, and the address of a server named; a name no server answers to
// fails with its error.
TEST_F(Discovery, TheClientLibraryResolvesAServerFromItsBrowseAnswer) {
  if (!testing_support::InPrivateNetwork()) return;
  const std::uint16_t port = e2e::FreeTcpPort();
  ASSERT_TRUE(StartServer(port)) << server_->output();
  ASSERT_TRUE(StartProvider(port, [] { SetDword(HKEY_LOCAL_MACHINE, kTcpipKey, "AplBrowseTimeout", 1); }));
  ASSERT_TRUE(provider_->WaitFor("Server <ZVK:TCPIP/127.0.0.1:" + std::to_string(port) + "> contacted"))
      << provider_->output();
  const std::string address = "127.0.0.1:" + std::to_string(port);

  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  EXPECT_TRUE(alice.Do("resolve - ZVK:TCPIP 127.0.0.1", "resolved TESTSRV ZVK:TCPIP " + address + "\n"))
      << alice.output();
  EXPECT_TRUE(alice.Do("resolve TESTSRV ZVK:TCPIP", "resolved TESTSRV ZVK:TCPIP " + address + "\n"))
      << alice.output();
  EXPECT_TRUE(alice.Do("resolve NOSUCH ZVK:TCPIP", "resolve failed 67\n")) << alice.output();
}

// The tunnel for real: Tpx's stunnel as client, a stunnel server in front of the test server.
class Encrypted : public Discovery {
 protected:
  // Starts the server behind a TLS front presenting a certificate of `server_ca` and Tpx with
  // encryption on, trusting only the CA "good".
  void Start(const std::string& server_ca) {
    const std::string folder = (root() / "certs").string();
    testing_server::TestCertificates good, presented;
    std::string error;
    ASSERT_TRUE(testing_server::MakeTestCertificates(folder, "good", good, error)) << error;
    presented = good;
    if (server_ca != "good") {
      ASSERT_TRUE(testing_server::MakeTestCertificates(folder, server_ca, presented, error)) << error;
    }
    const std::uint16_t port = e2e::FreeTcpPort();
    ASSERT_TRUE(front_.Start(folder, presented.server_file, port, error)) << error;
    ASSERT_TRUE(StartServer(port, front_.port())) << server_->output();
    ASSERT_TRUE(StartProvider(port, [&good] {
      SetDword(HKEY_LOCAL_MACHINE, kTcpipKey, "NatClient", 1);
      // The key the installation made (a key of the user's own would hide it).
      SetDword(HKEY_LOCAL_MACHINE, kProviderKey, "UseEncryption", 1);
      RegistryKey k;
      ASSERT_TRUE(k.Open(HKEY_LOCAL_MACHINE, kProviderKey, true));
      ASSERT_TRUE(k.SetString("Tunnel", "/usr/bin/stunnel4"));
      ASSERT_TRUE(k.SetString("TunnelCAFile", good.ca_file));
    }));
  }

  testing_server::TlsFront front_;
};

TEST_F(Encrypted, ALoginAndATransactionCrossTheTunnel) {
  if (!testing_support::InPrivateNetwork()) return;
  ASSERT_NO_FATAL_FAILURE(Start("good"));
  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  ASSERT_TRUE(alice.Do("login alice secret", "login ok alice")) << alice.output() << front_.Log();
  ASSERT_TRUE(alice.Do("call PING", "answer 0 pong")) << alice.output();
  EXPECT_TRUE(provider_->WaitFor("TLS tunnel is running, using encrypted connection"));
  EXPECT_NE(front_.Log().find("TLSv1.2"), std::string::npos) << front_.Log();
}

// A server whose certificate comes from another CA: the client gets the error, and the server
// never sees a connection, so nothing reached it in plain text.
TEST_F(Encrypted, AServerOfAnotherCaIsNeverTalkedTo) {
  if (!testing_support::InPrivateNetwork()) return;
  ASSERT_NO_FATAL_FAILURE(Start("other"));
  Client alice(TESTCLIENT_PROGRAM, "Zovaderoriviza");
  ASSERT_TRUE(alice.Do("attach TESTSRV", "attach ok")) << alice.output();
  // Every try to connect fails the same way (the attach's own requests wait their full time).
  ASSERT_TRUE(alice.Do("login alice secret", "login ", 60s)) << alice.output();
  EXPECT_TRUE(alice.Do("call PING", "call failed", 60s)) << alice.output();
  EXPECT_EQ(alice.output().find("login ok"), std::string::npos) << alice.output();
  EXPECT_EQ(alice.output().find("answer 0"), std::string::npos) << alice.output();
  EXPECT_EQ(server_->output().find("session accepted from"), std::string::npos) << server_->output();
}

}  // namespace
