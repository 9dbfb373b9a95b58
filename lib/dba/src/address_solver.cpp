// Address solving and its caches.
#include "dba/address_solver.h"

#include <cctype>
#include <mutex>
#include <stdexcept>
#include <unordered_map>

#include "dba/cursors.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "foundation/zyq_client.h"
#include "tpxclient/address.h"
#include "win32/systime.h"

namespace dba {
namespace {

// Built on first use, so the trace client exists by the time another static object's constructor
// wants to log.
CZyqClient& DbaTrace() {
  static CZyqClient trace("dba");
  return trace;
}
CZyqClient& GlobalTrace() {
  static CZyqClient trace("global");
  return trace;
}

// The directory calls take null, not an empty text, for the default domain.
const char* DomainOrNull(const std::string& d) { return d.empty() ? nullptr : d.c_str(); }

// The cast to unsigned char matters for bytes above 0x7F: a negative char passed to toupper is
// undefined behaviour.
std::string SolveUpper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}
std::string SolveLower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}
// The start position 0 lets rfind test the beginning only, without searching the rest of the text.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The keys a telephone number is searched under, in order; the number cache keeps the index of
// the one that matched plus one (0: none).
const char* const kPhoneKeys[] = {"PHONE", "PRIVTEL", "SMS", "GSM", "VOICE"};
// "SMS" gives 3, an empty or unknown key 0. The 5 is the length of kPhoneKeys and is repeated in
// SolveAddress and SolvePhoneNumber, so a new key changes all three places.
std::uint32_t PhoneKeyNumber(const std::string& key) {
  for (std::uint32_t i = 0; i < 5; ++i)
    if (key == kPhoneKeys[i]) return i + 1;
  return 0;
}

// The domain of database 0 (shared) or 1 (private); empty: the default domain (0) or none (1).
const std::string& DomainOf(const SolverDatabases& d, int database) { return database == 1 ? d.privateDb : d.shared; }

// The USER (or other class) object whose key holds the value, in one database.
bool FindObjectIn(const SolverDatabases& d, int database, const char* className, const char* key,
                  const std::string& value, std::string& id) {
  // With its terminator a value must fit 64 bytes. A longer one is a miss and is not cut, as a cut
  // text could match another object.
  if (value.size() >= 64) return false;
  const std::string& domain = DomainOf(d, database);
  // An empty private domain would become null and so search the default domain, reporting a shared
  // object as private.
  if (database == 1 && domain.empty()) return false;
  char classValue[64] = {};
  if (!DBA_DCorrelFindObjectA(DomainOrNull(domain), className, key, value.c_str(), classValue, nullptr, 1))
    return false;
  // id is written on a hit only; after a miss the caller still has its former content.
  id = classValue;
  return true;
}

// Reads one value of an object in one database.
bool ReadValueIn(const SolverDatabases& d, int database, const char* className, const std::string& classValue,
                 const char* key, std::string& value) {
  // An empty class value occurs for an address such as "GRP:" with nothing behind the prefix; it
  // ends here without a directory request.
  if (classValue.empty() || classValue.size() >= 64) return false;
  const std::string& domain = DomainOf(d, database);
  if (database == 1 && domain.empty()) return false;
  char buffer[64] = {};
  if (!DBA_DCorrelReadEntryA(DomainOrNull(domain), className, classValue.c_str(), key, buffer, nullptr, 1))
    return false;
  value = buffer;
  return true;
}

}  // namespace

// One mutex guards the four maps, the counters and the clock. It is held for the map access only
// and not during directory requests, so two threads may solve the same text at once and the later
// result replaces the earlier.
struct AddressSolver::State {
  std::mutex lock;
  std::unordered_map<std::string, std::unique_ptr<CAddress>> addresses;
  std::unordered_map<std::string, std::unique_ptr<CName>> userNames;
  std::unordered_map<std::string, std::unique_ptr<CName>> realNames;
  std::unordered_map<std::string, std::unique_ptr<CName>> numbers;
  std::uint64_t calls = 0;
  std::uint64_t milliseconds = 0;
  std::function<std::uint64_t()> clock;

