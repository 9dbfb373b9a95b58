// The one-second step on a hand-driven clock: when each request goes out, the poll intervals with
// and without idleness, bursts, the sync retry and the day change; the requests' flags and the
// waits on them.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "alice_databases.h"
#include "client_session/session_polling.h"

namespace {

using Polling = session::SessionPolling<session::PollCounters>;

// Records what the polling does, stamped with the second of the step it happened in.
class FakePollingHost : public session::PollingHost {
 public:
  bool loggedIn = true;
  bool ready = true;
  bool sendWorks = true;
  session::PollSettings settings;
  int startSecondOfDay = 12 * 3600;  // local time at second 0
  int now = 0;                     // seconds since the start
  int sleeps = 0;
  // After this many sleeps the correl flag becomes 1 (the notice arrives); -1: never.
  int correlAnswerAfterSleeps = -1;
  std::atomic<std::int32_t> flags[kSyncDbCount] = {};
  std::map<std::string, std::vector<int>> events;  // "inbox", "outbox", "correl", ... , "27", "38002"

  bool LoggedIn() const override { return loggedIn; }
  bool Ready() const override { return ready; }
  session::PollSettings Settings() const override { return settings; }
  bool aliasKnown = true;  // false: no private database yet
  std::string DatabaseName(SyncDb db) const override {
    return db == SyncDb::CorrelPrivate && !aliasKnown ? std::string() : AliceDatabaseName(db);
  }
  bool SendDbSync(std::uint32_t kind, const std::string& name) override {
    std::string what = kind == session::kSyncKindInbox    ? "inbox"
                       : kind == session::kSyncKindOutbox ? "outbox"
                                                          : name;
    events[what].push_back(now);
    return sendWorks;
  }
  void PostDbProgress() override { events["38002"].push_back(now); }
  void PostDayChanged() override { events["27"].push_back(now); }
  std::optional<session::LocalClockTime> LocalTime() const override {
    const int second = (startSecondOfDay + now) % (24 * 3600);
    return session::LocalClockTime{second / 3600, second / 60 % 60};
  }
  void Sleep(std::uint32_t) override {
    ++sleeps;
    if (sleeps == correlAnswerAfterSleeps) Flag(SyncDb::Correl) = 1;
  }
  std::atomic<std::int32_t>& Flag(SyncDb db) override { return flags[static_cast<int>(db)]; }
  void PlayRingWave() override { events["ring"].push_back(now); }
};

// Runs the step once a second up to `seconds`; with `active` the user touches the keyboard
// every second (before the step).
void RunSteps(FakePollingHost& host, Polling& polling, int seconds, bool active) {
  for (int s = 1; s <= seconds; ++s) {
    host.now = s;
    if (active) polling.ResetIdle();
    polling.OnTimer();
  }
}

std::vector<int> Prefix(const std::vector<int>& v, std::size_t n) {
  return std::vector<int>(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(std::min(n, v.size())));
}

struct StepCase {
  const char* name;
  std::uint32_t rate;
  bool pollMode;
  bool active;
  int burst;           // set after the login reset
  int inboxCountdown;  // set after the login reset when above 0
  int syncRetry;
  int startSecondOfDay;
  int seconds;
  std::string kind;  // the event list compared
  std::vector<int> expected;  // its first entries
};

TEST(SessionPollingTimer, StepsSendWhatIsDue) {
  // Logged in at 23:57:30: the checks fall at 00:00:30 (less than 180 s after login), 00:01:30
  // (posted) and 00:02:30 (not again).
  const int late = 23 * 3600 + 57 * 60 + 30;
  const int noon = 12 * 3600;
  const StepCase cases[] = {
      {"rate 3 active: inbox every 120 s", 3, true, true, 0, 0, 0, noon, 1000, "inbox", {120, 240, 360, 480, 600, 720, 840}},
      {"rate 3 active: outbox every 480 s", 3, true, true, 0, 0, 0, noon, 2000, "outbox", {480, 960, 1440, 1920}},
      {"rate 3 idle: inbox 240 s after 600 idle seconds", 3, true, false, 0, 0, 0, noon, 1500, "inbox",
       {120, 240, 360, 480, 600, 720, 960, 1200, 1440}},
      {"rate 3 idle: outbox 1440 s after 600 idle seconds", 3, true, false, 0, 0, 0, noon, 4000, "outbox",
       {480, 960, 2400, 3840}},
      {"rate 2 idle: 90 s, no stretch", 2, true, false, 0, 0, 0, noon, 1000, "inbox", {90, 180, 270, 360, 450, 540, 630, 720, 810}},
      {"rate 2 idle: 120 s, no stretch", 2, true, false, 0, 0, 0, noon, 1000, "outbox", {120, 240, 360, 480, 600, 720, 840}},
      {"burst of 2 with poll mode: 3 s apart, then the interval", 3, true, true, 2, 1, 0, noon, 300, "inbox",
       {1, 4, 7, 127, 247}},
      {"burst of 2 without poll mode: polling stops after it", 3, false, true, 2, 1, 0, noon, 1000, "inbox", {1, 4, 7}},
      {"no poll mode: one inbox poll, then none", 3, false, true, 0, 0, 0, noon, 1000, "inbox", {120}},
      {"sync retry 10: correl, correlsys, correlprivate at 5 and 10", 3, true, true, 0, 0, 10, noon, 30, "TESTSRV", {5, 10}},
      {"sync retry also sends the private system part", 3, true, true, 0, 0, 10, noon, 30, "TESTSRV/ali/$SYSTEM", {5, 10}},
      {"day change at 00:01 posts 27 once", 3, true, true, 0, 0, 0, late, 1800, "27", {240}},
      {"no day change in the day", 3, true, true, 0, 0, 0, noon, 1800, "27", {}},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePollingHost host;
    host.settings.serverPollRate = c.rate;
    host.startSecondOfDay = c.startSecondOfDay;
    session::PollCounters counters;
    Polling polling(host, counters);
    polling.ResetForLogin();
    counters.inboxPollMode = c.pollMode;
    counters.inboxBurstCount = c.burst;
    if (c.inboxCountdown > 0) counters.inboxCountdown = c.inboxCountdown;
    counters.syncRetryCountdown = c.syncRetry;
    RunSteps(host, polling, c.seconds, c.active);
    EXPECT_EQ(Prefix(host.events[c.kind], c.expected.size() + (c.expected.empty() ? 1 : 0)), c.expected);
    if (c.kind == "inbox" || c.kind == "outbox") {
      EXPECT_EQ(host.Flag(c.kind == "inbox" ? SyncDb::Inbox : SyncDb::Outbox), 0);
    }
  }
}

TEST(SessionPollingTimer, NothingWhileLoggedOut) {
  FakePollingHost host;
  host.loggedIn = false;
  session::PollCounters counters;
  Polling polling(host, counters);
  polling.ResetForLogin();
  counters.inboxPollMode = 1;
  RunSteps(host, polling, 1000, false);
  EXPECT_TRUE(host.events.empty());
  EXPECT_EQ(counters.secondsCounter, 0);
}

TEST(SessionPollingRequests, WithoutTheSyncInterfaceEveryFlagIsSetAtOnce) {
  FakePollingHost host;
  host.sendWorks = false;
  session::PollCounters counters;
  Polling polling(host, counters);
  session::SetAllSyncFlags(host, 0);
  polling.InboxPolling();
  polling.SyncOutbox();
  polling.SyncCorrel();
  polling.SyncCorrelSys();
  polling.SyncCorrelPrivate();
  polling.SyncCorrelPhone();
  EXPECT_TRUE(session::AllSynced(host));
  EXPECT_EQ(session::SyncedDbCount(host), kSyncDbCount);
  EXPECT_EQ(host.events.count("38002"), 0u) << "no progress step without a request";

  // With it, a sent request clears its flag until the notice comes, and posts the progress step.
  host.sendWorks = true;
  polling.SyncDatabase("TESTSRV/$SYSTEM");
  polling.SyncDatabase("OTHER");
  EXPECT_EQ(host.Flag(SyncDb::CorrelSys), 0);
  EXPECT_EQ(session::SyncedDbCount(host), 5);
  EXPECT_EQ(host.events["38002"].size(), 1u);
  EXPECT_EQ(host.events.count("OTHER"), 0u);
}

TEST(SessionPollingRequests, ThePrivateDatabaseAndItsSystemPartGoTogether) {
  for (const bool aliasKnown : {true, false}) {
    FakePollingHost host;
    host.aliasKnown = aliasKnown;
    session::PollCounters counters;
    Polling polling(host, counters);
    polling.SyncCorrelPrivate();
    std::map<std::string, std::vector<int>> sent;
    if (aliasKnown) sent = {{"TESTSRV/ali", {0}}, {"TESTSRV/ali/$SYSTEM", {0}}, {"38002", {0}}};
    EXPECT_EQ(host.events, sent) << "alias known " << aliasKnown;
    EXPECT_EQ(host.Flag(SyncDb::CorrelPrivate), aliasKnown ? 0 : 1);
  }
}

TEST(SessionPollingWaits, WaitUpToThirtySleepsForTheFlag) {
  struct WaitCase {
    const char* name;
    bool ready;
    int answerAfter;
    std::string database;
    bool expected;
    int sleeps;
  };
  const WaitCase cases[] = {
      {"answer after 3 sleeps", true, 3, "TESTSRV", true, 3},
      {"no answer: false after 31 sleeps", true, -1, "TESTSRV", false, 31},
      {"correlsys before the session is ready: true at once", false, -1, "TESTSRV/$SYSTEM", true, 0},
      {"correlsys when ready: waits", true, -1, "TESTSRV/$SYSTEM", false, 31},
      {"another name: false at once", true, -1, "NOTADB", false, 0},
  };
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePollingHost host;
    host.ready = c.ready;
    host.correlAnswerAfterSleeps = c.answerAfter;
    session::PollCounters counters;
    Polling polling(host, counters);
    EXPECT_EQ(polling.WaitForSync(c.database), c.expected);
    EXPECT_EQ(host.sleeps, c.sleeps);
  }
}

}  // namespace

