/*
 * Speaks the presence protocol for this client. One object per watched user sends queries and
 * keeps that user's properties, and a shared client object owns the map of these users and routes
 * incoming queries and replies to them. Requests are built as text and go through BeginSend; the
 * blocking variants wait through SyncSend. Incoming status queries and monitoring replies update
 * the properties and the monitoring flag, then the attached sinks are told. A timer thread repeats
 * the login, renews subscriptions and drops users that only the map still holds.
 */
#include "client_presence/presence_client.h"

#include "client_presence/presence_directory.h"
#include "client_presence/presence_protocol.h"
#include "dba/user_accounts.h"
#include "foundation/exception.h"
#include "foundation/string.h"
#include "foundation/zyq_client.h"
#include "win32/resources.h"
#include "win32/synch.h"

namespace {

// Milliseconds that BeginMonitor sleeps before each request; 0 turns the pause off. With the value
// 3, a renewal of 200 users sleeps nominally 600 ms in total. Atomic because the timer thread
// reads it while another thread may set it.
std::atomic<DWORD> g_monitor_send_pause{3};
// Not owned: SetInstance only stores the pointer, and Instance returns null until one is set.
std::atomic<ClientUserPresenceImpl*> g_presence_client{nullptr};

CZyqClient& PresenceLog() {
  static CZyqClient log("UserPresence");
  return log;
}
CZyqClient& PresenceImplLog() {
  static CZyqClient log("UserPresenceImpl");
  return log;
}

std::string PresenceExceptionText(const Vo::Exception& e) { return Vo::ANSIString(e.GetMessage()).Str(); }

}  // namespace

// --- ClientUserPresence --------------------------------------------------------------------------

void ClientUserPresence::SetMonitorSendPause(DWORD ms) { g_monitor_send_pause = ms; }

// An empty presence_name means the address is derived from user_id. GetUserPresence runs this
// constructor with users_lock_ held, so nothing here may call back into the client's map
// functions. Asking for monitoring only sends the request; monitoring_ becomes true once
// HandleReply or HandleStatusQuery says so.
ClientUserPresence::ClientUserPresence(const std::string& user_id, const std::string& presence_name, bool monitoring,
                                       ClientUserPresenceImpl* client)
    : TransactionHandler(client),
      properties_(user_id),
      address_(PresenceAddress(presence_name.empty() ? user_id : presence_name)),
      client_(client) {
  client_->AddHandler(this);
  if (monitoring) {
    // An exception must not leave the constructor here: the destructor would then not run, and the
    // handler registered above would stay in the client as a dangling pointer.
    try {
      BeginMonitor(nullptr, true, nullptr, nullptr);
    } catch (const Vo::Exception&) {
      // renewed at the next alive tick
    }
  }
}

// Sends OFF only for a subscription that is marked as active, which is why DropUsers clears the
// flag first to suppress it. The send may sleep and use the network, so a last reference should be
// released outside the client's locks. An exception leaving a destructor would end the process,
// hence the catch.
ClientUserPresence::~ClientUserPresence() {
  if (monitoring_) {
    try {
      BeginMonitor(nullptr, false, nullptr, nullptr);
    } catch (const Vo::Exception&) {
    }
  }
  client_->RemoveHandler(this);
}

Vo::String ClientUserPresence::GetTypeName() const { return Vo::String("ClientUserPresence"); }

// With a non-null out the caller takes over the transaction reference. With null the reference is
// let go at the end of the call, which is the fire-and-forget form used by the timer, the
// destructor and idle detection.
void ClientUserPresence::BeginSend(AsyncTransaction** out, const std::string& query, TransactionCallback* callback,
                                   void* data) {
  const std::string own = GetLocalNetworkAddress();
  AsyncTransactionRef t;
  Begin(t.Out(), Transaction(own, address_, query), callback, data, 0, 0);
  if (out) *out = t.Detach();
}

