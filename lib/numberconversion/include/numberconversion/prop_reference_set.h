// The nodes one conversion reads and writes, gathered under short entry names ("NumberInput",
// "Result", "Client", "Location", ...) without copying them. Writable entries are also
// readable; read-only entries can only be read, so that a rule may write the result variables
// but not the configuration. Also the PurposeOfNumber variable, the role of a number in a call.
#pragma once

#include <map>

#include "foundation/object.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"
#include "numberconversion/variable.h"

namespace Vo::Config {
class CfgVisitor;
}

namespace Vo::NumberConversion {

class PurposeOfNumber : public Variable {
 public:
  using Purpose = PurposeValue::Value;

  explicit PurposeOfNumber(int purpose);
  PurposeOfNumber(const PurposeOfNumber& other);
  ~PurposeOfNumber() override;

  Vo::String GetTypeName() const override;
  PurposeOfNumber* Clone() const override;
  int GetPurpose() const { return PurposeOfNumberFromText(GetValueString()); }
  void SetPurpose(int purpose) { SetValueString(PurposeOfNumberToText(purpose)); }
};

// Purposes up to 7 (signed) are of the called party; 8 to 16 of the calling party.
bool IsCalledPurpose(int purpose);
bool IsCallingPurpose(int purpose);
// "Called" and "Calling" as patterns match every purpose text of their group; any other
// pattern must equal the purpose text.
bool PurposeOfNumberMatches(const Vo::String& pattern, const Vo::String& purposeText);

class PropReferenceSet : public Vo::Object {
  using EntryMap = std::map<Vo::String, Vo::RefHolder<Property>>;

 public:
  // Walks the writable entries (Iterator) or all entries (ConstIterator) in name order.
  template <class MapT, class PropertyT>
  class BasicIterator {
   public:
    explicit BasicIterator(MapT& map) : m_map(&map), m_it(map.begin()) {}
    void First() { m_it = m_map->begin(); }
    void End() { m_it = m_map->end(); }
    bool IsEnd() const { return m_it == m_map->end(); }
    BasicIterator& operator++() {
      ++m_it;
      return *this;
    }
    BasicIterator operator++(int) {
      BasicIterator old = *this;
      ++m_it;
      return old;
    }
    const Vo::String& GetName() const { return m_it->first; }
    PropertyT& operator*() const { return *m_it->second; }
    PropertyT* operator->() const { return m_it->second.Get(); }
    bool operator==(const BasicIterator& other) const { return m_it == other.m_it; }
    bool operator!=(const BasicIterator& other) const { return m_it != other.m_it; }

   private:
    MapT* m_map;
    decltype(std::declval<MapT&>().begin()) m_it;
  };
  using Iterator = BasicIterator<EntryMap, Property>;
  using ConstIterator = BasicIterator<const EntryMap, const Property>;

  PropReferenceSet();
  PropReferenceSet(const PropReferenceSet&) = delete;
  PropReferenceSet& operator=(const PropReferenceSet&) = delete;
  ~PropReferenceSet() override;

  Vo::String GetTypeName() const override;

  // A writable entry; false, changing nothing, when the name is an entry already.
  bool AddProperty(Property& property, const Vo::String& name);
  bool AddProperty(Variable& variable) { return AddProperty(variable, variable.GetKey()); }
  // A read-only entry; false when the name is an entry already.
  bool AddConstProperty(const Property& property, const Vo::String& name);
  bool AddConstProperty(const Property& property) { return AddConstProperty(property, property.GetKey()); }
  // Raises MissingPropertyException when the name is no entry.
  void RemoveProperty(const Vo::String& name);

  // Any entry (or the node at a path below it); MissingPropertyException when there is none.
  virtual const Property& GetProperty(const Vo::String& name) const;
  virtual const Property& GetProperty(const Vo::StringList& path) const;
  // Writable entries only.
  virtual Property& GetNonConstProperty(const Vo::String& name);
  virtual Property& GetNonConstProperty(const Vo::StringList& path);
  bool HasProperty(const Vo::StringList& path) const;
  bool HasNonConstProperty(const Vo::StringList& path) const;
  bool HasEntry(const Vo::String& name) const { return m_constProperties.count(name) != 0; }
  bool HasNonConstEntry(const Vo::String& name) const { return m_properties.count(name) != 0; }
  Vo::String GetValue(const Vo::StringList& path) const;
  virtual void Clear();
  // Logs every entry (name and the node's key) and lets the visitor visit its node.
  void Dump(Vo::Config::CfgVisitor& visitor) const;

  Iterator GetIterator() { return Iterator(m_properties); }
  ConstIterator GetConstIterator() const { return ConstIterator(m_constProperties); }

 private:
  EntryMap m_properties;       // writable entries
  EntryMap m_constProperties;  // every entry
};

}  // namespace Vo::NumberConversion
