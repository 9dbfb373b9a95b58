// The client library with the real service-provider program: started through "Module", shared
// by a second client, and replaced at once after it was killed.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "testing/root_fixture.h"
#ifdef TPX_TEST_SERVER
#include <future>

#include "e2e/provider_env.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/smi.h"
#endif
#include "tpxclient/tpx_api.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// The Tpx processes of this system root.
std::vector<DWORD> RunningProviders(const fs::path& root) {
  std::vector<DWORD> pids;
  const fs::path program = fs::canonical(TPX_PROGRAM);
  const std::string wanted = "VELDRA_ROOT=" + root.string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    if (fs::read_symlink(e.path() / "exe", ec) != program || ec) continue;
    std::ifstream env(e.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(env, var, '\0');)
      if (var == wanted) pids.push_back(static_cast<DWORD>(std::stoul(name)));
  }
  return pids;
}

HANDLE StartProgram(const std::string& program, const std::string& args) {
  std::u16string cmd = u"\"" + win32::Utf8ToUtf16(program) + u"\" " + win32::Utf8ToUtf16(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return nullptr;
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

int ExitCode(HANDLE process) {
  if (!process) return -1;
  WaitForSingleObject(process, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return static_cast<int>(code);
}

int RunProgram(const std::string& program, const std::string& args) {
  return ExitCode(StartProgram(program, args));
}

std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::uint32_t> g_codes;

void RealProviderStatusReceive(std::uint32_t code, std::uint32_t) {
  std::lock_guard lock(g_mutex);
  g_codes.push_back(code);
  g_cv.notify_all();
}

class RealProvider : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    g_codes.clear();
    win32::RegisterExport("APL_PrivStatusReceive", reinterpret_cast<FARPROC>(&RealProviderStatusReceive));
    // The program's installation writes "Module" and its folders.
    ASSERT_EQ(RunProgram(TPX_PROGRAM, "install"), 0);
  }
  void TearDown() override {
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    RunProgram(TPX_PROGRAM, "qstop");
    for (DWORD pid : RunningProviders(root())) {
      if (HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
        TerminateProcess(p, 9);
        WaitForSingleObject(p, 30000);
        CloseHandle(p);
      }
    }
    win32::UnregisterExport("APL_PrivStatusReceive");
    RootTest::TearDown();
  }
};

TEST_F(RealProvider, StartedOnceSharedAndReplacedAfterAKill) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_EQ(RunningProviders(root()).size(), 1u);
  std::uint8_t entry[20];
  tpx::serverenum(0, entry);  // the provider answers requests
  EXPECT_TRUE(tpx::last_error() == 0 || tpx::last_error() == 259) << tpx::last_error();

  // A second client program takes the running provider.
  EXPECT_EQ(RunProgram(TPX_TEST_CLIENT, "second"), 0);
  const std::vector<DWORD> first = RunningProviders(root());
  ASSERT_EQ(first.size(), 1u);

  HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first[0]);
  ASSERT_TRUE(p);
  TerminateProcess(p, 9);
  WaitForSingleObject(p, 30000);
  CloseHandle(p);
  {
    std::unique_lock lock(g_mutex);
    ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(30), [] { return !g_codes.empty(); }));
  }
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  const std::vector<DWORD> second = RunningProviders(root());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  std::lock_guard lock(g_mutex);
  EXPECT_EQ(g_codes, std::vector<std::uint32_t>{tpx::TPX_ERROR_IPC});
}

TEST_F(RealProvider, ClientsStartedTogetherShareOneProvider) {
  HANDLE a = StartProgram(TPX_TEST_CLIENT, "first");
  HANDLE b = StartProgram(TPX_TEST_CLIENT, "second");
  EXPECT_EQ(ExitCode(a), 0);
  EXPECT_EQ(ExitCode(b), 0);
  EXPECT_EQ(RunningProviders(root()).size(), 1u);
}

#ifdef TPX_TEST_SERVER
// Through the provider to a messaging server: a call whose answer never comes runs out after its
// time-out, and one that waits when the provider is killed comes back with 109.
TEST_F(RealProvider, CallsThroughTheProviderToAServer) {
  testing_server::MessagingServer server;
  std::mutex mutex;
  std::condition_variable cv;
  int unanswered = 0;
  server.SetRequestHandler(5, [&](const testing_server::Exchange& ex) {
    if (ex.request.header.value == 0) {
      ex.Send(testing_server::Message::AnswerTo(ex.request));
      return;
    }
    std::lock_guard lock(mutex);
    ++unanswered;
    cv.notify_all();
  });
  const std::uint16_t port = server.Start();
  ASSERT_NE(port, 0);
  ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  ASSERT_TRUE(e2e::AddKnownServer("TESTSRV", port));
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();

  const auto request = [](std::uint32_t value, std::uint32_t id) {
    return SMI_GenHeader("TPX:TEST", "ZVK:TESTSRV", value, 5, SMI_REQUEST, id, 0, 0);
  };
  std::uint8_t* answered = request(0, 9);
  std::uint8_t answer[4096] = {};
  EXPECT_TRUE(tpx::call(answered, answer, 10000)) << tpx::last_error();
  EXPECT_EQ(answer[212], 9);
  std::free(answered);

  std::uint8_t* silent = request(1, 10);
  std::memset(answer, 0, sizeof answer);
  EXPECT_FALSE(tpx::call(silent, answer, 1000));
  EXPECT_EQ(tpx::last_error(), 20009u);

  auto waiting = std::async(std::launch::async, [&] {
    std::uint8_t out[4096] = {};
    const bool ok = tpx::call(silent, out, 600000);
    return std::make_pair(ok, tpx::last_error());
  });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return unanswered == 2; }));
  }
  const std::vector<DWORD> providers = RunningProviders(root());
  ASSERT_EQ(providers.size(), 1u);
  HANDLE p = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, providers[0]);
  ASSERT_TRUE(p);
  TerminateProcess(p, 9);
  WaitForSingleObject(p, 30000);
  CloseHandle(p);
  EXPECT_EQ(waiting.get(), std::make_pair(false, std::uint32_t{109}));
  std::free(silent);
  server.Stop();
}
#endif  // TPX_TEST_SERVER

}  // namespace

#endif  // TPX_PROGRAM
