// Rules: what a conversion runs over a number. `Rule` is the base of every rule kind; a
// `RuleRegExp` runs its assignments when its condition holds and its pattern matches the
// whole number, and the assignments may use the groups of the match ("$1"). An `Assignment`
// sets one variable of the conversion (a dotted path; new ones go to the "Result" set) to a
// value: a copy of another variable, a text with references, or the formatted match.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/regex.hpp>

#include "numberconversion/condition.h"
#include "numberconversion/property_containers.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

class PropReferenceSet;
class TestLogger;
class RuleSet;
class RuleBatch;
class RuleMTPreProc;
class Location;
class LocationAdmin;
class RuleRegExp;

class Assignment : public Property {
 public:
  Assignment(const Vo::String& leftSide = Vo::String(), const Vo::String& rightSide = Vo::String());
  Assignment(const Assignment& other);
  ~Assignment() override;
  static Assignment* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  Assignment* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  void TryToResolveRefs(const PropReferenceSet& refs);

  // Stores the value into the variable the left side names. Only writable entries of refs
  // are written; a missing result variable is created in the writable "Result" set.
  void Apply(PropReferenceSet& refs, const Vo::String& value, TestLogger* log) const;

  void SetLeftSide(const Vo::String& text);
  void SetRightSide(const Vo::String& text);
  const Vo::String& GetLeftSide() const { return m_leftSide; }
  const Vo::String& GetRightSideText() const { return m_rightSide; }
  const Vo::String& GetEffectiveRightSide() const { return m_resolved ? m_resolvedRightSide : m_rightSide; }
  bool UsesMatchGroups() const { return m_usesMatchGroups; }

 private:
  Variable* FindTarget(PropReferenceSet& refs) const;

  Vo::String m_leftSide;
  Vo::StringList m_leftPath;
  Vo::String m_rightSide;
  bool m_rightHasVariables = false;
  bool m_resolved = false;
  Vo::String m_resolvedRightSide;
  bool m_usesMatchGroups = false;
};

// The assignments of a rule, keyed Assign[0], Assign[1], ...; every child node is read as an
// assignment whatever its object type.
class AssignmentSet : public PropVector<Assignment> {
 public:
  explicit AssignmentSet(const Vo::String& key = Vo::String(u"AssignmentSet"));
  AssignmentSet(const AssignmentSet& other);
  ~AssignmentSet() override;
  static AssignmentSet* CreateInstance(const Vo::String& key);

  AssignmentSet* Clone() const override;
  Assignment* CreateChildObject(const ConfigNode& source) override;
  void TryToResolveRefs(const PropReferenceSet& refs);
  // The first assignment to the left side; MissingPropertyException when there is none.
  const Assignment& GetAssignment(const Vo::String& leftSide) const;
  bool ContainsAssignment(const Vo::String& leftSide) const;
};

class Rule : public Property {
 public:
  Rule(const Vo::String& name, const Vo::String& objectType);
  Rule(const Rule& other);
  ~Rule() override;
  // Rules are made by kind, never as a plain base.
  static Rule* CreateInstance(const Vo::String& key) = delete;

  Rule* Clone() const override = 0;
  // Runs the rule on the conversion; true when it matched. `ruleName` names the enclosing
  // rule in messages; `purpose` is the stage the caller runs; `normalize` tells a
  // normalization from a localization.
  virtual bool Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
                     TestLogger* log) const = 0;
  virtual ConditionSet& GetCondition() = 0;
  virtual const ConditionSet& GetCondition() const = 0;
  virtual AssignmentSet& GetAssignmentSet() = 0;
  virtual const AssignmentSet& GetAssignmentSet() const = 0;
  virtual int GetPurpose() const = 0;
  virtual RuleSet* AsRuleSet() { return nullptr; }
  virtual const RuleSet* AsRuleSet() const { return nullptr; }
  virtual RuleRegExp* AsRuleRegExp() { return nullptr; }
  virtual const RuleRegExp* AsRuleRegExp() const { return nullptr; }
  virtual RuleBatch* AsRuleBatch() { return nullptr; }
  virtual const RuleBatch* AsRuleBatch() const { return nullptr; }
  virtual RuleMTPreProc* AsRuleMTPreProc() { return nullptr; }
  virtual const RuleMTPreProc* AsRuleMTPreProc() const { return nullptr; }
  virtual void TryToResolveRefs(const PropReferenceSet& refs);
};

// Runs each assignment of the set on a match: the effective right side, or, when it holds a
// "$", the match formatted with it (Boost extended format: $n, ${n}, $&, $$; parentheses, "?"
// and "\" need a backslash to stand for themselves).
void RunAssignments(const AssignmentSet& assignments, const boost::wsmatch& match, PropReferenceSet& refs,
                    TestLogger* log);

