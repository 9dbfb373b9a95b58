/*
 * Implements a configuration tree node whose value is handled as text, leaving storage and child
 * handling to ConfigNode. Failed child lookups and removals are logged and raised as
 * MissingPropertyException, whatever Vo::Exception the base raised. The const lookups do the work
 * and the non-const ones wrap them. Updates pass through the two Update overloads to ConfigNode,
 * and UpdateObjectPart turns a source value of another type into a string first, which is the form
 * GetValueString reads.
 */
#include "numberconversion/property.h"

#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

using Vo::Config::ConfigAttrib;
using Vo::Config::ConfigValue;

namespace {

// Logs the failed lookup of `name` below `owner` and raises MissingPropertyException.
[[noreturn]] void ThrowMissing(const char* operation, const Vo::String& name, const Vo::String& owner) {
  // The texts are UTF-16, so the narrow log format takes them with %S and the wide message format
  // below with %s.
  GetLibraryLogger().DbgWrn("Property::%s: Property '%S' does not exist as child of property '%S'.",
                            operation, name.GetBuffer(), owner.GetBuffer());
  Vo::String message;
  message.Format(u"Property '%s' does not exist as child of property '%s'.", name.GetBuffer(),
                 owner.GetBuffer());
  throw MissingPropertyException(message);
}

}  // namespace

// Gives the dotted form of a path, {"A", "B"} becoming "A.B", as used in the messages about
// missing entries.
Vo::String JoinPath(const Vo::StringList& path) { return path.Join(Vo::String(u"."), false); }

Vo::String MissingPropertyException::GetTypeName() const {
  return Vo::String(u"MissingPropertyException");
}

Property::Property(const Vo::String& key, const Vo::String& objectType, const Vo::String& value)
    : ConfigNode(key, ConfigValue(value), ConfigAttrib(objectType)) {}

Property::Property(const Property& other) : ConfigNode(other) {}

Property::~Property() = default;

// Fallback for a class without a factory of its own: it warns and returns a plain Property with
// empty type and value, not an object of the derived class.
Property* Property::CreateInstance(const Vo::String& key) {
  GetLibraryLogger().DbgWrn(
      "Property::CreateInstance: this function should have been implemented by derived class.");
  return new Property(key, Vo::String(), Vo::String());
}

Vo::String Property::GetTypeName() const { return Vo::String(u"Property"); }

Property* Property::Clone() const { return new Property(*this); }

Property& Property::operator=(const Property& other) {
  ConfigNode::operator=(static_cast<const ConfigNode&>(other));
  return *this;
}

// Replaces the value only; key, type and children are not touched by this assignment.
Property& Property::operator=(const Vo::String& value) {
  SetValueString(value);
  return *this;
}

void Property::Update(const ConfigObject& source) {
  // Sends a source that is a node to the overload below, even when the caller holds it only as a
  // ConfigObject.
  if (const ConfigNode* node = source.AsNode()) {
    Update(*node);
  } else {
    ConfigNode::Update(source);  // refuses a source that is no node
  }
}

void Property::Update(const ConfigNode& source) {
  // The ConfigNode:: qualifier is essential: with the cast alone, the call would select the
  // overload above, which calls back here without end.
  ConfigNode::Update(static_cast<const ConfigObject&>(source));
}

void Property::Synchronize() {}

// The set of children of a plain Property is fixed while their contents may change: adding and
// removing are refused, updating is allowed, and CreateChildFrom accordingly offers no new child.
bool Property::CanAddChild(const ConfigObject&) const { return false; }
bool Property::CanRemoveChild(const ConfigObject&) const { return false; }
bool Property::CanUpdateChild(const ConfigObject&) const { return true; }
ConfigObject* Property::CreateChildFrom(const ConfigObject&) { return nullptr; }
void Property::OnUpdateDiffDone() { Synchronize(); }

Vo::String Property::GetValueString() const { return GetValue().GetString(); }

void Property::SetValueString(const Vo::String& value) { SetValue(ConfigValue(value)); }

Property& Property::GetProperty(const Vo::String& key) {
  // Going through the const overload keeps lookup and error handling in one place; the cast only
  // restores the access that the non-const caller already has.
  return const_cast<Property&>(std::as_const(*this).GetProperty(key));
}

const Property& Property::GetProperty(const Vo::String& key) const {
  const ConfigObject* child = nullptr;
  try {
    child = &GetChildObject(key);
  } catch (const Vo::Exception&) {
    ThrowMissing("GetProperty", key, GetKey());
  }
  // The cast stands outside the try block, so a child that exists but is no Property raises
  // std::bad_cast instead of being reported as missing.
  return dynamic_cast<const Property&>(*child);
}

Property& Property::GetProperty(const Vo::StringList& path) {
  return const_cast<Property&>(std::as_const(*this).GetProperty(path));
}

const Property& Property::GetProperty(const Vo::StringList& path) const {
  const ConfigObject* child = nullptr;
  try {
    child = &GetChildObject(path);
  } catch (const Vo::Exception&) {
    // The message names the whole dotted path and this node's key, not the element at which the
    // lookup stopped.
    ThrowMissing("GetProperty", JoinPath(path), GetKey());
  }
  return dynamic_cast<const Property&>(*child);
}

bool Property::AddPropertyAs(const Property& property, const Vo::String& key) {
  return AddChildObjectAs(property, key);
}

bool Property::AddPropertyCopy(const Property& property) { return AddChildCopy(property); }

bool Property::AddProperty(Property* property) { return AddChildObject(property); }

void Property::RemoveProperty(const Vo::String& key) {
  // Testing first makes an absent child show up as MissingPropertyException, like a failed
  // GetProperty.
  if (!HasChild(key)) ThrowMissing("RemoveProperty", key, GetKey());
  RemoveChildObject(key);
}

void Property::RemoveProperty(const Vo::StringList& path) {
  // An empty path names no child and is refused before HasChild is asked.
  if (path.GetCount() == 0 || !HasChild(path)) ThrowMissing("RemoveProperty", JoinPath(path), GetKey());
  RemoveChildObject(path);
}

void Property::RemoveAllProperties() { RemoveAllChildren(); }

// Takes over the source's own data with the value as text. A string goes through unchanged, an
// unset value becomes "", and anything else is converted by ToString.
void Property::UpdateObjectPart(const ConfigObject& source) {
  const ConfigValue& value = source.GetValue();
  if (value.GetType() == Vo::Config::TypeString) {
    ConfigObject::Update(source);
    return;
  }
  Vo::String text = value.GetType() == Vo::Config::TypeNotSet ? Vo::String() : value.ToString();
  // The temporary node repeats key, attributes and description, so that only the value differs
  // from the source; the source's children are not copied into it.
  ConfigNode asText(source.GetKey(), ConfigValue(text), source.GetAttrib(), source.GetDescription());
  ConfigObject::Update(asText);
}

// Updates one existing child from the child of the same key in the source. If the source lacks it,
// the text is logged, the own child stays unchanged and false is returned; if this node lacks it,
// GetProperty throws.
bool Property::UpdateChildFrom(const ConfigNode& source, const Vo::String& key,
                               const char* missingText) {
  if (!source.HasChild(key)) {
    GetLibraryLogger().DbgWrn("%s", missingText);
    return false;
  }
  GetProperty(key).Update(source.GetChildObject(key));
  return true;
}

}  // namespace Vo::NumberConversion
