/*
 * Implements assignments, sets of them, and a rule that pairs a regular expression with conditions
 * and such a set. The text of both sides of an assignment lives in child variables, while split
 * paths, flags and resolved text are cached in members; Synchronize rebuilds the caches and has to
 * run after the children change. TryToResolveRefs can replace variables ahead of a conversion.
 * During one, RunAssignments expands match groups in each right side and passes the text to
 * Assignment::Apply, which finds a writable variable and stores the value there. Problems such as
 * an unknown target or a bad format string are raised as exceptions.
 */
#include "numberconversion/rule.h"

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "pattern_rule.h"
#include "regex_text.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kLeftSide[] = u"LeftSide";
constexpr char16_t kRightSide[] = u"RightSide";
constexpr char16_t kResult[] = u"Result";

// Splits a dotted name into its steps: "Location.Name" gives "Location" and "Name".
Vo::StringList SplitPath(const Vo::String& text) { return Vo::StringList(text, Vo::String(u".")); }

}  // namespace

// ---- Assignment

Assignment::Assignment(const Vo::String& leftSide, const Vo::String& rightSide)
    : Property(Vo::String(), Vo::String(u"Assignment"), Vo::String()) {
  // Both children have to exist before Synchronize, which reads them by key.
  AdoptChild(*this, new Variable(kLeftSide, leftSide));
  AdoptChild(*this, new Variable(kRightSide, rightSide));
  Synchronize();
}
// The caches are derived again from the children instead of being copied, so a right side with
// variables starts out unresolved in the copy, even if the source had been resolved.
Assignment::Assignment(const Assignment& other) : Property(other) { Synchronize(); }
Assignment::~Assignment() = default;
Assignment* Assignment::CreateInstance(const Vo::String& key) {
  auto* assignment = new Assignment();
  assignment->SetKey(key);
  return assignment;
}
Vo::String Assignment::GetTypeName() const { return Vo::String(u"Assignment"); }
Assignment* Assignment::Clone() const { return new Assignment(*this); }

// The assignment set reads every child node as an assignment, whatever its object type; the
// object part is taken only from a node of this type.
void Assignment::Update(const ConfigNode& source) {
  if (source.GetObjectType() == GetObjectType()) UpdateObjectPart(source);
  UpdateChildFrom(source, kLeftSide, "Assignment::Update: missing node 'LeftSide'.");
  UpdateChildFrom(source, kRightSide, "Assignment::Update: missing node 'RightSide'.");
  Synchronize();
}

// A right side without variables is its own final text and counts as resolved at once. One with
// variables stays unresolved until TryToResolveRefs succeeds.
void Assignment::Synchronize() {
  m_resolved = false;
  m_resolvedRightSide.Clear();
  m_leftSide = GetProperty(kLeftSide).GetValueString();
  m_leftPath = SplitPath(m_leftSide);
  m_rightSide = GetProperty(kRightSide).GetValueString();
  m_rightHasVariables = PropertyLookup::HasVariables(m_rightSide);
  if (!m_rightHasVariables) {
    m_resolvedRightSide = m_rightSide;
    m_resolved = true;
  }
  // Lets RunAssignments leave out the format step for right sides that cannot refer to a match
  // group.
  m_usesMatchGroups = m_rightSide.Find(Vo::String(u"$")) != Vo::String::npos;
}

// Only the caches of the left side are refreshed, so an already resolved right side is kept.
// SetRightSide, in contrast, runs the full Synchronize and drops the earlier resolution.
void Assignment::SetLeftSide(const Vo::String& text) {
  GetProperty(kLeftSide).SetValueString(text);
  m_leftSide = text;
  m_leftPath = SplitPath(text);
}

void Assignment::SetRightSide(const Vo::String& text) {
  GetProperty(kRightSide).SetValueString(text);
  Synchronize();
}

