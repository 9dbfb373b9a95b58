// The inner item of a configuration tree: a node owning uniquely keyed children (nodes and
// leaves) in key order, with lookups by key and key path, typed reads with defaults, deep copy
// and comparison, and the full and difference merges with their hooks for derived classes.
// RootNode is the node the archive reader files top-level elements in; it carries the version.
#pragma once

#include <cstdint>
#include <map>

#include "foundation/config_leaf.h"
#include "foundation/config_object.h"
#include "foundation/ref_holder.h"

namespace Vo::Config {

class ConfigNode : public ConfigObject {
  using ChildMap = std::map<Vo::String, Vo::RefHolder<ConfigObject>>;

 public:
  // Walks the children in key order.
  class ConstIterator {
   public:
    explicit ConstIterator(const ConfigNode& node)
        : m_it(node.m_children.begin()), m_end(node.m_children.end()) {}
    bool IsEnd() const { return m_it == m_end; }
    const ConfigObject& Current() const { return *m_it->second; }
    void Next() { ++m_it; }

   private:
    ChildMap::const_iterator m_it, m_end;
  };
  class Iterator {
   public:
    explicit Iterator(ConfigNode& node)
        : m_it(node.m_children.begin()), m_end(node.m_children.end()) {}
    bool IsEnd() const { return m_it == m_end; }
    ConfigObject& Current() const { return *m_it->second; }
    void Next() { ++m_it; }

   private:
    ChildMap::iterator m_it, m_end;
  };

  ConfigNode(const Vo::String& key, const ConfigValue& value = ConfigValue(),
             const ConfigAttrib& attrib = ConfigAttrib(), const Vo::String& description = Vo::String());
  // Deep copy: every child is cloned.
  ConfigNode(const ConfigNode& other);
  ~ConfigNode() override;

  using ConfigObject::operator=;
  ConfigObject& operator=(const ConfigObject& other) override;
  bool operator==(const ConfigObject& other) const override;
  bool operator!=(const ConfigObject& other) const override;
  // Two nodes compare as objects; an exact overload, so that `a == b` is not ambiguous with its
  // reversed form under C++20's comparison rules.
  bool operator==(const ConfigNode& other) const { return *this == static_cast<const ConfigObject&>(other); }
  ConfigObject* Clone() const override;
  const ConfigNode* AsNode() const override;
  ConfigNode* AsNode() override;
  void Accept(CfgVisitor& visitor) override;
  void Accept(CfgVisitor& visitor) const override;
  void UpdateDiff(const ConfigObject& update) override;
  void Update(const ConfigObject& update) override;

  virtual Vo::String GetClassTypeName() const;
  // Replaces own children by clones of the other's; key and state stay.
  virtual ConfigNode& operator=(const ConfigNode& other);

  virtual const ConfigObject& GetChildObject(const Vo::StringList& path) const;
  virtual ConfigObject& GetChildObject(const Vo::StringList& path);
  virtual const ConfigObject& GetChildObject(const Vo::String& key) const;
  virtual ConfigObject& GetChildObject(const Vo::String& key);
  virtual const ConfigLeaf& GetChildLeaf(const Vo::StringList& path) const;
  virtual ConfigLeaf& GetChildLeaf(const Vo::StringList& path);
  virtual const ConfigLeaf& GetChildLeaf(const Vo::String& key) const;
  virtual ConfigLeaf& GetChildLeaf(const Vo::String& key);
  virtual const ConfigNode& GetChildNode(const Vo::StringList& path) const;
  virtual ConfigNode& GetChildNode(const Vo::StringList& path);
  virtual const ConfigNode& GetChildNode(const Vo::String& key) const;
  virtual ConfigNode& GetChildNode(const Vo::String& key);
  virtual bool HasChild(const Vo::StringList& path) const;
  virtual bool HasChild(const Vo::String& key) const;

