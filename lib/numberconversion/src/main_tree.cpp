#include "numberconversion/main_tree.h"

#include "numberconversion/library_logger.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {
constexpr char16_t kTreeLocationAdmin[] = u"LocationAdmin";
constexpr char16_t kTreeRuleInAdmin[] = u"RuleInAdmin";
constexpr char16_t kTreeRuleOutAdmin[] = u"RuleOutAdmin";
constexpr char16_t kTreeNCOAdmin[] = u"NCOAdmin";
constexpr char16_t kTreeCallTypeCheckAdmin[] = u"CallTypeCheckAdmin";
constexpr char16_t kTreeGlobalVarSet[] = u"GlobalVarSet";
constexpr char16_t kTreeGlobalSettings[] = u"GlobalSettings";
}  // namespace

NCMainTree::NCMainTree() : Property(Vo::String(u"NCMainTree"), Vo::String(u"NCMainTree"), Vo::String()) {
  AdoptChild(*this, new LocationAdmin(kTreeLocationAdmin));
  AdoptChild(*this, new RuleInAdmin(kTreeRuleInAdmin));
  AdoptChild(*this, new RuleOutAdmin(kTreeRuleOutAdmin));
  AdoptChild(*this, new NCOAdmin(kTreeNCOAdmin));
  AdoptChild(*this, new CallTypeCheckAdmin(kTreeCallTypeCheckAdmin));
  AdoptChild(*this, new VariableSet(kTreeGlobalVarSet));
  auto settings = Vo::RefHolder<GlobalSettings>::Adopt(new GlobalSettings(kTreeGlobalSettings));
  AddChildObject(settings.Get());
  ConnectCacheSettings();
}

NCMainTree::NCMainTree(const NCMainTree& other) : Property(other) { ConnectCacheSettings(); }

NCMainTree& NCMainTree::operator=(const NCMainTree& other) {
  if (this == &other) return *this;
  ClearCache();
  Property::operator=(other);
  ConnectCacheSettings();
  return *this;
}

NCMainTree::~NCMainTree() = default;
Vo::String NCMainTree::GetTypeName() const { return Vo::String(u"NCMainTree"); }
NCMainTree* NCMainTree::Clone() const { return new NCMainTree(*this); }

void NCMainTree::ConnectCacheSettings() {
  auto source = [this] {
    const GlobalSettings& settings = GetGlobalSettings();
    return NumberCacheSettings{settings.IsNumberCacheEnabled(), settings.GetMaxNumberCacheItems()};
  };
  GetRuleInAdmin().SetCacheSettings(source);
  GetRuleOutAdmin().SetCacheSettings(source);
  GetCallTypeCheckAdmin().SetCacheSettings(source);
}

void NCMainTree::ClearCache() {
  GetRuleInAdmin().ClearCache();
  GetCallTypeCheckAdmin().ClearCache();
  GetRuleOutAdmin().ClearCache();
  GetLibraryLogger().DbgInfo2("ClearCache: all cache data cleared (instance and number cache)");
}

void NCMainTree::Update(const ConfigNode& source) {
  ClearCache();
  UpdateObjectPart(source);
  UpdateChildFrom(source, kTreeLocationAdmin, "NCMainTree::Update: missing node 'LocationAdmin'.");
  UpdateChildFrom(source, kTreeRuleInAdmin, "NCMainTree::Update: missing node 'RuleInAdmin'.");
  UpdateChildFrom(source, kTreeRuleOutAdmin, "NCMainTree::Update: missing node 'RuleOutAdmin'.");
  UpdateChildFrom(source, kTreeNCOAdmin, "NCMainTree::Update: missing node 'NCOAdmin'.");
  UpdateChildFrom(source, kTreeCallTypeCheckAdmin, "NCMainTree::Update: missing node 'CallTypeCheckAdmin'.");
  UpdateChildFrom(source, kTreeGlobalVarSet, "NCMainTree::Update: missing node 'GlobalVarSet'.");
  if (source.HasChild(Vo::String(kTreeGlobalSettings)))
    GetGlobalSettings().Update(source.GetChildObject(Vo::String(kTreeGlobalSettings)));
  else
    GetLibraryLogger().DbgWrn("NCMainTree::Update: missing node 'GlobalSettingsName'.");
}

void NCMainTree::Synchronize() { ClearCache(); }

LocationAdmin& NCMainTree::GetLocationAdmin() { return GetPropertyAs<LocationAdmin>(kTreeLocationAdmin); }
const LocationAdmin& NCMainTree::GetLocationAdmin() const { return GetPropertyAs<LocationAdmin>(kTreeLocationAdmin); }
RuleInAdmin& NCMainTree::GetRuleInAdmin() { return GetPropertyAs<RuleInAdmin>(kTreeRuleInAdmin); }
const RuleInAdmin& NCMainTree::GetRuleInAdmin() const { return GetPropertyAs<RuleInAdmin>(kTreeRuleInAdmin); }
RuleOutAdmin& NCMainTree::GetRuleOutAdmin() { return GetPropertyAs<RuleOutAdmin>(kTreeRuleOutAdmin); }
const RuleOutAdmin& NCMainTree::GetRuleOutAdmin() const { return GetPropertyAs<RuleOutAdmin>(kTreeRuleOutAdmin); }
NCOAdmin& NCMainTree::GetNCOAdmin() { return GetPropertyAs<NCOAdmin>(kTreeNCOAdmin); }
const NCOAdmin& NCMainTree::GetNCOAdmin() const { return GetPropertyAs<NCOAdmin>(kTreeNCOAdmin); }
CallTypeCheckAdmin& NCMainTree::GetCallTypeCheckAdmin() {
  return GetPropertyAs<CallTypeCheckAdmin>(kTreeCallTypeCheckAdmin);
}
const CallTypeCheckAdmin& NCMainTree::GetCallTypeCheckAdmin() const {
  return GetPropertyAs<CallTypeCheckAdmin>(kTreeCallTypeCheckAdmin);
}
VariableSet& NCMainTree::GetGlobalVarSet() { return GetPropertyAs<VariableSet>(kTreeGlobalVarSet); }
const VariableSet& NCMainTree::GetGlobalVarSet() const { return GetPropertyAs<VariableSet>(kTreeGlobalVarSet); }
GlobalSettings& NCMainTree::GetGlobalSettings() {
  return dynamic_cast<GlobalSettings&>(GetChildObject(Vo::String(kTreeGlobalSettings)));
}
const GlobalSettings& NCMainTree::GetGlobalSettings() const {
  return dynamic_cast<const GlobalSettings&>(GetChildObject(Vo::String(kTreeGlobalSettings)));
}

}  // namespace Vo::NumberConversion