// The pattern of a rule with a regular expression: kept as configured, compiled in advance
// when it needs no per-conversion values.
class RulePattern {
 public:
  // Takes the configured text; compiles it now when it holds no variable reference. `owner`
  // names the rule class in the log line of a syntax error.
  void Set(const Vo::String& expression, const char* owner);
  // Resolves the references that the conversion's fixed configuration can fill and compiles
  // the result; a pattern still incomplete waits for Apply.
  void Resolve(const PropReferenceSet& refs, const char* owner);

  const Vo::String& Expression() const { return m_expression; }
  bool HasVariables() const { return m_hasVariables; }
  bool IsPrepared() const { return m_compiled != nullptr; }

  // The prepared pattern and its text, or null when the pattern waits for conversion time.
  const std::shared_ptr<const boost::wregex>& Prepared() const { return m_compiled; }
  const Vo::String& PreparedText() const { return m_effective; }
  // The expression with every reference replaced by the conversion's values (throws for a
  // missing variable).
  Vo::String ResolveForCall(PropReferenceSet& refs, TestLogger* log) const;

 private:
  void Compile(const Vo::String& pattern, const char* owner, const char* where);

  Vo::String m_expression;
  bool m_hasVariables = false;
  Vo::String m_effective;
  std::shared_ptr<const boost::wregex> m_compiled;
};

class RuleRegExp : public Rule {
 public:
  RuleRegExp(int purpose = RulePurpose::ConvertIn, const Vo::String& pattern = Vo::String(u".*"));
  RuleRegExp(const RuleRegExp& other);
  ~RuleRegExp() override;

  Vo::String GetTypeName() const override;
  RuleRegExp* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;
  bool Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
             TestLogger* log) const override;

  ConditionSet& GetCondition() override;
  const ConditionSet& GetCondition() const override;
  AssignmentSet& GetAssignmentSet() override;
  const AssignmentSet& GetAssignmentSet() const override;
  int GetPurpose() const override { return m_purpose; }
  RuleRegExp* AsRuleRegExp() override { return this; }
  const RuleRegExp* AsRuleRegExp() const override { return this; }

  // Raises InvalidExpressionException for a pattern that cannot compile.
  void SetRegExp(const Vo::String& pattern);
  const Vo::String& GetRegExp() const { return m_pattern.Expression(); }

 private:
  RulePattern m_pattern;
  int m_purpose = RulePurpose::PurposeUnknown;
};

// One piece of a rule batch's pattern: literal text (bracket expressions and "." keep their
// meaning, other pattern characters stand for themselves) repeated RepeatMin to RepeatMax times
// (-1: unbounded), captured as the next group when StoreMatch is set.
class RuleBatchItem : public Property {
 public:
  RuleBatchItem(const RuleBatchItem& other);
  ~RuleBatchItem() override;
  static RuleBatchItem* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  RuleBatchItem* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;

  Vo::String GetExpression() const;
  int GetRepeatMin() const;
  int GetRepeatMax() const;
  bool GetStoreMatch() const;
  bool GetGreedy() const;
  // The setters change the item only; its batch takes them at its next Synchronize.
  void SetExpression(const Vo::String& text);
  void SetRepeatMin(int value);
  void SetRepeatMax(int value);
  void SetStoreMatch(bool value);
  void SetGreedy(bool value);

  // The item's part of the batch's pattern.
  Vo::String BuildFragment() const;

 private:
  explicit RuleBatchItem(const Vo::String& key);
};

// The items of a batch, keyed item[0], item[1], ...; every child node is read as an item.
class RuleBatchList : public PropVector<RuleBatchItem> {
 public:
  explicit RuleBatchList(const Vo::String& key = Vo::String(u"BatchList"));
  RuleBatchList(const RuleBatchList& other);
  ~RuleBatchList() override;

  Vo::String GetTypeName() const override;
  RuleBatchList* Clone() const override;
  RuleBatchItem* CreateChildObject(const ConfigNode& source) override;
};

// A rule whose pattern is assembled from its list of items; otherwise it runs as a RuleRegExp
// does. Failures after its condition held are reported as InvalidExpressionException.
class RuleBatch : public Rule {
 public:
  explicit RuleBatch(int purpose = RulePurpose::ConvertIn, const Vo::String& key = Vo::String(u"unnamed 'RuleBatch'"));
  RuleBatch(const RuleBatch& other);
  ~RuleBatch() override;

  Vo::String GetTypeName() const override;
  RuleBatch* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;
  bool Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
             TestLogger* log) const override;

  ConditionSet& GetCondition() override;
  const ConditionSet& GetCondition() const override;
  AssignmentSet& GetAssignmentSet() override;
  const AssignmentSet& GetAssignmentSet() const override;
  int GetPurpose() const override { return m_purpose; }
  RuleBatch* AsRuleBatch() override { return this; }
  const RuleBatch* AsRuleBatch() const override { return this; }

  RuleBatchList& GetBatchList();
  const RuleBatchList& GetBatchList() const;
  // The assembled pattern (".*" for an empty list).
  const Vo::String& GetExpression() const { return m_pattern.Expression(); }

 private:
  RulePattern m_pattern;
  int m_purpose = RulePurpose::PurposeUnknown;
};

