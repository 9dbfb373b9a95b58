/*
 * Reads and writes presence data in the correlation database: display texts and masks in the
 * system domain, and profiles, locations, groups and automatic-change settings in a domain per
 * user. Most functions build the domain first, then read or write entries addressed by class,
 * class value and key. The Next functions are walks whose position lives in a cursor or index
 * owned by the caller, which must be passed back unchanged between calls. The last part builds the
 * field lists that decide which parameters are taken from a status message and which fields get
 * labels.
 */
#include "client_presence/presence_directory.h"

#include <cctype>
#include <cstring>
#include <mutex>

#include "cheapcvl/bit_sets.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/long_text.h"
#include "dba/object_ops.h"
#include "dba/privileges.h"
#include "dba/user_accounts.h"

namespace {

constexpr const char* kPresenceFieldNames[] = {"PRIV_COMMENT", "BUSY",    "COMMENT", "LOCATION",
                                               "LOGINSTATE",   "PR_STATE", "STATE_CAL", "PHONENR",
                                               "SINCE",        "DIVERSION", "CAL_DATA", "PR_EXPLICIT"};
constexpr const char* kPredefinedPresenceStates[] = {"@HOME",        "@WORK",        "@HOLIDAY",  "@PAUSE",
                                                     "@BUSINESTRIP", "@APPOINTMENT", "@WORK@HOME", "@BE_RIGHT_BACK"};

// The length counts a terminating zero, as for a character buffer: 128 keeps at most 127
// characters, and 0 gives an empty string.
std::string PresenceCut(const std::string& text, std::size_t length) {
  return length == 0 ? std::string() : text.substr(0, length - 1);
}

// Rejects an empty domain and names too long for the database's fixed sizes before reading. On
// failure value keeps what it had, so callers can preset a default.
bool PresenceReadEntry(const std::string& domain, const char* class_name, const std::string& class_value,
                       const std::string& key, std::string& value) {
  if (domain.empty() || class_value.size() >= dba::kClassValueSize || key.size() >= dba::kKeyNameSize) return false;
  char buffer[dba::kValueSize] = {};
  if (!DBA_DCorrelReadEntryA(domain.c_str(), class_name, class_value.c_str(), key.c_str(), buffer, nullptr, 1))
    return false;
  value = buffer;
  return true;
}

// Accepts HHMM or HHMMSS: "1230" gives 12:30:00, as the seconds stay 0. The date is a mere
// placeholder because only the time of day counts. On failure out is left untouched.
bool PresenceParseTimeOfDay(const std::string& text, PresenceDateTime& out) {
  if (text.size() != 4 && text.size() != 6) return false;
  int parts[3] = {0, 0, 0};
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!std::isdigit(static_cast<unsigned char>(text[i])) || !std::isdigit(static_cast<unsigned char>(text[i + 1])))
      return false;
    parts[i / 2] = (text[i] - '0') * 10 + (text[i + 1] - '0');
  }
  if (parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return false;
  out = MakePresenceDateTime(2000, 1, 1, parts[0], parts[1], parts[2]);
  return true;
}

std::string PresenceTimeOfDayText(const PresenceDateTime& t) {
  // The asterisks have the right length but are not digits, so PresenceParseTimeOfDay refuses them
  // on reading and the unset time does not turn into midnight.
  if (!t.time_valid) return "******";
  char text[8];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace

// Gives an empty string for a missing name or one of 64 characters or more, instead of a shortened
// name that might denote another system.
std::string SystemName() {
  const char* name = DBA_GetSystemName();
  if (!name || std::strlen(name) >= 64) return {};
  return name;
}

std::string SystemDomain() {
  const std::string domain = SystemName() + "/$SYSTEM";
  // The suffix alone is 8 characters, so a longer result proves that the system name was not
  // empty.
  return domain.size() < dba::kDomainSize && domain.size() > 8 ? domain : std::string();
}

// The result tells whether the string table had an entry, but out is filled either way. The
// fallback lowercases all but the first character, so "BUSY" becomes "Busy" and "@HOME" becomes
// "@home".
bool PresenceText(const std::string& name, std::string& out, std::size_t length, const char* language) {
  std::string value;
  if (PresenceReadEntry(SystemDomain(), "STRINGPRESENCE", name, language ? language : kPresenceDefaultLanguage,
                        value)) {
    out = PresenceCut(value, length);
    return true;
  }
  std::string fallback = name;
  for (std::size_t i = 1; i < fallback.size(); ++i)
    fallback[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(fallback[i])));
  out = PresenceCut(fallback, length);
  return false;
}

