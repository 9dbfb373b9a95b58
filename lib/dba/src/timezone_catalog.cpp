// The time-zone catalog.
#include "dba/timezone_catalog.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "foundation/zyq_client.h"
#include "timezone_table.h"
#include "tpxclient/smi_date.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/timezone_registry.h"
#include "win32/utf.h"

namespace {

constexpr char kZonesKeyPath[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";
// In seconds, the age up to which UTC_TimeZonesEnabled trusts its cached setting: read at 1000, it
// is still used at 1300 and read again at 1301.
constexpr std::time_t kSettingMaxAge = 300;

CZyqClient& ZoneLog() {
  static CZyqClient* log = new CZyqClient("TimeZone");
  return *log;
}

struct TimeZoneEntry {
  std::string display;
  TIME_ZONE_INFORMATION tzi{};
};

// kFailed is final: UTC_EnsureInit makes one attempt and does not repeat it.
enum class ZoneInitState { kNotTried, kSucceeded, kFailed };

// Written only inside UTC_Init (under init_mutex); read without a lock once the state says
// succeeded, which is published with release ordering.
struct ZoneCatalog {
  std::mutex init_mutex;
  std::atomic<ZoneInitState> state{ZoneInitState::kNotTried};
  std::map<std::uint32_t, TimeZoneEntry> zones;
  // Olson names by zone id, and ids by name below. Both come from the built-in rows, so they may
  // hold ids that have no entry in zones.
  std::map<std::uint32_t, std::string> olson;
  std::map<std::string, std::uint32_t> olson_reverse;
  std::int32_t system_zone = UTC_INVALID_ZONE;
  std::string system_name;
  std::string settings_domain;

  // Guards enabled and clock. read_at is atomic because its age is checked before the lock is
  // taken; -1 means that the setting was never read.
  std::mutex setting_mutex;
  bool enabled = false;
  std::atomic<std::time_t> read_at{-1};
  std::function<std::time_t()> clock;
};
ZoneCatalog& Catalog() {
  static ZoneCatalog* c = new ZoneCatalog();
  return *c;
}

// Unlike UTC_EnsureInit this does not start the initialization. The acquire load pairs with the
// release store there and makes the filled maps visible.
bool ZoneReady() { return Catalog().state.load(std::memory_order_acquire) == ZoneInitState::kSucceeded; }

// The pointer stays valid after the call because the map no longer changes once initialization has
// succeeded.
const TimeZoneEntry* FindZone(std::int32_t zone) {
  const auto& zones = Catalog().zones;
  auto it = zones.find(static_cast<std::uint32_t>(zone));
  return it == zones.end() ? nullptr : &it->second;
}

// Display and TZI are required, while Std and Dlt are optional. On failure the entry may already
// hold the display name, so the caller has to discard it.
bool ReadRegistryTimeZone(HKEY key, TimeZoneEntry& entry) {
  char display[256] = {};
  // One byte is held back because a registry string need not be stored with a terminator.
  DWORD size = sizeof display - 1, type = 0;
  if (RegQueryValueExA(key, "Display", nullptr, &type, reinterpret_cast<BYTE*>(display), &size) != ERROR_SUCCESS)
    return false;
  entry.display.assign(display, strnlen(display, sizeof display));
  BYTE tzi[44] = {};
  size = sizeof tzi;
  // A TZI value is exactly 44 bytes: three 4-byte biases and two 16-byte SYSTEMTIME values. It has
  // no zone names, which is why those are read separately below.
  if (RegQueryValueExA(key, "TZI", nullptr, &type, tzi, &size) != ERROR_SUCCESS || size != sizeof tzi) return false;
  TIME_ZONE_INFORMATION info{};
  if (!win32::DecodeTzi(tzi, size, info)) return false;
  for (auto [name, field] : {std::pair{u"Std", info.StandardName}, std::pair{u"Dlt", info.DaylightName}}) {
    WCHAR text[33] = {};
    DWORD bytes = sizeof text - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) == ERROR_SUCCESS)
      std::copy(text, text + 32, field);
  }
  entry.tzi = info;
  return true;
}

