#include "client_addressing/dba_directory.h"

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dba/cursors.h"
#include "dba/entries.h"

namespace veldra::addressing {

namespace {

std::string DbaField(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

constexpr std::uint16_t kDbaVisible = 1;  // deleted entries stay hidden

}  // namespace

void DbaDirectory::BeginForeground() {
  std::lock_guard lock(priorityMutex_);
  ++foreground_;
}

void DbaDirectory::EndForeground() {
  std::lock_guard lock(priorityMutex_);
  if (--foreground_ == 0) foregroundDone_.notify_all();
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
  while (foreground_ > 0 && !stop->load()) foregroundDone_.wait_for(lock, std::chrono::milliseconds(20));
  return stop->load();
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

std::optional<std::string> DbaDirectory::TenantOf(const std::string& id, const std::atomic<bool>* stop) {
  {
    std::lock_guard lock(tenantMutex_);
    if (auto t = tenants_.find(id); t != tenants_.end()) return t->second;
  }
  if (Yield(stop)) return std::nullopt;
  char value[64] = {};
  T_CORREL r{};
  if (!DBA_DCorrelReadEntryA(config_.sharedDomain.c_str(), "USER", id.c_str(), "TENANT", value, &r, kDbaVisible))
    return std::nullopt;
  std::string tenant = DbaField(value, sizeof value);
  std::lock_guard lock(tenantMutex_);
  tenants_.emplace(id, tenant);
  return tenant;
}

std::vector<SearchHit> DbaDirectory::PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                                    std::size_t limit, const std::atomic<bool>* stop) {
  std::vector<SearchHit> hits;
  const std::string& domain = Domain(privateDb);
  if (domain.empty() || prefix.empty() || prefix.size() >= 63) return hits;
  const std::string text(prefix);
  std::optional<ForegroundCall> foreground;
  if (!stop) foreground.emplace(*this);
  if (Yield(stop)) return hits;
  // The range of the values that begin with the prefix, in value order.
  const auto match = static_cast<std::uint32_t>(96 + text.size());
  for (DBA_ValueCursor c(match, domain.c_str(), "USER", config_.key.c_str(), text.c_str(), nullptr);
       !c.AtEnd() && hits.size() < limit && !Yield(stop); ++c) {
    const std::string id = DbaField(c->classvalue, sizeof c->classvalue);
    if (!privateDb && !tenant.empty()) {
      auto t = TenantOf(id, stop);
      if (!t || *t != tenant) continue;
    }
    hits.push_back({DbaField(c->keyvalue, sizeof c->keyvalue), id, privateDb});
  }
  return hits;
}

void DbaDirectory::WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit,
                             const std::atomic<bool>* stop) {
  const std::string& domain = Domain(privateDb);
  if (domain.empty()) return;
  bool walked = false;
  if (!privateDb) {
    std::unique_lock lock(tenantMutex_);
    walked = tenantsWalked_;
  }
  // The tenants first, in one walk of their key (once per session), so that the walk of the
  // names asks nothing more.
  if (Yield(stop)) return;
  if (!privateDb && !walked) {
    std::unordered_map<std::string, std::string> tenants;
    for (DBA_KeyNameCursor c(domain.c_str(), "USER", "TENANT", nullptr); !c.AtEnd(); ++c) {
      if (Yield(stop)) return;
      tenants[DbaField(c->classvalue, sizeof c->classvalue)] = DbaField(c->keyvalue, sizeof c->keyvalue);
    }
    std::lock_guard lock(tenantMutex_);
    for (auto& [id, t] : tenants) tenants_.insert_or_assign(id, std::move(t));
    tenantsWalked_ = true;
  }
  for (DBA_KeyNameCursor c(domain.c_str(), "USER", config_.key.c_str(), nullptr); !c.AtEnd(); ++c) {
    if (Yield(stop)) return;
    DirectoryRecord r;
    r.objectId = DbaField(c->classvalue, sizeof c->classvalue);
    r.name = DbaField(c->keyvalue, sizeof c->keyvalue);
    if (!privateDb) {
      std::optional<std::string> t;
      {
        std::lock_guard lock(tenantMutex_);
        if (auto it = tenants_.find(r.objectId); it != tenants_.end()) t = it->second;
      }
      // A user added since the tenants were walked is read on its own.
      if (!t && walked) t = TenantOf(r.objectId, stop);
      r.tenantReadable = t.has_value();
      if (t) r.tenant = std::move(*t);
    }
    if (!visit(r)) return;
  }
}

void DbaDirectory::WalkUsers(bool privateDb, const std::function<bool(const ContactRecord&)>& visit) {
  const std::string& domain = Domain(privateDb);
  if (domain.empty()) return;
  ContactRecord current;
  for (DBA_ObjectCursor c(domain.c_str(), "USER", nullptr, nullptr); !c.AtEnd(); ++c) {
    const std::string id = DbaField(c->classvalue, sizeof c->classvalue);
    if (id != current.key) {
      if (!current.key.empty() && !visit(current)) return;
      current = ContactRecord{id, {}};
    }
    current.values[DbaField(c->keyname, sizeof c->keyname)] = DbaField(c->keyvalue, sizeof c->keyvalue);
  }
  if (!current.key.empty()) visit(current);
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

std::optional<DirectoryUser> DbaDirectory::FindByName(std::string_view name, bool) {
  ForegroundCall foreground(*this);
  if (name.empty() || name.size() >= 63) return std::nullopt;
  const std::string text(name);
  for (bool privateDb : {false, true}) {
    const std::string& domain = Domain(privateDb);
    if (domain.empty()) continue;
    char id[64] = {};
    T_CORREL r{};
    if (DBA_DCorrelFindObjectA(domain.c_str(), "USER", config_.key.c_str(), text.c_str(), id, &r, kDbaVisible))
      return DirectoryUser{id, ReadObject(domain, "USER", id)};
  }
  return std::nullopt;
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
  if (normalized.empty() || normalized.size() >= 63) return std::nullopt;
  const std::string text(normalized);
  for (const char* key : {"PHONE", "VOICE", "FAXG3", "GSM", "PRIVTEL", "SMS", "FAXG4"}) {
    char id[64] = {};
    T_CORREL r{};
    if (DBA_DCorrelFindObjectA(config_.sharedDomain.c_str(), "USER", key, text.c_str(), id, &r, kDbaVisible))
      return FindUserId(id);
  }
  return std::nullopt;
}

void DbaDirectory::ShowMessage(int id, const std::vector<std::string>& arguments) {
  if (config_.showMessage) config_.showMessage(id, arguments);
}

}  // namespace veldra::addressing
