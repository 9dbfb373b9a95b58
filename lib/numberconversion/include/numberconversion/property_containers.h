// The collections of the configuration tree. PropertySet<T> keeps items keyed by their own
// names; PropVector<T> keeps them in order, keyed prefix[0] ... prefix[n-1] without a gap, the
// prefix being the vector's own value. Both replace their content when read from a file and
// let the difference merge add and remove items.
#pragma once

#include <cstdint>

#include "foundation/exception.h"
#include "numberconversion/property.h"

namespace Vo::NumberConversion {

namespace Private {

// The item class's CreateInstance with the source's key, filled from the source; null for
// classes that cannot be created in general and for a source of another object type, whose
// content the item could not take.
template <class T>
T* CreateItemFrom(const ConfigNode& source) {
  if constexpr (requires { T::CreateInstance(source.GetKey()); }) {
    Vo::RefHolder<T> item = Vo::RefHolder<T>::Adopt(T::CreateInstance(source.GetKey()));
    if (!item || item->GetObjectType() != source.GetObjectType()) return nullptr;
    item->Update(source);
    return item.Detach();
  } else {
    return nullptr;
  }
}

// Index of a key of the form prefix[n] with n in canonical decimal (no sign, blank or leading
// zero) and the closing bracket last; -1 for any other key.
std::int64_t VectorIndexOfKey(const Vo::String& prefix, const Vo::String& key);
Vo::String VectorItemKey(const Vo::String& prefix, std::uint32_t index);
[[noreturn]] void ThrowAddFailed(const Vo::String& itemTypeName);
[[noreturn]] void ThrowInvalidInsertIndex(std::uint32_t index, std::uint32_t count);
[[noreturn]] void ThrowNoSuchEntry(const Vo::String& key);

}  // namespace Private

template <class T>
class PropertySet : public Property {
 public:
  PropertySet(const Vo::String& key, const Vo::String& objectType)
      : Property(key, objectType, Vo::String()) {}
  PropertySet(const PropertySet& other) : Property(other) {}

  Vo::String GetTypeName() const override { return Vo::String(u"PropertySet"); }
  PropertySet* Clone() const override { return new PropertySet(*this); }
  bool CanAddChild(const ConfigObject&) const override { return true; }
  bool CanRemoveChild(const ConfigObject&) const override { return true; }
  ConfigObject* CreateChildFrom(const ConfigObject& update) override {
    const ConfigNode* node = update.AsNode();
    return node ? CreateChildObject(*node) : nullptr;
  }

  using Property::Update;
  // Replaces the items by those the source's child nodes make, in key order; children that
  // are leaves, make no item or make one of another object type are dropped.
  void Update(const ConfigNode& source) override {
    UpdateObjectPart(source);
    RemoveAllProperties();
    for (auto it = source.GetChildIterator(); !it.IsEnd(); it.Next()) {
      const ConfigNode* child = it.Current().AsNode();
      if (!child) continue;
      Vo::RefHolder<T> item = Vo::RefHolder<T>::Adopt(CreateChildObject(*child));
      if (item && item->GetObjectType() == child->GetObjectType()) AddChildObject(item.Get());
    }
  }

  bool AddItemAs(const T& item, const Vo::String& key) { return AddPropertyAs(item, key); }
  bool AddItemCopy(const T& item) { return AddPropertyCopy(item); }
  bool AddItem(T* item) { return AddProperty(item); }
  T& GetItem(const Vo::String& key) { return GetPropertyAs<T>(key); }
  const T& GetItem(const Vo::String& key) const { return GetPropertyAs<T>(key); }

  // A new item made from the source node, with one reference for the caller; or null.
  virtual T* CreateChildObject(const ConfigNode& source) { return Private::CreateItemFrom<T>(source); }
};

template <class T>
class PropVector : public Property {
 public:
  PropVector(const Vo::String& key, const Vo::String& itemPrefix, const Vo::String& objectType)
      : Property(key, objectType, itemPrefix) {}
  PropVector(const PropVector& other) : Property(other) {}