void Assignment::TryToResolveRefs(const PropReferenceSet& refs) {
  // The old result is dropped first, so a value taken from an earlier set of references cannot
  // survive a failed attempt.
  m_resolvedRightSide.Clear();
  m_resolved = false;
  if (!m_rightHasVariables) return;
  Vo::String text = PropertyLookup::ReplaceVariablesByValue(m_rightSide, refs, false, false, nullptr);
  // An empty replacement counts as "not resolved": the flag stays false, and Apply replaces the
  // variables itself at conversion time.
  if (text.IsEmpty()) return;
  m_resolvedRightSide = text;
  m_resolved = true;
}

// Targets are looked up among the writable entries only: the configuration a conversion reads
// (location, client, connect point, globals) is shared with other conversions.
Variable* Assignment::FindTarget(PropReferenceSet& refs) const {
  // The conversion's location is a copy shared by the conversions of one rule instance and
  // comes read-only; a rule that assigns to it gets a location of its own first.
  if (m_leftPath.GetCount() >= 2 && m_leftPath.GetAt(0) == u"Location" && refs.HasEntry(Vo::String(u"Location")) &&
      !refs.HasNonConstEntry(Vo::String(u"Location"))) {
    // The copy is made before the entry is removed, because it is read through that entry. Once a
    // writable Location is present the condition above no longer holds, so later assignments with
    // the same references go on using it.
    Vo::RefHolder<Property> own =
        Vo::RefHolder<Property>::Adopt(refs.GetProperty(Vo::String(u"Location")).Clone());
    refs.RemoveProperty(Vo::String(u"Location"));
    refs.AddProperty(*own, Vo::String(u"Location"));
  }
  // Folds three failures into a null pointer: an empty path, a path that is not writable, and a
  // property that is not a Variable.
  auto writable = [&](const Vo::StringList& path) -> Variable* {
    if (path.IsEmpty() || !refs.HasNonConstProperty(path)) return nullptr;
    return dynamic_cast<Variable*>(&refs.GetNonConstProperty(path));
  };
  // An existing writable property at the full path wins; the Result set is only the fallback. A
  // left side "Number" that matches nothing writable therefore ends up as the variable "Number" in
  // Result, created empty if needed.
  if (Variable* target = writable(m_leftPath)) return target;
  Vo::StringList resultEntry;
  resultEntry.Add(Vo::String(kResult));
  if (m_leftPath.IsEmpty() || !refs.HasNonConstProperty(resultEntry)) return nullptr;
  auto* result = dynamic_cast<VariableSet*>(&refs.GetNonConstProperty(Vo::String(kResult)));
  if (!result) return nullptr;
  if (m_leftPath.GetCount() >= 2 && m_leftPath.GetAt(0) == kResult) {
    const Vo::String& name = m_leftPath.GetAt(1);
    if (!result->HasVariable(name)) result->SetVariable(name, Vo::String());
    // The full path is looked up again after the variable was created, so a path that goes deeper
    // than "Result.Name" can still end in null.
    return writable(m_leftPath);
  }
  // Without the Result prefix only the first step of the path names the variable, so an unmatched
  // "A.B" is stored under "A".
  const Vo::String& name = m_leftPath.GetAt(0);
  if (!result->HasVariable(name)) result->SetVariable(name, Vo::String());
  return dynamic_cast<Variable*>(&result->GetItem(name));
}

