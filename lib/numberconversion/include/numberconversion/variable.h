// Variables: named text values that travel with a number, come with a request and live in the
// configuration (client, connect point, location and global sets). A VariableSet keeps them by
// name and has a one-line text form "a=1;b=2".
#pragma once

#include "numberconversion/names.h"
#include "numberconversion/property_containers.h"

namespace Vo::NumberConversion {

class Variable : public Property {
 public:
  explicit Variable(const Vo::String& name, const Vo::String& value = Vo::String());
  Variable(const Variable& other);
  ~Variable() override;
  static Variable* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  Variable* Clone() const override;
  using Property::Update;
  // Takes value, description and object type of the source; no children.
  void Update(const ConfigNode& source) override;

  Variable& SetValue(const Vo::String& value) {
    SetValueString(value);
    return *this;
  }
  using ConfigNode::SetValue;
};

// The type of number a caller gives with a number ("TypeOfNumber": "Unknown", "International",
// "National", "NetworkSpecific", "Subscriber", "Abbreviated", "NotSet"); another text reads as
// "NotSet".
class TypeOfNumber : public Variable {
 public:
  explicit TypeOfNumber(int type);
  TypeOfNumber(const TypeOfNumber& other);
  ~TypeOfNumber() override;

  Vo::String GetTypeName() const override;
  TypeOfNumber* Clone() const override;
  int GetTypeOfNumber() const;
  void SetTypeOfNumber(int type);
};

class VariableSet : public PropertySet<Variable> {
 public:
  // The name given to sets that belong to a number, a request or a result.
  static constexpr char16_t kUnnamed[] = u"unnamed 'VariableSet'";

  explicit VariableSet(const Vo::String& name = Vo::String(kUnnamed));
  VariableSet(const VariableSet& other);
  ~VariableSet() override;
  static VariableSet* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  VariableSet* Clone() const override;
  VariableSet& operator=(const VariableSet& other);

  // Replaces the entries by those of "name=value;name=value". A piece that is not exactly one
  // name and one value is logged and dropped; of equal names the first wins.
  void SetFromText(const Vo::String& text);
  // The entries in key order as "name=value" joined by ";"; "" for an empty set.
  Vo::String GetText() const;

  bool HasVariable(const Vo::String& name) const { return HasChild(name); }
  // The value of the named variable, or the default when there is none.
  Vo::String GetVariableValue(const Vo::String& name, const Vo::String& defaultValue = Vo::String()) const;
  // Replaces the value of an existing variable or adds a new one.
  void SetVariable(const Vo::String& name, const Vo::String& value);
  // Removes the variable when it exists.
  void RemoveVariable(const Vo::String& name);
};

// A new empty set named "unnamed 'VariableSet'", and a copy of a set, each held counted.
Vo::RefHolder<VariableSet> NewVariableSet();
Vo::RefHolder<VariableSet> CopyVariableSet(const VariableSet& set);

}  // namespace Vo::NumberConversion
