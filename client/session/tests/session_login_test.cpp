// The login command and worker, the logout sequence and its bounded waits, on a host whose clock
// the test drives: the trace lines of the logout in order, the presence state it sets, the
// service-provider logout's wait for queued requests, workers that overrun, and the removal of
// old files from the inbound and outbound folders.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "client_session/session_login.h"
#include "foundation/zyq_client.h"
#include "testing/root_fixture.h"
#include "win32/file.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/systime.h"
#include "win32/wallclock.h"

namespace {

namespace fs = std::filesystem;
using session::SessionEpoch;
using session::SessionWorker;

// Records the posts and the steps of other parts; its clock moves only by the sleeps and the
// waits for workers that have not ended.
class FakeLoginHost : public session::LoginHost {
 public:
  bool loggedIn = false;
  bool startupWorks = true;
  bool loginWorks = true;
  std::string profile;
  bool deleteOnLogout = false;
  std::string temp, outbound, inbound;
  std::deque<std::size_t> queueLengths;  // answers of QueuedTransactions, the last one repeats
  // The logout's workers; their waits move the clock by the time asked when they have not ended.
  std::vector<std::shared_ptr<SessionWorker>> workers;

  // Guards calls, now and queueLengths, which the test and the workers both reach. The plain
  // settings above are filled in before a worker starts. It is mutable because const methods lock
  // it too.
  mutable std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> calls;
  std::uint64_t now = 0;

  void Note(const std::string& call) {
    {
      std::lock_guard<std::mutex> g(lock);
      calls.push_back(call);
    }
    changed.notify_all();
  }
  std::vector<std::string> Calls() const {
    std::lock_guard<std::mutex> g(lock);
    return calls;
  }
  // Waits (without a time limit) until the call has been made.
  void WaitForCall(const std::string& call) {
    // Since calls is never emptied, a call made before the wait began is found at once and no
    // wake-up can be missed.
    std::unique_lock<std::mutex> g(lock);
    changed.wait(g, [&] { return std::find(calls.begin(), calls.end(), call) != calls.end(); });
  }
  std::uint64_t Now() const {
    std::lock_guard<std::mutex> g(lock);
    return now;
  }

