// Address solving and its caches.
#include "directory/address_solving.h"

#include <cctype>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "client_framework/services.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "dba/timezone_catalog.h"
#include "directory/journal_cache.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "tpxclient/address.h"
#include "tpxclient/correl.h"
#include "win32/systime.h"

namespace directory {
namespace {

CZyqClient& DbaTrace() {
  static CZyqClient trace("dba");
  return trace;
}
CZyqClient& GlobalTrace() {
  static CZyqClient trace("global");
  return trace;
}

struct SolveCaches {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<CAddress>> addresses;
  std::unordered_map<std::string, std::unique_ptr<CName>> userNames;
  std::unordered_map<std::string, std::unique_ptr<CName>> realNames;
  std::unordered_map<std::string, std::unique_ptr<CName>> numbers;
  std::uint64_t calls = 0;
  std::uint64_t milliseconds = 0;
  std::function<std::uint64_t()> clock;
};
SolveCaches& Caches() {
  static SolveCaches caches;
  return caches;
}

std::uint64_t SolveNow() {
  SolveCaches& c = Caches();
  {
    std::lock_guard g(c.lock);
    if (c.clock) return c.clock();
  }
  return GetTickCount64();
}

// The domain of database 0 (public) or 1 (private); null (the default domain) without a session.
std::string SolveDatabase(int index) {
  DirectorySession* s = Session();
  return s ? s->DatabaseName(index) : std::string();
}
const char* DomainOrNull(const std::string& d) { return d.empty() ? nullptr : d.c_str(); }

std::string SolveUpper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
std::string SolveLower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The keys a telephone number is searched under, in order; the number cache keeps the index of
// the one that matched plus one (0: none).
const char* const kPhoneKeys[] = {"PHONE", "PRIVTEL", "SMS", "GSM", "VOICE"};
std::uint32_t PhoneKeyNumber(const std::string& key) {
  for (std::uint32_t i = 0; i < 5; ++i)
    if (key == kPhoneKeys[i]) return i + 1;
  return 0;
}

// The USER (or other class) object whose key holds the value, in one database.
bool FindObjectIn(int database, const char* className, const char* key, const std::string& value, std::string& id) {
  if (value.size() >= 64) return false;
  const std::string domain = SolveDatabase(database);
  if (database == 1 && domain.empty()) return false;
  char classValue[64] = {};
  if (!DBA_DCorrelFindObjectA(DomainOrNull(domain), className, key, value.c_str(), classValue, nullptr, 1))
    return false;
  id = classValue;
  return true;
}

// Reads one value of an object in one database.
bool ReadValueIn(int database, const char* className, const std::string& classValue, const char* key,
                 std::string& value) {
  if (classValue.empty() || classValue.size() >= 64) return false;
  const std::string domain = SolveDatabase(database);
  if (database == 1 && domain.empty()) return false;
  char buffer[64] = {};
  if (!DBA_DCorrelReadEntryA(DomainOrNull(domain), className, classValue.c_str(), key, buffer, nullptr, 1))
    return false;
  value = buffer;
  return true;
}

void StoreAddress(const std::string& address, const SolvedAddress& s) {
  auto entry = std::make_unique<CAddress>();
  entry->text = s.id;
  entry->found = s.found;
  entry->isPrivate = s.isPrivate;
  entry->group = s.group;
  entry->list = s.list;
  SolveCaches& c = Caches();
  std::lock_guard g(c.lock);
  c.addresses[address] = std::move(entry);
}

// The cached entry of an address, copied out; false on a miss.
bool CachedAddress(const std::string& address, CAddress& out) {
  SolveCaches& c = Caches();
  std::lock_guard g(c.lock);
  const auto it = c.addresses.find(address);
  if (it == c.addresses.end()) return false;
  out = *it->second;
  return true;
}

// Solves on a miss and caches; the entry either way.
CAddress AddressEntry(const char* address, bool displayNameTraces) {
  CAddress entry;
  if (CachedAddress(address, entry)) return entry;
  SolvedAddress s;
  if (displayNameTraces) {
    DbaTrace().debug("Solving adress realname %s", address);
    DbaTrace().debug("2 Solving address %s", address);
  } else {
    DbaTrace().debug("Solving address %s", address);
  }
  SolveAddress(address, s);
  DbaTrace().debug(displayNameTraces ? "2 Solving address end: '%s' mapped to '%s'"
                                     : "Solving address end: '%s' mapped to '%s'",
                   address, s.id.c_str());
  StoreAddress(address, s);
  entry.text = s.id;
  entry.found = s.found;
  entry.isPrivate = s.isPrivate;
  entry.group = s.group;
  entry.list = s.list;
  return entry;
}

}  // namespace

bool FindUserByKeys(const char* value, const char* const* keys, int keyCount, std::string& id, std::string* key,
                    bool& isPrivate) {
  isPrivate = false;
  if (!value) return false;
  for (int database = 0; database < 2; ++database) {
    if (database == 1) isPrivate = true;
    const std::string domain = SolveDatabase(database);
    if (database == 1 && domain.empty()) break;
    for (int i = 0; i < keyCount; ++i) {
      bool hit = false;
      if (dba::KeyFlags(keys[i], "USER") & dba::kKeyMulti) {
        T_CORREL record;
        hit = DBA_DCorrelFindKeyValue(DomainOrNull(domain), "USER", keys[i], value, &record);
        if (hit) id = record.classvalue;
      } else {
        hit = FindObjectIn(database, "USER", keys[i], value, id);
      }
      if (hit) {
        if (key) *key = keys[i];
        return true;
      }
    }
  }
  // Not found anywhere: no database to name.
  isPrivate = false;
  return false;
}

void SolveAddress(const char* address, SolvedAddress& out) {
  out = SolvedAddress{};
  DbaTrace().debug("dba_SolveAddressClass");
  if (!address || !*address) return;
  qel_address parsed;
  try {
    parsed = qel_address(address, false);
  } catch (const std::exception& e) {
    GlobalTrace().debug("qel_address throwed an exception %s", address);
    (void)e;
    return;
  }
  const std::string protocol = parsed.system().substr(0, 15);
  const std::string user = parsed.user().substr(0, 63);
  out.protocol = protocol;
  out.user = user;
  GlobalTrace().debug("dba_SolveAddressClass addrestype %s %s", protocol.c_str(), user.c_str());

  if (StartsWith(user, "GRP:")) {
    out.id = user.substr(4);
    out.group = true;
    return;
  }
  if (StartsWith(user, "PGRP:")) {
    out.id = user.substr(5);
    out.group = true;
    out.isPrivate = true;
    return;
  }
  if (StartsWith(user, "LST:")) {
    out.id = user.substr(4);
    out.list = true;
    return;
  }

  const std::uint64_t start = SolveNow();
  DirectorySession* session = Session();
  const std::string node = session ? session->NodeName() : std::string();
  if (protocol == "VOICE" || protocol == "PHONE" || protocol == "SMS") {
    out.found = FindUserByKeys(user.c_str(), kPhoneKeys, 5, out.id, &out.key, out.isPrivate);
  } else if (protocol == "SMTP") {
    static const char* const kSmtp[] = {"SMTP"};
    out.found = FindUserByKeys(SolveUpper(user).c_str(), kSmtp, 1, out.id, nullptr, out.isPrivate) ||
                FindUserByKeys(SolveLower(user).c_str(), kSmtp, 1, out.id, nullptr, out.isPrivate);
    if (!out.found) {
      for (int database = 0; database < 2 && !out.group; ++database) {
        if (FindObjectIn(database, "GROUPATTR", "ADDRESS", address, out.id)) {
          out.group = true;
          out.isPrivate = database == 1;
        }
      }
      if (!out.group) out.isPrivate = false;
    }
  } else if ((!node.empty() && protocol == SolveUpper(node)) || protocol == "MAILBOX") {
    out.found = true;
    out.id = user;
  } else {
    for (int database = 0; database < 2 && !out.found; ++database) {
      if (FindObjectIn(database, "USER", protocol.c_str(), user, out.id)) {
        out.found = true;
        out.isPrivate = database == 1;
      }
    }
  }

  const std::uint64_t spent = SolveNow() - start;
  std::uint64_t calls = 0, total = 0;
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    calls = ++c.calls;
    total = (c.milliseconds += spent);
  }
  if (calls % 30 == 0)
    GlobalTrace().debug("dba resolving costs %d (total %d from %d)", static_cast<int>(spent), static_cast<int>(total),
                        static_cast<int>(calls));
}

