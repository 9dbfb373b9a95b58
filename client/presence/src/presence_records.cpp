/*
 * Converts presence data between protocol words, date texts and records, and keeps one user's
 * property map and list of notification requests. A state is stored as tagged text in a property:
 * GetState cuts it apart with TextBetween, parses the dates and may turn them from UTC to local
 * time, while BuildStateText goes the other way. Time conversion uses process-wide hooks where
 * they are set and the time zone catalog otherwise. Properties and requests have separate locks,
 * and no method here holds both at once.
 */
#include "client_presence/presence_records.h"

#include <cstring>

#include "client_presence/presence_directory.h"
#include "dba/timezone_catalog.h"
#include "foundation/lock.h"
#include "tpxclient/smi_date.h"

namespace {

struct LoginStateWord {
  const char* word;
  int code;
};
// The order of the tests of LoginStateCode.
constexpr LoginStateWord kLoginStateWords[] = {{"IDLE", 2},          {"IDLE_LONG", 3},     {"LOGIN", 1},
                                               {"LOGOUT", 4},        {"APPEAROFFLINE", 6}, {"<NO-ACCESS>", 5}};

constexpr const char* kKnownPresenceAttributes[] = {"BUSY",    "COMMENT",   "PRIV_COMMENT",    "LOCATION",
                                                    "LOGINSTATE", "PHONENR", "STATE_SEL",       "STATE_CAL",
                                                    "MOBILE-LOCATION", "SINCE", "DIVERSION"};
constexpr const char* kSettablePresenceProperties[] = {"BUSY",     "COMMENT", "PRIV_COMMENT",
                                                       "LOCATION", "PHONENR", "DIVERSION"};

// Does not check the length: the caller must make sure that at + n lies within the text. On a
// non-digit it returns false and leaves out unchanged.
bool PresenceDigits(const std::string& text, std::size_t at, std::size_t n, int& out) {
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  out = v;
  return true;
}

// Guards PresenceZoneHooks. Being function-local statics, both are built on first use, so hooks
// can be set even while other static objects are still being initialised.
std::mutex& PresenceZoneLock() {
  static std::mutex lock;
  return lock;
}
PresenceZoneConversion& PresenceZoneHooks() {
  static PresenceZoneConversion hooks;
  return hooks;
}

// Expects a valid date and time, which PresenceCatalogConvert checks first; the narrowing casts
// then lose nothing. The mark records whether the fields are local time or UTC.
SmiDate PresenceToSmi(const PresenceDateTime& v, std::int8_t mark) {
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(v.year);
  st.wMonth = static_cast<WORD>(v.month);
  st.wDay = static_cast<WORD>(v.day);
  st.wHour = static_cast<WORD>(v.hour);
  st.wMinute = static_cast<WORD>(v.minute);
  st.wSecond = static_cast<WORD>(v.second);
  SmiDate d{};
  SmiDateFromSystemTime(st, d, mark);
  return d;
}

PresenceDateTime PresenceFromSmi(const SmiDate& d) {
  // SmiDate splits the year, so century 20 and year 24 give 2024. The validity flags are worked
  // out anew from the converted fields.
  return MakePresenceDateTime(d.century * 100 + d.year, d.month, d.day, d.hour, d.minute, d.second);
}

bool PresenceCatalogConvert(std::int32_t zone, const PresenceDateTime& in, PresenceDateTime& out, bool to_utc) {
  // A value with only a date or only a time cannot be shifted between zones. On each failure path
  // out keeps its old content.
  if (!in.date_valid || !in.time_valid) return false;
  SmiDate result{};
  const bool ok = to_utc ? UTC_FromLocal(zone, PresenceToSmi(in, kSmiDateLocal), result)
                         : UTC_ToLocal(zone, PresenceToSmi(in, kSmiDateUtc), result);
  if (!ok) return false;
  out = PresenceFromSmi(result);
  return true;
}

}  // namespace

const char* LoginStateText(int code) {
  switch (code) {
    case 1: return "LOGIN";
    case 2: return "IDLE";
    case 3: return "IDLE_LONG";
    case 5: return "<NO-ACCESS>";
    case 6: return "APPEAROFFLINE";
    default: return "LOGOUT";
  }
}

// A word outside the table, including an empty one, reads as kLoginOff. The match is exact and
// case-sensitive.
int LoginStateCode(const std::string& word) {
  for (const auto& w : kLoginStateWords)
    if (word == w.word) return w.code;
  return kLoginOff;
}

