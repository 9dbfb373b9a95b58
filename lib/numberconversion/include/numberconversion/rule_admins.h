// The administrations of the three conversion directions: each holds the configured rule sets
// (or call-type checkers) of its direction in a set node and owns the result cache of that
// direction. The conversion drivers reach a direction's cached results and its items here.
#pragma once

#include <memory>

#include "foundation/ref_holder.h"
#include "numberconversion/call_type_check.h"
#include "numberconversion/instance_manager.h"
#include "numberconversion/number_cache.h"
#include "numberconversion/phone_number.h"
#include "numberconversion/rule_in_out.h"

namespace Vo::NumberConversion {

class RuleInSet : public PropertySet<RuleIn> {
 public:
  explicit RuleInSet(const Vo::String& key = Vo::String(u"RuleInSet"));
  RuleInSet(const RuleInSet& other);
  ~RuleInSet() override;
  Vo::String GetTypeName() const override;
  RuleInSet* Clone() const override;
  // Only nodes of object type "RuleIn" become items; others are logged and left out.
  RuleIn* CreateChildObject(const ConfigNode& source) override;
};

class RuleOutSet : public PropertySet<RuleOut> {
 public:
  explicit RuleOutSet(const Vo::String& key = Vo::String(u"RuleOutSet"));
  RuleOutSet(const RuleOutSet& other);
  ~RuleOutSet() override;
  Vo::String GetTypeName() const override;
  RuleOutSet* Clone() const override;
  RuleOut* CreateChildObject(const ConfigNode& source) override;
};

class CallTypeCheckSet : public PropertySet<CallTypeCheck> {
 public:
  explicit CallTypeCheckSet(const Vo::String& key = Vo::String(u"CallTypeCheckSet"));
  CallTypeCheckSet(const CallTypeCheckSet& other);
  ~CallTypeCheckSet() override;
  Vo::String GetTypeName() const override;
  CallTypeCheckSet* Clone() const override;
};

// What the three administrations share: the set child and the result cache. A copy has the
// source's configuration and an empty cache.
template <class SetT, class ItemT, class ResultT>
class ConversionAdmin : public Property {
 public:
  using Cache = NumberCache<ResultT>;

  SetT& GetSet() { return GetPropertyAs<SetT>(m_setKey); }
  const SetT& GetSet() const { return GetPropertyAs<SetT>(m_setKey); }
  bool HasItem(const Vo::String& name) const { return GetSet().HasChild(name); }
  ItemT& GetItem(const Vo::String& name) { return GetSet().GetItem(name); }
  const ItemT& GetItem(const Vo::String& name) const { return GetSet().GetItem(name); }
  Vo::RefHolder<ItemT> GetItemCopy(const Vo::String& name) const {
    return Vo::RefHolder<ItemT>::Adopt(GetItem(name).Clone());
  }
  void AddItem(const ItemT& item) { GetSet().AddItemCopy(item); }
  void RemoveItem(const Vo::String& name) { GetSet().RemoveProperty(name); }
  // The name an NCO's reference stands for (the call-type direction resolves its master word).
  virtual Vo::String ResolveItemName(const Vo::String& name) const { return name; }

  // A working copy of the named item for the conversion, bound to the location (added to refs).
  Vo::RefHolder<ItemT> GetInstance(const Vo::String& ruleName, const Vo::String& client,
                                   const Vo::String& connectPoint, const Vo::String& locationName,
                                   PropReferenceSet& refs) {
    return m_instances->GetInstance(ruleName, client, connectPoint, locationName, refs);
  }
  InstanceManager<ConversionAdmin, ItemT>& GetInstanceManager() { return *m_instances; }

  bool GetResult(const Vo::String& key, ResultT& result, VariableSet* variables) {
    return m_cache->GetResult(key, result, variables);
  }
  void AddResult(const Vo::String& key, const ResultT& result, const VariableSet* variables) {
    m_cache->AddResult(key, result, variables);
  }
  void ClearCache() {
    m_instances->Clear();
    m_cache->Clear();
  }
  // A cache of its own reading its switch and size there.
  void SetCacheSettings(NumberCacheSettingsSource source) {
    m_settings = std::move(source);
    m_switch.reset();
    m_cache = std::make_shared<Cache>(m_cacheName, m_settings);
  }
  // The cache of the main tree that holds the administration: it outlives the administration,
  // which an update may replace; a copy gets a cache of its own reading the same switch.
  void ShareCache(std::shared_ptr<Cache> cache, std::shared_ptr<const NumberCacheSwitch> settings) {
    m_settings = {};
    m_switch = std::move(settings);
    m_cache = std::move(cache);
  }
  Cache& GetCache() { return *m_cache; }

 protected:
  ConversionAdmin(const Vo::String& key, const char16_t* objectType, const char16_t* setKey, const char16_t* cacheName,
                  const char16_t* itemWord)
      : Property(key, Vo::String(objectType), Vo::String()),
        m_setKey(setKey),
        m_cacheName(cacheName),
        m_itemWord(itemWord),
        m_instances(std::make_unique<InstanceManager<ConversionAdmin, ItemT>>(this, m_cacheName, itemWord)),
        m_cache(std::make_shared<Cache>(m_cacheName)) {}
  ConversionAdmin(const ConversionAdmin& other)
      : Property(other),
        m_setKey(other.m_setKey),
        m_cacheName(other.m_cacheName),
        m_itemWord(other.m_itemWord),
        m_settings(other.m_settings),
        m_switch(other.m_switch),
        m_instances(std::make_unique<InstanceManager<ConversionAdmin, ItemT>>(this, m_cacheName, m_itemWord)),
        m_cache(m_switch ? std::make_shared<Cache>(m_cacheName, m_switch) : std::make_shared<Cache>(m_cacheName, m_settings)) {
    SetKey(GetObjectType());
  }