bool SolveAddressOrName(const char* address, std::string& id, bool& isPrivate, bool& group, bool& list,
                        std::string* protocol, std::string* user) {
  id.clear();
  isPrivate = group = list = false;
  if (!address) return false;
  CAddress entry;
  if (CachedAddress(address, entry)) {
    if (protocol) {
      try {
        const qel_address parsed(address, true);
        *protocol = parsed.system().substr(0, 127);
        if (user) *user = parsed.user().substr(0, 127);
      } catch (const std::exception&) {
        // A parser error leaves both untouched.
      }
    }
  } else {
    DbaTrace().debug("Solving address %s", address);
    SolvedAddress s;
    SolveAddress(address, s);
    DbaTrace().debug("Solving address end: '%s' mapped to '%s'", address, s.id.c_str());
    StoreAddress(address, s);
    if (protocol) *protocol = s.protocol;
    if (user) *user = s.user;
    entry.text = s.id;
    entry.found = s.found;
    entry.isPrivate = s.isPrivate;
    entry.group = s.group;
    entry.list = s.list;
  }
  id = entry.text;
  isPrivate = entry.isPrivate;
  group = entry.group;
  list = entry.list;
  return entry.found || entry.group || entry.list;
}

bool GetRealNameCached(const char* id, std::string& name) {
  name.clear();
  if (!id) return false;
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    const auto it = c.userNames.find(id);
    if (it != c.userNames.end()) {
      name = it->second->text;
      return it->second->a;
    }
  }
  std::string value;
  const bool found = ReadValueIn(0, "USER", id, "NAME", value) || ReadValueIn(1, "USER", id, "NAME", value);
  auto entry = std::make_unique<CName>();
  entry->text = found ? value : std::string(id);
  entry->a = found;
  name = entry->text;
  SolveCaches& c = Caches();
  std::lock_guard g(c.lock);
  c.userNames[id] = std::move(entry);
  return found;
}

