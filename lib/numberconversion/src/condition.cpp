/*
 * Evaluates the conditions that decide whether a conversion rule applies. Conditions form a tree:
 * sets and NOT hold further conditions in a ConditionVector, which creates them by object type,
 * and the leaves compare variables. Settings are stored as child nodes, and Synchronize copies
 * them into members for quick access, so it has to follow construction, copying and Update.
 * TryToResolveRefs may then look up variables ahead of time, and Check gives the result, using
 * what was resolved and looking up the rest.
 */
#include "numberconversion/condition.h"

#include "numberconversion/conversion_results.h"
#include "numberconversion/library_logger.h"
#include "numberconversion/prop_reference_set.h"
#include "node_children.h"

namespace Vo::NumberConversion {

namespace {

constexpr char16_t kANDLinked[] = u"ANDLinked";
constexpr char16_t kConditionVector[] = u"ConditionVector";
constexpr char16_t kVariableToCheck[] = u"VariableToCheck";
constexpr char16_t kValueToCompare[] = u"ValueToCompare";
constexpr char16_t kCheckMode[] = u"CheckMode";

}  // namespace

// ---- Condition

Condition::Condition(const Vo::String& name, const Vo::String& objectType) : Property(name, objectType, Vo::String()) {}
Condition::Condition(const Condition& other) : Property(other) {}
Condition::~Condition() = default;
// Does nothing by default, for kinds of condition that have nothing to look up in advance.
void Condition::TryToResolveRefs(const PropReferenceSet&) {}

Vo::String Condition::ChildText(const char16_t* key) const { return GetProperty(Vo::String(key)).GetValueString(); }
// Changes the child node only. Callers that mirror the text in a member have to set that member
// too.
void Condition::SetChildText(const char16_t* key, const Vo::String& text) {
  GetProperty(Vo::String(key)).SetValueString(text);
}

// ---- ConditionVector and the kinds by object type

ConditionVector::ConditionVector(const Vo::String& key)
    : PropVector<Condition>(key, Vo::String(kCondition), Vo::String(u"ConditionVector")) {}
ConditionVector::ConditionVector(const ConditionVector& other) : PropVector<Condition>(other) {}
ConditionVector::~ConditionVector() = default;
ConditionVector* ConditionVector::CreateInstance(const Vo::String& key) { return new ConditionVector(key); }
Vo::String ConditionVector::GetTypeName() const { return Vo::String(u"ConditionVector"); }
ConditionVector* ConditionVector::Clone() const { return new ConditionVector(*this); }

// Creates an object with placeholder settings, which the caller then fills through Update. An
// unknown type is logged and gives null, so check the result. The caller owns the object.
Condition* CreateCondition(const Vo::String& objectType) {
  if (objectType == u"ConditionRegExp") return new ConditionRegExp();
  if (objectType == u"ConditionSet") return new ConditionSet(Vo::String(u"ConditionSet"), true);
  if (objectType == u"ConditionVariable") return new ConditionVariable(Vo::String(), CheckMode::Equal, Vo::String());
  if (objectType == u"ConditionNumberRange") return new ConditionNumberRange(Vo::String(), RangeDirection::RightToLeft);
  if (objectType == u"ConditionNumberLength") return new ConditionNumberLength();
  if (objectType == u"ConditionNOT") return new ConditionNOT();
  if (objectType == u"ConditionRegExpBatch") return new ConditionRegExpBatch();
  GetLibraryLogger().DbgWrn("ConditionVector::CreateChildObject: invalid object-type '%S'.", objectType.GetBuffer());
  return nullptr;
}

Condition* ConditionVector::CreateChildObject(const ConfigNode& source) {
  // The holder owns the condition until Detach, so an exception from Update does not leak it.
  Vo::RefHolder<Condition> condition = Vo::RefHolder<Condition>::Adopt(CreateCondition(source.GetObjectType()));
  if (!condition) return nullptr;
  // The factory gives every object a fixed key; the key from the source replaces it.
  condition->SetKey(source.GetKey());
  condition->Update(source);
  return condition.Detach();
}

// ---- ConditionSet

ConditionSet::ConditionSet(const Vo::String& key, bool andLinked) : Condition(key, Vo::String(u"ConditionSet")) {
  // Both children must be in place before Synchronize, which reads the link text and fetches the
  // vector.
  AdoptChild(*this, new Variable(kANDLinked, Vo::String(TrueFalse(andLinked))));
  AdoptChild(*this, new ConditionVector(kConditionVector));
  Synchronize();
}
// The base class copies the nodes; m_andLinked has to be derived from them again.
ConditionSet::ConditionSet(const ConditionSet& other) : Condition(other) { Synchronize(); }
ConditionSet::~ConditionSet() = default;
Vo::String ConditionSet::GetTypeName() const { return Vo::String(u"ConditionSet"); }
ConditionSet* ConditionSet::Clone() const { return new ConditionSet(*this); }

void ConditionSet::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kANDLinked, "ConditionSet::Update: missing node 'ANDLinked'.");
  UpdateChildFrom(source, kConditionVector, "ConditionSet::Update: missing node 'Vector'.");
  // Needed after the children change, or Check would go on using the old linking.
  Synchronize();
}

