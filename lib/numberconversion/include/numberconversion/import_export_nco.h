// One NCO's whole configuration as a single node: full copies of its location, normalize and
// localize rule sets and call-type checker, each under a fixed key and carrying as its value the
// key it was copied from, so that it can be handed over, stored and read back as one piece.
#pragma once

#include "numberconversion/call_type_check.h"
#include "numberconversion/location.h"
#include "numberconversion/rule_in_out.h"

namespace Vo::NumberConversion {

class ImportExportNCO : public Property {
 public:
  ImportExportNCO(const Vo::String& key, const Location& location, const RuleIn& ruleIn, const RuleOut& ruleOut,
                  const CallTypeCheck& callTypeCheck);
  // Empty objects under the four keys, ready to read an exported node with Update.
  explicit ImportExportNCO(const Vo::String& key);
  ImportExportNCO(const ImportExportNCO& other);
  ~ImportExportNCO() override;
  static ImportExportNCO* CreateInstance(const Vo::String& key) { return new ImportExportNCO(key); }

  Vo::String GetTypeName() const override;
  ImportExportNCO* Clone() const override;
  using Property::Update;
  // Reads the four children the source has; a missing one is logged and keeps its content.
  void Update(const ConfigNode& source) override;

  // A missing child raises MissingPropertyException.
  Location& GetLocation();
  RuleIn& GetRuleIn();
  RuleOut& GetRuleOut();
  CallTypeCheck& GetCallTypeCheck();
  // The child takes the object's content and, as its value, the object's key.
  void SetLocation(const Location& location);
  void SetRuleIn(const RuleIn& ruleIn);
  void SetRuleOut(const RuleOut& ruleOut);
  void SetCallTypeCheck(const CallTypeCheck& callTypeCheck);
};

}  // namespace Vo::NumberConversion
