/*
 * Forms the root of the number conversion configuration, with a fixed set of admin, variable and
 * settings children. It keeps typed pointers to most of them so that the getters need no search by
 * key. Each override that changes the child list ends in FindHotChildren, which renews these
 * pointers, gives the rule and call type admins the tree's caches and connects the settings to the
 * cache switch. Update, assignment and TakeContentOf clear the caches before new content comes in,
 * since cached results rest on the old rules.
 */
#include "numberconversion/main_tree.h"

#include <vector>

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
  // This add goes through the override below, so FindHotChildren sees all seven children and the
  // pointers are set when construction ends.
  AddChildObject(settings.Get());
}

// While the base is being copied, virtual calls do not reach this class's overrides, so the
// pointers must be looked up explicitly afterwards.
NCMainTree::NCMainTree(const NCMainTree& other) : Property(other) { FindHotChildren(); }

NCMainTree& NCMainTree::operator=(const NCMainTree& other) {
  *this = static_cast<const ConfigNode&>(other);
  return *this;
}

ConfigNode& NCMainTree::operator=(const ConfigNode& other) {
  if (this == &other) return *this;
  // Clearing comes first because it works through the pointers to the old children. The assignment
  // may drop those children, so the pointers are renewed right after it.
  ClearCache();
  ConfigNode::operator=(other);
  FindHotChildren();
  return *this;
}

NCMainTree::~NCMainTree() {
  // The settings are reference counted and can outlive the tree, so they are cut off from its
  // switch here.
  if (m_switchSettings) m_switchSettings->ConnectCacheSwitch(nullptr);
}
Vo::String NCMainTree::GetTypeName() const { return Vo::String(u"NCMainTree"); }
NCMainTree* NCMainTree::Clone() const { return new NCMainTree(*this); }

namespace {
// The child of that key when it has the type, else null.
template <class T>
T* FindTreeChild(NCMainTree& tree, const char16_t* key) {
  // A child with the right key but another type gives null, just like a missing one.
  const Vo::String name(key);
  return tree.HasChild(name) ? dynamic_cast<T*>(&tree.GetChildObject(name)) : nullptr;
}
}  // namespace

// This and the following overrides pair the base operation with FindHotChildren, because a pointer
// kept past a removal would dangle. Any new method that changes the children needs the same pair.
bool NCMainTree::AddChildObjectAs(const ConfigObject& item, const Vo::String& key) {
  const bool added = Property::AddChildObjectAs(item, key);
  FindHotChildren();
  return added;
}
bool NCMainTree::AddChildCopy(const ConfigObject& item) {
  const bool added = Property::AddChildCopy(item);
  FindHotChildren();
  return added;
}
bool NCMainTree::AddChildObject(ConfigObject* item) {
  const bool added = Property::AddChildObject(item);
  FindHotChildren();
  return added;
}
void NCMainTree::RemoveChildObject(const Vo::StringList& path) {
  Property::RemoveChildObject(path);
  FindHotChildren();
}
void NCMainTree::RemoveChildObject(const Vo::String& key) {
  Property::RemoveChildObject(key);
  FindHotChildren();
}
void NCMainTree::RemoveAllChildren() {
  Property::RemoveAllChildren();
  FindHotChildren();
}
void NCMainTree::RenameChildObject(const Vo::String& oldKey, const Vo::String& newKey) {
  Property::RenameChildObject(oldKey, newKey);
  // Lookup goes by key, so renaming a child away from its fixed name sets its pointer to null.
  FindHotChildren();
}

// Can be run at any time and as often as needed. The global variable set gets no pointer, so its
// getter searches by key on each call.
void NCMainTree::FindHotChildren() {
  m_locationAdmin = FindTreeChild<LocationAdmin>(*this, kTreeLocationAdmin);
  m_ruleInAdmin = FindTreeChild<RuleInAdmin>(*this, kTreeRuleInAdmin);
  m_ruleOutAdmin = FindTreeChild<RuleOutAdmin>(*this, kTreeRuleOutAdmin);
  m_ncoAdmin = FindTreeChild<NCOAdmin>(*this, kTreeNCOAdmin);
  m_callTypeCheckAdmin = FindTreeChild<CallTypeCheckAdmin>(*this, kTreeCallTypeCheckAdmin);
  m_globalSettings = FindTreeChild<GlobalSettings>(*this, kTreeGlobalSettings);
  // The caches belong to the tree, so an admin that replaces another is given the same cache and
  // switch.
  if (m_ruleInAdmin) m_ruleInAdmin->ShareCache(m_normalizeCache, m_cacheSwitch);
  if (m_ruleOutAdmin) m_ruleOutAdmin->ShareCache(m_localizeCache, m_cacheSwitch);
  if (m_callTypeCheckAdmin) m_callTypeCheckAdmin->ShareCache(m_callTypeCache, m_cacheSwitch);
  // Acts only when the settings object has changed. The reference held in m_switchSettings keeps
  // the old object alive until it is disconnected, even if it has already left the child list.
  if (m_switchSettings.Get() != m_globalSettings) {
    if (m_switchSettings) m_switchSettings->ConnectCacheSwitch(nullptr);
    m_switchSettings = Vo::RefHolder<GlobalSettings>(m_globalSettings);
    // Without settings the caches keep the values they last had.
    if (m_switchSettings) m_switchSettings->ConnectCacheSwitch(m_cacheSwitch);
  }
}

