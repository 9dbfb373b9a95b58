/*
 * Holds one configuration entry: a key, a typed value, a description, attributes that include an
 * object type, and a pointer to the parent node. Assignment from another entry runs through
 * AssignItem, while Update and UpdateDiff run through UpdateItem; both demand equal object types
 * unless this entry's type is still empty, and both leave key and parent alone. Value types are
 * enforced one level down by the assignment operator of ConfigValue, whose exception passes
 * straight through. The typed getters return the caller's default on a type mismatch instead of
 * throwing.
 */
#include "foundation/config_object.h"

#include "foundation/config_node.h"
#include "foundation/exception.h"

namespace Vo::Config {

ConfigObject::ConfigObject(const Vo::String& key, const ConfigValue& value,
                           const ConfigAttrib& attrib, const Vo::String& description)
    : m_attrib(attrib), m_key(key), m_description(description), m_value(value) {}

// The value is assigned into a not-set value, so the copy takes the other's type.
ConfigObject::ConfigObject(const ConfigObject& other)
    : Vo::RefCountableImpl(),
      m_attrib(other.m_attrib),
      m_key(other.m_key),
      m_description(other.m_description),
      m_value(other.m_value) {}

ConfigObject::~ConfigObject() = default;

ConfigObject& ConfigObject::operator=(const ConfigValue& value) {
  SetValue(value);
  return *this;
}

ConfigObject& ConfigObject::operator=(const ConfigObject& other) {
  if (this != &other) AssignItem(other);
  return *this;
}

bool ConfigObject::operator==(const ConfigObject& other) const { return ItemEquals(other); }
bool ConfigObject::operator!=(const ConfigObject& other) const { return !ItemEquals(other); }

// A plain ConfigObject answers null here and in the AsNode and AsLeaf variants, so callers must
// test the result before using it.
ConfigObject* ConfigObject::Clone() const { return nullptr; }
const ConfigNode* ConfigObject::AsNode() const { return nullptr; }
ConfigNode* ConfigObject::AsNode() { return nullptr; }
const ConfigLeaf* ConfigObject::AsLeaf() const { return nullptr; }
ConfigLeaf* ConfigObject::AsLeaf() { return nullptr; }
const ConfigNode* ConfigObject::GetParent() const { return m_parent; }
ConfigNode* ConfigObject::GetParent() { return m_parent; }
// Once m_value has a type, a value of another type makes this assignment throw; a not-set m_value
// takes over the type it is given.
void ConfigObject::SetValue(const ConfigValue& value) { m_value = value; }
void ConfigObject::SetParent(ConfigNode* parent) { m_parent = parent; }

// An update that is neither modified nor added is skipped without any type check, whereas Update
// applies it regardless of state.
void ConfigObject::UpdateDiff(const ConfigObject& update) {
  const ConfigAttrib& attrib = update.GetAttrib();
  if (attrib.IsModified() || attrib.IsAdded()) UpdateItem(update);
}

void ConfigObject::Update(const ConfigObject& update) { UpdateItem(update); }

void ConfigObject::SetKey(const Vo::String& key) {
  // With a parent, the rename is handed to it and m_key is not written here; only a detached entry
  // changes its key directly.
  if (m_parent) {
    m_parent->RenameChildObject(m_key, key);
  } else {
    m_key = key;
  }
}

void ConfigObject::AssignItem(const ConfigObject& other) {
  // An empty type is adopted before the comparison, so the check below fails only for an entry
  // that already had a different type.
  if (m_attrib.GetObjectType().IsEmpty()) m_attrib.SetObjectType(other.GetObjectType());
  if (m_attrib.GetObjectType() != other.GetObjectType()) {
    Vo::String message;
    message.Format(u"ConfigObject::operator=: Type mismatch: '%s' != '%s'.",
                   m_attrib.GetObjectType().GetBuffer(), other.GetObjectType().GetBuffer());
    throw Vo::InvalidArgumentException(message);
  }
  m_description = other.m_description;
  m_value = other.m_value;
}

bool ConfigObject::ItemEquals(const ConfigObject& other) const {
  return m_key == other.m_key && m_value == other.m_value &&
         m_description == other.m_description && m_attrib == other.m_attrib;
}

void ConfigObject::UpdateItem(const ConfigObject& update) {
  const Vo::String& own = m_attrib.GetObjectType();
  // Two empty types count as equal and leave nothing to adopt, but a typed entry rejects an update
  // whose type is empty.
  const bool takes_type = own.IsEmpty() && !update.GetObjectType().IsEmpty();
  if (!takes_type && own != update.GetObjectType()) {
    Vo::String message;
    message.Format(u"ConfigObject::Update: Type mismatch: '%s' != '%s'.", own.GetBuffer(),
                   update.GetObjectType().GetBuffer());
    throw Vo::InvalidArgumentException(message);
  }
  // The value is assigned to a copy first, so that a value type mismatch changes nothing.
  ConfigValue value = m_value;
  value = update.m_value;
  if (takes_type) m_attrib.SetObjectType(update.GetObjectType());
  m_value = value;
  m_description = update.m_description;
}

std::int32_t ConfigObject::GetInt(std::int32_t defaultValue) const {
  // The type is tested first because the getter of ConfigValue throws on a mismatch. Nothing is
  // converted: a dword 5 read with GetInt(7) gives 7.
  return m_value.GetType() == TypeInt ? m_value.GetInt() : defaultValue;
}

bool ConfigObject::GetBool(bool defaultValue) const {
  return m_value.GetType() == TypeBool ? m_value.GetBool() : defaultValue;
}

std::uint32_t ConfigObject::GetDWord(std::uint32_t defaultValue) const {
  return m_value.GetType() == TypeDWord ? m_value.GetDWord() : defaultValue;
}

float ConfigObject::GetFloat(float defaultValue) const {
  return m_value.GetType() == TypeFloat ? m_value.GetFloat() : defaultValue;
}

Vo::String ConfigObject::GetString(const Vo::String& defaultValue) const {
  return m_value.GetType() == TypeString ? m_value.GetString() : defaultValue;
}

Vo::StringList ConfigObject::GetStringList(const Vo::StringList& defaultValue) const {
  return m_value.GetType() == TypeStringList ? m_value.GetStringList() : defaultValue;
}

Vo::StringList ConfigObject::ToStringList() const {
  Vo::StringList list;
  list.Add(m_key);
  list.Add(m_value.ToString());
  list.Add(m_value.GetValueTypeName());
  list.Add(m_attrib.GetStateName());
  list.Add(m_attrib.GetObjectType());
  list.Add(m_description);
  return list;
}

}  // namespace Vo::Config
