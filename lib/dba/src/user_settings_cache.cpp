// Per-user number conversion settings: the process-wide cache and the conversions for a user.
#include "dba/user_settings_cache.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>

#include "dba/directory.h"
#include "dba/entries.h"

namespace {

// In seconds, measured with the installed clock or with time().
constexpr std::uint32_t kSettingsLifetime = 60;
// Only the first 64 bytes of the object and 16 of the key name take part in the cache key, so
// names must differ within these widths to get entries of their own.
constexpr std::size_t kSettingsObjectBytes = 64;
constexpr std::size_t kSettingsKeyBytes = 16;

using SettingsKey = std::array<unsigned char, kSettingsObjectBytes + kSettingsKeyBytes>;

// An empty value is a valid entry and means that the directory has no such setting.
struct SettingsEntry {
  std::array<char, dba::kValueSize> value{};
  std::uint32_t read_time = 0;
};

// The lock guards the map, the sweep time and the clock. The two flags are atomic because
// SettingsVariablesExist reads and writes them without the lock.
struct SettingsCache {
  std::mutex lock;
  std::map<SettingsKey, SettingsEntry> entries;  // compared as unsigned bytes
  std::uint32_t last_sweep = 0;
  dba::SettingsClock clock;
  std::atomic<bool> variables_probed{false};
  std::atomic<bool> variables_exist{false};
};

SettingsCache& Settings() {
  static SettingsCache cache;
  return cache;
}

std::mutex& SettingsEngineLock() {
  static std::mutex lock;
  return lock;
}
dba::nco::Engine*& SettingsEngineSlot() {
  static dba::nco::Engine* engine = nullptr;
  return engine;
}

// The lock covers only fetching the pointer, not the use of the engine, so an installed engine
// must outlive the conversions running on it. The runtime_error is not among the exceptions
// SettingsCodeOf catches and reaches the caller.
dba::nco::Engine& SettingsEngine() {
  std::lock_guard<std::mutex> g(SettingsEngineLock());
  if (!SettingsEngineSlot()) throw std::runtime_error("number conversion engine not available");
  return *SettingsEngineSlot();
}

SettingsKey SettingsMakeKey(const char* object, const char* key_name) {
  SettingsKey key{};
  // Two fixed-width fields, zero-padded, not terminated when full.
  std::memcpy(key.data(), object, ::strnlen(object, kSettingsObjectBytes));
  // The second field starts at the fixed offset 64, so a long object name cannot run into the key
  // name: "AB" with "C" and "A" with "BC" give different keys.
  std::memcpy(key.data() + kSettingsObjectBytes, key_name, ::strnlen(key_name, kSettingsKeyBytes));
  return key;
}

bool SettingsIsVariable(const char* key_name) { return std::strncmp(key_name, "NCO_VAR_", 8) == 0; }

// The "name=value" value of a free variable; false unless it has exactly one "=" after a name.
bool SettingsSplitVariable(const char* text, std::string& name, std::string& value) {
  const char* eq = std::strchr(text, '=');
  // "a=b" gives a and b, and "a=" gives an empty value; "=b", "abc" and "a=b=c" are refused.
  if (!eq || eq == text || std::strchr(eq + 1, '=')) return false;
  name.assign(text, eq);
  value.assign(eq + 1);
  return true;
}

// Walks the object's NCO_VAR_ keys and hands each variable to `take`.
template <typename Take>
void SettingsWalkVariables(const char* object, Take take) {
  // Starting from the bare prefix skips the keys sorted before it. The walk ends at the first key
  // without the prefix, which relies on keys arriving in sorted order. A malformed variable is
  // passed over and does not end the walk.
  char key[dba::kKeyNameSize] = "NCO_VAR_", value[dba::kValueSize] = {};
  std::string name, text;
  while (DBA_CorrelNextObjectKeyA("USER", object, key, value, nullptr, 1) && SettingsIsVariable(key))
    if (SettingsSplitVariable(value, name, text)) take(name, text);
}

// Whether any USER object has an NCO_VAR_ key; probed once per sweep of the cache.
bool SettingsVariablesExist() {
  SettingsCache& cache = Settings();
  if (cache.variables_probed.load()) return cache.variables_exist.load();
  char class_value[dba::kClassValueSize] = {}, key[dba::kKeyNameSize] = "NCO_VAR_", value[dba::kValueSize] = {};
  const bool found = DBA_CorrelNextClassKeyA("USER", class_value, key, value, nullptr, 1);
  // A failed probe answers false this once but leaves the flag unset, so an outage is not
  // remembered as "no variables".
  if (!found && dba::LastReadOutcome() == dba::ReadOutcome::kFailed) return false;  // probe again next time
  // The answer is stored before the probed flag, so a thread that sees the flag set also sees a
  // valid answer.
  cache.variables_exist.store(found && SettingsIsVariable(key));
  cache.variables_probed.store(true);
  return cache.variables_exist.load();
}

// Runs the conversion and turns the engine's exceptions into codes.
template <typename Call>
int SettingsCodeOf(Call call) {
  // Only these three exceptions become codes; others pass through to the caller.
  try {
    return call();
  } catch (const dba::nco::InvalidExpressionException&) {
    return dba::nco::kInvalidExpression;
  } catch (const dba::nco::MissingPropertyException&) {
    return dba::nco::kMissingProperty;
  } catch (const dba::nco::NoRuleMatchedException&) {
    return dba::nco::kNoRuleMatched;
  }
}

dba::nco::ConversionParams SettingsParams(const std::string& client_type, const std::string& number,
                                          const std::string& user) {
  dba::nco::ConversionParams params;
  params.number = number;
  params.client_type = client_type;
  // Stays empty for client types other than GUI and TUI.
  params.connect_point = dba::nco::GetConnectPoint(client_type, user);
  params.variables = SettingsEngine().EmptyVariableSet();
  dba::nco::FillUserVariablesForUser(user, params.variables);
  return params;
}

}  // namespace

