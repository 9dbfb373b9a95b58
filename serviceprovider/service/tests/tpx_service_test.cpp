// The provider service: its installation values, and the accept handshake that a client written
// in Python performs against it through start-up, running, low disk space, pause and stop; then
// the whole service through the real service manager with a client of the client library.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "e2e/child_process.h"
#include "e2e/provider_env.h"
#include "serviceprovider/accept.h"
#include "service_fixture.h"
#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "tpxclient/registry_key.h"
#include "tpxprogram/directory_checks.h"
#include "tpxprogram/provider_settings.h"
#include "tpxservice/tpx_service.h"
#include "win32/path_map.h"

namespace {

using namespace std::chrono_literals;
using service_tests::ServiceRoot;

// A gate a part waits at until the test opens it.
struct Gate {
  std::mutex lock;
  std::condition_variable cv;
  bool armed = false, reached = false, open = false;
  void Pass() {
    std::unique_lock g(lock);
    if (!armed) return;
    reached = true;
    cv.notify_all();
    cv.wait(g, [&] { return open; });
  }
  void WaitReached() {
    std::unique_lock g(lock);
    ASSERT_TRUE(cv.wait_for(g, 30s, [&] { return reached; }));
  }
  void Open() {
    std::lock_guard g(lock);
    open = true;
    cv.notify_all();
  }
};

// The real parts, with gates at the database open (start-up) and at closing the clients (stop).
class GatedParts : public tpxsvc::HeldParts {
 public:
  GatedParts(std::unique_ptr<tpxprog::ProviderParts> inner, Gate& open, Gate& close)
      : HeldParts(std::move(inner)), open_(open), close_(close) {}
  bool DatabaseOpen() override {
    open_.Pass();
    return HeldParts::DatabaseOpen();
  }
  void CloseAllApplets(std::uint32_t reason) override {
    if (reason == tpxsvc::kCodeClosing) close_.Pass();
    HeldParts::CloseAllApplets(reason);
  }

 private:
  Gate &open_, &close_;
};

class TestService : public tpxsvc::CTpxSvc {
 public:
  using CTpxSvc::CTpxSvc;
  using CTpxSvc::OnContinue;
  using CTpxSvc::OnInstall;
  using CTpxSvc::OnPause;
  using CTpxSvc::OnRemove;
  using CTpxSvc::OnStart;
  using CTpxSvc::OnStop;
};

class ProviderService : public ServiceRoot {
 protected:
  // The peer's answer line ("answer <length> <handle> <error> [<version>]", "none", "nolistener").
  std::string Peer(const std::string& form, double seconds = 10) {
    auto [code, out] = testing_support::RunCommand("/usr/bin/python3 '" ACCEPT_PEER "' '" + root().string() + "' " +
                                                   std::to_string(getpid()) + " " + form + " " +
                                                   std::to_string(seconds) + " 2>&1");
    EXPECT_EQ(code, 0) << out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string ErrorOf(const std::string& answer) {
    std::istringstream in(answer);
    std::string word, length, handle, error;
    in >> word >> length >> handle >> error;
    return word == "answer" ? error : answer;
  }
  static bool WaitCode(std::uint32_t code) {
    return testing_support::PollUntil([&] { return sp::GetProviderState() == code; });
  }
};

TEST_F(ProviderService, InstallationWritesTheSettingsAndRemovalDeletesThem) {
  TestService svc("TpxSvc", "Qel Service Provider Service (TpxSvc)");
  ASSERT_TRUE(svc.OnInstall());
  RegistryKey key;
  ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, tpxprog::kServiceProviderKey, true));
  std::string text;
  std::uint32_t v = 7;
  EXPECT_TRUE(key.QueryString("Module", text));
  EXPECT_TRUE(key.QueryDWORD("Service", v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(key.QueryString("Inbound", text));
  EXPECT_NE(text.find("Vantorel\\Service Provider\\inbound"), std::string::npos) << text;
  EXPECT_TRUE(key.QueryString("MinDiskFree", text));
  EXPECT_EQ(text, "50,100");
  EXPECT_TRUE(key.QueryDWORD("UseEncryption", v));
  EXPECT_EQ(v, 0u);
  // A second installation keeps what the administrator set, except the free-space thresholds.
  const std::uint32_t one = 1;
  ASSERT_TRUE(key.SetValue("UseEncryption", REG_DWORD, &one, 4));
  ASSERT_TRUE(key.SetString("Tunnel", "/opt/tunnel"));
  ASSERT_TRUE(key.SetString("MinDiskFree", "5,9000"));
  ASSERT_TRUE(svc.OnInstall());
  EXPECT_TRUE(key.QueryDWORD("UseEncryption", v));
  EXPECT_EQ(v, 1u);
  EXPECT_TRUE(key.QueryString("Tunnel", text));
  EXPECT_EQ(text, "/opt/tunnel");
  EXPECT_TRUE(key.QueryString("MinDiskFree", text));
  EXPECT_EQ(text, "50,100");
  key.Close();
  svc.OnRemove();
  RegistryKey gone;
  EXPECT_FALSE(gone.Open(HKEY_LOCAL_MACHINE, "Software\\Vantorel AG\\Tpx", false));
}

TEST_F(ProviderService, HandshakeAnswersFollowTheServiceState) {
  Gate opening, closing;
  TestService svc("TpxSvc", "Qel Service Provider Service (TpxSvc)",
                  [&](const tpxprog::ProviderSettings& s, const tpxprog::PartsContext& c) {
                    return std::make_unique<GatedParts>(tpxprog::MakeProviderParts(s, c), opening, closing);
                  });
  // A 5-second step of the maintenance clock is 10 ms here; a client that comes while the
  // database is busy is answered at once instead of after a wait for the repair.
  svc.SetTiming(10, 0);
  ASSERT_TRUE(svc.OnInstall());
  EXPECT_EQ(Peer("new", 1), "nolistener");
  // What every start settles: a missing free-space value takes the service's defaults, and the
  // applet in the system folder is registered (it came after the installation).
  {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, tpxprog::kServiceProviderKey, true));
    key.DeleteValue("MinDiskFree");
    key.DeleteValue("ConfigDll");
  }
  std::string applet;
  ASSERT_TRUE(win32::MapPath(u"C:\\Windows\\System32\\TpxCfg.cpl", applet));
  std::filesystem::create_directories(std::filesystem::path(applet).parent_path());
  std::ofstream(applet) << "applet";

