#include "client_addressing/dba_directory.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/record_pages.h"

namespace veldra::addressing {

namespace {

std::string DbaField(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

constexpr std::uint16_t kDbaVisible = 1;  // deleted entries stay hidden
// Up to this many records a range is read by cursor steps: a record answered in memory costs a
// small fraction of a result file.
constexpr std::size_t kFewRecords = 8;

}  // namespace

DbaDirectory::DbaDirectory(DbaDirectoryConfig config)
    : config_(std::move(config)),
      solver_([this] { return dba::SolverDatabases{config_.sharedDomain, config_.privateDomain, config_.sessionNode}; }) {}

void DbaDirectory::BeginForeground() {
  std::lock_guard lock(priorityMutex_);
  ++foreground_;
}

void DbaDirectory::EndForeground() {
  std::lock_guard lock(priorityMutex_);
  if (--foreground_ == 0) {
    lastForeground_ = std::chrono::steady_clock::now();
    foregroundDone_.notify_all();
  }
}

class DbaDirectory::ForegroundCall {
 public:
  explicit ForegroundCall(DbaDirectory& d) : d_(d) { d_.BeginForeground(); }
  ~ForegroundCall() { d_.EndForeground(); }
  ForegroundCall(const ForegroundCall&) = delete;
  ForegroundCall& operator=(const ForegroundCall&) = delete;

