// What the client holds of one user's presence: the properties last reported by the server, the
// user's notification requests, and the text forms these values take in the presence protocol
// (login-state words, yes/no words, state texts with <state>/<from>/<until>, request texts).
//
// Threads: the properties are written on the user-interface thread and read there and on the
// presence client's timer thread; every access takes the "m_csProperties" lock. The request list
// has its own lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "client_shell/transaction.h"
#include "client_shell/transaction_handler.h"

// Login states: 0 none, 1 LOGIN, 2 IDLE, 3 IDLE_LONG, 4 LOGOUT, 5 <NO-ACCESS>, 6 APPEAROFFLINE.
enum PresenceLoginState : int {
  kLoginNone = 0,
  kLoginOn = 1,
  kLoginIdle = 2,
  kLoginIdleLong = 3,
  kLoginOff = 4,
  kLoginNoAccess = 5,
  kLoginAppearOffline = 6,
};

// The word of codes 1, 2, 3, 5 and 6; "LOGOUT" for every other code.
const char* LoginStateText(int code);
// Exact, case-sensitive; any other word (also an empty one) gives 4.
int LoginStateCode(const std::string& word);
bool IsOnlineLoginState(int code);
// "<YES>" 1, "<NO>" 0, "<NO-ACCESS>" 3, anything else 2.
int TriStateValue(const std::string& word);
// One of the eleven attribute names the client itself knows.
bool IsKnownPresenceAttribute(const std::string& name);
// BUSY, COMMENT, PRIV_COMMENT, LOCATION, PHONENR, DIVERSION in turn; null from index 6 on or for a
// negative index. Advances the index when it returns a name.
const char* NextSettablePropertyName(int& index);

// The characters between the first `open` and the first `close` after it; empty when either is
// missing. No nesting, no escaping.
std::string TextBetween(const std::string& text, const std::string& open, const std::string& close);

// A date and time of day as the state texts carry them.
struct PresenceDateTime {
  int year = 0, month = 0, day = 0;
  int hour = 0, minute = 0, second = 0;
  bool date_valid = false;
  bool time_valid = false;
  bool operator==(const PresenceDateTime&) const = default;
};
PresenceDateTime MakePresenceDateTime(int year, int month, int day, int hour, int minute, int second = 0);
// 12 digits YYYYMMDDHHMM or 14 digits YYYYMMDDHHMMSS, a real calendar date, hour 0-23, minute and
// second 0-59; anything else fails and leaves `out` unchanged.
bool ReadPresenceDateTime(const std::string& text, PresenceDateTime& out);
// YYYYMMDDHHMM; an invalid date part is "********", an invalid time part "****".
std::string WritePresenceDateTime(const PresenceDateTime& value);

// The conversions of state times between UTC and a user's local time. The default uses the
// time-zone catalog with the user's zone (own, else group, else system default); tests replace it.
struct PresenceZoneConversion {
  std::function<bool(const std::string& user, const PresenceDateTime& local, PresenceDateTime& utc)> to_utc;
  std::function<bool(const std::string& user, const PresenceDateTime& utc, PresenceDateTime& local)> to_local;
};
void SetPresenceZoneConversion(PresenceZoneConversion conversion);  // empty members: the default
bool PresenceLocalToUtc(const std::string& user, const PresenceDateTime& local, PresenceDateTime& utc);
bool PresenceUtcToLocal(const std::string& user, const PresenceDateTime& utc, PresenceDateTime& local);
// The same for a zone id of the time-zone catalog.
bool PresenceZoneLocalToUtc(std::int32_t zone, const PresenceDateTime& local, PresenceDateTime& utc);
bool PresenceZoneUtcToLocal(std::int32_t zone, const PresenceDateTime& utc, PresenceDateTime& local);

// A notification request of USERID about WATCHES.
struct UserPresenceInfo {
  int login_state = kLoginNoAccess;
  std::string user_id;
  std::string watches;
  std::string phone1, phone2;
  bool gui = false;
  std::int32_t minutes = 180;
  std::int32_t extra1 = 0, extra2 = 0;

  // USERID="u" WATCHES="w" LOGINSTATE=<word> [PHONE1=x ][PHONE2=y ][GUI] - the request text of
  // PRESENCE-NOTIFY (MINUTES is not written).
  std::string ToText() const;
  static UserPresenceInfo FromTransaction(const Transaction& t);
  // The same request: login state, WATCHES and USERID equal.
  bool SameRequest(const UserPresenceInfo& other) const;
};

class PresenceProperties {
 public:
  explicit PresenceProperties(std::string user_id);
  PresenceProperties(const PresenceProperties&) = delete;
  PresenceProperties& operator=(const PresenceProperties&) = delete;

  const std::string& GetUserId() const { return user_id_; }
  std::string GetProperty(const std::string& name) const;
  void SetProperty(const std::string& name, const std::string& value);
  bool HasProperty(const std::string& name) const;
  void ClearProperties();
  std::map<std::string, std::string> Snapshot() const;

  int GetLoginState() const { return LoginStateCode(GetProperty("LOGINSTATE")); }
  bool IsOnline() const { return IsOnlineLoginState(GetLoginState()); }
  // Kind 0 STATE_SEL, 1 STATE_CAL, any other PR_STATE.
  std::string GetStateProperty(int kind) const;
  std::string GetComment() const { return GetProperty("COMMENT"); }
  std::string GetPrivateComment() const { return GetProperty("PRIV_COMMENT"); }
  std::string GetLocation() const { return GetProperty("LOCATION"); }
  std::string GetPhoneNumber() const { return GetProperty("PHONENR"); }
  std::string GetBusy() const { return GetProperty("BUSY"); }
  std::string GetDiversion() const { return GetProperty("DIVERSION"); }
  bool HasDiversionError() const { return GetProperty("DIVERSION_ERR") == "true"; }
  int GetBusy1() const { return TriStateValue(GetProperty("BUSY1")); }
  bool IsBusy1() const { return GetBusy1() == 1; }
  bool IsDead() const { return dead_; }
  void SetDead(bool dead) { dead_ = dead; }
  std::string GetStateName(int kind) const;

  struct StateValue {
    std::string name;
    PresenceDateTime from, until;
    bool no_time_limit = false;
    bool is_explicit = false;
  };
  // False when the state has no name, a time does not read, or (to_local) a time cannot be
  // converted; a state without <from> has no time limit.
  bool GetState(int kind, bool to_local, StateValue& out) const;
  // "<state>name</state>" and, with a time limit, "<from>..</from><until>..</until>"; with to_utc
  // the times are converted from the user's local time. Nothing (no invented time) when a
  // conversion fails.
  std::optional<std::string> BuildStateText(const std::string& name, const PresenceDateTime& from,
                                            const PresenceDateTime& until, bool no_time_limit, bool to_utc) const;

  // Notification requests.
  bool FindNotificationRequest(const std::string& watched, UserPresenceInfo& out) const;
  void UpdateNotificationRequest(const UserPresenceInfo& request, bool add);
  void ClearNotificationRequests();
  std::vector<UserPresenceInfo> NotificationRequests() const;

  // The next field of the presence field list at or after `position` whose value is not empty
  // and that is shown; position then points after it.
  bool NextDisplayField(int& position, std::string& name, std::string& label, std::string& value,
                        const char* language) const;

 private:
  std::atomic<bool> dead_{false};
  const std::string user_id_;
  mutable LogCriticalSection properties_lock_{"m_csProperties"};
  std::map<std::string, std::string> properties_;
  mutable std::mutex requests_lock_;
  std::vector<UserPresenceInfo> requests_;
};