  opening.armed = true;
  std::future<int> started = std::async(std::launch::async, [&] { return svc.OnStart(); });
  opening.WaitReached();
  // The accept thread listens from the start of the start-up; clients are told to wait.
  std::string answer;
  testing_support::PollUntil([&] { return (answer = Peer("new", 5)) != "nolistener"; });
  EXPECT_EQ(ErrorOf(answer), "21") << answer;
  opening.Open();
  ASSERT_EQ(started.get(), 0);
  ASSERT_TRUE(WaitCode(0));
  {
    RegistryKey key;
    ASSERT_TRUE(key.Open(HKEY_LOCAL_MACHINE, tpxprog::kServiceProviderKey, false));
    std::string text;
    EXPECT_TRUE(key.QueryString("MinDiskFree", text));
    EXPECT_EQ(text, "100,50");
    EXPECT_TRUE(key.QueryString("ConfigDll", text));
    EXPECT_EQ(text, "C:\\Windows\\System32\\TpxCfg.cpl");
  }

  answer = Peer("new");
  EXPECT_EQ(ErrorOf(answer), "0") << answer;
  EXPECT_EQ(answer.substr(answer.rfind(' ') + 1), "2") << answer;  // version 7 capped at 2
  answer = Peer("old");
  EXPECT_EQ(answer.substr(0, 9), "answer 4 ") << answer;
  EXPECT_EQ(Peer("other", 1.5), "none");  // a record naming a process that did not write it

  // Critically low free space: the minute check of the maintenance loop refuses clients.
  tpxprog::SetFreeSpaceSource([](const std::string&, std::uint64_t& bytes) {
    bytes = 1000;
    return true;
  });
  ASSERT_TRUE(WaitCode(112));
  EXPECT_EQ(ErrorOf(Peer("new")), "112");
  tpxprog::SetFreeSpaceSource({});
  ASSERT_TRUE(WaitCode(0));

