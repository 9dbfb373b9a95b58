/*
 * Keeps references to properties under entry names in two maps: m_constProperties has every entry,
 * while m_properties has only those added as changeable. Read access, path tests and the dump
 * therefore work on the first map, and the non-const accessors on the second. A path names an
 * entry with its first element, and the property found there resolves the rest. Failed access
 * throws MissingPropertyException, whereas the Add and Has methods answer with a bool. The code
 * also holds the PurposeOfNumber variable and the tests on purpose values and their texts.
 */
#include "numberconversion/prop_reference_set.h"

#include "foundation/cfg_visitor.h"
#include "numberconversion/library_logger.h"

namespace Vo::NumberConversion {

namespace {

// The format must take exactly one %s, the entry name. Being noreturn, it lets callers use their
// iterator right after the check.
[[noreturn]] void ThrowNoEntry(const char16_t* format, const Vo::String& name) {
  Vo::String message;
  message.Format(format, name.GetBuffer());
  throw MissingPropertyException(message);
}

// Yields an empty list for a path of one element and also for an empty one, since counting starts
// at 1.
Vo::StringList Rest(const Vo::StringList& path) {
  Vo::StringList rest;
  for (unsigned i = 1; i < path.GetCount(); ++i) rest.Add(path.GetAt(i));
  return rest;
}

}  // namespace

PurposeOfNumber::PurposeOfNumber(int purpose) : Variable(Vo::String(u"PurposeOfNumber")) {
  SetPurpose(purpose);
}
PurposeOfNumber::PurposeOfNumber(const PurposeOfNumber& other) : Variable(other) {}
PurposeOfNumber::~PurposeOfNumber() = default;
Vo::String PurposeOfNumber::GetTypeName() const { return Vo::String(u"PurposeOfNumber"); }
PurposeOfNumber* PurposeOfNumber::Clone() const { return new PurposeOfNumber(*this); }

// There is no lower bound here: every value up to and including CalledExtension counts as called.
bool IsCalledPurpose(int purpose) { return purpose <= PurposeValue::CalledExtension; }

bool IsCallingPurpose(int purpose) {
  return purpose >= PurposeValue::Calling && purpose <= PurposeValue::MonitorPoint;
}

// The patterns "Called" and "Calling" stand for whole groups and match by prefix, so "Called"
// matches "CalledExtension". Any other pattern must equal the text, so "CalledExtension" does not
// match "Called".
bool PurposeOfNumberMatches(const Vo::String& pattern, const Vo::String& purposeText) {
  for (const char16_t* group : {u"Called", u"Calling"}) {
    Vo::String groupText(group);
    if (pattern == groupText && purposeText.Left(groupText.GetLength()) == groupText) return true;
  }
  return pattern == purposeText;
}

PropReferenceSet::PropReferenceSet() = default;
PropReferenceSet::~PropReferenceSet() = default;

Vo::String PropReferenceSet::GetTypeName() const { return Vo::String(u"PropReferenceSet"); }

bool PropReferenceSet::AddProperty(Property& property, const Vo::String& name) {
  // A name is unique across both kinds of entry. On a duplicate the existing entry stays as it is
  // and the caller gets false.
  if (m_constProperties.count(name) || m_properties.count(name)) return false;
  Vo::RefHolder<Property> entry(&property);
  m_properties.emplace(name, entry);
  // Both maps must get the entry, because reading, HasProperty and Dump look only into
  // m_constProperties.
  m_constProperties.emplace(name, entry);
  return true;
}

bool PropReferenceSet::AddConstProperty(const Property& property, const Vo::String& name) {
  if (m_constProperties.count(name)) return false;
  // Held counted; only ever handed out as const.
  m_constProperties.emplace(name, Vo::RefHolder<Property>(const_cast<Property*>(&property)));
  return true;
}

// Erases from both maps, which keeps them in step; for an entry added as const the first erase
// simply finds nothing.
void PropReferenceSet::RemoveProperty(const Vo::String& name) {
  if (!m_constProperties.count(name) && !m_properties.count(name))
    ThrowNoEntry(u"PropReferenceSet::RemoveProperty: Entry '%s' does not exist.", name);
  m_properties.erase(name);
  m_constProperties.erase(name);
}

const Property& PropReferenceSet::GetProperty(const Vo::String& name) const {
  auto it = m_constProperties.find(name);
  if (it == m_constProperties.end())
    ThrowNoEntry(u"PropReferenceSet::GetProperty: Entry '%s' does not exist.", name);
  return *it->second;
}

// An entry added with AddConstProperty is reported as not existing here, although GetProperty
// finds it.
Property& PropReferenceSet::GetNonConstProperty(const Vo::String& name) {
  auto it = m_properties.find(name);
  if (it == m_properties.end())
    ThrowNoEntry(u"PropReferenceSet::GetNonConstProperty: Entry '%s' does not exist.", name);
  return *it->second;
}

const Property& PropReferenceSet::GetProperty(const Vo::StringList& path) const {
  // An empty path is turned into a failed lookup, so GetAt(0) is not reached and the same
  // exception results.
  auto it = path.IsEmpty() ? m_constProperties.end() : m_constProperties.find(path.GetAt(0));
  if (it == m_constProperties.end())
    ThrowNoEntry(u"PropReferenceSet::GetProperty: Entry '%s' does not exist.", JoinPath(path));
  if (path.GetCount() == 1) return *it->second;
  // For {"Location", "VarSet", "X"} the entry is "Location" and its property resolves {"VarSet",
  // "X"}. A failure below the entry thus carries the message of Property, not the one above.
  return std::as_const(*it->second).GetProperty(Rest(path));
}

Property& PropReferenceSet::GetNonConstProperty(const Vo::StringList& path) {
  auto it = path.IsEmpty() ? m_properties.end() : m_properties.find(path.GetAt(0));
  if (it == m_properties.end())
    ThrowNoEntry(u"PropReferenceSet::GetNonConstProperty: Entry '%s' does not exist.", JoinPath(path));
  if (path.GetCount() == 1) return *it->second;
  return it->second->GetProperty(Rest(path));
}

namespace {

// Tests a path without throwing; an empty path counts as absent, in line with the path getters,
// which refuse it.
bool HasPathIn(const std::map<Vo::String, Vo::RefHolder<Property>>& map, const Vo::StringList& path) {
  if (path.IsEmpty()) return false;
  auto it = map.find(path.GetAt(0));
  if (it == map.end()) return false;
  return path.GetCount() == 1 || it->second->HasChild(Rest(path));
}

}  // namespace

bool PropReferenceSet::HasProperty(const Vo::StringList& path) const {
  return HasPathIn(m_constProperties, path);
}

bool PropReferenceSet::HasNonConstProperty(const Vo::StringList& path) const {
  return HasPathIn(m_properties, path);
}

Vo::String PropReferenceSet::GetValue(const Vo::StringList& path) const {
  return GetProperty(path).GetValueString();
}

void PropReferenceSet::Clear() {
  m_properties.clear();
  m_constProperties.clear();
}

void PropReferenceSet::Dump(Vo::Config::CfgVisitor& visitor) const {
  for (const auto& [name, property] : m_constProperties) {
    // Both names are logged because the entry name is chosen by whoever adds the property and may
    // differ from the property's own key.
    GetLibraryLogger().DbgInfo3("Map entry name: %S, object name: %S", name.GetBuffer(),
                                property->GetKey().GetBuffer());
    std::as_const(*property).Accept(visitor);
  }
}

}  // namespace Vo::NumberConversion
