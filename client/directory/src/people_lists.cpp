// People and group lists read from the directory, and the removal of a user from every group.
#include "directory/people_lists.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <utility>

#include "dba/directory.h"
#include "dba/entries.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/platform_services.h"
#include "directory/session.h"
#include "foundation/zyq_client.h"
#include "win32/synch.h"

namespace directory {
namespace {

// Shown between a stored number and its display form in a phone-number list.
constexpr const char* kLocalizedText = "Localized: ";
// Also the step of the loop in DeleteRecordIds, so it must not be 0, and it has to fit the 16-bit
// count passed to DBA_DeleteRecords.
constexpr std::size_t kDeleteBatch = 30;

CZyqClient& ListTrace() {
  // Built on first use; C++ makes this initialization thread-safe, which matters because the list
  // workers trace from their own threads.
  static CZyqClient trace("dba");
  return trace;
}

// The pointer belongs to `domain`, so the string must outlive the call it is passed to. An empty
// name is passed as null.
const char* DomainArg(const std::string& domain) { return domain.empty() ? nullptr : domain.c_str(); }

// The domain of a database; false for the private one when the session names none (the default
// domain would be the public database).
bool DomainOf(int database, std::string& domain) {
  domain = DatabaseOfIndex(database);
  return database == 0 || !domain.empty();
}

// With position 0, rfind can match only at the start, so the rest of the text is not searched.
bool ListStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool ListStartsWithNoCase(const std::string& text, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

std::string SessionTenant() {
  DirectorySession* s = Session();
  // The empty answer, also given without a session, means "no tenant to compare" to the callers.
  return s ? s->Tenant() : std::string();
}

// With the filter on and a session tenant set, only users whose TENANT equals it pass.
bool TenantPasses(bool tenantFilter, const std::string& tenant, const std::string& domain, const std::string& id) {
  if (!tenantFilter || tenant.empty()) return true;
  std::string value;
  // A user whose TENANT can't be read does not pass.
  return ReadObjectValue(domain, "USER", id, "TENANT", value) && value == tenant;
}

// Appends an entry, tells the worker, and asks whether to stop (true: stop).
template <typename Entry>
bool AppendAndCheck(std::vector<Entry>& out, Entry entry, ListWorker* worker) {
  // The entry is stored before the stop is asked for, so the one at which a walk stops is still in
  // the list. The size reported to onEntry includes entries the caller had put there before.
  out.push_back(std::move(entry));
  if (worker && worker->onEntry) worker->onEntry(out.size());
  return ShouldStopFilling(worker);
}

// A walk that ended because nothing more was found, not because a read failed.
bool WalkEnded() { return dba::LastReadOutcome() != dba::ReadOutcome::kFailed; }

// Walks the USER objects in the order of the key's value from the prefix on while the value begins
// with it (bytes compared over the prefix's length). Every object holding a value is visited, also
// several holding the same one. The step's record id guards against a walk that does not move.
enum class Walk { kEnded, kStopped, kFailed };
// classValue and value are both input and output: each find overwrites them with the object found,
// and the next one goes on from there. The visitor gets copies, so it can't disturb the position.
template <typename Visit>
Walk WalkValues(const std::string& domain, const char* key, const std::string& prefix, Visit visit) {
  char classValue[64] = {};
  char value[64] = {};
  // The zeroed last byte keeps the text terminated. Callers hold the prefix to 63 bytes, because a
  // longer one would be cut here but still compared in full below.
  std::strncpy(value, prefix.c_str(), sizeof value - 1);
  T_CORREL record;
  std::uint32_t last = 0;
  while (DBA_DCorrelFindNextObjectA(DomainArg(domain), "USER", classValue, key, value, &record, 1)) {
    if (record.a_id == 0 || record.a_id == last) return Walk::kEnded;
    last = record.a_id;
    // Values come in order, so the first one outside the prefix ends the walk: with "Me", "Meier"
    // and "Meyer" are visited and "Miller" ends it. An empty prefix compares no bytes and lets
    // every value through.
    if (std::strncmp(value, prefix.c_str(), prefix.size()) != 0) return Walk::kEnded;
    if (!visit(std::string(classValue), std::string(value))) return Walk::kStopped;
  }
  // Asked directly after the find that ended the loop, because the outcome is that of the last
  // read.
  return WalkEnded() ? Walk::kEnded : Walk::kFailed;
}

// Walks the keys of an object; `visit(key, value, record)` answers false to stop.
template <typename Visit>
bool WalkObjectKeys(const std::string& domain, const char* className, const std::string& object, Visit visit) {
  // An empty name, or one that would not fit a 64-byte buffer with its terminator, is refused as a
  // failure.
  if (object.empty() || object.size() >= 64) return false;
  char key[16] = {};
  char value[64] = {};
  T_CORREL record;
  std::uint32_t last = 0;
  while (DBA_DCorrelNextObjectKeyA(DomainArg(domain), className, object.c_str(), key, value, &record, 1)) {
    if (record.a_id == 0 || record.a_id == last) return true;
    last = record.a_id;
    // A stop gives false just as a failed read does; a caller that must tell them apart asks
    // ShouldStopFilling again, as WalkGroupDeep does.
    if (!visit(std::string(key), std::string(value), record)) return false;
  }
  return WalkEnded();
}

// Walks the objects of a class that have a key; `visit(classValue)` answers false to stop.
template <typename Visit>
bool WalkObjectsWithKey(const std::string& domain, const char* className, const char* key, Visit visit) {
  char classValue[64] = {};
  char value[64] = {};
  T_CORREL record;
  std::uint32_t last = 0;
  // Both buffers start empty, so the walk begins at the first object of the class, and each step
  // continues from the object last written to them.
  while (DBA_DCorrelNextObjectWithKeyA(DomainArg(domain), className, classValue, key, value, &record, 1)) {
    if (record.a_id == 0 || record.a_id == last) return true;
    last = record.a_id;
    if (!visit(std::string(classValue))) return false;
  }
  return WalkEnded();
}

std::string NameOr(const std::string& domain, const char* className, const std::string& object,
                   const std::string& fallback) {
  std::string name;
  // A stored but empty NAME counts as missing, so lists don't show blank entries.
  return ReadObjectValue(domain, className, object, "NAME", name) && !name.empty() ? name : fallback;
}

}  // namespace

// ---- Workers -------------------------------------------------------------------------------------

ListWorker::ListWorker() : stop_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
ListWorker::~ListWorker() = default;
void ListWorker::RequestStop() {
  // The event is created as manual-reset, so it stays set and every later check sees the stop, not
  // just the first.
  if (stop_) SetEvent(stop_.get());
}
// A timeout of 0 only polls the event, so the check never holds up the walk.
bool ListWorker::StopRequested() const { return stop_ && WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0; }

bool ShouldStopFilling(const ListWorker* worker) {
  // The worker may be null when a list is filled directly by its caller; then only a logout ends
  // the filling early.
  if (worker && worker->StopRequested()) return true;
  DirectorySession* s = Session();
  return s && s->LogoutBegun();
}

// The key is taken by value and kept as a member, since the thread reads it after the caller's
// string may be gone.
ThreadGetAllPeopleNames::ThreadGetAllPeopleNames(char first, char last, int database, bool tenantFilter,
                                                 std::string key)
    : first_(first), last_(last), database_(database), tenantFilter_(tenantFilter), key_(std::move(key)) {}
ThreadGetAllPeopleNames::~ThreadGetAllPeopleNames() {
  // The thread works on this object's members, so it must have ended before they are destroyed.
  // Stopping first keeps the join from waiting for the complete walk.
  RequestStop();
  Join();
}
void ThreadGetAllPeopleNames::Start() {
  // A second Start before Join does nothing. After Join the thread is no longer joinable, so a
  // further Start would walk again and append to entries_.
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    // No lock is taken around entries_ here, so the owner should read the result only after Join
    // has returned.
    complete_ = GetAllPeopleNames(first_, last_, entries_, database_, tenantFilter_, key_.c_str(), this);
  });
}
bool ThreadGetAllPeopleNames::Join() {
  // A repeated Join, or one without a Start, skips the wait and just gives the value of complete_.
  if (thread_.joinable()) thread_.join();
  return complete_;
}

