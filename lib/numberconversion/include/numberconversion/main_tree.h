// The root of the number-conversion configuration: locations, the normalize and localize rule
// sets, the NCOs with the registered clients, the call-type checkers, the global variables and
// the global settings. It owns the lock that conversions (readers) and updates (writers) take,
// and the result caches of the three directions, which live as long as the tree whatever
// administrations an update swaps in (their GetCache() is the tree's); it clears them whenever
// its content changes. A conversion looks its result up without the tree's lock and runs rules
// and stores what they give under it, so no result of replaced rules outlives the update that
// replaced them.
#pragma once

#include <memory>

#include "foundation/lockreadwrite.h"
#include "numberconversion/global_settings.h"
#include "numberconversion/location_admin.h"
#include "numberconversion/nco_admin.h"
#include "numberconversion/rule_admins.h"

namespace Vo::NumberConversion {

class NCMainTree : public Property {
 public:
  NCMainTree();
  NCMainTree(const NCMainTree& other);
  NCMainTree& operator=(const NCMainTree& other);
  // Every assignment of the tree's children (also through a base reference) comes here.
  ConfigNode& operator=(const ConfigNode& other) override;
  ~NCMainTree() override;

  // The generic child edits, each followed by finding the children conversions use again.
  bool AddChildObjectAs(const ConfigObject& item, const Vo::String& key) override;
  bool AddChildCopy(const ConfigObject& item) override;
  bool AddChildObject(ConfigObject* item) override;
  void RemoveChildObject(const Vo::StringList& path) override;
  void RemoveChildObject(const Vo::String& key) override;
  void RemoveAllChildren() override;
  void RenameChildObject(const Vo::String& oldKey, const Vo::String& newKey) override;

  Vo::String GetTypeName() const override;
  NCMainTree* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  LocationAdmin& GetLocationAdmin();
  const LocationAdmin& GetLocationAdmin() const;
  RuleInAdmin& GetRuleInAdmin();
  const RuleInAdmin& GetRuleInAdmin() const;
  RuleOutAdmin& GetRuleOutAdmin();
  const RuleOutAdmin& GetRuleOutAdmin() const;
  NCOAdmin& GetNCOAdmin();
  const NCOAdmin& GetNCOAdmin() const;
  CallTypeCheckAdmin& GetCallTypeCheckAdmin();
  const CallTypeCheckAdmin& GetCallTypeCheckAdmin() const;
  VariableSet& GetGlobalVarSet();
  const VariableSet& GetGlobalVarSet() const;
  GlobalSettings& GetGlobalSettings();
  const GlobalSettings& GetGlobalSettings() const;
  ClientList& GetClientList() { return GetNCOAdmin().GetClientList(); }
  const ClientList& GetClientList() const { return GetNCOAdmin().GetClientList(); }

  // Readers (conversions) hold it shared, writers (updates) exclusive; the tree does not take it.
  Vo::LockReadWrite& GetLock() const { return m_lock; }
  // The result caches; safe to use without the lock.
  NumberCache<PhoneNumber>& GetNormalizeCache() const { return *m_normalizeCache; }
  NumberCache<Vo::String>& GetLocalizeCache() const { return *m_localizeCache; }
  NumberCache<int>& GetCallTypeCache() const { return *m_callTypeCache; }
  // Empties the instance and result caches of the normalize, call-type and localize directions.
  void ClearCache();
  // Takes the other tree's content as an assignment would, moving its children instead of
  // copying them; the other tree is left without children.
  void TakeContentOf(NCMainTree& other);

 private:
  // Finds the administrations and settings again, hands the administrations the tree's result
  // caches and has the settings write the caches' switch.
  void FindHotChildren();

  mutable Vo::LockReadWrite m_lock;
  const std::shared_ptr<NumberCacheSwitch> m_cacheSwitch = std::make_shared<NumberCacheSwitch>();
  const std::shared_ptr<NumberCache<PhoneNumber>> m_normalizeCache =
      std::make_shared<NumberCache<PhoneNumber>>(Vo::String(u"Normalize"), m_cacheSwitch);
  const std::shared_ptr<NumberCache<Vo::String>> m_localizeCache =
      std::make_shared<NumberCache<Vo::String>>(Vo::String(u"Localize"), m_cacheSwitch);
  const std::shared_ptr<NumberCache<int>> m_callTypeCache =
      std::make_shared<NumberCache<int>>(Vo::String(u"CallType"), m_cacheSwitch);
  // The settings that write m_cacheSwitch, held so that they can be disconnected when replaced.
  Vo::RefHolder<GlobalSettings> m_switchSettings;
  // The children every conversion reaches, found once by key and type: the tree's own merges
  // update them in place; the child edits and assignments find them again. Null when the tree
  // has no such child; the getters then look it up by key and raise what a lookup raises.
  LocationAdmin* m_locationAdmin = nullptr;
  RuleInAdmin* m_ruleInAdmin = nullptr;
  RuleOutAdmin* m_ruleOutAdmin = nullptr;
  NCOAdmin* m_ncoAdmin = nullptr;
  CallTypeCheckAdmin* m_callTypeCheckAdmin = nullptr;
  GlobalSettings* m_globalSettings = nullptr;
};

}  // namespace Vo::NumberConversion
