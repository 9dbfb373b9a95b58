// The client library with the real service-provider program: started through "Module", shared
// by a second client, and replaced at once after it was killed.
#ifdef TPX_PROGRAM

#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/root_fixture.h"
#ifdef TPX_TEST_SERVER
#include <future>

#include <algorithm>
#include <memory>
#include <optional>

#include "e2e/message_thread.h"
#include "e2e/provider_env.h"
#include "smi_decoder_run.h"
#include "testing_server/messaging_server.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "tpxclient/smi.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_store_forward.h"
#include "tpxclient/tpx_transactions.h"
#include "tpxclient/wire.h"
#include "win32/message.h"
#include "win32/scoped_generic.h"
#include "win32/thread.h"
#include "win32/winuser.h"
#endif
#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_api.h"
#include "win32/module.h"
#include "win32/process.h"
#include "win32/synch.h"
#include "win32/utf.h"

namespace {

namespace fs = std::filesystem;

// The Tpx processes of this system root.
std::vector<DWORD> RunningProviders(const fs::path& root) {
  // A process counts when two things match: its executable is TPX_PROGRAM and its environment
  // names this root. The second check keeps a provider belonging to another test's root, perhaps
  // running at the same moment, out of the result and so out of reach of TearDown, which kills
  // what is found here.
  std::vector<DWORD> pids;
  // Made canonical because the exe link in /proc holds the resolved path; a build path containing
  // a symbolic link would otherwise match nothing.
  const fs::path program = fs::canonical(TPX_PROGRAM);
  const std::string wanted = "VELDRA_ROOT=" + root.string();
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string name = e.path().filename();
    // A directory of /proc whose name is all digits is a process; other entries such as "self" or
    // "meminfo" are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code ec;
    // The overload with an error code is used because a process may end during the scan, or its
    // link may be unreadable. Either case skips that entry instead of throwing out of the test.
    if (fs::read_symlink(e.path() / "exe", ec) != program || ec) continue;
    // This holds the environment the process was started with, as NAME=value strings separated by
    // zero bytes, which is why getline splits on '\0'. If the file cannot be opened, the loop does
    // not run and the process is not counted.
    std::ifstream env(e.path() / "environ", std::ios::binary);
    for (std::string var; std::getline(env, var, '\0');)
      if (var == wanted) pids.push_back(static_cast<DWORD>(std::stoul(name)));
  }
  return pids;
}

// Starts the program without waiting for it. The caller owns the returned process handle and
// normally passes it to ExitCode, which closes it; a failed start gives nullptr, which ExitCode
// accepts.
HANDLE StartProgram(const std::string& program, const std::string& args) {
  // The program path is quoted so that a path with spaces stays one argument; args goes in as
  // written, so it may hold several arguments. The string is a local, non-const buffer because
  // CreateProcessW takes a writable command line.
  std::u16string cmd = u"\"" + win32::Utf8ToUtf16(program) + u"\" " + win32::Utf8ToUtf16(args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return nullptr;
  // CreateProcessW hands out two handles. The thread handle is not needed, so it is closed here
  // and the process handle alone goes to the caller.
  win32::ScopedHandle thread(pi.hThread);
  return pi.hProcess;
}

// Takes ownership of the handle and closes it on return, so it can be called once per started
// process. A null handle, meaning the start failed, gives -1, which the callers' comparison with 0
// reports as a failure.
int ExitCode(HANDLE process) {
  if (!process) return -1;
  const win32::ScopedHandle owned(process);
  // Waits at most 60 seconds so that a hanging program cannot block the test run for ever. The
  // result of the wait is not looked at; the exit code read below decides.
  WaitForSingleObject(process, 60000);
  DWORD code = 0;
  GetExitCodeProcess(process, &code);
  return static_cast<int>(code);
}

int RunProgram(const std::string& program, const std::string& args) {
  return ExitCode(StartProgram(program, args));
}

// Guards g_codes, which the status callback fills while the test body waits on g_cv for the first
// entry.
std::mutex g_mutex;
std::condition_variable g_cv;
std::vector<std::uint32_t> g_codes;

// Exported to the client library as its status callback. It keeps the codes in order of arrival,
// so a test can check both which codes came and how many; the second argument is not recorded.
void RealProviderStatusReceive(std::uint32_t code, std::uint32_t) {
  std::lock_guard lock(g_mutex);
  g_codes.push_back(code);
  g_cv.notify_all();
}

// Base fixture for tests against the real provider process. SetUp installs the program in a fresh
// test root and exports the status callback; TearDown ends the client first, then the provider, so
// that no process of this root outlives the test.
class RealProvider : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // g_codes is a global shared by the tests of this program, so codes left by an earlier test
    // have to go before the callback is exported again.
    g_codes.clear();
    win32::RegisterExport("APL_PrivStatusReceive", reinterpret_cast<FARPROC>(&RealProviderStatusReceive));
    // The program's installation writes "Module" and its folders.
    ASSERT_EQ(RunProgram(TPX_PROGRAM, "install"), 0);
  }
  void TearDown() override {
    // The state is checked because a test may end with the library not started, for instance when
    // an assertion failed before startup or the provider was killed.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    // Asks the provider to stop by itself. The exit code is ignored, since a test may already have
    // killed it; the loop below deals with whatever is still running.
    RunProgram(TPX_PROGRAM, "qstop");
    for (DWORD pid : RunningProviders(root())) {
      // OpenProcess gives no handle when the process has ended since the scan, and then there is
      // nothing left to kill. SYNCHRONIZE is requested besides PROCESS_TERMINATE because the wait
      // below needs it.
      if (win32::ScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)); p) {
        TerminateProcess(p.get(), 9);
        // Termination is not immediate. Waiting for it keeps the provider from still using the
        // root when RootTest::TearDown runs.
        WaitForSingleObject(p.get(), 30000);
      }
    }
    win32::UnregisterExport("APL_PrivStatusReceive");
    RootTest::TearDown();
  }
};