ThreadGetAllNamesOfGroup::ThreadGetAllNamesOfGroup(int kind, std::string group, bool deep, bool tenantFilter)
    : kind_(kind), group_(std::move(group)), deep_(deep), tenantFilter_(tenantFilter) {}
ThreadGetAllNamesOfGroup::~ThreadGetAllNamesOfGroup() {
  // Same order as in ThreadGetAllPeopleNames: the stop request has to come before the wait.
  RequestStop();
  Join();
}
void ThreadGetAllNamesOfGroup::Start() {
  if (thread_.joinable()) return;
  // The group is a member for the same reason as the key above; the arguments live as long as the
  // thread because the destructor joins it.
  thread_ = std::thread(
      [this] { complete_ = GetNamesOfGroupForWorker(kind_, group_, deep_, tenantFilter_, this, entries_); });
}
bool ThreadGetAllNamesOfGroup::Join() {
  if (thread_.joinable()) thread_.join();
  return complete_;
}

// ---- People --------------------------------------------------------------------------------------

bool GetAllPeopleNames(char first, char last, std::vector<UserNameId>& out, int database, bool tenantFilter,
                       const char* key, ListWorker* worker) {
  ListTrace().debug("dba_GetAllPeopleNames");
  std::string domain;
  if (!key || !*key || !DomainOf(database, domain)) return false;
  // Either bit of 0x600 makes the key count as a phone key, which changes both the prefixes
  // searched and the value shown.
  const bool phone = (dba::KeyFlags(key, "USER") & 0x600) != 0;
  const bool nameKey = std::strcmp(key, "NAME") == 0;
  // Tenant and user name are read once, so all entries of this list are judged and formatted
  // alike.
  const std::string tenant = SessionTenant();
  DirectorySession* session = Session();
  const std::string user = session ? session->UserName() : std::string();
  Walk result = Walk::kEnded;
  auto visit = [&](const std::string& id, const std::string& value) {
    // A user who is filtered out must still ask for the stop; otherwise a long run of such users
    // would leave the request unnoticed.
    if (!TenantPasses(tenantFilter, tenant, domain, id)) return !ShouldStopFilling(worker);
    UserNameId entry;
    entry.userId = id;
    entry.isPrivate = database == 1;
    entry.value = value;
    if (nameKey) {
      entry.name = value;
    } else {
      ReadObjectValue(domain, "USER", id, "NAME", entry.name);
      // The stored number stays in front: "+4930123" becomes "+4930123", four spaces, "Localized:
      // " and the number as localized for the session's user.
      if (phone) entry.value += std::string("    ") + kLocalizedText + LocalizeNumberForUser(value, user);
    }
    return !AppendAndCheck(out, std::move(entry), worker);
  };
  // Going through unsigned char keeps characters above 127 positive, and the wider counter can
  // pass 255, so the loop also ends when `last` is the highest character. A range with first above
  // last finds nothing and succeeds.
  const unsigned from = static_cast<unsigned char>(first), to = static_cast<unsigned char>(last);
  for (unsigned c = from; c <= to && result != Walk::kStopped; ++c) {
    const char ch = static_cast<char>(c);
    std::vector<std::string> prefixes;
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      // Phone values are searched with their leading plus: '4' looks for "+4" with a phone key and
      // for "4" with others.
      prefixes.push_back(phone ? std::string("+") + ch : std::string(1, ch));
    } else {
      // One letter can stand for several starting characters, each walked as a prefix of its own.
      for (char letter : LetterCharacters(ch)) prefixes.emplace_back(1, letter);
    }
    for (const std::string& prefix : prefixes) {
      const Walk w = WalkValues(domain, key, prefix, visit);
      // A failed prefix is remembered while the remaining ones are still read, and a later success
      // does not erase it. A stop replaces it and ends both loops.
      if (w != Walk::kEnded) result = w;
      if (w == Walk::kStopped) break;
    }
  }
  ListTrace().debug("dba_GetAllPeopleNames end. entries:%d", static_cast<int>(out.size()));
  return result == Walk::kEnded;
}