// Turns any Begin method into a blocking call: the callable starts the transaction into t, and End
// waits for it for up to kSyncTimeoutMs. The callable must pass its argument on as out, or there
// is nothing to wait for.
void ClientUserPresence::SyncSend(const std::function<void(AsyncTransaction**)>& begin) {
  AsyncTransactionRef t;
  begin(t.Out());
  End(t.Get(), kSyncTimeoutMs);
}

void ClientUserPresence::BeginSetLoginState(AsyncTransaction** out, int state, std::uint16_t language,
                                            TransactionCallback* callback, void* data) {
  // Language 0 stands for the Windows default language of the current user.
  if (language == 0) language = GetUserDefaultLangID();
  BeginSend(out, PresenceSetLoginText(GetUserId(), state, GetLocalNetworkAddress(), language), callback, data);
}

void ClientUserPresence::SetLoginState(int state) {
  SyncSend([&](AsyncTransaction** t) { BeginSetLoginState(t, state, 0, nullptr, nullptr); });
}

// The own user goes into user_id as the watcher and the other one into watches. HandleQuery relies
// on the same roles when a PRESENCE-NOTIFICATION arrives and looks up the presence by watches.
void ClientUserPresence::BeginNotify(AsyncTransaction** out, const std::string& watched, int login_state, bool gui,
                                     const std::string& phone1, const std::string& phone2, int minutes, bool remove,
                                     TransactionCallback* callback, void* data) {
  UserPresenceInfo request;
  request.login_state = login_state;
  request.user_id = GetUserId();
  request.watches = watched;
  request.phone1 = phone1;
  request.phone2 = phone2;
  request.gui = gui;
  request.minutes = minutes;
  BeginSend(out, PresenceNotifyText(request, remove, GetLocalNetworkAddress()), callback, data);
}

// Leaves monitoring_ alone, since the outcome is known only when the reply reaches HandleReply.
// Alive calls this again for users already monitored, to renew them.
void ClientUserPresence::BeginMonitor(AsyncTransaction** out, bool on, TransactionCallback* callback, void* data) {
  const std::string query = PresenceMonitorText(GetUserId(), GetLocalNetworkAddress(), on);
  if (const DWORD pause = g_monitor_send_pause) Sleep(pause);
  PresenceLog().debug(on ? "%s: start monitoring: %s" : "%s: stop monitoring: %s", GetUserId().c_str(), query.c_str());
  BeginSend(out, query, callback, data);
}

void ClientUserPresence::Monitor(bool on) {
  SyncSend([&](AsyncTransaction** t) { BeginMonitor(t, on, nullptr, nullptr); });
}