// The corporate-network pre-processing rule: finds, for the number at hand, the originating and
// the destination site, the private prefix from one to the other and the destination's public
// prefix, and publishes them in the conversion's reference set ("CNOrgLocation",
// "CNDestLocation", "CNOrgToDestPrefix", "CNDestPublicID", "CNConversion"). Runs only as a
// pre-process rule and only while the corporate network is active.
class RuleMTPreProc : public Rule {
 public:
  RuleMTPreProc();
  RuleMTPreProc(const RuleMTPreProc& other);
  ~RuleMTPreProc() override;

  Vo::String GetTypeName() const override;
  RuleMTPreProc* Clone() const override;
  // `normalize` is true for a normalization and false for a localization.
  bool Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
             TestLogger* log) const override;

  ConditionSet& GetCondition() override { return *m_condition; }
  const ConditionSet& GetCondition() const override { return *m_condition; }
  AssignmentSet& GetAssignmentSet() override { return *m_assignments; }
  const AssignmentSet& GetAssignmentSet() const override { return *m_assignments; }
  int GetPurpose() const override { return RulePurpose::PreProcess; }
  RuleMTPreProc* AsRuleMTPreProc() override { return this; }
  const RuleMTPreProc* AsRuleMTPreProc() const override { return this; }

  // The sites of a corporate-network conversion; false when there is no originator or no
  // destination. The originator is named by its identifier, or is the conversion's location.
  bool FindCNLocations(PropReferenceSet& refs, const Vo::String& originatorId, bool normalize,
                       const Location*& originator, const Location*& destination,
                       Vo::String& prefix, Vo::String& destinationPublicId, TestLogger* log) const;
  // Follows the prefix lists from the originator hop by hop as the number's digits lead; the
  // prefixes of all hops are appended to `prefix`. False when the first hop finds no site.
  static bool FindDestinationByPrefixes(const Vo::String& number, const Location& originator,
                                        const LocationAdmin& locations, const Location*& destination,
                                        Vo::String& prefix);

 private:
  Vo::RefHolder<ConditionSet> m_condition;
  Vo::RefHolder<AssignmentSet> m_assignments;
};

// The rules of a set, keyed Rule[0], Rule[1], ...; items are made by kind from their object
// type (unknown kinds are logged and left out).
class RuleVector : public PropVector<Rule> {
 public:
  explicit RuleVector(const Vo::String& key = Vo::String(u"RuleVector"));
  RuleVector(const RuleVector& other);
  ~RuleVector() override;
  static RuleVector* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  RuleVector* Clone() const override;
  Rule* CreateChildObject(const ConfigNode& source) override;
};

// A new rule of the kind the object type names, with that kind's defaults; null (logged) for
// an unknown object type.
Rule* CreateRule(const Vo::String& objectType);

// A rule holding further rules: when its condition holds, its rules of its own purpose run in
// order (ConvertIn/ConvertOut: the first match wins; other purposes: all run and the last
// result counts); a rule that fails on a bad pattern or a missing variable is skipped. On a
// match the set's own assignments run.
class RuleSet : public Rule {
 public:
  explicit RuleSet(int purpose = RulePurpose::ConvertIn, const Vo::String& key = Vo::String(u"unnamed 'RuleSet'"));
  RuleSet(const RuleSet& other);
  ~RuleSet() override;

  Vo::String GetTypeName() const override;
  RuleSet* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;
  bool Apply(PropReferenceSet& refs, const Vo::String& ruleName, int purpose, bool normalize,
             TestLogger* log) const override;

  ConditionSet& GetCondition() override;
  const ConditionSet& GetCondition() const override;
  AssignmentSet& GetAssignmentSet() override;
  const AssignmentSet& GetAssignmentSet() const override;
  int GetPurpose() const override { return m_purpose; }
  RuleSet* AsRuleSet() override { return this; }
  const RuleSet* AsRuleSet() const override { return this; }

  RuleVector& GetRuleVector();
  const RuleVector& GetRuleVector() const;
  std::uint32_t GetRuleCount() const { return GetRuleVector().GetCount(); }
  Rule& GetRule(std::uint32_t index) { return GetRuleVector().GetItem(index); }
  const Rule& GetRule(std::uint32_t index) const { return GetRuleVector().GetItem(index); }
  std::uint32_t AddRule(const Rule& rule) { return GetRuleVector().Add(rule); }
  void RemoveRule(std::uint32_t index) { GetRuleVector().RemoveAt(index); }

 private:
  int m_purpose = RulePurpose::PurposeUnknown;
};

}  // namespace Vo::NumberConversion