bool SearchPeopleNames(const std::string& prefix, std::vector<UserNameId>& out, int database, bool tenantFilter,
                       const char* key, ListWorker* worker) {
  std::string domain;
  // 63 is the longest prefix that WalkValues can hold together with its terminator.
  if (prefix.size() > 63 || !key || !*key || !DomainOf(database, domain)) return false;
  const std::string tenant = SessionTenant();
  return WalkValues(domain, key, prefix, [&](const std::string& id, const std::string& value) {
           if (!TenantPasses(tenantFilter, tenant, domain, id)) return !ShouldStopFilling(worker);
           UserNameId entry;
           // The value found becomes the name even when the key is not NAME; unlike
           // GetAllPeopleNames, no separate name is read and entry.value is not set.
           entry.name = value;
           entry.userId = id;
           entry.isPrivate = database == 1;
           return !AppendAndCheck(out, std::move(entry), worker);
         }) == Walk::kEnded;
}

bool GetPeopleNamesOfGroup(std::vector<UserNameId>& out, const std::string& group, bool tenantFilter,
                           ListWorker* worker) {
  ListTrace().debug("dba_GetPeopleNamesOfUserGroup %s", group.c_str());
  const std::string domain = DatabaseOfIndex(0);
  const std::string tenant = SessionTenant();
  // The visitor answers false both at the end of the group and on a stop, and WalkValues reports
  // kStopped for both. This flag tells them apart.
  bool stopped = false;
  Walk walk = Walk::kFailed;
  if (!group.empty() && group.size() < 64)
    walk = WalkValues(domain, "GROUP", group, [&](const std::string& id, const std::string& value) {
      // The walk goes by prefix, so for "Sales" it would also run into "Sales North"; the first
      // differing value ends it.
      if (value != group) return false;  // past the group's users
      if (!TenantPasses(tenantFilter, tenant, domain, id)) return !(stopped = ShouldStopFilling(worker));
      UserNameId entry;
      ReadObjectValue(domain, "USER", id, "NAME", entry.name);
      entry.value = group;
      entry.userId = id;
      return !(stopped = AppendAndCheck(out, std::move(entry), worker));
    });
  // kStopped without the flag means that the group was read to its end. An empty or too long group
  // name leaves kFailed and gives false.
  const bool ok = !stopped && walk != Walk::kFailed;
  ListTrace().debug("dba_GetPeopleNamesOfUserGroup %s end, entries: %d", group.c_str(), static_cast<int>(out.size()));
  return ok;
}

