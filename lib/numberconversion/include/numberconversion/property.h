// Property: the base of every node of the number-conversion configuration tree. It is a
// configuration node (key, string value, object type, children) that adds the node protocol of
// the engine's classes (creation by object type, a class reader `Update`, `Synchronize` after a
// difference merge, deep copies), child lookups that raise MissingPropertyException, and merge
// hooks that keep the generic merges from adding or removing children: each class decides in
// its own reader which children it takes.
#pragma once

#include <cstdint>

#include "foundation/config_node.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo::NumberConversion {

using Vo::Config::ConfigNode;
using Vo::Config::ConfigObject;

// A child, entry or variable that a lookup asked for does not exist.
class MissingPropertyException : public Vo::Exception {
 public:
  explicit MissingPropertyException(const Vo::String& message) : Exception(message) {}
  Vo::String GetTypeName() const override;
};

class Property;

// The keys of a path joined with ".", as messages and variable references write them.
Vo::String JoinPath(const Vo::StringList& path);

// Walks a node's children in key order as properties. A child that is no Property is null
// through Get() and raises std::bad_cast through operator*.
template <class NodeT, class PropertyT, class ChildIterator>
class BasicPropertyIterator {
 public:
  explicit BasicPropertyIterator(NodeT& node)
      : m_node(&node), m_it(node.GetChildIterator()) {}
  bool IsEnd() const { return m_it.IsEnd(); }
  BasicPropertyIterator& operator++() {
    m_it.Next();
    ++m_index;
    return *this;
  }
  BasicPropertyIterator operator++(int) {
    BasicPropertyIterator old = *this;
    ++*this;
    return old;
  }
  PropertyT& operator*() const { return dynamic_cast<PropertyT&>(m_it.Current()); }
  PropertyT* operator->() const { return &**this; }
  PropertyT* Get() const { return IsEnd() ? nullptr : dynamic_cast<PropertyT*>(&m_it.Current()); }
  bool operator==(const BasicPropertyIterator& other) const {
    return m_node == other.m_node && (m_index == other.m_index || (IsEnd() && other.IsEnd()));
  }
  bool operator!=(const BasicPropertyIterator& other) const { return !(*this == other); }

 private:
  NodeT* m_node;
  ChildIterator m_it;
  std::uint32_t m_index = 0;
};

class Property : public ConfigNode {
 public:
  using PropertyIterator = BasicPropertyIterator<ConfigNode, Property, ConfigNode::Iterator>;
  using ConstPropertyIterator =
      BasicPropertyIterator<const ConfigNode, const Property, ConfigNode::ConstIterator>;

  // A node with a string value, the object type in its attributes, state unchanged.
  Property(const Vo::String& key, const Vo::String& objectType, const Vo::String& value);
  // Deep copy: every child is cloned and filed under this node.
  Property(const Property& other);
  ~Property() override;

  // Derived classes supply their own; this one logs that and gives a plain node.
  static Property* CreateInstance(const Vo::String& key);

  Vo::String GetTypeName() const override;
  Property* Clone() const override;
  using ConfigNode::operator=;
  // Own children removed, miss counter reset, value, description and clones of the children
  // taken from the other node.
  Property& operator=(const Property& other);
  Property& operator=(const Vo::String& value);

  // A node source goes to the class reader; anything else is refused by the generic merge.
  void Update(const ConfigObject& source) override;
  // The class reader. This one is the generic full merge steered by the hooks below.
  virtual void Update(const ConfigNode& source);
  // Rebuilds what the class derives from its children; called after a difference merge.
  virtual void Synchronize();

  // The generic merges may update children of matching type but add or remove none.
  bool CanAddChild(const ConfigObject& update) const override;
  bool CanRemoveChild(const ConfigObject& child) const override;
  bool CanUpdateChild(const ConfigObject& child) const override;
  ConfigObject* CreateChildFrom(const ConfigObject& update) override;
  void OnUpdateDiffDone() override;

  Vo::String GetValueString() const;
  virtual void SetValueString(const Vo::String& value);

  // Lookups by key or by a path of keys; a missing child is logged and raises
  // MissingPropertyException. A child that is no Property raises std::bad_cast.
  Property& GetProperty(const Vo::String& key);
  const Property& GetProperty(const Vo::String& key) const;
  Property& GetProperty(const Vo::StringList& path);
  const Property& GetProperty(const Vo::StringList& path) const;
  template <class T>
  T& GetPropertyAs(const Vo::String& key) {
    return dynamic_cast<T&>(GetProperty(key));
  }
  template <class T>
  const T& GetPropertyAs(const Vo::String& key) const {
    return dynamic_cast<const T&>(GetProperty(key));
  }

  // False, changing nothing, when the key is taken. The first two file a clone; AddProperty
  // files the object itself and takes a reference of its own.
  bool AddPropertyAs(const Property& property, const Vo::String& key);
  bool AddPropertyCopy(const Property& property);
  bool AddProperty(Property* property);
  // A missing child is logged and raises MissingPropertyException.
  void RemoveProperty(const Vo::String& key);
  void RemoveProperty(const Vo::StringList& path);
  virtual void RemoveAllProperties();

  PropertyIterator GetPropertyIterator() { return PropertyIterator(*this); }
  ConstPropertyIterator GetPropertyIterator() const { return ConstPropertyIterator(*this); }

 protected:
  // The object part of a class reader: object type (adopted when own is empty, else it must
  // match), value as text (a source without a string value gives its text form, or "" when
  // it has none) and description.
  void UpdateObjectPart(const ConfigObject& source);
  // Updates the own child `key` from the source's child of that key; without one, logs
  // `missingText` at debug-warning level, leaves the child as it is and returns false.
  bool UpdateChildFrom(const ConfigNode& source, const Vo::String& key, const char* missingText);
};

}  // namespace Vo::NumberConversion
