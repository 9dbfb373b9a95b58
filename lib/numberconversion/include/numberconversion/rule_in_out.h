// Rule trees of a conversion: pre-process rules prepare the number, convert rules convert it
// (their match is the conversion's match), post-process rules rework a result. A RuleIn
// normalises (convert purpose ConvertIn), a RuleOut localises (ConvertOut). The number is read
// from "NumberInput" of the reference set and the result left in "NumberResult".
#pragma once

#include "numberconversion/conversion_results.h"
#include "numberconversion/rule.h"

namespace Vo::NumberConversion {

class RuleInOut : public Property {
 public:
  RuleInOut(const RuleInOut& other);
  ~RuleInOut() override;

  Vo::String GetTypeName() const override;
  using Property::Update;
  void Update(const ConfigNode& source) override;
  void Synchronize() override;

  // True when the convert rules matched.
  bool Convert(PropReferenceSet& refs, int purpose, bool normalize, TestLogger* log) const;
  void TryToResolveRefs(const PropReferenceSet& refs);

  RuleSet& GetPreProcessRules();
  const RuleSet& GetPreProcessRules() const;
  RuleSet& GetConvertRules();
  const RuleSet& GetConvertRules() const;
  RuleSet& GetPostProcessRules();
  const RuleSet& GetPostProcessRules() const;
  VersionInfo* GetVersionInfo();
  const VersionInfo* GetVersionInfo() const;
  static Vo::String GetVersionInfoKey() { return Vo::String(u"VersionInformation"); }

 protected:
  RuleInOut(const Vo::String& key, const Vo::String& objectType, int convertPurpose);
};

class RuleIn : public RuleInOut {
 public:
  explicit RuleIn(const Vo::String& key);
  RuleIn(const RuleIn& other);
  ~RuleIn() override;
  static RuleIn* CreateInstance(const Vo::String& key);
  Vo::String GetTypeName() const override;
  RuleIn* Clone() const override;
  bool Normalize(PropReferenceSet& refs, TestLogger* log) const {
    return Convert(refs, RulePurpose::ConvertIn, true, log);
  }
};

class RuleOut : public RuleInOut {
 public:
  explicit RuleOut(const Vo::String& key);
  RuleOut(const RuleOut& other);
  ~RuleOut() override;
  static RuleOut* CreateInstance(const Vo::String& key);
  Vo::String GetTypeName() const override;
  RuleOut* Clone() const override;
  bool Localize(PropReferenceSet& refs, TestLogger* log) const {
    return Convert(refs, RulePurpose::ConvertOut, false, log);
  }
};

}  // namespace Vo::NumberConversion