// Follows one provider through its life: startup launches it, a second client program joins it, it
// is killed, the library reports the loss once, and the next startup launches another. The process
// lists taken before and after tell the two providers apart by their ids.
TEST_F(RealProvider, StartedOnceSharedAndReplacedAfterAKill) {
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_EQ(RunningProviders(root()).size(), 1u);
  std::uint8_t entry[20];
  // The return value is not used because an empty list is as good an answer as an entry: 0 means
  // an entry came back, 259 is the Windows code for no more items. Another code would mean that
  // the request did not get through.
  tpx::serverenum(0, entry);  // the provider answers requests
  EXPECT_TRUE(tpx::last_error() == 0 || tpx::last_error() == 259) << tpx::last_error();

  // A second client program takes the running provider.
  EXPECT_EQ(RunProgram(TPX_TEST_CLIENT, "second"), 0);
  // Still one process after the second client has come and gone: it neither launched a provider of
  // its own nor took the shared one down when it ended.
  const std::vector<DWORD> first = RunningProviders(root());
  ASSERT_EQ(first.size(), 1u);

  win32::ScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first[0]));
  ASSERT_TRUE(p.get());
  TerminateProcess(p.get(), 9);
  // The old process must be gone before the second scan, or that scan could count it next to its
  // replacement.
  WaitForSingleObject(p.get(), 30000);
  p.reset();
  {
    std::unique_lock lock(g_mutex);
    // The library notices the loss on its own, some time after the kill. Waiting for the callback
    // first makes the state check below independent of that delay; the predicate also covers a
    // code that arrived before the wait began.
    ASSERT_TRUE(g_cv.wait_for(lock, std::chrono::seconds(30), [] { return !g_codes.empty(); }));
  }
  EXPECT_EQ(tpx::state(), tpx::kNotStarted);
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  const std::vector<DWORD> second = RunningProviders(root());
  ASSERT_EQ(second.size(), 1u);
  EXPECT_NE(second[0], first[0]);
  // The callback may run on another thread, so the list is compared under the lock. Comparing the
  // whole list shows that the loss was reported once and that the second startup had added no
  // further code by now.
  std::lock_guard lock(g_mutex);
  EXPECT_EQ(g_codes, std::vector<std::uint32_t>{tpx::TPX_ERROR_IPC});
}

// Both clients are started before either is waited for, so their startups can overlap and compete
// to launch the provider. One process must be left at the end, and it is still there after both
// clients have exited.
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
  // The request's value selects the behaviour: 0 is answered at once, anything else is counted and
  // left without an answer. The count lets the test know that a call has reached the server and is
  // now waiting.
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
  // The listener port and the known server are set before startup, because startup is what
  // launches the provider that uses them.
  ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  ASSERT_TRUE(e2e::AddKnownServer("TESTSRV", port));
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();

  // Builds a request of type 5, the type the handler above is set for. The caller owns the
  // returned block and releases it with std::free.
  const auto request = [](std::uint32_t value, std::uint32_t id) {
    return SMI_GenHeader("TPX:TEST", "ZVK:TESTSRV", value, 5, SMI_REQUEST, id, 0, 0);
  };
  std::uint8_t* answered = request(0, 9);
  std::uint8_t answer[4096] = {};
  EXPECT_TRUE(tpx::call(answered, answer, 10000)) << tpx::last_error();
  // Byte 212 of the answer carries the id given to the request, here 9, so this ties the answer to
  // its call.
  EXPECT_EQ(answer[212], 9);
  std::free(answered);

  std::uint8_t* silent = request(1, 10);
  std::memset(answer, 0, sizeof answer);
  // With a limit of 1000 ms and no answer from the server, the call has to come back by itself;
  // 20009 is the error expected for a call that ran out of time.
  EXPECT_FALSE(tpx::call(silent, answer, 1000));
  EXPECT_EQ(tpx::last_error(), 20009u);

  // The call blocks, so it runs on a thread of its own while this one kills the provider. Its
  // limit of 600000 ms is far beyond the length of the test, so the time-out cannot be what ends
  // it. The error is read on that same thread, directly after the call.
  auto waiting = std::async(std::launch::async, [&] {
    std::uint8_t out[4096] = {};
    const bool ok = tpx::call(silent, out, 600000);
    return std::make_pair(ok, tpx::last_error());
  });
  {
    std::unique_lock lock(mutex);
    // The count reaches 2 because the timed-out call above was the first unanswered request.
    // Killing the provider before the second one arrived could hit a call that was not yet waiting
    // for its answer.
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(30), [&] { return unanswered == 2; }));
  }
  const std::vector<DWORD> providers = RunningProviders(root());
  ASSERT_EQ(providers.size(), 1u);
  win32::ScopedHandle p(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, providers[0]));
  ASSERT_TRUE(p.get());
  TerminateProcess(p.get(), 9);
  WaitForSingleObject(p.get(), 30000);
  p.reset();
  // get() waits for the other thread to finish, so the request block it uses can be freed on the
  // next line and no earlier.
  EXPECT_EQ(waiting.get(), std::make_pair(false, std::uint32_t{109}));
  std::free(silent);
  server.Stop();
}

