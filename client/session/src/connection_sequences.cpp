// The session object's login, logout and polling members: each builds the host that binds the
// sequences to this session (its fields, names and collaborators, the client library, the main
// frame's window) and runs the step.
#include <string>

#include "afxstr.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "client_options/options.h"
#include "client_session/connection.h"
#include "mailbox/receiving_session.h"
#include "client_session/session_login.h"
#include "client_session/session_polling.h"
#include "connection_state.h"
#include "directory/address_solving.h"
#include "telephony/phone.h"
#include "tpxclient/tpx_api.h"
#include "win32/synch.h"
#include "win32/systime.h"

namespace {

// Posts come from workers too: the session's record of the main window, not the frame's interface.
HWND SessionFrameWindow() { return session_detail::MainWindow(); }

// Holds nothing but the reference, so the members below can make one for each call. What must last
// between two calls, such as countdowns and synchronisation flags, is kept outside it.
class ConnectionPollingHost final : public session::PollingHost {
 public:
  explicit ConnectionPollingHost(Connection& c) : c_(c) {}

  bool LoggedIn() const override { return client::IsLoginState(1); }
  bool Ready() const override { return c_.Mailbox().Loaded(SessionLoad::Ready); }
  // Read from the options on each request, so a changed poll rate takes effect without a new
  // login.
  session::PollSettings Settings() const override {
    const COptions& o = c_.Options();
    return {o.m_ServerPollRate, o.m_AutomaticPollInbox != 0};
  }
  // Inbox and outbox are two entries in SyncDb but one database, the one named by the mailbox
  // address. A value outside the enumeration gives an empty name.
  std::string DatabaseName(SyncDb db) const override {
    switch (db) {
      case SyncDb::CorrelSys: return c_.CorrelSys();
      case SyncDb::CorrelPrivate: return c_.CorrelPrivate();
      case SyncDb::Correl: return c_.Correl();
      case SyncDb::CorrelPhone: return c_.CorrelPhone();
      case SyncDb::Inbox:
      case SyncDb::Outbox: return c_.MailboxAddress();
    }
    return {};
  }
  std::atomic<std::int32_t>& Flag(SyncDb db) override { return SyncFlag(db); }
  bool SendDbSync(std::uint32_t kind, const std::string& name) override {
    return client::SendDbSync(kind, name.c_str());
  }
  void PostDbProgress() override {
    // Posting does not wait for the window's thread, so a worker is not held up by it. Without a
    // main window the message is dropped.
    if (HWND w = SessionFrameWindow()) PostMessageW(w, WM_COMMAND, session::kCommandDbProgress, 0);
  }
  void PostDayChanged() override {
    if (HWND w = SessionFrameWindow()) veldra::PostVeldra<veldra::Ev::DayChanged>(w);
  }
  // The interface allows for a missing time; this host has one at each call.
  std::optional<session::LocalClockTime> LocalTime() const override {
    SYSTEMTIME st{};
    GetLocalTime(&st);
    return session::LocalClockTime{st.wHour, st.wMinute};
  }
  // The leading :: picks the platform's function; without it the member would call itself without
  // end.
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }
  void RefreshMonitoredCallLists() override { c_.PhoneLines().RefreshMonitors(); }
  void RenewPhoneLineMonitoring() override { c_.PhoneLines().RenewOwnMonitor(); }
  void TellPresenceIdle(int seconds) override {
    if (Vo::RefHolder<ClientUserPresence> p = c_.Presence()) p->SetIdleSeconds(seconds);
  }

 private:
  Connection& c_;
};

// The result keeps references to the host and to the session's counters. The host must therefore
// live longer than the result, which is why the callers below first put it in a local variable.
// The counters belong to the session, so a countdown set in one call is still there in the next.
session::SessionPolling<session::PollCounters> ConnectionPolling(Connection& c, ConnectionPollingHost& host) {
  return {host, c.Sequences().Counters()};
}

}  // namespace

void Connection::OnTimer() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).OnTimer();
}
void Connection::InboxPolling() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).InboxPolling();
}
void Connection::SyncOutbox() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncOutbox();
}
void Connection::SyncCorrel() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncCorrel();
}
void Connection::SyncCorrelSys() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncCorrelSys();
}
void Connection::SyncCorrelPrivate() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncCorrelPrivate();
}
void Connection::SyncCorrelPhone() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncCorrelPhone();
}