namespace {

// The client library delivers database-sync notices by callback when the program exports
// "APL_PrivDbSync", else as posted messages; the main client takes them as messages, so no code
// linked into it may export that name.
TEST(SessionPollingNotices, NoticesComeAsMessages) {
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "APL_PrivDbSync"), nullptr);
}

}  // namespace

namespace {

// The old-box readers of the login read under the frame's mutex of their box and refresh the
// open list views of that box, unless the program is shutting down.
TEST(SessionOldBoxReaders, ReadUnderTheBoxMutexThenRefresh) {
  for (const bool shuttingDown : {false, true}) {
    SCOPED_TRACE(shuttingDown ? "shutting down" : "running");
    std::mutex box, outbox;
    std::vector<std::string> calls;
    session::OldBoxReading reading;
    reading.boxMutex = &box;
    reading.outboxMutex = &outbox;
    reading.readOldBox = [&](int kind) {
      std::mutex& own = kind == 6 ? box : outbox;
      // Asked from another thread: is the box's mutex held?
      const bool held = std::async(std::launch::async, [&own] {
                          if (!own.try_lock()) return true;
                          own.unlock();
                          return false;
                        }).get();
      calls.push_back("read " + std::to_string(kind) + (held ? " locked" : " unlocked"));
    };
    reading.refreshListViews = [&](bool inbox) { calls.push_back(inbox ? "refresh inbox" : "refresh outbox"); };
    reading.shuttingDown = [&] { return shuttingDown; };
    // The process's session may have installed its own: it is put back.
    const session::OldBoxReading installed = session::SetOldBoxReading(reading);
    session::ReadOldBox(true);
    session::ReadOldBox(false);
    session::SetOldBoxReading(installed);
    const std::vector<std::string> expected =
        shuttingDown ? std::vector<std::string>{"read 6 locked", "read 8 locked"}
                     : std::vector<std::string>{"read 6 locked", "refresh inbox", "read 8 locked", "refresh outbox"};
    EXPECT_EQ(calls, expected);
  }
}

}  // namespace
