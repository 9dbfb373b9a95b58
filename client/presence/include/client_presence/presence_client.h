// The presence client: one process-wide `ClientUserPresenceImpl` over the shell's bottom
// transaction handler, and one `ClientUserPresence` per user the client is interested in. It
// sends the own login state and properties, monitors colleagues (renewed by a ten-minute alive
// timer), stores what status messages report and tells registered sinks about changes.
//
// Threads: the user-interface thread (received traffic, windows' calls, idle seconds), the alive
// timer's thread (Alive, ReLogin) and the session's logout thread (ClearUsers, StopAliveTimer)
// use it at once. The users map, the sink list, the self presence and each user's properties
// have their own locks; flags are atomic; nothing waits for the server while a lock is held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "client_presence/presence_records.h"
#include "client_shell/transaction_handler.h"
#include "foundation/ref_holder.h"

class ClientUserPresence;
class ClientUserPresenceImpl;

class ClientUserPresenceImplEvents {
 public:
  virtual ~ClientUserPresenceImplEvents() = default;
  // Called on the thread that handled the message.
  virtual void OnPresenceEvent(ClientUserPresence* presence) = 0;
};

class ClientUserPresence : public TransactionHandler {
 public:
  static constexpr DWORD kSyncTimeoutMs = 3000;
  enum EventKind { kNoEvent = 0, kNotificationEvent = 1, kStatusEvent = 2 };

  // Registers with the client; with monitoring, sends MONITORPRESENCE without waiting.
  ClientUserPresence(const std::string& user_id, const std::string& presence_name, bool monitoring,
                     ClientUserPresenceImpl* client);
  Vo::String GetTypeName() const override;

  // MONITORPRESENCE replies: monitoring state, dead flag, sinks. Other replies: true, nothing else.
  bool HandleReply(const Transaction& reply) override;
  // A status query: false when it names another user; handled reports whether it was taken.
  bool HandleStatusQuery(const Transaction& query, bool& handled);