void ConditionSet::Synchronize() {
  // Any text other than "true", empty text included, makes the set OR-linked.
  m_andLinked = ChildText(kANDLinked) == u"true";
  (void)GetConditionVector();  // another class under the key is an error here, not at Check
}

// Sets node and member together, so no Synchronize is needed afterwards.
void ConditionSet::SetANDLinked() {
  SetChildText(kANDLinked, Vo::String(u"true"));
  m_andLinked = true;
}
void ConditionSet::SetORLinked() {
  SetChildText(kANDLinked, Vo::String(u"false"));
  m_andLinked = false;
}
ConditionVector& ConditionSet::GetConditionVector() { return GetPropertyAs<ConditionVector>(kConditionVector); }
const ConditionVector& ConditionSet::GetConditionVector() const {
  return GetPropertyAs<ConditionVector>(kConditionVector);
}

bool ConditionSet::Check(PropReferenceSet& refs, TestLogger* log) const {
  const ConditionVector& conditions = GetConditionVector();
  const std::uint32_t count = conditions.GetCount();
  // An empty set is true whatever its linking. Without this line, an empty OR set would end up
  // false, since its result starts that way.
  if (count == 0) return true;
  const char16_t* linking = m_andLinked ? u"AND" : u"OR";
  if (log) {
    log->Print(u"%s: condition 'set', %s-linked, '%s'", GetKey().GetBuffer(), linking, GetDescription().GetBuffer());
    log->Indent();
  }
  // AND stops at the first false condition, OR at the first true one.
  bool result = m_andLinked;
  // The start value is the one that lets the loop go on. An AND set with true, false, true starts
  // true, turns false at the second condition and stops, so the third is not evaluated. An OR set
  // starts false and ends at the first true.
  for (std::uint32_t i = 0; i < count && result == m_andLinked; ++i) result = conditions.GetItem(i).Check(refs, log);
  if (log) {
    if (m_andLinked)
      log->Print(result ? u"true: all conditions matched (AND-linked set)"
                        : u"false: at least one condition did not match (AND-linked set)");
    else
      log->Print(result ? u"true: at least one condition matched (OR-linked set)"
                        : u"false: no condition matched (OR-linked set)");
    log->Unindent();
  }
  return result;
}

// Visits every condition without stopping early, because Check may need any of them later.
void ConditionSet::TryToResolveRefs(const PropReferenceSet& refs) {
  ConditionVector& conditions = GetConditionVector();
  for (std::uint32_t i = 0; i < conditions.GetCount(); ++i) conditions.GetItem(i).TryToResolveRefs(refs);
}

// ---- ConditionNOT

ConditionNOT::ConditionNOT() : Condition(Vo::String(u"ConditionNOT"), Vo::String(u"ConditionNOT")) {
  // The condition sits in a vector although only one is used: the vector creates the right class
  // from the object type when reading the configuration.
  AdoptChild(*this, new ConditionVector(kCondition));
}
ConditionNOT::ConditionNOT(const Condition& condition) : ConditionNOT() { SetCondition(condition); }
ConditionNOT::ConditionNOT(const ConditionNOT& other) : Condition(other) {}
ConditionNOT::~ConditionNOT() = default;
Vo::String ConditionNOT::GetTypeName() const { return Vo::String(u"ConditionNOT"); }
ConditionNOT* ConditionNOT::Clone() const { return new ConditionNOT(*this); }

void ConditionNOT::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kCondition, "ConditionNOT::Update: missing node 'Condition'.");
  Synchronize();
}

ConditionVector& ConditionNOT::Vector() { return GetPropertyAs<ConditionVector>(kCondition); }
const ConditionVector& ConditionNOT::Vector() const { return GetPropertyAs<ConditionVector>(kCondition); }
// Clearing first keeps the vector at a single entry, the one GetCondition returns.
void ConditionNOT::SetCondition(const Condition& condition) {
  ClearCondition();
  Vector().Add(condition);
}
// Reads entry 0, so call HasCondition first.
Condition& ConditionNOT::GetCondition() { return Vector().GetItem(0); }
const Condition& ConditionNOT::GetCondition() const { return Vector().GetItem(0); }
bool ConditionNOT::HasCondition() const { return Vector().GetCount() > 0; }
void ConditionNOT::ClearCondition() { Vector().RemoveAllProperties(); }

