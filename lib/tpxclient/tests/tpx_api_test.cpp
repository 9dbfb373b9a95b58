// The client library against a provider in its own process: start-up through "Module", the
// handshake, control and enumeration requests, attach, synchronous calls with and without
// keep-alives, late answers, status events in callback and message mode, and a provider that
// dies while callers wait.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <thread>
#include <vector>

#include "provider_fixture.h"
#include "tpxclient/smi.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/module.h"
#include "win32/named_objects.h"
#include "win32/scoped_generic.h"
#include "win32/thread.h"
#include "win32/utf.h"
#include "win32/winuser.h"

namespace {

using tpx_test::ProviderTest;

struct Message {
  std::uint8_t* m;
  explicit Message(std::uint8_t* p) : m(p) {}
  ~Message() { std::free(m); }
};

// A request whose value the provider reads as its answer delay.
Message Request(std::uint32_t type, std::uint32_t delay_ms, std::uint32_t call_id,
                const std::vector<std::string>& names = {}) {
  if (names.empty())
    return Message(SMI_GenHeader("TPX:TEST", "QEL:ECHO", delay_ms, type, SMI_REQUEST, call_id, 0, 0));
  std::vector<char> block(names.size() * SMI_FILENAME_SIZE, '\0');
  for (std::size_t i = 0; i < names.size(); ++i)
    std::strncpy(block.data() + i * SMI_FILENAME_SIZE, names[i].c_str(), SMI_FILENAME_SIZE - 1);
  SMI_OBJDESC d;
  d.tag = 1;
  d.length = static_cast<std::uint32_t>(block.size());
  d.data = block.data();
  return Message(SMI_GenObject("TPX:TEST", "QEL:ECHO", delay_ms, type, SMI_REQUEST, call_id, 1, &d));
}

TEST_F(ProviderTest, StartupRequestsAndCleanup) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  EXPECT_EQ(Providers().size(), 1u);
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 20001u);

  std::uint8_t entry[20];
  ASSERT_TRUE(tpx::serverenum(1, entry));
  EXPECT_STREQ(reinterpret_cast<char*>(entry), "SRV1");
  EXPECT_EQ(tpx::wire::GetU32(entry + 16), 1u);
  EXPECT_FALSE(tpx::serverenum(2, entry));
  EXPECT_EQ(tpx::last_error(), 259u);

  char address[256];
  std::uint32_t length = 0;
  ASSERT_TRUE(tpx::ioctl(1, nullptr, 0, address, sizeof address, &length, 0));
  EXPECT_STREQ(address, "ZVK:SRV0/tester");
  std::uint8_t small[256];
  EXPECT_FALSE(tpx::ioctl(300, nullptr, 0, small, sizeof small, &length, 0));
  EXPECT_EQ(tpx::last_error(), 122u);
  EXPECT_EQ(length, 300u);
  EXPECT_EQ(small[255], 'x');
  EXPECT_FALSE(tpx::ioctl(77, nullptr, 0, nullptr, 0, &length, 0));
  EXPECT_EQ(tpx::last_error(), 20010u);
  const struct {
    const void* in;
    std::uint32_t in_length;
    std::uint32_t flag;
  } invalid[] = {{nullptr, 4, 0}, {address, 0, 0}, {nullptr, 0, 1}, {address, 16385, 0}};
  for (const auto& c : invalid) {
    EXPECT_FALSE(tpx::ioctl(1, c.in, c.in_length, nullptr, 0, nullptr, c.flag));
    EXPECT_EQ(tpx::last_error(), 87u);
  }

  // Sending needs an attached server.
  Message rq = Request(1, 0, 7);
  std::uint8_t answer[4096] = {};
  ASSERT_TRUE(tpx::attach("SRV0")) << tpx::last_error();
  EXPECT_EQ(tpx::state(), tpx::kAttached);
  ASSERT_TRUE(tpx::call(rq.m, answer, 5000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(answer + smi_offset::kCallId), 7u);  // the caller's id, not the internal one
  EXPECT_EQ(tpx::wire::GetU16(answer + smi_offset::kMode), SMI_ANSWER);
  // The request's own buffer (just its header long) takes the answer, as far as its size says.
  Message same = Request(1, 0, 9);
  ASSERT_TRUE(tpx::call(same.m, same.m, 5000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(same.m + smi_offset::kCallId), 9u);
  EXPECT_EQ(tpx::wire::GetU16(same.m + smi_offset::kMode), SMI_ANSWER);

  // An unsolicited request waits in the receive queue.
  const std::uint32_t v = 4711;
  ASSERT_TRUE(tpx::ioctl(4245, &v, 4, nullptr, 0, nullptr, 0));
  std::uint8_t received[4096];
  ASSERT_TRUE(tpx::receive(received, 10000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(received + smi_offset::kValue), 4711u);
  EXPECT_EQ(tpx::wire::GetU32(received + smi_offset::kRequestType), 5u);

  ASSERT_TRUE(tpx::detach(false));
  EXPECT_EQ(tpx::state(), tpx::kStarted);
  ASSERT_TRUE(tpx::cleanup());
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
  EXPECT_FALSE(tpx::cleanup());
  EXPECT_EQ(tpx::last_error(), 20001u);

  // The provider runs on: the next start-up takes its semaphore token.
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  EXPECT_EQ(Providers().size(), 1u);
}

TEST_F(ProviderTest, SecondClientWaitsForTheStartingProvider) {
  setenv("FAKE_SP_HOLD", "1", 1);
  win32::ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, u"fake.sp.started"));
  win32::ScopedHandle release(CreateEventW(nullptr, TRUE, FALSE, u"fake.sp.release"));
  ASSERT_TRUE(started.get() && release);
  const auto run = [](const char* applet) {
    std::u16string cmd = u"\"" + win32::Utf8ToUtf16(TPX_TEST_CLIENT) + u"\" " + win32::Utf8ToUtf16(applet);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    EXPECT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &si, &pi));
    win32::ScopedHandle thread(pi.hThread);
    return pi.hProcess;
  };
  HANDLE first = run("first");
  // The first client created the semaphore and started the provider, which holds it back.
  ASSERT_EQ(WaitForSingleObject(started.get(), 30000), WAIT_OBJECT_0);
  HANDLE second = run("second");
  SetEvent(release.get());
  for (HANDLE process : {first, second}) {
    const win32::ScopedHandle p(process);
    ASSERT_EQ(WaitForSingleObject(p.get(), 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    GetExitCodeProcess(p.get(), &code);
    EXPECT_EQ(code, 0u);
  }
  EXPECT_EQ(Providers().size(), 1u);
  std::ifstream log(root() / "test_client.log");
  std::set<std::string> lines;
  for (std::string line; std::getline(log, line);) lines.insert(line);
  EXPECT_EQ(lines, (std::set<std::string>{"first 0", "second 0"}));
  started.reset();
}

TEST_F(ProviderTest, StartFailures) {
  // An applet name of 64 characters is refused before anything starts.
  EXPECT_FALSE(tpx::startup(std::string(64, 'a').c_str(), nullptr));
  EXPECT_EQ(tpx::last_error(), 87u);
  EXPECT_TRUE(Providers().empty());

  // The provider refuses: the handshake's error is the result and nothing stays open.
  setenv("FAKE_SP_REFUSE", "21", 1);
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 21u);
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
  for (DWORD pid : Providers()) Kill(pid);

  // A provider that never releases the semaphore: the configured start time-out.
  unsetenv("FAKE_SP_REFUSE");
  setenv("FAKE_SP_HOLD", "1", 1);
  win32::ScopedHandle started(CreateEventW(nullptr, TRUE, FALSE, u"fake.sp.started"));
  tpx_test::SetProviderDword(HKEY_CURRENT_USER, "StartTimeout", 200);
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 20009u);
  ASSERT_EQ(WaitForSingleObject(started.get(), 30000), WAIT_OBJECT_0);
  started.reset();
  // Meanwhile a waiting client finds the existing semaphore and gives up with 183.
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 183u);
  for (DWORD pid : Providers()) Kill(pid);
  EXPECT_EQ(Providers().size(), 2u);  // the refusing one and the one that held back

  // A provider that ends during start-up gives 1067 at once.
  tpx_test::SetProviderValue(HKEY_LOCAL_MACHINE, "Module", "/bin/true");
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 1067u);

  tpx_test::SetProviderDword(HKEY_LOCAL_MACHINE, "Service", 1);
  EXPECT_FALSE(tpx::startup("tester", nullptr));
  EXPECT_EQ(tpx::last_error(), 1062u);
}