  Vo::String GetTypeName() const override { return Vo::String(u"PropVector"); }
  PropVector* Clone() const override { return new PropVector(*this); }
  bool CanAddChild(const ConfigObject&) const override { return true; }
  bool CanRemoveChild(const ConfigObject&) const override { return true; }
  ConfigObject* CreateChildFrom(const ConfigObject& update) override {
    const ConfigNode* node = update.AsNode();
    return node ? CreateChildObject(*node) : nullptr;
  }
  // The prefix is fixed by the class.
  void SetValueString(const Vo::String&) override {}

  using Property::Update;
  // Reads prefix[0], prefix[1], ... up to the first missing index; items that cannot be made
  // are skipped and the following ones close the gap. Other children are ignored.
  void Update(const ConfigNode& source) override {
    Vo::String prefix = GetPrefix();
    UpdateObjectPart(source);
    if (GetPrefix() != prefix) ConfigObject::SetValue(Vo::Config::ConfigValue(prefix));
    RemoveAllProperties();
    std::uint32_t adopted = 0;
    for (std::uint32_t i = 0;; ++i) {
      Vo::String key = ItemKey(i);
      if (!source.HasChild(key)) break;
      const ConfigNode* child = source.GetChildObject(key).AsNode();
      if (!child) continue;
      Vo::RefHolder<T> item = Vo::RefHolder<T>::Adopt(CreateChildObject(*child));
      if (!item) continue;
      item->GetAttrib().SetUnmodified();
      item->SetKey(ItemKey(adopted));
      if (AddChildObject(item.Get())) ++adopted;
    }
  }

  virtual T* CreateChildObject(const ConfigNode& source) { return Private::CreateItemFrom<T>(source); }

  const Vo::String& GetPrefix() const { return GetValue().GetString(); }
  std::uint32_t GetCount() const { return GetChildCount(); }
  Vo::String ItemKey(std::uint32_t index) const { return Private::VectorItemKey(GetPrefix(), index); }
  // -1 for a key that names no position of this vector.
  std::int64_t IndexOfKey(const Vo::String& key) const {
    return Private::VectorIndexOfKey(GetPrefix(), key);
  }
  T& GetItem(std::uint32_t index) { return GetPropertyAs<T>(ItemKey(index)); }
  const T& GetItem(std::uint32_t index) const { return GetPropertyAs<T>(ItemKey(index)); }

  // Appends a clone of the item; returns its index.
  std::uint32_t Add(const T& item) {
    std::uint32_t index = GetCount();
    if (!AddPropertyAs(item, ItemKey(index))) Private::ThrowAddFailed(item.GetTypeName());
    return index;
  }
  // Inserts a clone at the index (0 ... count); the items from there on move one place up.
  void InsertAt(std::uint32_t index, const T& item) {
    std::uint32_t count = GetCount();
    if (index > count) Private::ThrowInvalidInsertIndex(index, count);
    if (index == count) {
      Add(item);
      return;
    }
    for (std::uint32_t i = count; i > index; --i) RenameChildObject(ItemKey(i - 1), ItemKey(i));
    AddPropertyAs(item, ItemKey(index));
  }
  // Removes the item at the index; the items behind it move one place down.
  void RemoveAt(std::uint32_t index) {
    RemoveProperty(ItemKey(index));
    for (std::uint32_t i = index + 1; HasChild(ItemKey(i)); ++i) RenameChildObject(ItemKey(i), ItemKey(i - 1));
  }
  void Remove(const Vo::String& key) {
    std::int64_t index = IndexOfKey(key);
    if (index < 0) Private::ThrowNoSuchEntry(key);
    RemoveAt(static_cast<std::uint32_t>(index));
  }
};

}  // namespace Vo::NumberConversion