bool GetGroupMemberNames(std::vector<UserNameId>& out, const std::string& group, bool isPrivate, bool tenantFilter,
                         ListWorker* worker) {
  const int database = isPrivate ? 1 : 0;
  std::string domain;
  if (!DomainOf(database, domain)) return false;
  const std::string publicDomain = DatabaseOfIndex(0);
  const std::string tenant = SessionTenant();
  // Each member once: those the array held before, and those this walk added.
  std::set<std::string> known;
  for (const UserNameId& e : out) known.insert(e.userId);
  return WalkObjectKeys(domain, "GROUP", group, [&](const std::string& key, const std::string& member,
                                                      const T_CORREL&) {
    // Nested groups are not members here; GetNestedGroups collects them and WalkGroupDeep descends
    // into them.
    if (member.empty() || ListStartsWith(member, "GRP:") || ListStartsWith(member, "PGRP:")) return true;
    // The set holds the member text as stored, so an id and an address count as different members.
    if (!known.insert(member).second) return true;
    UserNameId entry;
    entry.value = key;
    entry.userId = member;
    entry.isPrivate = isPrivate;
    if (ListStartsWithNoCase(member, "ZVK:")) {
      entry.address = true;
      std::string id;
      bool userPrivate = false, isGroup = false, isList = false;
      // An address counts as a user only if it solves to an id that is neither a group nor a list.
      // Otherwise the address text itself serves as the name. entry.userId keeps the address in
      // both cases.
      const bool solved = SolveAddressOrName(member.c_str(), id, userPrivate, isGroup, isList);
      const bool user = solved && !isGroup && !isList && !id.empty();
      const std::string userDomain = DatabaseOfIndex(userPrivate ? 1 : 0);
      if (user && !TenantPasses(tenantFilter, tenant, userDomain, id)) return !ShouldStopFilling(worker);
      entry.name = user ? NameOr(userDomain, "USER", id, member) : member;
    } else {
      if (!TenantPasses(tenantFilter, tenant, domain, member)) return !ShouldStopFilling(worker);
      // A private group can hold users of the public directory, so the name is looked up there
      // when the private one has none.
      if (!ReadObjectValue(domain, "USER", member, "NAME", entry.name) && isPrivate)
        ReadObjectValue(publicDomain, "USER", member, "NAME", entry.name);
      if (entry.name.empty()) entry.name = member;
    }
    return !AppendAndCheck(out, std::move(entry), worker);
  });
}