bool ConditionNOT::Check(PropReferenceSet& refs, TestLogger* log) const {
  if (log) {
    log->Print(u"%s: condition 'NOT'", GetKey().GetBuffer());
    log->Indent();
  }
  // A NOT without a condition counts as true. This is reported only when a test log is given.
  bool result = true;
  if (HasCondition()) {
    result = !GetCondition().Check(refs, log);
    if (log) log->Print(result ? u"true: 'NOT' false" : u"false: 'NOT' true");
  } else if (log) {
    log->Print(u"Error: no condition configured");
  }
  if (log) log->Unindent();
  return result;
}

// The loop also covers an empty vector, where GetCondition would have no entry to return.
void ConditionNOT::TryToResolveRefs(const PropReferenceSet& refs) {
  ConditionVector& conditions = Vector();
  for (std::uint32_t i = 0; i < conditions.GetCount(); ++i) conditions.GetItem(i).TryToResolveRefs(refs);
}

// ---- ConditionVariable

ConditionVariable::ConditionVariable(const Vo::String& variableName, int mode, const Vo::String& compareText)
    : ConditionVariable(Vo::String(u"ConditionVariable"), variableName, mode, compareText) {}

ConditionVariable::ConditionVariable(const Vo::String& key, const Vo::String& variableName, int mode,
                                     const Vo::String& compareText)
    : Condition(key, key) {
  AdoptChild(*this, new Variable(kVariableToCheck, variableName));
  AdoptChild(*this, new Variable(kValueToCompare, compareText));
  // The mode is stored as text, and Synchronize turns it back into a number for m_mode.
  AdoptChild(*this, new Variable(kCheckMode, CheckModeToText(mode)));
  Synchronize();
}
// Synchronize clears the resolved state, so a copy starts unresolved and does not take over a
// result cached for the original.
ConditionVariable::ConditionVariable(const ConditionVariable& other) : Condition(other) { Synchronize(); }
ConditionVariable::~ConditionVariable() = default;
Vo::String ConditionVariable::GetTypeName() const { return Vo::String(u"ConditionVariable"); }
ConditionVariable* ConditionVariable::Clone() const { return new ConditionVariable(*this); }

void ConditionVariable::Update(const ConfigNode& source) {
  UpdateObjectPart(source);
  UpdateChildFrom(source, kVariableToCheck, "ConditionVariable::Update: missing node 'VariableToCheck'.");
  UpdateChildFrom(source, kValueToCompare, "ConditionVariable::Update: missing node 'ValueToCompare'.");
  UpdateChildFrom(source, kCheckMode, "ConditionVariable::Update: missing node 'CheckMode'.");
  Synchronize();
}

// Drops everything resolved earlier and reads the settings from the child nodes again. Until
// TryToResolveRefs runs, Check looks the variable up on each call.
void ConditionVariable::Synchronize() {
  m_variableResolved = false;
  m_compareResolved = false;
  m_cachedResult = false;
  m_resolvedValue.Clear();
  m_variableName = ChildText(kVariableToCheck);
  m_compareText = ChildText(kValueToCompare);
  SetCheckMode(CheckModeFromText(ChildText(kCheckMode)));
  m_compareHasVariables = PropertyLookup::HasVariables(m_compareText);
  m_resolvedCompare.Clear();
  // Text without variables is final, so it counts as resolved at once and needs no lookup.
  if (!m_compareHasVariables) {
    m_resolvedCompare = m_compareText;
    m_compareResolved = true;
  }
}

// Clearing m_variableResolved is enough to keep Check away from the cached result, which belongs
// to the previous variable.
void ConditionVariable::SetVariableToCheck(const Vo::String& name) {
  SetChildText(kVariableToCheck, name);
  m_variableName = name;
  m_variableResolved = false;
  m_resolvedValue.Clear();
}

void ConditionVariable::SetValueToCompare(const Vo::String& text) {
  SetChildText(kValueToCompare, text);
  m_compareText = text;
  m_compareHasVariables = PropertyLookup::HasVariables(text);
  if (!m_compareHasVariables) {
    m_resolvedCompare = text;
    m_compareResolved = true;
  }
}

void ConditionVariable::SetCheckMode(int mode) {
  // NotEqualOrExists is handled as NotEqual, so m_mode does not hold it and Outcome needs no case
  // for it.
  if (mode == CheckMode::NotEqualOrExists) mode = CheckMode::NotEqual;
  // Writes the node only if its text differs. When Synchronize calls this with a mode that was
  // mapped above, the stored text is brought into line as well.
  if (ChildText(kCheckMode) != CheckModeToText(mode)) SetChildText(kCheckMode, CheckModeToText(mode));
  m_mode = mode;
}