#ifdef TPX_TEST_SERVER
// The servers the provider knows, read and registered through its control requests.
TEST_F(RealProvider, KnownServersThroughTheProvidersControlRequests) {
  ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
  // Exactly one server is configured, so the complete list can be compared below rather than
  // searched.
  ASSERT_TRUE(e2e::SetKnownServers({{"TESTSRV", 4711}}));
  ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
  ASSERT_TRUE(tpx::srv::init());
  std::vector<tpx::ServerRecord> servers;
  std::vector<std::string> lines;
  ASSERT_TRUE(tpx::getServerLists(servers, lines));
  EXPECT_EQ(lines, std::vector<std::string>{"ZVK:TCPIP,TCP/IP Protocol"});
  const tpx::ServerRecord known{"TESTSRV", {"ZVK:TCPIP", "127.0.0.1:4711"}, {}};
  EXPECT_EQ(servers, std::vector<tpx::ServerRecord>{known});

  // A server joins only through a transport the provider lists; it is registered at once.
  const tpx::ServerRecord added{"NEWSRV", {"ZVK:TCPIP", "127.0.0.1:4712"}, {}};
  // ZVK:NETBIOS is not among the lines read above, which hold ZVK:TCPIP alone, so this server is
  // turned away and must not show up in the list compared below.
  EXPECT_FALSE(tpx::addListedServer({"OTHER", {"ZVK:NETBIOS", "HOST"}, {}}));
  EXPECT_TRUE(tpx::addListedServer(added));
  // Reads the list again, so the comparison is with what the provider now holds and shows that the
  // added server was registered there.
  ASSERT_TRUE(tpx::refreshServers());
  ASSERT_TRUE(tpx::getServers(servers));
  EXPECT_EQ(servers, (std::vector<tpx::ServerRecord>{known, added}));

  // A replaced list is registered as a whole: a new address of a known server is kept.
  const tpx::ServerRecord moved{"NEWSRV", {"ZVK:TCPIP", "127.0.0.1:4713"}, {}};
  // The entry keeps the name NEWSRV while its port changes from 4712 to 4713. The list afterwards
  // holds two records, so the new address took the place of the old one instead of being added
  // beside it.
  EXPECT_TRUE(tpx::setServers({known, moved}));
  ASSERT_TRUE(tpx::getServers(servers));
  EXPECT_EQ(servers, (std::vector<tpx::ServerRecord>{known, moved}));
  EXPECT_TRUE(tpx::saveServers());
  // The provider refuses an address it cannot use: the save stops there with its error.
  EXPECT_TRUE(tpx::setServers({{"BAD", {"ZVK:TCPIP", "a/b"}, {}}}));
  EXPECT_FALSE(tpx::saveServers());
  EXPECT_NE(tpx::server_error(), 0u);

  // Resolving needs a transport the provider lists.
  std::string name = "TESTSRV", node = "ZVK:NETBIOS", rest;
  EXPECT_FALSE(tpx::resolveServerAddress(name, node, rest));
  EXPECT_EQ(rest, "");
}
#endif

// --- The client library's interfaces through the provider to the test server -----------------

constexpr UINT kRealEvent = WM_APP + 9;
// The message a retargeted interface posts; recorded with its code raised by 100.
constexpr UINT kRetargetedEvent = WM_APP + 10;

// Events posted to a thread of its own (message mode) and calls of the exported callbacks
// (callback mode), recorded in order.
struct RealEvents {
  // Guards both lists. They are filled from the message thread or from the library's callbacks
  // while the test body waits on cv.
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> posted;
  std::vector<std::string> calls;  // "reply <call id> <status> <query>", "report <mid> <code> <recipient>", ...

  void Post(std::uint32_t code, std::uint32_t value) {
    std::lock_guard lock(mutex);
    posted.emplace_back(code, value);
    cv.notify_all();
  }
  void Call(const std::string& what) {
    std::lock_guard lock(mutex);
    calls.push_back(what);
    cv.notify_all();
  }
  // Takes no lock, because AwaitPosted calls it from its wait predicate with the mutex already
  // held, and std::mutex must not be locked twice by one thread.
  std::size_t CountPosted(std::uint32_t code) {
    std::size_t n = 0;
    for (const auto& p : posted) n += p.first == code;
    return n;
  }
  // Waits until at least count events with this code have come since the test began; events are
  // never removed, so earlier ones count too. Returns false after 30 seconds.
  bool AwaitPosted(std::uint32_t code, std::size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] { return CountPosted(code) >= count; });
  }
  // Counts the recorded calls that start with prefix; rfind with position 0 tests the start of the
  // text alone. "report " matches reports of whatever job, while "reply 78 3 STATE=IDLE" pins down
  // call id, status and query.
  bool AwaitCalls(const std::string& prefix, std::size_t count) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(30), [&] {
      std::size_t n = 0;
      for (const auto& c : calls) n += c.rfind(prefix, 0) == 0;
      return n >= count;
    });
  }
};
// The exported callbacks are plain functions without a context argument, so they reach the current
// test's events through this pointer. It is set in SetUp before an export is registered and
// cleared in TearDown after they are withdrawn.
RealEvents* g_real_events = nullptr;

int RealTransactionReceive(TransactionHandle handle, const char*, const char*, const char* query, std::uint32_t,
                           const void*, std::uint32_t) {
  // Recorded before the reply is sent, so the entry exists by the time the server can see the
  // answer. The reply has status 4 and the query behind "re ": "RING 12" is answered with "re RING
  // 12".
  g_real_events->Call(std::string("request ") + query);
  APL_TransactionReply(handle, 4, (std::string("re ") + query).c_str());
  return 0;
}
int RealTransactionReply(const char*, const char*, std::uint32_t status, const char* query, std::uint32_t call_id,
                         std::uint32_t, const void*, std::uint32_t) {
  // An answer to call 78 with status 3 and query STATE=IDLE is recorded as "reply 78 3
  // STATE=IDLE", the text the tests wait for.
  g_real_events->Call("reply " + std::to_string(call_id) + " " + std::to_string(status) + " " + query);
  return 0;
}
int RealReceiveReport(t_send* r) {
  // The recipient comes last so that a test can cut it off after the last space, and the code
  // stands between spaces so that " 2 " can be searched for without matching 12 or 20.
  g_real_events->Call("report " + std::to_string(r->mid()) + " " +
                      std::to_string(r->u16(tsend_offset::kSuccessCode)) + " " + r->recipient());
  return 0;
}
int RealReceiveDocument(t_send* r) {
  g_real_events->Call("document " + std::to_string(r->mid()));
  return 0;
}