  // Milliseconds, used for differences only, so a clock must not run backwards. An installed clock
  // is called with the lock held and must not call back into the solver, because std::mutex is not
  // recursive.
  std::uint64_t Now() {
    {
      std::lock_guard g(lock);
      if (clock) return clock();
    }
    return GetTickCount64();
  }
  // Caches the outcome under the address; the entry as stored.
  CAddress StoreAddress(const std::string& address, const SolvedAddress& s) {
    auto entry = std::make_unique<CAddress>();
    entry->text = s.id;
    entry->found = s.found;
    entry->isPrivate = s.isPrivate;
    entry->group = s.group;
    entry->list = s.list;
    CAddress copy = *entry;
    std::lock_guard g(lock);
    addresses[address] = std::move(entry);
    return copy;
  }
  // The cached entry of an address, copied out; false on a miss.
  bool CachedAddress(const std::string& address, CAddress& out) {
    std::lock_guard g(lock);
    const auto it = addresses.find(address);
    if (it == addresses.end()) return false;
    out = *it->second;
    return true;
  }
};

// The function is asked for the databases again at each search, so a change of domains reaches new
// searches at once, while cached results stay until RemoveCaches.
AddressSolver::AddressSolver(std::function<SolverDatabases()> databases)
    : databases_(std::move(databases)), state_(std::make_unique<State>()) {}

AddressSolver::~AddressSolver() = default;