 private:
  DbaDirectory& d_;
};

bool DbaDirectory::Yield(const std::atomic<bool>* stop) {
  if (!stop) return false;
  std::unique_lock lock(priorityMutex_);
  // A stop is signalled without the lock: wake up now and then to see it.
  constexpr auto kLook = std::chrono::milliseconds(20);
  for (;;) {
    if (stop->load()) return true;
    if (foreground_ > 0) {
      foregroundDone_.wait_for(lock, kLook);
      continue;
    }
    // A page in flight would hold up the next key's request for milliseconds: while keys follow
    // each other closely, the search waits for a short pause.
    const auto now = std::chrono::steady_clock::now();
    const auto quiet = lastForeground_ + config_.foregroundPause;
    if (lastForeground_ == std::chrono::steady_clock::time_point{} || now >= quiet) return false;
    foregroundDone_.wait_until(lock, std::min(quiet, now + kLook));
  }
}

std::map<std::string, std::string> DbaDirectory::ReadObject(const std::string& domain, const char* className,
                                                            const std::string& id) const {
  std::map<std::string, std::string> values;
  if (domain.empty() || id.empty() || id.size() >= dba::kClassValueSize) return values;
  // All entries of the object in one request (a user has a few dozen keys at most).
  std::vector<T_CORREL> records(256);
  auto count = static_cast<std::uint32_t>(records.size());
  if (!DBA_DCorrelReadObjectA(domain.c_str(), className, id.c_str(), nullptr, records.data(), &count, kDbaVisible))
    return values;
  for (std::uint32_t i = 0; i < count; ++i)
    values[DbaField(records[i].keyname, sizeof records[i].keyname)] =
        DbaField(records[i].keyvalue, sizeof records[i].keyvalue);
  return values;
}

std::optional<std::string> DbaDirectory::CachedTenant(const std::string& id, bool& known) {
  std::lock_guard lock(tenantMutex_);
  auto t = tenants_.find(id);
  known = t != tenants_.end();
  return known ? t->second : std::nullopt;
}

std::optional<std::string> DbaDirectory::TenantOf(const std::string& id, const std::atomic<bool>* stop) {
  bool known = false;
  if (auto t = CachedTenant(id, known); known) return t;
  if (Yield(stop)) return std::nullopt;
  char value[64] = {};
  T_CORREL r{};
  if (!DBA_DCorrelReadEntryA(config_.sharedDomain.c_str(), "USER", id.c_str(), "TENANT", value, &r, kDbaVisible)) {
    // A user without the key is one; a failed read is tried again next time.
    if (dba::LastReadOutcome() == dba::ReadOutcome::kAbsent) {
      std::lock_guard lock(tenantMutex_);
      tenants_.emplace(id, std::nullopt);
    }
    return std::nullopt;
  }
  std::string tenant = DbaField(value, sizeof value);
  std::lock_guard lock(tenantMutex_);
  tenants_.emplace(id, tenant);
  return tenant;
}

dba::PagedRange DbaDirectory::KeyRange(bool privateDb, std::uint16_t index, const char* key,
                                       const std::string& valuePrefix) const {
  dba::PagedRange range;
  range.index = index;
  range.key = dba::KeyNameRangeKey(index, Domain(privateDb).c_str(), "USER", key, valuePrefix.c_str(),
                                   &range.match_length);
  range.mask = kDbaVisible;
  range.page_size = config_.pageRecords ? config_.pageRecords : 1;
  return range;
}

bool DbaDirectory::LoadTenants(const std::atomic<bool>* stop) {
  {
    std::lock_guard lock(tenantMutex_);
    if (tenantsWalked_) return true;
  }
  if (config_.sharedDomain.empty() || Yield(stop)) return false;
  // Every TENANT entry in object order; each page goes into the cache as it comes, so that a
  // stopped or failed read keeps what it got.
  bool stopped = false;
  const bool complete = dba::ReadPages(KeyRange(false, dba::kIndexKeyObject, "TENANT", {}),
                                       [&](const std::vector<T_CORREL>& page) {
    {
      std::lock_guard lock(tenantMutex_);
      for (const T_CORREL& r : page)
        tenants_.insert_or_assign(DbaField(r.classvalue, sizeof r.classvalue), DbaField(r.keyvalue, sizeof r.keyvalue));
    }
    stopped = Yield(stop);
    return !stopped;
  });
  if (!complete || stopped) return false;
  std::lock_guard lock(tenantMutex_);
  tenantsWalked_ = true;
  return true;
}

std::vector<SearchHit> DbaDirectory::PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                                    std::size_t limit, const std::atomic<bool>* stop) {
  std::vector<SearchHit> hits;
  const std::string& domain = Domain(privateDb);
  if (domain.empty() || prefix.empty() || prefix.size() >= 63 || limit == 0) return hits;
  const std::string text(prefix);
  std::optional<ForegroundCall> foreground;
  if (!stop) foreground.emplace(*this);
  if (Yield(stop)) return hits;
  const bool checked = !privateDb && !tenant.empty();
  if (limit <= kFewRecords && !stop) return UsersByKeyPrefix(privateDb, config_.key, prefix, tenant, limit);
  // A background search reads all tenants at once (a few pages) rather than one per hit.
  if (checked && stop && !LoadTenants(stop) && stop->load()) return hits;
  // The range of the values that begin with the prefix, in value order.
  dba::PagedRange range = KeyRange(privateDb, dba::kIndexKeyValue, config_.key.c_str(), text);
  if (limit < range.page_size) range.first_page = static_cast<std::uint16_t>(limit);
  dba::ReadPages(range, [&](const std::vector<T_CORREL>& page) {
    if (stop && stop->load()) return false;  // a page that came with the stop goes unread
    for (const T_CORREL& r : page) {
      const std::string id = DbaField(r.classvalue, sizeof r.classvalue);
      if (checked) {
        auto t = TenantOf(id, stop);
        if (!t || *t != tenant) continue;
      }
      hits.push_back({DbaField(r.keyvalue, sizeof r.keyvalue), id, privateDb});
      if (hits.size() >= limit) return false;
    }
    return !Yield(stop);
  });
  return hits;
}

std::vector<SearchHit> DbaDirectory::UsersByKeyPrefix(bool privateDb, std::string_view key, std::string_view prefix,
                                                      std::string_view tenant, std::size_t limit) {
  std::vector<SearchHit> hits;
  const std::string& domain = Domain(privateDb);
  if (domain.empty() || key.empty() || prefix.empty() || prefix.size() >= 63 || limit == 0) return hits;
  const std::string text(prefix), field(key);
  ForegroundCall foreground(*this);
  const bool checked = !privateDb && !tenant.empty();
  // The completion wants the first value or two: a few cursor steps answered in memory cost less
  // than one result file.
  const auto match = static_cast<std::uint32_t>(96 + text.size());
  for (DBA_ValueCursor c(match, domain.c_str(), "USER", field.c_str(), text.c_str(), nullptr);
       !c.AtEnd() && hits.size() < limit; ++c) {
    const std::string id = DbaField(c->classvalue, sizeof c->classvalue);
    if (checked) {
      auto t = TenantOf(id, nullptr);
      if (!t || *t != tenant) continue;
    }
    hits.push_back({DbaField(c->keyvalue, sizeof c->keyvalue), id, privateDb});
  }
  return hits;
}

void DbaDirectory::WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit,
                             const std::atomic<bool>* stop) {
  const std::string& domain = Domain(privateDb);
  if (domain.empty() || Yield(stop)) return;
  // The tenants first (once a session), so that the walk of the names asks nothing more; without
  // all of them a user whose tenant is not known is skipped rather than read on its own.
  const bool walked = privateDb || LoadTenants(stop);
  if (Yield(stop)) return;
  dba::ReadPages(KeyRange(privateDb, dba::kIndexKeyObject, config_.key.c_str(), {}),
                 [&](const std::vector<T_CORREL>& page) {
    if (stop && stop->load()) return false;
    for (const T_CORREL& c : page) {
      DirectoryRecord r;
      r.objectId = DbaField(c.classvalue, sizeof c.classvalue);
      r.name = DbaField(c.keyvalue, sizeof c.keyvalue);
      if (!privateDb) {
        bool known = false;
        std::optional<std::string> t = CachedTenant(r.objectId, known);
        // A user added since the tenants were read is read on its own.
        if (!known && walked) t = TenantOf(r.objectId, stop);
        r.tenantReadable = t.has_value();
        if (t) r.tenant = std::move(*t);
      }
      if (!visit(r)) return false;
    }
    return !Yield(stop);
  });
}

