// The session's polling: the synchronisation requests of the six server databases the main
// client keeps local copies of (the user's inbox and outbox and the four correlation databases),
// their synchronisation flags and waits, the poll intervals, the keyboard and mouse idleness and
// the one-second step that counts the poll countdowns down and sends what is due.
//
// The counters are the session's `PollCounters`; everything the step acts on besides goes through
// a `PollingHost`, so the step
// runs on a hand-driven clock in tests. The step, the request operations and the input-activity
// callback run on the user-interface thread; the synchronisation flags are atomic because the
// user-database worker sends the correlsys request and other threads wait on the flags.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "client_session/connection.h"
#include "foundation/zyq_client.h"

namespace session {

// The request kinds of a database synchronisation.
inline constexpr std::uint32_t kSyncKindCorrelation = 1;
inline constexpr std::uint32_t kSyncKindInbox = 2;
inline constexpr std::uint32_t kSyncKindOutbox = 3;

// Hour, minute of the local time (the day-change test needs nothing more).
struct LocalClockTime {
  int hour = 0;
  int minute = 0;
};

// The settings the polling reads (the application's "ServerPollRate" and "AutomaticPollInbox").
struct PollSettings {
  std::uint32_t serverPollRate = 3;
  bool automaticPollInbox = true;
};

// What the polling acts on. Default forms of the optional effects do nothing.
class PollingHost {
 public:
  virtual ~PollingHost() = default;

  virtual bool LoggedIn() const = 0;
  // The session's ready flag (the lists of the login have been loaded).
  virtual bool Ready() const = 0;
  virtual PollSettings Settings() const = 0;
  // The name a database's request carries: the mailbox address for the inbox and the outbox.
  virtual std::string DatabaseName(SyncDb db) const = 0;
  // The database's synchronisation flag (0 while a request is out, 1 once answered or when no
  // request could be sent).
  virtual std::atomic<std::int32_t>& Flag(SyncDb db) = 0;
  // Hands one request to the client library; false when it could not be sent (the library's
  // database-sync interface is not enabled).
  virtual bool SendDbSync(std::uint32_t kind, const std::string& name) = 0;
  // WM_COMMAND 38002 to the main frame (its database progress step).
  virtual void PostDbProgress() = 0;
  // "VELDRA!" code 27 to the main frame (the day-change refresh of the journal views).
  virtual void PostDayChanged() = 0;
  // The local time; none when it cannot be converted.
  virtual std::optional<LocalClockTime> LocalTime() const = 0;
  // Sleeps the calling thread (the synchronisation waits).
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  virtual void PlayRingWave() {}
  virtual void RefreshMonitoredCallLists() {}
  virtual void RenewPhoneLineMonitoring() {}
  // Tells the own presence object the idle seconds, when there is one.
  virtual void TellPresenceIdle(int seconds) { (void)seconds; }
};

// The poll intervals in seconds for a "ServerPollRate" and the idle seconds: 0 → 40/40,
// 1 → 60/60, 2 → 90/120, 4 → 240/720, any other → 120/480; above 600 idle seconds with a rate
// above 2 (taken unsigned) the inbox interval is doubled and the synchronisation one tripled.
int InboxPollInterval(std::uint32_t serverPollRate, int idleSeconds);
int SyncPollInterval(std::uint32_t serverPollRate, int idleSeconds);

// The polling over a set of counters (`PollCounters`, the session's own or a test's, or any type
// with fields of the same names) and a host.
template <class Counters>
class SessionPolling {
 public:
  SessionPolling(PollingHost& host, Counters& c) : host_(host), c_(c) {}

  // The one-second step (only while logged in).
  void OnTimer();

  // One request each: flag 0, request, on success the log line and the progress post, else
  // flag 1. The inbox and outbox requests do nothing unless logged in and reschedule first.
  void InboxPolling();
  void SyncOutbox();
  void SyncCorrel() { Request(SyncDb::Correl, kSyncKindCorrelation, "Syncing correl %d", false); }
  void SyncCorrelSys() { Request(SyncDb::CorrelSys, kSyncKindCorrelation, "Syncing correlsys (%s) %d", true); }
  void SyncCorrelPrivate();
  void SyncCorrelPhone() { Request(SyncDb::CorrelPhone, kSyncKindCorrelation, "Syncing correlphone (%s) %d", true); }
  // The request of the correlation database of that name (correl, correlsys, correlprivate);
  // other names do nothing.
  void SyncDatabase(const std::string& name);