// Each use defines a pair of methods: (SetBusy, "BUSY") gives BeginSetBusy, which sends the
// property text, and SetBusy, which runs BeginSetBusy through SyncSend.
#define PRESENCE_PROPERTY_OPERATION(Setter, Name)                                                               \
  void ClientUserPresence::Begin##Setter(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, \
                                         void* data) {                                                          \
    BeginSend(out, PresencePropertyText(GetUserId(), Name, text), cb, data);                                    \
  }                                                                                                             \
  void ClientUserPresence::Setter(const std::string& text) {                                                    \
    SyncSend([&](AsyncTransaction** t) { Begin##Setter(t, text, nullptr, nullptr); });                          \
  }
PRESENCE_PROPERTY_OPERATION(SetPhoneNumber, "PHONENR")
PRESENCE_PROPERTY_OPERATION(SetLocation, "LOCATION")
PRESENCE_PROPERTY_OPERATION(SetPrivateComment, "PRIV_COMMENT")
PRESENCE_PROPERTY_OPERATION(SetComment, "COMMENT")
PRESENCE_PROPERTY_OPERATION(SetDiversion, "DIVERSION")
PRESENCE_PROPERTY_OPERATION(SetBusy, "BUSY")
#undef PRESENCE_PROPERTY_OPERATION

void ClientUserPresence::BeginSetMobileLocation(AsyncTransaction** out, const std::string& profile,
                                                const std::string& location, TransactionCallback* cb, void* data) {
  // PresenceMobileLocationText takes the location before the profile, the reverse of this method's
  // own parameters. Both are strings, so the compiler would not notice a swap.
  BeginSend(out, PresenceMobileLocationText(GetUserId(), location, profile), cb, data);
}

void ClientUserPresence::SetMobileLocation(const std::string& profile, const std::string& location) {
  SyncSend([&](AsyncTransaction** t) { BeginSetMobileLocation(t, profile, location, nullptr, nullptr); });
}

void ClientUserPresence::BeginSetStateTimed(AsyncTransaction** out, int kind, const std::string& name,
                                            const PresenceDateTime& from, const PresenceDateTime& until,
                                            TransactionCallback* cb, void* data) {
  // No text comes back when the times cannot be converted; the exception is then thrown before
  // anything is sent.
  const auto text = properties_.BuildStateText(name, from, until, false, true);
  if (!text) throw Vo::Exception(Vo::String("The state times cannot be converted to UTC"));
  BeginSend(out, PresenceStateText(GetUserId(), kind, *text), cb, data);
}

void ClientUserPresence::BeginSetState(AsyncTransaction** out, int kind, const std::string& name,
                                       TransactionCallback* cb, void* data) {
  BeginSend(out, PresenceStateText(GetUserId(), kind, *properties_.BuildStateText(name, {}, {}, true, false)), cb,
            data);
}

void ClientUserPresence::SetStateTimed(int kind, const std::string& name, const PresenceDateTime& from,
                                       const PresenceDateTime& until) {
  SyncSend([&](AsyncTransaction** t) { BeginSetStateTimed(t, kind, name, from, until, nullptr, nullptr); });
}

void ClientUserPresence::SetState(int kind, const std::string& name) {
  SyncSend([&](AsyncTransaction** t) { BeginSetState(t, kind, name, nullptr, nullptr); });
}

// Sinks are not owned and not checked for duplicates: one attached twice is called twice per event
// and needs two detach calls.
void ClientUserPresence::AttachEventSink(ClientUserPresenceImplEvents* sink) {
  std::lock_guard<std::mutex> lock(sinks_lock_);
  sinks_.push_back(sink);
}

void ClientUserPresence::DetachEventSink(ClientUserPresenceImplEvents* sink) {
  std::lock_guard<std::mutex> lock(sinks_lock_);
  const auto it = std::find(sinks_.begin(), sinks_.end(), sink);
  if (it != sinks_.end()) sinks_.erase(it);
}

// Works on a copy so that a sink can attach or detach from inside its callback without deadlocking
// on sinks_lock_. The price is that a sink detached during a round may still get that round's
// call.
void ClientUserPresence::NotifySinks() {
  std::vector<ClientUserPresenceImplEvents*> sinks;
  {
    std::lock_guard<std::mutex> lock(sinks_lock_);
    sinks = sinks_;
  }
  for (auto* sink : sinks) sink->OnPresenceEvent(this);
}

// Acts on MONITORPRESENCE only and lets other verbs pass as handled. A successful reply carrying
// OFF confirms the end of monitoring, and one without it confirms the start. On failure the
// properties are cleared so that no outdated state stays on display.
bool ClientUserPresence::HandleReply(const Transaction& reply) {
  if (reply.GetVerb() != "MONITORPRESENCE") return true;
  last_status_ = reply.GetStatus();
  if (reply.GetStatus() == kPresenceStatusSuccess) {
    monitoring_ = !reply.HasParameter("OFF");
    // A confirmed subscription ends the dead state that ReLogin or a DEAD status may have set.
    if (monitoring_ && properties_.IsDead()) properties_.SetDead(false);
  } else {
    PresenceLog().error("Monitoring of %s failed with error code %d", GetUserId().c_str(), reply.GetStatus());
    properties_.ClearProperties();
    monitoring_ = false;
  }
  NotifySinks();
  return true;
}

// Returns false, without replying, when the query is for another user. A wrong verb is answered
// with an error status and returns true with handled set to false, so callers must look at both
// results.
bool ClientUserPresence::HandleStatusQuery(const Transaction& query, bool& handled) {
  handled = true;
  if (query.GetParameter("USERID") != GetUserId()) return false;
  if (query.GetVerb() != "PRESENCESTATUS") {
    handled = false;
    try {
      ReplyTransaction(query.MakeReply(kPresenceStatusWrongVerb));
    } catch (const Vo::Exception&) {
      PresenceLog().error("Sending a reply transaction failed");
    }
    return true;
  }
  // Only fields present in the query are copied; the others keep their earlier values, so a status
  // may carry just what changed.
  for (const PresenceField& field : StatusPresenceFieldList())
    if (query.HasParameter(field.name)) properties_.SetProperty(field.name, query.GetParameter(field.name));
  const bool dead = query.GetParameter("CAUSE") == "DEAD";
  properties_.SetDead(dead);
  // Comes after the copy loop, so fields sent along with CAUSE=DEAD are discarded too. With
  // monitoring_ then false, the destructor sends no OFF for a subscription that is gone.
  if (dead) properties_.ClearProperties();
  monitoring_ = !dead;
  event_kind_ = kStatusEvent;
  NotifySinks();
  try {
    ReplyTransaction(query.MakeReply(kPresenceStatusSuccess));
  } catch (const Vo::Exception&) {
    PresenceLog().error("Sending a reply transaction failed");
  }
  return true;
}

// Kind 0 is the selected state, 1 the calendar state, and other values the resulting PR_STATE.
// When the string table has no entry, PresenceText returns false and its lowercased fallback is
// ignored in favour of the name received with the status.
std::string ClientUserPresence::GetStateDisplayName(int kind, const char* language) const {
  std::string text;
  const std::string name = properties_.GetStateName(kind);
  if (!name.empty() && PresenceText(name, text, 128, language)) return text;
  return properties_.GetProperty(kind == 0 ? "NAME_STATE_SEL" : kind == 1 ? "NAME_STATE_CAL" : "NAME_PR_STATE");
}

// The thresholds are matched exactly, so a count of 299, 300, 301 sends kLoginIdle once, at 300,
// and 900 sends kLoginIdleLong. Dropping from 900 to 0 sends kLoginOn if the user is monitored.
// The exchange fetches the previous value and stores the new one in one step.
void ClientUserPresence::SetIdleSeconds(int seconds) {
  const int previous = idle_seconds_.exchange(seconds);
  int state = kLoginNone;
  if (seconds == 0) {
    if (previous > 300 && monitoring_) state = kLoginOn;
  } else if (seconds == 300) {
    state = kLoginIdle;
  } else if (seconds == 900) {
    state = kLoginIdleLong;
  }
  // A user who chose to appear offline must not be made visible by idle detection.
  if (state == kLoginNone || properties_.GetLoginState() == kLoginAppearOffline) return;
  try {
    BeginSetLoginState(nullptr, state, 0, nullptr, nullptr);
  } catch (const Vo::Exception&) {
  }
}

void ClientUserPresence::FireNotificationEvent() {
  event_kind_ = kNotificationEvent;
  NotifySinks();
}

// --- ClientUserPresenceImpl ----------------------------------------------------------------------

ClientUserPresenceImpl::ClientUserPresenceImpl(TransactionHandler* bottom, UserCheck user_exists)
    : TransactionHandler(bottom), user_exists_(std::move(user_exists)) {
  // Used when the caller supplies no check. GetUserPresence calls it with users_lock_ held, so a
  // supplied check must not use the map functions.
  if (!user_exists_) user_exists_ = [](const std::string& user) { return DBA_UserHasCredentials(user.c_str()); };
  if (bottom) bottom->AddHandler(this);
}

// The timer goes first so that Alive cannot run on a half-destroyed object. The users are cleared
// while this handler is still registered below, as their destructors may still send OFF.
ClientUserPresenceImpl::~ClientUserPresenceImpl() {
  StopAliveTimer();
  ClearUsers();
  if (Inner()) Inner()->RemoveHandler(this);
  SetSelfPresence(nullptr);
}

ClientUserPresenceImpl* ClientUserPresenceImpl::Instance() { return g_presence_client.load(); }
void ClientUserPresenceImpl::SetInstance(ClientUserPresenceImpl* client) { g_presence_client.store(client); }

Vo::String ClientUserPresenceImpl::GetTypeName() const { return Vo::String("ClientUserPresenceImpl"); }

Vo::RefHolder<ClientUserPresence> ClientUserPresenceImpl::GetUserPresence(const std::string& user_id,
                                                                          const std::string& presence_name,
                                                                          bool monitoring) {
  // Held through the lookup and the construction, so two threads asking for the same user cannot
  // create two presences. For a user already in the map, presence_name and monitoring have no
  // effect. An empty or unknown user gives an empty holder.
  std::lock_guard<std::mutex> lock(users_lock_);
  const auto it = users_.find(user_id);
  if (it != users_.end()) return it->second;
  if (user_id.empty() || !user_exists_(user_id)) {
    PresenceImplLog().debug("User '%s' not found in database", user_id.c_str());
    return {};
  }
  PresenceImplLog().debug("Adding new user '%s' to map", user_id.c_str());
  // Adopt takes over the initial reference instead of adding one. An extra count would keep Alive
  // from ever seeing the 1 that marks an unused presence.
  auto presence = Vo::RefHolder<ClientUserPresence>::Adopt(
      new ClientUserPresence(user_id, presence_name, monitoring, this));
  users_.emplace(user_id, presence);
  return presence;
}

// Never creates an entry, unlike GetUserPresence; the presence name is ignored.
Vo::RefHolder<ClientUserPresence> ClientUserPresenceImpl::FindUserPresence(const std::string& user_id,
                                                                           const std::string&) {
  std::lock_guard<std::mutex> lock(users_lock_);
  const auto it = users_.find(user_id);
  if (it == users_.end()) {
    PresenceImplLog().debug("User '%s' not being monitored", user_id.c_str());
    return {};
  }
  return it->second;
}

std::size_t ClientUserPresenceImpl::UserCount() const {
  std::lock_guard<std::mutex> lock(users_lock_);
  return users_.size();
}

void ClientUserPresenceImpl::SetSelfPresence(ClientUserPresence* presence) {
  // Declared outside the locked block so that the old presence is released after self_lock_ is
  // free; a last release runs a destructor that can send and sleep.
  Vo::RefHolder<ClientUserPresence> old;
  {
    std::lock_guard<std::mutex> lock(self_lock_);
    old = std::move(self_);
    self_.Reset(presence);
  }
}

Vo::RefHolder<ClientUserPresence> ClientUserPresenceImpl::GetSelfPresence() const {
  std::lock_guard<std::mutex> lock(self_lock_);
  return self_;
}

// Gives -1 while no self presence is set.
int ClientUserPresenceImpl::GetSelfLoginState() const {
  const auto self = GetSelfPresence();
  return self ? self->GetProperties().GetLoginState() : -1;
}

// Unlike the destructor, this leaves the handler registered. The steps can be repeated, so
// destroying the object afterwards is fine.
void ClientUserPresenceImpl::Shutdown() {
  StopAliveTimer();
  SetSelfPresence(nullptr);
  ClearUsers();
}

void ClientUserPresenceImpl::ClearUsers() {
  std::map<std::string, Vo::RefHolder<ClientUserPresence>> gone;
  {
    std::lock_guard<std::mutex> lock(users_lock_);
    gone.swap(users_);
  }
  // Released outside the lock: a last release sends MONITORPRESENCE OFF.
}

void ClientUserPresenceImpl::DropUsers() {
  std::map<std::string, Vo::RefHolder<ClientUserPresence>> gone;
  {
    std::lock_guard<std::mutex> lock(users_lock_);
    // With the flag cleared, the destructors send no MONITORPRESENCE OFF, in contrast to
    // ClearUsers. Presences still held elsewhere lose the flag as well.
    for (auto& [user, presence] : users_) presence->SetMonitoringFlag(false);
    gone.swap(users_);
  }
}

// Sends the own login state again, keeping only the two idle states and appear-offline. Anything
// else, such as kLoginOff, is sent as kLoginOn. Without a self presence nothing happens.
void ClientUserPresenceImpl::ReLogin() {
  const auto self = GetSelfPresence();
  if (!self) return;
  int state = self->GetProperties().GetLoginState();
  if (state != kLoginIdle && state != kLoginIdleLong && state != kLoginAppearOffline) state = kLoginOn;
  PresenceImplLog().debug("ClientUserPresenceImpl::ReLogin");
  try {
    self->BeginSetLoginState(nullptr, state, 0, nullptr, nullptr);
  } catch (const Vo::Exception&) {
    PresenceImplLog().error("ReLogin: BeginSetLoginState catched");
    // If even the login cannot be sent, the properties held for the users can no longer be relied
    // on. They stay marked dead until a later monitoring reply or status clears the mark.
    std::lock_guard<std::mutex> lock(users_lock_);
    for (auto& [user, presence] : users_) presence->GetProperties().SetDead(true);
  }
}

void ClientUserPresenceImpl::Alive() {
  PresenceImplLog().debug("ClientUserPresenceImpl::Alive");
  ReLogin();
  // The holders in renew keep each presence alive during the sends below, when the lock no longer
  // protects the map.
  std::vector<Vo::RefHolder<ClientUserPresence>> dropped, renew;
  {
    std::lock_guard<std::mutex> lock(users_lock_);
    for (auto it = users_.begin(); it != users_.end();) {
      // Under the users lock nobody can take a new reference, so a count of 1 (the map's) means
      // nobody else holds the presence.
      if (it->second.Get()->UseCount() == 1) {
        PresenceImplLog().debug("No need to monitoring user '%s' anymore", it->first.c_str());
        dropped.push_back(std::move(it->second));
        it = users_.erase(it);
      } else {
        renew.push_back(it->second);
        ++it;
      }
    }
  }
  // Sends happen after the lock is released; the dropped ones send OFF from their destructors.
  dropped.clear();
  for (auto& presence : renew) {
    // Caught per user, so one failing send does not stop the renewal of the rest.
    try {
      presence->BeginMonitor(nullptr, true, nullptr, nullptr);
    } catch (const Vo::Exception& e) {
      PresenceImplLog().error("BeginMonitor catched '%s'", PresenceExceptionText(e).c_str());
    }
  }
}

void ClientUserPresenceImpl::StartAliveTimer(DWORD period_ms) {
  // Assigning to a std::thread that is still joinable would end the process, so an earlier timer
  // is stopped first.
  StopAliveTimer();
  std::lock_guard<std::mutex> lock(timer_lock_);
  timer_stop_ = false;
  timer_ = std::thread([this, period_ms] {
    std::unique_lock<std::mutex> wait_lock(timer_lock_);
    for (;;) {
      // Returns true only when a stop was requested; a timeout gives false and leads to a tick,
      // and spurious wakeups go back to waiting. The first Alive therefore runs one full period
      // after the start.
      if (timer_wake_.wait_for(wait_lock, std::chrono::milliseconds(period_ms), [this] { return timer_stop_; })) return;
      // Alive may take long over its sends. Without the unlock, StopAliveTimer could not even set
      // the stop flag until the tick was over.
      wait_lock.unlock();
      Alive();
      wait_lock.lock();
    }
  });
}

void ClientUserPresenceImpl::StopAliveTimer() {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(timer_lock_);
    timer_stop_ = true;
    // Moved out under the lock so that the join happens without it; the timer thread needs
    // timer_lock_ to see the flag and leave.
    thread = std::move(timer_);
  }
  timer_wake_.notify_all();
  // A stop can come from the timer thread itself, for instance when a callback during Alive shuts
  // the client down. Joining itself would fail, so the thread is detached and leaves at its next
  // wait.
  if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
  else if (thread.joinable()) thread.detach();
}

void ClientUserPresenceImpl::Reply(const Transaction& query, int status) {
  try {
    ReplyTransaction(query.MakeReply(status));
  } catch (const Vo::Exception&) {
    PresenceImplLog().error(status == kPresenceStatusUnknownUser
                                ? "Sending reply transaction failed (TRA_SUCCESS_ERR_OBJECTUNKNOWN)"
                                : "Sending a reply transaction failed");
  }
}

bool ClientUserPresenceImpl::HandleQuery(const Transaction& query) {
  const std::string& verb = query.GetVerb();
  // The prefix is exactly 16 characters long, so verbs with a suffix after it match too.
  if (verb.compare(0, 16, "PRESENCE-NOTLIST") == 0) {
    const UserPresenceInfo request = UserPresenceInfo::FromTransaction(query);
    if (auto presence = GetUserPresence(request.user_id, {}, true)) {
      // BEGIN marks the first query of a list: old requests are dropped there, and later queries
      // without it add to the same list.
      if (query.HasParameter("BEGIN")) presence->GetProperties().ClearNotificationRequests();
      presence->GetProperties().UpdateNotificationRequest(request, true);
    }
    Reply(query, kPresenceStatusSuccess);
    return true;
  }
  if (verb == "PRESENCE-NOTIFICATION") {
    const UserPresenceInfo request = UserPresenceInfo::FromTransaction(query);
    // Only requests with the gui flag raise an event here; the others are merely acknowledged.
    if (request.gui) {
      if (auto presence = GetUserPresence(request.watches, {}, true))
        presence->FireNotificationEvent();
      else
        PresenceImplLog().error("GetUserPresence failed");
    }
    Reply(query, kPresenceStatusSuccess);
    return true;
  }
  if (verb == "PRESENCESTATUS") {
    if (query.HasParameter("RELOGIN")) {
      ReLogin();
      Reply(query, kPresenceStatusSuccess);
      return true;
    }
    // Creates a presence for a known user who is not in the map yet, but does not subscribe.
    // HandleStatusQuery sends its own reply, so only the unknown user is answered here.
    if (auto presence = GetUserPresence(query.GetParameter("USERID"), {}, false)) {
      bool handled = false;
      presence->HandleStatusQuery(query, handled);
    } else {
      Reply(query, kPresenceStatusUnknownUser);
    }
    return true;
  }
  return TransactionHandler::HandleQuery(query);
}

bool ClientUserPresenceImpl::HandleReply(const Transaction& reply) {
  const std::string& verb = reply.GetVerb();
  if (verb == "MONITORPRESENCE") {
    const std::string user = reply.GetParameter("USERID");
    const bool stop = reply.HasParameter("OFF");
    PresenceImplLog().debug("Handling reply for user %s, stop %d", user.c_str(), stop ? 1 : 0);
    // The reply to an OFF often arrives after Alive has dropped the user. Looking it up without
    // creating keeps that reply from putting the user back into the map.
    const auto presence = stop ? FindUserPresence(user) : GetUserPresence(user, {}, false);
    if (presence) presence->HandleReply(reply);
  } else if (verb == "PRESENCE-SETLOGIN" && reply.GetStatus() != kPresenceStatusSuccess) {
    if (const auto presence = GetUserPresence(reply.GetParameter("USERID"), {}, false))
      presence->SetLastStatus(reply.GetStatus());
  }
  return TransactionHandler::HandleReply(reply);
}