TEST_F(ProviderTest, CallTimeOutAndKeepAlive) {
  const std::filesystem::path spool = root() / "inbound", outside = root() / "elsewhere";
  std::filesystem::create_directories(spool);
  std::filesystem::create_directories(outside);
  tpx_test::SetProviderValue(HKEY_LOCAL_MACHINE, "Inbound", spool.string());
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("SRV0"));
  std::uint8_t answer[4096] = {};

  // Keep-alives every 200 ms carry a call well past its one-second time-out.
  Message kept = Request(99, 2500, 3);
  ASSERT_TRUE(tpx::call(kept.m, answer, 1000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(answer + smi_offset::kCallId), 3u);

  // Without them the call gives up; its late answer's files are removed when they lie in the
  // provider's spool folder, and only then.
  const auto inSpool = spool / "answer.dat", notSpool = outside / "answer.dat";
  std::ofstream(inSpool) << "x";
  std::ofstream(notSpool) << "x";
  Message late = Request(97, 2000, 4, {inSpool.string(), notSpool.string()});
  std::memset(answer, 0, sizeof answer);
  EXPECT_FALSE(tpx::call(late.m, answer, 1000));
  EXPECT_EQ(tpx::last_error(), 20009u);
  // Answers come in order: once this one is back, the late one has been handled.
  Message next = Request(1, 0, 5);
  ASSERT_TRUE(tpx::call(next.m, answer, 10000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(answer + smi_offset::kCallId), 5u);
  EXPECT_FALSE(std::filesystem::exists(inSpool));
  EXPECT_TRUE(std::filesystem::exists(notSpool));
}

TEST_F(ProviderTest, DetachEndsAWaitingCallAndKeepsItsLateAnswer) {
  const std::filesystem::path spool = root() / "inbound";
  std::filesystem::create_directories(spool);
  tpx_test::SetProviderValue(HKEY_LOCAL_MACHINE, "Inbound", spool.string());
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("SRV0"));
  win32::ScopedHandle queued(CreateSemaphoreW(nullptr, 0, 1000, u"fake.sp.queued"));
  const auto file = spool / "answer.dat";
  std::ofstream(file) << "x";

  // The answer comes after a second, well within the call's time-out; the detach comes first
  // and ends the call unanswered. (Its error, 109, is not read here: the last error is shared
  // with the detaching thread, which sets its own.)
  std::promise<bool> result;
  std::thread caller([&] {
    Message late = Request(97, 1000, 4, {file.string()});
    std::uint8_t answer[4096] = {};
    result.set_value(tpx::call(late.m, answer, 60000));
  });
  ASSERT_EQ(WaitForSingleObject(queued.get(), 30000), WAIT_OBJECT_0);
  EXPECT_TRUE(tpx::detach(false));
  auto future = result.get_future();
  ASSERT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_FALSE(future.get());
  caller.join();
  queued.reset();

  // The late answer is no abandoned one: its file stays. Answers come in order, so once the
  // next call is answered the late one has been handled.
  ASSERT_TRUE(tpx::attach("SRV0"));
  std::uint8_t answer[4096] = {};
  Message next = Request(1, 0, 5);
  ASSERT_TRUE(tpx::call(next.m, answer, 10000)) << tpx::last_error();
  EXPECT_TRUE(std::filesystem::exists(file));
}