// Takes back what the previous login left: load marks, names, counters, privileges and presence.
// ConnectionLoginHost calls it for the login sequence, before the new user's values are read.
void Connection::ResetForLogin() {
  mailbox_.ClearLoaded();
  mailbox_.ClearDatabaseCheckRun();
  mailbox_.SetFoldersPresent(false);
  user_.SetAliasKnown(false);
  user_.SetPresenceLoginPending(false);
  sequences_.Counters().inboxPollMode = 0;
  // Emptied so that the previous user's alias and database names are not used for the new one.
  user_.SetNames({{SessionName::Alias, {}}, {SessionName::CorrelPhone, {}}, {SessionName::CorrelPrivate, {}}});
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).ResetForLogin();
  // The reset works on a local copy and takes effect with SetPrivileges; flags that
  // PrivilegeFlags::ResetForLogin leaves alone go back unchanged.
  directory::PrivilegeFlags privileges = Privileges();
  privileges.ResetForLogin();
  SetPrivileges(privileges);
  // An empty holder gives up the session's reference; PresenceLogin puts a new one in its place.
  SetPresence({});
}
// Worked out afresh from the poll rate and the idle time. A countdown already running keeps its
// value until it is loaded again, as CheckPreferred does.
std::int32_t Connection::GetInboxPollInterval() const {
  return session::InboxPollInterval(Options().m_ServerPollRate, sequences_.Counters().idleSeconds);
}
std::int32_t Connection::GetSyncPollInterval() const {
  return session::SyncPollInterval(Options().m_ServerPollRate, sequences_.Counters().idleSeconds);
}
void Connection::SyncDatabase(const std::string& name) {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).SyncDatabase(name);
}
bool Connection::WaitForCorrelSysSync() {
  ConnectionPollingHost h(*this);
  return ConnectionPolling(*this, h).WaitForCorrelSysSync();
}
bool Connection::WaitForCorrelSync() {
  ConnectionPollingHost h(*this);
  return ConnectionPolling(*this, h).WaitForCorrelSync();
}
bool Connection::WaitForCorrelPrivateSync() {
  ConnectionPollingHost h(*this);
  return ConnectionPolling(*this, h).WaitForCorrelPrivateSync();
}
bool Connection::WaitForSync(const std::string& name) {
  ConnectionPollingHost h(*this);
  return ConnectionPolling(*this, h).WaitForSync(name);
}
bool Connection::AllSynced() const { return SyncedDbCount() == kSyncDbCount; }
int Connection::SyncedDbCount() const {
  // The cast is needed because the host keeps a non-const reference, while counting is offered on
  // a const session.
  ConnectionPollingHost h(const_cast<Connection&>(*this));
  return session::SyncedDbCount(h);
}
// Sets the countdown rather than adding to it: a second request with 2 left starts again at 5, not
// at 7.
void Connection::RequestSyncRetry() { sequences_.Counters().syncRetryCountdown = 5; }
void Connection::ResetIdle() {
  ConnectionPollingHost h(*this);
  ConnectionPolling(*this, h).ResetIdle();
}

// ---- Login and logout -------------------------------------------------------------------------

namespace {

// Binds the login sequence to the session, the client library and the main window. Unlike the
// polling host, there is one for the whole process, because the login sequence keeps its reference
// to it between calls.
class ConnectionLoginHost final : public session::LoginHost {
 public:
  explicit ConnectionLoginHost(Connection& c) : c_(c) {}

