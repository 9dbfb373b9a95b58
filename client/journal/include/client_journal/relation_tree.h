// The relation trees of the information window: how journal entries hang together through the
// two link sets of their records (parent, first child, next sibling), drawn from the topmost
// ancestor. Stored links can be corrupt: the walk keeps the ids it has placed, stops at a node
// cap and follows sibling chains in a loop, so a cycle or a long chain gives a finite tree.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "afxcview.h"
#include "directory/journal_record.h"
#include "docking/tool_frame.h"

namespace journal {

struct RelationLinks {
  std::uint32_t parent = 0, firstChild = 0, nextSibling = 0;  // 0: none
};
// Reads one link set of an entry; false when its record cannot be read.
using LinkReader = std::function<bool(std::uint32_t mid, bool firstSet, RelationLinks& links)>;
// The reader of the stored send records (null: none is installed, every tree stays empty).
void SetLinkReader(LinkReader reader);
const LinkReader& GetLinkReader();

inline constexpr int kAncestorSteps = 100;
inline constexpr std::size_t kRelationNodeCap = 2000;

struct RelationNode {
  std::uint32_t mid = 0;
  int parent = -1;  // index of the parent node, -1 at the root
};
// The tree of the start entry in insertion order (every node after its parent, children in link
// order): the root is the entry with no parent, or the 100th ancestor; empty when an entry on the
// way up cannot be read. An id already placed is not placed again.
std::vector<RelationNode> BuildRelationTree(std::uint32_t start, bool firstSet, const LinkReader& read,
                                            std::size_t cap = kRelationNodeCap);

}  // namespace journal

class CRelationView : public CTreeView {
  DECLARE_DYNCREATE(CRelationView)

 public:
  void SetRoot(std::uint32_t boxKind, std::uint32_t mid, bool firstSet);
  // Fills the tree from the start entry's topmost ancestor.
  void Build();
  std::uint32_t BoxKind() const { return m_boxKind; }

 protected:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  afx_msg int OnCreate(LPCREATESTRUCT lpcs);
  afx_msg void OnDoubleClick(NMHDR* hdr, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  std::uint32_t m_boxKind = 39;
  std::uint32_t m_mid = 0;
  bool m_firstSet = true;
};

class CRelationFrame : public CToolFrame {
  DECLARE_DYNCREATE(CRelationFrame)

 public:
  // Made with Create, never LoadFrame: the frame goes with its window.
  CRelationFrame() { DeleteWithWindow(); }
  CRelationView* GetRelationView() const { return m_pView; }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT lpcs, CCreateContext* pContext) override;

 private:
  CRelationView* m_pView = nullptr;
};