// Fixture for the client interfaces against a live provider and an in-process messaging server.
// SetUp prepares the server and the message thread but leaves the client stopped; a test sets its
// own handlers and then calls Start to choose callback or message mode. Whatever arrives in either
// mode ends up in events_.
class RealInterfaces : public RealProvider {
 protected:
  void SetUp() override {
    RealProvider::SetUp();
    g_real_events = &events_;
    testing_server::Options options;
    options.delivery_reports = true;
    server_ = std::make_unique<testing_server::MessagingServer>(options);
    // The standard request of these tests: STATUS is answered with status 3, the text STATE=IDLE
    // and no attachment.
    server_->SetTransactionHandler("STATUS", [](const testing_server::TransactionRequest&) {
      return testing_server::TransactionReply{3, "STATE=IDLE", std::nullopt};
    });
    const std::uint16_t port = server_->Start();
    ASSERT_NE(port, 0);
    // Both settings must be in place before Start, since the startup inside it launches the
    // provider.
    ASSERT_TRUE(e2e::SetProviderListener(e2e::FreeTcpPort()));
    ASSERT_TRUE(e2e::AddKnownServer("TESTSRV", port));
    // The host's thread with a message queue.
    pump_ = std::make_unique<e2e::MessageThread>([this](const MSG& msg) {
      // wParam carries the event code and lParam its value. Raising the code by 100 for the second
      // message lets a test tell from the number alone which message was posted: a code 5 event
      // appears as 5 or as 105.
      if (msg.message == kRealEvent)
        events_.Post(static_cast<std::uint32_t>(msg.wParam), static_cast<std::uint32_t>(msg.lParam));
      else if (msg.message == kRetargetedEvent)
        events_.Post(static_cast<std::uint32_t>(msg.wParam) + 100, static_cast<std::uint32_t>(msg.lParam));
    });
  }
  void TearDown() override {
    // The client is shut down first, while its callbacks, the message thread and the server still
    // exist. These are then taken away, and the base class ends the provider last.
    if (tpx::state() != tpx::kNotStarted) tpx::cleanup();
    // Runs in both modes; after a message mode test these names were never registered by Start.
    for (const char* name : {"APL_PrivTransactionReceive", "APL_PrivTransactionReceiveReply", "APL_PrivReceiveDocument",
                             "APL_PrivReceiveFetchedDocument", "APL_PrivReceiveReport"})
      win32::UnregisterExport(name);
    tpx::clear_user_address();
    pump_.reset();
    server_->Stop();
    g_real_events = nullptr;
    RealProvider::TearDown();
  }
  // Starts in callback mode (every callback exported, no target) or in message mode.
  void Start(bool callbacks) {
    // The callbacks are exported before startup so that they are in place when the first event can
    // arrive.
    if (callbacks) {
      win32::RegisterExport("APL_PrivTransactionReceive", reinterpret_cast<FARPROC>(&RealTransactionReceive));
      win32::RegisterExport("APL_PrivTransactionReceiveReply", reinterpret_cast<FARPROC>(&RealTransactionReply));
      win32::RegisterExport("APL_PrivReceiveDocument", reinterpret_cast<FARPROC>(&RealReceiveDocument));
      win32::RegisterExport("APL_PrivReceiveFetchedDocument", reinterpret_cast<FARPROC>(&RealReceiveDocument));
      win32::RegisterExport("APL_PrivReceiveReport", reinterpret_cast<FARPROC>(&RealReceiveReport));
      ASSERT_TRUE(tpx::startup("tester", nullptr)) << tpx::last_error();
    } else {
      // This overload names the thread and the message number for the events; the handler given to
      // pump_ in SetUp turns them into entries of events_.posted.
      ASSERT_TRUE(tpx::startup("tester", pump_->id(), kRealEvent, nullptr)) << tpx::last_error();
    }
    ASSERT_TRUE(tpx::attach("TESTSRV")) << tpx::last_error();
    tpx::set_user_address("TESTSRV", "ALICE");
  }
  // The session and the address (with its applet part) under which this program reaches the
  // server, learnt from a call.
  std::pair<std::uint32_t, std::string> AppletAddress() {
    std::uint32_t status = 0;
    char answer[512];
    EXPECT_EQ(APL_TransactionCallSimple("ZVK:TESTSRV/CTI", "STATUS", 10000, &status, answer, nullptr), 1);
    for (const auto& r : server_->ReceivedMessages())
      if (r.message.request_type() == SMI_TRANSACTION) return {r.session, r.message.sender()};
    return {0, {}};
  }

  // Declared before pump_ and therefore destroyed after it, as the handler of that thread writes
  // here.
  RealEvents events_;
  std::unique_ptr<testing_server::MessagingServer> server_;
  std::unique_ptr<e2e::MessageThread> pump_;
};

