/*
 * Implements the leaves of the configuration tree: a value with an optional minimum, maximum and
 * default. The full constructor keeps the limits in the value's type, and SetValue relies on them
 * to refuse numbers out of range. Assignment and Update replace value and limits together, and
 * comparison covers both. UpdateDiff is the filter in front of Update that lets through added and
 * modified items.
 */
#include "foundation/config_leaf.h"

#include "foundation/cfg_visitor.h"
#include "foundation/exception.h"

namespace Vo::Config {

ConfigLeaf::ConfigLeaf(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib)
    : ConfigObject(key, value, attrib, Vo::String()) {}

ConfigLeaf::ConfigLeaf(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib,
                       const ConfigValue& defaultValue, const ConfigValue& minimum,
                       const ConfigValue& maximum, const Vo::String& description)
    : ConfigObject(key, value, attrib, description),
      m_default(defaultValue),
      m_minimum(minimum),
      m_maximum(maximum) {
  // A limit of another type is cleared, not converted: an int value with a string minimum ends up
  // without a minimum. If the value itself is unset, the limits that are set are cleared too.
  for (ConfigValue* limit : {&m_default, &m_minimum, &m_maximum}) {
    if (limit->GetType() != TypeNotSet && limit->GetType() != value.GetType())
      limit->SetType(TypeNotSet);
  }
}

ConfigLeaf::ConfigLeaf(const ConfigLeaf& other)
    : ConfigObject(other),
      m_default(other.m_default),
      m_minimum(other.m_minimum),
      m_maximum(other.m_maximum) {}

ConfigLeaf::~ConfigLeaf() = default;

ConfigObject& ConfigLeaf::operator=(const ConfigObject& other) {
  const ConfigLeaf* leaf = dynamic_cast<const ConfigLeaf*>(&other);
  if (!leaf) {
    Vo::String message;
    message.Format(
        u"ConfigLeaf::operator=(const ConfigObject& obj): Object '%s' is not a ConnfigLeaf object.",
        other.GetKey().GetBuffer());
    throw Vo::InvalidArgumentException(message);
  }
  // Passing the typed reference picks the ConfigLeaf overload; with other this function would call
  // itself.
  return *this = *leaf;
}

ConfigLeaf& ConfigLeaf::operator=(const ConfigLeaf& other) {
  if (this == &other) return *this;
  AssignItem(other);
  m_maximum = other.m_maximum;
  m_minimum = other.m_minimum;
  m_default = other.m_default;
  return *this;
}

bool ConfigLeaf::operator==(const ConfigObject& other) const {
  const ConfigLeaf* leaf = other.AsLeaf();
  // The null test comes first, so comparing with an item that is not a leaf gives false.
  return leaf && ItemEquals(other) && m_default == leaf->m_default &&
         m_minimum == leaf->m_minimum && m_maximum == leaf->m_maximum;
}

bool ConfigLeaf::operator!=(const ConfigObject& other) const { return !(*this == other); }

ConfigObject* ConfigLeaf::Clone() const { return new ConfigLeaf(*this); }
const ConfigLeaf* ConfigLeaf::AsLeaf() const { return this; }
ConfigLeaf* ConfigLeaf::AsLeaf() { return this; }
void ConfigLeaf::Accept(CfgVisitor& visitor) { visitor.VisitLeaf(*this); }
void ConfigLeaf::Accept(CfgVisitor& visitor) const { visitor.VisitLeaf(*this); }
Vo::String ConfigLeaf::GetClassTypeName() const { return Vo::String(u"ConfigLeaf"); }

// The range applies once the leaf has a value; the first value put into an unset leaf is not
// checked. Bounds are inclusive: with minimum 1 and maximum 10, both 1 and 10 pass and 11 throws,
// leaving the old value in place.
void ConfigLeaf::SetValue(const ConfigValue& value) {
  if (GetValue().GetType() != TypeNotSet) {
    bool refused = false;
    switch (value.GetType()) {
      case TypeInt:
        refused = (m_minimum.GetType() != TypeNotSet && value.GetInt() < m_minimum.GetInt()) ||
                  (m_maximum.GetType() != TypeNotSet && value.GetInt() > m_maximum.GetInt());
        break;
      case TypeDWord:
        refused =
            (m_minimum.GetType() != TypeNotSet && value.GetDWord() < m_minimum.GetDWord()) ||
            (m_maximum.GetType() != TypeNotSet && value.GetDWord() > m_maximum.GetDWord());
        break;
      case TypeFloat:
        refused =
            (m_minimum.GetType() != TypeNotSet && m_minimum.GetFloat() > value.GetFloat()) ||
            (m_maximum.GetType() != TypeNotSet && m_maximum.GetFloat() < value.GetFloat());
        break;
      // Strings, string lists and bools have no range here.
      default: break;
    }
    if (refused) {
      Vo::String message;
      message.Format(u"New value for key '%s' out of min/max range.", GetKey().GetBuffer());
      throw Vo::InvalidArgumentException(message);
    }
  }
  ConfigObject::SetValue(value);
}

void ConfigLeaf::Update(const ConfigObject& update) {
  const ConfigLeaf* leaf = update.AsLeaf();
  if (!leaf) {
    Vo::String message;
    message.Format(u"ConfigLeaf::Update: Key: '%s' given update object '%s' is not a leaf.",
                   GetKey().GetBuffer(), update.GetKey().GetBuffer());
    throw Vo::InvalidArgumentException(message);
  }
  // Every assignment that can fail is tried on copies first: a refused update leaves the leaf
  // as it was, never with a new value beside its old range.
  ConfigValue maximum = m_maximum;
  maximum = leaf->m_maximum;
  ConfigValue minimum = m_minimum;
  minimum = leaf->m_minimum;
  ConfigValue fallback = m_default;
  fallback = leaf->m_default;
  // Runs while the limits are still the old ones, so an exception from it leaves them untouched;
  // the assignments after it repeat what the copies have already been through.
  UpdateItem(update);
  m_maximum = maximum;
  m_minimum = minimum;
  m_default = fallback;
}

void ConfigLeaf::UpdateDiff(const ConfigObject& update) {
  const ConfigAttrib& attrib = update.GetAttrib();
  // Unmodified and deleted updates change nothing here; taking a deleted leaf out is up to the
  // parent, in ConfigNode::UpdateDiff.
  if (attrib.IsModified() || attrib.IsAdded()) Update(update);
}

}  // namespace Vo::Config