bool ConditionVariable::Compare(const Vo::String& value, const Vo::String& compare) const {
  // PurposeOfNumber has its own matching rule instead of plain equality. Mind the order: the
  // configured text goes first and the actual value second.
  if (m_variableName == u"PurposeOfNumber") return PurposeOfNumberMatches(compare, value);
  return value == compare;
}

bool ConditionVariable::Outcome(bool exists, const Vo::String& value, const Vo::String& compare) const {
  switch (m_mode) {
    case CheckMode::Equal:
      return exists && Compare(value, compare);
    case CheckMode::NotEqual:
      // A missing variable is treated like empty text: it is not equal to 'x', which gives true,
      // but not different from '', which gives false.
      return exists ? !Compare(value, compare) : !compare.IsEmpty();
    case CheckMode::Exists:
      return exists;
    case CheckMode::NotExists:
      return !exists;
    default:
      // An unknown mode makes the condition false.
      return false;
  }
}

// Looks up the variable and the compare text before Check is called. If both succeed, the outcome
// is computed once and kept; otherwise Check does the lookup itself.
void ConditionVariable::TryToResolveRefs(const PropReferenceSet& refs) {
  m_variableResolved = false;
  m_resolvedValue.Clear();
  m_cachedResult = false;
  Vo::String value;
  // A variable not found here is not yet taken as missing. It stays unresolved, and Check tries
  // again with the references it is given.
  if (PropertyLookup::TranslateAliasToValue(m_variableName, value, refs, false, false, nullptr)) {
    m_resolvedValue = value;
    m_variableResolved = true;
  }
  if (m_compareHasVariables) {
    m_compareResolved = false;
    m_resolvedCompare = PropertyLookup::ReplaceVariablesByValue(m_compareText, refs, false, false, nullptr);
    // An empty replacement result counts as unresolved, so it does not lead to a cached outcome.
    m_compareResolved = !m_resolvedCompare.IsEmpty();
  }
  // The variable was found at this point, so exists is passed as true.
  if (m_variableResolved && m_compareResolved) m_cachedResult = Outcome(true, m_resolvedValue, m_resolvedCompare);
}

bool ConditionVariable::Check(PropReferenceSet& refs, TestLogger* log) const {
  // The cached result is used only without a log; with one, the full path runs so that the values
  // and the reason can be printed.
  if (m_variableResolved && m_compareResolved && !log) return m_cachedResult;
  if (log) log->Print(u"%s: condition 'variable', '%s'", GetKey().GetBuffer(), GetDescription().GetBuffer());
  Vo::String value = m_resolvedValue;
  // A value resolved earlier is used as it is; the lookup on the right runs only when there is
  // none.
  bool exists = m_variableResolved ||
                PropertyLookup::TranslateAliasToValue(m_variableName, value, refs, true, false, log);
  // Compare text with variables is replaced anew here, even if TryToResolveRefs had already
  // resolved it.
  Vo::String compare = m_compareHasVariables
                           ? PropertyLookup::ReplaceVariablesByValue(m_compareText, refs, true, true, log)
                           : m_resolvedCompare;
  // Decided before the log block, which only explains the result and does not change it.
  bool result = Outcome(exists, value, compare);
  if (log) {
    log->Indent();
    const char16_t* name = m_variableName.GetBuffer();
    if (!exists) {
      if (m_mode == CheckMode::NotExists)
        log->Print(u"true: variable <%s> not exists", name);
      else if (m_mode == CheckMode::NotEqual && result)
        log->Print(u"true: variable <%s> not exists -> not equal '%s'", name, compare.GetBuffer());
      else
        log->Print(u"false: unresolved variable <%s>", name);
    } else if (m_mode == CheckMode::Exists) {
      // No need to look at result here: in Exists mode a variable that exists makes it true, and
      // in NotExists mode below it makes it false.
      log->Print(u"true: variable <%s> exists.", name);
    } else if (m_mode == CheckMode::NotExists) {
      log->Print(u"false: variable <%s> exists.", name);
    } else if (m_mode == CheckMode::Equal || m_mode == CheckMode::NotEqual) {
      log->Print(u"%s: <%s: '%s'> %s '%s'.", TrueFalse(result), name, value.GetBuffer(),
                 CheckModeToText(m_mode).GetBuffer(), compare.GetBuffer());
    }
    log->Unindent();
  }
  return result;
}

}  // namespace Vo::NumberConversion