TEST_F(RealInterfaces, TransactionCallsAttachmentsAndAnswersInMessageMode) {
  // Written on the server's thread: the answer that orders it before the check goes through the
  // provider's process, which the thread checker cannot follow.
  std::mutex received_lock;
  std::string received;
  server_->SetTransactionHandler("FILE", [&](const testing_server::TransactionRequest& r) {
    std::lock_guard lock(received_lock);
    // The marker keeps a missing attachment apart from an empty one.
    received = r.attachment ? r.attachment->Content() : "(none)";
    return testing_server::TransactionReply{0, "GOT " + std::to_string(received.size()),
                                            testing_server::Object::Data(0, "back")};
  });
  Start(false);
  // timed_out starts at 9 so that the 0 expected below proves the call wrote it. The other tests
  // use the same starting value.
  std::uint32_t status = 0, timed_out = 9;
  char answer[512] = {};
  ASSERT_EQ(APL_TransactionCall("ZVK:TESTSRV/CTI", 5, "STATUS", 10000, &status, answer, &timed_out), 1)
      << tpx::last_error();
  EXPECT_EQ(status, 3u);
  EXPECT_STREQ(answer, "STATE=IDLE");
  EXPECT_EQ(timed_out, 0u);

  const auto file = root() / "attachment.bin";
  std::string bytes;
  // Multiples of 7 cut to one byte run through the 256 byte values, zero included, so a transfer
  // that stopped at a zero byte or converted text would be noticed.
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the call below reads it.
  std::ofstream(file, std::ios::binary) << bytes;
  std::uint16_t type = 0;
  char back[16] = {};
  // Goes in as the room in back, 16 bytes, and comes out as the size of the returned attachment, 4
  // bytes for "back".
  std::uint32_t length = sizeof back;
  ASSERT_EQ(APL_TransactionCallEx("ZVK:TESTSRV/CTI", 6, "FILE", 1, file.c_str(), 0, 10000, &status, answer,
                                  &timed_out, &type, back, &length),
            1)
      << tpx::last_error();
  {
    std::lock_guard lock(received_lock);
    EXPECT_EQ(received, bytes);
  }
  EXPECT_STREQ(answer, "GOT 3000");
  EXPECT_EQ(type, SMI_OBJTYPE_DATA);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(std::string(back, 4), "back");

  // An asynchronous transaction: its answer is queued with code 5.
  ASSERT_EQ(APL_TransactionSend("ZVK:TESTSRV/CTI", 77, "STATUS"), 1) << tpx::last_error();
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY, 1));
  std::uint32_t call_id = 0;
  // Null is passed for the fields not wanted here. The call id 77 given to the send comes back
  // with the answer and is what links the two.
  ASSERT_TRUE(tpx::TransactionGetReply(nullptr, nullptr, &status, answer, &call_id, nullptr, nullptr, nullptr));
  EXPECT_EQ(call_id, 77u);
  EXPECT_EQ(status, 3u);
  EXPECT_STREQ(answer, "STATE=IDLE");
}

// Retargeting the interfaces: an answer that arrives afterwards is posted with the new message.
TEST_F(RealInterfaces, TransactionModeRetargetsThePostedMessages) {
  // Before startup the call is refused with 20001, so the mode can be changed on a running client
  // only.
  EXPECT_FALSE(tpx::set_transaction_mode(nullptr, nullptr, kRetargetedEvent));  // not started
  EXPECT_EQ(tpx::last_error(), 20001u);
  Start(false);
  ASSERT_TRUE(tpx::set_transaction_mode(nullptr, nullptr, kRetargetedEvent));
  ASSERT_EQ(APL_TransactionSend("ZVK:TESTSRV/CTI", 79, "STATUS"), 1) << tpx::last_error();
  // The event must come with the new message number; the handler in SetUp then records reply code
  // 5 as 105.
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY + 100, 1));
  std::uint32_t call_id = 0;
  ASSERT_TRUE(tpx::TransactionGetReply(nullptr, nullptr, nullptr, nullptr, &call_id, nullptr, nullptr, nullptr));
  EXPECT_EQ(call_id, 79u);
  // CountPosted relies on its caller for the lock. None of the answers may have come with the
  // message number given at startup.
  std::lock_guard lock(events_.mutex);
  EXPECT_EQ(events_.CountPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY), 0u);
}

// Synchronous transaction calls from several threads: whichever thread reads an answer, each
// caller gets its own status, query and attachment (and no other caller's).
TEST_F(RealInterfaces, TransactionCallsInSeveralThreadsGetTheirOwnAnswers) {
  // Builds each part of the answer from the number in the query, so a part from another call shows
  // up. "ECHO 1203" gives status 1203, the text "RE 1203" and the attachment "at 1203".
  server_->SetTransactionHandler("ECHO", [](const testing_server::TransactionRequest& r) {
    const std::string word = r.query.substr(5);
    return testing_server::TransactionReply{static_cast<std::uint32_t>(std::stoul(word)), "RE " + word,
                                            testing_server::Object::Data(0, "at " + word)};
  });
  Start(false);
  constexpr int kThreads = 4, kRounds = 25;
  // The threads only count mismatches; the check itself is made once, on the test's own thread,
  // after they have been joined.
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < kThreads; ++t)
    callers.emplace_back([&wrong, t] {
      for (int round = 0; round < kRounds; ++round) {
        // Gives each call a number of its own: thread 2 in round 3 uses 1203. With 25 rounds the
        // ranges 1000 to 1024, 1100 to 1124 and so on do not overlap; that holds as long as
        // kRounds stays at 100 or below.
        const std::string word = std::to_string(1000 + 100 * t + round);
        // Declared inside the loop because length is overwritten with the size received and has to
        // be 16, the room in back, again for each call.
        std::uint32_t status = 0, timed_out = 9, length = 16;
        std::uint16_t type = 0;
        char answer[512] = {}, back[16] = {};
        const int rc = APL_TransactionCallSimpleExA("ZVK:TESTSRV/CTI", ("ECHO " + word).c_str(), 10000, &status,
                                                    answer, &timed_out, &type, back, &length);
        if (rc != 1 || status != std::stoul(word) || answer != "RE " + word || timed_out != 0 ||
            type != SMI_OBJTYPE_DATA || std::string(back, length) != "at " + word)
          ++wrong;
      }
    });
  for (std::thread& c : callers) c.join();
  EXPECT_EQ(wrong, 0);
}

// Callback mode: an asynchronous answer reaches its callback, and a request of the server's is
// answered from the request callback.
TEST_F(RealInterfaces, TransactionAnswersAndRequestsInCallbackMode) {
  Start(true);
  const auto [session, address] = AppletAddress();
  ASSERT_FALSE(address.empty());
  ASSERT_EQ(APL_TransactionSend("ZVK:TESTSRV/CTI", 78, "STATUS"), 1) << tpx::last_error();
  ASSERT_TRUE(events_.AwaitCalls("reply 78 3 STATE=IDLE", 1));
  // Taken before sending, so the wait below considers messages from this point on and cannot be
  // satisfied by an earlier one.
  const std::uint64_t mark = server_->NextSequence();
  // The request travels from the server to the client. RealTransactionReceive answers it, so
  // status 4, the text "re RING 12" and the request's call id 31 are expected back.
  ASSERT_TRUE(server_->Send(session, testing_server::TransactionMessage("ZVK:TESTSRV/CTI", address, "RING 12", 31)));
  auto answer = server_->WaitFor(testing_server::IsAnswer(SMI_TRANSACTION), std::chrono::seconds(30), mark);
  ASSERT_TRUE(answer);
  const testing_server::Object* record = answer->message.Find(SMI_OBJTAG_TRANSACTION);
  ASSERT_TRUE(record);
  const auto* p = reinterpret_cast<const std::uint8_t*>(record->data.data());
  EXPECT_EQ(tpx::wire::GetU32(p + transaction_record::kStatus), 4u);
  EXPECT_EQ(tpx::wire::GetFieldText(p + transaction_record::kQuery, 512), "re RING 12");
  EXPECT_EQ(answer->message.header.call_id, 31u);
}