// The answer to an asynchronous request comes while a call waits for its own (answers come in
// order): read by the waiting caller, it reaches the receive queue with its sender's own id,
// and the call gets its answer with its id.
TEST_F(ProviderTest, AnswersOfARequestAndACallReachTheirOwners) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("SRV0"));
  Message request = Request(1, 200, 21);
  ASSERT_TRUE(tpx::send(request.m, 0)) << tpx::last_error();
  Message call = Request(1, 0, 22);
  std::uint8_t answer[4096] = {};
  ASSERT_TRUE(tpx::call(call.m, answer, 10000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(answer + smi_offset::kCallId), 22u);
  std::uint8_t received[4096];
  ASSERT_TRUE(tpx::receive(received, 10000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(received + smi_offset::kCallId), 21u);
  EXPECT_EQ(tpx::wire::GetU16(received + smi_offset::kMode), SMI_ANSWER);
}

// Status events reach the host through its exported callback or a posted message.
std::vector<std::pair<std::uint32_t, std::uint32_t>> g_events;
std::mutex g_events_mutex;
std::condition_variable g_events_cv;

void StatusReceive(std::uint32_t code, std::uint32_t error) {
  std::lock_guard lock(g_events_mutex);
  g_events.emplace_back(code, error);
  g_events_cv.notify_all();
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> AwaitEvents(std::size_t count) {
  std::unique_lock lock(g_events_mutex);
  g_events_cv.wait_for(lock, std::chrono::seconds(30), [&] { return g_events.size() >= count; });
  return g_events;
}

class CallbackTest : public ProviderTest {
 protected:
  void SetUp() override {
    ProviderTest::SetUp();
    g_events.clear();
    win32::RegisterExport("APL_PrivStatusReceive", reinterpret_cast<FARPROC>(&StatusReceive));
  }
  void TearDown() override {
    ProviderTest::TearDown();
    win32::UnregisterExport("APL_PrivStatusReceive");
  }
};

using Events = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

TEST_F(CallbackTest, WarningsAndLostConnection) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  const std::uint32_t warning = 1234, lost = 77;
  ASSERT_TRUE(tpx::ioctl(4243, &warning, 4, nullptr, 0, nullptr, 0));
  EXPECT_EQ(AwaitEvents(2), (Events{{tpx::TPX_WARNING, 1234}, {tpx::TPX_WARNING_CLEARED, 1234}}));
  ASSERT_TRUE(tpx::ioctl(4244, &lost, 4, nullptr, 0, nullptr, 0));
  EXPECT_EQ(AwaitEvents(3).back(), std::make_pair(std::uint32_t{tpx::TPX_ERROR_IPC}, lost));
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
}

TEST_F(CallbackTest, KilledProviderReleasesEveryWaiter) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("SRV0"));
  // A call that is never answered and a control request that is never answered, at once.
  auto called = std::async(std::launch::async, [] {
    Message rq = Request(98, 0, 1);
    std::uint8_t answer[4096] = {};
    const bool ok = tpx::call(rq.m, answer, 600000);
    return std::make_pair(ok, tpx::last_error());
  });
  auto controlled = std::async(std::launch::async, [] {
    const bool ok = tpx::ioctl(4242, nullptr, 0, nullptr, 0, nullptr, 0);
    return std::make_pair(ok, tpx::last_error());
  });
  AwaitHung(2);
  ASSERT_EQ(Providers().size(), 1u);
  Kill(Providers()[0]);
  EXPECT_EQ(called.get(), std::make_pair(false, std::uint32_t{109}));
  EXPECT_EQ(controlled.get(), std::make_pair(false, std::uint32_t{109}));
  const Events events = AwaitEvents(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].first, tpx::TPX_ERROR_IPC);
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);

  // The next start-up finds no provider and starts a new one at once.
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_EQ(Providers().size(), 2u);
  EXPECT_NE(Providers()[0], Providers()[1]);
  EXPECT_EQ(AwaitEvents(1).size(), 1u);  // the status event came once
}