  // The administration's reader: its own node, then each child key in order; a missing one is
  // logged with `missingFormat` ("%S" takes the key) and left as it is.
  void UpdateAdmin(const ConfigNode& source, std::initializer_list<const char16_t*> keys, const char* missingFormat);

 private:
  Vo::String m_setKey;
  Vo::String m_cacheName;
  const char16_t* m_itemWord;
  NumberCacheSettingsSource m_settings;
  std::shared_ptr<const NumberCacheSwitch> m_switch;  // read instead of m_settings when set
  std::unique_ptr<InstanceManager<ConversionAdmin, ItemT>> m_instances;
  std::shared_ptr<Cache> m_cache;
};

class RuleInAdmin : public ConversionAdmin<RuleInSet, RuleIn, PhoneNumber> {
 public:
  explicit RuleInAdmin(const Vo::String& key = Vo::String(u"RuleInAdmin"));
  RuleInAdmin(const RuleInAdmin& other);
  ~RuleInAdmin() override;
  Vo::String GetTypeName() const override;
  RuleInAdmin* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  RuleInSet& GetRuleInSet() { return GetSet(); }
  const RuleInSet& GetRuleInSet() const { return GetSet(); }
  bool HasRuleIn(const Vo::String& name) const { return HasItem(name); }
  RuleIn& GetRuleIn(const Vo::String& name) { return GetItem(name); }
  const RuleIn& GetRuleIn(const Vo::String& name) const { return GetItem(name); }
  Vo::RefHolder<RuleIn> GetRuleInCopy(const Vo::String& name) const { return GetItemCopy(name); }
  void AddRuleIn(const RuleIn& rule) { AddItem(rule); }
  void RemoveRuleIn(const Vo::String& name) { RemoveItem(name); }
};

class RuleOutAdmin : public ConversionAdmin<RuleOutSet, RuleOut, Vo::String> {
 public:
  explicit RuleOutAdmin(const Vo::String& key = Vo::String(u"RuleOutAdmin"));
  RuleOutAdmin(const RuleOutAdmin& other);
  ~RuleOutAdmin() override;
  Vo::String GetTypeName() const override;
  RuleOutAdmin* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  RuleOutSet& GetRuleOutSet() { return GetSet(); }
  const RuleOutSet& GetRuleOutSet() const { return GetSet(); }
  bool HasRuleOut(const Vo::String& name) const { return HasItem(name); }
  RuleOut& GetRuleOut(const Vo::String& name) { return GetItem(name); }
  const RuleOut& GetRuleOut(const Vo::String& name) const { return GetItem(name); }
  Vo::RefHolder<RuleOut> GetRuleOutCopy(const Vo::String& name) const { return GetItemCopy(name); }
  void AddRuleOut(const RuleOut& rule) { AddItem(rule); }
  void RemoveRuleOut(const Vo::String& name) { RemoveItem(name); }
};

// The call-type direction; the name "MasterCallTypeCheck" stands for the checker its child
// variable of that name holds.
class CallTypeCheckAdmin : public ConversionAdmin<CallTypeCheckSet, CallTypeCheck, int> {
 public:
  explicit CallTypeCheckAdmin(const Vo::String& key = Vo::String(u"CallTypeCheckAdmin"));
  CallTypeCheckAdmin(const CallTypeCheckAdmin& other);
  ~CallTypeCheckAdmin() override;
  Vo::String GetTypeName() const override;
  CallTypeCheckAdmin* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  CallTypeCheckSet& GetCallTypeCheckSet() { return GetSet(); }
  const CallTypeCheckSet& GetCallTypeCheckSet() const { return GetSet(); }
  bool HasCallTypeCheck(const Vo::String& name) const { return HasItem(ResolveCallTypeCheckName(name)); }
  CallTypeCheck& GetCallTypeCheck(const Vo::String& name) { return GetItem(ResolveCallTypeCheckName(name)); }
  const CallTypeCheck& GetCallTypeCheck(const Vo::String& name) const {
    return GetItem(ResolveCallTypeCheckName(name));
  }
  Vo::RefHolder<CallTypeCheck> GetCallTypeCheckCopy(const Vo::String& name) const {
    return GetItemCopy(ResolveCallTypeCheckName(name));
  }
  void AddCallTypeCheck(const CallTypeCheck& check) { AddItem(check); }
  void RemoveCallTypeCheck(const Vo::String& name) { RemoveItem(ResolveCallTypeCheckName(name)); }

  Vo::String GetMasterCallTypeCheck() const;
  void SetMasterCallTypeCheck(const Vo::String& name);
  Vo::String ResolveCallTypeCheckName(const Vo::String& name) const;
  Vo::String ResolveItemName(const Vo::String& name) const override { return ResolveCallTypeCheckName(name); }
};

}  // namespace Vo::NumberConversion