// Empties both levels, the admins' instance managers and the three number caches. An admin may be
// missing, but the caches are used without a test.
void NCMainTree::ClearCache() {
  if (m_ruleInAdmin) m_ruleInAdmin->GetInstanceManager().Clear();
  if (m_callTypeCheckAdmin) m_callTypeCheckAdmin->GetInstanceManager().Clear();
  if (m_ruleOutAdmin) m_ruleOutAdmin->GetInstanceManager().Clear();
  m_normalizeCache->Clear();
  m_callTypeCache->Clear();
  m_localizeCache->Clear();
  GetLibraryLogger().DbgInfo2("ClearCache: all cache data cleared (instance and number cache)");
}

void NCMainTree::TakeContentOf(NCMainTree& other) {
  if (this == &other) return;
  AssignItem(other);  // refuses another object type before anything changes
  std::vector<Vo::RefHolder<ConfigObject>> children;
  // The holders keep the children alive between leaving the other tree and joining this one, so
  // they are moved and not copied.
  for (auto it = other.GetChildIterator(); !it.IsEnd(); it.Next()) children.emplace_back(&it.Current());
  // Emptying the other tree first also disconnects the settings from its switch. Done later, that
  // would cut the connection FindHotChildren makes below.
  other.RemoveAllChildren();
  // Must precede the removal, after which the admin pointers are null and their instance managers
  // out of reach.
  ClearCache();
  RemoveAllChildren();
  ResetMissCount();
  // The base version is called so that FindHotChildren runs once at the end and not for each
  // child.
  for (const auto& child : children) Property::AddChildObject(child.Get());
  FindHotChildren();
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
  // If the source has no settings, a warning is logged and the present ones stay in force.
  if (source.HasChild(Vo::String(kTreeGlobalSettings)))
    GetGlobalSettings().Update(source.GetChildObject(Vo::String(kTreeGlobalSettings)));
  else
    GetLibraryLogger().DbgWrn("NCMainTree::Update: missing node 'GlobalSettingsName'.");
}

void NCMainTree::Synchronize() { ClearCache(); }

// The getters use the stored pointer and fall back to the lookup by key when FindHotChildren found
// no child of that key and type.
LocationAdmin& NCMainTree::GetLocationAdmin() {
  return m_locationAdmin ? *m_locationAdmin : GetPropertyAs<LocationAdmin>(kTreeLocationAdmin);
}
const LocationAdmin& NCMainTree::GetLocationAdmin() const {
  return m_locationAdmin ? *m_locationAdmin : GetPropertyAs<LocationAdmin>(kTreeLocationAdmin);
}
RuleInAdmin& NCMainTree::GetRuleInAdmin() {
  return m_ruleInAdmin ? *m_ruleInAdmin : GetPropertyAs<RuleInAdmin>(kTreeRuleInAdmin);
}
const RuleInAdmin& NCMainTree::GetRuleInAdmin() const {
  return m_ruleInAdmin ? *m_ruleInAdmin : GetPropertyAs<RuleInAdmin>(kTreeRuleInAdmin);
}
RuleOutAdmin& NCMainTree::GetRuleOutAdmin() {
  return m_ruleOutAdmin ? *m_ruleOutAdmin : GetPropertyAs<RuleOutAdmin>(kTreeRuleOutAdmin);
}
const RuleOutAdmin& NCMainTree::GetRuleOutAdmin() const {
  return m_ruleOutAdmin ? *m_ruleOutAdmin : GetPropertyAs<RuleOutAdmin>(kTreeRuleOutAdmin);
}
NCOAdmin& NCMainTree::GetNCOAdmin() { return m_ncoAdmin ? *m_ncoAdmin : GetPropertyAs<NCOAdmin>(kTreeNCOAdmin); }
const NCOAdmin& NCMainTree::GetNCOAdmin() const {
  return m_ncoAdmin ? *m_ncoAdmin : GetPropertyAs<NCOAdmin>(kTreeNCOAdmin);
}
CallTypeCheckAdmin& NCMainTree::GetCallTypeCheckAdmin() {
  return m_callTypeCheckAdmin ? *m_callTypeCheckAdmin : GetPropertyAs<CallTypeCheckAdmin>(kTreeCallTypeCheckAdmin);
}
const CallTypeCheckAdmin& NCMainTree::GetCallTypeCheckAdmin() const {
  return m_callTypeCheckAdmin ? *m_callTypeCheckAdmin : GetPropertyAs<CallTypeCheckAdmin>(kTreeCallTypeCheckAdmin);
}
VariableSet& NCMainTree::GetGlobalVarSet() { return GetPropertyAs<VariableSet>(kTreeGlobalVarSet); }
const VariableSet& NCMainTree::GetGlobalVarSet() const { return GetPropertyAs<VariableSet>(kTreeGlobalVarSet); }
GlobalSettings& NCMainTree::GetGlobalSettings() {
  // In the fallback, the cast to a reference throws std::bad_cast if the child has another type.
  return m_globalSettings ? *m_globalSettings
                          : dynamic_cast<GlobalSettings&>(GetChildObject(Vo::String(kTreeGlobalSettings)));
}
const GlobalSettings& NCMainTree::GetGlobalSettings() const {
  return m_globalSettings ? *m_globalSettings
                          : dynamic_cast<const GlobalSettings&>(GetChildObject(Vo::String(kTreeGlobalSettings)));
}

}  // namespace Vo::NumberConversion