std::string LoginStateDisplayText(int code, const char* language) {
  // Appear-offline is shown as plain offline, so the display does not give the choice away.
  std::string word = LoginStateText(code == kLoginAppearOffline ? kLoginOff : code);
  if (word == "<NO-ACCESS>") word = "NO_ACCESS_LOGIN";
  std::string out;
  PresenceText(word, out, 128, language);
  return out;
}

std::string BusyDisplayText(const std::string& busy, const char* language) {
  const char* word = busy == "<NO-ACCESS>" ? "NO_ACCESS_BUSY" : busy == "<NO>" ? "NOTBUSY" : "BUSY";
  std::string out;
  PresenceText(word, out, 128, language);
  return out;
}

// Only the existence of an entry counts, under USER or under PROFILE; its value is not looked at.
bool HasSystemMask(const std::string& field) {
  std::string value;
  return PresenceReadEntry(SystemDomain(), "MASK", "USER", field, value) ||
         PresenceReadEntry(SystemDomain(), "MASK", "PROFILE", field, value);
}

// The privileges are stored as a hex string with one bit per privilege index. The supervisor bit
// grants every privilege that has a known index; an unknown name or a failed read grants nothing.
bool HasUserPrivilege(const std::string& user, const std::string& privilege) {
  const int index = DBA_GetPrivilegeIndex(privilege.c_str());
  if (index < 0) return false;
  char set[dba::kValueSize] = {};
  if (user.size() >= dba::kClassValueSize || !DBA_CorrelReadEntry("USER", user.c_str(), "PRIVILEGES", set, nullptr, 1))
    return false;
  const int supervisor = DBA_GetPrivilegeIndex("SYS_SUPERVISOR");
  return (supervisor > 0 && HexStringTestBit(set, static_cast<unsigned>(supervisor))) ||
         HexStringTestBit(set, static_cast<unsigned>(index));
}

// Returns 0 for not granted, 1 for the user's own grant and 2 for one that comes from elsewhere,
// either inherited or implied by supervisor. With s = 5 and only bit 5 set in own, index 9 gives
// 2, but index 5 itself gives 1. Either set may be null.
int PrivilegeLevel(int index, const char* own, const char* inherited, int s) {
  if (index < 0) return 0;  // unknown privileges are never granted
  auto bit = [](const char* set, int n) { return set && n > 0 && HexStringTestBit(set, static_cast<unsigned>(n)); };
  if (bit(inherited, s)) return 2;
  if (bit(own, s)) return index == s ? 1 : 2;
  if (bit(inherited, index)) return 2;
  return bit(own, index) ? 1 : 0;
}

int PrivilegeLevel(int index, const char* own, const char* inherited) {
  return PrivilegeLevel(index, own, inherited, DBA_GetPrivilegeIndex("SYS_SUPERVISOR"));
}

// Numbers start at 9000000. With prefix "A" and "A9000004" as the greatest key up to "A9999999",
// the result is 9000005; if the greatest is "A0000012", 13 is below the start and 9000000 is
// returned.
int NextFreeKeyNumber(const std::string& domain, const std::string& class_name, const std::string& class_value,
                      const char* prefix) {
  constexpr int kFirst = 9000000;
  const std::string p = prefix ? prefix : "";
  const std::string limit = p + "9999999";
  if (limit.size() >= dba::kKeyNameSize || class_value.size() >= dba::kClassValueSize) return kFirst;
  char key[dba::kKeyNameSize] = {};
  std::strcpy(key, limit.c_str());
  char value[dba::kValueSize] = {};
  T_CORREL record;
  // The greatest key not above the limit: the limit itself, else the one before it.
  if (!DBA_DCorrelReadEntryA(domain.c_str(), class_name.c_str(), class_value.c_str(), key, value, &record, 1) &&
      !DBA_DCorrelPrevObjectKeyA(domain.c_str(), class_name.c_str(), class_value.c_str(), key, value, &record, 1))
    return kFirst;
  const std::string found = key;
  // The preceding key may belong to another prefix, which means this prefix has no numbers yet.
  if (found.compare(0, p.size(), p) != 0) return kFirst;
  long number = 0;
  for (std::size_t i = p.size(); i < found.size() && std::isdigit(static_cast<unsigned char>(found[i])); ++i)
    number = number * 10 + (found[i] - '0');
  return number + 1 > kFirst ? static_cast<int>(number + 1) : kFirst;
}

