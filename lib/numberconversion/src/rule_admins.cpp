/*
 * Implements the containers for normalize rules, localize rules and call type checkers, and the
 * administrations that own them. Each administration adopts its set as a child in the constructor,
 * and its Update names the children that the shared UpdateAdmin refreshes from a configuration
 * node. The rule sets build their items from child nodes and reject nodes of another object type.
 * The call type administration also keeps the name of a master checker and translates the alias
 * for it.
 */
#include "numberconversion/rule_admins.h"

#include "numberconversion/library_logger.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

// Serves twice: as the key of the child variable that stores the master name, and as the alias
// that ResolveCallTypeCheckName recognizes.
constexpr char16_t kMasterCallTypeCheck[] = u"MasterCallTypeCheck";

// A rule set of the given class from a node of its own object type; others are logged.
template <class T>
T* AdminSetItemOfType(const ConfigNode& source, const char16_t* objectType, const char* invalidText) {
  // The type is tested before anything is created, so a foreign node costs one log entry and
  // yields null, which callers have to expect.
  if (source.GetObjectType() != objectType) {
    GetLibraryLogger().DbgWrn(invalidText, source.GetObjectType().GetBuffer());
    return nullptr;
  }
  // The holder releases the item if Update throws; otherwise Detach hands it to the caller, who
  // then owns it.
  Vo::RefHolder<T> item = Vo::RefHolder<T>::Adopt(new T(source.GetKey()));
  item->Update(source);
  return item.Detach();
}

}  // namespace

// Refreshes the object part and then the listed children. A key missing from the source is logged
// and its child keeps its present content, so a partial node does not reset the rest. Each key has
// to name a child that the constructor adopted, and missingFormat needs one placeholder for the
// key.
template <class SetT, class ItemT, class ResultT>
void ConversionAdmin<SetT, ItemT, ResultT>::UpdateAdmin(const ConfigNode& source,
                                                        std::initializer_list<const char16_t*> keys,
                                                        const char* missingFormat) {
  UpdateObjectPart(source);
  for (const char16_t* key : keys) {
    if (source.HasChild(Vo::String(key)))
      GetProperty(key).Update(source.GetChildObject(Vo::String(key)));
    else
      GetLibraryLogger().DbgWrn(missingFormat, key);
  }
}

// ---- sets

RuleInSet::RuleInSet(const Vo::String& key) : PropertySet<RuleIn>(key, Vo::String(u"RuleInSet")) {}
RuleInSet::RuleInSet(const RuleInSet& other) : PropertySet<RuleIn>(other) {}
RuleInSet::~RuleInSet() = default;
Vo::String RuleInSet::GetTypeName() const { return Vo::String(u"RuleInSet"); }
RuleInSet* RuleInSet::Clone() const { return new RuleInSet(*this); }
// Accepts nodes of the type "RuleIn" only; the key of the new rule comes from the node.
RuleIn* RuleInSet::CreateChildObject(const ConfigNode& source) {
  return AdminSetItemOfType<RuleIn>(source, u"RuleIn", "RuleInSet::CreateChildObject: invalid object-type '%S'.");
}

RuleOutSet::RuleOutSet(const Vo::String& key) : PropertySet<RuleOut>(key, Vo::String(u"RuleOutSet")) {}
RuleOutSet::RuleOutSet(const RuleOutSet& other) : PropertySet<RuleOut>(other) {}
RuleOutSet::~RuleOutSet() = default;
Vo::String RuleOutSet::GetTypeName() const { return Vo::String(u"RuleOutSet"); }
RuleOutSet* RuleOutSet::Clone() const { return new RuleOutSet(*this); }
RuleOut* RuleOutSet::CreateChildObject(const ConfigNode& source) {
  return AdminSetItemOfType<RuleOut>(source, u"RuleOut", "RuleOutSet::CreateChildObject: invalid object-type '%S'.");
}

CallTypeCheckSet::CallTypeCheckSet(const Vo::String& key)
    : PropertySet<CallTypeCheck>(key, Vo::String(u"CallTypeCheckSet")) {}
CallTypeCheckSet::CallTypeCheckSet(const CallTypeCheckSet& other) : PropertySet<CallTypeCheck>(other) {}
CallTypeCheckSet::~CallTypeCheckSet() = default;
Vo::String CallTypeCheckSet::GetTypeName() const { return Vo::String(u"CallTypeCheckSet"); }
CallTypeCheckSet* CallTypeCheckSet::Clone() const { return new CallTypeCheckSet(*this); }

// ---- administrations