namespace {
// Goes depth first: nested groups are walked before the group's own members. The flag is part of
// the key because a private and a public group may share a name. If A holds B and B holds A, the
// second visit to A returns at once and adds nothing.
bool WalkGroupDeep(std::vector<UserNameId>& out, const std::string& group, bool isPrivate, bool tenantFilter,
                   ListWorker* worker, std::set<std::pair<bool, std::string>>& walked) {
  if (!walked.insert({isPrivate, group}).second) return true;  // already walked in this call
  std::vector<Group> nested;
  bool ok = GetNestedGroups(nested, group, isPrivate ? 1 : 0);
  for (const Group& g : nested) {
    if (ShouldStopFilling(worker)) return false;
    if (!WalkGroupDeep(out, g.name, g.isPrivate != 0, tenantFilter, worker, walked)) {
      // False may mean a stop or a failed read. A stop ends everything; a failure only marks the
      // result, and the other nested groups are still read.
      if (ShouldStopFilling(worker)) return false;
      ok = false;
    }
  }
  // The call stands before `ok`, so the group's own members are listed even if a nested group
  // failed.
  return GetGroupMemberNames(out, group, isPrivate, tenantFilter, worker) && ok;
}
}  // namespace

bool GetGroupMemberNamesDeep(std::vector<UserNameId>& out, const std::string& group, bool isPrivate,
                             bool tenantFilter, ListWorker* worker) {
  // The set lasts for one call. Users belonging to several of the groups still appear once,
  // because GetGroupMemberNames takes the entries already in `out` as known.
  std::set<std::pair<bool, std::string>> walked;
  return WalkGroupDeep(out, group, isPrivate, tenantFilter, worker, walked);
}

bool GetNamesOfGroupForWorker(int kind, const std::string& group, bool deep, bool tenantFilter, ListWorker* worker,
                              std::vector<UserNameId>& out) {
  // Kind 16 goes by the GROUP value of the users and has no nesting, so `deep` and the private
  // flag play no part. For the rest, 18 selects the private database and any other kind the public
  // one.
  if (kind == 16) return GetPeopleNamesOfGroup(out, group, tenantFilter, worker);
  const bool isPrivate = kind == 18;
  return deep ? GetGroupMemberNamesDeep(out, group, isPrivate, tenantFilter, worker)
              : GetGroupMemberNames(out, group, isPrivate, tenantFilter, worker);
}

// ---- Groups --------------------------------------------------------------------------------------

bool GetAllGroups(std::vector<Group>& out) {
  const std::string domain = DatabaseOfIndex(0);
  return WalkObjectsWithKey(domain, "USER", "ISGROUP", [&](const std::string& id) {
    // The group is a USER object, so its id serves as the group name and, without a NAME, as the
    // display name too.
    out.push_back({kGroupUser, 0, id, NameOr(domain, "USER", id, id), 1});
    return true;
  });
}

bool GetAllDistributionLists(std::vector<Group>& out) {
  const std::string domain = DatabaseOfIndex(0);
  return WalkObjectsWithKey(domain, "RUND", "GLIST", [&](const std::string& list) {
    // The list is found in class RUND, but its display name is kept in RUNDATTR under the same
    // object name.
    out.push_back({kGroupList, 0, list, NameOr(domain, "RUNDATTR", list, list), 1});
    return true;
  });
}