// The value is tried as a property path first, then taken as resolved text, and only then searched
// for variables. If the value is "Client.Name" and the references hold that property, its content
// is stored; otherwise the text goes through one of the other two branches.
void Assignment::Apply(PropReferenceSet& refs, const Vo::String& value, TestLogger* log) const {
  // The target is found before the source is read. A missing target thus fails before any value is
  // written, and a Result variable created for this assignment already exists, empty, when the
  // source is looked up.
  Variable* target = FindTarget(refs);
  if (!target)
    throw MissingPropertyException(
        Vo::String().Format(u"Assignment failure: couldn't find variable: '%s'.", m_leftSide.GetBuffer()));
  Vo::StringList sourcePath = SplitPath(value);
  Vo::String text;
  Vo::String shown;
  if (!value.IsEmpty() && refs.HasProperty(sourcePath)) {
    const Property& source = refs.GetProperty(sourcePath);
    text = source.GetValueString();
    // For a property source the log shows the key of the property, not the value that was stored.
    shown = source.GetKey();
  } else if (m_resolved) {
    text = shown = value;
  } else {
    text = shown = PropertyLookup::ReplaceVariablesByValue(value, refs, true, true, log);
  }
  target->SetValueString(text);
  if (log) log->Print(u"%s: %s = %s", GetKey().GetBuffer(), target->GetKey().GetBuffer(), shown.GetBuffer());
}

// ---- AssignmentSet

AssignmentSet::AssignmentSet(const Vo::String& key)
    : PropVector<Assignment>(key, Vo::String(u"Assign"), Vo::String(u"AssignmentSet")) {}
AssignmentSet::AssignmentSet(const AssignmentSet& other) : PropVector<Assignment>(other) {}
AssignmentSet::~AssignmentSet() = default;
AssignmentSet* AssignmentSet::CreateInstance(const Vo::String& key) { return new AssignmentSet(key); }
AssignmentSet* AssignmentSet::Clone() const { return new AssignmentSet(*this); }

Assignment* AssignmentSet::CreateChildObject(const ConfigNode& source) {
  // The holder frees the new assignment if Update throws; Detach then gives the ownership to the
  // caller.
  Vo::RefHolder<Assignment> assignment = Vo::RefHolder<Assignment>::Adopt(Assignment::CreateInstance(source.GetKey()));
  assignment->Update(source);
  return assignment.Detach();
}

void AssignmentSet::TryToResolveRefs(const PropReferenceSet& refs) {
  for (std::uint32_t i = 0; i < GetCount(); ++i) GetItem(i).TryToResolveRefs(refs);
}

bool AssignmentSet::ContainsAssignment(const Vo::String& leftSide) const {
  for (std::uint32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i).GetLeftSide() == leftSide) return true;
  return false;
}

// The left side is compared as exact text, and the first of several equal ones is returned.
// ContainsAssignment answers the same question without an exception.
const Assignment& AssignmentSet::GetAssignment(const Vo::String& leftSide) const {
  for (std::uint32_t i = 0; i < GetCount(); ++i)
    if (GetItem(i).GetLeftSide() == leftSide) return GetItem(i);
  throw MissingPropertyException(Vo::String().Format(u"Assignment '%s' cannot be found as item in set '%s'.",
                                                     leftSide.GetBuffer(), GetKey().GetBuffer()));
}

// Assignments run in list order on the same references, so a later one can read what an earlier
// one wrote. If one throws, the values stored by those before it remain.
void RunAssignments(const AssignmentSet& assignments, const boost::wsmatch& match, PropReferenceSet& refs,
                    TestLogger* log) {
  for (std::uint32_t i = 0; i < assignments.GetCount(); ++i) {
    const Assignment& assignment = assignments.GetItem(i);
    Vo::String value = assignment.GetEffectiveRightSide();
    // Only texts with a "$" are formatted, since format_all gives parentheses and question marks a
    // special meaning that plain text must not be exposed to. If "0(\d+)" matched "0123", the
    // right side "9$1" becomes "9123".
    if (assignment.UsesMatchGroups()) {
      try {
        value = FromRegexText(match.format(ToRegexText(value), boost::format_all));
      } catch (const std::exception& e) {
        throw InvalidExpressionException(Vo::String().Format(
            u"Couldn't parse format string: '%s'. message from parser: '%s'.", assignment.GetRightSideText().GetBuffer(),
            Vo::String(e.what()).GetBuffer()));
      }
    }
    assignment.Apply(refs, value, log);
  }
}

// ---- Rule