// Steps from object to object, not from entry to entry. The record is both result and position, so
// it must go back unchanged into the next call.
bool NextObject(const std::string& domain, const std::string& class_name, std::string& class_value, T_CORREL& record) {
  if (!DBA_DCorrelNextClassEntryA(domain.c_str(), class_name.c_str(), record.classvalue, record.keyname, nullptr,
                                  &record, 1))
    return false;
  class_value = record.classvalue;
  // Continue after every key of this object on the next call.
  std::memset(record.keyname, 0xFF, sizeof record.keyname - 1);
  record.keyname[sizeof record.keyname - 1] = '\0';
  return true;
}

// Looks up the key that holds the value within this object, then deletes that single entry.
// Returns false when no entry has the value.
bool DeleteEntryByValue(const std::string& domain, const std::string& class_name, const std::string& class_value,
                        const std::string& value) {
  char key[dba::kKeyNameSize] = {};
  T_CORREL record;
  if (!DBA_DCorrelFindByValueA(domain.c_str(), class_name.c_str(), value.c_str(), class_value.c_str(), key, &record, 1))
    return false;
  return DBA_DCorrelDeleteEntry(domain.c_str(), class_name.c_str(), class_value.c_str(), key, 1);
}

// A missing entry, an empty value and a name that is too long all give an empty string, so callers
// cannot tell them apart.
std::string ReadUserKey(const std::string& user, const std::string& key) {
  char value[dba::kValueSize] = {};
  if (user.size() >= dba::kClassValueSize || key.size() >= dba::kKeyNameSize ||
      !DBA_DCorrelReadEntryA(nullptr, "USER", user.c_str(), key.c_str(), value, nullptr, 1))
    return {};
  return value;
}

// --- The presence database of a user -------------------------------------------------------------

bool PresenceDomain(const std::string& user, std::string& domain) {
  // A domain already filled in is taken as it is, which saves the alias lookup. Otherwise it
  // becomes the system name, a slash and the user's alias, cut to 63 characters.
  if (!domain.empty()) return true;
  char alias[64] = {};
  if (!DBA_UserGetAlias(user.c_str(), alias, true)) return false;
  domain = (SystemName() + "/" + alias).substr(0, 63);
  return true;
}

bool IsPredefinedState(const std::string& key) {
  for (const char* k : kPredefinedPresenceStates)
    if (key == k) return true;
  return false;
}

// The unique value is the base and the name joined by a dot: "@WORK" and "Lunch" give
// "@WORK.Lunch", while an empty base or "NO_STATE" gives just "Lunch". The database supplies the
// key of the new profile.
bool CreateProfile(const std::string& user, const std::string& base, const std::string& name, std::string* out_key) {
  std::string domain;
  if (!PresenceDomain(user, domain)) return false;
  const std::string text = (base.empty() || base == "NO_STATE" ? name : base + "." + name).substr(0, 63);
  char key[dba::kClassValueSize] = {};
  if (!DBA_DCorrelCreateUniqueValue(domain.c_str(), "PROFILE", text.c_str(), key, 30)) return false;
  DBA_DCorrelWriteLongText(domain.c_str(), "PROFILE", key, "BUSY", "<NO>");
  // Only this write decides the result. The key is handed out even when it fails, because the
  // profile exists by then.
  const bool ok = DBA_DCorrelWriteLongText(domain.c_str(), "PROFILE", key, "NAME", name.c_str());
  if (out_key) *out_key = key;
  return ok;
}

bool DeleteProfile(const std::string& user, const std::string& key) {
  std::string domain;
  return PresenceDomain(user, domain) && DBA_DCorrelDeleteObject(domain.c_str(), "PROFILE", key.c_str());
}

bool NextProfile(const std::string& user, std::string& key, std::string* caption, T_CORREL& cursor,
                 const char* language) {
  std::string domain;
  if (!PresenceDomain(user, domain) || !NextObject(domain, "PROFILE", key, cursor)) return false;
  // The caption is the translated text for the key if there is one, then the stored NAME, then the
  // key itself. The lowercased fallback from PresenceText is not used.
  if (caption) {
    std::string text;
    if (PresenceText(key, text, 128, language))
      *caption = text;
    else if (dba::ReadLongText(domain.c_str(), "PROFILE", key.c_str(), "NAME", text))
      *caption = text;
    else
      *caption = key;
  }
  return true;
}