void DbaDirectory::WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) {
  const std::string& domain = Domain(privateDb);
  if (domain.empty()) return;
  // Every entry of the class in object order: the entries of one object come together.
  dba::PagedRange range;
  range.index = dba::kIndexObject;
  T_CORREL position;
  std::strncpy(position.domain, domain.c_str(), dba::kDomainSize - 1);
  std::strncpy(position.classname, "USER", dba::kClassNameSize - 1);
  range.key = dba::RecordKey(dba::kIndexObject, position);
  range.match_length = static_cast<std::uint16_t>(dba::kDomainSize + dba::kClassNameSize);
  range.mask = kDbaVisible;
  range.page_size = config_.pageRecords ? config_.pageRecords : 1;
  ContactRecord current;
  bool ended = false;
  dba::ReadPages(range, [&](const std::vector<T_CORREL>& page) {
    for (const T_CORREL& c : page) {
      const std::string id = DbaField(c.classvalue, sizeof c.classvalue);
      if (id != current.key) {
        if (!current.key.empty() && !visit(current)) {
          ended = true;
          return false;
        }
        current = ContactRecord{id, {}};
      }
      current.values[DbaField(c.keyname, sizeof c.keyname)] = DbaField(c.keyvalue, sizeof c.keyvalue);
    }
    return true;
  });
  if (!ended && !current.key.empty()) visit(current);
}

bool DbaDirectory::IsNumberField(std::string_view key) {
  const std::string base(ServiceKeyBase(key));
  if (dba::KeyFlags(base.c_str(), "USER") & (dba::kKeyCompanion | 0x400)) return true;
  for (const char* k : {"PHONE", "PRIVTEL", "GSM", "SMS", "VOICE", "FAXG3", "FAXG4"})
    if (base == k) return true;
  return false;
}