// Names are left out on purpose, since this finds a zone whose name did not match. memcmp works
// because SYSTEMTIME consists of 16-bit fields without padding.
bool SameRules(const TIME_ZONE_INFORMATION& a, const TIME_ZONE_INFORMATION& b) {
  return a.Bias == b.Bias && a.StandardBias == b.StandardBias && a.DaylightBias == b.DaylightBias &&
         std::memcmp(&a.StandardDate, &b.StandardDate, sizeof(SYSTEMTIME)) == 0 &&
         std::memcmp(&a.DaylightDate, &b.DaylightDate, sizeof(SYSTEMTIME)) == 0;
}

}  // namespace

std::time_t UTC_ClockNow() {
  std::function<std::time_t()> clock;
  {
    // The clock is copied and then called outside the lock, so it may use functions that take
    // setting_mutex.
    std::lock_guard lock(Catalog().setting_mutex);
    clock = Catalog().clock;
  }
  return clock ? clock() : std::time(nullptr);
}

namespace {

// Reads skip entries marked deleted (mask 1), the mark that clearing an entry sets.
constexpr std::uint16_t kZoneLiveEntries = 1;

// A zone id from a directory entry ("%X"); -1 when the entry is absent, empty, not hexadecimal
// or names no catalog zone.
std::int32_t ReadZoneEntry(const char* name) {
  if (!name || !*name) return UTC_INVALID_ZONE;
  char value[64] = {};
  if (!DBA_CorrelReadEntry("USER", name, "TIMEZONE", value, nullptr, kZoneLiveEntries) || !value[0]) return UTC_INVALID_ZONE;
  unsigned int id = 0;
  char rest = 0;
  // The extra %c detects trailing characters: "5A" yields one conversion and zone 90, while "5Ax"
  // yields two and is refused.
  if (std::sscanf(value, "%x%c", &id, &rest) != 1) return UTC_INVALID_ZONE;
  return FindZone(static_cast<std::int32_t>(id)) ? static_cast<std::int32_t>(id) : UTC_INVALID_ZONE;
}

bool WriteZoneEntry(const char* name, std::int32_t zone) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(zone));
  return DBA_CorrelWriteEntry("USER", name, "TIMEZONE", text);
}

bool ClearZoneEntry(const char* name) {
  // Only kSetDeleteFailed is a failure; any other result counts as cleared.
  return DBA_CorrelSetEntry("USER", name, "TIMEZONE", "") != kSetDeleteFailed;
}

// Shared by the user and group setters. clear_id is the default marker of the caller's own level
// and removes the entry; refused_id is the marker of the other level, which has no meaning here.
bool SetZoneOf(const char* name, std::int32_t zone, std::int32_t clear_id, std::int32_t refused_id) {
  if (!UTC_EnsureInit() || !UTC_TimeZonesEnabled() || !name || !*name) return false;
  // Tested before the catalog lookup, because the marker asks for a removal and does not have to
  // name a zone.
  if (zone == clear_id) return ClearZoneEntry(name);
  if (zone == UTC_INVALID_ZONE || zone == refused_id || !FindZone(zone)) return false;
  return WriteZoneEntry(name, zone);
}

}  // namespace