  bool LoggedIn() const override { return loggedIn; }
  bool Startup() override {
    Note("startup");
    // The failed start reports code 10 itself, so "post 10" follows "startup" in the expected
    // calls without a post by the login worker.
    if (!startupWorks) Note("post 10");
    return startupWorks;
  }
  bool LoginWithProfile(const std::string& p) override {
    Note("login '" + p + "'");
    return loginWorks;
  }
  void LogoutFromProvider() override { Note("provider logout"); }
  std::uint32_t LastError() const override { return 20012; }
  std::size_t QueuedTransactions() const override {
    std::lock_guard<std::mutex> g(lock);
    // The overridden method is const, yet each question uses up an answer. With {3, 3, 1, 0} the
    // answers are 3, 3, 1, 0 and then 0 for good; with {5} it is 5 for ever.
    auto& q = const_cast<std::deque<std::size_t>&>(queueLengths);
    if (q.empty()) return 0;
    const std::size_t n = q.front();
    if (q.size() > 1) q.pop_front();
    return n;
  }
  std::string AutomaticLoginProfile() const override { return profile; }
  bool DeleteOnLogout() const override { return deleteOnLogout; }
  std::string TempFolder() const override { return temp; }
  std::string OutboundFolder() const override { return outbound; }
  std::string InboundFolder() const override { return inbound; }
  void PostEvent(int code, std::uint32_t) override { Note("post " + std::to_string(code)); }
  void PostCommand(unsigned command) override { Note("command " + std::to_string(command)); }
  void SetReloginFlag() override {
    // Sets the session's real relogin request as well as noting the call, so that a later
    // LogoutFinished can find it and post code 45.
    session::RequestRelogin();
    Note("relogin");
  }
  void ClearSessionFlags() override { Note("flags cleared"); }
  void SetLoggingOut(bool on) override { Note(on ? "logging out" : "logging in"); }
  void SessionEnded(bool closing) override { Note(closing ? "ended closing" : "ended"); }
  // The position in workers is kept: a null entry becomes an empty wait, standing for a slot with
  // no worker, so that the trace lines of the later slots still match.
  std::vector<session::WorkerWait> LogoutWorkers() override {
    std::vector<session::WorkerWait> waits;
    for (const auto& w : workers) {
      if (!w) {
        waits.emplace_back();
        continue;
      }
      // The worker is captured by value, which keeps it alive as long as the wait. One that has
      // ended answers without moving the clock; otherwise the full time asked is added and the
      // wait is reported as timed out.
      waits.emplace_back([this, w](std::uint32_t ms) {
        if (w->Done()) return session::WaitResult::Stopped;
        Sleep(ms);
        return session::WaitResult::TimedOut;
      });
    }
    return waits;
  }
  void PresenceLogout(int state) override { Note("presence " + std::to_string(state)); }
  // Throws on purpose: the logout has to trace the failure with this text and still go on to the
  // provider logout.
  void ReleaseNumberConversion() override { throw std::runtime_error("no configuration"); }
  std::uint64_t NowMs() const override { return Now(); }
  // Only the number moves and no real time passes, so waits of several seconds cost nothing and
  // their sum can be compared exactly.
  void Sleep(std::uint32_t ms) override {
    std::lock_guard<std::mutex> g(lock);
    now += ms;
  }
};

// A worker that runs until the test lets it go.
class Latch {
 public:
  void Wait() {
    std::unique_lock<std::mutex> g(lock_);
    // The condition is checked before sleeping, so a worker that arrives after Open passes
    // straight through.
    open_changed_.wait(g, [&] { return open_; });
  }
  void Open() {
    {
      std::lock_guard<std::mutex> g(lock_);
      open_ = true;
    }
    open_changed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable open_changed_;
  bool open_ = false;
};

// The session's trace lines in a file of the test's root.
class SessionLoginTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    trace_ = root() / "session.trace";
    // The trace file name and level mask belong to the process, so the old values are kept here
    // and put back by TearDown.
    oldTrace_ = CZyqClient::SetLogFileName(trace_.string());
    oldMask_ = CZyqClient::GetLevelMask();
    CZyqClient::SetLevelMask(0x1FF);
    ASSERT_TRUE(CZyqClient::OpenLogFile(true, true));
  }
  void TearDown() override {
    // The log is closed before its old name is restored, so the test's file is let go before the
    // root is cleared away.
    CZyqClient::OpenLogFile(false, false);
    CZyqClient::SetLevelMask(oldMask_);
    CZyqClient::SetLogFileName(oldTrace_);
    RootTest::TearDown();
  }
  std::string Trace() const {
    std::ifstream in(trace_);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The lines appear in this order (others may come between).
  void ExpectInOrder(const std::vector<std::string>& lines) const {
    const std::string text = Trace();
    std::size_t at = 0;
    for (const std::string& line : lines) {
      const std::size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << "\"" << line << "\" missing or out of order in\n" << text;
      // The search goes on behind the line just found, so a line listed twice must occur twice, as
      // "Thread was not stopped" must in the overrun test.
      at = found + line.size();
    }
  }
  static void WaitForWorker(const std::shared_ptr<SessionWorker>& worker) {
    // Null is accepted, because a worker that has ended leaves its slot. The caller may thus get
    // null for one that was started and is already finished.
    if (worker) { ASSERT_TRUE(worker->WaitFor(std::chrono::minutes(5))); }
  }

  fs::path trace_;
  std::string oldTrace_;
  unsigned oldMask_ = 0;
  std::atomic<std::uint8_t> loginInProgress_{0};
};

TEST_F(SessionLoginTest, LoginCommandAndWorker) {
  struct LoginCase {
    const char* name;
    bool loggedIn;
    bool startupWorks;
    bool loginWorks;
    std::string profile;
    std::vector<std::string> expectedCalls;
    bool stillInProgress;
  };
  // In the first case the first LoginCommand gives "post 45", the second adds no call and
  // LogoutFinished adds none either; StartLogin then brings "logging in", "startup", "login ''"
  // and "post 28". A failed login leaves the flag set, since the dialog carries the login on.
  const LoginCase cases[] = {
      {"logged out: code 45, login, code 28", false, true, true, "", {"post 45", "logging in", "startup", "login ''", "post 28"}, false},
      {"automatic profile: code 28", false, true, true, "Work", {"post 45", "logging in", "startup", "login 'Work'", "post 28"}, false},
      {"failed automatic login: the dialog (51), never 28", false, true, false, "Work",
       {"post 45", "logging in", "startup", "login 'Work'", "post 51"}, true},
      {"failed login without profile: the dialog (51)", false, true, false, "", {"post 45", "logging in", "startup", "login ''", "post 51"},
       true},
      {"library does not start: code 10 only", false, false, true, "", {"post 45", "logging in", "startup", "post 10"}, false},
      {"logged in: logout first, login after code 73", true, true, true, "", {"relogin", "command 5410", "post 45"}, true},
  };
  for (const LoginCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoginHost host;
    host.loggedIn = c.loggedIn;
    host.startupWorks = c.startupWorks;
    host.loginWorks = c.loginWorks;
    host.profile = c.profile;
    // Each case has its own flag, because some cases end with it still set and the next
    // LoginCommand would then be turned away.
    std::atomic<std::uint8_t> inProgress{0};
    session::SessionLogin login(host, inProgress);
    login.LoginCommand();
    login.LoginCommand();  // a second command while the first runs
    login.LogoutFinished();  // code 73: a new login only when the command asked for it
    // When already logged in, the last "post 45" comes from LogoutFinished. No login is started
    // here, so the flag is expected to remain set.
    if (!c.loggedIn) {
      login.StartLogin();  // what the dispatcher does for code 45
      WaitForWorker(login.Epoch()->Worker(SessionEpoch::Login));
      // The wait for the worker returns at once if its slot is already empty, so the last expected
      // call is awaited too before the list is compared.
      host.WaitForCall(c.expectedCalls.back());
    }
    EXPECT_EQ(host.Calls(), c.expectedCalls);
    EXPECT_EQ(login.LoginInProgress(), c.stillInProgress);
  }
  ExpectInOrder({"Already logging in", "Start LoginThread", "LoginThread::con::login()",
                 "LoginThread::con::login OK"});
}

TEST_F(SessionLoginTest, LogoutRunsItsStepsInOrder) {
  for (const bool closing : {false, true}) {
    SCOPED_TRACE(closing ? "closing the main window" : "logout command");
    FakeLoginHost host;
    session::SessionLogin login(host, loginInProgress_);
    // Workers that have ended are waited for without delay.
    auto ended = SessionWorker::Start([] {});
    WaitForWorker(ended);
    // The fifth entry is waited for after "Logout 4.04", which gives the "Waiting for thread to
    // stop" and "Thread stopped" lines expected below. Null entries stand for slots without a
    // worker.
    host.workers = {nullptr, nullptr, nullptr, nullptr, ended, nullptr, ended};
    login.Logout(closing);
    WaitForWorker(login.Epoch()->Worker(SessionEpoch::ProviderLogout));
    host.WaitForCall("post 73");

    // The mark stays on the old epoch after the logout is finished; a new login gets an epoch of
    // its own.
    EXPECT_TRUE(login.Epoch()->loggingOut);
    const std::vector<std::string> calls = host.Calls();
    std::vector<std::string> expected = {"logging out", "presence 4", closing ? "ended closing" : "ended",
                                         "flags cleared"};
    // Command 38002 belongs to the logout command and must not be posted while the main window is
    // closing.
    if (!closing) expected.push_back("command 38002");
    expected.insert(expected.end(), {"provider logout", "post 73"});
    EXPECT_EQ(calls, expected);
    // The ended workers add nothing to the clock, so the 500 ms are the provider logout's first
    // pause alone.
    EXPECT_EQ(host.Now(), 500u) << "nothing queued: one pause";
  }
  ExpectInOrder({"Start logout process................", "Logout step 2 - stopping telephone monitor",
                 "Logout step 3 - stopping all phone line monitors", "Logout - step 4", "Logout 4.01", "Logout 4.02",
                 "Logout 4.03", "Logout 4.04", "Waiting for thread to stop", "Thread stopped", "Logout 4.1",
                 "Logout 4.2", "Logout 4.3", "Logout 4.4.1", "Logout 4.5", "Logout 4.6", "Logout 5", "Logout 6",
                 "Failed to release NCO: 'no configuration'", "con::logout(), queue: 0"});
}

TEST_F(SessionLoginTest, ProviderLogoutWaitsForQueuedRequestsWithinItsBound) {
  struct QueueCase {
    const char* name;
    std::deque<std::size_t> lengths;
    std::uint64_t waitedMs;
  };
  // The first pause is made even for an empty queue. The second case adds two pauses, 500 + 2 x
  // 500 = 1500; the third stops at 2500 with 5 requests still queued and logs out from the
  // provider regardless.
  const QueueCase cases[] = {
      {"empty queue: the first pause only", {0}, 500},
      {"queue empties after two more pauses", {3, 3, 1, 0}, 1500},
      {"queue never empties: 500 + 4 x 500", {5}, 2500},
  };
  for (const QueueCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeLoginHost host;
    host.queueLengths = c.lengths;
    SessionEpoch epoch;
    epoch.transactionReceived = true;
    // Called directly on the test's thread, without SessionLogin, so the provider logout is the
    // one call noted and no code 73 follows.
    session::con::logout(host, epoch);
    EXPECT_EQ(host.Now(), c.waitedMs);
    EXPECT_EQ(host.Calls(), std::vector<std::string>{"provider logout"});
  }
  ExpectInOrder({"waiting to call con::logout()", "still 5 transactions in the queue, (received 0)",
                 "con::logout(), queue: 5"});
}

TEST_F(SessionLoginTest, WorkersThatOverrunDoNotExtendLogoutNorTouchTheNextLogin) {
  FakeLoginHost host;
  host.startupWorks = false;  // the next login ends at once
  session::SessionLogin login(host, loginInProgress_);
  Latch latch;
  // StartLogin replaces the epoch that login hands out, so the old one is held here to be examined
  // afterwards.
  const std::shared_ptr<SessionEpoch> first = login.Epoch();
  // Three workers of the session and one of the frame that will not stop in time.
  std::vector<std::shared_ptr<SessionWorker>> stuck;
  for (int i = 0; i < 4; ++i) stuck.push_back(SessionWorker::Start([&latch] { latch.Wait(); }));
  host.workers = {stuck[0], nullptr, stuck[1], stuck[2], stuck[3]};

  login.Logout(false);
  WaitForWorker(first->Worker(SessionEpoch::ProviderLogout));
  host.WaitForCall("post 73");
  // A stuck worker moves the clock by exactly the time it was granted, so the four grants together
  // must come to the budget. The other 500 ms are the provider logout's pause.
  EXPECT_EQ(host.Now(), session::kLogoutWaitBudgetMs + 500) << "one budget for all workers (not 8 s each), then the pause";

  // The new login begins while the four old workers are still running, which is the overlap under
  // test.
  login.StartLogin();
  const std::shared_ptr<SessionEpoch> second = login.Epoch();
  WaitForWorker(second->Worker(SessionEpoch::Login));
  ASSERT_NE(second, first);
  // The workers refer to the latch on this function's stack, so it must be opened and they must be
  // waited for before the test returns.
  latch.Open();
  for (auto& w : stuck) WaitForWorker(w);
  EXPECT_TRUE(first->loggingOut);
  EXPECT_FALSE(second->loggingOut) << "the new login is not stopped by the old one's logout";
  // Ended workers must have left their slots in both epochs, the overrun one included, so neither
  // epoch holds on to a finished worker.
  for (int slot = 0; slot < SessionEpoch::kSlots; ++slot) {
    EXPECT_EQ(first->Worker(static_cast<SessionEpoch::Slot>(slot)), nullptr) << "slot " << slot;
    EXPECT_EQ(second->Worker(static_cast<SessionEpoch::Slot>(slot)), nullptr) << "slot " << slot;
  }
  ExpectInOrder({"Logout 4.01", "Waiting for thread to stop", "Thread was not stopped", "Logout 4.03",
                 "Thread was not stopped", "Logout 4.04", "Logout 4.1"});
}

TEST_F(SessionLoginTest, LogoutRemovesOldFilesOfTheInboundAndOutboundFolders) {
  // Ages in days of the files in each folder, at a fixed time.
  const std::time_t at = 1800000000;
  win32::FixedWallClock clock(at);
  // The ages sit on both sides of the limit: 13 days is kept and 14 is already old.
  const int ages[] = {0, 13, 14, 30};
  for (const bool deleteOnLogout : {false, true}) {
    SCOPED_TRACE(deleteOnLogout ? "DeleteOnLogout on" : "DeleteOnLogout off");
    FakeLoginHost host;
    host.deleteOnLogout = deleteOnLogout;
    // Each pass has its own folders, so files kept by the first cannot be mistaken for those of
    // the second.
    const fs::path base = root() / (deleteOnLogout ? "on" : "off");
    host.temp = (base / "temp").string();
    host.outbound = (base / "Outbound").string();
    host.inbound = (base / "Inbound").string();
    for (const std::string& folder : {host.outbound, host.inbound, host.temp, host.temp + "/3"}) {
      fs::create_directories(folder);
      fs::create_directories(fs::path(folder) / "sub");  // folders stay
      for (int age : ages) {
        const std::string file = folder + "/age" + std::to_string(age);
        std::ofstream(file) << "x";
        win32::ScopedHandle h(CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(h.get(), INVALID_HANDLE_VALUE);
        FILETIME now{};
        GetSystemTimeAsFileTime(&now);
        // File times count units of 100 ns, so a day is 86400 x 10000000 units and 14 days are
        // 12096000000000. The 64-bit cast keeps the product from overflowing.
        const FILETIME created = win32::U64ToFileTime(win32::FileTimeToU64(now) - std::uint64_t(age) * 86400 * 10000000ull);
        // Only the creation time is set back; the null pointers leave the access and write times
        // alone. The expected results therefore rest on the removal going by creation time.
        EXPECT_TRUE(SetFileTime(h.get(), &created, nullptr, nullptr));
      }
    }
    session::SessionLogin login(host, loginInProgress_);
    login.Logout(true);
    WaitForWorker(login.Epoch()->Worker(SessionEpoch::ProviderLogout));
    for (const std::string& folder : {host.outbound, host.inbound}) {
      // With DeleteOnLogout off, the files of 0 and 13 days stay and those of 14 and 30 go; with
      // it on, none stays.
      for (int age : ages)
        EXPECT_EQ(fs::exists(fs::path(folder) / ("age" + std::to_string(age))), !deleteOnLogout && age < 14)
            << folder << " age " << age;
      EXPECT_TRUE(fs::is_directory(fs::path(folder) / "sub"));
    }
    // The temporary folder and its subfolder "3" are emptied whatever the age and the option.
    for (const std::string& folder : {host.temp, host.temp + "/3"})
      for (int age : ages) EXPECT_FALSE(fs::exists(fs::path(folder) / ("age" + std::to_string(age)))) << folder;
  }
}

}  // namespace