bool GetAddressDisplayName(const char* address, std::string& name) {
  name.clear();
  if (!address) return false;
  const CAddress entry = AddressEntry(address, true);
  if (entry.found) return GetRealNameCached(entry.text.c_str(), name);
  if (entry.group) return ReadValueIn(entry.isPrivate ? 1 : 0, "GROUPATTR", entry.text, "NAME", name);
  if (entry.list) return ReadValueIn(0, "RUNDATTR", entry.text, "NAME", name);
  return false;
}

bool SolveRealName(const char* name, std::string& id, bool& isPrivate) {
  id.clear();
  isPrivate = false;
  if (!name) return false;
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    const auto it = c.realNames.find(name);
    if (it != c.realNames.end()) {
      id = it->second->text;
      isPrivate = it->second->a;
      return true;
    }
  }
  DbaTrace().debug("Realname solving of %s failed", name);
  const std::string text = std::string(name).substr(0, 63);
  for (int database = 1; database >= 0; --database) {
    if (FindObjectIn(database, "USER", "NAME", text, id)) {
      isPrivate = database == 1;
      auto entry = std::make_unique<CName>();
      entry->text = id;
      entry->a = isPrivate;
      SolveCaches& c = Caches();
      std::lock_guard g(c.lock);
      c.realNames[name] = std::move(entry);
      return true;
    }
  }
  id.clear();
  return false;
}

bool SolvePhoneNumber(const char* number, std::string& id, bool& isPrivate, std::string* key) {
  id.clear();
  isPrivate = false;
  if (!number) return false;
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    const auto it = c.numbers.find(number);
    if (it != c.numbers.end()) {
      id = it->second->text;
      isPrivate = it->second->a;
      const std::uint32_t k = it->second->value;
      if (key) *key = k >= 1 && k <= 5 ? kPhoneKeys[k - 1] : "";
      return it->second->b;
    }
  }
  DbaTrace().debug("Solving number %s", number);
  SolvedAddress s;
  SolveAddress(("ZVK:VOICE/" + std::string(number)).c_str(), s);
  auto entry = std::make_unique<CName>();
  entry->text = s.id;
  entry->value = PhoneKeyNumber(s.key);
  entry->a = s.isPrivate;
  entry->b = s.found;
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    c.numbers[number] = std::move(entry);
  }
  id = s.id;
  isPrivate = s.isPrivate;
  if (key) *key = s.key;
  return s.found;
}

bool ReadDirectoryValue(const char* domain, const char* className, const char* classValue, const char* keyName,
                        std::string& value) {
  value.clear();
  if (!className || !classValue || !keyName) return false;
  DirectorySession* session = Session();
  if (!session || !session->FirstSyncDone()) {
    char buffer[64] = {};
    if (APL_TransactionCorrelReadEntry(domain, className, classValue, keyName, buffer) != 1) return false;
    value = buffer;
    return true;
  }
  if (std::string(keyName) == "TIMEZONE" && std::string(className) == "USER") {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(UTC_GetUserTimeZone(classValue)));
    value = hex;
    return true;
  }
  char buffer[64] = {};
  if (!DBA_DCorrelReadEntryA(domain, className, classValue, keyName, buffer, nullptr, 1)) return false;
  value = buffer;
  return true;
}

void FormatAddressText(std::string& text, const char* address) {
  if (!address) return;
  qel_address parsed;
  try {
    parsed = qel_address(address, true);
  } catch (const std::exception&) {
    return;
  }
  if (parsed.system() == "SMTP") {
    text = SolveLower(text);
    return;
  }
  if (dba::KeyFlags(parsed.system().c_str(), "USER") & (dba::kKeyCompanion | 0x400)) {
    DirectorySession* session = Session();
    text = LocalizeNumberForUser(text, session ? session->UserName() : std::string()).substr(0, 63);
  }
}

void RemoveCaches(bool journalToo) {
  DbaTrace().debug("Removing cashes");
  {
    SolveCaches& c = Caches();
    std::lock_guard g(c.lock);
    c.addresses.clear();
    c.userNames.clear();
    c.realNames.clear();
    c.numbers.clear();
  }
  if (journalToo) ClearJournalMaps();
  DbaTrace().debug("Removing cashes done");
}

SolveStatistics GetSolveStatistics() {
  SolveCaches& c = Caches();
  std::lock_guard g(c.lock);
  return {c.calls, c.milliseconds};
}

void SetSolveClock(std::function<std::uint64_t()> clock) {
  SolveCaches& c = Caches();
  std::lock_guard g(c.lock);
  c.clock = std::move(clock);
}

}  // namespace directory