  bool LoggedIn() const override { return client::IsLoginState(1); }
  // Success is read from the session's state after the call: a start that is still pending counts
  // as failed.
  bool Startup() override {
    c_.Startup();
    return !c_.Sequences().StartPending();
  }
  // An empty profile name is passed on as null, and of the library's answers just 1 counts as
  // logged in.
  bool LoginWithProfile(const std::string& profile) override {
    return client::ClientLogin(profile.empty() ? nullptr : profile.c_str()) == 1;
  }
  void LogoutFromProvider() override { client::ClientLogout(); }
  std::uint32_t LastError() const override { return tpx::last_error(); }
  // The client library keeps no count of queued requests that it hands out; none are waited for.
  std::size_t QueuedTransactions() const override { return 0; }
  std::string AutomaticLoginProfile() const override {
    return std::string(CStringA(c_.Options().m_AutomaticLoginProfile).GetString());
  }
  bool DeleteOnLogout() const override { return c_.Options().m_DeleteOnLogout != 0; }
  int PlatformCode() const override { return client::App() ? client::App()->PlatformClass() : 7; }
  std::string TempFolder() const override { return c_.GetTempPath(); }
  std::string OutboundFolder() const override { return c_.OutboundFolder(); }
  std::string InboundFolder() const override { return c_.InboundFolder(); }
  void PostEvent(int code, std::uint32_t value) override {
    if (HWND w = SessionFrameWindow()) PostMessageW(w, veldra::VeldraMessage(), static_cast<WPARAM>(code), value);
  }
  void PostCommand(unsigned command) override {
    if (HWND w = SessionFrameWindow()) PostMessageW(w, WM_COMMAND, command, 0);
  }
  void SetReloginFlag() override { session::RequestRelogin(); }
  void ResetSessionForLogin() override { c_.ResetForLogin(); }
  // Changes a copy of the privileges and stores it once at the end, so readers do not see some
  // flags cleared and others not. The poll mode goes as well, and InboxPollMode answers false from
  // here on.
  void ClearLogoutPrivileges() override {
    c_.Sequences().Counters().inboxPollMode = 0;
    c_.Mailbox().SetDirectDelivery(false);
    directory::PrivilegeFlags p = c_.Privileges();
    // The list is written out by hand: flags not named here survive the logout, so a new privilege
    // that should end with the session has to be added.
    for (std::uint8_t* f : {&p.remoteEdit, &p.supervisor, &p.serverEdit, &p.editLogo, &p.serverFile, &p.remoteSend,
                            &p.acdSupervisor, &p.localFile, &p.acdAgent, &p.broadcast, &p.faxG3Reverse, &p.layoutMulti})
      *f = 0;
    p.privilegesRead = false;
    c_.SetPrivileges(p);
  }
  // With the load marks gone, the polling host's Ready answers false until the next login has set
  // the mark again.
  void ClearSessionFlags() override {
    c_.Mailbox().ClearLoaded();
    c_.Mailbox().ClearDatabaseCheckRun();
    c_.Lists().ClearShortMasksLoaded();
    mailbox::SyncFlags().Reset();  // the six flags, the first synchronisation and its one-shot steps
  }
  bool InboxPollMode() const override { return c_.Sequences().Counters().inboxPollMode != 0; }
  void SetLoggingOut(bool on) override { c_.Sequences().SetLoggingOut(on); }
  // Gives one entry per worker in this fixed order. A worker that is not running gets an empty
  // function instead of being left out, so the positions stay the same.
  std::vector<session::WorkerWait> LogoutWorkers() override {
    std::vector<session::WorkerWait> waits;
    for (ConnectionWorker worker : {ConnectionWorker::OutboxOld, ConnectionWorker::InboxOld, ConnectionWorker::UserDatabase,
                                 ConnectionWorker::DatabaseCheck}) {
      // A pointer to the slot itself, captured by value: the function is called after this loop
      // has ended, when the loop's own variables are gone.
      const WorkerSlot* slot = &c_.Sequences().Worker(worker);
      if (!slot->Handle()) {
        waits.emplace_back();
        continue;
      }
      waits.emplace_back([slot](std::uint32_t ms) {
        // Whatever is neither a finished thread nor a timeout, a failed wait included, counts as
        // abandoned.
        const DWORD r = slot->Wait(ms);
        return r == WAIT_OBJECT_0   ? session::WaitResult::Stopped
               : r == WAIT_TIMEOUT ? session::WaitResult::TimedOut
                                   : session::WaitResult::Abandoned;
      });
    }
    return waits;
  }
  void PresenceLogout(int state) override {
    // The local holder keeps the presence alive through both calls, even if the session's own
    // reference is replaced meanwhile.
    Vo::RefHolder<ClientUserPresence> p = c_.Presence();
    if (!p) return;
    // No transaction is asked for and no EndSetLoginState follows, so logout does not wait for the
    // answer as PresenceLogin does.
    p->BeginSetLoginState(nullptr, state, 0, nullptr, nullptr);
    p->DetachEventSink(&c_);
  }
  void StopTelephoneMonitoring() override {
    c_.User().SetTelephoneConnected(false);
    c_.PhoneLines().StopMonitorAllPhones();
  }
  void RemoveCaches() override { directory::RemoveCaches(true); }
  void ReleasePresence() override {
    // The session gives up its reference first, so that Presence() no longer hands out the object
    // while the client shuts down.
    c_.SetPresence({});
    if (ClientUserPresenceImpl* client = ClientUserPresenceImpl::Instance()) client->Shutdown();
  }
  // The 64-bit count does not wrap, while a 32-bit one starts again at 0 after 2^32 ms, about 49.7
  // days.
  std::uint64_t NowMs() const override { return GetTickCount64(); }
  void Sleep(std::uint32_t ms) override { ::Sleep(ms); }

 private:
  Connection& c_;
};

// Both objects are made on the first call, the host first because the sequence refers to it.
// Login, logout, thread waits and the functions at the end of the file all go through this one
// sequence and so share its state.
session::SessionLogin& ConnectionLoginSequence() {
  static ConnectionLoginHost host(Connection::Instance());
  static session::SessionLogin login(host, Connection::Instance().Sequences().LoginInProgressFlag());
  return login;
}

}  // namespace

void Connection::StartLogin() { ConnectionLoginSequence().StartLogin(); }

unsigned Connection::LoginThread(void*) { return 0; }

