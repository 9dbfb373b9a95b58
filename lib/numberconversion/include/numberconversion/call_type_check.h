// Call-type checkers: classify a call by its number (internal, area, national, international,
// external) with an ordered list of items, each a call type and the conditions under which the
// call has it. The first item whose conditions hold decides; "NotSet" when none does. Before
// the items run, a corporate-network call is marked with the variable "CNConversion".
#pragma once

#include <cstdint>

#include "foundation/lockreadwrite.h"
#include "numberconversion/condition.h"
#include "numberconversion/property_containers.h"

namespace Vo::NumberConversion {

class LocationAdmin;
class PropReferenceSet;
class TestLogger;

class CallTypeCheckItem : public Property {
 public:
  explicit CallTypeCheckItem(int callType);
  CallTypeCheckItem(const CallTypeCheckItem& other);
  ~CallTypeCheckItem() override;
  // An item of type "NotSet", keyed "CallTypeCheckItem" until its list renames it.
  static CallTypeCheckItem* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  CallTypeCheckItem* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  void SetResultingCallType(int callType);
  int GetResultingCallType() const { return m_callType; }
  // Null when the child is not a condition set.
  ConditionSet* GetConditionSet();
  const ConditionSet* GetConditionSet() const;

  // The item's call type when its conditions hold, else NotSet.
  int Check(PropReferenceSet& refs, TestLogger* log) const;

 private:
  int m_callType = 6;
};

// The items of a checker, keyed check[0], check[1], ...; every child node is read as an item.
class CheckItemList : public PropVector<CallTypeCheckItem> {
 public:
  explicit CheckItemList(const Vo::String& key = Vo::String(u"CheckItemList"));
  CheckItemList(const CheckItemList& other);
  ~CheckItemList() override;

  Vo::String GetTypeName() const override;
  CheckItemList* Clone() const override;
  CallTypeCheckItem* CreateChildObject(const ConfigNode& source) override;
};

class CallTypeCheck : public Property {
 public:
  explicit CallTypeCheck(const Vo::String& key = Vo::String(u"CallTypeCheck"));
  CallTypeCheck(const CallTypeCheck& other);
  ~CallTypeCheck() override;
  static CallTypeCheck* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  CallTypeCheck* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  CheckItemList& GetCheckItemList();
  const CheckItemList& GetCheckItemList() const;
  void TryToResolveRefs(const PropReferenceSet& refs);

  // Classifies the number of refs ("NumberInput", with the conversion's "Location"). The
  // corporate-network detection searches the engine's location administration; without one
  // no call is marked. Several conversions may check with one checker at once.
  int Check(PropReferenceSet& refs, TestLogger* log) const;

 private:
  CallTypeCheck(const CallTypeCheck& other, const Vo::GuardWrite& sourceLocked);
  bool MarkCorporateNetworkCall(PropReferenceSet& refs, TestLogger* log, const LocationAdmin* locations) const;

  mutable Vo::LockReadWrite m_lock;
};

}  // namespace Vo::NumberConversion
