/*
 * Runs an ordered list of rules as one rule, guarded by a condition and followed by assignments. A
 * set is itself a rule, so sets can be nested; CreateRule builds the members from the object type
 * in the configuration. Apply checks purpose and condition, runs the members and then the
 * assignments, all on the same PropReferenceSet. The purpose is kept twice, as a text child and as
 * m_purpose, and Synchronize must run after the child changes to bring the two together.
 */
#include "node_children.h"
#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "numberconversion/rule.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kRuleVector[] = u"RuleVector";

}  // namespace

// ---- RuleVector and the kinds by object type

RuleVector::RuleVector(const Vo::String& key) : PropVector<Rule>(key, Vo::String(u"Rule"), Vo::String(u"RuleVector")) {}
RuleVector::RuleVector(const RuleVector& other) : PropVector<Rule>(other) {}
RuleVector::~RuleVector() = default;
RuleVector* RuleVector::CreateInstance(const Vo::String& key) { return new RuleVector(key); }
Vo::String RuleVector::GetTypeName() const { return Vo::String(u"RuleVector"); }
RuleVector* RuleVector::Clone() const { return new RuleVector(*this); }

// Returns a new object that the caller has to adopt, or null for an unknown type. The purposes and
// the pattern given here are starting values; a RuleSet, for one, reads its real purpose in
// Update.
Rule* CreateRule(const Vo::String& objectType) {
  if (objectType == u"RuleRegExp") return new RuleRegExp(RulePurpose::ConvertIn, Vo::String(u".*"));
  if (objectType == u"RuleSet") return new RuleSet(RulePurpose::ConvertIn);
  if (objectType == u"RuleBatch") return new RuleBatch(RulePurpose::ConvertIn);
  if (objectType == u"RuleCNPreProc") return new RuleMTPreProc();
  GetLibraryLogger().DbgWrn("RuleVector::CreateChildObject: invalid object-type '%S'.", objectType.GetBuffer());
  return nullptr;
}

Rule* RuleVector::CreateChildObject(const ConfigNode& source) {
  // The holder frees the half-built rule if SetKey or Update throws; Detach passes it on to the
  // caller once it is complete.
  Vo::RefHolder<Rule> rule = Vo::RefHolder<Rule>::Adopt(CreateRule(source.GetObjectType()));
  if (!rule) return nullptr;
  rule->SetKey(source.GetKey());
  rule->Update(source);
  return rule.Detach();
}

// ---- RuleSet

RuleSet::RuleSet(int purpose, const Vo::String& key) : Rule(key, Vo::String(u"RuleSet")) {
  AdoptChild(*this, new ConditionSet(kCondition, true));
  AdoptChild(*this, new RuleVector(kRuleVector));
  AdoptChild(*this, new AssignmentSet(kAssignmentSet));
  AdoptChild(*this, new Variable(kPurpose, PurposeToText(purpose)));
  Synchronize();
}
RuleSet::RuleSet(const RuleSet& other) : Rule(other) { Synchronize(); }
RuleSet::~RuleSet() = default;
Vo::String RuleSet::GetTypeName() const { return Vo::String(u"RuleSet"); }
RuleSet* RuleSet::Clone() const { return new RuleSet(*this); }

void RuleSet::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kCondition, "RuleSet::Update: missing node 'Condition'.");
  UpdateChildFrom(source, kRuleVector, "RuleSet::Update: missing node 'Vector'.");
  UpdateChildFrom(source, kAssignmentSet, "RuleSet::Update: missing node 'AssignSet'.");
  UpdateChildFrom(source, kPurpose, "RuleSet::Update: missing node 'Purpose'.");
  Synchronize();
}

void RuleSet::Synchronize() {
  // Apply compares against this cached number, so a changed purpose text has no effect until
  // Synchronize has run.
  m_purpose = PurposeFromText(GetProperty(kPurpose).GetValueString());
  (void)GetAssignmentSet();
  (void)GetCondition();
  (void)GetRuleVector();
}