// Runs under init_mutex from UTC_EnsureInit. It loads the Olson rows, matches them with the
// registry zones and then settles the system zone in three steps: by standard name, by equal
// rules, or as an added entry of its own.
bool UTC_Init() {
  ZoneCatalog& c = Catalog();
  TIME_ZONE_INFORMATION current{};
  if (GetTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID) {
    ZoneLog().error("UTC_Init: Can't get current system time zone.");
    return false;
  }
  win32::EnsureTimeZoneDatabase();
  win32::ScopedHKey root;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kZonesKeyPath, 0, KEY_ENUMERATE_SUB_KEYS | KEY_READ, root.receive()) != ERROR_SUCCESS) {
    ZoneLog().error("UTC_Init: Can't open registry key HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones.");
    return false;
  }
  std::map<std::string, std::uint32_t> by_key;
  for (const auto& row : tpx::detail::TimeZoneRows()) {
    // emplace keeps the first Olson name given for an id, while the assignments below let the last
    // row win for a repeated Olson name or registry key.
    c.olson.emplace(row.id, row.olson);
    c.olson_reverse[row.olson] = row.id;
    by_key[row.windows_key] = row.id;
  }
  c.zones.clear();
  c.system_zone = UTC_INVALID_ZONE;
  for (DWORD index = 0;; ++index) {
    char name[256] = {};
    // The length is both input and output of RegEnumKeyExA, so it has to be reset in each round.
    DWORD length = sizeof name - 1;
    // Any error ends the enumeration, not just the end of the list. Problems with a single zone
    // further down only skip that zone.
    if (RegEnumKeyExA(root.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    win32::ScopedHKey key;
    if (RegOpenKeyExA(root.get(), name, 0, KEY_READ, key.receive()) != ERROR_SUCCESS) {
      ZoneLog().warning("Failed to open time zone <%s>. Skipping", name);
      continue;
    }
    TimeZoneEntry entry;
    const bool read = ReadRegistryTimeZone(key.get(), entry);
    key.reset();
    if (!read) {
      ZoneLog().info("Failed to read time zone <%s>. Skipping", name);
      continue;
    }
    auto it = by_key.find(name);
    if (it == by_key.end()) {
      ZoneLog().info("Time zone <%s> cannot be mapped to Olson name and old index. Skipping", name);
      continue;
    }
    c.zones[it->second] = entry;
    // Standard names are compared as the system reports them; if several zones share the name, the
    // one enumerated last is taken.
    if (std::u16string_view(entry.tzi.StandardName) == std::u16string_view(current.StandardName))
      c.system_zone = static_cast<std::int32_t>(it->second);
  }
  root.reset();
  if (c.system_zone == UTC_INVALID_ZONE) {
    // The map is ordered by id, so the lowest id with the same rules wins.
    for (const auto& [id, entry] : c.zones) {
      if (!SameRules(entry.tzi, current)) continue;
      ZoneLog().debug("UTC_Init: system time zone not found by name, but time zone %s with same data will be used.",
                      entry.display.c_str());
      c.system_zone = static_cast<std::int32_t>(id);
      break;
    }
  }
  if (c.system_zone == UTC_INVALID_ZONE) {
    ZoneLog().debug("UTC_Init: system time zone not found in registry. Adding system time zone to time zone list.");
    // The id is cast to unsigned just as FindZone does, so this entry can be looked up like the
    // others.
    c.zones[static_cast<std::uint32_t>(UTC_CURRENT_SYSTEM_ZONE)] = {"current system time zone", current};
    c.system_zone = UTC_CURRENT_SYSTEM_ZONE;
  }
  const char* system = DBA_GetSystemName();
  const std::string name = system ? system : "";
  // The suffix "/$SYSTEM" has 8 characters, so the system name may have at most 55 to keep the
  // domain within 63.
  if (name.size() + 8 > 63) {
    c.zones.clear();
    ZoneLog().error("UTC_Init: Can't get system name or system name too long.");
    return false;
  }
  c.system_name = name;
  c.settings_domain = name + "/$SYSTEM";
  return true;
}

bool UTC_EnsureInit() {
  ZoneCatalog& c = Catalog();
  const ZoneInitState s = c.state.load(std::memory_order_acquire);
  // After the first attempt this answers without a lock, for failure as well as success.
  if (s != ZoneInitState::kNotTried) return s == ZoneInitState::kSucceeded;
  std::lock_guard lock(c.init_mutex);
  // The state is checked again under the lock, since another thread may have finished the
  // initialization while this one waited. The release store comes after UTC_Init has filled the
  // catalog.
  if (c.state.load() == ZoneInitState::kNotTried)
    c.state.store(UTC_Init() ? ZoneInitState::kSucceeded : ZoneInitState::kFailed, std::memory_order_release);
  return c.state.load() == ZoneInitState::kSucceeded;
}

std::int32_t UTC_GetSystemTimeZone() { return UTC_EnsureInit() ? Catalog().system_zone : 0; }

bool UTC_TimeZonesEnabled() {
  ZoneCatalog& c = Catalog();
  // UTC_ClockNow locks setting_mutex itself, so it has to be called before the lock is taken
  // below.
  const std::time_t now = UTC_ClockNow();
  const std::time_t at = c.read_at.load();
  if (at >= 0 && now - at <= kSettingMaxAge) {
    std::lock_guard lock(c.setting_mutex);
    return c.enabled;
  }
  std::lock_guard lock(c.setting_mutex);
  char value[64] = {};
  // Only the exact text "ENABLED" switches zones on; a missing entry or any other value means off.
  c.enabled = DBA_DCorrelReadEntry(c.settings_domain.c_str(), "GLOBAL", "SETTING", "TIMEZONES", value, nullptr,
                                   kZoneLiveEntries) &&
              std::strcmp(value, "ENABLED") == 0;
  // The time is stored after a failed read too, so that "off" is kept for the same period as a
  // value that was found.
  c.read_at.store(now);
  return c.enabled;
}

bool UTC_EnableTimeZones() {
  ZoneCatalog& c = Catalog();
  // Holding the lock across the write keeps a concurrent refresh from putting an older value over
  // the new flag. read_at is not touched, so a cache that has expired is still read again.
  std::lock_guard lock(c.setting_mutex);
  if (DBA_DCorrelWriteEntryEx(c.settings_domain.c_str(), "GLOBAL", "SETTING", "TIMEZONES", "ENABLED", nullptr, 0) == -1)
    return false;
  c.enabled = true;
  return true;
}

bool UTC_DisableTimeZones() {
  ZoneCatalog& c = Catalog();
  std::lock_guard lock(c.setting_mutex);
  // The entry is cleared instead of written with another value, which UTC_TimeZonesEnabled reads
  // as off. The flag changes only if that worked.
  if (DBA_DCorrelSetEntry(c.settings_domain.c_str(), "GLOBAL", "SETTING", "TIMEZONES", "") == kSetDeleteFailed)
    return false;
  c.enabled = false;
  return true;
}

std::int32_t UTC_ReadUserTimeZone(const char* user) {
  if (!UTC_EnsureInit()) return UTC_GROUP_DEFAULT_ZONE;
  // While zones are switched off, stored entries are ignored and everyone gets the system zone.
  if (!UTC_TimeZonesEnabled()) return Catalog().system_zone;
  const std::int32_t z = ReadZoneEntry(user);
  return z == UTC_INVALID_ZONE ? UTC_GROUP_DEFAULT_ZONE : z;
}

std::int32_t UTC_ReadGroupTimeZone(const char* group) {
  if (!UTC_EnsureInit()) return UTC_SYSTEM_DEFAULT_ZONE;
  if (!UTC_TimeZonesEnabled()) return Catalog().system_zone;
  const std::int32_t z = ReadZoneEntry(group);
  return z == UTC_INVALID_ZONE ? UTC_SYSTEM_DEFAULT_ZONE : z;
}

// Resolves the zone in the order user, group, system. If initialization failed, the result is the
// group default marker and not a usable zone.
std::int32_t UTC_GetUserTimeZone(const char* user) {
  if (!UTC_EnsureInit()) return UTC_GROUP_DEFAULT_ZONE;
  const std::int32_t own = UTC_ReadUserTimeZone(user);
  // With zones switched off, the call above already returned the system zone, so the group is not
  // looked up.
  if (own != UTC_GROUP_DEFAULT_ZONE) return own;
  char group[64] = {};
  if (user && *user && DBA_CorrelReadEntry("USER", user, "GROUP", group, nullptr, kZoneLiveEntries) && group[0]) {
    const std::int32_t z = UTC_ReadGroupTimeZone(group);
    if (z != UTC_SYSTEM_DEFAULT_ZONE) return z;
  }
  return Catalog().system_zone;
}

bool UTC_SetUserTimeZone(const char* user, std::int32_t zone) {
  // The two markers trade places between this and UTC_SetGroupTimeZone: a user can fall back to
  // the group, and a group to the system.
  return SetZoneOf(user, zone, UTC_GROUP_DEFAULT_ZONE, UTC_SYSTEM_DEFAULT_ZONE);
}

bool UTC_SetGroupTimeZone(const char* group, std::int32_t zone) {
  return SetZoneOf(group, zone, UTC_SYSTEM_DEFAULT_ZONE, UTC_GROUP_DEFAULT_ZONE);
}

std::string UTC_GetTimeZoneName(std::int32_t zone) {
  if (!UTC_EnsureInit()) return {};
  // The markers are named before the lookup, so callers can show unresolved settings too.
  switch (zone) {
    case UTC_INVALID_ZONE: return "<INVALID TIME ZONE>";
    case UTC_SYSTEM_DEFAULT_ZONE: return "<SYSTEM DEFAULT TIME ZONE>";
    case UTC_GROUP_DEFAULT_ZONE: return "<GROUP DEFAULT TIME ZONE>";
    default: break;
  }
  const TimeZoneEntry* e = FindZone(zone);
  return e ? e->display : "<INVALID TIME ZONE>";
}

int UTC_EnumTimeZones(UTC_EnumProc callback, void* user_value) {
  if (!UTC_EnsureInit() || !callback) return 0;
  std::vector<std::pair<std::uint32_t, const TimeZoneEntry*>> order;
  for (const auto& [id, e] : Catalog().zones) order.emplace_back(id, &e);
  // Bias is the number of minutes added to local time to get UTC, so it is negated: -60 becomes
  // +60, and zones are listed from west to east.
  auto offset = [](const TimeZoneEntry* e) { return -(e->tzi.Bias + e->tzi.StandardBias); };
  // A prefix such as "(UTC+01:00) " is 12 characters long; skipping it sorts zones of equal offset
  // by their place names. Shorter display names count as empty.
  auto tail = [](const TimeZoneEntry* e) { return e->display.size() > 12 ? e->display.substr(12) : std::string(); };
  std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
    if (offset(a.second) != offset(b.second)) return offset(a.second) < offset(b.second);
    return tail(a.second) < tail(b.second);
  });
  int calls = 0;
  for (const auto& [id, e] : order) {
    // Counted before the call, so the result includes the callback that stopped the enumeration.
    ++calls;
    if (!callback(static_cast<std::int32_t>(id), e->display.c_str(), user_value)) break;
  }
  return calls;
}

