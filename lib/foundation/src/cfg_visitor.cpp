/*
 * Implements the visitors that walk a configuration tree to look for changes, clear change marks,
 * count items or write XML lines. Visitors steer the walk themselves: a node's children are
 * reached only if its VisitNode goes on to them, and each child comes back through Accept. Results
 * gather in the visitor's members during the walk. The deleting visitor changes the tree as it
 * goes and therefore runs its own loop over the children.
 */
#include "foundation/cfg_visitor.h"

#include <vector>

#include "foundation/config_node.h"
#include "foundation/ref_holder.h"

namespace Vo::Config {

CfgVisitor::CfgVisitor() = default;
CfgVisitor::~CfgVisitor() = default;
Vo::String CfgVisitor::GetClassTypeName() const { return Vo::String(u"CfgVisitor"); }
// Passing the modifiable form on to the const one lets a read-only visitor override just the const
// methods and still work on either kind of tree.
void CfgVisitor::VisitNode(ConfigNode& node) { VisitNode(std::as_const(node)); }
void CfgVisitor::VisitNode(const ConfigNode&) {}
void CfgVisitor::VisitLeaf(ConfigLeaf& leaf) { VisitLeaf(std::as_const(leaf)); }
void CfgVisitor::VisitLeaf(const ConfigLeaf&) {}
std::int32_t CfgVisitor::GetCount() const { return m_count; }

void CfgVisitor::VisitChildren(ConfigNode& node) {
  // A modifying visitor may remove or add children while it walks: hold them first.
  std::vector<Vo::RefHolder<ConfigObject>> children;
  children.reserve(node.GetChildCount());
  for (auto it = node.GetChildIterator(); !it.IsEnd(); it.Next())
    children.emplace_back(&it.Current());
  // The list is fixed before the first visit: a child added meanwhile is not visited, and one
  // removed meanwhile still is.
  for (auto& child : children) child->Accept(*this);
}

void CfgVisitor::VisitChildren(const ConfigNode& node) {
  // Iterates over the live children without holding them, so the visits must not add or remove any
  // here.
  for (auto it = node.GetChildIterator(); !it.IsEnd(); it.Next()) it.Current().Accept(*this);
}

Vo::String CfgVisitorIsUpdated::GetClassTypeName() const {
  return Vo::String(u"CfgVisitorIsUpdated");
}

void CfgVisitorIsUpdated::VisitNode(const ConfigNode& node) {
  // Once a change is found, the remaining nodes return at once; the flag is not cleared here, so
  // it also outlasts the walk.
  if (m_found) return;
  if (node.GetAttrib().IsUnmodified()) {
    VisitChildren(node);
  } else {
    m_found = true;
  }
}

void CfgVisitorIsUpdated::VisitLeaf(const ConfigLeaf& leaf) {
  if (!leaf.GetAttrib().IsUnmodified()) m_found = true;
}

// Removes a deleted item from its parent and tells the parent's loop, through m_restart, that its
// iterator can no longer be used. An item with no parent, or not found under it, stays and is
// counted instead.
void CfgVisitorDeleteAndResetAttribs::RemoveDeleted(ConfigNode* parent, const Vo::String& key) {
  if (parent && parent->HasChild(key)) {
    Vo::String ownKey = key;  // the key belongs to the item about to be released
    parent->RemoveChildObject(ownKey);
    m_restart = true;
  } else {
    ++m_count;
  }
}

void CfgVisitorDeleteAndResetAttribs::VisitNode(ConfigNode& node) {
  if (node.GetAttrib().IsDeleted()) {
    RemoveDeleted(node.GetParent(), node.GetKey());
    return;
  }
  // Each removal starts the loop over from the first child. With children A, B (deleted) and C,
  // the first pass resets A and removes B, and the second visits A again and then C. It comes to
  // an end because a restart happens only after a child has gone.
  bool again = true;
  while (again) {
    again = false;
    // The flag is false again whenever a node is finished, so a removal deeper down restarts only
    // the loop of the node it happened under.
    m_restart = false;
    for (auto it = node.GetChildIterator(); !it.IsEnd(); it.Next()) {
      // Holds the child through its own visit, which may remove it from this node.
      Vo::RefHolder<ConfigObject> child(&it.Current());
      child->Accept(*this);
      if (m_restart) {
        again = true;
        break;
      }
    }
  }
  m_restart = false;
  node.GetAttrib().SetUnmodified();
}

void CfgVisitorDeleteAndResetAttribs::VisitLeaf(ConfigLeaf& leaf) {
  if (leaf.GetAttrib().IsDeleted()) {
    RemoveDeleted(leaf.GetParent(), leaf.GetKey());
  } else {
    leaf.GetAttrib().SetUnmodified();
  }
}

Vo::String CfgVisitorCountItems::GetClassTypeName() const {
  return Vo::String(u"CfgVisitorCountItems");
}

void CfgVisitorCountItems::VisitNode(ConfigNode& node) {
  // A node counts itself before its children, so the node the visit starts from is included.
  ++m_nodes;
  VisitChildren(node);
}

void CfgVisitorCountItems::VisitLeaf(ConfigLeaf&) { ++m_leaves; }

CfgVisitorCreateXMLTree::CfgVisitorCreateXMLTree(const Vo::String& header) : m_header(header) {
  Restart();
}

Vo::String CfgVisitorCreateXMLTree::GetClassTypeName() const {
  return Vo::String(u"CfgVisitorCreateXMLTree");
}

// Drops the lines collected so far and begins again with the header, if there is one; SetHeader
// therefore also discards earlier output.
void CfgVisitorCreateXMLTree::Restart() {
  m_lines.RemoveAll();
  m_depth = 0;
  if (!m_header.IsEmpty()) m_lines.Add(m_header);
}

void CfgVisitorCreateXMLTree::SetHeader(const Vo::String& header) {
  m_header = header;
  Restart();
}

Vo::String CfgVisitorCreateXMLTree::Indent() const {
  Vo::String indent;
  for (std::int32_t i = 0; i < m_depth; ++i) indent += Vo::String(u"\t");
  return indent;
}

namespace {

void AppendAttribute(Vo::String& line, const char16_t* name, const Vo::String& text) {
  line += Vo::String(u" ");
  line += Vo::String(name);
  line += Vo::String(u"=\"");
  line += text;
  line += Vo::String(u"\"");
}

// Writes the attributes that nodes and leaves share and leaves out those with nothing to say. A
// missing valueType stands for a string and a missing state for unmodified, so an unmodified item
// with key a, string value b and no object type or description gets only name and value.
void AppendItemAttributes(Vo::String& line, const ConfigObject& item) {
  AppendAttribute(line, u"name", item.GetKey());
  const ConfigValue& value = item.GetValue();
  if (value.GetType() != TypeNotSet) {
    AppendAttribute(line, u"value", value.ToString());
    if (value.GetType() != TypeString)
      AppendAttribute(line, u"valueType", value.GetValueTypeName());
  }
  if (!item.GetAttrib().IsUnmodified())
    AppendAttribute(line, u"state", item.GetAttrib().GetStateName());
  if (!item.GetObjectType().IsEmpty()) AppendAttribute(line, u"objectType", item.GetObjectType());
  if (!item.GetDescription().IsEmpty())
    AppendAttribute(line, u"description", item.GetDescription());
}

}  // namespace

void CfgVisitorCreateXMLTree::VisitNode(const ConfigNode& node) {
  Vo::String line = Indent();
  line += Vo::String(u"<node");
  AppendItemAttributes(line, node);
  if (node.GetChildCount() > 0) {
    line += Vo::String(u">");
    m_lines.Add(line);
    // The depth is raised only while the children are written, so the closing tag lines up with
    // the opening one and each level below gets one more tab.
    ++m_depth;
    VisitChildren(node);
    --m_depth;
    Vo::String close = Indent();
    close += Vo::String(u"</node>");
    m_lines.Add(close);
  } else {
    line += Vo::String(u"/>");
    m_lines.Add(line);
  }
}

void CfgVisitorCreateXMLTree::VisitLeaf(const ConfigLeaf& leaf) {
  Vo::String line = Indent();
  line += Vo::String(u"<leaf");
  AppendItemAttributes(line, leaf);
  // The limits and the default are tested one by one, so a leaf may carry a maximum without a
  // minimum.
  if (leaf.GetMaximum().GetType() != TypeNotSet)
    AppendAttribute(line, u"maxValue", leaf.GetMaximum().ToString());
  if (leaf.GetMinimum().GetType() != TypeNotSet)
    AppendAttribute(line, u"minValue", leaf.GetMinimum().ToString());
  if (leaf.GetDefault().GetType() != TypeNotSet)
    AppendAttribute(line, u"defValue", leaf.GetDefault().ToString());
  line += Vo::String(u"/>");
  m_lines.Add(line);
}

}  // namespace Vo::Config