// Tries all keys in the shared database before the private one, so a shared hit under the last key
// wins over a private hit under the first. Within a database the order of `keys` decides.
bool AddressSolver::FindUserByKeys(const char* value, const char* const* keys, int keyCount, std::string& id,
                                   std::string* key, bool& isPrivate) {
  isPrivate = false;
  if (!value) return false;
  const SolverDatabases d = databases_();
  for (int database = 0; database < 2; ++database) {
    // Set before the search so that a private hit returns with the right flag; the way out after a
    // miss has to clear it again.
    if (database == 1) isPrivate = true;
    const std::string& domain = DomainOf(d, database);
    if (database == 1 && domain.empty()) break;
    for (int i = 0; i < keyCount; ++i) {
      bool hit = false;
      // Multi-valued keys need their own search call, which delivers a whole record; its class
      // value is the user's id.
      if (KeyFlags(keys[i], "USER") & kKeyMulti) {
        T_CORREL record;
        hit = DBA_DCorrelFindKeyValue(DomainOrNull(domain), "USER", keys[i], value, &record);
        if (hit) id = record.classvalue;
      } else {
        hit = FindObjectIn(d, database, "USER", keys[i], value, id);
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

// Parses the address, settles the group and list prefixes without the directory, then picks the
// search by protocol. `found` stands for users only: a group or list leaves it false and sets its
// own flag, so callers must test all three.
void AddressSolver::SolveAddress(const char* address, SolvedAddress& out) {
  out = SolvedAddress{};
  DbaTrace().debug("dba_SolveAddressClass");
  if (!address || !*address) return;
  qel_address parsed;
  try {
    // Text the parser rejects counts as unsolved: the caller gets the empty result and no
    // exception.
    parsed = qel_address(address, false);
  } catch (const std::exception&) {
    GlobalTrace().debug("qel_address throwed an exception %s", address);
    return;
  }
  // 15 and 63 characters are what the 16-byte key name and the 64-byte value hold beside their
  // terminator; both parts serve as search keys below.
  const std::string protocol = parsed.system().substr(0, 15);
  const std::string user = parsed.user().substr(0, 63);
  out.protocol = protocol;
  out.user = user;
  GlobalTrace().debug("dba_SolveAddressClass addrestype %s %s", protocol.c_str(), user.c_str());

  // "GRP:sales" gives the id "sales" as a group. Whether such a group exists is not checked.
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

  // Timing starts behind the prefix cases, so the statistics count only addresses that reach the
  // protocol choice.
  const std::uint64_t start = state_->Now();
  const SolverDatabases d = databases_();
  if (protocol == "VOICE" || protocol == "PHONE" || protocol == "SMS") {
    out.found = FindUserByKeys(user.c_str(), kPhoneKeys, 5, out.id, &out.key, out.isPrivate);
  } else if (protocol == "SMTP") {
    static const char* const kSmtp[] = {"SMTP"};
    // Each spelling runs through both databases before the next is tried, so an upper-case private
    // entry wins over a lower-case shared one.
    out.found = FindUserByKeys(SolveUpper(user).c_str(), kSmtp, 1, out.id, nullptr, out.isPrivate) ||
                FindUserByKeys(SolveLower(user).c_str(), kSmtp, 1, out.id, nullptr, out.isPrivate);
    if (!out.found) {
      for (int database = 0; database < 2 && !out.group; ++database) {
        // Groups are searched by the complete address text as given, not by its user part.
        if (FindObjectIn(d, database, "GROUPATTR", "ADDRESS", address, out.id)) {
          out.group = true;
          out.isPrivate = database == 1;
        }
      }
      if (!out.group) out.isPrivate = false;
    }
  } else if ((!d.node.empty() && protocol == SolveUpper(d.node)) || protocol == "MAILBOX") {
    // Here the user part already is the id; it is taken over without asking the directory.
    out.found = true;
    out.id = user;
  } else {
    for (int database = 0; database < 2 && !out.found; ++database) {
      // Any other protocol is itself the name of the USER key: protocol "FAX" looks for a user
      // whose FAX entry equals the user part.
      if (FindObjectIn(d, database, "USER", protocol.c_str(), user, out.id)) {
        out.found = true;
        out.isPrivate = database == 1;
      }
    }
  }

  // The counters change under the lock, but the trace below works on copies, so no logging happens
  // while other threads wait.
  const std::uint64_t spent = state_->Now() - start;
  std::uint64_t calls = 0, total = 0;
  {
    std::lock_guard g(state_->lock);
    calls = ++state_->calls;
    total = (state_->milliseconds += spent);
  }
  // Calls 30, 60, 90 and so on write a line. The casts are needed because %d expects an int, not a
  // 64-bit number.
  if (calls % 30 == 0)
    GlobalTrace().debug("dba resolving costs %d (total %d from %d)", static_cast<int>(spent), static_cast<int>(total),
                        static_cast<int>(calls));
}

// Looks in the shared database only. A name of 64 or more characters yields an empty list.
std::vector<std::string> AddressSolver::UsersNamed(const std::string& name) {
  std::vector<std::string> ids;
  if (name.empty() || name.size() >= 64) return ids;
  const SolverDatabases d = databases_();
  for (DBA_ValueCursor c(DomainOrNull(d.shared), "USER", "NAME", name.c_str(), nullptr), end; c != end; ++c) {
    // Entries with the same value are neighbours in this index, so the first different name ends
    // the list.
    if (std::string(c->keyvalue) != name) break;
    ids.push_back(c->classvalue);
  }
  return ids;
}

bool AddressSolver::SolveAddressOrName(const char* address, std::string& id, bool& isPrivate, bool& group, bool& list,
                                       std::string* protocol, std::string* user) {
  id.clear();
  isPrivate = group = list = false;
  if (!address) return false;
  CAddress entry;
  // Unsolved addresses are cached too, so a hit may well mean "known to be unsolved"; the final
  // return tells the difference.
  if (state_->CachedAddress(address, entry)) {
    if (protocol) {
      try {
        // The entry lacks protocol and user part, so they are parsed again from the text, still
        // without a directory request.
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
    entry = state_->StoreAddress(address, s);
    if (protocol) *protocol = s.protocol;
    if (user) *user = s.user;
  }
  id = entry.text;
  isPrivate = entry.isPrivate;
  group = entry.group;
  list = entry.list;
  return entry.found || entry.group || entry.list;
}

// Asks the shared database, then the private one. Without a NAME entry the id itself becomes the
// name and the result is false, so a caller can show `name` either way. Both outcomes are cached.
bool AddressSolver::GetRealNameCached(const char* id, std::string& name) {
  name.clear();
  if (!id) return false;
  {
    std::lock_guard g(state_->lock);
    const auto it = state_->userNames.find(id);
    if (it != state_->userNames.end()) {
      name = it->second->text;
      return it->second->a;
    }
  }
  const SolverDatabases d = databases_();
  std::string value;
  const bool found = ReadValueIn(d, 0, "USER", id, "NAME", value) || ReadValueIn(d, 1, "USER", id, "NAME", value);
  auto entry = std::make_unique<CName>();
  entry->text = found ? value : std::string(id);
  entry->a = found;
  name = entry->text;
  std::lock_guard g(state_->lock);
  state_->userNames[id] = std::move(entry);
  return found;
}

// Shares the address cache with SolveAddressOrName. User names come from the name cache as well,
// whereas group and list names are read from the directory at each call.
bool AddressSolver::GetAddressDisplayName(const char* address, std::string& name) {
  name.clear();
  if (!address) return false;
  CAddress entry;
  if (!state_->CachedAddress(address, entry)) {
    SolvedAddress s;
    DbaTrace().debug("Solving adress realname %s", address);
    DbaTrace().debug("2 Solving address %s", address);
    SolveAddress(address, s);
    DbaTrace().debug("2 Solving address end: '%s' mapped to '%s'", address, s.id.c_str());
    entry = state_->StoreAddress(address, s);
  }
  if (entry.found) return GetRealNameCached(entry.text.c_str(), name);
  const SolverDatabases d = databases_();
  if (entry.group) return ReadValueIn(d, entry.isPrivate ? 1 : 0, "GROUPATTR", entry.text, "NAME", name);
  if (entry.list) return ReadValueIn(d, 0, "RUNDATTR", entry.text, "NAME", name);
  return false;
}

// Here the private database goes first, unlike in the other searches. Only hits are cached, so a
// user added later is found without emptying the caches.
bool AddressSolver::SolveRealName(const char* name, std::string& id, bool& isPrivate) {
  id.clear();
  isPrivate = false;
  if (!name) return false;
  {
    std::lock_guard g(state_->lock);
    const auto it = state_->realNames.find(name);
    if (it != state_->realNames.end()) {
      id = it->second->text;
      isPrivate = it->second->a;
      return true;
    }
  }
  // Written on every cache miss, before the directory is asked; "failed" refers to the cache
  // alone.
  DbaTrace().debug("Realname solving of %s failed", name);
  const SolverDatabases d = databases_();
  // Cut to 63 characters because FindObjectIn refuses longer values. The cache key stays the uncut
  // name.
  const std::string text = std::string(name).substr(0, 63);
  for (int database = 1; database >= 0; --database) {
    if (FindObjectIn(d, database, "USER", "NAME", text, id)) {
      isPrivate = database == 1;
      auto entry = std::make_unique<CName>();
      entry->text = id;
      entry->a = isPrivate;
      std::lock_guard g(state_->lock);
      state_->realNames[name] = std::move(entry);
      return true;
    }
  }
  id.clear();
  return false;
}

// Keeps hits and misses in a cache of its own; the address cache is neither read nor filled here.
bool AddressSolver::SolvePhoneNumber(const char* number, std::string& id, bool& isPrivate, std::string* key) {
  id.clear();
  isPrivate = false;
  if (!number) return false;
  {
    std::lock_guard g(state_->lock);
    const auto it = state_->numbers.find(number);
    if (it != state_->numbers.end()) {
      id = it->second->text;
      isPrivate = it->second->a;
      const std::uint32_t k = it->second->value;
      // The stored number is the key's index plus one: 3 gives kPhoneKeys[2], "SMS". 0 stands for
      // no key and gives an empty text.
      if (key) *key = k >= 1 && k <= 5 ? kPhoneKeys[k - 1] : "";
      return it->second->b;
    }
  }
  DbaTrace().debug("Solving number %s", number);
  SolvedAddress s;
  // Written as a VOICE address, the number goes through SolveAddress with its phone keys and
  // statistics.
  SolveAddress(("ZVK:VOICE/" + std::string(number)).c_str(), s);
  auto entry = std::make_unique<CName>();
  entry->text = s.id;
  entry->value = PhoneKeyNumber(s.key);
  entry->a = s.isPrivate;
  entry->b = s.found;
  {
    std::lock_guard g(state_->lock);
    state_->numbers[number] = std::move(entry);
  }
  id = s.id;
  isPrivate = s.isPrivate;
  if (key) *key = s.key;
  return s.found;
}

// The counters and the installed clock survive.
void AddressSolver::RemoveCaches() {
  std::lock_guard g(state_->lock);
  state_->addresses.clear();
  state_->userNames.clear();
  state_->realNames.clear();
  state_->numbers.clear();
}

// Both numbers are read under one lock, so the time belongs to exactly that count of calls.
SolveStatistics AddressSolver::Statistics() {
  std::lock_guard g(state_->lock);
  return {state_->calls, state_->milliseconds};
}

// An empty function brings back the system tick count.
void AddressSolver::SetClock(std::function<std::uint64_t()> clock) {
  std::lock_guard g(state_->lock);
  state_->clock = std::move(clock);
}

}  // namespace dba