// APPEAROFFLINE (6) counts as online here; LOGOUT (4) and <NO-ACCESS> (5) do not.
bool IsOnlineLoginState(int code) { return code == 1 || code == 2 || code == 3 || code == 6; }

// Returns 1 for yes, 0 for no, 3 for no access and 2 for anything else, an empty or missing value
// included.
int TriStateValue(const std::string& word) {
  if (word == "<YES>") return 1;
  if (word == "<NO>") return 0;
  if (word == "<NO-ACCESS>") return 3;
  return 2;
}

bool IsKnownPresenceAttribute(const std::string& name) {
  for (const char* known : kKnownPresenceAttributes)
    if (name == known) return true;
  return false;
}

const char* NextSettablePropertyName(int& index) {
  // The 6 is the length of kSettablePresenceProperties and must change with it. The caller starts
  // index at 0 and calls until nullptr; index moves on with each name returned.
  if (index < 0 || index >= 6) return nullptr;
  return kSettablePresenceProperties[index++];
}

// For "<state>AWAY</state>" the opening tag is at 0 and the closing tag at 11, so the result is
// the 4 characters from position 7. A missing tag gives an empty string, just as empty content
// does.
std::string TextBetween(const std::string& text, const std::string& open, const std::string& close) {
  const std::size_t a = text.find(open);
  if (a == std::string::npos) return {};
  const std::size_t b = text.find(close, a);
  if (b == std::string::npos || a >= b) return {};
  const std::size_t start = a + open.size();
  // The closing text is searched from the start of the opening one, so it may be found inside it;
  // the comparison keeps the length from wrapping below zero.
  return start <= b ? text.substr(start, b - start) : std::string();
}

PresenceDateTime MakePresenceDateTime(int year, int month, int day, int hour, int minute, int second) {
  PresenceDateTime v;
  v.year = year;
  v.month = month;
  v.day = day;
  v.hour = hour;
  v.minute = minute;
  v.second = second;
  // The numbers are kept even when they are out of range; the flags tell whether they can be used.
  // The order of tests matters: UTC_DaysInMonth is asked only once year and month are in range,
  // for 2024 as century 20 and year 24.
  v.date_valid = year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                 day <= UTC_DaysInMonth(year / 100, year % 100, month);
  v.time_valid = hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
  return v;
}

bool ReadPresenceDateTime(const std::string& text, PresenceDateTime& out) {
  // The length test must come first, as PresenceDigits indexes without a bounds check. Twelve
  // digits end at the minute and leave the seconds at 0; fourteen include them.
  if (text.size() != 12 && text.size() != 14) return false;
  int y, mo, d, h, mi, s = 0;
  if (!PresenceDigits(text, 0, 4, y) || !PresenceDigits(text, 4, 2, mo) || !PresenceDigits(text, 6, 2, d) ||
      !PresenceDigits(text, 8, 2, h) || !PresenceDigits(text, 10, 2, mi))
    return false;
  if (text.size() == 14 && !PresenceDigits(text, 12, 2, s)) return false;
  // Digits alone are not enough: "202413011200" parses but has month 13, so it is refused and out
  // stays unchanged.
  const PresenceDateTime v = MakePresenceDateTime(y, mo, d, h, mi, s);
  if (!v.date_valid || !v.time_valid) return false;
  out = v;
  return true;
}

std::string WritePresenceDateTime(const PresenceDateTime& value) {
  // An invalid part stays as asterisks, which ReadPresenceDateTime refuses. Seconds are dropped: 5
  // March 2024, 14:07:30 becomes "202403051407".
  char date[16] = "********", time[8] = "****";
  if (value.date_valid) std::snprintf(date, sizeof date, "%04d%02d%02d", value.year, value.month, value.day);
  if (value.time_valid) std::snprintf(time, sizeof time, "%02d%02d", value.hour, value.minute);
  return std::string(date) + time;
}

// Replaces both directions together. A direction whose hook is empty falls back to the catalog.
void SetPresenceZoneConversion(PresenceZoneConversion conversion) {
  std::lock_guard<std::mutex> lock(PresenceZoneLock());
  PresenceZoneHooks() = std::move(conversion);
}

