// A configuration item that holds a value with an optional default, minimum and maximum, and
// refuses new values outside the (inclusive) range.
#pragma once

#include "foundation/config_object.h"

namespace Vo::Config {

class ConfigLeaf : public ConfigObject {
 public:
  ConfigLeaf(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib);
  // A default, minimum or maximum whose type is set but differs from the value's is dropped.
  ConfigLeaf(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib,
             const ConfigValue& defaultValue, const ConfigValue& minimum,
             const ConfigValue& maximum, const Vo::String& description);
  ConfigLeaf(const ConfigLeaf& other);
  ~ConfigLeaf() override;

  using ConfigObject::operator=;
  ConfigObject& operator=(const ConfigObject& other) override;
  bool operator==(const ConfigObject& other) const override;
  bool operator!=(const ConfigObject& other) const override;
  ConfigObject* Clone() const override;
  const ConfigLeaf* AsLeaf() const override;
  ConfigLeaf* AsLeaf() override;
  void Accept(CfgVisitor& visitor) override;
  void Accept(CfgVisitor& visitor) const override;
  void SetValue(const ConfigValue& value) override;
  void UpdateDiff(const ConfigObject& update) override;
  void Update(const ConfigObject& update) override;
  virtual Vo::String GetClassTypeName() const;
  virtual ConfigLeaf& operator=(const ConfigLeaf& other);

  ConfigValue GetDefault() const { return m_default; }
  ConfigValue GetMinimum() const { return m_minimum; }
  ConfigValue GetMaximum() const { return m_maximum; }

 private:
  ConfigValue m_default;
  ConfigValue m_minimum;
  ConfigValue m_maximum;
};

}  // namespace Vo::Config
