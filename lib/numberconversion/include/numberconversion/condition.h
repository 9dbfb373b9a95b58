// Conditions: tests a rule, rule batch or call-type check item makes before it is tried. Every
// kind is a configuration node that reads its settings from children; `Check` evaluates it on
// one conversion and `TryToResolveRefs` pre-resolves the references that are already known
// when a rule instance is made (values of the location, client, connect point and globals).
// After TryToResolveRefs an instance is only read, so conversions may share it.
#pragma once

#include <cstdint>
#include <memory>

#include <boost/regex.hpp>

#include "numberconversion/number_range.h"
#include "numberconversion/property_containers.h"
#include "numberconversion/property_lookup.h"
#include "numberconversion/variable.h"

namespace Vo::NumberConversion {

class PropReferenceSet;
class RuleBatch;
class RuleBatchList;
class TestLogger;

class Condition : public Property {
 public:
  Condition(const Vo::String& name, const Vo::String& objectType);
  Condition(const Condition& other);
  ~Condition() override;
  // Conditions are made by kind (CreateCondition), never as a plain base.
  static Condition* CreateInstance(const Vo::String& key) = delete;

  Condition* Clone() const override = 0;
  virtual bool Check(PropReferenceSet& refs, TestLogger* log) const = 0;
  virtual void TryToResolveRefs(const PropReferenceSet& refs);

 protected:
  Vo::String ChildText(const char16_t* key) const;
  void SetChildText(const char16_t* key, const Vo::String& text);
};

// The conditions of a set, keyed Condition[0], Condition[1], ...; items are made by kind from
// their object type.
class ConditionVector : public PropVector<Condition> {
 public:
  explicit ConditionVector(const Vo::String& key = Vo::String(u"ConditionVector"));
  ConditionVector(const ConditionVector& other);
  ~ConditionVector() override;
  static ConditionVector* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  ConditionVector* Clone() const override;
  Condition* CreateChildObject(const ConfigNode& source) override;
};

// A new condition of the kind the object type names, with that kind's defaults; null (logged)
// for an unknown object type.
Condition* CreateCondition(const Vo::String& objectType);

// Conditions joined by AND ("ANDLinked" exactly "true") or OR, evaluated in order until the
// outcome is settled. An empty set is true.
class ConditionSet : public Condition {
 public:
  explicit ConditionSet(const Vo::String& key = Vo::String(u"ConditionSet"), bool andLinked = true);
  ConditionSet(const ConditionSet& other);
  ~ConditionSet() override;

  Vo::String GetTypeName() const override;
  ConditionSet* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  void SetANDLinked();
  void SetORLinked();
  bool IsANDLinked() const { return m_andLinked; }
  ConditionVector& GetConditionVector();
  const ConditionVector& GetConditionVector() const;
  Condition& GetCondition(std::uint32_t index) { return GetConditionVector().GetItem(index); }
  const Condition& GetCondition(std::uint32_t index) const { return GetConditionVector().GetItem(index); }
  std::uint32_t AddCondition(const Condition& condition) { return GetConditionVector().Add(condition); }
  void RemoveCondition(std::uint32_t index) { GetConditionVector().RemoveAt(index); }

 private:
  bool m_andLinked = true;
};

// Compares a variable of the conversion with a text (which may hold references), or tests
// that it exists. Modes are CheckMode values; "NotEqualOrExists" is read as "NotEqual".
class ConditionVariable : public Condition {
 public:
  ConditionVariable(const Vo::String& variableName, int mode, const Vo::String& compareText);
  ConditionVariable(const Vo::String& key, const Vo::String& variableName, int mode, const Vo::String& compareText);
  ConditionVariable(const ConditionVariable& other);
  ~ConditionVariable() override;

  Vo::String GetTypeName() const override;
  ConditionVariable* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  void SetVariableToCheck(const Vo::String& name);
  void SetValueToCompare(const Vo::String& text);
  void SetCheckMode(int mode);
  int GetCheckMode() const { return m_mode; }

 private:
  bool Compare(const Vo::String& value, const Vo::String& compare) const;
  bool Outcome(bool exists, const Vo::String& value, const Vo::String& compare) const;

  int m_mode = CheckMode::Equal;
  Vo::String m_variableName;
  bool m_variableResolved = false;
  Vo::String m_resolvedValue;
  Vo::String m_compareText;
  bool m_compareHasVariables = false;
  bool m_compareResolved = false;
  Vo::String m_resolvedCompare;
  bool m_cachedResult = false;
};

// The negation of the first condition of its vector; true when the vector is empty.
class ConditionNOT : public Condition {
 public:
  ConditionNOT();
  explicit ConditionNOT(const Condition& condition);
  ConditionNOT(const ConditionNOT& other);
  ~ConditionNOT() override;

  Vo::String GetTypeName() const override;
  ConditionNOT* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  void SetCondition(const Condition& condition);
  Condition& GetCondition();
  const Condition& GetCondition() const;
  bool HasCondition() const;
  void ClearCondition();