ConditionSet& RuleSet::GetCondition() { return GetPropertyAs<ConditionSet>(kCondition); }
const ConditionSet& RuleSet::GetCondition() const { return GetPropertyAs<ConditionSet>(kCondition); }
AssignmentSet& RuleSet::GetAssignmentSet() { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }
const AssignmentSet& RuleSet::GetAssignmentSet() const { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }
RuleVector& RuleSet::GetRuleVector() { return GetPropertyAs<RuleVector>(kRuleVector); }
const RuleVector& RuleSet::GetRuleVector() const { return GetPropertyAs<RuleVector>(kRuleVector); }

void RuleSet::TryToResolveRefs(const PropReferenceSet& refs) {
  RuleVector& rules = GetRuleVector();
  for (std::uint32_t i = 0; i < rules.GetCount(); ++i) rules.GetItem(i).TryToResolveRefs(refs);
  GetAssignmentSet().TryToResolveRefs(refs);
  GetCondition().TryToResolveRefs(refs);
}

// For the two convert purposes the first matching rule ends the run. For other purposes the whole
// list runs and the last rule that returned normally decides: results true, false give "not
// matched", and the assignments are skipped.
bool RuleSet::Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
                    TestLogger* log) const {
  Vo::Logging& logger = GetLibraryLogger();
  if (purpose != m_purpose) {
    logger.DbgWrn("RuleSet: purpose mismatch in rule '%S': '%S' differs from given purpose '%S'", GetKey().GetBuffer(),
                  GetProperty(kPurpose).GetValueString().GetBuffer(), PurposeToText(purpose).GetBuffer());
    return false;
  }
  int indent = 0;
  if (log) {
    log->Print(u"%s (rule set): '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
    // The level is remembered because a rule that throws may leave the trace indented deeper.
    indent = log->Indent();
  }
  bool result = GetCondition().Check(refs, log);
  if (result) {
    // The condition's result must not count as a match: a set without rules reports "not matched".
    result = false;
    const RuleVector& rules = GetRuleVector();
    const std::uint32_t count = rules.GetCount();
    const bool firstMatchWins = m_purpose == RulePurpose::ConvertIn || m_purpose == RulePurpose::ConvertOut;
    for (std::uint32_t i = 0; i < count; ++i) {
      try {
        result = rules.GetItem(i).Apply(refs, ruleName, m_purpose, normalize, log);
      } catch (const InvalidExpressionException& e) {
        logger.DbgWrn("Caught 'invalid expression' exception in rule '%S', sub-rule '%S', message: '%S'",
                      ruleName.GetBuffer(), GetKey().GetBuffer(), e.GetMessage().GetBuffer());
        if (log) {
          log->Print(u"Error: caught 'invalid expression' exception, message: '%s'", e.GetMessage().GetBuffer());
          log->SetIndent(indent);
        }
        // One failing rule does not stop the others. The result of the rule before it stands, and
        // entries the failing rule already wrote to refs are not taken back.
        continue;
      } catch (const MissingPropertyException& e) {
        logger.DbgWrn("Caught 'missing property' exception  in rule '%S', sub-rule '%S', message: '%S'",
                      ruleName.GetBuffer(), GetKey().GetBuffer(), e.GetMessage().GetBuffer());
        if (log) {
          log->Print(u"Error: caught 'missing property' exception, message: '%s'", e.GetMessage().GetBuffer());
          log->SetIndent(indent);
        }
        continue;
      }
      if (firstMatchWins && result) break;
    }
  }
  // The assignments run in order, so a later one sees what an earlier one stored. They stand
  // outside the try block above, so an exception here leaves this set and can be caught by an
  // enclosing one.
  if (result) {
    const AssignmentSet& assignments = GetAssignmentSet();
    for (std::uint32_t i = 0; i < assignments.GetCount(); ++i) {
      const Assignment& assignment = assignments.GetItem(i);
      assignment.Apply(refs, assignment.GetEffectiveRightSide(), log);
    }
  }
  if (log) {
    log->Unindent();
    log->Print(result ? u"%s finished: matched" : u"%s finished: not matched", GetKey().GetBuffer());
  }
  return result;
}

}  // namespace Vo::NumberConversion