RuleInAdmin::RuleInAdmin(const Vo::String& key)
    : ConversionAdmin(key, u"RuleInAdmin", u"RuleInSet", u"Normalize", u"RuleIn") {
  // The set has to be adopted here because Update does not create it: UpdateAdmin looks it up by
  // key and updates it in place.
  AdoptChild(*this, new RuleInSet());
}
// Adopts no set of its own; the copied base has to bring the children along.
RuleInAdmin::RuleInAdmin(const RuleInAdmin& other) : ConversionAdmin(other) {}
RuleInAdmin::~RuleInAdmin() = default;
Vo::String RuleInAdmin::GetTypeName() const { return Vo::String(u"RuleInAdmin"); }
RuleInAdmin* RuleInAdmin::Clone() const { return new RuleInAdmin(*this); }
void RuleInAdmin::Update(const ConfigNode& source) {
  UpdateAdmin(source, {u"RuleInSet"}, "RuleInAdmin::Update: missing node '%S'.");
}

RuleOutAdmin::RuleOutAdmin(const Vo::String& key)
    : ConversionAdmin(key, u"RuleOutAdmin", u"RuleOutSet", u"Localize", u"RuleOut") {
  AdoptChild(*this, new RuleOutSet());
}
RuleOutAdmin::RuleOutAdmin(const RuleOutAdmin& other) : ConversionAdmin(other) {}
RuleOutAdmin::~RuleOutAdmin() = default;
Vo::String RuleOutAdmin::GetTypeName() const { return Vo::String(u"RuleOutAdmin"); }
RuleOutAdmin* RuleOutAdmin::Clone() const { return new RuleOutAdmin(*this); }
// The key listed here has to match the key of the set adopted in the constructor, or the lookup in
// UpdateAdmin would miss it.
void RuleOutAdmin::Update(const ConfigNode& source) {
  UpdateAdmin(source, {u"RuleOutSet"}, "RuleOutAdmin::Update: missing node '%S'.");
}

CallTypeCheckAdmin::CallTypeCheckAdmin(const Vo::String& key)
    : ConversionAdmin(key, u"CallTypeCheckAdmin", u"CallTypeCheckSet", u"CallType", u"CallTypeCheck") {
  AdoptChild(*this, new CallTypeCheckSet());
  // Starts empty, so there is no master checker until Update or SetMasterCallTypeCheck supplies a
  // name.
  AdoptChild(*this, new Variable(kMasterCallTypeCheck, Vo::String()));
}
CallTypeCheckAdmin::CallTypeCheckAdmin(const CallTypeCheckAdmin& other) : ConversionAdmin(other) {}
CallTypeCheckAdmin::~CallTypeCheckAdmin() = default;
Vo::String CallTypeCheckAdmin::GetTypeName() const { return Vo::String(u"CallTypeCheckAdmin"); }
CallTypeCheckAdmin* CallTypeCheckAdmin::Clone() const { return new CallTypeCheckAdmin(*this); }
// The set and the master name are independent keys: a node with only one of them changes that one
// and leaves the other as it was.
void CallTypeCheckAdmin::Update(const ConfigNode& source) {
  UpdateAdmin(source, {u"CallTypeCheckSet", kMasterCallTypeCheck}, "CallTypeCheckAdmin::Update: missing node '%S'.");
}

// Returns the stored name as it is, without checking that the set contains such a checker.
// LoadCallTypeResource reads it under the read lock of the main tree.
Vo::String CallTypeCheckAdmin::GetMasterCallTypeCheck() const {
  return GetProperty(kMasterCallTypeCheck).GetValueString();
}
void CallTypeCheckAdmin::SetMasterCallTypeCheck(const Vo::String& name) {
  GetProperty(kMasterCallTypeCheck).SetValueString(name);
}
// Translates the alias in a single step and passes other names through unchanged. The result is
// empty if the alias is asked for while no master is set.
Vo::String CallTypeCheckAdmin::ResolveCallTypeCheckName(const Vo::String& name) const {
  return name == kMasterCallTypeCheck ? GetMasterCallTypeCheck() : name;
}

// The template's member UpdateAdmin is defined in this source file, so its code has to be
// instantiated here for each administration. A new administration needs its own line, or other
// translation units may fail to link.
template class ConversionAdmin<RuleInSet, RuleIn, PhoneNumber>;
template class ConversionAdmin<RuleOutSet, RuleOut, Vo::String>;
template class ConversionAdmin<CallTypeCheckSet, CallTypeCheck, int>;

}  // namespace Vo::NumberConversion
