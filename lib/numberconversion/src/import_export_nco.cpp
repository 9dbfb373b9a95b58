/*
 * Bundles one location, one inbound and one outbound rule and one call type check as children with
 * fixed keys, so that they travel as one property tree. The fixed key replaces the object's own
 * name, which is therefore kept in the child's value string. The constructor that takes the four
 * objects and the Set methods both produce this form, and the Get methods find the children by the
 * fixed keys.
 */
#include "numberconversion/import_export_nco.h"

#include "node_children.h"

namespace Vo::NumberConversion {

namespace {
constexpr char16_t kExportLocation[] = u"Location";
constexpr char16_t kExportRuleIn[] = u"RuleIn";
constexpr char16_t kExportRuleOut[] = u"RuleOut";
constexpr char16_t kExportCallTypeCheck[] = u"CallTypeCheck";
constexpr char16_t kExportTypeName[] = u"ImportExportNCO";

// The child under `key` takes the source's content, then the source's key as its value.
void TakeExportedObject(Property& parent, const char16_t* key, const Property& source) {
  Property& child = parent.GetProperty(key);
  child.Update(source);
  // Set last so that a value brought in by Update does not replace it: a location with key Berlin
  // ends as child Location with value Berlin.
  child.SetValueString(source.GetKey());
}
}  // namespace

ImportExportNCO::ImportExportNCO(const Vo::String& key, const Location& location, const RuleIn& ruleIn,
                                 const RuleOut& ruleOut, const CallTypeCheck& callTypeCheck)
    : Property(key, Vo::String(kExportTypeName), Vo::String()) {
  AddPropertyAs(location, kExportLocation);
  AddPropertyAs(ruleIn, kExportRuleIn);
  AddPropertyAs(ruleOut, kExportRuleOut);
  AddPropertyAs(callTypeCheck, kExportCallTypeCheck);
  // The children now stand under the fixed keys, so the source objects' own keys are recorded as
  // values, in the same form the Set methods produce.
  GetProperty(kExportLocation).SetValueString(location.GetKey());
  GetProperty(kExportRuleIn).SetValueString(ruleIn.GetKey());
  GetProperty(kExportRuleOut).SetValueString(ruleOut.GetKey());
  GetProperty(kExportCallTypeCheck).SetValueString(callTypeCheck.GetKey());
}

ImportExportNCO::ImportExportNCO(const Vo::String& key) : Property(key, Vo::String(kExportTypeName), Vo::String()) {
  // Empty children are put in place here because the Get methods look them up by key and expect
  // them to exist.
  AdoptChild(*this, new Location(kExportLocation));
  AdoptChild(*this, new RuleIn(kExportRuleIn));
  AdoptChild(*this, new RuleOut(kExportRuleOut));
  AdoptChild(*this, new CallTypeCheck(kExportCallTypeCheck));
}

ImportExportNCO::ImportExportNCO(const ImportExportNCO& other) : Property(other) {}
ImportExportNCO::~ImportExportNCO() = default;
Vo::String ImportExportNCO::GetTypeName() const { return Vo::String(kExportTypeName); }
ImportExportNCO* ImportExportNCO::Clone() const { return new ImportExportNCO(*this); }

void ImportExportNCO::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kExportRuleIn, "ImportExportNCO::Update: missing node 'RuleIn'.");
  UpdateChildFrom(source, kExportRuleOut, "ImportExportNCO::Update: missing node 'RuleOut'.");
  UpdateChildFrom(source, kExportLocation, "ImportExportNCO::Update: missing node 'Location'.");
  UpdateChildFrom(source, kExportCallTypeCheck, "ImportExportNCO::Update: missing node 'CallTypeCheckName'.");
}

// The reference is to this object's own child, whose key is the fixed one; the exported name is in
// its value string.
Location& ImportExportNCO::GetLocation() { return GetPropertyAs<Location>(kExportLocation); }
RuleIn& ImportExportNCO::GetRuleIn() { return GetPropertyAs<RuleIn>(kExportRuleIn); }
RuleOut& ImportExportNCO::GetRuleOut() { return GetPropertyAs<RuleOut>(kExportRuleOut); }
CallTypeCheck& ImportExportNCO::GetCallTypeCheck() { return GetPropertyAs<CallTypeCheck>(kExportCallTypeCheck); }
void ImportExportNCO::SetLocation(const Location& location) { TakeExportedObject(*this, kExportLocation, location); }
void ImportExportNCO::SetRuleIn(const RuleIn& ruleIn) { TakeExportedObject(*this, kExportRuleIn, ruleIn); }
void ImportExportNCO::SetRuleOut(const RuleOut& ruleOut) { TakeExportedObject(*this, kExportRuleOut, ruleOut); }
void ImportExportNCO::SetCallTypeCheck(const CallTypeCheck& callTypeCheck) {
  TakeExportedObject(*this, kExportCallTypeCheck, callTypeCheck);
}

}  // namespace Vo::NumberConversion
