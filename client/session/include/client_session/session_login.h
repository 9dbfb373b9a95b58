// How a user session of the main client begins and ends: the login command, the login worker,
// the logout sequence with its ordered steps and trace lines, the bounded waits for the session's
// workers and the worker that ends the service-provider session.
//
// The steps that belong to other parts of the client (the main frame, presence, telephony, the
// number conversion) are reached through a `LoginHost`; the waits and sleeps take the host's
// clock, so their bounds are tested on a hand-driven one. The commands and the logout run on the
// user-interface thread; the login and service-provider logout workers touch windows only by
// posting.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "client_session/session_worker.h"

namespace session {

// Main-frame commands and "VELDRA!" codes the sequences send.
inline constexpr unsigned kCommandLogout = 5410;
inline constexpr unsigned kCommandDbProgress = 38002;
inline constexpr int kEventServiceWarning = 10;
inline constexpr int kEventUserDatabaseOpened = 28;
inline constexpr int kEventStartLogin = 45;
inline constexpr int kEventLoginDialog = 51;
inline constexpr int kEventLogoutFinished = 73;

// The presence states the session sets for itself.
inline constexpr int kPresenceLoggedIn = 1;
inline constexpr int kPresenceLoggedOut = 4;

// Every worker wait of one logout together takes at most this long, however many workers overrun.
inline constexpr std::uint32_t kLogoutWaitBudgetMs = 8000;

// How a wait for a worker ended.
enum class WaitResult { Stopped, TimedOut, Abandoned };
// Waits up to the given milliseconds for one worker.
using WorkerWait = std::function<WaitResult(std::uint32_t milliseconds)>;

class LoginHost {
 public:
  virtual ~LoginHost() = default;

  // ---- Client library and the stored login
  // The login state byte is 1.
  virtual bool LoggedIn() const = 0;
  // Starts the library's interface when not yet started; false when it still is not (the
  // failure has been posted as code 10).
  virtual bool Startup() = 0;
  // Logs in through the login code, silently with the profile (empty: the default one); true
  // when logged in. Fails when already logged in.
  virtual bool LoginWithProfile(const std::string& profile) = 0;
  // Logs out of the service provider and clears the stored login.
  virtual void LogoutFromProvider() = 0;
  virtual std::uint32_t LastError() const = 0;
  // Requests still in the library's transaction queue.
  virtual std::size_t QueuedTransactions() const = 0;

  // ---- Settings
  virtual std::string AutomaticLoginProfile() const = 0;
  virtual bool DeleteOnLogout() const = 0;
  virtual int PlatformCode() const { return 7; }
  virtual std::string TempFolder() const = 0;
  virtual std::string OutboundFolder() const = 0;
  virtual std::string InboundFolder() const = 0;

  // ---- Main frame
  virtual void PostEvent(int code, std::uint32_t value) = 0;
  virtual void PostCommand(unsigned command) = 0;
  // The login command resets the status bar's progress window.
  virtual void ResetLoginProgress() {}
  // The end of the logout starts a new login (code 73 with the re-login flag).
  virtual void SetReloginFlag() = 0;
  // The session ended (closing: the main window is being destroyed).
  virtual void SessionEnded(bool closing) { (void)closing; }
  // The workers the logout waits for, in order: the old-outbox and old-inbox readers, the
  // user-database worker, the database check, the main frame's four workers, the journal cache
  // worker and the send-document forwarder. An empty entry: that worker does not run.
  virtual std::vector<WorkerWait> LogoutWorkers() { return {}; }

  // ---- Session values of other parts
  // Login start: load flags, alias, rules copy, first-run flag, box-reading counter, the poll
  // countdowns and counters, privilege defaults, presence object released.
  virtual void ResetSessionForLogin() {}
  // Logout: inbox poll mode and direct delivery off, the logout's privilege flags cleared.
  virtual void ClearLogoutPrivileges() {}
  // Logout: the six load flags, the first-run flag, the short-mask flag and the six
  // synchronisation flags cleared.
  virtual void ClearSessionFlags() {}
  virtual bool InboxPollMode() const { return false; }
  // The flag views test: set when logout starts, cleared when the next login starts.
  virtual void SetLoggingOut(bool on) { (void)on; }

  // ---- Other subsystems (each may throw; the sequence logs and goes on where the step says)
  virtual void StopSoftwareUpdateThreads() {}
  // The own presence: its state set (without waiting for the answer) and the session's event
  // sink removed; nothing without a presence object.
  virtual void PresenceLogout(int state) { (void)state; }
  virtual void StopTelephoneMonitoring() {}
  virtual void RemoveCaches() {}
  virtual void ReleaseNumberConversion() {}
  virtual void ClearPresenceTransactionHandler() {}
  virtual void ReleasePresence() {}

  // ---- Clock
  virtual std::uint64_t NowMs() const = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

namespace con {
// The login through the login code (silently with the profile, empty: the default one); true
// when logged in.
bool login(LoginHost& host, const std::string& profile);
// The worker that ends the service-provider session: waits at most 500 ms plus 4 x 500 ms for
// queued requests, logs out, clears its slot and posts code 73.
void logout(LoginHost& host, SessionEpoch& epoch);
}  // namespace con

// The main frame's re-login flag: a login command while logged in sets it, so that the end of the
// logout (code 73) starts a new login; taking it clears it.
void RequestRelogin();
bool TakeReloginRequest();

// The process's session object (`Connection::Instance()`): the main frame's login command 5409 and
// its code 73, and the user-interface layer's input-activity callback (keyboard input, mouse
// movement), which resets the idle count once the presence login has been confirmed.
void ConnectionLoginCommand();
void ConnectionLogoutFinished();
void NoteInputActivity();
// The current login of the process's session (its workers' handles and stop flag).
std::shared_ptr<SessionEpoch> ConnectionLoginEpoch();

// Deletes the files (not folders) directly in `folder` whose age in whole days since their
// creation is at least `days`; the number deleted.
int DeleteOldFiles(const std::string& folder, int days);

class SessionLogin {
 public:
  // `loginInProgress`: the session's flag (set by the command, cleared when the login ends).
  SessionLogin(LoginHost& host, std::atomic<std::uint8_t>& loginInProgress);
  SessionLogin(const SessionLogin&) = delete;
  SessionLogin& operator=(const SessionLogin&) = delete;

  // Command 5409.
  void LoginCommand();
  // Code 45: resets the session and starts the login worker.
  void StartLogin();
  // Code 73 (the service-provider logout has ended): when a login command asked for it, the new
  // login starts (code 45).
  void LogoutFinished();
  // The logout sequence; closing when the main window is being destroyed.
  void Logout(bool closing);
  // Waits for a worker within what is left of the logout's budget; logs how it ended.
  void WaitForThread(const WorkerWait& worker);

  bool LoginInProgress() const { return loginInProgress_ != 0; }
  // The current login's shared data.
  std::shared_ptr<SessionEpoch> Epoch() const;

 private:
  void LoginThread();

  LoginHost& host_;
  std::atomic<std::uint8_t>& loginInProgress_;
  mutable std::mutex lock_;
  std::shared_ptr<SessionEpoch> epoch_;
  // The end of the worker waits of the running logout, on the host's clock.
  std::uint64_t waitDeadline_ = 0;
};

}  // namespace session
