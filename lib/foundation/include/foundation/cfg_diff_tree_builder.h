// Builds the difference tree between a reference tree and a current tree: a sparse copy of
// what changed, with items marked "added", "modified" or "deleted" and the unchanged nodes on
// the way to them. Applied with UpdateDiff to a copy of the reference, it yields the current tree.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/cfg_visitor.h"
#include "foundation/config_node.h"
#include "foundation/ref_holder.h"

namespace Vo::Config {

class CfgDiffTreeBuilder : public CfgVisitor {
 public:
  struct Entry {
    Vo::StringList path;
    Vo::RefHolder<ConfigObject> item;
  };

  // With snapshot set, the builder compares against a private deep copy of the node taken now.
  CfgDiffTreeBuilder(ConfigNode& reference, bool snapshot);
  ~CfgDiffTreeBuilder() override;

  using CfgVisitor::VisitLeaf;
  using CfgVisitor::VisitNode;
  Vo::String GetClassTypeName() const override;
  void VisitNode(const ConfigNode& node) override;
  void VisitLeaf(const ConfigLeaf& leaf) override;

  // The caller owns the only reference of the returned top node.
  Vo::RefHolder<ConfigNode> BuildDiffTree(const ConfigNode& current);

 private:
  enum Mode : std::int32_t { ModeAdded = 1, ModeModified = 2, ModeDeleted = 4 };
  void AddEntry(ConfigObject* item);
  void PlaceEntry(ConfigNode& top, const Entry& entry, const ConfigNode& current);

  Vo::RefHolder<ConfigNode> m_reference;
  std::int32_t m_mode = 0;
  std::vector<Entry> m_entries;
  Vo::StringList m_path;
  const ConfigNode* m_counterpart = nullptr;
};

}  // namespace Vo::Config