std::string DbaDirectory::DisplayNumber(std::string_view stored) {
  return config_.displayNumber ? config_.displayNumber(stored) : std::string(stored);
}

std::string DbaDirectory::NormalizeNumber(std::string_view number) {
  return config_.normalizeNumber ? config_.normalizeNumber(number) : std::string(number);
}

std::optional<DirectoryUser> DbaDirectory::FindByName(std::string_view name, bool ask) {
  ForegroundCall foreground(*this);
  if (name.empty()) return std::nullopt;
  const std::string text(name);
  // Asked, several shared users of the name: the one the user chooses.
  if (ask && config_.chooseName) {
    const std::vector<std::string> ids = solver_.UsersNamed(text);
    if (ids.size() > 1) {
      const std::string chosen = config_.chooseName(ids);
      if (chosen.empty()) return std::nullopt;
      auto values = ReadObject(config_.sharedDomain, "USER", chosen);
      if (values.empty()) return std::nullopt;
      return DirectoryUser{chosen, std::move(values)};
    }
  }
  std::string id;
  bool isPrivate = false;
  if (!solver_.SolveRealName(text.c_str(), id, isPrivate)) return std::nullopt;
  auto values = ReadObject(Domain(isPrivate), "USER", id);
  if (values.empty()) return std::nullopt;  // gone since it was solved
  return DirectoryUser{id, std::move(values)};
}

std::optional<DirectoryUser> DbaDirectory::FindUserId(std::string_view id) {
  ForegroundCall foreground(*this);
  auto values = ReadObject(config_.sharedDomain, "USER", std::string(id));
  if (values.empty()) return std::nullopt;
  return DirectoryUser{std::string(id), std::move(values)};
}

std::optional<std::string> DbaDirectory::FindGroup(std::string_view name, GroupKind kind) {
  ForegroundCall foreground(*this);
  const bool privateDb = kind == GroupKind::PrivateGroup;
  // The display names of groups and lists are kept with their attributes.
  const char* cls = kind == GroupKind::DistributionList ? "RUNDATTR" : "GROUPATTR";
  const std::string& domain = Domain(privateDb);
  if (domain.empty()) return std::nullopt;
  for (DBA_KeyNameCursor c(domain.c_str(), cls, "NAME", nullptr); !c.AtEnd(); ++c)
    if (EqualNoCaseAnsi(DbaField(c->keyvalue, sizeof c->keyvalue), name))
      return DbaField(c->classvalue, sizeof c->classvalue);
  return std::nullopt;
}

bool DbaDirectory::IsRegisteredNode(std::string_view system) {
  ForegroundCall foreground(*this);
  if (config_.sessionNode.empty() || system.empty() || system.size() > 50) return false;
  const std::string object = "NODE_" + std::string(system);
  char value[64] = {};
  T_CORREL r{};
  return DBA_DCorrelReadEntryA(config_.sessionNode.c_str(), "USER", object.c_str(), "ISGROUP", value, &r, kDbaVisible);
}

std::optional<DirectoryUser> DbaDirectory::UserOfNumber(std::string_view normalized) {
  ForegroundCall foreground(*this);
  if (normalized.empty()) return std::nullopt;
  dba::SolvedAddress solved;
  solver_.SolveAddress(("ZVK:VOICE/" + std::string(normalized)).c_str(), solved);
  if (!solved.found) return std::nullopt;
  auto values = ReadObject(Domain(solved.isPrivate), "USER", solved.id);
  if (values.empty()) return std::nullopt;
  return DirectoryUser{solved.id, std::move(values)};
}

void DbaDirectory::ShowMessage(int id, const std::vector<std::string>& arguments) {
  if (config_.showMessage) config_.showMessage(id, arguments);
}

}  // namespace veldra::addressing