  // Waits of up to about 3 s (30 sleeps of 100 ms) for a database's flag; false on time-out.
  // The correlsys wait is true at once unless the session is ready.
  bool WaitForCorrelSysSync() { return !host_.Ready() || WaitForFlag(SyncDb::CorrelSys, false); }
  bool WaitForCorrelSync() { return WaitForFlag(SyncDb::Correl, true); }
  bool WaitForCorrelPrivateSync() { return WaitForFlag(SyncDb::CorrelPrivate, false); }
  // By name, in the order correlsys, correl, correlprivate; false for other names.
  bool WaitForSync(const std::string& name);

  int GetInboxPollInterval() const { return InboxPollInterval(host_.Settings().serverPollRate, c_.idleSeconds); }
  int GetSyncPollInterval() const { return SyncPollInterval(host_.Settings().serverPollRate, c_.idleSeconds); }

  // Login start: both countdowns from the intervals; burst, ring, phone-journal, sync-retry, last
  // day change, seconds counter and idle seconds 0.
  void ResetForLogin();
  // Both countdowns from the intervals and the burst count cleared (the login follow-up).
  void RecomputeCountdowns();
  void RequestSyncRetry() { c_.syncRetryCountdown = 5; }
  // The user-interface layer's input-activity callback (keyboard input, mouse movement): idle
  // seconds 0, and the presence object is told.
  void ResetIdle() {
    c_.idleSeconds = 0;
    host_.TellPresenceIdle(0);
  }

 private:
  // The general form of a request: flag 0, send, log and post or flag 1.
  bool Request(SyncDb db, std::uint32_t kind, const char* line, bool withName);
  bool WaitForFlag(SyncDb db, bool logEachSleep);