bool PresenceLocalToUtc(const std::string& user, const PresenceDateTime& local, PresenceDateTime& utc) {
  decltype(PresenceZoneConversion::to_utc) hook;
  {
    std::lock_guard<std::mutex> lock(PresenceZoneLock());
    // The hook is copied under the lock and called after its release, so a slow hook blocks nobody
    // and one that calls SetPresenceZoneConversion does not deadlock. A hook's result is final;
    // the catalog is not tried after it fails.
    hook = PresenceZoneHooks().to_utc;
  }
  return hook ? hook(user, local, utc) : PresenceZoneLocalToUtc(UTC_GetUserTimeZone(user.c_str()), local, utc);
}

bool PresenceUtcToLocal(const std::string& user, const PresenceDateTime& utc, PresenceDateTime& local) {
  decltype(PresenceZoneConversion::to_local) hook;
  {
    std::lock_guard<std::mutex> lock(PresenceZoneLock());
    hook = PresenceZoneHooks().to_local;
  }
  return hook ? hook(user, utc, local) : PresenceZoneUtcToLocal(UTC_GetUserTimeZone(user.c_str()), utc, local);
}

bool PresenceZoneLocalToUtc(std::int32_t zone, const PresenceDateTime& local, PresenceDateTime& utc) {
  return PresenceCatalogConvert(zone, local, utc, true);
}

bool PresenceZoneUtcToLocal(std::int32_t zone, const PresenceDateTime& utc, PresenceDateTime& local) {
  return PresenceCatalogConvert(zone, utc, local, false);
}

// --- UserPresenceInfo ----------------------------------------------------------------------------

std::string UserPresenceInfo::ToText() const {
  // Values are inserted unchecked, so the caller must have validated them. The text ends in a
  // blank unless gui is set, and minutes is not written.
  std::string text = "USERID=\"" + user_id + "\" WATCHES=\"" + watches + "\" LOGINSTATE=" + LoginStateText(login_state) + " ";
  if (!phone1.empty()) text += "PHONE1=" + phone1 + " ";
  if (!phone2.empty()) text += "PHONE2=" + phone2 + " ";
  if (gui) text += "GUI";
  return text;
}

UserPresenceInfo UserPresenceInfo::FromTransaction(const Transaction& t) {
  UserPresenceInfo info;
  info.watches = t.GetParameter("WATCHES");
  info.user_id = t.GetParameter("USERID");
  info.login_state = LoginStateCode(t.GetParameter("LOGINSTATE"));
  info.gui = t.HasParameter("GUI");
  info.phone1 = t.GetParameter("PHONE1");
  info.phone2 = t.GetParameter("PHONE2");
  // A MINUTES parameter that GetParameterInt does not accept gives 180.
  if (!t.GetParameterInt("MINUTES", info.minutes)) info.minutes = 180;
  return info;
}

// Identity is user, watched user and login state. Phones, gui and minutes are left out, so a
// request that differs only in those replaces the earlier one in UpdateNotificationRequest.
bool UserPresenceInfo::SameRequest(const UserPresenceInfo& other) const {
  return login_state == other.login_state && watches == other.watches && user_id == other.user_id;
}

// --- PresenceProperties --------------------------------------------------------------------------

PresenceProperties::PresenceProperties(std::string user_id) : user_id_(std::move(user_id)) {
  properties_["LOGINSTATE"] = "LOGOUT";
  properties_["BUSY"] = "<NO>";
}

// A missing property and an empty one both return an empty string; HasProperty tells them apart.
std::string PresenceProperties::GetProperty(const std::string& name) const {
  Vo::Guard guard(properties_lock_);
  const auto it = properties_.find(name);
  return it == properties_.end() ? std::string() : it->second;
}

void PresenceProperties::SetProperty(const std::string& name, const std::string& value) {
  Vo::Guard guard(properties_lock_);
  properties_[name] = value;
}

bool PresenceProperties::HasProperty(const std::string& name) const {
  Vo::Guard guard(properties_lock_);
  return properties_.count(name) != 0;
}

void PresenceProperties::ClearProperties() {
  Vo::Guard guard(properties_lock_);
  // The LOGINSTATE and BUSY defaults set by the constructor go too. Notification requests stay.
  properties_.clear();
}

// Returns a copy, so the caller can iterate without the lock while other threads change the map.
std::map<std::string, std::string> PresenceProperties::Snapshot() const {
  Vo::Guard guard(properties_lock_);
  return properties_;
}

