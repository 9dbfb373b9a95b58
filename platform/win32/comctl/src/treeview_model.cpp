// The tree view's item model.
#include "treeview_model.h"

#include <algorithm>
#include <vector>

namespace win32::comctl {

// The handle serves only as a lookup key and is not dereferenced before a match, so a handle to a
// freed item gives null.
TreeNode* TreeModel::Find(HTREEITEM h) const {
  const auto it = nodes_.find(reinterpret_cast<const TreeNode*>(h));
  return it == nodes_.end() ? nullptr : it->second.get();
}

// `after` must be null or already a child of `parent`, because its `next` link is taken over
// unchecked.
TreeNode* TreeModel::Insert(TreeNode* parent, TreeNode* after, std::unique_ptr<TreeNode> node) {
  TreeNode* n = node.get();
  nodes_.emplace(n, std::move(node));
  n->parent = parent;
  n->prev = after;
  n->next = after ? after->next : parent->first;
  (n->prev ? n->prev->next : parent->first) = n;
  (n->next ? n->next->prev : parent->last) = n;
  return n;
}

// Does nothing for null, the root or a node that still has children, so a subtree has to be freed
// from the leaves up.
void TreeModel::Free(TreeNode* n) {
  if (!n || n == &root_ || n->first) return;
  TreeNode* parent = n->parent;
  (n->prev ? n->prev->next : parent->first) = n->next;
  (n->next ? n->next->prev : parent->last) = n->prev;
  // Erasing destroys the node, so its neighbours must be relinked first.
  nodes_.erase(n);
}

void TreeModel::Clear() {
  nodes_.clear();
  root_.first = root_.last = nullptr;
}

// The root and null give -1; a child of a top-level item takes two steps up and gives 1.
int TreeModel::Level(const TreeNode* n) {
  int level = -1;
  for (; n && n->parent; n = n->parent) ++level;
  return level;
}

bool TreeModel::Reachable(const TreeNode* n) {
  // The loop stops before the root, whose state is never tested; the node's own expansion doesn't
  // count either.
  for (const TreeNode* p = n->parent; p && p->parent; p = p->parent)
    if (!(p->state & TVIS_EXPANDED)) return false;
  return true;
}

const TreeNode* TreeModel::NextVisible(const TreeNode* n) const {
  if (n->first && (n->state & TVIS_EXPANDED)) return n->first;
  // With nothing to descend into, climb until some ancestor has a next sibling.
  for (; n && n != &root_; n = n->parent)
    if (n->next) return n->next;
  return nullptr;
}

const TreeNode* TreeModel::PrevVisible(const TreeNode* n) const {
  if (!n->prev) return n->parent == &root_ ? nullptr : n->parent;
  // The row above is the deepest last item still shown under the previous sibling.
  const TreeNode* p = n->prev;
  while (p->last && (p->state & TVIS_EXPANDED)) p = p->last;
  return p;
}

const TreeNode* TreeModel::LastVisible() const {
  const TreeNode* p = root_.last;
  while (p && p->last && (p->state & TVIS_EXPANDED)) p = p->last;
  return p;
}

const TreeNode* TreeModel::NextInTree(const TreeNode* n) const {
  if (n->first) return n->first;
  for (; n && n != &root_; n = n->parent)
    if (n->next) return n->next;
  return nullptr;
}

bool TreeModel::IsAncestor(const TreeNode* ancestor, const TreeNode* n) {
  for (const TreeNode* p = n; p; p = p->parent)
    if (p == ancestor) return true;
  return false;
}

void TreeModel::SortChildren(TreeNode* parent, bool recurse,
                             const std::function<bool(const TreeNode*, const TreeNode*)>& less) {
  std::vector<TreeNode*> kids;
  for (TreeNode* c = parent->first; c; c = c->next) kids.push_back(c);
  std::stable_sort(kids.begin(), kids.end(), less);
  TreeNode* prev = nullptr;
  for (TreeNode* c : kids) {
    c->prev = prev;
    // The next pass overwrites this null, so only the last child keeps it.
    c->next = nullptr;
    (prev ? prev->next : parent->first) = c;
    prev = c;
  }
  parent->last = prev;
  if (recurse)
    for (TreeNode* c : kids) SortChildren(c, true, less);
}

}  // namespace win32::comctl