// A multi-send to three recipients: the list the server receives is read by the independent
// decoder as three records, and a delivery report per recipient comes back.
class RealMultiSend : public RealInterfaces, public ::testing::WithParamInterface<bool> {};

TEST_P(RealMultiSend, ReportsEachRecipient) {
  const bool callbacks = GetParam();
  Start(callbacks);
  const auto file = root() / "letter.txt";
  std::ofstream(file) << "Dear all";
  const std::vector<std::string> to = {"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL", "ZVK:TESTSRV/DAVE"};
  // The list ends with a null pointer. Its entries point into the strings of to, which must stay
  // alive and unchanged while it is in use.
  const char* list[] = {to[0].c_str(), to[1].c_str(), to[2].c_str(), nullptr};
  ASSERT_EQ(APL_MultiSendDocumentSimple("ZVK:TESTSRV/ALICE", list, file.c_str(), 0, "Greetings", 0, nullptr), 1)
      << tpx::last_error();
  const auto job = server_->WaitForJob(std::chrono::seconds(30));
  ASSERT_TRUE(job);
  EXPECT_EQ(job->document, "Dear all");
  std::string list_bytes;
  // Picks out the raw recipient list from the multi-send as the server received it, so that the
  // bytes themselves can be decoded independently of the client library.
  for (const auto& r : server_->ReceivedMessages())
    if (r.message.request_type() == SMI_NSEND)
      if (const testing_server::Object* o = r.message.Find(SMI_OBJTAG_LST)) list_bytes = o->Content();
  std::string expected = "{\"records\":[";
  // Puts together the decoder's expected output, one object per recipient in sending order with a
  // comma before each but the first; the closing "]}" is added in the call below.
  for (std::size_t i = 0; i < to.size(); ++i)
    expected += std::string(i ? "," : "") + "{\"mark\":305397760,\"address\":\"" + to[i] + "\"}";
  const tpx_test::DecoderResult decoded =
      tpx_test::RunSmiDecoder("--list ", root(), list_bytes.data(), list_bytes.size(), expected + "]}");
  EXPECT_EQ(decoded.status, 0) << decoded.output;

  std::vector<std::string> delivered;
  if (callbacks) {
    ASSERT_TRUE(events_.AwaitCalls("report ", 4));  // the accepted report and three deliveries
    std::lock_guard lock(events_.mutex);
    // Keeps the reports of this job with code 2, the deliveries, and cuts off the recipient after
    // the last space. The accepted report has another code and drops out.
    for (const auto& c : events_.calls)
      if (c.rfind("report " + std::to_string(job->mid) + " 2 ", 0) == 0) delivered.push_back(c.substr(c.rfind(' ') + 1));
  } else {
    ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_REPORT, 4));
    {
      std::lock_guard lock(events_.mutex);
      // In message mode the event's value is the message id, so each event posted so far must name
      // this job.
      for (const auto& p : events_.posted) EXPECT_EQ(p.second, job->mid);
    }
    t_send report;
    // The posted events only announce reports; their contents are fetched here until the queue is
    // empty, and the same code 2 selects the deliveries.
    while (tpx::ReportGet(report))
      if (report.u16(tsend_offset::kSuccessCode) == 2) delivered.push_back(report.recipient());
  }
  // The order in which deliveries are reported is not part of the check. The names in to are
  // already in alphabetical order, so the sorted list can be compared with it directly.
  std::sort(delivered.begin(), delivered.end());
  EXPECT_EQ(delivered, to);
}
INSTANTIATE_TEST_SUITE_P(Mode, RealMultiSend, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Callbacks" : "Messages"; });

// Three hundred requests arrive faster than the host takes them: every one is delivered, in
// order, without a later arrival.
TEST_F(RealInterfaces, ThreeHundredQueuedRequestsAreAllDeliveredInOrder) {
  Start(false);
  const auto [session, address] = AppletAddress();
  ASSERT_FALSE(address.empty());
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(server_->Send(session, testing_server::TransactionMessage("ZVK:TESTSRV/CTI", address,
                                                                          "N " + std::to_string(i))));
  // Nothing is fetched until all 300 have been announced, so the requests really do pile up in the
  // queue.
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION, 300)) << events_.CountPosted(4);
  char query[512];
  for (int i = 0; i < 300; ++i) {
    TransactionHandle handle = nullptr;
    ASSERT_TRUE(tpx::TransactionGet(&handle, nullptr, nullptr, query, nullptr, nullptr, nullptr)) << i;
    EXPECT_EQ(std::string(query), "N " + std::to_string(i));
    // The handle belongs to the caller. These requests are not replied to, so it is simply
    // released.
    std::free(handle);
  }
  // The queue must now be empty; a request delivered twice would still be found here.
  EXPECT_FALSE(tpx::TransactionGet(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
}

// A database sync of 250 journal records arrives as progress pages and the completion with its
// update id.
TEST_F(RealInterfaces, DatabaseSyncArrivesInPagesWithTheUpdateId) {
  std::vector<std::uint32_t> journal(250);
  for (std::uint32_t i = 0; i < 250; ++i) journal[i] = 5000 + i;
  // The journal is set before the client starts and holds 250 records, numbered 5000 to 5249.
  server_->SetJournal(journal);
  Start(false);
  const auto [session, address] = AppletAddress();
  ASSERT_FALSE(address.empty());
  const std::uint32_t update = server_->PushDbSync(session, address, 2, "JOURNAL");
  ASSERT_NE(update, 0u);
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_DBSYNC, 1));
  // The completion and the progress events are waited for separately, so their order of arrival
  // does not matter here.
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_DBSYNC_PROGRESS, 3));
  std::vector<std::uint32_t> pages;
  std::uint32_t type = 0, value = 0, processed = 0, id = 0, error = 9;
  char name[64];
  while (tpx::DbSyncProgressGet(&type, name, &value)) pages.push_back(value);
  // The values are running totals, not page sizes: two pages of 100 and a last one of 50 give 100,
  // 200 and 250.
  EXPECT_EQ(pages, (std::vector<std::uint32_t>{100, 200, 250}));
  ASSERT_TRUE(tpx::DbSyncGet(&type, name, &processed, &id, &error));
  EXPECT_EQ(type, 2u);
  EXPECT_STREQ(name, "JOURNAL");
  EXPECT_EQ(processed, 250u);
  EXPECT_EQ(id, update);
  EXPECT_EQ(error, 0u);
}