// Calls from several threads share the pipe: the thread that reads takes the others' answers to
// them, and frames that no caller waits for (a status event, an unsolicited request) reach the
// dispatch thread even when a caller reads them.
TEST_F(CallbackTest, CallsInSeveralThreadsShareThePipe) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("SRV0"));
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (std::uint32_t t = 0; t < 4; ++t)
    callers.emplace_back([&wrong, t] {
      for (std::uint32_t round = 0; round < 5; ++round) {
        const std::uint32_t id = 100 + 10 * t + round;
        Message rq = Request(1, 20 * t, id);
        std::uint8_t answer[4096] = {};
        if (!tpx::call(rq.m, answer, 10000) || tpx::wire::GetU32(answer + smi_offset::kCallId) != id) ++wrong;
      }
    });
  const std::uint32_t warning = 55, unsolicited = 66;
  ASSERT_TRUE(tpx::ioctl(4243, &warning, 4, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(tpx::ioctl(4245, &unsolicited, 4, nullptr, 0, nullptr, 0));
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(AwaitEvents(2), (Events{{tpx::TPX_WARNING, 55}, {tpx::TPX_WARNING_CLEARED, 55}}));
  std::uint8_t received[4096];
  ASSERT_TRUE(tpx::receive(received, 10000)) << tpx::last_error();
  EXPECT_EQ(tpx::wire::GetU32(received + smi_offset::kValue), 66u);
}

TEST_F(CallbackTest, KilledProviderReleasesAttach) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  auto attached = std::async(std::launch::async, [] {
    const bool ok = tpx::attach("hang");
    return std::make_pair(ok, tpx::last_error());
  });
  AwaitHung(1);
  Kill(Providers()[0]);
  EXPECT_EQ(attached.get(), std::make_pair(false, std::uint32_t{109}));
  EXPECT_EQ(AwaitEvents(1).size(), 1u);
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
}

TEST_F(ProviderTest, MessageModePostsToTheThread) {
  constexpr UINT kMessage = WM_APP + 7;
  MSG msg;
  PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // this thread gets its queue
  ASSERT_TRUE(tpx::startup("tester", GetCurrentThreadId(), kMessage, nullptr)) << tpx::last_error();
  const std::uint32_t warning = 1234, lost = 77;
  ASSERT_TRUE(tpx::ioctl(4243, &warning, 4, nullptr, 0, nullptr, 0));
  ASSERT_TRUE(tpx::ioctl(4244, &lost, 4, nullptr, 0, nullptr, 0));
  Events got;
  while (got.size() < 3 && GetMessageW(&msg, nullptr, kMessage, kMessage) > 0)
    got.emplace_back(static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam));
  EXPECT_EQ(got, (Events{{tpx::TPX_WARNING, 1234}, {tpx::TPX_WARNING_CLEARED, 1234}, {tpx::TPX_ERROR_IPC, 77}}));
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
  EXPECT_TRUE(tpx::target().Empty());
}

}  // namespace
