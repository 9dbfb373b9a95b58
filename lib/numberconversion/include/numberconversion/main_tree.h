// The root of the number-conversion configuration: locations, the normalize and localize rule
// sets, the NCOs with the registered clients, the call-type checkers, the global variables and
// the global settings. It owns the lock that conversions (readers) and updates (writers) take,
// and clears every conversion cache whenever its content changes.
#pragma once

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
  ~NCMainTree() override;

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
  // Empties the instance and result caches of the normalize, call-type and localize directions.
  void ClearCache();

 private:
  // The result caches read the switch and size from this tree's global settings at each use.
  void ConnectCacheSettings();

  mutable Vo::LockReadWrite m_lock;
};

}  // namespace Vo::NumberConversion