  // Synchronous operations wait up to kSyncTimeoutMs and raise what End raises; Begin operations
  // hand the transaction (with a reference) to *out, or release it when out is null.
  void SetLoginState(int state);
  void BeginSetLoginState(AsyncTransaction** out, int state, std::uint16_t language, TransactionCallback* callback,
                          void* data);
  void BeginNotify(AsyncTransaction** out, const std::string& watched, int login_state, bool gui,
                   const std::string& phone1, const std::string& phone2, int minutes, bool remove,
                   TransactionCallback* callback, void* data);
  void Monitor(bool on);
  void BeginMonitor(AsyncTransaction** out, bool on, TransactionCallback* callback, void* data);
  void SetPhoneNumber(const std::string& text);
  void BeginSetPhoneNumber(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  void SetLocation(const std::string& text);
  void BeginSetLocation(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  void SetMobileLocation(const std::string& profile, const std::string& location);
  void BeginSetMobileLocation(AsyncTransaction** out, const std::string& profile, const std::string& location,
                              TransactionCallback* cb, void* data);
  void SetPrivateComment(const std::string& text);
  void BeginSetPrivateComment(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  void SetComment(const std::string& text);
  void BeginSetComment(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  void SetDiversion(const std::string& text);
  void BeginSetDiversion(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  void SetBusy(const std::string& text);
  void BeginSetBusy(AsyncTransaction** out, const std::string& text, TransactionCallback* cb, void* data);
  // Kind 1 calendar state (STATE_CAL), other kinds the selected state (STATE_SEL). The timed form
  // converts the local times to UTC; a time that cannot be converted raises and sends nothing.
  void SetStateTimed(int kind, const std::string& name, const PresenceDateTime& from, const PresenceDateTime& until);
  void SetState(int kind, const std::string& name);
  void BeginSetStateTimed(AsyncTransaction** out, int kind, const std::string& name, const PresenceDateTime& from,
                          const PresenceDateTime& until, TransactionCallback* cb, void* data);
  void BeginSetState(AsyncTransaction** out, int kind, const std::string& name, TransactionCallback* cb, void* data);

  // The End of the Begin operation of the same name (all are End): returns when the reply came
  // with status 1; raises "Transaction failed" for another status, "Timeout occured" when no
  // reply came within `ms`.
  void EndSetLoginState(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndMonitor(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetLocation(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetMobileLocation(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetPrivateComment(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetComment(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetDiversion(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetBusy(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }
  void EndSetState(AsyncTransaction* transaction, DWORD ms) { End(transaction, ms); }

  void AttachEventSink(ClientUserPresenceImplEvents* sink);
  void DetachEventSink(ClientUserPresenceImplEvents* sink);

  // The display text of the state name of that kind in the language (null: ENGLISH), else the
  // server's NAME_ property of the kind.
  std::string GetStateDisplayName(int kind, const char* language = nullptr) const;
  // Fed every second with the idle count and with 0 on activity: IDLE at 300, IDLE_LONG at 900,
  // LOGIN on activity after more than 300 s (when monitored); nothing while APPEAROFFLINE.
  void SetIdleSeconds(int seconds);
  void FireNotificationEvent();
  bool GetOptionFlag() const { return option_flag_; }
  void SetOptionFlag(bool on) { option_flag_ = on; }

  const std::string& GetUserId() const { return properties_.GetUserId(); }
  PresenceProperties& GetProperties() { return properties_; }
  const PresenceProperties& GetProperties() const { return properties_; }
  bool IsMonitoring() const { return monitoring_; }
  void SetMonitoringFlag(bool on) { monitoring_ = on; }
  int GetLastStatus() const { return last_status_; }
  void SetLastStatus(int status) { last_status_ = status; }
  int GetEventKind() const { return event_kind_; }
  const std::string& GetPresenceAddress() const { return address_; }

  // The pause before each MONITORPRESENCE send (3 ms; tests set 0).
  static void SetMonitorSendPause(DWORD ms);

 protected:
  ~ClientUserPresence() override;

 private:
  void BeginSend(AsyncTransaction** out, const std::string& query, TransactionCallback* callback, void* data);
  void SyncSend(const std::function<void(AsyncTransaction**)>& begin);
  void NotifySinks();

  PresenceProperties properties_;
  std::atomic<int> event_kind_{kNoEvent};
  std::atomic<bool> monitoring_{false};
  const std::string address_;
  std::atomic<int> last_status_{0};
  std::atomic<int> idle_seconds_{0};
  std::atomic<bool> option_flag_{false};
  mutable std::mutex sinks_lock_;
  std::vector<ClientUserPresenceImplEvents*> sinks_;
  ClientUserPresenceImpl* client_;
};

class ClientUserPresenceImpl : public TransactionHandler {
 public:
  static constexpr DWORD kAlivePeriodMs = 600000;
  // Whether the directory holds a user who can log in; the default asks the directory.
  using UserCheck = std::function<bool(const std::string& user)>;

  explicit ClientUserPresenceImpl(TransactionHandler* bottom, UserCheck user_exists = {});
  Vo::String GetTypeName() const override;

  bool HandleQuery(const Transaction& query) override;
  bool HandleReply(const Transaction& reply) override;

  // The program's presence client, installed by the shell at start-up (null until then; the
  // caller keeps ownership).
  static ClientUserPresenceImpl* Instance();
  static void SetInstance(ClientUserPresenceImpl* client);

  // The user's presence object, made (and monitored when asked) if the directory holds the user;
  // null otherwise.
  Vo::RefHolder<ClientUserPresence> GetUserPresence(const std::string& user_id, const std::string& presence_name,
                                                    bool monitoring);
  // The existing object only; null when the user is not in the map.
  Vo::RefHolder<ClientUserPresence> FindUserPresence(const std::string& user_id,
                                                     const std::string& presence_name = {});

  void SetSelfPresence(ClientUserPresence* presence);
  Vo::RefHolder<ClientUserPresence> GetSelfPresence() const;
  // The self presence's login state, -1 without one (the session's IsPresenceActive).
  int GetSelfLoginState() const;
  // Ends the client's work: stops the timer, clears the self presence and the users. Each user
  // holds a reference on the client, so its owner calls this before releasing its own reference.
  void Shutdown();
  void StartAliveTimer(DWORD period_ms = kAlivePeriodMs);
  void StopAliveTimer();
  void ClearUsers();
  void DropUsers();
  void ReLogin();
  // One alive tick: re-login, drop the users only the map holds, renew monitoring of the others.
  void Alive();
  std::size_t UserCount() const;

 protected:
  ~ClientUserPresenceImpl() override;

 private:
  void Reply(const Transaction& query, int status);

  UserCheck user_exists_;
  mutable std::mutex self_lock_;
  Vo::RefHolder<ClientUserPresence> self_;
  mutable std::mutex users_lock_;
  std::map<std::string, Vo::RefHolder<ClientUserPresence>> users_;

  // The alive timer's thread: waits one period for the stop signal, else runs Alive.
  std::mutex timer_lock_;
  std::condition_variable timer_wake_;
  bool timer_stop_ = false;
  std::thread timer_;
};
