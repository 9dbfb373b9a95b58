/*
 * Compares a configuration tree with a reference tree and builds a new tree holding just the
 * differences, each marked with its state. BuildDiffTree walks twice, with the two trees swapping
 * roles, and the visit methods collect entries with their paths. PlaceEntry then puts the entries
 * into the result. The visits share the current path, the comparison mode and the counterpart
 * node, so these must be set before each walk.
 */
#include "foundation/cfg_diff_tree_builder.h"

namespace Vo::Config {

namespace {

// A childless node carrying the item's key, value, attributes and description.
ConfigNode* BareCopy(const ConfigObject& item, std::int32_t state) {
  auto* node = new ConfigNode(item.GetKey(), item.GetValue(), item.GetAttrib(), item.GetDescription());
  node->GetAttrib().SetState(state);
  return node;
}

ConfigObject* MarkedClone(const ConfigObject& item, std::int32_t state) {
  ConfigObject* clone = item.Clone();
  clone->GetAttrib().SetState(state);
  return clone;
}

}  // namespace

// With snapshot the comparison uses a clone, so later changes to the caller's tree do not show in
// it; without it the caller's own tree is the reference.
CfgDiffTreeBuilder::CfgDiffTreeBuilder(ConfigNode& reference, bool snapshot) {
  if (snapshot) {
    m_reference = Vo::RefHolder<ConfigNode>::Adopt(reference.Clone()->AsNode());
  } else {
    m_reference.Reset(&reference);
  }
}

CfgDiffTreeBuilder::~CfgDiffTreeBuilder() = default;

Vo::String CfgDiffTreeBuilder::GetClassTypeName() const { return Vo::String(u"CfgDiffTreeBuilder"); }

// Takes over the new item and files it under the current path, whose last key is the item's own.
void CfgDiffTreeBuilder::AddEntry(ConfigObject* item) {
  m_entries.push_back(Entry{m_path, Vo::RefHolder<ConfigObject>::Adopt(item)});
}

void CfgDiffTreeBuilder::VisitNode(const ConfigNode& node) {
  m_path.Add(node.GetKey());
  const ConfigNode* match = nullptr;
  if (m_counterpart && m_counterpart->HasChild(node.GetKey())) {
    const ConfigNode* other = m_counterpart->GetChildObject(node.GetKey()).AsNode();
    // The same key with another object type is no match: the item then counts as added in one walk
    // and as deleted in the other.
    if (other && other->GetObjectType() == node.GetObjectType()) match = other;
  }
  if (match) {
    if ((m_mode & ModeModified) && node.ConfigObject::operator!=(*match))
      AddEntry(BareCopy(node, StateModified));
    // Children are compared with those of the matching node, so the counterpart moves down with
    // the walk and is put back for the siblings.
    const ConfigNode* saved = m_counterpart;
    m_counterpart = match;
    VisitChildren(node);
    m_counterpart = saved;
  } else {
    // An unmatched node is not descended into: an added one is cloned, while a deleted one leaves
    // just a childless copy.
    if (m_mode & ModeAdded) AddEntry(MarkedClone(node, StateAdded));
    if (m_mode & ModeDeleted) AddEntry(BareCopy(node, StateDeleted));
  }
  m_path.RemoveAt(m_path.GetCount() - 1);
}

void CfgDiffTreeBuilder::VisitLeaf(const ConfigLeaf& leaf) {
  m_path.Add(leaf.GetKey());
  const ConfigLeaf* match = nullptr;
  if (m_counterpart && m_counterpart->HasChild(leaf.GetKey())) {
    const ConfigLeaf* other = m_counterpart->GetChildObject(leaf.GetKey()).AsLeaf();
    if (other && other->GetObjectType() == leaf.GetObjectType()) match = other;
  }
  if (match) {
    if ((m_mode & ModeModified) && leaf.operator!=(*match)) AddEntry(MarkedClone(leaf, StateModified));
  } else {
    if (m_mode & ModeAdded) AddEntry(MarkedClone(leaf, StateAdded));
    if (m_mode & ModeDeleted) AddEntry(MarkedClone(leaf, StateDeleted));
  }
  m_path.RemoveAt(m_path.GetCount() - 1);
}

Vo::RefHolder<ConfigNode> CfgDiffTreeBuilder::BuildDiffTree(const ConfigNode& current) {
  m_entries.clear();
  m_path.RemoveAll();
  auto top = Vo::RefHolder<ConfigNode>::Adopt(BareCopy(current, StateUnmodified));
  if (current.ConfigObject::operator!=(*m_reference)) top->GetAttrib().SetModified();

  m_mode = ModeAdded | ModeModified;
  m_counterpart = m_reference.Get();
  VisitChildren(current);

  // Matched pairs were already compared in the first walk, so this one reports only what the
  // reference has and the current tree lacks.
  m_mode = ModeDeleted;
  m_counterpart = &current;
  VisitChildren(std::as_const(*m_reference));
  m_counterpart = nullptr;

  // The order of collection matters: a modified node's entry comes before those of its children,
  // so its marked copy is in place before they need a parent.
  for (const Entry& entry : m_entries) PlaceEntry(*top, entry, current);
  return top;
}

void CfgDiffTreeBuilder::PlaceEntry(ConfigNode& top, const Entry& entry, const ConfigNode& current) {
  // Parents missing from the result are copied from the tree the item was found in, since a
  // deleted item's path is certain to exist only in the reference.
  const ConfigNode& source = entry.item->GetAttrib().IsDeleted() ? *m_reference : current;
  ConfigNode* node = &top;
  Vo::StringList sofar;
  // The last key is the item's own, so the loop stops before it: for the path a, b, c it finds or
  // creates a and b, and c is added under b.
  for (std::uint32_t i = 0; i + 1 < entry.path.GetCount(); ++i) {
    const Vo::String& key = entry.path.GetAt(i);
    sofar.Add(key);
    ConfigNode* next = node->HasChild(key) ? node->GetChildObject(key).AsNode() : nullptr;
    if (!next) {
      auto created = Vo::RefHolder<ConfigNode>::Adopt(
          BareCopy(source.GetChildObject(sofar), StateUnmodified));
      if (!node->AddChildObject(created.Get())) return;  // a leaf holds the key: nothing fits here
      next = created.Get();
    }
    node = next;
  }
  node->AddChildObject(entry.item.Get());
}

}  // namespace Vo::Config