// The ANSI and simple variants of the transaction and send calls: what the server receives of an
// ANSI text ("Grüße" in Windows-1252), converted to the OEM code page (850: ü 0x81, ß 0xE1) by the
// ...A variants and passed as it is by the others; and an answer converted back by the ...A calls.
TEST_F(RealInterfaces, AnsiAndSimpleVariantsSendTheirTextsInTheRightCodePage) {
  // The literals are split before the final e because a hexadecimal escape takes in as many hex
  // digits as follow, and e is one of them.
  const std::string ansi = "Gr\xFC\xDF" "e", oem = "Gr\x81\xE1" "e";
  // Sends the query back unchanged, so an answer shows what the client's conversion did in each
  // direction.
  server_->SetTransactionHandler("SAY", [](const testing_server::TransactionRequest& r) {
    return testing_server::TransactionReply{7, r.query, std::nullopt};
  });
  Start(false);
  const std::string query = "SAY " + ansi;
  const char* q = query.c_str();
  const char* to = "ZVK:TESTSRV/CTI";
  std::uint32_t status = 0, timed_out = 9;
  char answer[512] = {};
  // One row per variant: the call, the bytes the server must receive and the text the caller must
  // get back. The lambdas share status, answer and timed_out by reference, so the rows have to run
  // one after another.
  struct Call {
    const char* name;
    std::function<int()> call;
    std::string received, answered;  // answered empty: an asynchronous send
  } calls[] = {
      {"TransactionSendSimple", [&] { return APL_TransactionSendSimple(to, q); }, "SAY " + ansi, ""},
      {"TransactionSendSimpleA", [&] { return APL_TransactionSendSimpleA(to, q); }, "SAY " + oem, ""},
      {"TransactionSendA", [&] { return APL_TransactionSendA(to, 9, q); }, "SAY " + oem, ""},
      {"TransactionCallSimple",
       [&] { return APL_TransactionCallSimple(to, q, 10000, &status, answer, &timed_out); }, "SAY " + ansi,
       "SAY " + ansi},
      {"TransactionCallSimpleA",
       [&] { return APL_TransactionCallSimpleA(to, q, 10000, &status, answer, &timed_out); }, "SAY " + oem,
       "SAY " + ansi},
      {"TransactionCallA", [&] { return APL_TransactionCallA(to, 3, q, 10000, &status, answer, &timed_out); },
       "SAY " + oem, "SAY " + ansi},
      {"TransactionCallExA",
       [&] {
         return APL_TransactionCallExA(to, 4, q, 0, nullptr, 0, 10000, &status, answer, &timed_out, nullptr, nullptr,
                                       nullptr);
       },
       "SAY " + oem, "SAY " + ansi},
  };
  for (const Call& c : calls) {
    // Taken anew for each row so that the wait finds this row's request and not one from the row
    // before.
    const std::uint64_t mark = server_->NextSequence();
    std::memset(answer, 0, sizeof answer);
    ASSERT_EQ(c.call(), 1) << c.name << " " << tpx::last_error();
    const auto request = server_->WaitFor(testing_server::IsRequest(SMI_TRANSACTION), std::chrono::seconds(30), mark);
    ASSERT_TRUE(request) << c.name;
    const testing_server::Object* record = request->message.Find(SMI_OBJTAG_TRANSACTION);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(tpx::wire::GetFieldText(reinterpret_cast<const std::uint8_t*>(record->data.data()) +
                                          transaction_record::kQuery, 512),
              c.received)
        << c.name;
    if (!c.answered.empty()) {
      EXPECT_EQ(status, 7u) << c.name;
      EXPECT_EQ(std::string(answer), c.answered) << c.name;
    }
  }
  // The asynchronous answers (of the sends to SAY) read back in ANSI.
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION_REPLY, 3));
  std::uint32_t call_id = 0;
  std::vector<std::string> replies;
  while (APL_TransactionGetReplyA(nullptr, nullptr, &status, answer, &call_id, nullptr, nullptr, nullptr) == 1)
    replies.push_back(answer);
  // The plain send's answer carried ANSI bytes, which the conversion reads as OEM; the two others
  // come back as sent.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(std::count(replies.begin(), replies.end(), "SAY " + ansi), 2);

  // A request of the server's read in ANSI and answered through the simple ANSI reply.
  const auto [session, address] = AppletAddress();
  // The opposite direction: the server sends the text in OEM, APL_TransactionGetA turns it into
  // ANSI, and the ANSI reply must reach the server in OEM again with status 5.
  ASSERT_TRUE(server_->Send(session, testing_server::TransactionMessage(to, address, "RING " + oem, 32)));
  ASSERT_TRUE(events_.AwaitPosted(tpx::TPX_RECEIVED_TRANSACTION, 1));
  TransactionHandle handle = nullptr;
  ASSERT_EQ(APL_TransactionGetA(&handle, nullptr, nullptr, answer, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(std::string(answer), "RING " + ansi);
  const std::uint64_t mark = server_->NextSequence();
  ASSERT_EQ(APL_TransactionReplySimpleA(handle, ("OK " + ansi).c_str(), 5), 1);
  const auto reply = server_->WaitFor(testing_server::IsAnswer(SMI_TRANSACTION), std::chrono::seconds(30), mark);
  ASSERT_TRUE(reply);
  const auto* p = reinterpret_cast<const std::uint8_t*>(reply->message.Find(SMI_OBJTAG_TRANSACTION)->data.data());
  EXPECT_EQ(tpx::wire::GetU32(p + transaction_record::kStatus), 5u);
  EXPECT_EQ(tpx::wire::GetFieldText(p + transaction_record::kQuery, 512), "OK " + oem);

  // The document sends: the subject as the server's job record holds it, the user value where given.
  const auto file = root() / "note.txt";
  std::ofstream(file) << "note";
  const std::string subject = "Re: " + ansi;
  const char* s = subject.c_str();
  const char* me = "ZVK:TESTSRV/ALICE";
  const char* list[] = {"ZVK:TESTSRV/BOB", "ZVK:TESTSRV/CAROL", nullptr};
  // A prepared record for the two variants that take one instead of separate arguments. Its
  // subject is in ANSI like the others, and its length of 4 is that of the file's content, "note".
  t_send record;
  record.set_originator(me);
  record.set_recipient("ZVK:TESTSRV/BOB");
  record.set_subject(s);
  record.set_filename(file.string());
  record.set_length(4);
  // One row per send variant. The subject is in OEM for the ...A calls and unchanged for the plain
  // one; the user value is 0 where the call has no argument for it.
  struct Send {
    const char* name;
    std::function<int()> send;
    std::string subject;
    std::uint32_t user_value;
  } sends[] = {
      {"SendDocumentSimple", [&] { return APL_SendDocumentSimple(me, list[0], file.c_str(), 0, s, 0, nullptr); },
       subject, 0},
      {"SendDocumentSimpleA", [&] { return APL_SendDocumentSimpleA(me, list[0], file.c_str(), 0, s, 0, nullptr); },
       "Re: " + oem, 0},
      {"SendDocumentSimpleExA",
       [&] { return APL_SendDocumentSimpleExA(me, list[0], file.c_str(), 0, s, 0, nullptr, 41); }, "Re: " + oem, 41},
      {"MultiSendDocumentSimpleA",
       [&] { return APL_MultiSendDocumentSimpleA(me, list, file.c_str(), 0, s, 0, nullptr); }, "Re: " + oem, 0},
      {"MultiSendDocumentSimpleExA",
       [&] { return APL_MultiSendDocumentSimpleExA(me, list, file.c_str(), 0, s, 0, nullptr, 42); }, "Re: " + oem,
       42},
      {"SendDocumentA", [&] { return APL_SendDocumentA(record); }, "Re: " + oem, 0},
      {"MultiSendDocumentA", [&] { return APL_MultiSendDocumentA(record, list); }, "Re: " + oem, 0},
  };
  std::uint32_t last_mid = 0;
  for (const Send& c : sends) {
    ASSERT_EQ(c.send(), 1) << c.name << " " << tpx::last_error();
    // The id of the previous job is passed along so that the wait returns the job of this row. It
    // starts at 0 for the first row and is moved on before the checks.
    const auto job = server_->WaitForJob(std::chrono::seconds(30), last_mid);
    ASSERT_TRUE(job) << c.name;
    last_mid = job->mid;
    EXPECT_EQ(job->record.subject(), c.subject) << c.name;
    EXPECT_EQ(job->record.u32(tsend_offset::kCallerBlock), c.user_value) << c.name;
    EXPECT_EQ(job->document, "note") << c.name;
  }

  // A simple report on the last job reaches the server as a report record with its success code.
  const std::uint64_t report_mark = server_->NextSequence();
  ASSERT_EQ(APL_SendReportSimple(last_mid, 2, 1, 0, 0, 0), 1) << tpx::last_error();
  ASSERT_TRUE(server_->WaitFor(testing_server::IsReportFor(last_mid), std::chrono::seconds(30), report_mark));
  // A message id of 0 names no job, and the call is refused.
  EXPECT_EQ(APL_SendReportSimple(0, 2, 1, 0, 0, 0), 0);
}

// Writes a value through the client, checks it on the server and reads it back. The entry name
// contains a space and the value a space and quotation marks, so the test also shows that such
// texts survive the way there and back.
TEST_F(RealInterfaces, CorrelationEntriesRoundTrip) {
  Start(false);
  ASSERT_EQ(APL_TransactionCorrelWriteEntry("users", "APP", "alice smith", "VERSION", "2.1 \"beta\""), 1);
  EXPECT_EQ(server_->Correlation("users", "APP", "alice smith", "VERSION"), std::optional<std::string>("2.1 \"beta\""));
  // The text marks the buffer: a successful read must replace it, and the failing reads further
  // down must leave it alone.
  char value[64] = "unchanged";
  ASSERT_EQ(APL_TransactionCorrelReadEntry("users", "APP", "alice smith", "VERSION", value), 1);
  EXPECT_STREQ(value, "2.1 \"beta\"");
  std::strcpy(value, "unchanged");
  EXPECT_EQ(APL_TransactionCorrelReadEntry("users", "APP", "bob", "VERSION", value), 0);  // answered "1"
  // A call without a first argument and with a sixteen-character second one fails as well, and the
  // buffer still has to hold its marker afterwards.
  EXPECT_EQ(APL_TransactionCorrelReadEntry(nullptr, std::string(16, 'C').c_str(), "x", "K", value), 0);
  EXPECT_STREQ(value, "unchanged");
}
#endif  // TPX_TEST_SERVER

}  // namespace

#endif  // TPX_PROGRAM