void dba::SetUserSettingsClock(SettingsClock clock) {
  std::lock_guard<std::mutex> g(Settings().lock);
  Settings().clock = std::move(clock);
}

void dba::ClearUserSettingsCache() {
  SettingsCache& cache = Settings();
  std::lock_guard<std::mutex> g(cache.lock);
  cache.entries.clear();
  // Makes the next lookup sweep again, and the cleared flags below make the next variable fill
  // probe the directory anew.
  cache.last_sweep = 0;
  cache.variables_probed.store(false);
  cache.variables_exist.store(false);
}

// Returns true only for a non-empty setting. The whole value array is copied, so the caller's
// buffer must have kValueSize bytes.
bool dba::GetUserSetting(const char* object, const char* key_name, char* value) {
  if (!value) return false;
  value[0] = '\0';
  if (!object || !key_name) return false;
  SettingsCache& cache = Settings();
  const SettingsKey key = SettingsMakeKey(object, key_name);
  std::uint32_t now;
  {
    std::lock_guard<std::mutex> g(cache.lock);
    // The clock runs with the cache lock held, so it must not call back into this cache:
    // std::mutex is not recursive.
    now = cache.clock ? cache.clock() : static_cast<std::uint32_t>(std::time(nullptr));
    if (cache.last_sweep + kSettingsLifetime < now) {
      // Age is checked only during a sweep, so an entry can outlive 60 seconds. With a sweep at
      // 100 and an entry read at 101, the sweep at 161 keeps it, because 101 + 60 is not below
      // 161, and it can be served until the next sweep, at 222 or later.
      std::erase_if(cache.entries, [now](const auto& e) { return e.second.read_time + kSettingsLifetime < now; });
      cache.variables_probed.store(false);
      cache.last_sweep = now;
    }
    if (const auto it = cache.entries.find(key); it != cache.entries.end()) {
      std::memcpy(value, it->second.value.data(), kValueSize);
      // A remembered empty value answers false without asking the directory again.
      return value[0] != '\0';
    }
  }
  // The directory is read without the lock; a concurrent reader stores an equal value.
  SettingsEntry entry;
  // Uses the time taken before the read, so a slow read makes the entry look older, not fresher.
  entry.read_time = now;
  if (!DBA_CorrelReadEntryA("USER", object, key_name, entry.value.data(), nullptr, 1) &&
      LastReadOutcome() != ReadOutcome::kAbsent)
    return false;  // a failure is not remembered as "no setting"
  std::memcpy(value, entry.value.data(), kValueSize);
  std::lock_guard<std::mutex> g(cache.lock);
  cache.entries[key] = entry;
  return value[0] != '\0';
}

// The user's own setting wins over the group's. A null group means "look up the user's GROUP",
// while an empty one means "no group" and causes no lookup.
std::string dba::GetUserOrGroupSetting(const char* key_name, const char* user, const char* group) {
  if (!key_name || !*key_name || !user || !*user) return {};
  char value[kValueSize];
  if (GetUserSetting(user, key_name, value)) return value;
  char own_group[kValueSize] = {};
  if (!group) {
    if (!GetUserSetting(user, "GROUP", own_group)) return {};
    group = own_group;
  }
  if (!*group) return {};
  // The result can be ignored, since value is empty whenever no setting is found.
  GetUserSetting(group, key_name, value);
  return value;
}

// --- Variables and conversions ---------------------------------------------------------------------

bool dba::nco::VariableSet::Add(const std::string& name, const std::string& value) {
  // The first value of a name stays; a duplicate is refused and changes nothing. FillUserVariables
  // builds its precedence on this.
  if (Find(name)) return false;
  items_.emplace_back(name, value);
  return true;
}

bool dba::nco::VariableSet::SetValue(const std::string& name, const std::string& value) {
  for (auto& item : items_)
    if (item.first == name) {
      item.second = value;
      return true;
    }
  return false;
}

const std::string* dba::nco::VariableSet::Find(const std::string& name) const {
  for (const auto& item : items_)
    if (item.first == name) return &item.second;
  // A non-null result points into the set itself, so it should not be kept across later changes to
  // the set.
  return nullptr;
}

