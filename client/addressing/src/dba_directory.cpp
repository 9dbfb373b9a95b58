#include "client_addressing/dba_directory.h"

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

std::vector<SearchHit> DbaDirectory::PeopleByPrefix(bool privateDb, std::string_view prefix, std::string_view tenant,
                                                    std::size_t limit) {
  std::vector<SearchHit> hits;
  const std::string& domain = Domain(privateDb);
  if (domain.empty() || prefix.empty() || prefix.size() >= 63) return hits;
  const std::string text(prefix);
  // The range of the values that begin with the prefix, in value order.
  const auto match = static_cast<std::uint32_t>(96 + text.size());
  for (DBA_ValueCursor c(match, domain.c_str(), "USER", config_.key.c_str(), text.c_str(), nullptr);
       !c.AtEnd() && hits.size() < limit; ++c) {
    const std::string id = DbaField(c->classvalue, sizeof c->classvalue);
    if (!privateDb && !tenant.empty()) {
      char value[64] = {};
      T_CORREL r{};
      if (!DBA_DCorrelReadEntryA(domain.c_str(), "USER", id.c_str(), "TENANT", value, &r, kDbaVisible) ||
          tenant != value)
        continue;
    }
    hits.push_back({DbaField(c->keyvalue, sizeof c->keyvalue), id, privateDb});
  }
  return hits;
}

void DbaDirectory::WalkUsers(bool privateDb, const std::function<bool(const DirectoryRecord&)>& visit) {
  const std::string& domain = Domain(privateDb);
  if (domain.empty()) return;
  // The tenants first, in one walk of their key, so that the walk of the names asks nothing more.
  std::map<std::string, std::string> tenants;
  if (!privateDb)
    for (DBA_KeyNameCursor c(domain.c_str(), "USER", "TENANT", nullptr); !c.AtEnd(); ++c)
      tenants[DbaField(c->classvalue, sizeof c->classvalue)] = DbaField(c->keyvalue, sizeof c->keyvalue);
  for (DBA_KeyNameCursor c(domain.c_str(), "USER", config_.key.c_str(), nullptr); !c.AtEnd(); ++c) {
    DirectoryRecord r;
    r.objectId = DbaField(c->classvalue, sizeof c->classvalue);
    r.name = DbaField(c->keyvalue, sizeof c->keyvalue);
    auto t = tenants.find(r.objectId);
    r.tenantReadable = t != tenants.end();
    if (r.tenantReadable) r.tenant = t->second;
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
  auto values = ReadObject(config_.sharedDomain, "USER", std::string(id));
  if (values.empty()) return std::nullopt;
  return DirectoryUser{std::string(id), std::move(values)};
}

std::optional<std::string> DbaDirectory::FindGroup(std::string_view name, GroupKind kind) {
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
  if (config_.sessionNode.empty() || system.empty() || system.size() > 50) return false;
  const std::string object = "NODE_" + std::string(system);
  char value[64] = {};
  T_CORREL r{};
  return DBA_DCorrelReadEntryA(config_.sessionNode.c_str(), "USER", object.c_str(), "ISGROUP", value, &r, kDbaVisible);
}

std::optional<DirectoryUser> DbaDirectory::UserOfNumber(std::string_view normalized) {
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