 private:
  ConditionVector& Vector();
  const ConditionVector& Vector() const;
};

// Whether a text made of references ("StringToParse") matches a pattern ("RegExp") as a whole.
// Values inserted into the pattern are quoted unless marked as pattern text.
class ConditionRegExp : public Condition {
 public:
  ConditionRegExp(const Vo::String& toParse = Vo::String(), const Vo::String& pattern = Vo::String(u".*"));
  ConditionRegExp(const ConditionRegExp& other);
  ~ConditionRegExp() override;

  Vo::String GetTypeName() const override;
  ConditionRegExp* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  // Raises InvalidExpressionException for a pattern that cannot compile.
  void SetRegExp(const Vo::String& pattern);
  void SetStringToParse(const Vo::String& text);
  Vo::String GetRegExp() const { return m_pattern; }
  Vo::String GetStringToParse() const { return m_toParse; }

 private:
  Vo::String m_pattern;
  bool m_patternHasVariables = false;
  Vo::String m_effectivePattern;
  std::shared_ptr<const boost::wregex> m_compiled;
  Vo::String m_toParse;
  bool m_toParseHasVariables = false;
  Vo::String m_effectiveToParse;
  bool m_toParsePrepared = false;
};

// A rule batch used as a test: true when its condition holds and its assembled pattern matches
// the number. The batch runs with the purpose "ConditionCheck".
class ConditionRegExpBatch : public Condition {
 public:
  ConditionRegExpBatch();
  ConditionRegExpBatch(const ConditionRegExpBatch& other);
  ~ConditionRegExpBatch() override;

  Vo::String GetTypeName() const override;
  ConditionRegExpBatch* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  RuleBatch& GetRuleBatch();
  const RuleBatch& GetRuleBatch() const;
  RuleBatchList& GetBatchList();
  const RuleBatchList& GetBatchList() const;
};

// Compares the digit span of "NumberInput" (first to last digit) with a length.
class ConditionNumberLength : public Condition {
 public:
  ConditionNumberLength(const Vo::String& length = Vo::String(u"0"), int mode = LengthCheckMode::GreaterOrEqual);
  ConditionNumberLength(const ConditionNumberLength& other);
  ~ConditionNumberLength() override;

  Vo::String GetTypeName() const override;
  ConditionNumberLength* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;

  void SetLength(const Vo::String& length);
  void SetCheckMode(int mode);
  Vo::String GetLength() const { return m_lengthText; }
  int GetCheckMode() const { return m_checkMode; }

  // Characters from the first to the last decimal digit; 0 without a digit.
  static std::uint32_t DigitSpan(const Vo::String& number);

 private:
  Vo::String m_lengthText;
  bool m_lengthHasVariables = false;
  bool m_lengthPrepared = false;
  std::uint32_t m_length = 0;
  int m_checkMode = LengthCheckMode::GreaterOrEqual;
};

// Whether a number (the variable "Input" names) lies in a number range: one written into the
// condition (may hold references), one held by a variable, or any range of the location. A
// prefix, plain or a pattern whose group 1 is the rest, can be stripped first.
class ConditionNumberRange : public Condition {
 public:
  ConditionNumberRange(const Vo::String& range = Vo::String(), int mode = RangeDirection::RightToLeft);
  ConditionNumberRange(const ConditionNumberRange& other);
  ~ConditionNumberRange() override;

  Vo::String GetTypeName() const override;
  ConditionNumberRange* Clone() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;
  bool Check(PropReferenceSet& refs, TestLogger* log) const override;
  void TryToResolveRefs(const PropReferenceSet& refs) override;

  void SetInput(const Vo::String& name);
  void SetMode(int mode);
  void SetAllowExcess(bool allow);
  void SetToSkipIsRegExp(bool isRegExp);
  void SetRangeToUse(int rangeToUse);
  void SetRange(const Vo::String& range);
  // A pattern is tested first (InvalidExpressionException when it cannot compile).
  void SetToSkip(const Vo::String& skip, bool isRegExp);

  Vo::String GetInput() const { return m_input; }
  Vo::String GetRange() const { return m_range; }
  Vo::String GetToSkip() const { return m_skip; }
  int GetMode() const { return m_mode; }
  bool GetAllowExcess() const { return m_allowExcess; }
  bool GetToSkipIsRegExp() const { return m_toSkipIsRegExp; }
  int GetRangeToUse() const { return m_rangeToUse; }

 private:
  bool GetNumberToCheck(const PropReferenceSet& refs, TestLogger* log, Vo::String& number) const;
  void PrepareRange();
  void PrepareSkip();

  Vo::String m_input;
  Vo::String m_range;
  bool m_rangeHasVariables = false;
  bool m_rangePrepared = false;
  Vo::String m_effectiveRange;
  NumberRange m_localRange;
  Vo::String m_skip;
  bool m_skipHasVariables = false;
  bool m_skipPrepared = false;
  Vo::String m_effectiveSkip;
  std::shared_ptr<const boost::wregex> m_skipPattern;
  bool m_toSkipIsRegExp = false;
  bool m_allowExcess = true;
  int m_mode = RangeDirection::RightToLeft;
  int m_rangeToUse = RangeToUse::LocalRange;
};

}  // namespace Vo::NumberConversion