void dba::nco::SetEngine(Engine* engine) {
  std::lock_guard<std::mutex> g(SettingsEngineLock());
  // Only the pointer is stored and ownership stays with the caller. Passing null uninstalls the
  // engine, after which conversions throw.
  SettingsEngineSlot() = engine;
}

std::string dba::nco::GetConnectPoint(const std::string& client_type, const std::string& user) {
  if (client_type == "GUI") return GetUserOrGroupSetting("NCO_GUI_CONN_PT", user.c_str(), nullptr);
  if (client_type == "TUI") return GetUserOrGroupSetting("NCO_TUI_CONN_PT", user.c_str(), nullptr);
  return {};
}

// Precedence follows from the order of the steps. If NCO_LOCATION gives Location the value A, a
// group variable "Location=B" is refused as a duplicate, while a user variable "Location=C"
// replaces it.
void dba::nco::FillUserVariables(const char* user, const char* group, VariableSet& variables) {
  static constexpr std::pair<const char*, const char*> kFixed[] = {
      {"NCO_GUI_PREFIX", "GUIUserDialsExtPrefix"},
      {"NCO_TUI_PREFIX", "TUIUserDialsExtPrefix"},
      {"NCO_LOCATION", "Location"},
  };
  for (const auto& [key, name] : kFixed) {
    const std::string value = GetUserOrGroupSetting(key, user, group);
    if (!value.empty()) variables.Add(name, value);
  }
  // Saves two directory walks when no user has any variables.
  if (!SettingsVariablesExist()) return;
  if (group && *group)
    SettingsWalkVariables(group, [&](const std::string& name, const std::string& value) { variables.Add(name, value); });
  if (user && *user)
    SettingsWalkVariables(user, [&](const std::string& name, const std::string& value) {
      // Add fails only when the name is already there, so SetValue then overwrites the group's or
      // the fixed value.
      if (!variables.Add(name, value)) variables.SetValue(name, value);
    });
}

void dba::nco::FillUserVariablesForUser(const std::string& user, VariableSet& variables) {
  char group[kValueSize] = {};
  // Without a GROUP the buffer stays empty rather than null, which tells the later steps not to
  // look the group up again.
  GetUserSetting(user.c_str(), "GROUP", group);
  FillUserVariables(user.c_str(), group, variables);
}

void dba::nco::SetupConnectPointForUser(const std::string& client_type, const std::string& user,
                                        ConversionParams& params) {
  char group[kValueSize] = {};
  GetUserSetting(user.c_str(), "GROUP", group);
  // For other client types the caller's connect_point is kept. The group read above serves both
  // this lookup and the variables.
  if (client_type == "GUI" || client_type == "TUI") {
    const char* key = client_type == "GUI" ? "NCO_GUI_CONN_PT" : "NCO_TUI_CONN_PT";
    params.connect_point = GetUserOrGroupSetting(key, user.c_str(), group);
  }
  FillUserVariables(user.c_str(), group, params.variables);
}

std::string dba::nco::NormalizeForUser(const std::string& client_type, const std::string& number,
                                       const std::string& user) {
  // The user's connect point and variables are gathered afresh for each conversion; repeated reads
  // are held down by the settings cache.
  return SettingsEngine().Normalize(SettingsParams(client_type, number, user));
}

std::string dba::nco::LocalizeForUser(const std::string& client_type, const std::string& phone_number,
                                      const std::string& user) {
  return SettingsEngine().Localize(SettingsParams(client_type, phone_number, user));
}

int dba::nco::CallTypeForUser(const std::string& client_type, const std::string& phone_number,
                              const std::string& user) {
  return SettingsEngine().CallType(SettingsParams(client_type, phone_number, user));
}

std::vector<std::string> dba::nco::GetConnectPointNames(const std::string& client) {
  return SettingsEngine().ConnectPointNames(client);
}

// C-style entry: null strings count as empty, 1 means success, and phone_number is written only on
// success.
int NCO_NormalizeForUser(const char* client_type, const char* number, const char* user, std::string* phone_number) {
  return SettingsCodeOf([&] {
    std::string result = dba::nco::NormalizeForUser(client_type ? client_type : "", number ? number : "",
                                                    user ? user : "");
    if (phone_number) *phone_number = std::move(result);
    return 1;
  });
}

int NCO_LocalizeForUser(const char* client_type, const std::string* phone_number, const char* user, std::string* text) {
  return SettingsCodeOf([&] {
    std::string result = dba::nco::LocalizeForUser(client_type ? client_type : "",
                                                   phone_number ? *phone_number : std::string(), user ? user : "");
    if (text) *text = std::move(result);
    return 1;
  });
}

int NCO_CallTypeForUser(const char* client_type, const std::string* phone_number, const char* user) {
  return SettingsCodeOf([&] {
    // The call type and the error codes share one return value, so callers must check for the
    // codes before using it as a type.
    return dba::nco::CallTypeForUser(client_type ? client_type : "", phone_number ? *phone_number : std::string(),
                                     user ? user : "");
  });
}
