// Walks over configuration trees by double dispatch: items call back the visitor's node or leaf
// operation on a modifying or a read-only path, and the visitor decides whether to descend.
// Also the small standard visitors: change test, commit of changes, counting, text rendering.
#pragma once

#include <cstdint>

#include "foundation/object.h"
#include "foundation/string.h"
#include "foundation/stringlist.h"

namespace Vo::Config {

class ConfigLeaf;
class ConfigNode;

class CfgVisitor : public Vo::Object {
 public:
  CfgVisitor();
  ~CfgVisitor() override;

  virtual Vo::String GetClassTypeName() const;
  // The modifying forms fall back to the read-only ones, which do nothing.
  virtual void VisitNode(ConfigNode& node);
  virtual void VisitNode(const ConfigNode& node);
  virtual void VisitLeaf(ConfigLeaf& leaf);
  virtual void VisitLeaf(const ConfigLeaf& leaf);
  virtual std::int32_t GetCount() const;
  // Lets every child of the node accept this visitor, in key order.
  virtual void VisitChildren(ConfigNode& node);
  virtual void VisitChildren(const ConfigNode& node);

 protected:
  std::int32_t m_count = 0;
};

// Whether any visited item carries a state other than "unmodified".
class CfgVisitorIsUpdated : public CfgVisitor {
 public:
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;
  Vo::String GetClassTypeName() const override;
  void VisitNode(const ConfigNode& node) override;
  void VisitLeaf(const ConfigLeaf& leaf) override;
  virtual bool IsUpdated() const { return m_found; }

 private:
  bool m_found = false;
};

// Commits a changed tree: removes the items marked "deleted" and resets every other state.
// GetCount tells how many "deleted" items could not be removed (they had no parent).
class CfgVisitorDeleteAndResetAttribs : public CfgVisitor {
 public:
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;
  void VisitNode(ConfigNode& node) override;
  void VisitLeaf(ConfigLeaf& leaf) override;

 private:
  void RemoveDeleted(ConfigNode* parent, const Vo::String& key);
  bool m_restart = false;
};

// Counts nodes (the top node included) and leaves.
class CfgVisitorCountItems : public CfgVisitor {
 public:
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;
  CfgVisitorCountItems() { Reset(); }
  Vo::String GetClassTypeName() const override;
  void VisitNode(ConfigNode& node) override;
  void VisitLeaf(ConfigLeaf& leaf) override;
  std::int32_t GetNodeCount() const { return m_nodes; }
  std::int32_t GetLeafCount() const { return m_leaves; }
  void Reset() { m_nodes = m_leaves = 0; }

 private:
  std::int32_t m_nodes = 0;
  std::int32_t m_leaves = 0;
};

// Renders a tree as lines of XML-like text (one element a line, tab indents, nothing escaped),
// for logs and diagnostics.
class CfgVisitorCreateXMLTree : public CfgVisitor {
 public:
  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;
  explicit CfgVisitorCreateXMLTree(const Vo::String& header = Vo::String());
  Vo::String GetClassTypeName() const override;
  void VisitNode(const ConfigNode& node) override;
  void VisitLeaf(const ConfigLeaf& leaf) override;
  void Restart();
  void SetHeader(const Vo::String& header);
  const Vo::StringList& GetLines() const { return m_lines; }
  const Vo::String& GetHeader() const { return m_header; }

 private:
  Vo::String Indent() const;
  std::int32_t m_depth = 0;
  Vo::StringList m_lines;
  Vo::String m_header;
};

}  // namespace Vo::Config
