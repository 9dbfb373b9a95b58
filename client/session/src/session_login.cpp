/*
 * Drives a session's login and logout against a LoginHost. LoginCommand admits one login at a time
 * and either asks for a logout first or posts the start event; StartLogin then installs a fresh
 * epoch and runs LoginThread on a worker, which reports success or a failed login by posting
 * events. Logout flags the current epoch, cleans the session's folders, waits for the workers
 * within a shared time budget and ends by starting a worker that logs out from the provider and
 * posts the logout-finished event.
 */
#include "client_session/session_login.h"

#include <algorithm>
#include <exception>
#include <string>

#include "client_session/session_polling.h"
#include "win32/file_system.h"
#include "win32/find_file.h"
#include "win32/systime.h"

namespace session {
namespace {

// FILETIME counts in units of 100 nanoseconds, so ten million of them make one second.
constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000ull;
constexpr std::uint32_t kWorkerWaitMs = 8000;
constexpr std::uint32_t kProviderLogoutPauseMs = 500;
constexpr int kProviderLogoutRetries = 4;

std::atomic<bool> reloginRequested{false};

}  // namespace

void RequestRelogin() { reloginRequested = true; }
// Reads and clears the flag in one step, so a request is handed out once even when two callers ask
// together.
bool TakeReloginRequest() { return reloginRequested.exchange(false); }

// Deletes the plain files directly inside the folder whose age in whole days is at least days, and
// returns how many went. A negative days acts as 0, and a file that cannot be deleted is not
// counted. With days 14, a file created 13 days and 23 hours ago has ageDays 13 and stays.
int DeleteOldFiles(const std::string& folder, int days) {
  WIN32_FIND_DATAA found{};
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  const std::uint64_t nowTicks = win32::FileTimeToU64(now);
  int deleted = 0;
  do {
    const std::string name = found.cFileName;
    // In a do-while loop continue jumps to the condition, so FindNextFileA still moves on to the
    // next entry.
    if (name == "." || name == ".." || (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) continue;
    const std::uint64_t created = win32::FileTimeToU64(found.ftCreationTime);
    // A creation time in the future counts as age 0.
    const std::uint64_t ageDays = nowTicks > created ? (nowTicks - created) / kFileTimeTicksPerSecond / 86400 : 0;
    if (ageDays >= static_cast<std::uint64_t>(std::max(days, 0)) &&
        DeleteFileA((folder + "\\" + name).c_str()))
      ++deleted;
  } while (FindNextFileA(find, &found));
  FindClose(find);
  return deleted;
}

namespace con {

bool login(LoginHost& host, const std::string& profile) { return host.LoginWithProfile(profile); }

// Gives the transaction queue time to drain before the provider logout: one pause of 500 ms, then
// up to four more while anything is queued, about 2.5 seconds at most. The provider logout follows
// even if the queue is still not empty.
void logout(LoginHost& host, SessionEpoch& epoch) {
  SessionTrace().debug("still %d transactions in the queue", static_cast<int>(host.QueuedTransactions()));
  host.ReleasePresence();
  host.Sleep(kProviderLogoutPauseMs);
  std::size_t queued = host.QueuedTransactions();
  SessionTrace().debug("still %d transactions in the queue", static_cast<int>(queued));
  if (queued != 0) {
    epoch.transactionReceived = false;
    SessionTrace().debug("still %d transactions in the queue", static_cast<int>(queued));
    for (int i = 0; i < kProviderLogoutRetries && queued != 0; ++i) {
      SessionTrace().debug("waiting to call con::logout()");
      // Cleared before the pause, so a 1 in the trace below was set during this round and not an
      // earlier one.
      epoch.transactionReceived = false;
      host.Sleep(kProviderLogoutPauseMs);
      queued = host.QueuedTransactions();
      SessionTrace().debug("still %d transactions in the queue, (received %d)", static_cast<int>(queued),
                         epoch.transactionReceived ? 1 : 0);
    }
  }
  SessionTrace().debug("con::logout(), queue: %d", static_cast<int>(queued));
  host.LogoutFromProvider();
}

}  // namespace con

SessionLogin::SessionLogin(LoginHost& host, std::atomic<std::uint8_t>& loginInProgress)
    : host_(host), loginInProgress_(loginInProgress), epoch_(std::make_shared<SessionEpoch>()) {}

std::shared_ptr<SessionEpoch> SessionLogin::Epoch() const {
  std::lock_guard<std::mutex> g(lock_);
  return epoch_;
}

void SessionLogin::LoginCommand() {
  // Test and set are one step, so of two simultaneous commands just one goes on.
  if (loginInProgress_.exchange(1)) {
    SessionTrace().debug("Already logging in");
    return;
  }
  host_.ResetLoginProgress();
  if (host_.LoggedIn()) {
    host_.SetReloginFlag();
    host_.PostCommand(kCommandLogout);
  } else {
    host_.PostEvent(kEventStartLogin, 0);
  }
}

void SessionLogin::StartLogin() {
  host_.ResetSessionForLogin();
  host_.SetLoggingOut(false);
  // A new epoch: workers of the last login keep theirs, with its stop flag set.
  std::shared_ptr<SessionEpoch> epoch = std::make_shared<SessionEpoch>();
  {
    std::lock_guard<std::mutex> g(lock_);
    epoch_ = epoch;
  }
  SessionTrace().debug("Start LoginThread");
  // The body captures this, so the SessionLogin object has to stay alive until the login worker
  // ends.
  StartEpochWorker(epoch, SessionEpoch::Login, [this](SessionEpoch&) { LoginThread(); });
}

void SessionLogin::LogoutFinished() {
  if (TakeReloginRequest()) host_.PostEvent(kEventStartLogin, 0);
}

void SessionLogin::LoginThread() {
  SessionTrace().debug("LoginThread::con::login()");
  if (!host_.Startup()) {
    // No event is posted on this path; clearing the flag is what lets a later LoginCommand
    // through.
    loginInProgress_ = 0;
    return;
  }
  const std::string profile = host_.AutomaticLoginProfile();
  if (!profile.empty()) SessionTrace().debug("LoginThread::con::login using AutomaticLoginProfile");
  if (con::login(host_, profile)) {
    SessionTrace().debug("LoginThread::con::login OK");
    // Cleared before the event is posted, so a handler that issues a new LoginCommand is not
    // turned away.
    loginInProgress_ = 0;
    host_.PostEvent(kEventUserDatabaseOpened, 0);
    return;
  }
  // A failed login, with or without the automatic profile, goes to the login dialog (whose OK
  // leads to code 28, its cancel to code 10); it is never reported as a login.
  SessionTrace().error("LoginThread::con::login failed (%u)", host_.LastError());
  // loginInProgress_ stays at 1 here, so LoginCommand keeps returning early while the dialog is
  // pending.
  host_.PostEvent(kEventLoginDialog, host_.LastError());
}

// Logout must set waitDeadline_ before the first call. With 20000 ms left the worker gets 8000,
// with 3000 left it gets 3000, and past the deadline it is called with 0.
void SessionLogin::WaitForThread(const WorkerWait& worker) {
  if (!worker) return;
  SessionTrace().debug("Waiting for thread to stop");
  const std::uint64_t now = host_.NowMs();
  // The comparison keeps the unsigned subtraction from wrapping to a huge value once the deadline
  // has passed.
  const std::uint64_t left = waitDeadline_ > now ? waitDeadline_ - now : 0;
  switch (worker(static_cast<std::uint32_t>(std::min<std::uint64_t>(kWorkerWaitMs, left)))) {
    case WaitResult::Stopped: SessionTrace().debug("Thread stopped"); break;
    case WaitResult::TimedOut: SessionTrace().error("Thread was not stopped"); break;
    case WaitResult::Abandoned: SessionTrace().error("Thread was not owned"); break;
  }
}

void SessionLogin::Logout(bool closing) {
  const std::shared_ptr<SessionEpoch> epoch = Epoch();
  // Raised before the cleanup, so workers that check the flag can wind down before they are waited
  // for.
  epoch->loggingOut = true;
  host_.SetLoggingOut(true);
  SessionTrace().debug("Start logout process................");
  if (host_.PlatformCode() != 0 && host_.InboxPollMode()) host_.StopSoftwareUpdateThreads();
  try {
    host_.PresenceLogout(kPresenceLoggedOut);
  } catch (const std::exception&) {
    SessionTrace().error("Failed login out from presence");
  }
  SessionTrace().debug("Logout step 2 - stopping telephone monitor");
  host_.StopTelephoneMonitoring();
  SessionTrace().debug("Logout step 3 - stopping all phone line monitors");
  host_.ClearLogoutPrivileges();

  const std::string temp = host_.TempFolder();
  // An empty folder name would make the search pattern "\*", the root of the current drive, hence
  // the check here and in the loop below.
  if (!temp.empty()) {
    DeleteOldFiles(temp, 0);
    // DeleteOldFiles does not descend into subfolders, so the numbered ones need calls of their
    // own.
    for (int i = 0; i <= 9; ++i) DeleteOldFiles(temp + "\\" + std::to_string(i), 0);
  }
  SessionTrace().debug("Logout - step 4");
  const int days = host_.DeleteOnLogout() ? 0 : 14;
  for (const std::string& folder : {host_.OutboundFolder(), host_.InboundFolder()})
    if (!folder.empty()) DeleteOldFiles(folder, days);

  // The workers together get one budget: one that overruns leaves less for the rest and none
  // extends the logout.
  waitDeadline_ = host_.NowMs() + kLogoutWaitBudgetMs;
  static const char* const kLines[] = {"Logout 4.01", "Logout 4.02", "Logout 4.03", "Logout 4.04", "Logout 4.1",
                                       "Logout 4.2",  "Logout 4.3",  "Logout 4.4.1", "Logout 4.5", "Logout 4.6"};
  std::vector<WorkerWait> workers = host_.LogoutWorkers();
  // Pads a short list with empty entries, which WaitForThread skips, and drops surplus ones, so
  // the index below stays in range.
  workers.resize(std::size(kLines));
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    WaitForThread(workers[i]);
    SessionTrace().debug("%s", kLines[i]);
  }

  host_.RemoveCaches();
  SessionTrace().debug("Logout 5");
  host_.SessionEnded(closing);
  SessionTrace().debug("Logout 6");
  host_.ClearSessionFlags();
  try {
    host_.ReleaseNumberConversion();
  } catch (const std::exception& e) {
    SessionTrace().error("Failed to release NCO: '%s'", e.what());
  }
  if (!closing) host_.PostCommand(kCommandDbProgress);
  host_.ClearPresenceTransactionHandler();
  // Lets the lambda capture the host instead of this: the worker may outlive the SessionLogin
  // object, but not the host.
  LoginHost& host = host_;
  StartEpochWorker(epoch, SessionEpoch::ProviderLogout, [&host](SessionEpoch& e) {
    con::logout(host, e);
    host.PostEvent(kEventLogoutFinished, 0);
  });
}

}  // namespace session