  // Pause holds 21 also against the maintenance loop; continue admits again. The free-space
  // source counts the looks of the minute check: one or two per check (inbound, database), so
  // four more than at the pause mean at least one whole check ran during it.
  std::atomic<int> looks{0};
  tpxprog::SetFreeSpaceSource([&](const std::string&, std::uint64_t& bytes) {
    ++looks;
    bytes = std::uint64_t{1} << 40;
    return true;
  });
  svc.OnPause();
  const int atPause = looks;
  ASSERT_TRUE(testing_support::PollUntil([&] { return looks >= atPause + 4; }));
  EXPECT_EQ(ErrorOf(Peer("new")), "21");
  tpxprog::SetFreeSpaceSource({});
  EXPECT_EQ(svc.OnContinue(), 0);
  EXPECT_EQ(ErrorOf(Peer("new")), "0");

  closing.armed = true;
  std::future<void> stopped = std::async(std::launch::async, [&] { svc.OnStop(false); });
  closing.WaitReached();
  EXPECT_EQ(ErrorOf(Peer("new")), "232");
  closing.Open();
  stopped.get();
  EXPECT_EQ(Peer("new", 1), "nolistener");
}

TEST_F(ProviderService, StartWithoutInstallationFails) {
  TestService svc("TpxSvc", "");
  EXPECT_EQ(svc.OnStart(), 1);
  EXPECT_EQ(Peer("new", 1), "nolistener");
}

// --- Real processes ---

#if defined(TESTSERVER_PROGRAM) && defined(TESTCLIENT_PROGRAM)
TEST_F(ProviderService, ClientLogsInThroughTheRunningService) {
  std::uint16_t serverPort = e2e::FreeTcpPort();
  e2e::Child server(TESTSERVER_PROGRAM, {"--port", std::to_string(serverPort), "--user", "alice:secret",
                                         "--transaction", "ALICE=0:for alice"});
  ASSERT_TRUE(server.WaitFor("listening on")) << server.output();
  ASSERT_TRUE(e2e::TraceToConsole((root() / "logs").string()));
  auto installed = e2e::Run(TPXSVC_PROGRAM, {"install"});
  ASSERT_EQ(installed.code, 0) << installed.output;
  ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  ASSERT_TRUE(e2e::AddKnownServer("TESTSRV", serverPort));
  auto started = e2e::Run(TPXSVC_PROGRAM, {"startwait"});
  ASSERT_EQ(started.code, 0) << started.output << Console("TpxSvc");
  {
    Service svc;
    OpenService(svc, "TpxSvc");
    BYTE buffer[sizeof(SERVICE_STATUS_PROCESS)];
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceStatusEx(svc.h, SC_STATUS_PROCESS_INFO, buffer, sizeof buffer, &needed));
    SERVICE_STATUS_PROCESS sp;
    std::memcpy(&sp, buffer, sizeof sp);
    // The Python client against the service's own process.
    std::string answer;
    // Asked again until the maintenance loop admits clients.
    testing_support::PollUntil([&] {
      answer = testing_support::RunCommand("/usr/bin/python3 '" ACCEPT_PEER "' '" + root().string() + "' " +
                                           std::to_string(sp.dwProcessId) + " new 10")
                   .second;
      return answer.rfind("answer 12 ", 0) == 0 && ErrorOf(answer) == "0";
    });
    EXPECT_EQ(ErrorOf(answer), "0") << answer;
  }
  {
    e2e::Child client(TESTCLIENT_PROGRAM, {});
    ASSERT_TRUE(e2e::StartAndAttach(client, "Zovaderoriviza", "TESTSRV")) << client.output() << Console("TpxSvc");
    ASSERT_TRUE(client.Send("login alice secret") && client.WaitFor("login ok alice")) << client.output();
    ASSERT_TRUE(client.Send("call ALICE 1") && client.WaitFor("answer 0 for alice")) << client.output();
    client.Send("quit");
    client.Wait();
  }
  auto stopped = e2e::Run(TPXSVC_PROGRAM, {"stopwait"});
  EXPECT_EQ(stopped.code, 0) << stopped.output << Console("TpxSvc");
  const auto events = Events("TpxSvc");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), std::to_string(tpxsvc::kEvStopped));
  server.Send("quit");
  server.Wait();
}
#endif

}  // namespace