// Does not start the initialization and gives false before the first attempt. After a failed one
// it still answers from whatever rows were loaded.
bool UTC_GetOlsonName(std::int32_t zone, std::string& olson) {
  if (zone == UTC_INVALID_ZONE || Catalog().state.load(std::memory_order_acquire) == ZoneInitState::kNotTried)
    return false;
  auto it = Catalog().olson.find(static_cast<std::uint32_t>(zone));
  if (it == Catalog().olson.end()) return false;
  olson = it->second;
  return true;
}

std::int32_t UTC_GetTimeZoneByOlsonName(const char* olson) {
  if (!olson || Catalog().state.load(std::memory_order_acquire) == ZoneInitState::kNotTried) return UTC_INVALID_ZONE;
  auto it = Catalog().olson_reverse.find(olson);
  return it == Catalog().olson_reverse.end() ? UTC_INVALID_ZONE : static_cast<std::int32_t>(it->second);
}

bool UTC_GetZoneInformation(std::int32_t zone, TIME_ZONE_INFORMATION& tzi) {
  if (!UTC_EnsureInit()) return false;
  const TimeZoneEntry* e = FindZone(zone);
  if (!e) return false;
  tzi = e->tzi;
  return true;
}

bool UTC_ToLocal(std::int32_t zone, const SmiDate& utc, SmiDate& local) {
  // The input must be marked as UTC; this keeps a local time from being shifted a second time.
  if (!UTC_EnsureInit() || utc.century == 0 || utc.mark != kSmiDateUtc) return false;
  const TimeZoneEntry* e = FindZone(zone);
  if (!e) return false;
  SYSTEMTIME in{}, out{};
  SmiDateToSystemTime(utc, in);
  BYTE daylight = 0;
  if (!UtcToLocalSystemTime(e->tzi, in, out, daylight)) return false;
  // The mark records which side of the daylight change the result is on, so UTC_FromLocal can tell
  // apart the two passes of the hour repeated in autumn.
  SmiDateFromSystemTime(out, local, daylight ? kSmiDateLocalDaylight : kSmiDateLocalStandard);
  return true;
}