std::string PresenceProperties::GetStateProperty(int kind) const {
  return GetProperty(kind == 0 ? "STATE_SEL" : kind == 1 ? "STATE_CAL" : "PR_STATE");
}

std::string PresenceProperties::GetStateName(int kind) const {
  return TextBetween(GetStateProperty(kind), "<state>", "</state>");
}

// Returns false without a state name, with an unreadable date or after a failed conversion. The
// name and flags in out are already set by then, so out is meaningful only on true.
bool PresenceProperties::GetState(int kind, bool to_local, StateValue& out) const {
  const std::string text = GetStateProperty(kind);
  out.name = TextBetween(text, "<state>", "</state>");
  out.no_time_limit = false;
  out.is_explicit = GetProperty("PR_EXPLICIT") == "TRUE";
  if (out.name.empty()) return false;
  const std::string from = TextBetween(text, "<from>", "</from>");
  // Without a from date the state has no time limit, and any until date is ignored. With one, both
  // dates must be readable.
  if (from.empty()) {
    out.no_time_limit = true;
    return true;
  }
  if (!ReadPresenceDateTime(from, out.from)) return false;
  if (!ReadPresenceDateTime(TextBetween(text, "<until>", "</until>"), out.until)) return false;
  if (to_local) {
    // Both ends go through temporaries so that out never mixes a local start with a UTC end.
    PresenceDateTime from_local, until_local;
    if (!PresenceUtcToLocal(user_id_, out.from, from_local) || !PresenceUtcToLocal(user_id_, out.until, until_local))
      return false;
    out.from = from_local;
    out.until = until_local;
  }
  return true;
}

std::optional<std::string> PresenceProperties::BuildStateText(const std::string& name, const PresenceDateTime& from,
                                                              const PresenceDateTime& until, bool no_time_limit,
                                                              bool to_utc) const {
  std::string text = "<state>" + name + "</state>";
  if (no_time_limit) return text;
  PresenceDateTime f = from, u = until;
  // Either end failing to convert gives nullopt rather than a text with only one end in UTC.
  // Without to_utc the dates are written as passed in.
  if (to_utc && (!PresenceLocalToUtc(user_id_, from, f) || !PresenceLocalToUtc(user_id_, until, u)))
    return std::nullopt;
  return text + "<from>" + WritePresenceDateTime(f) + "</from><until>" + WritePresenceDateTime(u) + "</until>";
}

// Matches the watched user alone. If several requests for that user differ in login state, the
// oldest entry in the list is returned.
bool PresenceProperties::FindNotificationRequest(const std::string& watched, UserPresenceInfo& out) const {
  std::lock_guard<std::mutex> lock(requests_lock_);
  for (const auto& r : requests_)
    if (r.watches == watched) {
      out = r;
      return true;
    }
  return false;
}

void PresenceProperties::UpdateNotificationRequest(const UserPresenceInfo& request, bool add) {
  std::lock_guard<std::mutex> lock(requests_lock_);
  // Dropping the old entry before adding keeps one entry per identity and moves an updated request
  // to the end. With add false this is a plain removal, and an unknown request changes nothing.
  for (auto it = requests_.begin(); it != requests_.end(); ++it)
    if (it->SameRequest(request)) {
      requests_.erase(it);
      break;
    }
  if (add) requests_.push_back(request);
}

void PresenceProperties::ClearNotificationRequests() {
  std::lock_guard<std::mutex> lock(requests_lock_);
  requests_.clear();
}

std::vector<UserPresenceInfo> PresenceProperties::NotificationRequests() const {
  std::lock_guard<std::mutex> lock(requests_lock_);
  return requests_;
}

// The position is the caller's cursor: start at 0 or below and call until false. Hidden fields and
// those with an empty value are skipped. If fields 0 and 1 are skipped and 2 is returned, position
// becomes 3. On false nothing is written, position included.
bool PresenceProperties::NextDisplayField(int& position, std::string& name, std::string& label, std::string& value,
                                          const char* language) const {
  const PresenceFieldList& fields = DisplayPresenceFieldList(language);
  for (int i = position < 0 ? 0 : position; i < static_cast<int>(fields.size()); ++i) {
    if (!fields[i].shown) continue;
    const std::string v = GetProperty(fields[i].name);
    if (v.empty()) continue;
    name = fields[i].name;
    label = fields[i].label;
    value = v;
    position = i + 1;
    return true;
  }
  return false;
}
