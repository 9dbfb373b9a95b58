/*
 * Implements the inner nodes of the configuration tree: a map from key to reference-held child,
 * where each child also points back to its parent. Code that links or unlinks a child has to keep
 * map entry, key and parent pointer in step. Path lookups walk down one key per step; the throwing
 * getters and the typed reads with a default follow the same walk. Update and UpdateDiff merge
 * another tree into this one and consult the Can... hooks before they touch a child. RootNode adds
 * the archive version that the XML reader consults.
 */
#include "foundation/config_node.h"

#include <utility>
#include <vector>

#include "foundation/cfg_visitor.h"
#include "foundation/exception.h"
#include "foundation/ref_holder.h"

namespace Vo::Config {

namespace {

[[noreturn]] void ThrowArgument(const char16_t* format, const Vo::String& text) {
  Vo::String message;
  message.Format(format, text.GetBuffer());
  throw Vo::InvalidArgumentException(message);
}

const char16_t kMissingChild[] = u"ConfigNode::GetChildObject: child object with key '%s' does not exist.";

Vo::String PathText(const Vo::StringList& path) { return path.Join(Vo::String(u"."), false); }

}  // namespace

ConfigNode::ConfigNode(const Vo::String& key, const ConfigValue& value, const ConfigAttrib& attrib,
                       const Vo::String& description)
    : ConfigObject(key, value, attrib, description) {}

ConfigNode::ConfigNode(const ConfigNode& other) : ConfigObject(other) {
  try {
    // If a clone throws, the destructor of this half-built node does not run, so the handler below
    // unlinks the children already added.
    CloneChildrenOf(other);
  } catch (...) {
    RemoveAllChildren();
    throw;
  }
}

// A child held elsewhere outlives the node, so its parent pointer must be cleared and not just its
// map entry dropped.
ConfigNode::~ConfigNode() { RemoveAllChildren(); }

// Makes a deep copy, since the Clone of a child node copies that node's own children in turn.
// Callers start with an empty map.
void ConfigNode::CloneChildrenOf(const ConfigNode& other) {
  for (const auto& [key, child] : other.m_children) {
    auto clone = Vo::RefHolder<ConfigObject>::Adopt(child->Clone());
    // A child whose Clone returns null is left out of the copy.
    if (!clone) continue;
    clone->SetParent(this);
    m_children.emplace(key, std::move(clone));
  }
}

void ConfigNode::EraseChild(ChildMap::iterator it) {
  // Holding the child here keeps it alive past the erase, so that its parent pointer can still be
  // cleared.
  Vo::RefHolder<ConfigObject> child = std::move(it->second);
  m_children.erase(it);
  child->SetParent(nullptr);
}

ConfigObject& ConfigNode::operator=(const ConfigObject& other) {
  const ConfigNode* node = other.AsNode();
  if (!node) {
    ThrowArgument(
        u"ConfigNode::operator=(const ConfigObject& obj): Object '%s' is not a ConnfigNode object.",
        other.GetKey());
  }
  return *this = *node;
}

ConfigNode& ConfigNode::operator=(const ConfigNode& other) {
  // Without this test, a self-assignment would remove the children before copying them.
  if (this == &other) return *this;
  // The other node may live below this one; keep it alive while the own children go.
  Vo::RefHolder<ConfigNode> keep(const_cast<ConfigNode*>(&other));
  RemoveAllChildren();
  // The miss count belongs to this node's own reads and is restarted, not copied.
  m_missCount = 0;
  AssignItem(other);
  CloneChildrenOf(other);
  return *this;
}

// Children are matched by key and compared recursively. The miss count plays no part in equality.
bool ConfigNode::operator==(const ConfigObject& other) const {
  const ConfigNode* node = other.AsNode();
  if (!node || !ItemEquals(other)) return false;
  if (m_children.size() != node->m_children.size()) return false;
  for (const auto& [key, child] : node->m_children) {
    auto it = m_children.find(key);
    if (it == m_children.end() || !(*it->second == *child)) return false;
  }
  return true;  // equal sizes and every key of the other found here: the key sets are equal
}

bool ConfigNode::operator!=(const ConfigObject& other) const { return !(*this == other); }

ConfigObject* ConfigNode::Clone() const { return new ConfigNode(*this); }
const ConfigNode* ConfigNode::AsNode() const { return this; }
ConfigNode* ConfigNode::AsNode() { return this; }
void ConfigNode::Accept(CfgVisitor& visitor) { visitor.VisitNode(*this); }
void ConfigNode::Accept(CfgVisitor& visitor) const { visitor.VisitNode(*this); }
Vo::String ConfigNode::GetClassTypeName() const { return Vo::String(u"ConfigNode"); }

const ConfigObject* ConfigNode::FindChild(const Vo::String& key) const {
  auto it = m_children.find(key);
  return it == m_children.end() ? nullptr : it->second.Get();
}

const ConfigObject* ConfigNode::FindChild(const Vo::StringList& path) const {
  // An empty path means the child with the empty key, not this node itself; the throwing lookup
  // below follows the same rule.
  if (path.GetCount() == 0) return FindChild(Vo::String());
  const ConfigObject* item = this;
  for (std::uint32_t i = 0; i < path.GetCount(); ++i) {
    const ConfigNode* node = item->AsNode();
    // A leaf in the middle of the path ends the search: for "a.b.c", a leaf at "a.b" gives null.
    if (!node) return nullptr;
    item = node->FindChild(path.GetAt(i));
    if (!item) return nullptr;
  }
  return item;
}

const ConfigObject& ConfigNode::GetChildObject(const Vo::String& key) const {
  const ConfigObject* child = FindChild(key);
  if (!child) ThrowArgument(kMissingChild, key);
  return *child;
}

ConfigObject& ConfigNode::GetChildObject(const Vo::String& key) {
  // Runs the const lookup and casts the result back, so the search is written once. This overload
  // is called on a non-const node, so the caller gains no access it lacked.
  return const_cast<ConfigObject&>(std::as_const(*this).GetChildObject(key));
}

const ConfigObject& ConfigNode::GetChildObject(const Vo::StringList& path) const {
  if (path.GetCount() == 0) return GetChildObject(Vo::String());
  const ConfigObject* item = this;
  for (std::uint32_t i = 0; i < path.GetCount(); ++i) {
    const ConfigNode* node = item->AsNode();
    // A leaf in the middle reports the whole path, such as "a.b.c", whereas a missing child
    // reports just the key of the step that failed.
    if (!node) ThrowArgument(kMissingChild, PathText(path));
    item = &node->GetChildObject(path.GetAt(i));
  }
  return *item;
}

ConfigObject& ConfigNode::GetChildObject(const Vo::StringList& path) {
  return const_cast<ConfigObject&>(std::as_const(*this).GetChildObject(path));
}

// Fails in two ways with the same exception type: GetChildObject throws for a missing child, and
// the test here for one that is not a leaf. The key overload and the GetChildNode functions work
// alike.
const ConfigLeaf& ConfigNode::GetChildLeaf(const Vo::StringList& path) const {
  const ConfigLeaf* leaf = GetChildObject(path).AsLeaf();
  if (!leaf) throw Vo::InvalidArgumentException(Vo::String(u"ConfigNode::GetChildLeaf: child is not a leaf."));
  return *leaf;
}

ConfigLeaf& ConfigNode::GetChildLeaf(const Vo::StringList& path) {
  return const_cast<ConfigLeaf&>(std::as_const(*this).GetChildLeaf(path));
}

const ConfigLeaf& ConfigNode::GetChildLeaf(const Vo::String& key) const {
  const ConfigLeaf* leaf = GetChildObject(key).AsLeaf();
  if (!leaf) throw Vo::InvalidArgumentException(Vo::String(u"ConfigNode::GetChildLeaf: child is not a leaf."));
  return *leaf;
}

ConfigLeaf& ConfigNode::GetChildLeaf(const Vo::String& key) {
  return const_cast<ConfigLeaf&>(std::as_const(*this).GetChildLeaf(key));
}

const ConfigNode& ConfigNode::GetChildNode(const Vo::StringList& path) const {
  const ConfigNode* node = GetChildObject(path).AsNode();
  if (!node) throw Vo::InvalidArgumentException(Vo::String(u"ConfigNode::GetChildNode: child is not a node."));
  return *node;
}

ConfigNode& ConfigNode::GetChildNode(const Vo::StringList& path) {
  return const_cast<ConfigNode&>(std::as_const(*this).GetChildNode(path));
}

const ConfigNode& ConfigNode::GetChildNode(const Vo::String& key) const {
  const ConfigNode* node = GetChildObject(key).AsNode();
  if (!node) throw Vo::InvalidArgumentException(Vo::String(u"ConfigNode::GetChildNode: child is not a node."));
  return *node;
}

ConfigNode& ConfigNode::GetChildNode(const Vo::String& key) {
  return const_cast<ConfigNode&>(std::as_const(*this).GetChildNode(key));
}

bool ConfigNode::HasChild(const Vo::StringList& path) const { return FindChild(path) != nullptr; }
bool ConfigNode::HasChild(const Vo::String& key) const { return FindChild(key) != nullptr; }

namespace {

// The typed reads: the child's content when it exists and has the type, else the default.
template <class Key, class T, class Getter>
T ReadTyped(const ConfigNode& node, const Key& key, ValueType type, const T& defaultValue,
            std::int32_t& missCount, Getter get) {
  // Checked first because GetChildObject would throw for a missing child, while a typed read must
  // fall back to the default.
  if (node.HasChild(key)) {
    const ConfigValue& value = node.GetChildObject(key).GetValue();
    // The type has to match exactly; nothing is converted. GetInt on a value stored as a dword
    // returns the default.
    if (value.GetType() == type) return get(value);
  }
  // A missing child and a wrong type both count as a miss on the node that was asked, even if the
  // path led deeper.
  ++missCount;
  return defaultValue;
}

}  // namespace

// Produces two overloads per type, one by path and one by key. ParamT is separate from T so that
// strings and lists come in by reference while the result is returned by value.
#define VO_CONFIG_TYPED_READ(Name, T, ParamT, Type, Expr)                                    \
  T ConfigNode::Name(const Vo::StringList& path, ParamT defaultValue) const {                \
    return ReadTyped<Vo::StringList, T>(*this, path, Type, defaultValue, m_missCount,        \
                                        [](const ConfigValue& v) { return Expr; });          \
  }                                                                                          \
  T ConfigNode::Name(const Vo::String& key, ParamT defaultValue) const {                     \
    return ReadTyped<Vo::String, T>(*this, key, Type, defaultValue, m_missCount,             \
                                    [](const ConfigValue& v) { return Expr; });              \
  }

VO_CONFIG_TYPED_READ(GetInt, std::int32_t, std::int32_t, TypeInt, v.GetInt())
VO_CONFIG_TYPED_READ(GetBool, bool, bool, TypeBool, v.GetBool())
VO_CONFIG_TYPED_READ(GetString, Vo::String, const Vo::String&, TypeString, v.GetString())
VO_CONFIG_TYPED_READ(GetStringList, Vo::StringList, const Vo::StringList&, TypeStringList,
                     v.GetStringList())
VO_CONFIG_TYPED_READ(GetDWord, std::uint32_t, std::uint32_t, TypeDWord, v.GetDWord())
VO_CONFIG_TYPED_READ(GetFloat, float, float, TypeFloat, v.GetFloat())
#undef VO_CONFIG_TYPED_READ

std::int32_t ConfigNode::GetMissCount() const { return m_missCount; }
// AdoptUpdateChild raises the same counter when keys collide, so this clears those misses as well.
void ConfigNode::ResetMissCount() { m_missCount = 0; }
std::uint32_t ConfigNode::GetChildCount() const { return static_cast<std::uint32_t>(m_children.size()); }

// Links the given object itself, not a copy, and takes its own reference to it. Null or a key
// already in use returns false and leaves item unchanged, which the XML reader uses to drop
// duplicates.
bool ConfigNode::AddChildObject(ConfigObject* item) {
  if (!item || m_children.count(item->GetKey())) return false;
  item->SetParent(this);
  m_children.emplace(item->GetKey(), Vo::RefHolder<ConfigObject>(item));
  return true;
}

// Links a clone under the given key, so the source keeps its own key and parent.
bool ConfigNode::AddChildObjectAs(const ConfigObject& item, const Vo::String& key) {
  if (m_children.count(key)) return false;
  auto clone = Vo::RefHolder<ConfigObject>::Adopt(item.Clone());
  if (!clone) return false;
  // The key is set while the clone has no parent yet, the same order that RenameChildObject keeps.
  clone->SetKey(key);
  clone->SetParent(this);
  m_children.emplace(key, std::move(clone));
  return true;
}

bool ConfigNode::AddChildCopy(const ConfigObject& item) {
  Vo::String key = item.GetKey();  // the item may be renamed or go away meanwhile
  return AddChildObjectAs(item, key);
}

void ConfigNode::SetChildValue(const Vo::StringList& path, const ConfigValue& value) {
  // The child must exist: the lookup throws for an unknown path and creates nothing.
  GetChildObject(path).SetValue(value);
}

void ConfigNode::SetChildValue(const Vo::String& key, const ConfigValue& value) {
  GetChildObject(key).SetValue(value);
}

void ConfigNode::RemoveChildObject(const Vo::String& key) {
  auto it = m_children.find(key);
  if (it == m_children.end()) {
    ThrowArgument(u"ConfigNode::RemoveChildObject: child object with key '%s' does not exist.", key);
  }
  EraseChild(it);
}

void ConfigNode::RemoveChildObject(const Vo::StringList& path) {
  std::uint32_t count = path.GetCount();
  // Paths of length 0 and 1 are settled here, because their parent path would be empty and
  // GetChildNode would look for a child with the empty key instead of using this node.
  if (count == 0) return RemoveChildObject(Vo::String());
  if (count == 1) return RemoveChildObject(path.GetAt(0));
  Vo::StringList parentPath;
  // Copies all keys but the last: for "a.b.c" the parent path is "a.b", and "c" is removed there.
  for (std::uint32_t i = 0; i + 1 < count; ++i) parentPath.Add(path.GetAt(i));
  const ConfigNode& parent = std::as_const(*this).GetChildNode(parentPath);
  const_cast<ConfigNode&>(parent).RemoveChildObject(path.GetAt(count - 1));
}

void ConfigNode::RemoveAllChildren() {
  ChildMap children;
  // After the swap the node is already empty, so code that runs while the children are released
  // finds no half-removed entries.
  children.swap(m_children);
  for (auto& [key, child] : children) {
    child->SetParent(nullptr);
    child.Reset();  // one child after the other, as they are unlinked
  }
}

void ConfigNode::RenameChildObject(const Vo::String& oldKey, const Vo::String& newKey) {
  auto it = m_children.find(oldKey);
  if (it == m_children.end()) {
    ThrowArgument(u"ConfigNode::RenameChildObject: child object with key '%s' does not exist.",
                  oldKey);
  }
  // Tested before anything is changed, so a refusal leaves the map intact. Renaming a child to its
  // present key is refused too.
  if (m_children.count(newKey))
    ThrowArgument(u"ConfigNode::RenameChildObject: key '%s' already exists.", newKey);
  ConfigObject* child = it->second.Get();
  // Carries the reference across the erase; the entry has to be made anew because a map key cannot
  // be changed in place.
  Vo::RefHolder<ConfigObject> held = std::move(it->second);
  m_children.erase(it);
  m_children.emplace(newKey, std::move(held));
  // The child is detached, renamed and attached again, so its key does not change while it has a
  // parent.
  child->SetParent(nullptr);
  child->SetKey(newKey);
  child->SetParent(this);
}

// The hooks from here to OnUpdateDiffDone steer the merges below. These versions permit
// everything, copy the update as it is and do nothing at the end.
bool ConfigNode::CanAddChild(const ConfigObject&) const { return true; }
bool ConfigNode::CanRemoveChild(const ConfigObject&) const { return true; }
bool ConfigNode::CanUpdateChild(const ConfigObject&) const { return true; }
// May return null, in which case AdoptUpdateChild adds nothing. The result is a new reference that
// the caller takes over.
ConfigObject* ConfigNode::CreateChildFrom(const ConfigObject& update) { return update.Clone(); }
void ConfigNode::OnUpdateDiffDone() {}

bool ConfigNode::HasChildrenOrChange() const {
  return !m_children.empty() || !GetAttrib().IsUnmodified();
}

void ConfigNode::AdoptUpdateChild(const ConfigObject& update) {
  auto item = Vo::RefHolder<ConfigObject>::Adopt(CreateChildFrom(update));
  if (!item) return;
  // CreateChildFrom may deliver an item with another key than the update, so the item's own key is
  // tested. On a collision the existing child stays and a miss is counted.
  if (m_children.count(item->GetKey())) {
    ++m_missCount;
    return;
  }
  // The change has now been applied, so the adopted item does not keep the added state it came
  // with.
  item->GetAttrib().SetUnmodified();
  item->SetParent(this);
  Vo::String key = item->GetKey();
  m_children.emplace(key, std::move(item));
}

// Applies a tree of changes: each child's state in the update says whether it is removed,
// replaced, merged or added here. Children the update does not mention stay as they are.
void ConfigNode::UpdateDiff(const ConfigObject& update) {
  const ConfigNode* other = update.AsNode();
  if (!other) ThrowArgument(u"ConfigNode::UpdateDiff: Key: '%s', NULL pointer given.", GetKey());
  if (other == this) return;  // a node merged with itself has nothing to take over
  // The update may hang below this node and lose its last reference when a child is erased in the
  // loop.
  Vo::RefHolder<ConfigNode> keep(const_cast<ConfigNode*>(other));
  ConfigObject::UpdateDiff(update);
  for (const auto& [key, updateChild] : other->m_children) {
    const ConfigAttrib& state = updateChild->GetAttrib();
    auto it = m_children.find(key);
    // For a key known here, deleted removes the child and added replaces it, if the hooks agree.
    // Other states merge recursively, provided the attributes of both sides compare equal.
    if (it != m_children.end()) {
      ConfigObject& existing = *it->second;
      if (state.IsDeleted() && CanRemoveChild(existing)) {
        EraseChild(it);
      } else if (!state.IsAdded()) {
        if (CanUpdateChild(existing) && existing.GetAttrib() == state)
          existing.UpdateDiff(*updateChild);
      } else if (CanRemoveChild(existing)) {
        EraseChild(it);
        if (CanAddChild(*updateChild)) AdoptUpdateChild(*updateChild);
      }
    } else if (state.IsAdded() && CanAddChild(*updateChild)) {
      // For a key unknown here, only an added item is taken over; a modified or deleted one has
      // nothing to act on and is ignored.
      AdoptUpdateChild(*updateChild);
    }
  }
  OnUpdateDiffDone();
}

// Takes over the other tree as a whole, not as a list of changes: children missing from it
// disappear unless CanRemoveChild objects.
void ConfigNode::Update(const ConfigObject& update) {
  const ConfigNode* other = update.AsNode();
  if (!other) ThrowArgument(u"ConfigNode::UpdateDiff: Key: '%s', NULL pointer given.", GetKey());
  if (other == this) return;  // a node merged with itself has nothing to take over
  Vo::RefHolder<ConfigNode> keep(const_cast<ConfigNode*>(other));
  ConfigObject::Update(update);
  for (auto it = m_children.begin(); it != m_children.end();) {
    // The successor is fetched first because EraseChild invalidates the current iterator.
    auto next = std::next(it);
    if (CanRemoveChild(*it->second)) EraseChild(it);
    it = next;
  }
  for (const auto& [key, updateChild] : other->m_children) {
    auto it = m_children.find(key);
    // After the first loop this finds children that CanRemoveChild has kept; they are updated in
    // place if permitted and if the attributes compare equal.
    if (it != m_children.end()) {
      ConfigObject& existing = *it->second;
      if (!CanUpdateChild(existing)) continue;
      if (existing.GetAttrib() == updateChild->GetAttrib()) {
        existing.Update(*updateChild);
      } else if (CanRemoveChild(existing)) {
        EraseChild(it);
        if (CanAddChild(*updateChild)) AdoptUpdateChild(*updateChild);
      }
    } else if (CanAddChild(*updateChild)) {
      // Unlike UpdateDiff, this asks for no added state: a child of the other tree missing here is
      // taken over if CanAddChild permits.
      AdoptUpdateChild(*updateChild);
    }
  }
}

namespace {

// "major.minor", each an unsigned decimal with default 0; both 0 without a point.
void SplitVersion(const Vo::String& version, std::int32_t& major, std::int32_t& minor) {
  major = 0;
  minor = 0;
  // Example: for "1.2" the point is at 1, so Left gives "1" and Mid(2) gives "2". A plain "2" has
  // no point and yields 0 and 0.
  std::size_t point = version.Find(Vo::String(u"."), 0);
  if (point == static_cast<std::size_t>(-1)) return;
  major = static_cast<std::int32_t>(version.Left(point).ToDWord(0));
  minor = static_cast<std::int32_t>(version.Mid(point + 1).ToDWord(0));
}

}  // namespace

// The preset version applies to documents without a version attribute.
RootNode::RootNode() : ConfigNode(Vo::String(u"ConfigArchive")) { SetVersion(Vo::String(u"1.2")); }

RootNode::~RootNode() = default;

void RootNode::SetVersion(const Vo::String& version) {
  m_version = version;
  // The split numbers are refreshed with the text, so the two cannot drift apart through this
  // setter.
  SplitVersion(version, m_major, m_minor);
}

std::int32_t RootNode::VersionNumber(const Vo::String& version) {
  std::int32_t major = 0, minor = 0;
  SplitVersion(version, major, minor);
  // "1.0" gives 10 and "1.2" gives 12; ConfigArchiveXML compares the number with 10 to tell the
  // older form from the newer.
  return minor + 10 * major;
}

}  // namespace Vo::Config