bool ReadProfileField(const std::string& user, const std::string& key, const std::string& field, std::string& out,
                      std::size_t length) {
  std::string domain, text;
  if (!PresenceDomain(user, domain) || !dba::ReadLongText(domain.c_str(), "PROFILE", key.c_str(), field.c_str(), text))
    return false;
  // Text that does not fit is refused rather than cut, and out stays as it was: with length 256,
  // up to 255 characters are accepted.
  if (text.size() >= length) return false;
  out = text;
  return true;
}

bool NextProfileField(const std::string& user, const std::string& key, std::string& field, std::string* text,
                      std::size_t length, T_CORREL& cursor) {
  std::string domain;
  if (!PresenceDomain(user, domain)) return false;
  for (;;) {
    if (!DBA_DCorrelNextObjectKeyA(domain.c_str(), "PROFILE", key.c_str(), cursor.keyname, nullptr, &cursor, 1))
      return false;
    const std::string k = cursor.keyname;
    // Profile fields are stored under keys starting with "$00", so "$00BUSY" is reported as
    // "BUSY". Other keys are skipped, and so is the name, which NextProfile already covers.
    if (k.compare(0, 3, "$00") != 0 || k == "$00NAME") continue;
    field = k.substr(3);
    if (text) ReadProfileField(user, key, field, *text, length);
    return true;
  }
}

// Returns 0 if the field is not settable or the write fails, 1 if it was written and 2 if the
// stored text was already the same.
int WriteProfileField(const std::string& user, const std::string& key, const std::string& field,
                      const std::string& text) {
  bool settable = false;
  int i = 0;
  while (const char* name = NextSettablePropertyName(i)) settable = settable || field == name;
  std::string domain;
  if (!settable || !PresenceDomain(user, domain)) return 0;
  std::string stored;
  ReadProfileField(user, key, field, stored, 256);
  if (stored == text) return 2;
  return DBA_DCorrelWriteLongText(domain.c_str(), "PROFILE", key.c_str(), field.c_str(), text.c_str()) ? 1 : 0;
}

bool NextLocation(const std::string& user, std::string& out, std::size_t length, T_CORREL& cursor) {
  // An empty domain marks a new walk, so the caller must zero the cursor first. That also provides
  // the terminating zero that strncpy does not write when it fills its limit.
  if (cursor.domain[0] == '\0') {
    std::string domain;
    if (!PresenceDomain(user, domain)) return false;
    std::strncpy(cursor.domain, domain.c_str(), sizeof cursor.domain - 1);
    std::strcpy(cursor.keyname, "LOCATION.A");
  } else if (std::strncmp(cursor.keyname, "LOCATION.", 9) == 0 && cursor.keyname[9] && cursor.keyname[9] < 'Z') {
    // Goes from LOCATION.A towards LOCATION.Z and stops at the first gap: with only A, B and D
    // stored, D is not reached.
    ++cursor.keyname[9];
  } else {
    return false;
  }
  std::string text;
  if (!dba::ReadLongText(cursor.domain, "USERINFO", user.c_str(), cursor.keyname, text)) {
    cursor.keyname[0] = '\0';  // the walk is over
    return false;
  }
  out = PresenceCut(text, length);
  return true;
}

bool NextPresenceGroup(const std::string& user, std::string& key, std::string* name, T_CORREL& cursor) {
  std::string domain;
  if (!PresenceDomain(user, domain) || !NextObject(domain, "GROUP", key, cursor)) return false;
  // A group without a NAME entry is shown by its key.
  if (name && !PresenceReadEntry(domain, "GROUPATTR", key, "NAME", *name)) *name = key;
  return true;
}