bool UTC_FromLocal(std::int32_t zone, const SmiDate& local, SmiDate& utc) {
  if (!UTC_EnsureInit() || local.century == 0) return false;
  if (local.mark != kSmiDateLocal && local.mark != kSmiDateLocalStandard && local.mark != kSmiDateLocalDaylight)
    return false;
  const TimeZoneEntry* e = FindZone(zone);
  if (!e) return false;
  SYSTEMTIME in{}, out{};
  SmiDateToSystemTime(local, in);
  // The mark is passed on because a local time in the repeated hour is ambiguous without it.
  if (!LocalToUtcSystemTime(e->tzi, in, out, local.mark)) return false;
  SmiDateFromSystemTime(out, utc, kSmiDateUtc);
  return true;
}

bool UTC_IsValidLocal(std::int32_t zone, const SmiDate& date) {
  // This only asks whether the catalog is ready, so before initialization each date is reported as
  // invalid.
  if (!ZoneReady()) return false;
  const TimeZoneEntry* e = FindZone(zone);
  if (!e) return false;
  if (date.mark != kSmiDateLocal && date.mark != kSmiDateLocalStandard && date.mark != kSmiDateLocalDaylight)
    return false;
  // Century 20 with year 24 gives 2024. The lower bound of 1601 is where Windows file time begins.
  const int year = date.century * 100 + date.year;
  if (date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 || date.second < 0 || date.second > 59 ||
      year < 1601 || date.month < 1 || date.month > 12 || date.day < 1 ||
      date.day > UTC_DaysInMonth(date.century, date.year, date.month))
    return false;
  const TIME_ZONE_INFORMATION& z = e->tzi;
  // Without daylight time no local hour is skipped, so a date within the ranges is enough.
  if (!win32::HasDaylightTime(z)) return true;
  SYSTEMTIME st{};
  SmiDateToSystemTime(date, st);
  const int a = CompareWithTransition(st, z.DaylightDate);
  if (a == -2) return false;
  if (a < 0) return true;
  std::int64_t seconds = 0;
  SYSTEMTIME back{};
  // Moves the time back by the length of the daylight shift: with biases of 0 and -60 that is 3600
  // seconds. For a change at 02:00, 02:30 becomes 01:30, before the change, and so lies in the
  // skipped hour; 03:00 becomes 02:00 and is valid.
  if (!SystemTimeToSeconds(st, seconds) ||
      !SecondsToSystemTime(seconds - static_cast<std::int64_t>(z.StandardBias - z.DaylightBias) * 60, back))
    return false;
  return CompareWithTransition(back, z.DaylightDate) >= 0;
}

// An empty function restores the system time. The cached setting keeps its old time stamp, so its
// age is then measured with the new clock.
void UTC_SetClock(std::function<std::time_t()> clock) {
  std::lock_guard lock(Catalog().setting_mutex);
  Catalog().clock = std::move(clock);
}