bool GetMainGroups(std::vector<Group>& out, bool isPrivate, bool tenantFilter) {
  ListTrace().debug("Getting main %s groups", isPrivate ? "private" : "");
  std::string domain;
  if (!DomainOf(isPrivate ? 1 : 0, domain)) return false;
  const std::string tenant = SessionTenant();
  char classValue[64] = {};
  char value[64] = {};
  T_CORREL record;
  std::uint32_t last = 0;
  // A loop of its own, as WalkValues is tied to the USER class. It follows the same rules: empty
  // buffers start at the first name, and the record id guards against standing still.
  while (DBA_DCorrelFindNextObjectA(DomainArg(domain), "GROUPATTR", classValue, "NAME", value, &record, 1)) {
    // Leaves only the loop, so the skill flags below are still set.
    if (record.a_id == 0 || record.a_id == last) break;
    last = record.a_id;
    // The id was noted before this, so skipped objects also count as steps for the guard. The '#'
    // is the mark that AccessListObject puts in front.
    if (classValue[0] == '#') continue;  // access lists and right groups
    if (tenantFilter && !tenant.empty()) {
      std::string t;
      // With the filter active, a group without a TENANT value is left out.
      if (!ReadObjectValue(domain, "GROUPATTR", classValue, "TENANT", t) || t != tenant) continue;
    }
    out.push_back({kGroupAttribute, static_cast<std::uint8_t>(isPrivate), classValue, value, 1});
  }
  // Must be taken before the skill loop, whose own reads would replace the last outcome.
  const bool ok = WalkEnded();
  if (!isPrivate)
    for (Group& g : out) {
      std::string skill;
      // The loop covers entries that `out` held before as well, so private groups, user groups and
      // lists have to be passed over. Having a SKILL value is enough; its content is not looked
      // at.
      if (!g.isPrivate && !(g.flags & (kGroupUser | kGroupList)) &&
          ReadObjectValue(domain, "GROUPATTR", g.name, "SKILL", skill))
        g.flags |= kGroupSkill;
    }
  ListTrace().debug("Getting main groups end");
  return ok;
}

bool GetNestedGroups(std::vector<Group>& out, const std::string& group, int database) {
  std::string domain;
  if (!DomainOf(database, domain)) return false;
  return WalkObjectKeys(domain, "GROUP", group, [&](const std::string& key, const std::string& value,
                                                      const T_CORREL&) {
    if (key.empty() || key[0] != 'G') return true;
    // The prefix, not the database being walked, decides where the nested group lives: "GRP:Team"
    // is public and "PGRP:Team" private. A bare prefix without a name is ignored.
    if (ListStartsWith(value, "GRP:") && value.size() > 4)
      out.push_back({kGroupNested, 0, value.substr(4), {}, 1});
    else if (ListStartsWith(value, "PGRP:") && value.size() > 5)
      out.push_back({kGroupNested, 1, value.substr(5), {}, 1});
    return true;
  });
}

bool GetNestedGroupsWithNames(std::vector<Group>& out, const std::string& group, int database, bool names) {
  // Entries from before the call keep their display names; only those appended from this index on
  // are given one.
  const std::size_t before = out.size();
  const bool ok = GetNestedGroups(out, group, database);
  if (names)
    for (std::size_t i = before; i < out.size(); ++i)
      out[i].displayName = NameOr(DatabaseOfIndex(out[i].isPrivate), "GROUPATTR", out[i].name, out[i].name);
  return ok;
}

// ---- Access lists --------------------------------------------------------------------------------

std::string AccessListObject(const std::string& className, const std::string& classValue) {
  if (className.empty()) return {};
  // For class "RUND", the value "Sales" gives "#RUND-Sales", while an empty value or "-" gives
  // "#RUND", the list of the class itself.
  std::string object = "#" + className;
  if (!classValue.empty() && classValue != "-") object += "-" + classValue;
  // A name too long for the 64-byte buffers is given up rather than cut, as a cut one could match
  // the list of another object.
  return object.size() < 64 ? object : std::string();
}

bool GetNamedObjectsWithKey(const std::string& className, const std::string& key,
                            std::vector<std::pair<std::string, std::string>>& out, bool keyAsName) {
  // Unlike the group lists above, which append, this one starts afresh.
  out.clear();
  const std::string domain = DatabaseOfIndex(0);
  return WalkObjectsWithKey(domain, className.c_str(), key.c_str(), [&](const std::string& object) {
    std::string name;
    // An object without a usable name is listed under its own id if keyAsName is set, and
    // otherwise left out.
    if (ReadObjectValue(domain, className.c_str(), object, "NAME", name) && !name.empty())
      out.emplace_back(object, name);
    else if (keyAsName)
      out.emplace_back(object, object);
    return true;
  });
}