  PollingHost& host_;
  Counters& c_;
};

// The flags: all six to one value (0 at logout, 1 by the refresh command), their count at 1.
void SetAllSyncFlags(PollingHost& host, int value);
int SyncedDbCount(PollingHost& host);
inline bool AllSynced(PollingHost& host) { return SyncedDbCount(host) == kSyncDbCount; }

// What the old-box readers of the login use of the main frame and the box reading code: the
// frame's box and outbox mutexes, the reader of an old box (kind 6 the inbox, 8 the outbox) and
// the refresh of the open inbox or outbox list views (command 38192). The frame installs them;
// without them the readers only log.
struct OldBoxReading {
  std::mutex* boxMutex = nullptr;
  std::mutex* outboxMutex = nullptr;
  std::function<void(int boxKind)> readOldBox;
  std::function<void(bool inbox)> refreshListViews;
  std::function<bool()> shuttingDown;
};
// Returns the one installed before.
OldBoxReading SetOldBoxReading(OldBoxReading reading);
// The old inbox (true) or outbox read at login, as the two workers do it.
void ReadOldBox(bool inbox);

// The trace of the session's polling, login and logout (topic "session").
CZyqClient& SessionTrace();

template <class Counters>
bool SessionPolling<Counters>::Request(SyncDb db, std::uint32_t kind, const char* line, bool withName) {
  std::atomic<std::int32_t>& flag = host_.Flag(db);
  const std::string name = host_.DatabaseName(db);
  flag = 0;
  // A database without a name (no alias yet: no private database) has nothing to synchronise.
  if (name.empty() || !host_.SendDbSync(kind, name)) {
    flag = 1;
    return false;
  }
  if (withName)
    SessionTrace().debug(line, name.c_str(), static_cast<int>(flag));
  else if (line)
    SessionTrace().debug(line, static_cast<int>(flag));
  host_.PostDbProgress();
  return true;
}

template <class Counters>
void SessionPolling<Counters>::InboxPolling() {
  if (!host_.LoggedIn()) return;
  if (c_.inboxPollMode || c_.inboxBurstCount > 0) {
    if (c_.inboxBurstCount > 0) {
      --c_.inboxBurstCount;
      c_.inboxCountdown = 3;
    } else {
      c_.inboxCountdown = GetInboxPollInterval();
    }
    SessionTrace().debug("Inbox::Polling refreshing by poll");
  }
  // The inbox logs before the request, with the flag as it was, whether or not it can be sent.
  SessionTrace().debug("Syncing inbox %d", static_cast<int>(host_.Flag(SyncDb::Inbox)));
  Request(SyncDb::Inbox, kSyncKindInbox, nullptr, false);
}

template <class Counters>
void SessionPolling<Counters>::SyncOutbox() {
  if (!host_.LoggedIn()) return;
  if (c_.inboxPollMode) c_.outboxCountdown = GetSyncPollInterval();
  Request(SyncDb::Outbox, kSyncKindOutbox, "Syncing outbox %d", false);
}

template <class Counters>
void SessionPolling<Counters>::SyncCorrelPrivate() {
  Request(SyncDb::CorrelPrivate, kSyncKindCorrelation, "Syncing correlprivate (%s) %d", true);
  // The private database's system part; its result is not used. Without a private database
  // (no alias yet) there is none either.
  const std::string name = host_.DatabaseName(SyncDb::CorrelPrivate);
  if (!name.empty()) host_.SendDbSync(kSyncKindCorrelation, name + "/$SYSTEM");
}

template <class Counters>
void SessionPolling<Counters>::SyncDatabase(const std::string& name) {
  if (name == host_.DatabaseName(SyncDb::Correl))
    SyncCorrel();
  else if (name == host_.DatabaseName(SyncDb::CorrelSys))
    SyncCorrelSys();
  else if (name == host_.DatabaseName(SyncDb::CorrelPrivate))
    SyncCorrelPrivate();
}

template <class Counters>
bool SessionPolling<Counters>::WaitForFlag(SyncDb db, bool logEachSleep) {
  int sleeps = 0;
  while (host_.Flag(db) <= 0) {
    host_.Sleep(100);
    if (logEachSleep) SessionTrace().debug("Sleeping for correlation %d", static_cast<int>(host_.Flag(db)));
    if (++sleeps > 30) return false;
  }
  return true;
}

template <class Counters>
bool SessionPolling<Counters>::WaitForSync(const std::string& name) {
  if (name == host_.DatabaseName(SyncDb::CorrelSys)) return WaitForCorrelSysSync();
  if (name == host_.DatabaseName(SyncDb::Correl)) return WaitForCorrelSync();
  if (name == host_.DatabaseName(SyncDb::CorrelPrivate)) return WaitForCorrelPrivateSync();
  return false;
}

template <class Counters>
void SessionPolling<Counters>::ResetForLogin() {
  // The countdowns follow the idleness the user had up to now; the count starts again after.
  RecomputeCountdowns();
  c_.idleSeconds = 0;
  c_.syncRetryCountdown = 0;
  c_.ringCountdown = 0;
  c_.phoneJournalCountdown = 0;
  c_.lastDayChange = 0;
  c_.secondsCounter = 0;
}

template <class Counters>
void SessionPolling<Counters>::RecomputeCountdowns() {
  c_.outboxCountdown = GetSyncPollInterval();
  c_.inboxCountdown = GetInboxPollInterval();
  c_.inboxBurstCount = 0;
}

template <class Counters>
void SessionPolling<Counters>::OnTimer() {
  if (!host_.LoggedIn()) return;
  if (c_.ringCountdown > 0 && --c_.ringCountdown % 5 == 0) host_.PlayRingWave();
  if (c_.newMailSoundCountdown > 0) --c_.newMailSoundCountdown;

  const PollSettings settings = host_.Settings();
  const std::int32_t seconds = ++c_.secondsCounter;
  if (seconds % 60 == 0) {
    const std::optional<LocalClockTime> now = host_.LocalTime();
    if (now && now->hour == 0 && now->minute <= 2 && seconds - c_.lastDayChange > 180) {
      c_.lastDayChange = seconds;
      host_.PostDayChanged();
    }
    if (seconds % 180 == 0 && settings.automaticPollInbox) host_.RefreshMonitoredCallLists();
  }
  if (seconds % 1200 == 0 && settings.automaticPollInbox) host_.RenewPhoneLineMonitoring();

  if (c_.syncRetryCountdown > 0) {
    if (c_.syncRetryCountdown % 5 == 1) {
      SyncCorrel();
      SyncCorrelSys();
      SyncCorrelPrivate();
    }
    --c_.syncRetryCountdown;
  }

  --c_.inboxCountdown;
  --c_.outboxCountdown;
  --c_.phoneJournalCountdown;

  host_.TellPresenceIdle(++c_.idleSeconds);

  if (c_.inboxCountdown == 0) InboxPolling();
  if (c_.phoneJournalCountdown == 0) SyncCorrelPhone();
  if (c_.outboxCountdown == 0) SyncOutbox();
}

}  // namespace session
