// The abstract item of a configuration tree: a reference-counted object with a key, a typed
// value, a description, attributes and a back link to the node that files it. Its virtual
// operations (merges, downcasts, visitor dispatch) are what nodes and leaves specialise.
#pragma once

#include <cstdint>

#include "foundation/config_attrib.h"
#include "foundation/config_value.h"
#include "foundation/refcountable.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo::Config {

class CfgVisitor;
class ConfigLeaf;
class ConfigNode;

class ConfigObject : public Vo::RefCountableImpl {
 public:
  ~ConfigObject() override;

  // Sets the value through SetValue.
  virtual ConfigObject& operator=(const ConfigValue& value);
  // Takes over object type, description and value; never the key, the state or the parent.
  virtual ConfigObject& operator=(const ConfigObject& other);
  // Key, value, description and object type are equal.
  virtual bool operator==(const ConfigObject& other) const;
  virtual bool operator!=(const ConfigObject& other) const;
  // A new copy with a count of 1, owned by the caller; null for the abstract item.
  virtual ConfigObject* Clone() const;
  virtual const ConfigNode* AsNode() const;
  virtual ConfigNode* AsNode();
  virtual const ConfigLeaf* AsLeaf() const;
  virtual ConfigLeaf* AsLeaf();
  // Double dispatch: the non-const form takes the visitor's modifying path, the const form its
  // read-only path.
  virtual void Accept(CfgVisitor& visitor) = 0;
  virtual void Accept(CfgVisitor& visitor) const = 0;
  virtual const ConfigNode* GetParent() const;
  virtual ConfigNode* GetParent();
  virtual void SetValue(const ConfigValue& value);
  // Merge of a difference item: only items marked "modified" or "added" are taken over.
  virtual void UpdateDiff(const ConfigObject& update);
  // Full merge: object type (adopted when own is empty, else must match), value, description.
  virtual void Update(const ConfigObject& update);
  virtual void SetParent(ConfigNode* parent);

  const Vo::String& GetKey() const { return m_key; }
  const ConfigValue& GetValue() const { return m_value; }
  const ConfigAttrib& GetAttrib() const { return m_attrib; }
  ConfigAttrib& GetAttrib() { return m_attrib; }
  const Vo::String& GetDescription() const { return m_description; }
  ValueType GetType() const { return m_value.GetType(); }
  const Vo::String& GetObjectType() const { return m_attrib.GetObjectType(); }
  void SetDescription(const Vo::String& description) { m_description = description; }
  // Renames through the parent, which keeps its children filed under their keys.
  void SetKey(const Vo::String& key);

  // The value's content when it has that type, otherwise the default.
  std::int32_t GetInt(std::int32_t defaultValue) const;
  bool GetBool(bool defaultValue) const;
  std::uint32_t GetDWord(std::uint32_t defaultValue) const;
  float GetFloat(float defaultValue) const;
  Vo::String GetString(const Vo::String& defaultValue) const;
  Vo::StringList GetStringList(const Vo::StringList& defaultValue) const;

  // Key, value text, value type name, state name, object type, description.
  Vo::StringList ToStringList() const;

 protected:
  ConfigObject(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib,
               const Vo::String& description);
  ConfigObject(const ConfigObject& other);

  // The steps every item shares, for the derived classes' overrides.
  void AssignItem(const ConfigObject& other);
  bool ItemEquals(const ConfigObject& other) const;
  void UpdateItem(const ConfigObject& update);

 private:
  ConfigAttrib m_attrib;
  Vo::String m_key;
  Vo::String m_description;
  ConfigValue m_value;
  ConfigNode* m_parent = nullptr;
};

}  // namespace Vo::Config
