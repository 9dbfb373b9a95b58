// The tree view: items, notifications, expansion, selection, layout and scrolling, label editing
// and input. Painting is in treeview_paint.cpp, the item model in treeview_model.cpp.
//
// Layout: every visible item takes `integral` rows of the item height, in the visible order
// (through expanded items). An item's content starts at (level + 1 when root items get lines or
// buttons) x indent; its expand button sits in the indent cell left of that. After the start
// come the state image (when the state list is set and the item has one), the image (when the
// normal list is set) and the label: the text with 2 pixels of padding on either side.
#include "win32/treeview.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <vector>

#include "comctl_internal.h"
#include "treeview_control.h"
#include "win32/crt_text.h"
#include "win32/edit.h"
#include "win32/menu.h"
#include "win32/scrollbar.h"
#include "win32/sysmetrics.h"

namespace win32::comctl {

namespace {

constexpr int kTreeLabelPad = 2;
// The count includes the terminator that AskDispInfo forces into the last slot, so at most 259
// characters of a copied text survive. A parent that points pszText at its own string is not held
// to this limit.
constexpr int kTreeTextMax = 260;  // characters asked of a callback text
constexpr UINT_PTR kTreeEditTimer = 0x7EED;
constexpr int kTreeCallback = -1;  // I_IMAGECALLBACK
constexpr LRESULT kTreeDlgcWantChars = 0x0080;


// Bits 12 to 15 of the state hold a one-based index into the state image list: 0x2000 gives 2, and
// 0 means the item has no state image and takes no room for one.
int TreeStateImageIndex(const TreeNode* n) { return static_cast<int>((n->state & TVIS_STATEIMAGEMASK) >> 12); }

// Items compared by text for TVI_SORT and TVM_SORTCHILDREN: case-insensitive.
int TreeCompareText(const std::u16string& a, const std::u16string& b) { return _wcsicmp(a.c_str(), b.c_str()); }

}  // namespace

TreeView::~TreeView() {
  // The one image list destroyed here. Lists set with TVM_SETIMAGELIST are handed back to the
  // caller when replaced and stay the caller's to destroy.
  if (checkImages_) ImageList_Destroy(checkImages_);
}

// ---------------------------------------------------------------------------------------------
// Items

HTREEITEM TreeView::InsertItem(const TVINSERTSTRUCTW& is) {
  TreeNode* parent = model_.ParentOf(is.hParent);
  // A parent in the middle of DeleteSubtree takes no new children. Otherwise a TVN_DELETEITEM
  // handler could keep adding items under a node that is about to be freed.
  if (!parent || parent->deleting) return nullptr;
  const TVITEMEXW& it = is.itemex;
  auto node = std::make_unique<TreeNode>();
  if (it.mask & TVIF_TEXT) {
    // The callback marker is a special pointer value and not a string, so it has to be compared
    // before pszText is read as text.
    if (it.pszText == LPSTR_TEXTCALLBACKW) node->textCallback = true;
    else if (it.pszText) node->text = it.pszText;
  }
  if (it.mask & TVIF_IMAGE) node->image = it.iImage;
  if (it.mask & TVIF_SELECTEDIMAGE) node->selectedImage = it.iSelectedImage;
  // The selected bit is dropped because it must agree with selected_, which changes through
  // Select. An item inserted as "selected" would otherwise be highlighted without being the
  // selection.
  if (it.mask & TVIF_STATE) node->state = it.state & it.stateMask & ~(TVIS_SELECTED | TVIS_FOCUSED);
  if (it.mask & TVIF_CHILDREN) node->children = it.cChildren;
  if (it.mask & TVIF_PARAM) node->param = it.lParam;
  // The layout counts on at least one row per item. With 0 rows, two neighbours would start on the
  // same row and HitTest could not tell them apart.
  if (it.mask & TVIF_INTEGRAL) node->integral = std::max(1, it.iIntegral);
  // With check boxes an item that brought no state image of its own starts at index 1, one of the
  // two indexes ToggleCheck switches between.
  if ((Style() & TVS_CHECKBOXES) && TreeStateImageIndex(node.get()) == 0) node->state |= 1u << 12;

  TreeNode* after = nullptr;
  if (is.hInsertAfter == TVI_FIRST || is.hInsertAfter == TVI_ROOT) {
    after = nullptr;
  } else if (is.hInsertAfter == TVI_LAST || !is.hInsertAfter) {
    after = parent->last;
  } else if (is.hInsertAfter == TVI_SORT) {
    // An item with callback text has no text to compare yet, so TVI_SORT puts it at the end and
    // does not ask the parent in the middle of the insertion.
    after = parent->last;
    if (!node->textCallback) {
      after = nullptr;
      for (TreeNode* c = parent->first; c; c = c->next) {
        // Stops before the first greater text, so equal texts keep their order of insertion: "C"
        // added to a, c, d lands between c and d. Siblings with callback text are stepped over
        // without comparing. If the first sibling is already greater, after stays null and the
        // item goes first.
        if (!c->textCallback && TreeCompareText(c->text, node->text) > 0) break;
        after = c;
      }
    }
  } else {
    // An explicit predecessor must be a child of this same parent. Otherwise nothing is inserted,
    // and the unique_ptr frees the node on return.
    after = model_.Find(is.hInsertAfter);
    if (!after || after->parent != parent) return nullptr;
  }
  TreeNode* n = model_.Insert(parent, after, std::move(node));
  // Children added to a collapsed item (the usual way of filling a branch as it opens) change no
  // visible row: only its button may appear.
  if (model_.IsRoot(parent) || ((parent->state & TVIS_EXPANDED) && TreeModel::Reachable(parent))) Changed();
  else Redraw();
  return TreeModel::Handle(n);
}

void TreeView::DeleteSubtree(TreeNode* n) {
  // Set before the first notification. While handlers run, DeleteItem refuses this node,
  // InsertItem adds nothing below it, and the loops over children pass it by, so a nested call
  // cannot delete it twice.
  n->deleting = true;
  // Children first, each before its own parent; a child already on its way out is skipped.
  for (;;) {
    // The search restarts from the first child on each pass, since the notifications sent by the
    // recursive call may have added or removed siblings and a saved next pointer could be stale.
    TreeNode* c = n->first;
    while (c && c->deleting) c = c->next;
    if (!c) break;
    DeleteSubtree(c);
  }
  // The edit box is closed while the node still exists, as EndEdit works on editing_ and may send
  // TVN_ENDLABELEDIT for it.
  if (editing_ == n) EndEdit(true);
  NMTREEVIEWW nm{};
  nm.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
  nm.itemOld.hItem = TreeModel::Handle(n);
  nm.itemOld.lParam = n->param;
  Notify(&nm.hdr, TVN_DELETEITEM);
  // These members are raw pointers into the model. They are cleared after TVN_DELETEITEM, whose
  // handler might have set one of them again, and before Free makes the node invalid. A new member
  // that points at a node needs a line here too.
  if (selected_ == n) selected_ = nullptr;
  if (drop_ == n) drop_ = nullptr;
  if (insertMark_ == n) insertMark_ = nullptr;
  if (tipItem_ == n) tipItem_ = nullptr;
  if (pressed_ == n) pressed_ = nullptr;
  if (editPending_ == n) editPending_ = nullptr;
  model_.Free(n);
  rowsValid_ = false;  // the parent may ask about other items before the deletion is over
}

BOOL TreeView::DeleteItem(HTREEITEM h) {
  // A null handle means the whole tree, just like TVI_ROOT. The root node itself stays; its
  // children go one by one, so the parent gets a TVN_DELETEITEM for each.
  if (!h || h == TVI_ROOT) {
    if (editing_) EndEdit(true);
    for (;;) {
      TreeNode* c = model_.Root()->first;
      while (c && c->deleting) c = c->next;
      if (!c) break;
      DeleteSubtree(c);
    }
    top_ = 0;
    left_ = 0;
    Changed();
    return TRUE;
  }
  TreeNode* n = model_.Find(h);
  if (!n || n->deleting) return FALSE;
  const bool hadSelection = selected_ && TreeModel::IsAncestor(n, selected_);
  // The neighbours are kept as handles and looked up again after the deletion, because a
  // TVN_DELETEITEM handler may delete them too. A top-level item has no parent to offer as heir.
  const HTREEITEM next = TreeModel::Handle(n->next), prev = TreeModel::Handle(n->prev);
  const HTREEITEM parent = model_.IsRoot(n->parent) ? nullptr : TreeModel::Handle(n->parent);
  if (hadSelection) {
    // The selection leaves the subtree before it goes, so no notification names a freed item.
    selected_->state &= ~TVIS_SELECTED;
    selected_ = nullptr;
  }
  DeleteSubtree(n);
  Changed();
  if (hadSelection) {
    // The selection passes to the next sibling, else the previous one, else the parent. Select
    // runs after Changed, so EnsureVisible works on rows without the deleted items. The parent can
    // still refuse the heir in TVN_SELCHANGING, which leaves nothing selected.
    TreeNode* heir = model_.Find(next);
    if (!heir) heir = model_.Find(prev);
    if (!heir) heir = model_.Find(parent);
    if (heir) Select(heir, TVC_UNKNOWN);
  }
  return TRUE;
}

// Asks the parent for the fields in mask through TVN_GETDISPINFO and leaves its answer in out. buf
// may be null when no text is wanted. The handler can change the tree, so a caller that uses the
// node afterwards should look it up again by handle.
void TreeView::AskDispInfo(TreeNode* n, UINT mask, TVITEMW* out, char16_t* buf, int cap) {
  NMTVDISPINFOW di{};
  FillItem(di.item, n);
  di.item.mask = mask;
  di.item.pszText = buf;
  di.item.cchTextMax = cap;
  // The stored values go in first, so a field the parent leaves alone comes back as it was, for
  // instance as the callback marker for an image.
  di.item.iImage = n->image;
  di.item.iSelectedImage = n->selectedImage;
  di.item.cChildren = n->children;
  if (buf && cap > 0) buf[0] = 0;
  const HTREEITEM h = TreeModel::Handle(n);
  Notify(&di.hdr, TVN_GETDISPINFO);
  // Ends the buffer even if the parent filled it to the last character. It doesn't matter if
  // pszText was redirected to a string of the parent's.
  if (buf && cap > 0) buf[cap - 1] = 0;
  *out = di.item;
  // The node is written to only if it outlived the notification and the parent set TVIF_DI_SETITEM
  // in the returned mask.
  if (!model_.Find(h) || !(di.item.mask & TVIF_DI_SETITEM)) return;
  // The parent asked to keep what it gave: the item stops asking for those fields.
  if ((mask & TVIF_TEXT) && di.item.pszText && di.item.pszText != LPSTR_TEXTCALLBACKW) {
    n->text = di.item.pszText;
    n->textCallback = false;
  }
  if (mask & TVIF_IMAGE) n->image = di.item.iImage;
  if (mask & TVIF_SELECTEDIMAGE) n->selectedImage = di.item.iSelectedImage;
  if (mask & TVIF_CHILDREN) n->children = di.item.cChildren;
}

// Returns a copy, so the text stays valid whatever happens to the node or to the parent's buffer.
// For a callback item this sends a notification, which means that measuring, hit testing and
// painting a label may run parent code.
std::u16string TreeView::TextOf(TreeNode* n) {
  if (!n->textCallback) return n->text;
  char16_t buf[kTreeTextMax];
  TVITEMW out{};
  AskDispInfo(n, TVIF_TEXT, &out, buf, kTreeTextMax);
  if (!out.pszText || out.pszText == LPSTR_TEXTCALLBACKW) return {};
  return std::u16string(out.pszText);
}

int TreeView::ImageOf(TreeNode* n, bool selected) {
  const int v = selected ? n->selectedImage : n->image;
  if (v != kTreeCallback) return v;
  TVITEMW out{};
  AskDispInfo(n, selected ? TVIF_SELECTEDIMAGE : TVIF_IMAGE, &out, nullptr, 0);
  return selected ? out.iSelectedImage : out.iImage;
}

// Real children settle the question first. After that comes the stored count: I_CHILDRENAUTO means
// "what is there", so no, I_CHILDRENCALLBACK asks the parent, and another value counts as yes when
// above zero. A yes without real children is how a branch shows its button before it is filled.
bool TreeView::HasChildren(TreeNode* n) {
  if (n->first) return true;
  if (n->children == I_CHILDRENAUTO) return false;
  if (n->children != I_CHILDRENCALLBACK) return n->children > 0;
  TVITEMW out{};
  AskDispInfo(n, TVIF_CHILDREN, &out, nullptr, 0);
  return out.cChildren > 0;
}

BOOL TreeView::GetItem(TVITEMEXW* it, bool ex) {
  if (!it) return FALSE;
  TreeNode* n = model_.Find(it->hItem);
  if (!n) return FALSE;
  const UINT mask = it->mask;
  // Collects the fields the parent has to supply, so that one TVN_GETDISPINFO covers them
  // together.
  UINT ask = 0;
  if ((mask & TVIF_TEXT) && n->textCallback) ask |= TVIF_TEXT;
  if ((mask & TVIF_IMAGE) && n->image == kTreeCallback) ask |= TVIF_IMAGE;
  if ((mask & TVIF_SELECTEDIMAGE) && n->selectedImage == kTreeCallback) ask |= TVIF_SELECTEDIMAGE;
  if ((mask & TVIF_CHILDREN) && n->children == I_CHILDRENCALLBACK && !n->first) ask |= TVIF_CHILDREN;
  TVITEMW got{};
  if (ask) {
    const HTREEITEM h = it->hItem;
    // The caller's own buffer is handed to the parent, so a text written into it needs no further
    // copy. A text pointer is passed only if text was requested, as the field may otherwise be
    // uninitialized.
    AskDispInfo(n, ask, &got, (mask & TVIF_TEXT) ? it->pszText : nullptr, (mask & TVIF_TEXT) ? it->cchTextMax : 0);
    n = model_.Find(h);
    if (!n) return FALSE;
  }
  if (mask & TVIF_TEXT) {
    if (ask & TVIF_TEXT) {
      // The parent either filled our buffer or pointed at its own text.
      if (got.pszText && got.pszText != it->pszText && got.pszText != LPSTR_TEXTCALLBACKW)
        CopyText(std::u16string(got.pszText), it->pszText, it->cchTextMax);
    } else {
      CopyText(n->text, it->pszText, it->cchTextMax);
    }
  }
  if (mask & TVIF_IMAGE) it->iImage = (ask & TVIF_IMAGE) ? got.iImage : n->image;
  if (mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = (ask & TVIF_SELECTEDIMAGE) ? got.iSelectedImage : n->selectedImage;
  if (mask & TVIF_STATE) it->state = n->state & it->stateMask;
  if (mask & TVIF_PARAM) it->lParam = n->param;
  if (mask & TVIF_CHILDREN) {
    if (ask & TVIF_CHILDREN) it->cChildren = got.cChildren;
    else if (n->children == I_CHILDRENAUTO || n->children == I_CHILDRENCALLBACK) it->cChildren = n->first ? 1 : 0;
    else it->cChildren = n->children;
  }
  if (ex && (mask & TVIF_INTEGRAL)) it->iIntegral = n->integral;
  return TRUE;
}

BOOL TreeView::SetItem(const TVITEMEXW* it, bool ex) {
  if (!it) return FALSE;
  TreeNode* n = model_.Find(it->hItem);
  if (!n) return FALSE;
  bool relayout = false;
  if (it->mask & TVIF_TEXT) {
    // A null pszText clears the text. For a callback item the stored text is emptied as well, so
    // no old text remains behind the flag.
    n->textCallback = it->pszText == LPSTR_TEXTCALLBACKW;
    n->text = (it->pszText && !n->textCallback) ? std::u16string(it->pszText) : std::u16string();
  }
  if (it->mask & TVIF_IMAGE) n->image = it->iImage;
  if (it->mask & TVIF_SELECTEDIMAGE) n->selectedImage = it->iSelectedImage;
  if (it->mask & TVIF_STATE) {
    // The selection and the drop target change through TVM_SELECTITEM; expansion may be set here.
    const UINT m = it->stateMask & ~(TVIS_SELECTED | TVIS_FOCUSED);
    const UINT old = n->state;
    // Only the bits named in stateMask change: state 0x1020 with mask 0xF000 and new state 0x2000
    // becomes 0x2020, so the expanded bit 0x20 survives a change of state image.
    n->state = (n->state & ~m) | (it->state & m);
    // The XOR tells whether the expanded bit really flipped. Rows appear or vanish then, so the
    // full layout is redone. No expansion notification is sent on this path.
    if ((old ^ n->state) & TVIS_EXPANDED) relayout = true;
    if (m & TVIS_DROPHILITED) {
      if (n->state & TVIS_DROPHILITED) {
        // Only one item may be the drop target, and drop_ has to name it. The previous target
        // loses its bit when another item gets it.
        if (drop_ && drop_ != n) drop_->state &= ~TVIS_DROPHILITED;
        drop_ = n;
      } else if (drop_ == n) {
        drop_ = nullptr;
      }
    }
  }
  if (it->mask & TVIF_CHILDREN) n->children = it->cChildren;
  if (it->mask & TVIF_PARAM) n->param = it->lParam;
  if (ex && (it->mask & TVIF_INTEGRAL)) {
    n->integral = std::max(1, it->iIntegral);
    relayout = true;
  }
  if (relayout) {
    Changed();
  } else {
    // None of these fields moves a row, but a new text or the bold bit can change a label's width,
    // so just the measured width is marked stale.
    widthValid_ = false;
    Redraw();
  }
  return TRUE;
}

// ---------------------------------------------------------------------------------------------
// Notifications

void TreeView::FillItem(TVITEMW& it, const TreeNode* n) {
  // A null node leaves the structure as it was. Callers pass a zeroed one, so "no item" reaches
  // the parent as a null handle.
  if (!n) return;
  it.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
  it.hItem = TreeModel::Handle(n);
  it.state = n->state;
  it.stateMask = 0xFFFF;
  it.lParam = n->param;
}

// Sends one of the NMTREEVIEW notifications and returns the parent's answer. For the "-ING" codes
// a nonzero answer refuses the action. Since the handler may delete items, callers save the handle
// first and look the node up again before using it.
LRESULT TreeView::NotifyTree(UINT code, UINT action, const TreeNode* oldNode, const TreeNode* newNode, POINT pt) {
  NMTREEVIEWW nm{};
  nm.action = action;
  FillItem(nm.itemOld, oldNode);
  FillItem(nm.itemNew, newNode);
  nm.ptDrag = pt;
  return Notify(&nm.hdr, code);
}

// ---------------------------------------------------------------------------------------------
// Expansion and selection

bool TreeView::Expand(TreeNode* n, UINT code, bool user) {
  // Expands, collapses or toggles one item. user tells a key or mouse action from a program
  // request: user actions notify the parent, program requests do so only while TVIS_EXPANDEDONCE
  // is not set. False means refused, impossible, or that the item vanished during a notification.
  if (!n) return false;
  const HTREEITEM h = TreeModel::Handle(n);
  const bool reset = (code & TVE_COLLAPSERESET) != 0;
  // TVE_TOGGLE is both TVE_COLLAPSE and TVE_EXPAND bits (1 | 2 = 3), so it serves as the mask that
  // strips flags such as TVE_COLLAPSERESET from the action.
  UINT action = code & TVE_TOGGLE;
  const bool expanded = (n->state & TVIS_EXPANDED) != 0;
  if (action == TVE_TOGGLE) action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
  if (action == TVE_EXPAND) {
    if (expanded) return true;
    if (!HasChildren(n)) return false;
    const bool notify = user || !(n->state & TVIS_EXPANDEDONCE);
    if (notify) {
      // This is the parent's chance to insert the children of a branch it fills on demand. That is
      // why first is tested after the notification and not before it.
      if (NotifyTree(TVN_ITEMEXPANDING, TVE_EXPAND, nullptr, n)) return false;
      n = model_.Find(h);
      if (!n) return false;
    }
    n->state |= TVIS_EXPANDEDONCE;
    if (!n->first) {
      // Asked for its children, the parent gave none: the item shows no button any more.
      n->children = 0;
      Changed();
      return false;
    }
    n->state |= TVIS_EXPANDED;
    Changed();
    if (notify) NotifyTree(TVN_ITEMEXPANDED, TVE_EXPAND, nullptr, n);
    return true;
  }
  if (action != TVE_COLLAPSE) return false;
  // A reset goes ahead on a collapsed item too, because its children still have to be deleted. No
  // notification is sent then, as notify requires an expanded item.
  if (!expanded && !reset) return false;
  const bool notify = expanded && (user || !(n->state & TVIS_EXPANDEDONCE));
  if (notify) {
    if (NotifyTree(TVN_ITEMEXPANDING, TVE_COLLAPSE, nullptr, n)) return false;
    n = model_.Find(h);
    if (!n) return false;
  }
  // A selection inside the collapsing branch moves up to the item.
  if (selected_ && selected_ != n && TreeModel::IsAncestor(n, selected_)) {
    // Without this the selection would sit on a row that is no longer shown. The parent hears of
    // it as an ordinary selection change and may refuse it.
    Select(n, TVC_UNKNOWN);
    n = model_.Find(h);
    if (!n) return false;
  }
  n->state &= ~TVIS_EXPANDED;
  if (reset) {
    // TVE_COLLAPSERESET also throws the children away. If the parent refused the move above, the
    // selection is still inside and is dropped here before its node is freed.
    for (;;) {
      TreeNode* c = n->first;
      while (c && c->deleting) c = c->next;
      if (!c) break;
      if (selected_ && TreeModel::IsAncestor(c, selected_)) {
        selected_->state &= ~TVIS_SELECTED;
        selected_ = nullptr;
      }
      DeleteSubtree(c);
    }
    // The item counts as not yet expanded again, so the next expansion notifies the parent, which
    // can then refill the branch.
    n->state &= ~TVIS_EXPANDEDONCE;
  }
  Changed();
  if (notify) NotifyTree(TVN_ITEMEXPANDED, TVE_COLLAPSE, nullptr, n);
  return true;
}

void TreeView::ExpandAll(TreeNode* n) {
  const HTREEITEM h = TreeModel::Handle(n);
  Expand(n, TVE_EXPAND, true);
  n = model_.Find(h);
  if (!n || !(n->state & TVIS_EXPANDED)) return;
  // The children are collected as handles first, because expanding one of them notifies the
  // parent, which may delete its siblings. Handles that no longer resolve are skipped.
  std::vector<HTREEITEM> kids;
  for (TreeNode* c = n->first; c; c = c->next) kids.push_back(TreeModel::Handle(c));
  for (HTREEITEM k : kids)
    if (TreeNode* c = model_.Find(k)) ExpandAll(c);
}

// Moves the selection to n, or clears it when n is null. The order is: ask with TVN_SELCHANGING,
// switch state and pointer, scroll into view, then report with TVN_SELCHANGED. Returns false if
// the parent refused or if n disappeared while it was being asked.
bool TreeView::Select(TreeNode* n, UINT action, bool singleExpand) {
  if (n == selected_) {
    // Selecting the current item again sends no selection notification, but it still scrolls the
    // item into view and opens collapsed ancestors.
    if (n) EnsureVisible(n);
    return true;
  }
  const HTREEITEM h = TreeModel::Handle(n);
  if (NotifyTree(TVN_SELCHANGING, action, selected_, n)) return false;
  if (n && !model_.Find(h)) return false;
  TreeNode* old = selected_;
  if (old) old->state &= ~TVIS_SELECTED;
  selected_ = n;
  if (n) n->state |= TVIS_SELECTED;
  if (n) EnsureVisible(n);
  Redraw();
  const HTREEITEM oldHandle = TreeModel::Handle(old);
  NotifyTree(TVN_SELCHANGED, action, old, selected_);
  n = model_.Find(h);
  // With TVS_SINGLEEXPAND the old branch closes and the new one opens. The parent can veto either
  // half through its answer, and Ctrl keeps the old branch open. A branch that contains the new
  // item is not closed, since that would hide the item just selected.
  if (n && singleExpand && (Style() & TVS_SINGLEEXPAND)) {
    const LRESULT answer = NotifyTree(TVN_SINGLEEXPAND, action, model_.Find(oldHandle), n);
    TreeNode* was = model_.Find(oldHandle);
    const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
    if (was && !(answer & TVNRET_SKIPOLD) && !ctrl && !TreeModel::IsAncestor(was, n)) Expand(was, TVE_COLLAPSE, true);
    n = model_.Find(h);
    if (n && !(answer & TVNRET_SKIPNEW)) Expand(n, TVE_EXPAND, true);
  }
  return true;
}

void TreeView::SetDropHilite(TreeNode* n) {
  // The old target gives up its bit before the new one gets it, so passing the same node twice
  // leaves it highlighted. A null n just removes the highlight.
  if (drop_) drop_->state &= ~TVIS_DROPHILITED;
  drop_ = n;
  if (n) n->state |= TVIS_DROPHILITED;
  Redraw();
}

// Opens the collapsed ancestors of n and scrolls as little as needed to show it. The result is
// true only if it scrolled without expanding anything; false therefore also covers "already
// visible", and is no sign of failure.
bool TreeView::EnsureVisible(TreeNode* n) {
  const HTREEITEM h = TreeModel::Handle(n);
  bool expanded = false;
  // Outermost collapsed ancestor first, so that each expansion reveals the next one.
  std::vector<HTREEITEM> chain;
  for (TreeNode* p = n->parent; p && !model_.IsRoot(p); p = p->parent) chain.push_back(TreeModel::Handle(p));
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TreeNode* p = model_.Find(*it);
    if (!p) return false;
    if (!(p->state & TVIS_EXPANDED)) {
      // The parent may refuse the expansion, and then the item cannot be shown.
      if (!Expand(p, TVE_EXPAND, false)) return false;
      expanded = true;
    }
  }
  n = model_.Find(h);
  if (!n) return false;
  const int row = RowOf(n);
  if (row < 0) return false;
  const int page = std::max(1, PageRows());
  int top = top_;
  if (row < top) top = row;
  else if (row + n->integral > top + page) top = std::min(row, row + n->integral - page);
  const bool scrolled = top != top_;
  if (scrolled) ScrollTo(top, left_);
  return scrolled && !expanded;
}

void TreeView::ToggleCheck(TreeNode* n) {
  // Only indexes 1 and 2 take part, and each turns into the other (0x1000 to 0x2000 and back).
  // Other state images are left alone, which lets a program give an item one that a click does not
  // change.
  const int index = TreeStateImageIndex(n);
  if (index != 1 && index != 2) return;
  const UINT old = n->state;
  const UINT now = (old & ~TVIS_STATEIMAGEMASK) | ((index == 1 ? 2u : 1u) << 12);
  NMTVITEMCHANGE ch{};
  ch.uChanged = TVIF_STATE;
  ch.hItem = TreeModel::Handle(n);
  ch.uStateOld = old;
  ch.uStateNew = now;
  ch.lParam = n->param;
  if (Notify(&ch.hdr, TVN_ITEMCHANGING)) return;
  n = model_.Find(ch.hItem);
  if (!n) return;
  // Just the image bits are merged in, because the TVN_ITEMCHANGING handler may have changed other
  // state bits, such as bold, in the meantime.
  n->state = (n->state & ~TVIS_STATEIMAGEMASK) | (now & TVIS_STATEIMAGEMASK);
  Redraw();
  ch.uStateNew = n->state;
  Notify(&ch.hdr, TVN_ITEMCHANGED);
}

// ---------------------------------------------------------------------------------------------
// Layout and scrolling

void TreeView::Changed() {
  // Call this after a change that adds, removes, hides or resizes rows. The row cache has to be
  // invalid before UpdateScrollBars, which rebuilds it through TotalRows. The width is not
  // measured here, as that might ask the parent for texts.
  rowsValid_ = false;
  widthValid_ = false;
  UpdateScrollBars(false);
  Redraw();
}

// Rebuilds the list of visible items on demand, each with the row it starts on: heights 1, 2, 1
// start at rows 0, 1, 3. The starts ascend, which HitTest needs for its binary search. The
// returned reference is to the cache itself, so a rebuild during a notification invalidates
// iterators into it.
const std::vector<TreeView::Row>& TreeView::Rows() {
  if (!rowsValid_) {
    rows_.clear();
    int row = 0;
    for (const TreeNode* n = model_.Root()->first; n; n = model_.NextVisible(n)) {
      rows_.push_back({n, row});
      row += n->integral;
    }
    rowsValid_ = true;
  }
  return rows_;
}

int TreeView::TotalRows() {
  const auto& rows = Rows();
  // The last item's start plus its height: a start of 3 and a height of 1 give 4 rows.
  return rows.empty() ? 0 : rows.back().first + rows.back().node->integral;
}

SIZE TreeView::ImageSize(HIMAGELIST list) const {
  int cx = 0, cy = 0;
  if (list) ImageList_GetIconSize(list, &cx, &cy);
  return {cx, cy};
}

int TreeView::ItemHeight() const {
  // A height set by the program wins. Otherwise the tallest of the text line plus 2 pixels and the
  // two image lists counts, rounded up to an even number unless the style allows odd ones: a font
  // height of 15 gives 17, then 18.
  if (itemHeight_ > 0) return itemHeight_;
  int h = FontHeight(hwnd_, Font()) + 2;
  h = std::max<int>(h, ImageSize(images_).cy);
  h = std::max<int>(h, ImageSize(stateImages_).cy);
  if ((h & 1) && !(Style() & TVS_NONEVENHEIGHT)) ++h;
  return h;
}

int TreeView::PageRows() const {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // Counts full rows only: a client height of 105 with items of 16 gives 6, and the partly visible
  // seventh is left out. The result can be 0 in a small window, so callers that page or scroll
  // raise it to 1.
  return std::max(0, static_cast<int>(cr.bottom - cr.top) / ItemHeight());
}

int TreeView::RowOf(const TreeNode* n) {
  // The row is -1 for an item inside a collapsed branch. The test comes first, so such an item
  // costs no walk over the rows.
  if (!TreeModel::Reachable(n)) return -1;
  for (const Row& r : Rows())
    if (r.node == n) return r.first;
  return -1;
}

// Works out where the parts of an item lie in client coordinates, with scrolling already
// subtracted. Painting aside, hit testing, editing, tooltips and the scroll width rest on it too.
// It measures the label through TextOf, so it may notify the parent.
TreeView::Geometry TreeView::Place(TreeNode* n, int firstRow) {
  Geometry g;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const int h = ItemHeight();
  // With top_ 3, item height 16 and an item of two rows starting at row 5, the row rectangle runs
  // from 32 to 64. The label below gets just the first 16 of those pixels.
  g.row = {0, (firstRow - top_) * h, cr.right, (firstRow - top_ + n->integral) * h};
  const DWORD style = Style();
  const bool rootLines = (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
  const int level = TreeModel::Level(n) + (rootLines ? 1 : 0);
  // With an indent of 19, an item of level 1 under root lines starts at 2 x 19 = 38 minus the
  // horizontal scroll, and its button is centred at 38 - 9 = 29.
  const int x = level * indent_ - left_;
  g.x = x;
  g.buttonX = x - indent_ / 2;
  int cursor = x;
  g.stateLeft = g.imageLeft = cursor;
  if (stateImages_ && TreeStateImageIndex(n) > 0) {
    g.stateLeft = cursor;
    cursor += ImageSize(stateImages_).cx;
  }
  g.imageLeft = cursor;
  if (images_) cursor += ImageSize(images_).cx;
  const bool bold = (n->state & TVIS_BOLD) != 0;
  const int w = MeasureText(hwnd_, bold ? BoldFont() : Font(), TextOf(n)).cx + 2 * kTreeLabelPad;
  g.label = {cursor, g.row.top, cursor + w, g.row.top + h};
  return g;
}

// Finds the item at a client point and reports the part that was hit. Outside the client area the
// flags combine directions, for instance above and to the left, and no item is returned.
TreeNode* TreeView::HitTest(POINT p, UINT* flags) {
  RECT cr;
  GetClientRect(hwnd_, &cr);
  UINT f = 0;
  if (p.y < cr.top) f |= TVHT_ABOVE;
  if (p.y >= cr.bottom) f |= TVHT_BELOW;
  if (p.x < cr.left) f |= TVHT_TOLEFT;
  if (p.x >= cr.right) f |= TVHT_TORIGHT;
  if (f) {
    if (flags) *flags = f;
    return nullptr;
  }
  const int row = top_ + p.y / ItemHeight();
  const auto& rows = Rows();
  // The last row that starts at or before `row`.
  auto it = std::upper_bound(rows.begin(), rows.end(), row, [](int r, const Row& e) { return r < e.first; });
  // Past the last item there is nothing to hit. This also covers the empty tree, where upper_bound
  // returns begin and there is no previous entry to look at.
  if (it == rows.begin() || row >= std::prev(it)->first + std::prev(it)->node->integral) {
    if (flags) *flags = TVHT_NOWHERE;
    return nullptr;
  }
  --it;
  auto* n = const_cast<TreeNode*>(it->node);
  const Geometry g = Place(n, it->first);
  if (p.x < g.x) {
    // The button cell is the indent just left of the content. left_ is added back to see whether
    // that cell exists in the unscrolled layout: a top-level item without root lines starts at 0,
    // so its cell would be at -indent_ and there is no button. HasChildren comes last because it
    // may ask the parent.
    const bool onButton = (Style() & TVS_HASBUTTONS) && p.x >= g.x - indent_ && g.x - indent_ + left_ >= 0 &&
                          HasChildren(n);
    f = onButton ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
  } else if (stateImages_ && TreeStateImageIndex(n) > 0 && p.x < g.imageLeft) {
    f = TVHT_ONITEMSTATEICON;
  } else if (images_ && p.x < g.label.left) {
    f = TVHT_ONITEMICON;
  } else if (p.x < g.label.right) {
    f = TVHT_ONITEMLABEL;
  } else {
    f = TVHT_ONITEMRIGHT;
  }
  if (flags) *flags = f;
  return n;
}

void TreeView::UpdateScrollBars(bool measure) {
  if (Style() & TVS_NOSCROLL) return;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
  const int total = TotalRows();
  const int page = PageRows();
  // Keeps the last page full: with 30 rows and 10 to a page, top_ can be 20 at most. Deletions and
  // collapses come through here as well, so the view is pulled back when the tree gets shorter.
  top_ = std::clamp(top_, 0, std::max(0, total - std::max(page, 1)));
  si.nMin = 0;
  // Scroll ranges include their maximum, hence total - 1.
  si.nMax = std::max(0, total - 1);
  si.nPage = static_cast<UINT>(std::max(page, 0));
  si.nPos = top_;
  SetScrollInfo(hwnd_, SB_VERT, &si, TRUE);
  // Horizontally: as wide as the widest item on the rows shown. That needs the texts (callback
  // texts from the parent), so it is measured when painting or scrolling, not amid an insertion.
  if ((Style() & TVS_NOHSCROLL) || !measure) return;
  // Set before measuring. If the parent changes an item while supplying its text, SetItem or
  // Changed clears the flag again and the width is known to be stale.
  widthValid_ = true;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  int widest = 0;
  // A copy: answering for a callback text, the parent may change the tree.
  const std::vector<Row> rows = Rows();
  for (const Row& r : rows) {
    // The page counts full rows, so one more is looked at for the row cut off at the bottom edge.
    if (r.first >= top_ + page + 1) break;
    TreeNode* n = model_.Find(TreeModel::Handle(r.node));
    // Place has already subtracted the horizontal scroll; adding left_ gives the width from the
    // start of the content: a right edge of 250 scrolled by 50 is 300.
    if (n && r.first + n->integral > top_) widest = std::max<int>(widest, Place(n, r.first).label.right + left_);
  }
  left_ = std::clamp(left_, 0, std::max(0, widest - static_cast<int>(cr.right)));
  si.nMax = std::max(0, widest - 1);
  si.nPage = static_cast<UINT>(std::max<LONG>(cr.right, 0));
  si.nPos = left_;
  SetScrollInfo(hwnd_, SB_HORZ, &si, TRUE);
}

void TreeView::ScrollTo(int top, int left) {
  // The edit box is a child window at a fixed place and would not move with its item, so editing
  // ends first, keeping the typed text if the parent accepts it.
  if (editing_) EndEdit(false);
  top_ = top;
  left_ = left;
  // Clamps both positions to the content, which is why callers may pass one beyond the end. It
  // also measures the rows newly in view, so the horizontal range can change as the tree scrolls
  // vertically.
  UpdateScrollBars(true);
  Redraw();
}

void TreeView::OnScroll(int bar, WORD code) {
  const bool vert = bar == SB_VERT;
  // Vertical positions count rows, horizontal ones pixels, so a line is one row or 8 pixels.
  const int line = vert ? 1 : 8;
  RECT cr;
  GetClientRect(hwnd_, &cr);
  const int page = vert ? std::max(1, PageRows()) : std::max<int>(1, cr.right);
  int pos = vert ? top_ : left_;
  SCROLLINFO si{};
  si.cbSize = sizeof si;
  si.fMask = SIF_ALL;
  GetScrollInfo(hwnd_, bar, &si);
  switch (code) {
    case SB_LINEUP: pos -= line; break;
    case SB_LINEDOWN: pos += line; break;
    case SB_PAGEUP: pos -= page; break;
    case SB_PAGEDOWN: pos += page; break;
    case SB_THUMBTRACK:
    // nTrackPos holds the full 32-bit position, while the scroll message itself carries just 16
    // bits of it.
    case SB_THUMBPOSITION: pos = si.nTrackPos; break;
    case SB_TOP: pos = 0; break;
    case SB_BOTTOM: pos = si.nMax; break;
    default: return;
  }
  pos = std::max(0, pos);
  if (vert) ScrollTo(pos, left_);
  else ScrollTo(top_, pos);
}

HFONT TreeView::BoldFont() {
  const HFONT base = Font();
  // The bold font is derived from the current font and kept until that handle changes. If it
  // cannot be created, the normal font is returned, so callers get a usable handle either way.
  if (boldFont_ && boldFrom_ == base) return boldFont_.get();
  boldFont_.reset();
  LOGFONTW lf{};
  GetObjectW(base, sizeof lf, &lf);
  lf.lfWeight = FW_BOLD;
  boldFont_.reset(CreateFontIndirectW(&lf));
  boldFrom_ = base;
  return boldFont_ ? boldFont_.get() : base;
}

// ---------------------------------------------------------------------------------------------
// Label editing

HWND TreeView::BeginEdit(TreeNode* n) {
  if (editing_) EndEdit(false);
  if (!n) return nullptr;
  const HTREEITEM h = TreeModel::Handle(n);
  // Taking the focus sends NM_SETFOCUS, and EnsureVisible may send expansion notifications. That
  // is why n is looked up again after both steps.
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  n = model_.Find(h);
  if (n) EnsureVisible(n);
  n = model_.Find(h);
  if (!n || RowOf(n) < 0) return nullptr;
  const std::u16string text = TextOf(n);
  NMTVDISPINFOW di{};
  FillItem(di.item, n);
  di.item.mask |= TVIF_TEXT;
  // The parent gets a writable copy, so whatever it does to the buffer does not change the text
  // the edit box opens with.
  std::u16string copy = text;
  di.item.pszText = copy.data();
  di.item.cchTextMax = static_cast<int>(copy.size()) + 1;
  if (Notify(&di.hdr, TVN_BEGINLABELEDIT)) return nullptr;
  n = model_.Find(h);
  if (!n) return nullptr;
  const Geometry g = Place(n, RowOf(n));
  RECT cr;
  GetClientRect(hwnd_, &cr);
  // The box is 16 pixels wider than the label, and up to 40 wide if the client area has the room:
  // a 14 pixel label gives 30, raised to 40 with 200 pixels free. With 20 free it stays at 30.
  const int width = std::max<int>(g.label.right - g.label.left + 16, std::min<int>(cr.right - g.label.left, 40));
  edit_ = CreateWindowExW(0, WC_EDITW, text.c_str(), WS_CHILD | WS_BORDER | ES_AUTOHSCROLL, g.label.left - 1,
                          g.label.top, width, g.label.bottom - g.label.top, hwnd_, nullptr, nullptr, nullptr);
  if (!edit_) return nullptr;
  editing_ = n;
  SendMessageW(edit_, kMsgSetFont, reinterpret_cast<WPARAM>((n->state & TVIS_BOLD) ? BoldFont() : Font()), FALSE);
  // The hook has to be in place before the box gets the focus, since it handles Enter, Escape and
  // the loss of focus that ends the edit. The box is created hidden and shown once font and
  // selection are set.
  HookWindow(edit_, EditHook(), hwnd_);
  SendMessageW(edit_, EM_SETSEL, 0, -1);
  ShowWindow(edit_, SW_SHOW);
  SetFocus(edit_);
  return edit_;
}

bool TreeView::EndEdit(bool cancel) {
  // ending_ blocks re-entry. If a TVN_ENDLABELEDIT handler opens a message box, the edit box loses
  // the focus and its hook calls EndEdit again in the middle of this call.
  if (!edit_ || ending_) return false;
  ending_ = true;
  HWND edit = edit_;
  TreeNode* n = editing_;
  std::u16string text = WindowText(edit);
  bool accepted = false;
  if (n && model_.Find(TreeModel::Handle(n))) {
    NMTVDISPINFOW di{};
    FillItem(di.item, n);
    di.item.mask |= TVIF_TEXT;
    // A null text tells the parent that editing was cancelled. The notification is sent in that
    // case too, but its answer is then ignored.
    di.item.pszText = cancel ? nullptr : text.data();
    di.item.cchTextMax = cancel ? 0 : static_cast<int>(text.size()) + 1;
    const HTREEITEM h = TreeModel::Handle(n);
    accepted = Notify(&di.hdr, TVN_ENDLABELEDIT) != 0 && !cancel;
    n = model_.Find(h);
    if (accepted && n) {
      if (n->textCallback) {
        // The parent keeps a callback item's text: hand it over.
        NMTVDISPINFOW set{};
        FillItem(set.item, n);
        set.item.mask |= TVIF_TEXT;
        set.item.pszText = text.data();
        set.item.cchTextMax = static_cast<int>(text.size()) + 1;
        Notify(&set.hdr, TVN_SETDISPINFO);
      } else {
        n->text = text;
      }
      Changed();
    }
  }
  // Both members are cleared before the window is destroyed, so the messages it sends on its way
  // out no longer match tree->edit_ in the hook and pass straight through.
  editing_ = nullptr;
  edit_ = nullptr;
  // Noted before DestroyWindow, which takes the focus from the box. It returns to the tree only if
  // the box had it, so a click into another window keeps the focus there.
  const bool hadFocus = GetFocus() == edit;
  DestroyWindow(edit);
  if (hadFocus) SetFocus(hwnd_);
  ending_ = false;
  Redraw();
  return accepted;
}

WindowHook TreeView::EditHook() { return {u"VeldraTreeEditProc", u"VeldraTreeEditOwner", EditHookProc}; }

LRESULT CALLBACK TreeView::EditHookProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  const WindowHook hook = EditHook();
  HWND owner = HookOwner(h, hook);
  auto* tree = owner ? ControlOf<TreeView>(owner) : nullptr;
  // Only the box currently being edited is handled. Once EndEdit has cleared edit_, the remaining
  // messages go to the hooked procedure.
  if (tree && tree->edit_ == h) {
    switch (msg) {
      case WM_GETDLGCODE:
        // Without this a dialog would take Enter and Escape for its default and cancel buttons,
        // and they would not reach the box.
        return DLGC_WANTALLKEYS | CallHookedProc(hook, h, msg, wp, lp);
      case WM_KEYDOWN:
        if (wp == static_cast<WPARAM>(VK_RETURN) || wp == static_cast<WPARAM>(VK_ESCAPE)) {
          tree->EndEdit(wp == static_cast<WPARAM>(VK_ESCAPE));
          return 0;
        }
        break;
      case WM_CHAR:
        if (wp == u'\r' || wp == 0x1B) return 0;  // no beep for the keys that end editing
        break;
      case WM_KILLFOCUS: {
        // The original procedure runs first, because EndEdit destroys the window the message
        // belongs to. Losing the focus counts as accepting the text.
        const LRESULT r = CallHookedProc(hook, h, msg, wp, lp);
        tree->EndEdit(false);
        return r;
      }
      default:
        break;
    }
  }
  return CallHookedProc(hook, h, msg, wp, lp);
}

// ---------------------------------------------------------------------------------------------
// Input

void TreeView::OnKeyDown(WPARAM vk, LPARAM flags) {
  NMTVKEYDOWN kd{};
  kd.wVKey = static_cast<WORD>(vk);
  kd.flags = static_cast<UINT>(flags);
  // The parent hears of the key before the tree acts on it. selected_ is read further down, so a
  // selection changed by the handler is the one the key works on.
  Notify(&kd.hdr, TVN_KEYDOWN);
  const bool ctrl = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
  const int key = static_cast<int>(vk);
  if (ctrl && (key == VK_UP || key == VK_DOWN || key == VK_PRIOR || key == VK_NEXT || key == VK_HOME || key == VK_END)) {
    // Ctrl scrolls without moving the selection.
    const WORD code = key == VK_UP ? SB_LINEUP : key == VK_DOWN ? SB_LINEDOWN : key == VK_PRIOR ? SB_PAGEUP
                      : key == VK_NEXT ? SB_PAGEDOWN : key == VK_HOME ? SB_TOP : SB_BOTTOM;
    OnScroll(SB_VERT, code);
    return;
  }
  TreeNode* sel = selected_;
  auto* first = const_cast<TreeNode*>(model_.Root()->first);
  auto go = [this](const TreeNode* n) {
    // A null target is ignored, so Up on the first item, Down on the last one and keys in an empty
    // tree do nothing.
    if (n) Select(const_cast<TreeNode*>(n), TVC_BYKEYBOARD);
  };
  switch (key) {
    case VK_UP:
      if (!sel) go(first);
      else go(model_.PrevVisible(sel));
      break;
    case VK_DOWN:
      if (!sel) go(first);
      else go(model_.NextVisible(sel));
      break;
    case VK_HOME:
      go(first);
      break;
    case VK_END:
      go(model_.LastVisible());
      break;
    case VK_PRIOR:
    case VK_NEXT: {
      if (!sel) {
        go(first);
        break;
      }
      const TreeNode* n = sel;
      // Moves one item less than a page: 10 full rows make 9 steps, so an item from the old page
      // stays in view. It stops early at either end of the tree and selects the item it reached.
      for (int i = std::max(1, PageRows() - 1); i > 0; --i) {
        const TreeNode* m = key == VK_NEXT ? model_.NextVisible(n) : model_.PrevVisible(n);
        if (!m) break;
        n = m;
      }
      go(n);
      break;
    }
    case VK_LEFT:
      if (!sel) break;
      // Left first closes an open branch and moves to the parent on the next press. Right mirrors
      // it: it opens the branch, then moves to the first child.
      if ((sel->state & TVIS_EXPANDED) && sel->first) Expand(sel, TVE_COLLAPSE, true);
      else if (!model_.IsRoot(sel->parent)) go(sel->parent);
      break;
    case VK_RIGHT:
      if (!sel) break;
      if (!(sel->state & TVIS_EXPANDED)) Expand(sel, TVE_EXPAND, true);
      else if (sel->first) go(sel->first);
      break;
    case VK_BACK:
      if (sel && !model_.IsRoot(sel->parent)) go(sel->parent);
      break;
    case VK_ADD:
      if (sel) Expand(sel, TVE_EXPAND, true);
      break;
    case VK_SUBTRACT:
      if (sel) Expand(sel, TVE_COLLAPSE, true);
      break;
    case VK_MULTIPLY:
      if (sel) ExpandAll(sel);
      break;
    case VK_SPACE:
      if (sel && (Style() & TVS_CHECKBOXES)) ToggleCheck(sel);
      break;
    case VK_RETURN:
      NotifyCode(NM_RETURN);
      break;
    default:
      break;
  }
}

void TreeView::OnButtonDown(POINT p, bool right, bool doubleClick) {
  // A second click must not open the label editor, so the edit waiting from the previous click is
  // dropped at once.
  KillTimer(hwnd_, kTreeEditTimer);
  editPending_ = nullptr;
  if (editing_) EndEdit(false);
  if (GetFocus() != hwnd_) SetFocus(hwnd_);
  UINT flags = 0;
  TreeNode* n = HitTest(p, &flags);
  if (doubleClick) {
    pressed_ = nullptr;
    if (right) {
      NotifyCode(NM_RDBLCLK);
      return;
    }
    // A nonzero answer means the parent dealt with the double-click itself. The point is tested
    // again afterwards because the handler may have changed the tree.
    if (NotifyCode(NM_DBLCLK)) return;
    n = HitTest(p, &flags);
    if (n && (flags & (TVHT_ONITEM | TVHT_ONITEMBUTTON | ((Style() & TVS_FULLROWSELECT) ? TVHT_ONITEMRIGHT : 0))))
      Expand(n, TVE_TOGGLE, true);
    return;
  }
  if (n && !right && (flags & TVHT_ONITEMBUTTON)) {
    Expand(n, TVE_TOGGLE, true);
    pressed_ = nullptr;
    return;
  }
  if (n && !right && (flags & TVHT_ONITEMSTATEICON) && (Style() & TVS_CHECKBOXES)) {
    ToggleCheck(n);
    pressed_ = nullptr;
    NotifyCode(NM_CLICK);
    return;
  }
  const bool onItem = n && (flags & (TVHT_ONITEM | ((Style() & TVS_FULLROWSELECT) ? TVHT_ONITEMRIGHT : 0)));
  // pressed_ is null for a press beside the items, yet the capture is still taken, so that the
  // release can report NM_CLICK or NM_RCLICK there too.
  pressed_ = onItem ? n : nullptr;
  pressPoint_ = p;
  pressRight_ = right;
  pressFlags_ = flags;
  // Remembered now because the release selects the item first. Only an item that was selected
  // before the press may go into label editing.
  pressWasSelected_ = onItem && n == selected_ && GetFocus() == hwnd_;
  SetCapture(hwnd_);
}

void TreeView::OnMouseMove(POINT p) {
  if (!pressed_ || GetCapture() != hwnd_) return;
  const int cx = GetSystemMetrics(SM_CXDRAG), cy = GetSystemMetrics(SM_CYDRAG);
  // The press stays a click while the mouse is within the system's drag distance in both
  // directions; leaving it in one is enough to begin a drag.
  if (std::abs(p.x - pressPoint_.x) <= cx && std::abs(p.y - pressPoint_.y) <= cy) return;
  TreeNode* n = pressed_;
  // Taken and cleared before the capture goes. Without the capture, OnButtonUp treats the later
  // release as part of a drag and reports no click.
  pressed_ = nullptr;
  ReleaseCapture();
  if (Style() & TVS_DISABLEDRAGDROP) return;
  // The parent gets the point where the button went down, not the current one, so the drag starts
  // from the spot that was grabbed.
  NotifyTree(pressRight_ ? TVN_BEGINRDRAG : TVN_BEGINDRAG, 0, nullptr, n, pressPoint_);
}

void TreeView::OnButtonUp(POINT p, bool right) {
  // Releasing the capture clears pressed_ (WM_CAPTURECHANGED): take it first.
  TreeNode* n = pressed_;
  // False if the press turned into a drag, if the capture was lost, or if the other button is
  // being released.
  const bool captured = GetCapture() == hwnd_ && pressRight_ == right;
  if (captured) {
    pressed_ = nullptr;
    ReleaseCapture();
  }
  if (right) {
    if (!captured) return;  // the press became a drag
    // A nonzero answer suppresses the context menu message. Otherwise WM_CONTEXTMENU is sent with
    // screen coordinates, as that message expects.
    if (NotifyCode(NM_RCLICK)) return;
    POINT s = p;
    ClientToScreen(hwnd_, &s);
    SendMessageW(hwnd_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(hwnd_), MAKELPARAM(s.x, s.y));
    return;
  }
  if (!captured) return;
  if (n) {
    const bool wasSelected = pressWasSelected_;
    const HTREEITEM h = TreeModel::Handle(n);
    Select(n, TVC_BYMOUSE);
    n = model_.Find(h);
    // A click on the label of the item that already was selected starts editing after the
    // double-click time, unless a second click makes it a double-click.
    if (n && wasSelected && (pressFlags_ & TVHT_ONITEMLABEL) && (Style() & TVS_EDITLABELS) && n == selected_) {
      editPending_ = n;
      SetTimer(hwnd_, kTreeEditTimer, GetDoubleClickTime(), nullptr);
    }
  }
  NotifyCode(NM_CLICK);
}

void TreeView::CreateTips() {
  // A tooltip window supplied earlier is kept. ownTips_ separately remembers the one created here,
  // since OnDestroy may destroy only that.
  if ((Style() & TVS_NOTOOLTIPS) || tooltips_) return;
  ownTips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, 0, 0,
                             0, 0, hwnd_, nullptr, nullptr, nullptr);
  if (!ownTips_) return;
  tooltips_ = ownTips_;
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = hwnd_;
  ti.uId = 1;
  // The text is requested through TTN_GETDISPINFOW when a tip is about to show, and TipText
  // answers it. The single tool has id 1, which TrackTip uses to move it.
  ti.lpszText = LPSTR_TEXTCALLBACKW;
  SendMessageW(tooltips_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

void TreeView::TrackTip(UINT msg, WPARAM wp, LPARAM lp) {
  // The window may belong to the program and be gone already, so it is checked on each message.
  if (!tooltips_ || !IsWindow(tooltips_)) return;
  if (msg == WM_MOUSEMOVE) {
    UINT flags = 0;
    TreeNode* n = pressed_ ? nullptr : HitTest({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, &flags);
    if (!(flags & TVHT_ONITEMLABEL)) n = nullptr;
    if (n != tipItem_) {
      // The tool follows the label under the mouse; entering another one starts over.
      SendMessageW(tooltips_, TTM_POP, 0, 0);
      tipItem_ = n;
      TTTOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.hwnd = hwnd_;
      ti.uId = 1;
      // Away from a label the rectangle stays empty, so the tool covers nothing and no tip
      // appears.
      if (n) ti.rect = Place(n, RowOf(n)).label;
      SendMessageW(tooltips_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
  }
  POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
  ClientToScreen(hwnd_, &screen);
  // The tooltip does not see the tree's mouse messages by itself; they are relayed to it in the
  // form of a MSG with screen coordinates.
  MSG m{hwnd_, msg, wp, lp, 0, screen};
  SendMessageW(tooltips_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
}

LRESULT TreeView::TipText(NMHDR* h) {
  auto* di = reinterpret_cast<NMTTDISPINFOW*>(h);
  // The text is held in a member because the tooltip reads it through a pointer after this
  // function has returned.
  tipText_.clear();
  if (TreeNode* n = tipItem_) {
    const std::u16string label = TextOf(n);
    n = model_.Find(TreeModel::Handle(n));
    if (n && (Style() & TVS_INFOTIP)) {
      std::u16string buf(1024, u'\0');
      // The info tip buffer starts out with the label, so a parent that ignores TVN_GETINFOTIP
      // still gets the plain text shown.
      CopyText(label, buf.data(), static_cast<int>(buf.size()));
      NMTVGETINFOTIPW tip{};
      tip.pszText = buf.data();
      tip.cchTextMax = static_cast<int>(buf.size());
      tip.hItem = TreeModel::Handle(n);
      tip.lParam = n->param;
      Notify(&tip.hdr, TVN_GETINFOTIP);
      buf.back() = 0;
      tipText_ = buf.c_str();
    } else if (n) {
      RECT cr;
      GetClientRect(hwnd_, &cr);
      if (Place(n, RowOf(n)).label.right > cr.right) tipText_ = label;  // only a label cut off
    }
  }
  di->lpszText = tipText_.data();
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Messages

LRESULT TreeView::OnGetItemRect(WPARAM wp, LPARAM lp) {
  auto* r = reinterpret_cast<RECT*>(lp);
  if (!r) return FALSE;
  // The message passes the item handle in the first bytes of the rectangle that also receives the
  // result, so it has to be read before anything is written there.
  TreeNode* n = model_.Find(*reinterpret_cast<HTREEITEM*>(r));
  const int row = n ? RowOf(n) : -1;
  if (row < 0) return FALSE;
  const Geometry g = Place(n, row);
  *r = wp ? g.label : g.row;
  return TRUE;
}

LRESULT TreeView::OnSetImageList(WPARAM wp, LPARAM lp) {
  HIMAGELIST list = reinterpret_cast<HIMAGELIST>(lp);
  HIMAGELIST old = nullptr;
  if (static_cast<int>(wp) == TVSIL_NORMAL) {
    old = images_;
    images_ = list;
  } else if (static_cast<int>(wp) == TVSIL_STATE) {
    old = stateImages_;
    stateImages_ = list;
  } else {
    return 0;
  }
  Changed();
  return reinterpret_cast<LRESULT>(old);
}

LRESULT TreeView::OnGetNextItem(WPARAM wp, LPARAM lp) {
  const auto h = reinterpret_cast<HTREEITEM>(lp);
  const UINT code = static_cast<UINT>(wp) & 0x0F;
  const TreeNode* out = nullptr;
  switch (code) {
    case TVGN_ROOT: out = model_.Root()->first; break;
    case TVGN_CARET: out = selected_; break;
    case TVGN_DROPHILITE: out = drop_; break;
    case TVGN_LASTVISIBLE: out = model_.LastVisible(); break;
    case TVGN_FIRSTVISIBLE: {
      const auto& rows = Rows();
      for (const Row& r : rows)
        if (r.first + r.node->integral > top_) {
          out = r.node;
          break;
        }
      break;
    }
    case TVGN_CHILD: {
      const TreeNode* n = model_.ParentOf(h);
      out = n ? n->first : nullptr;
      break;
    }
    case TVGN_NEXTSELECTED: {
      const TreeNode* n = h ? model_.Find(h) : nullptr;
      // An unknown handle ends the search, while a null one starts it at the first item of the
      // tree.
      if (h && !n) break;
      for (n = n ? model_.NextInTree(n) : model_.Root()->first; n; n = model_.NextInTree(n))
        if (n->state & TVIS_SELECTED) {
          out = n;
          break;
        }
      break;
    }
    default: {
      const TreeNode* n = model_.Find(h);
      if (!n) break;
      if (code == TVGN_NEXT) out = n->next;
      else if (code == TVGN_PREVIOUS) out = n->prev;
      else if (code == TVGN_PARENT) out = model_.IsRoot(n->parent) ? nullptr : n->parent;
      else if (code == TVGN_NEXTVISIBLE) out = TreeModel::Reachable(n) ? model_.NextVisible(n) : nullptr;
      else if (code == TVGN_PREVIOUSVISIBLE) out = TreeModel::Reachable(n) ? model_.PrevVisible(n) : nullptr;
      break;
    }
  }
  return reinterpret_cast<LRESULT>(TreeModel::Handle(out));
}

LRESULT TreeView::OnSelectItem(WPARAM wp, LPARAM lp) {
  const auto h = reinterpret_cast<HTREEITEM>(lp);
  TreeNode* n = model_.Find(h);
  // A null handle is valid and clears the selection or the drop target; an unknown one is refused.
  if (h && !n) return FALSE;
  // The flag is taken off before the action is compared, then read from wp again to decide whether
  // Select may apply the single-expand behaviour.
  switch (static_cast<UINT>(wp) & ~TVSI_NOSINGLEEXPAND) {
    case TVGN_CARET:
      return Select(n, TVC_UNKNOWN, !(wp & TVSI_NOSINGLEEXPAND)) ? TRUE : FALSE;
    case TVGN_DROPHILITE:
      SetDropHilite(n);
      return TRUE;
    case TVGN_FIRSTVISIBLE: {
      if (!n) return FALSE;
      // Collapsed ancestors have to be opened first, since an item inside a closed branch has no
      // row to scroll to. ScrollTo still clamps, so an item near the end may not reach the top.
      EnsureVisible(n);
      const int row = RowOf(n);
      if (row < 0) return FALSE;
      ScrollTo(row, left_);
      return TRUE;
    }
    default:
      return FALSE;
  }
}

LRESULT TreeView::OnSortChildren(WPARAM wp, LPARAM lp) {
  TreeNode* parent = model_.ParentOf(reinterpret_cast<HTREEITEM>(lp));
  if (!parent) return FALSE;
  // Texts are read once (callback texts included) and compared case-insensitively.
  std::unordered_map<const TreeNode*, std::u16string> texts;
  // The walk uses its own stack instead of recursion. Deeper levels are added only when wp asks
  // for the whole subtree.
  std::vector<TreeNode*> pending{parent};
  while (!pending.empty()) {
    TreeNode* p = pending.back();
    pending.pop_back();
    for (TreeNode* c = p->first; c; c = c->next) {
      texts.emplace(c, TextOf(c));
      if (wp) pending.push_back(c);
    }
  }
  // Items the callbacks added meanwhile sort as empty texts.
  auto textOf = [&texts](const TreeNode* n) {
    const auto it = texts.find(n);
    return it == texts.end() ? std::u16string() : it->second;
  };
  parent = model_.ParentOf(reinterpret_cast<HTREEITEM>(lp));  // a callback may have deleted it
  if (!parent) return FALSE;
  model_.SortChildren(parent, wp != 0, [&](const TreeNode* a, const TreeNode* b) {
    return TreeCompareText(textOf(a), textOf(b)) < 0;
  });
  Changed();
  return TRUE;
}

LRESULT TreeView::OnSortChildrenCallback(LPARAM lp) {
  const auto* sort = reinterpret_cast<const TVSORTCB*>(lp);
  if (!sort || !sort->lpfnCompare) return FALSE;
  TreeNode* parent = model_.ParentOf(sort->hParent);
  if (!parent) return FALSE;
  // The program's function gets the lParam values of the two items and not their handles; a
  // negative result puts the first one ahead. Only direct children are sorted.
  model_.SortChildren(parent, false, [sort](const TreeNode* a, const TreeNode* b) {
    return sort->lpfnCompare(a->param, b->param, sort->lParam) < 0;
  });
  Changed();
  return TRUE;
}

LRESULT TreeView::OnSetItemHeight(WPARAM wp) {
  const int old = ItemHeight();
  int h = static_cast<int>(wp);
  if (h <= 0) {
    itemHeight_ = -1;
  } else {
    // An odd height is rounded down here, 17 to 16, whereas the computed default rounds up. A
    // request of 1 would become 0, which the next line lifts back to 1; PageRows and HitTest
    // divide by this height.
    if ((h & 1) && !(Style() & TVS_NONEVENHEIGHT)) --h;
    itemHeight_ = std::max(h, 1);
  }
  Changed();
  return old;
}

LRESULT TreeView::OnSetColour(UINT msg, LPARAM lp) {
  COLORREF& c = msg == TVM_SETBKCOLOR ? back_ : msg == TVM_SETTEXTCOLOR ? text_ : lines_;
  const COLORREF old = c;
  c = static_cast<COLORREF>(lp);
  Redraw();
  return static_cast<LRESULT>(old == CLR_DEFAULT ? CLR_NONE : old);
}

LRESULT TreeView::OnSetInsertMark(WPARAM wp, LPARAM lp) {
  const auto h = reinterpret_cast<HTREEITEM>(lp);
  TreeNode* n = model_.Find(h);
  if (h && !n) return FALSE;
  // A null handle removes the mark. wp chooses the side of the item: nonzero puts the mark after
  // it.
  insertMark_ = n;
  insertAfter_ = wp != 0;
  Redraw();
  return TRUE;
}

void TreeView::OnChar(WPARAM wp) {
  // Typing a letter moves to the next visible item starting with it.
  if (wp < 0x20 || !model_.Root()->first) return;
  // Both characters become one-letter strings so that _wcsicmp can compare them without regard to
  // case.
  const char16_t c[2] = {static_cast<char16_t>(wp), 0};
  // The search starts after the selection and wraps round to the selected item last, so repeated
  // presses of a letter step through the matching items.
  const TreeNode* start = selected_ ? model_.NextVisible(selected_) : nullptr;
  if (!start) start = model_.Root()->first;
  for (const TreeNode* n = start;;) {
    auto* m = const_cast<TreeNode*>(n);
    const std::u16string t = TextOf(m);
    if (!t.empty()) {
      const char16_t first[2] = {t[0], 0};
      if (_wcsicmp(first, c) == 0) {
        Select(m, TVC_BYKEYBOARD);
        break;
      }
    }
    n = model_.NextVisible(n);
    if (!n) n = model_.Root()->first;
    if (n == start) break;
  }
}

LRESULT TreeView::OnTimer(WPARAM wp, LPARAM lp) {
  if (wp == kTreeEditTimer) {
    // A window timer repeats until it is killed, and this one is meant to fire once.
    KillTimer(hwnd_, kTreeEditTimer);
    TreeNode* n = editPending_;
    editPending_ = nullptr;
    // The selection or the focus may have moved during the double-click time, in which case the
    // click no longer means "edit".
    if (n && n == selected_ && GetFocus() == hwnd_) BeginEdit(n);
    return 0;
  }
  return Control::Handle(WM_TIMER, wp, lp);
}

void TreeView::OnDestroy() {
  KillTimer(hwnd_, kTreeEditTimer);
  // Only the tooltip window created by CreateTips is destroyed. One set by the program through
  // TVM_SETTOOLTIPS is left to its owner.
  if (ownTips_ && IsWindow(ownTips_)) DestroyWindow(ownTips_);
  if (tooltips_ == ownTips_) tooltips_ = nullptr;
  ownTips_ = nullptr;
  if (editing_) EndEdit(true);
  // The parent hears of every item while it can still answer.
  DeleteItem(TVI_ROOT);
}

LRESULT TreeView::Handle(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CREATE:
      CheckImages();
      CreateTips();
      Changed();
      return 0;
    case TVM_INSERTITEMW: {
      const auto* is = reinterpret_cast<const TVINSERTSTRUCTW*>(lp);
      return is ? reinterpret_cast<LRESULT>(InsertItem(*is)) : 0;
    }
    case TVM_DELETEITEM:
      return DeleteItem(reinterpret_cast<HTREEITEM>(lp));
    case TVM_EXPAND: {
      TreeNode* n = model_.Find(reinterpret_cast<HTREEITEM>(lp));
      return n && Expand(n, static_cast<UINT>(wp), false) ? TRUE : FALSE;
    }
    case TVM_GETITEMRECT:
      return OnGetItemRect(wp, lp);
    case TVM_GETCOUNT:
      return static_cast<LRESULT>(model_.Count());
    case TVM_GETINDENT:
      return indent_;
    case TVM_SETINDENT:
      // The indent has a floor of 5 pixels, so a request of 0 still leaves some width for the
      // button cell.
      indent_ = std::max(static_cast<int>(wp), 5);
      Changed();
      return TRUE;
    case TVM_GETIMAGELIST:
      return reinterpret_cast<LRESULT>(static_cast<int>(wp) == TVSIL_STATE ? stateImages_
                                       : static_cast<int>(wp) == TVSIL_NORMAL ? images_ : nullptr);
    case TVM_SETIMAGELIST:
      return OnSetImageList(wp, lp);
    case TVM_GETNEXTITEM:
      return OnGetNextItem(wp, lp);
    case TVM_SELECTITEM:
      return OnSelectItem(wp, lp);
    case TVM_GETITEMW:
      // The full structure is read even for callers with the shorter TVITEMW: iIntegral lies
      // beyond its end and is touched only when the mask contains TVIF_INTEGRAL.
      return GetItem(reinterpret_cast<TVITEMEXW*>(lp), true);
    case TVM_SETITEMW:
      return SetItem(reinterpret_cast<const TVITEMEXW*>(lp), true);
    case TVM_GETITEMSTATE: {
      const TreeNode* n = model_.Find(reinterpret_cast<HTREEITEM>(wp));
      return n ? static_cast<LRESULT>(n->state & static_cast<UINT>(lp)) : 0;
    }
    case TVM_EDITLABELW: {
      TreeNode* n = model_.Find(reinterpret_cast<HTREEITEM>(lp));
      return reinterpret_cast<LRESULT>(n ? BeginEdit(n) : nullptr);
    }
    case TVM_GETEDITCONTROL:
      return reinterpret_cast<LRESULT>(edit_);
    case TVM_ENDEDITLABELNOW:
      return EndEdit(wp != 0) ? TRUE : FALSE;
    case TVM_GETVISIBLECOUNT:
      return PageRows();
    case TVM_HITTEST: {
      auto* info = reinterpret_cast<TVHITTESTINFO*>(lp);
      if (!info) return 0;
      info->hItem = TreeModel::Handle(HitTest(info->pt, &info->flags));
      return reinterpret_cast<LRESULT>(info->hItem);
    }
    case TVM_SORTCHILDREN:
      return OnSortChildren(wp, lp);
    case TVM_SORTCHILDRENCB:
      return OnSortChildrenCallback(lp);
    case TVM_ENSUREVISIBLE: {
      TreeNode* n = model_.Find(reinterpret_cast<HTREEITEM>(lp));
      return n && EnsureVisible(n) ? TRUE : FALSE;
    }
    case TVM_SETTOOLTIPS: {
      HWND old = tooltips_;
      tooltips_ = reinterpret_cast<HWND>(wp);
      return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETTOOLTIPS:
      return reinterpret_cast<LRESULT>(tooltips_);
    case TVM_SETITEMHEIGHT:
      return OnSetItemHeight(wp);
    case TVM_GETITEMHEIGHT:
      return ItemHeight();
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR:
    case TVM_SETLINECOLOR:
      return OnSetColour(msg, lp);
    case TVM_GETBKCOLOR:
      return static_cast<LRESULT>(back_);
    case TVM_GETTEXTCOLOR:
      return static_cast<LRESULT>(text_);
    case TVM_GETLINECOLOR:
      return static_cast<LRESULT>(lines_ == CLR_DEFAULT ? GetSysColor(COLOR_GRAYTEXT) : lines_);
    case TVM_SETEXTENDEDSTYLE: {
      const DWORD old = exStyle_;
      // A mask of 0 means that every bit is replaced. Otherwise only the masked bits change: style
      // 5 with mask 4 and value 0 becomes 1.
      const DWORD mask = wp ? static_cast<DWORD>(wp) : 0xFFFFFFFFu;
      exStyle_ = (exStyle_ & ~mask) | (static_cast<DWORD>(lp) & mask);
      Redraw();
      return static_cast<LRESULT>(old);
    }
    case TVM_GETEXTENDEDSTYLE:
      return static_cast<LRESULT>(exStyle_);
    case TVM_CREATEDRAGIMAGE: {
      TreeNode* n = model_.Find(reinterpret_cast<HTREEITEM>(lp));
      return reinterpret_cast<LRESULT>(n ? DragImage(n) : nullptr);
    }
    case TVM_SETINSERTMARK:
      return OnSetInsertMark(wp, lp);
    case TVM_SETINSERTMARKCOLOR: {
      const COLORREF old = insertColour_;
      insertColour_ = static_cast<COLORREF>(lp);
      Redraw();
      return static_cast<LRESULT>(old == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : old);
    }
    case TVM_GETINSERTMARKCOLOR:
      return static_cast<LRESULT>(insertColour_ == CLR_DEFAULT ? GetSysColor(COLOR_WINDOWTEXT) : insertColour_);
    case TVM_SETSCROLLTIME:
    case TVM_GETSCROLLTIME:
      return 0;
    case WM_STYLECHANGED:
      CheckImages();
      Changed();
      return 0;
    case WM_GETDLGCODE:
      return kDlgcWantArrows | kTreeDlgcWantChars;
    case WM_KEYDOWN:
      OnKeyDown(wp, lp);
      return 0;
    case WM_CHAR:
      OnChar(wp);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
      // The tooltip gets the press before OnButtonDown acts on it, while pressed_ and the tree are
      // still as they were.
      TrackTip(msg, wp, lp);
      OnButtonDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDOWN, false);
      return 0;
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDBLCLK:
      OnButtonDown({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONDBLCLK, true);
      return 0;
    case WM_MOUSEMOVE:
      TrackTip(msg, wp, lp);
      OnMouseMove({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)});
      return 0;
    case WM_NOTIFY: {
      auto* h = reinterpret_cast<NMHDR*>(lp);
      // Other windows can send WM_NOTIFY here too, so the sender is compared with the current
      // tooltip before the structure is read as a tooltip request.
      if (h && tooltips_ && h->hwndFrom == tooltips_ && h->code == TTN_GETDISPINFOW) return TipText(h);
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
      OnButtonUp({GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}, msg == WM_RBUTTONUP);
      return 0;
    case WM_CAPTURECHANGED:
      // Arrives both when the tree releases the capture and when another window takes it. Either
      // way the press is over and can no longer turn into a drag.
      pressed_ = nullptr;
      return 0;
    case WM_TIMER:
      return OnTimer(wp, lp);
    case kMsgVScroll:
    case kMsgHScroll:
      OnScroll(msg == kMsgVScroll ? SB_VERT : SB_HORZ, LOWORD(wp));
      return 0;
    case WM_MOUSEWHEEL: {
      const int delta = static_cast<short>(HIWORD(wp));
      // The wheel delta is signed, positive away from the user. One notch of 120 gives -3, so the
      // view moves up three rows.
      const int lines = -delta * 3 / WHEEL_DELTA;
      if (lines) ScrollTo(std::max(0, top_ + lines), left_);
      return 0;
    }
    case WM_SIZE:
      UpdateScrollBars(true);
      Redraw();
      return 0;
    case kMsgSetFont: {
      // The base class has to handle the font first, because Changed computes the layout from the
      // item height, which depends on the font.
      const LRESULT r = Control::Handle(msg, wp, lp);
      Changed();
      return r;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      Redraw();
      NotifyCode(msg == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
      return 0;
    case WM_DESTROY:
      OnDestroy();
      return 0;
    default:
      return Control::Handle(msg, wp, lp);
  }
}

ControlClass TreeViewClass() {
  // CS_DBLCLKS is required for Windows to send the double-click messages that Handle passes to
  // OnButtonDown; without it a second press would arrive as an ordinary one.
  return {ICC_TREEVIEW_CLASSES, WC_TREEVIEWW, ControlProc<TreeView>, CS_DBLCLKS};
}

}  // namespace win32::comctl