bool GetObjectAccessList(const std::string& className, const std::string& classValue, std::vector<ACCESSOBJECT>& out) {
  out.clear();
  out.reserve(10);
  const std::string object = AccessListObject(className, classValue);
  if (object.empty()) return false;
  const std::string domain = DatabaseOfIndex(0);
  return WalkObjectKeys(domain, "GROUP", object, [&](const std::string& key, const std::string& value,
                                                       const T_CORREL&) {
    ACCESSOBJECT entry;
    entry.keyName = key;
    // A dynamic group is written with the key of a user ("A9000001"), a group with "G" first.
    bool letterFirst = true;
    // A dynamic group keeps its marker in `name`, while "GRP:" is removed below. For
    // "$GROUP:Sales" the name stays whole and the display name falls back to "$Sales".
    if (ListStartsWith(value, "$GROUP:")) {
      const std::string group = value.substr(7);
      entry.group = 1;
      entry.name = value;
      entry.displayName = NameOr(domain, "GROUPATTR", group, "$" + group);
    } else if (ListStartsWith(value, "GRP:")) {
      const std::string group = value.substr(4);
      entry.group = 1;
      entry.name = group;
      entry.displayName = NameOr(domain, "GROUPATTR", group, group);
      letterFirst = false;
    } else if (value == "$OWNER") {
      entry.name = entry.displayName = value;
    } else {
      entry.name = value;
      // The read can succeed with an empty name, so both cases fall back to the stored value.
      if (!GetUserField(value.c_str(), "NAME", entry.displayName) || entry.displayName.empty())
        entry.displayName = value;
    }
    const std::size_t at = letterFirst ? 0 : 1;
    const char letter = key.size() > at ? key[at] : 0;
    // The key "A9000001" gives 'A' from its first character; for a group, "GR000012" gives 'R'
    // from its second. Any other letter, or a key too short, gives 0, and the entry is still
    // listed.
    entry.access = letter == 'A' || letter == 'R' || letter == 'W' ? letter : 0;
    out.push_back(std::move(entry));
    return true;
  });
}

// ---- Removal -------------------------------------------------------------------------------------

bool RemoveFromAllGroups(const std::string& userId) {
  if (userId.empty() || userId.size() >= 64) return false;
  // Ids are only collected during the walks and deleted at the end, so no walk continues from a
  // record that has just been removed.
  std::vector<std::uint32_t> ids;
  bool walked = true;
  for (int database : {0, 1}) {
    std::string domain;
    // Without a private database there is nothing to remove there, so it is skipped and not
    // counted as a failure.
    if (!DomainOf(database, domain)) continue;
    char classValue[64] = {};
    char key[16] = {};
    T_CORREL record;
    std::uint32_t last = 0;
    // The value stays fixed to the user while classValue and key move on, which finds the user's
    // entries across the GROUP objects without reading each group.
    while (DBA_DCorrelNextValueEntryA(DomainArg(domain), "GROUP", classValue, key, userId.c_str(), &record, 1)) {
      if (record.a_id == 0 || record.a_id == last) break;
      last = record.a_id;
      ids.push_back(record.a_id);
    }
    // Once false, it stays false, so a failure in the first database is not hidden by success in
    // the second.
    walked = walked && WalkEnded();
  }
  const std::string domain = DatabaseOfIndex(0);
  std::vector<std::string> lists;
  // The walk stands to the left of `&& walked`, so it runs even after an earlier failure. The list
  // names are gathered first and their entries read afterwards, which keeps the two walks apart.
  walked = WalkObjectsWithKey(domain, "RUND", "GLIST", [&](const std::string& list) {
             lists.push_back(list);
             return true;
           }) && walked;
  for (const std::string& list : lists)
    walked = WalkObjectKeys(domain, "GLIST", list, [&](const std::string&, const std::string& address,
                                                        const T_CORREL& record) {
               SolvedAddress solved;
               SolveAddress(address.c_str(), solved);
               // Lists hold addresses instead of user ids, so each one is solved and the resulting
               // id compared.
               if (solved.found && solved.id == userId) ids.push_back(record.a_id);
               return true;
             }) && walked;
  // What was found is deleted even when a walk failed; the answer says that some may be left.
  return DeleteRecordIds(ids) && walked;
}

bool DeleteRecordIds(const std::vector<std::uint32_t>& ids) {
  for (std::size_t at = 0; at < ids.size(); at += kDeleteBatch) {
    // With 70 ids the batches are 30, 30 and 10; an empty vector makes no call and succeeds.
    const std::size_t count = std::min(kDeleteBatch, ids.size() - at);
    // The first failing batch ends the deletion: earlier batches stay deleted and later ones are
    // not tried.
    if (!DBA_DeleteRecords(1, static_cast<std::uint16_t>(count), ids.data() + at)) return false;
  }
  return true;
}

}  // namespace directory
