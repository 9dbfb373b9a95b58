// The tree view's item model: nodes in sibling lists under a hidden root, the handles the control
// gives out (a node's address, accepted back only while the node lives), and the orders the
// control walks (siblings, the visible order through expanded items, sorting).
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "win32/treeview.h"

namespace win32::comctl {

struct TreeNode {
  TreeNode* parent = nullptr;
  TreeNode* first = nullptr;  // children
  TreeNode* last = nullptr;
  TreeNode* next = nullptr;  // siblings
  TreeNode* prev = nullptr;
  std::u16string text;
  bool textCallback = false;  // LPSTR_TEXTCALLBACKW: TVN_GETDISPINFO gives the text
  int image = 0;              // -1: asked with TVN_GETDISPINFO
  int selectedImage = 0;
  int children = I_CHILDRENAUTO;  // 0, 1, I_CHILDRENCALLBACK or I_CHILDRENAUTO
  int integral = 1;               // rows the item takes
  UINT state = 0;
  LPARAM param = 0;
  bool deleting = false;  // its TVN_DELETEITEM is under way
};

class TreeModel {
 public:
  TreeModel() = default;
  TreeModel(const TreeModel&) = delete;
  TreeModel& operator=(const TreeModel&) = delete;

  // The hidden node whose children are the top-level items.
  TreeNode* Root() { return &root_; }
  const TreeNode* Root() const { return &root_; }
  // The live node of a handle; null for anything else (TVI_ROOT and NULL included).
  TreeNode* Find(HTREEITEM h) const;
  // The node a parent handle names: TVI_ROOT and NULL are the hidden root.
  TreeNode* ParentOf(HTREEITEM h) {
    return (!h || h == TVI_ROOT) ? &root_ : Find(h);
  }
  static HTREEITEM Handle(const TreeNode* n) {
    return const_cast<HTREEITEM>(reinterpret_cast<const _TREEITEM*>(n));
  }
  bool IsRoot(const TreeNode* n) const { return n == &root_; }

  // Links a new node under parent after `after` (null: as the first child).
  TreeNode* Insert(TreeNode* parent, TreeNode* after, std::unique_ptr<TreeNode> node);
  // Unlinks a childless node and frees it.
  void Free(TreeNode* n);
  // Frees everything without telling anybody.
  void Clear();
  std::size_t Count() const { return nodes_.size(); }

  // 0 for top-level items.
  static int Level(const TreeNode* n);
  // Whether every ancestor is expanded.
  static bool Reachable(const TreeNode* n);
  // The visible order: the items reached through expanded items.
  const TreeNode* NextVisible(const TreeNode* n) const;
  const TreeNode* PrevVisible(const TreeNode* n) const;
  const TreeNode* LastVisible() const;
  // Pre-order successor inside the whole tree (null after the last).
  const TreeNode* NextInTree(const TreeNode* n) const;
  static bool IsAncestor(const TreeNode* ancestor, const TreeNode* n);

  // Reorders parent's children by `less` (stable); with recurse the whole subtree.
  void SortChildren(TreeNode* parent, bool recurse, const std::function<bool(const TreeNode*, const TreeNode*)>& less);

 private:
  TreeNode root_;
  std::unordered_map<const TreeNode*, std::unique_ptr<TreeNode>> nodes_;
};

}  // namespace win32::comctl