// A missing switch entry leaves the caller's value unchanged, whereas a missing time gets its
// default of 12, 14 or 17 o'clock. If the user's domain cannot be found, the reads fail on the
// empty domain and the result is the same as with no entries.
void ReadAutoChangeSettings(const std::string& user, PresenceAutoChange& s) {
  std::string domain, value;
  PresenceDomain(user, domain);
  if (PresenceReadEntry(domain, "USERINFO", user, "AUTO_OFFICE", value)) s.office = value == "1";
  if (PresenceReadEntry(domain, "USERINFO", user, "AUTO_PAUSE", value)) s.pause = value == "1";
  struct {
    const char* key;
    PresenceDateTime* time;
    int default_hour;
  } times[] = {{"PAUSE_START", &s.pause_start, 12}, {"PAUSE_END", &s.pause_end, 14}, {"HOME_START", &s.home_start, 17}};
  for (const auto& t : times) {
    if (PresenceReadEntry(domain, "USERINFO", user, t.key, value))
      PresenceParseTimeOfDay(value, *t.time);
    else
      *t.time = MakePresenceDateTime(2000, 1, 1, t.default_hour, 0, 0);
  }
}

bool WriteAutoChangeSettings(const std::string& user, const PresenceAutoChange& s) {
  std::string domain;
  if (!PresenceDomain(user, domain)) return false;
  const std::pair<const char*, std::string> entries[] = {{"AUTO_OFFICE", s.office ? "1" : "0"},
                                                         {"AUTO_PAUSE", s.pause ? "1" : "0"},
                                                         {"PAUSE_START", PresenceTimeOfDayText(s.pause_start)},
                                                         {"PAUSE_END", PresenceTimeOfDayText(s.pause_end)},
                                                         {"HOME_START", PresenceTimeOfDayText(s.home_start)}};
  bool ok = true;
  for (const auto& [key, value] : entries) {
    std::string stored;
    // Entries that already hold the value are not written again.
    if (PresenceReadEntry(domain, "USERINFO", user, key, stored) && stored == value) continue;
    // The write stands before ok in the condition, so an earlier failure does not keep the
    // remaining entries from being written.
    ok = DBA_DCorrelWriteEntryA(domain.c_str(), "USERINFO", user.c_str(), key, value.c_str()) && ok;
  }
  return ok;
}

// --- Presence fields -----------------------------------------------------------------------------

bool NextPresenceField(std::string& name, std::string* label, int& position, const char* language) {
  // The bound must match the number of entries in kPresenceFieldNames. Start with position 0; it
  // is advanced past the returned field.
  if (position < 0 || position >= 12) return false;
  name = kPresenceFieldNames[position++];
  if (label) PresenceText("FLD_" + name, *label, 128, language);
  return true;
}

// Appends to the list without clearing it. Companions are extra parameters that accompany a field
// and have no label: PR_STATE brings NAME_PR_STATE, STATE_SEL and NAME_STATE_SEL, and STATE_CAL
// brings NAME_STATE_CAL. HandleStatusQuery copies only listed names, so a parameter missing here
// would be ignored.
void BuildPresenceFieldList(PresenceFieldList& list, const char* language, bool with_labels) {
  auto companion = [&list](const std::string& name, bool known = false) { list.push_back({name, "", known, false, false}); };
  std::string name, label;
  int position = 0;
  while (NextPresenceField(name, with_labels ? &label : nullptr, position, language)) {
    const bool known = IsKnownPresenceAttribute(name);
    list.push_back({name, with_labels ? label : std::string(), known, true, !known});
    if (name.compare(0, 6, "STATE_") == 0 || name == "PR_STATE") companion("NAME_" + name);
    if (name == "PR_STATE") {
      companion("STATE_SEL", true);
      companion("NAME_STATE_SEL");
    }
    if (name == "SINCE") companion("SINCE_ID");
    if (name == "BUSY") companion("BUSY1");
    if (name == "DIVERSION") companion("DIVERSION_ERR");
    if (name == "PR_EXPLICIT") companion("PR_EXPLICIT");
  }
}

const PresenceFieldList& StatusPresenceFieldList() {
  // Built once on first use; C++ makes this initialisation thread-safe. The reference stays valid
  // until the process ends.
  static const PresenceFieldList list = [] {
    PresenceFieldList l;
    BuildPresenceFieldList(l, nullptr, false);
    return l;
  }();
  return list;
}

const PresenceFieldList& DisplayPresenceFieldList(const char* language) {
  // Built with the language of the first call, as the presence windows all use one language.
  static std::once_flag once;
  static PresenceFieldList list;
  // Later calls return the same list whatever language they pass; concurrent first calls wait
  // until it is complete.
  std::call_once(once, [language] { BuildPresenceFieldList(list, language, true); });
  return list;
}