void Connection::Logout(bool closing) { ConnectionLoginSequence().Logout(closing); }

// Returns at once when the worker has no handle. The function passed on refers to the caller's
// slot, so it must not be kept beyond this call. Wait results are translated as in LogoutWorkers;
// keep the two alike.
void Connection::WaitForThread(const WorkerSlot& worker) {
  if (!worker.Handle()) return;
  ConnectionLoginSequence().WaitForThread([&worker](std::uint32_t ms) {
    const DWORD r = worker.Wait(ms);
    return r == WAIT_OBJECT_0 ? session::WaitResult::Stopped
           : r == WAIT_TIMEOUT ? session::WaitResult::TimedOut
                               : session::WaitResult::Abandoned;
  });
}

// ---- Presence login and the idleness ------------------------------------------------------------

namespace {

// Whether the presence login has been confirmed once in this process (the idleness is counted from
// then on).
std::atomic<bool> inputActivityWatched{false};

}  // namespace

// Sets the user's own presence to logged on and then listens for the confirmation, which arrives
// in OnPresenceChanged. With automatic inbox polling switched off, no presence is created.
void Connection::PresenceLogin() {
  session::SessionTrace().debug("Presence login start");
  ClientUserPresenceImpl* client = ClientUserPresenceImpl::Instance();
  if (Options().m_AutomaticPollInbox && client) {
    try {
      client->Shutdown();
      Vo::RefHolder<ClientUserPresence> own = client->GetUserPresence(UserName(), "", true);
      // Stored before the login state is sent, so if that throws, the presence is still there for
      // the steps after the handler.
      SetPresence(own);
      if (own) {
        AsyncTransactionRef answer;
        own->BeginSetLoginState(answer.Out(), kLoginOn, 0, nullptr, nullptr);
        own->EndSetLoginState(answer.Get(), 5000);
      } else {
        session::SessionTrace().error("Failed to create self-presence");
      }
    } catch (const std::exception&) {
      // A failed presence login is logged and goes no further; the rest of the session works
      // without it.
      session::SessionTrace().error("No user presence");
    }
  }
  // Reads the presence back from the session, so these steps follow what was stored and are
  // skipped when there is none.
  if (Vo::RefHolder<ClientUserPresence> own = Presence(); own && client) {
    client->SetSelfPresence(own.Get());
    client->StartAliveTimer();
    own->AttachEventSink(this);
    user_.SetPresenceLoginPending(true);
  }
  session::SessionTrace().debug("Presence login end");
}

// Acts once per presence login: the pending mark must be set, the event must concern the session's
// own user, and the state must be kLoginOn. Other users' changes and later changes of the own
// state are passed over.
void Connection::OnPresenceChanged(ClientUserPresence* presence) {
  if (!user_.PresenceLoginPending() || !presence) return;
  if (presence->GetUserId() != UserName() || presence->GetProperties().GetLoginState() != kLoginOn) return;
  // Cleared before the synchronisation, so another event arriving during it does not start a
  // second one.
  user_.SetPresenceLoginPending(false);
  // The idleness comes from the user-interface layer's input-activity callback
  // (session::NoteInputActivity), watched from the first confirmed presence login on; no
  // system-wide keyboard hook is installed.
  inputActivityWatched = true;
  SyncCorrelPrivate();
}

namespace session {
void NoteInputActivity() {
  // Input before the first confirmed presence login is ignored. The flag is not taken back at
  // logout, so from then on input resets the idle time in later logins too.
  if (inputActivityWatched) Connection::Instance().ResetIdle();
}
}  // namespace session

// ---- The old-box readers of the login ------------------------------------------------------------

unsigned Connection::GetInboxOld(void* connection) {
  // Runs the function set by InstallMailboxSessions, true standing for the inbox. The slot is
  // cleared after the reading, because logout waits for this worker as long as the slot has a
  // handle.
  session::ReadOldBox(true);
  static_cast<Connection*>(connection)->Sequences().Worker(ConnectionWorker::InboxOld).Clear();
  return 0;
}

// The outbox counterpart of GetInboxOld, with a slot of its own, so that the two can run side by
// side and be waited for separately.
unsigned Connection::GetOutboxOld(void* connection) {
  session::ReadOldBox(false);
  static_cast<Connection*>(connection)->Sequences().Worker(ConnectionWorker::OutboxOld).Clear();
  return 0;
}

namespace session {
void ConnectionLoginCommand() { ConnectionLoginSequence().LoginCommand(); }
void ConnectionLogoutFinished() { ConnectionLoginSequence().LogoutFinished(); }
// Shared ownership lets the caller keep its epoch even after the sequence has moved on to another.
std::shared_ptr<SessionEpoch> ConnectionLoginEpoch() { return ConnectionLoginSequence().Epoch(); }
}  // namespace session