Rule::Rule(const Vo::String& name, const Vo::String& objectType) : Property(name, objectType, Vo::String()) {}
Rule::Rule(const Rule& other) : Property(other) {}
Rule::~Rule() = default;
// Does nothing by default; rules that hold a pattern or assignments override it.
void Rule::TryToResolveRefs(const PropReferenceSet&) {}

// ---- RuleRegExp

RuleRegExp::RuleRegExp(int purpose, const Vo::String& pattern)
    : Rule(Vo::String(u"unnamed 'RuleRegExp'"), Vo::String(u"RuleRegExp")) {
  AdoptChild(*this, new ConditionSet(kCondition, true));
  AdoptChild(*this, new Variable(kRegExp, pattern));
  AdoptChild(*this, new AssignmentSet(kAssignmentSet));
  AdoptChild(*this, new Variable(kPurpose, PurposeToText(purpose)));
  Synchronize();
}
// The compiled pattern and the purpose are derived from the copied children, so the copy has to be
// resolved anew.
RuleRegExp::RuleRegExp(const RuleRegExp& other) : Rule(other) { Synchronize(); }
RuleRegExp::~RuleRegExp() = default;
Vo::String RuleRegExp::GetTypeName() const { return Vo::String(u"RuleRegExp"); }
RuleRegExp* RuleRegExp::Clone() const { return new RuleRegExp(*this); }

void RuleRegExp::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kCondition, "RuleRegExp::Update: missing node 'Condition'.");
  UpdateChildFrom(source, kRegExp, "RuleRegExp::Update: missing node 'RegExp'.");
  UpdateChildFrom(source, kAssignmentSet, "RuleRegExp::Update: missing node 'AssignSet'.");
  UpdateChildFrom(source, kPurpose, "RuleRegExp::Update: missing node 'Purpose'.");
  // Has to come last, because it reads the RegExp and Purpose children that were just updated.
  Synchronize();
}

// Brings the cached pattern and purpose in line with the child variables, which hold the
// configured text.
void RuleRegExp::Synchronize() {
  m_pattern.Set(GetProperty(kRegExp).GetValueString(), "RuleRegExp");
  m_purpose = PurposeFromText(GetProperty(kPurpose).GetValueString());
  (void)GetCondition();
  (void)GetAssignmentSet();
}

void RuleRegExp::TryToResolveRefs(const PropReferenceSet& refs) {
  m_pattern.Resolve(refs, "RuleRegExp");
  GetAssignmentSet().TryToResolveRefs(refs);
  GetCondition().TryToResolveRefs(refs);
}

ConditionSet& RuleRegExp::GetCondition() { return GetPropertyAs<ConditionSet>(kCondition); }
const ConditionSet& RuleRegExp::GetCondition() const { return GetPropertyAs<ConditionSet>(kCondition); }
AssignmentSet& RuleRegExp::GetAssignmentSet() { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }
const AssignmentSet& RuleRegExp::GetAssignmentSet() const { return GetPropertyAs<AssignmentSet>(kAssignmentSet); }

void RuleRegExp::SetRegExp(const Vo::String& pattern) {
  // Checked before anything is stored. The return value is not used, so only an exception can keep
  // a pattern from being set.
  PropertyLookup::IsValidRegExpWithVariables(pattern, true);
  GetProperty(kRegExp).SetValueString(pattern);
  // The child variable and the cached pattern have to change together; otherwise the configured
  // text and the text used for matching would differ.
  m_pattern.Set(pattern, "RuleRegExp");
}

// The matching itself is shared with RuleBatch through ApplyPatternRule; the two rules differ here
// only in their pattern and in the constants of kKind. The unnamed bool parameter is not used.
bool RuleRegExp::Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool, TestLogger* log) const {
  static constexpr PatternRuleKind kKind{"RuleRegExp", u"rule regex", false};
  return ApplyPatternRule(*this, kKind, m_pattern, refs, ruleName, purpose, log);
}

}  // namespace Vo::NumberConversion