  // Typed reads of a child's value; a missing child or another type gives the default and
  // counts a miss.
  using ConfigObject::GetBool;
  using ConfigObject::GetDWord;
  using ConfigObject::GetFloat;
  using ConfigObject::GetInt;
  using ConfigObject::GetString;
  using ConfigObject::GetStringList;
  virtual std::int32_t GetInt(const Vo::StringList& path, std::int32_t defaultValue) const;
  virtual std::int32_t GetInt(const Vo::String& key, std::int32_t defaultValue) const;
  virtual bool GetBool(const Vo::StringList& path, bool defaultValue) const;
  virtual bool GetBool(const Vo::String& key, bool defaultValue) const;
  virtual Vo::String GetString(const Vo::StringList& path, const Vo::String& defaultValue) const;
  virtual Vo::String GetString(const Vo::String& key, const Vo::String& defaultValue) const;
  virtual Vo::StringList GetStringList(const Vo::StringList& path,
                                       const Vo::StringList& defaultValue) const;
  virtual Vo::StringList GetStringList(const Vo::String& key,
                                       const Vo::StringList& defaultValue) const;
  virtual std::uint32_t GetDWord(const Vo::StringList& path, std::uint32_t defaultValue) const;
  virtual std::uint32_t GetDWord(const Vo::String& key, std::uint32_t defaultValue) const;
  virtual float GetFloat(const Vo::StringList& path, float defaultValue) const;
  virtual float GetFloat(const Vo::String& key, float defaultValue) const;
  virtual std::int32_t GetMissCount() const;
  virtual void ResetMissCount();
  virtual std::uint32_t GetChildCount() const;

  // Files a clone of the item under the key; false when the key is taken.
  virtual bool AddChildObjectAs(const ConfigObject& item, const Vo::String& key);
  virtual bool AddChildCopy(const ConfigObject& item);
  // Files the item itself and adds a reference; false when its key is taken.
  virtual bool AddChildObject(ConfigObject* item);
  virtual void SetChildValue(const Vo::StringList& path, const ConfigValue& value);
  virtual void SetChildValue(const Vo::String& key, const ConfigValue& value);
  virtual void RemoveChildObject(const Vo::StringList& path);
  virtual void RemoveChildObject(const Vo::String& key);
  virtual void RemoveAllChildren();
  virtual void RenameChildObject(const Vo::String& oldKey, const Vo::String& newKey);

  // Hooks of the merges; a derived node decides here which children may change.
  virtual bool CanAddChild(const ConfigObject& update) const;
  virtual bool CanRemoveChild(const ConfigObject& child) const;
  virtual bool CanUpdateChild(const ConfigObject& child) const;
  virtual ConfigObject* CreateChildFrom(const ConfigObject& update);
  virtual void OnUpdateDiffDone();

  ConstIterator GetChildIterator() const { return ConstIterator(*this); }
  Iterator GetChildIterator() { return Iterator(*this); }
  bool HasChildrenOrChange() const;

 private:
  const ConfigObject* FindChild(const Vo::String& key) const;
  const ConfigObject* FindChild(const Vo::StringList& path) const;
  void CloneChildrenOf(const ConfigNode& other);
  void AdoptUpdateChild(const ConfigObject& update);
  void EraseChild(ChildMap::iterator it);

  mutable std::int32_t m_missCount = 0;  // typed reads are const but count misses
  ChildMap m_children;
};

class RootNode : public ConfigNode {
 public:
  RootNode();
  ~RootNode() override;

  const Vo::String& GetVersion() const { return m_version; }
  std::int32_t GetVersionNumber() const { return m_minor + 10 * m_major; }
  void SetVersion(const Vo::String& version);
  // minor + 10 x major of a "major.minor" text; 0 without a point.
  static std::int32_t VersionNumber(const Vo::String& version);

 private:
  Vo::String m_version;
  std::int32_t m_minor = 0;
  std::int32_t m_major = 0;
};

}  // namespace Vo::Config
