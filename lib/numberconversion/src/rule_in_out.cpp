/*
 * Runs one conversion rule as three rule sets in a row: pre-processing, conversion and
 * post-processing. The constructor hangs the sets and the version information under fixed keys,
 * Update refreshes them from a configuration node under the same keys, and both end in
 * Synchronize, which checks the stage types. Convert hands one PropReferenceSet through the
 * stages, so what pre-processing stores there is visible to the conversion. RuleIn and RuleOut
 * differ in the purpose of the middle set and in their type names.
 */
#include "numberconversion/rule_in_out.h"

#include "node_children.h"
#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kPreProcessRules[] = u"PreProcessRules";
constexpr char16_t kConvertRules[] = u"ConvertRules";
constexpr char16_t kPostProcessRules[] = u"PostProcessRules";
constexpr char16_t kVersionInformation[] = u"VersionInformation";

}  // namespace

RuleInOut::RuleInOut(const Vo::String& key, const Vo::String& objectType, int convertPurpose)
    : Property(key, objectType, Vo::String()) {
  AdoptChild(*this, new RuleSet(RulePurpose::PreProcess, kPreProcessRules));
  // RuleSet::Apply refuses a purpose other than its own, so the value fixed here is the one
  // Convert must later be given.
  AdoptChild(*this, new RuleSet(convertPurpose, kConvertRules));
  AdoptChild(*this, new RuleSet(RulePurpose::PostProcess, kPostProcessRules));
  AdoptChild(*this, new VersionInfo(kVersionInformation));
  Synchronize();
}
// The stages are expected to come with the base copy; Synchronize fails at once if one of them is
// not a rule set.
RuleInOut::RuleInOut(const RuleInOut& other) : Property(other) { Synchronize(); }
RuleInOut::~RuleInOut() = default;
Vo::String RuleInOut::GetTypeName() const { return Vo::String(u"RuleInOut"); }

void RuleInOut::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kPreProcessRules, "RuleInOut::Update: missing node 'PreProcessRulesName'.");
  UpdateChildFrom(source, kConvertRules, "RuleInOut::Update: missing node 'ConvertRulesName'.");
  UpdateChildFrom(source, kPostProcessRules, "RuleInOut::Update: missing node 'PostProcessRulesName'.");
  UpdateChildFrom(source, kVersionInformation, "RuleInOut::Update: missing node 'Version'.");
  Synchronize();
}

// The three stages must be rule sets; anything else is an error here, not at conversion time.
void RuleInOut::Synchronize() {
  (void)GetPreProcessRules();
  (void)GetConvertRules();
  (void)GetPostProcessRules();
}

RuleSet& RuleInOut::GetPreProcessRules() { return GetPropertyAs<RuleSet>(kPreProcessRules); }
const RuleSet& RuleInOut::GetPreProcessRules() const { return GetPropertyAs<RuleSet>(kPreProcessRules); }
RuleSet& RuleInOut::GetConvertRules() { return GetPropertyAs<RuleSet>(kConvertRules); }
const RuleSet& RuleInOut::GetConvertRules() const { return GetPropertyAs<RuleSet>(kConvertRules); }
RuleSet& RuleInOut::GetPostProcessRules() { return GetPropertyAs<RuleSet>(kPostProcessRules); }
const RuleSet& RuleInOut::GetPostProcessRules() const { return GetPropertyAs<RuleSet>(kPostProcessRules); }
// The pointer cast gives null when the child is of another type, so callers must test the result
// before using it.
VersionInfo* RuleInOut::GetVersionInfo() { return dynamic_cast<VersionInfo*>(&GetProperty(kVersionInformation)); }
const VersionInfo* RuleInOut::GetVersionInfo() const {
  return dynamic_cast<const VersionInfo*>(&GetProperty(kVersionInformation));
}

void RuleInOut::TryToResolveRefs(const PropReferenceSet& refs) {
  GetPreProcessRules().TryToResolveRefs(refs);
  GetConvertRules().TryToResolveRefs(refs);
  GetPostProcessRules().TryToResolveRefs(refs);
}

// The answer is that of the conversion stage alone; a pre- or post-processing set that does not
// match changes nothing in it.
bool RuleInOut::Convert(PropReferenceSet& refs, int purpose, bool normalize, TestLogger* log) const {
  if (log) log->Print(u"Rule %s: '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
  const RuleSet& pre = GetPreProcessRules();
  // A set without rules cannot match and so cannot run its assignments; skipping it saves the
  // condition check and the trace lines.
  if (pre.GetRuleCount() > 0) pre.Apply(refs, GetKey(), RulePurpose::PreProcess, normalize, log);
  bool result = GetConvertRules().Apply(refs, GetKey(), purpose, normalize, log);
  const RuleSet& post = GetPostProcessRules();
  // Post-processing works on a converted number, so it is left out when the conversion stage did
  // not match.
  if (result && post.GetRuleCount() > 0) post.Apply(refs, GetKey(), RulePurpose::PostProcess, normalize, log);
  if (log) log->Print(u"%s finished: %s", GetKey().GetBuffer(), result ? u"matched" : u"not matched");
  return result;
}

RuleIn::RuleIn(const Vo::String& key) : RuleInOut(key, Vo::String(u"RuleIn"), RulePurpose::ConvertIn) {}
RuleIn::RuleIn(const RuleIn& other) : RuleInOut(other) {}
RuleIn::~RuleIn() = default;
RuleIn* RuleIn::CreateInstance(const Vo::String& key) { return new RuleIn(key); }
Vo::String RuleIn::GetTypeName() const { return Vo::String(u"RuleIn"); }
RuleIn* RuleIn::Clone() const { return new RuleIn(*this); }

RuleOut::RuleOut(const Vo::String& key) : RuleInOut(key, Vo::String(u"RuleOut"), RulePurpose::ConvertOut) {}
RuleOut::RuleOut(const RuleOut& other) : RuleInOut(other) {}
RuleOut::~RuleOut() = default;
RuleOut* RuleOut::CreateInstance(const Vo::String& key) { return new RuleOut(key); }
Vo::String RuleOut::GetTypeName() const { return Vo::String(u"RuleOut"); }
RuleOut* RuleOut::Clone() const { return new RuleOut(*this); }

}  // namespace Vo::NumberConversion
