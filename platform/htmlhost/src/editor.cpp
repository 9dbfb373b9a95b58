// Design-mode editing: caret and selection over the text nodes, typing and the editing keys,
// undo and redo by snapshots of the tree.
#include "htmlhost/editor.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <unordered_map>

#include "edit_tree.h"
#include "win32/input.h"
#include "win32/utf.h"

namespace htmlhost {

namespace {

// Holds the caret and the selection anchor as a text node plus a byte offset, and turns keys and
// typed characters into changes of the node tree. An editing key first records the old state
// through Checkpoint, then runs a tree operation that leaves the caret in live text, and last
// tells the document whether one node's text or more has changed. EnsureCaret repairs a caret that
// no longer points at editable text, so code runs it before reading caret_.node. A line is not
// stored anywhere: it is the set of text nodes with the same BlockOf. Snapshots name nodes by
// child-index path, because undo can replace the whole tree and with it every pointer.
std::size_t EditNextChar(const std::string& s, std::size_t i) {
  if (i >= s.size()) return s.size();
  // One byte is taken even if it is a stray continuation byte, so loops built on this step also
  // end on malformed text.
  ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// Steps back over continuation bytes (10xxxxxx) to the lead byte. In "é", bytes C3 A9, index 2
// goes to 1, which is a continuation byte, and then to 0.
std::size_t EditPrevChar(const std::string& s, std::size_t i) {
  if (i == 0) return 0;
  --i;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  return i;
}

// Counts the characters that start before byte `upto`; one that straddles it is counted whole.
// MoveVertical uses this as a column number.
std::size_t EditCharCount(const std::string& s, std::size_t upto) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < upto && i < s.size(); i = EditNextChar(s, i)) ++n;
  return n;
}

// The way back from a column to a byte offset; a count beyond the text stops at its end.
std::size_t EditByteOfChar(const std::string& s, std::size_t chars) {
  std::size_t i = 0;
  while (chars-- > 0 && i < s.size()) i = EditNextChar(s, i);
  return i;
}

// Goes through UTF-16 to reuse the shared converter. U+1F600 less 0x10000 is 0xF600, which gives
// the units D83D and DE00. Surrogates and values above 0x10FFFF must be kept out beforehand, as
// Char does.
std::string EditUtf8(char32_t c) {
  std::u16string units;
  if (c < 0x10000) {
    units += static_cast<char16_t>(c);
  } else {
    units += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    units += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
  return win32::Utf16ToUtf8(units);
}

// Whitespace between the items of lists and the cells of tables is not text a caret enters.
bool EditStructural(const Node& text) {
  const Node* p = text.parent;
  // Text without a parent is outside the tree and cannot hold a caret.
  if (!p) return true;
  if (p->IsElement("script") || p->IsElement("style") || p->IsElement("title")) return true;
  const bool container = p->IsElement("ul") || p->IsElement("ol") || p->IsElement("table") ||
                         p->IsElement("tbody") || p->IsElement("thead") || p->IsElement("tr");
  // Empty text directly in a container also counts as structural, since the search finds nothing
  // in it. A no-break space is not in the set, so it counts as real text.
  return container && text.text.find_first_not_of(" \t\r\n") == std::string::npos;
}

// Depth first, which yields document order; Before, Start, End and the movement methods rely on
// that order.
void EditCollectText(Node& n, std::vector<Node*>& out) {
  if (n.kind == NodeKind::Text) {
    if (!EditStructural(n)) out.push_back(&n);
    return;
  }
  for (auto& c : n.children) EditCollectText(*c, out);
}

// Takes a child out of its inline ancestor, which keeps what stood before and after it: <b>x<i>t</i>y</b> around t becomes <b>x</b><i>t</i><b>y</b>.
void EditLiftOut(Node* ancestor, Node* child) {
  Node* parent = ancestor->parent;
  std::size_t at = ancestor->IndexInParent();
  const std::size_t ci = child->IndexInParent();
  // What follows the child is taken first, so the child's index ci still holds while the loop
  // runs. Moving the front part afterwards brings the child down to index 0.
  auto right = ancestor->Clone(false);
  while (ancestor->children.size() > ci + 1) right->Append(ancestor->children[ci + 1]->Detach());
  auto left = ancestor->Clone(false);
  for (std::size_t i = 0; i < ci; ++i) left->Append(ancestor->children[0]->Detach());
  if (!left->children.empty()) parent->Insert(at++, std::move(left));
  // The ancestor is owned here until the function ends, because the child still hangs in it on the
  // next line. It is destroyed on return, so the caller must not use its pointer again.
  auto owned = ancestor->Detach();
  auto moved = child->Detach();
  parent->Insert(at++, std::move(moved));
  if (!right->children.empty()) parent->Insert(at, std::move(right));
}

// Blocks that can hold several lines. EnsureBlock wraps a bare line inside them in a div, so that
// a split does not cut the cell or the body in two.
bool EditIsContainer(const Node* n) {
  return n->IsElement("body") || n->IsElement("td") || n->IsElement("th") || n->IsElement("blockquote");
}

}  // namespace

void LiftOutOfAncestor(Node* ancestor, Node* child) { EditLiftOut(ancestor, child); }

void Preorder(Node& root, std::vector<Node*>& out) {
  out.push_back(&root);
  for (auto& c : root.children) Preorder(*c, out);
}

// Climbs from n to the root, so the cost is the depth of n; a null n is inside nothing.
bool IsInside(const Node* a, const Node* n) {
  for (; n; n = n->parent)
    if (n == a) return true;
  return false;
}

// With a null top the climb goes on to the root, which is how Take uses it. The third child of the
// root's second child gives {1, 2}; indices are gathered from the bottom up, hence the reversal.
std::vector<std::size_t> PathFrom(const Node* top, const Node* n) {
  std::vector<std::size_t> path;
  for (; n && n != top && n->parent; n = n->parent) path.push_back(n->IndexInParent());
  std::reverse(path.begin(), path.end());
  return path;
}

Node* FollowPath(Node& top, const std::vector<std::size_t>& path) {
  Node* n = &top;
  for (std::size_t i : path) {
    // A path taken from a tree of another shape can run out of children; callers must expect null.
    if (i >= n->children.size()) return nullptr;
    n = n->children[i].get();
  }
  return n;
}

HtmlEditor::HtmlEditor(HtmlDocument& doc) : doc_(doc) { Reset(); }

// Any call drops the caret and both undo stacks, even when the mode stays the same.
void HtmlEditor::SetDesignMode(bool on) {
  designMode_ = on;
  Reset();
}

// Leaves the caret without a node; the next EnsureCaret puts it at the first text.
void HtmlEditor::Reset() {
  caret_ = anchor_ = {};
  pending_.clear();
  undo_.clear();
  redo_.clear();
  typingRun_ = false;
}

std::vector<Node*> HtmlEditor::TextNodes() {
  std::vector<Node*> out;
  EditCollectText(doc_.Body(), out);
  return out;
}

Position HtmlEditor::EnsureCaret() {
  Node* body = &doc_.Body();
  // The test reads through the node pointer, so it recognises a node that was detached but not one
  // that was destroyed. Code that destroys the caret's node has to move the caret first.
  auto valid = [&](const Position& p) {
    return p.node && p.node->kind == NodeKind::Text && IsInside(body, p.node) && !EditStructural(*p.node) &&
           p.offset <= p.node->text.size();
  };
  // One bad end resets both, so a half-valid selection collapses to the start of the first text.
  if (!valid(caret_) || !valid(anchor_)) {
    auto texts = TextNodes();
    if (texts.empty()) {
      // A body with no text gets an empty node, so that the caret has somewhere to stand and
      // typing has a target.
      texts.push_back(doc_.Body().Append(MakeText("")));
      doc_.StructureChanged();
    }
    Collapse({texts.front(), 0});
  }
  return caret_;
}

Position HtmlEditor::Start() {
  auto texts = TextNodes();
  if (texts.empty()) return EnsureCaret();
  return {texts.front(), 0};
}

Position HtmlEditor::End() {
  auto texts = TextNodes();
  if (texts.empty()) return EnsureCaret();
  return {texts.back(), texts.back()->text.size()};
}

// Strict order: equal positions give false. For different nodes, whichever turns up first in
// document order decides, at the cost of a walk over the text nodes.
bool HtmlEditor::Before(const Position& a, const Position& b) {
  if (a.node == b.node) return a.offset < b.offset;
  for (Node* t : TextNodes()) {
    if (t == a.node) return true;
    if (t == b.node) return false;
  }
  return false;
}

std::pair<Position, Position> HtmlEditor::Ordered() {
  EnsureCaret();
  return Before(caret_, anchor_) ? std::pair{caret_, anchor_} : std::pair{anchor_, caret_};
}

void HtmlEditor::SetCaret(Position p, bool extend) {
  // The position is stored first and checked after, so an unusable one ends up at the first text
  // with the selection gone. Ending the typing run gives the next character an undo step of its
  // own.
  caret_ = p;
  if (!extend) anchor_ = p;
  typingRun_ = false;
  EnsureCaret();
}

void HtmlEditor::SelectAll() {
  anchor_ = Start();
  caret_ = End();
  typingRun_ = false;
}

Node* HtmlEditor::BlockOf(Node* n) {
  // The search begins at the parent, so passing a block yields the block around it. A null node
  // yields the body.
  for (Node* p = n ? n->parent : nullptr; p; p = p->parent)
    if (IsBlockTag(p->name)) return p;
  return &doc_.Body();
}

HtmlEditor::Snapshot HtmlEditor::Take(bool textOnly) {
  Snapshot s;
  // The short form keeps one node's text instead of a copy of the tree. It can undo an edit only
  // if nothing but the text of the caret's node changes; the caret must be valid here.
  if (textOnly) {
    s.textPath = PathFrom(nullptr, caret_.node);
    s.text = caret_.node->text;
  } else {
    s.root = doc_.Root().Clone();
  }
  s.caretPath = PathFrom(nullptr, caret_.node);
  s.anchorPath = PathFrom(nullptr, anchor_.node);
  s.caretOffset = caret_.offset;
  s.anchorOffset = anchor_.offset;
  return s;
}

// The present state in the form of s, for the other stack.
HtmlEditor::Snapshot HtmlEditor::Mirror(const Snapshot& s) {
  if (s.root) return Take();
  // Take records the node the caret is in now, which may not be the one s describes, so path and
  // text are overwritten with those of s. Undo and redo then act on the same node.
  Snapshot m = Take(true);
  Node* n = FollowPath(doc_.Root(), s.textPath);
  m.textPath = s.textPath;
  m.text = n ? n->text : std::string();
  return m;
}

void HtmlEditor::Restore(Snapshot& s) {
  // A tree snapshot is used up here, as its root moves into the document. The caret paths are
  // followed only afterwards, since they must lead into the new tree.
  if (s.root) {
    doc_.ReplaceRoot(std::move(s.root));
  } else {
    Node* n = FollowPath(doc_.Root(), s.textPath);
    if (n && n->kind == NodeKind::Text) {
      n->text = s.text;
      doc_.SetTextDirty(n);
    } else {
      doc_.SetDirty();
    }
  }
  Node* c = FollowPath(doc_.Root(), s.caretPath);
  Node* a = FollowPath(doc_.Root(), s.anchorPath);
  // A path that leads to no text node becomes a null node, which EnsureCaret turns into the first
  // text.
  caret_ = {c && c->kind == NodeKind::Text ? c : nullptr, s.caretOffset};
  anchor_ = {a && a->kind == NodeKind::Text ? a : nullptr, s.anchorOffset};
  pending_.clear();
  typingRun_ = false;
  EnsureCaret();
}

void HtmlEditor::Checkpoint(bool typing, bool textOnly) {
  // A change that is more than text within one node ends a run whose snapshot holds only text.
  const bool textRun = !undo_.empty() && !undo_.back().root;
  // Typing "abc" records once, before the "a"; the next two characters find the run open and add
  // nothing, so one undo removes all three. A run begun with a full tree may take in later text
  // changes, because the tree holds that text as well.
  if (!(typing && typingRun_) || (!textOnly && textRun)) {
    EnsureCaret();
    undo_.push_back(Take(textOnly));
    // The oldest step is given up beyond 200, which bounds the memory held by tree copies.
    if (undo_.size() > 200) undo_.erase(undo_.begin());
  }
  // A new edit makes the undone states unreachable, even when it joins a running step.
  redo_.clear();
  typingRun_ = typing;
}

void HtmlEditor::Changed() { doc_.SetDirty(); }

void HtmlEditor::DeleteSelection() {
  if (!HasSelection()) return;
  auto [s, e] = Ordered();
  if (s.node == e.node) {
    s.node->text.erase(s.offset, e.offset - s.offset);
    Collapse(s);
    return;
  }
  // Both end nodes are trimmed and kept; only what lies between them is removed.
  s.node->text.erase(s.offset);
  e.node->text.erase(0, e.offset);
  std::vector<Node*> order;
  Preorder(doc_.Body(), order);
  const auto si = std::find(order.begin(), order.end(), s.node) - order.begin();
  const auto ei = std::find(order.begin(), order.end(), e.node) - order.begin();
  std::vector<Node*> doomed;
  for (auto i = si + 1; i < ei; ++i) {
    Node* n = order[static_cast<std::size_t>(i)];
    // An element that holds the end node must survive. With the selection from a paragraph into
    // the second item of a list, the list and that item stay and the first item goes.
    if (IsInside(n, e.node)) continue;
    // In document order a subtree follows its root directly, so comparing with the last doomed
    // node is enough. Only subtree tops are listed, because detaching one destroys all that is in
    // it.
    if (!doomed.empty() && IsInside(doomed.back(), n)) continue;
    doomed.push_back(n);
  }
  for (Node* n : doomed) n->Detach();
  Collapse(s);
  if (BlockOf(s.node) != BlockOf(e.node)) MergeBlocks(BlockOf(s.node), BlockOf(e.node));
  else Collapse(s);
  (void)e;
}

// Joins the line holding the caret's run that starts `from` to the line the caret ends: the
// inline run of `from` around the first text after the caret moves right after the caret's node.
void HtmlEditor::MergeBlocks(Node* into, Node* from) {
  (void)into;
  Node* left = caret_.node;
  Node* right = nullptr;
  // The caret's node is looked up among all nodes: a deletion may have left it as bare whitespace
  // in a list or table, which is no longer text a caret enters.
  std::vector<Node*> order;
  Preorder(doc_.Body(), order);
  auto it = std::find(order.begin(), order.end(), left);
  if (it == order.end()) return;
  // The first enterable text of `from` after the caret marks the run to move. Without such text
  // nothing is joined.
  for (++it; it != order.end(); ++it)
    if ((*it)->kind == NodeKind::Text && !EditStructural(**it) && BlockOf(*it) == from) {
      right = *it;
      break;
    }
  if (!right) return;
  // The run is taken from `from`, or from the inline element in it that also holds the caret's
  // line (a list inside a <b>): nothing that holds the caret moves, or the tree would loop.
  Node* top = right;
  while (top->parent != from && !IsInside(top->parent, left)) top = top->parent;
  Node* holder = top->parent;
  // Siblings that bound the run: block elements, which are lines of their own, and whatever
  // contains the caret's node.
  auto stays = [&](const Node* n) {
    return (n->kind == NodeKind::Element && IsBlockTag(n->name)) || IsInside(n, left);
  };
  std::size_t first = top->IndexInParent(), last = first;
  while (first > 0 && !stays(holder->children[first - 1].get())) --first;
  while (last + 1 < holder->children.size() && !stays(holder->children[last + 1].get())) ++last;
  std::vector<std::unique_ptr<Node>> run;
  // The index stays at `first`, as each detach moves the next sibling into that slot.
  for (std::size_t i = first; i <= last; ++i) run.push_back(holder->children[first]->Detach());
  Node* anchorAt = left;
  // The climb ends at a direct child of the caret's block, so the moved run lands beside an inline
  // element around the caret and does not take on its formatting.
  Node* leftBlock = BlockOf(left);
  while (anchorAt->parent != leftBlock) anchorAt = anchorAt->parent;
  std::size_t at = anchorAt->IndexInParent() + 1;
  for (auto& n : run) anchorAt->parent->Insert(at++, std::move(n));
  if (EditStructural(*left)) Collapse({right, 0});
  // A line left with nothing in it goes, and so do emptied lists around it.
  for (Node* n = from; n && !n->IsElement("body") && !IsInside(n, left);) {
    // Blank text alone counts as nothing, while any element, such as a picture, keeps the block.
    const bool empty = std::all_of(n->children.begin(), n->children.end(), [](const auto& c) {
      return c->kind == NodeKind::Text && c->text.find_first_not_of(" \t\r\n") == std::string::npos;
    });
    if (!empty) break;
    // The parent is read before the detach, which destroys n.
    Node* up = n->parent;
    n->Detach();
    n = up;
  }
}

void HtmlEditor::InsertText(std::string_view utf8) {
  EnsureCaret();
  // Waiting format elements are nested in order, the first outermost. With b and i waiting, typing
  // x between a and c gives a<b><i>x</i></b>c, and the caret goes inside the new text so that
  // further typing stays formatted.
  if (!pending_.empty()) {
    Node* t = caret_.node;
    auto rest = MakeText(t->text.substr(caret_.offset));
    t->text.erase(caret_.offset);
    std::unique_ptr<Node> chain;
    Node* inner = nullptr;
    for (auto& p : pending_) {
      if (!chain) {
        chain = std::move(p);
        inner = chain.get();
      } else {
        inner = inner->Append(std::move(p));
      }
    }
    pending_.clear();
    Node* text = inner->Append(MakeText(utf8));
    std::size_t at = t->IndexInParent() + 1;
    t->parent->Insert(at, std::move(chain));
    if (!rest->text.empty()) t->parent->Insert(at + 1, std::move(rest));
    Collapse({text, text->text.size()});
    return;
  }
  caret_.node->text.insert(caret_.offset, utf8);
  Collapse({caret_.node, caret_.offset + utf8.size()});
}

void HtmlEditor::InsertNodes(std::vector<std::unique_ptr<Node>> nodes) {
  DeleteSelection();
  EnsureCaret();
  Node* t = caret_.node;
  // The text after the caret becomes a node of its own behind the inserted ones, even when empty,
  // so the caret has a place there.
  auto rest = MakeText(t->text.substr(caret_.offset));
  t->text.erase(caret_.offset);
  std::size_t at = t->IndexInParent() + 1;
  for (auto& n : nodes) t->parent->Insert(at++, std::move(n));
  Node* r = t->parent->Insert(at, std::move(rest));
  Collapse({r, 0});
}

Node* HtmlEditor::EnsureBlock() {
  EnsureCaret();
  Node* block = BlockOf(caret_.node);
  if (!EditIsContainer(block)) return block;
  Node* top = caret_.node;
  while (top->parent != block) top = top->parent;
  std::size_t first = top->IndexInParent(), last = first;
  // Block siblings bound the line. In a body holding a, <b>c</b> and <p>d</p> with the caret in a,
  // the new div takes the first two and the paragraph stays outside.
  auto isBlock = [&](std::size_t i) {
    return block->children[i]->kind == NodeKind::Element && IsBlockTag(block->children[i]->name);
  };
  while (first > 0 && !isBlock(first - 1)) --first;
  while (last + 1 < block->children.size() && !isBlock(last + 1)) ++last;
  auto div = MakeElement("div");
  for (std::size_t i = first; i <= last; ++i) div->Append(block->children[first]->Detach());
  return block->Insert(first, std::move(div));
}

Node* HtmlEditor::ListItemOf(Node* n) {
  for (Node* p = n; p; p = p->parent)
    if (p->IsElement("li")) return p;
  return nullptr;
}

void HtmlEditor::SplitBlock() {
  DeleteSelection();
  Node* block = EnsureBlock();
  const bool inList = block->parent && (block->parent->IsElement("ul") || block->parent->IsElement("ol"));
  if (block->IsElement("li") && inList && InnerText(*block).empty() && !FindFirst(*block, "img")) {
    // An empty item ends the list: the items after it form a list of their own. (An item
    // outside any list, as malformed input leaves one, is split as a line.)
    Node* list = block->parent;
    Node* outer = list->parent;
    std::size_t at = list->IndexInParent() + 1;
    // Return in the empty middle item of a, empty, b gives a list with a, an empty line, and a
    // second list with b.
    auto tail = list->Clone(false);
    const std::size_t li = block->IndexInParent();
    while (list->children.size() > li + 1) tail->Append(list->children[li + 1]->Detach());
    // This destroys the caret's node; caret_ must not be read again until the Collapse below.
    block->Detach();
    auto line = MakeElement(outer->IsElement("li") ? "li" : "div");
    Node* text = line->Append(MakeText(""));
    // In a nested list the new line becomes an item of the outer list, right after the item that
    // held the inner one.
    if (outer->IsElement("li")) {
      Node* outerList = outer->parent;
      at = outer->IndexInParent() + 1;
      outer = outerList;
    }
    outer->Insert(at, std::move(line));
    if (!tail->children.empty()) outer->Insert(at + 1, std::move(tail));
    if (list->children.empty() ||
        std::all_of(list->children.begin(), list->children.end(), [](const auto& c) { return c->kind == NodeKind::Text; }))
      list->Detach();
    Collapse({text, 0});
    return;
  }
  Node* t = caret_.node;
  Node* cur = t->parent->Insert(t->IndexInParent() + 1, MakeText(t->text.substr(caret_.offset)));
  t->text.erase(caret_.offset);
  Node* rightText = cur;
  Node* parent = cur->parent;
  // Each round copies the parent without children, moves cur and what follows it into the copy,
  // and places the copy after the parent. <p><b>a|b</b>c</p> becomes
  // <p><b>a</b></p><p><b>b</b>c</p> in two rounds. Nodes are moved, not copied, so rightText stays
  // valid.
  while (true) {
    auto clone = parent->Clone(false);
    const std::size_t ci = cur->IndexInParent();
    while (parent->children.size() > ci) clone->Append(parent->children[ci]->Detach());
    Node* placed = parent->parent->Insert(parent->IndexInParent() + 1, std::move(clone));
    if (parent == block) break;
    cur = placed;
    parent = parent->parent;
  }
  Collapse({rightText, 0});
}

void HtmlEditor::Backspace() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  EnsureCaret();
  if (caret_.offset > 0) {
    const std::size_t p = EditPrevChar(caret_.node->text, caret_.offset);
    caret_.node->text.erase(p, caret_.offset - p);
    Collapse({caret_.node, p});
    return;
  }
  auto texts = TextNodes();
  auto it = std::find(texts.begin(), texts.end(), caret_.node);
  Node* block = BlockOf(caret_.node);
  while (it != texts.begin()) {
    Node* prev = *--it;
    if (BlockOf(prev) != block) {
      // At the start of an item that follows plain text, the item leaves its list first; only a
      // later press joins the lines.
      if (ListItemOf(caret_.node) && !ListItemOf(prev)) {
        Outdent();
        return;
      }
      Node* from = block;
      // MergeBlocks joins to the line the caret is in, so the caret has to move up before the
      // call.
      Collapse({prev, prev->text.size()});
      MergeBlocks(BlockOf(prev), from);
      return;
    }
    // Empty nodes on the same line are passed over, so the key removes a visible character.
    if (!prev->text.empty()) {
      const std::size_t p = EditPrevChar(prev->text, prev->text.size());
      prev->text.erase(p);
      Collapse({prev, p});
      return;
    }
  }
  // No earlier text exists; only a list item can still change.
  if (ListItemOf(caret_.node)) Outdent();
}

void HtmlEditor::DeleteForward() {
  if (HasSelection()) {
    DeleteSelection();
    return;
  }
  EnsureCaret();
  if (caret_.offset < caret_.node->text.size()) {
    caret_.node->text.erase(caret_.offset, EditNextChar(caret_.node->text, caret_.offset) - caret_.offset);
    anchor_ = caret_;
    return;
  }
  auto texts = TextNodes();
  auto it = std::find(texts.begin(), texts.end(), caret_.node);
  Node* block = BlockOf(caret_.node);
  for (++it; it != texts.end(); ++it) {
    Node* next = *it;
    // Nothing was left to delete on this line, so the following line is pulled up behind the
    // caret.
    if (BlockOf(next) != block) {
      MergeBlocks(block, BlockOf(next));
      return;
    }
    if (!next->text.empty()) {
      next->text.erase(0, EditNextChar(next->text, 0));
      return;
    }
  }
}

void HtmlEditor::MoveHorizontal(bool left, bool extend) {
  EnsureCaret();
  typingRun_ = false;
  // Without extending, an arrow key closes the selection at its own side and moves no further.
  if (HasSelection() && !extend) {
    auto [s, e] = Ordered();
    Collapse(left ? s : e);
    return;
  }
  Position p = caret_;
  const std::string& text = p.node->text;
  if (left && p.offset > 0) {
    p.offset = EditPrevChar(text, p.offset);
  } else if (!left && p.offset < text.size()) {
    p.offset = EditNextChar(text, p.offset);
  } else {
    auto texts = TextNodes();
    auto it = std::find(texts.begin(), texts.end(), p.node);
    Node* block = BlockOf(p.node);
    while (true) {
      if (left ? it == texts.begin() : it + 1 == texts.end()) break;
      Node* n = left ? *--it : *++it;
      if (BlockOf(n) != block) {
        // Crossing a line boundary is one step.
        p = {n, left ? n->text.size() : 0};
        break;
      }
      // The end of one node and the start of the next look like one place on a line. From "ab|"
      // followed by "cd", moving right therefore goes past the c.
      if (!n->text.empty()) {
        p = {n, left ? EditPrevChar(n->text, n->text.size()) : EditNextChar(n->text, 0)};
        break;
      }
    }
  }
  caret_ = p;
  if (!extend) anchor_ = p;
}

void HtmlEditor::MoveVertical(bool up, bool extend) {
  EnsureCaret();
  typingRun_ = false;
  auto texts = TextNodes();
  Node* block = BlockOf(caret_.node);
  // Lines here are whole blocks, not wrapped rows. The column counts characters from the block's
  // start across its text nodes.
  std::size_t column = 0;
  for (Node* t : texts) {
    if (BlockOf(t) != block) continue;
    if (t == caret_.node) {
      column += EditCharCount(t->text, caret_.offset);
      break;
    }
    column += EditCharCount(t->text, t->text.size());
  }
  auto it = std::find(texts.begin(), texts.end(), caret_.node);
  Node* target = nullptr;
  if (up) {
    while (it != texts.begin() && BlockOf(*(it - 1)) == block) --it;
    if (it != texts.begin()) target = BlockOf(*(it - 1));
  } else {
    while (it + 1 != texts.end() && BlockOf(*(it + 1)) == block) ++it;
    if (it + 1 != texts.end()) target = BlockOf(*(it + 1));
  }
  Position p;
  if (!target) {
    p = up ? Start() : End();
  } else {
    Node* last = nullptr;
    for (Node* t : texts) {
      if (BlockOf(t) != target) continue;
      last = t;
      const std::size_t n = EditCharCount(t->text, t->text.size());
      // With column 5 and texts "abc" and "defg", the first uses up 3 and the caret lands 2 into
      // the second. A shorter line leaves p unset and the caret goes to its end.
      if (column <= n) {
        p = {t, EditByteOfChar(t->text, column)};
        break;
      }
      column -= n;
    }
    if (!p.node) p = {last, last->text.size()};
  }
  caret_ = p;
  if (!extend) anchor_ = p;
}

void HtmlEditor::MoveLineEdge(bool home, bool extend) {
  EnsureCaret();
  typingRun_ = false;
  Node* block = BlockOf(caret_.node);
  Position p = caret_;
  bool seen = false;
  for (Node* t : TextNodes()) {
    if (BlockOf(t) != block) {
      if (seen) break;
      continue;
    }
    // Home keeps the first node of the block, while End is overwritten by each later one until
    // another block's text comes.
    if (home && !seen) p = {t, 0};
    if (!home) p = {t, t->text.size()};
    seen = true;
  }
  caret_ = p;
  if (!extend) anchor_ = p;
}

void HtmlEditor::AutoLink() {
  Node* t = caret_.node;
  for (Node* p = t; p; p = p->parent)
    if (p->IsElement("a")) return;
  const std::string& s = t->text;
  std::size_t start = caret_.offset;
  while (start > 0 && s[start - 1] != ' ' && static_cast<unsigned char>(s[start - 1]) != 0xA0 && s[start - 1] != '\t') --start;
  const std::string word = s.substr(start, caret_.offset - start);
  std::string href;
  for (std::string_view scheme : {"http://", "https://", "ftp://", "mailto:", "file://"})
    if (word.size() > scheme.size() && word.compare(0, scheme.size(), scheme) == 0) href = word;
  if (href.empty() && word.size() > 4 && word.compare(0, 4, "www.") == 0) href = "http://" + word;
  if (href.empty()) return;
  auto link = MakeElement("a");
  link->SetAttr("href", href);
  link->Append(MakeText(word));
  // The tail is copied before the erase below, because s refers to the same string. The caret ends
  // up in that tail, outside the link.
  auto rest = MakeText(s.substr(caret_.offset));
  t->text.erase(start);
  std::size_t at = t->IndexInParent() + 1;
  t->parent->Insert(at, std::move(link));
  Node* r = t->parent->Insert(at + 1, std::move(rest));
  Collapse({r, 0});
}

bool HtmlEditor::Char(char32_t ch) {
  if (!Editable() || ch < 0x20 || ch == 0x7F || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return false;
  EnsureCaret();
  // Taken before the deletion and the insertion, which change both conditions.
  const bool plain = !HasSelection() && pending_.empty();
  // A space may build a link, which alters the tree, so it needs the full snapshot.
  Checkpoint(true, plain && !(autoUrl_ && ch == ' '));
  DeleteSelection();
  Node* const before = caret_.node;
  if (autoUrl_ && ch == ' ') AutoLink();
  InsertText(EditUtf8(ch));
  // Still in the same node with nothing deleted or linked: only its text changed.
  if (plain && caret_.node == before) doc_.SetTextDirty(caret_.node);
  else Changed();
  return true;
}

void HtmlEditor::Type(std::string_view utf8) {
  // Newlines and tabs take the path of their keys and so form undo steps of their own. Carriage
  // returns are dropped, which makes CR LF a single line break.
  const std::u16string wide = win32::Utf8ToUtf16(utf8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < wide.size()) c = 0x10000 + ((c - 0xD800) << 10) + (wide[++i] - 0xDC00);
    if (c == '\n') KeyDown(VK_RETURN);
    else if (c == '\t') KeyDown(VK_TAB);
    else if (c != '\r') Char(c);
  }
}

bool HtmlEditor::KeyDown(int vk, bool shift, bool ctrl) {
  if (ctrl) {
    // Shortcuts are handled before the Editable test, and so are the movement keys below. A key
    // without an entry, or a command that does not return S_OK, gives false.
    static const std::unordered_map<int, unsigned> kKeys = {
        {'B', IDM_BOLD}, {'I', IDM_ITALIC}, {'U', IDM_UNDERLINE}, {'Z', IDM_UNDO}, {'Y', IDM_REDO},
        {'A', IDM_SELECTALL}, {'C', IDM_COPY}, {'X', IDM_CUT}, {'V', IDM_PASTE}};
    auto it = kKeys.find(vk);
    return it != kKeys.end() && ExecCommand(it->second) == S_OK;
  }
  switch (vk) {
    case VK_LEFT: MoveHorizontal(true, shift); return true;
    case VK_RIGHT: MoveHorizontal(false, shift); return true;
    case VK_UP: MoveVertical(true, shift); return true;
    case VK_DOWN: MoveVertical(false, shift); return true;
    case VK_HOME: MoveLineEdge(true, shift); return true;
    case VK_END: MoveLineEdge(false, shift); return true;
    default: break;
  }
  if (!Editable()) return false;
  Node* textOnly = nullptr;  // the node when the key changes only its text
  switch (vk) {
    case VK_RETURN:
      // One snapshot covers both the link and the split, so a single undo reverts the two.
      Checkpoint();
      EnsureCaret();
      if (autoUrl_ && !HasSelection()) AutoLink();
      SplitBlock();
      break;
    case VK_BACK:
      EnsureCaret();
      // Decided before the deletion, which can move the caret. Away from the node's start only its
      // own text shrinks, so the short snapshot is enough.
      if (!HasSelection() && caret_.offset > 0) textOnly = caret_.node;
      Checkpoint(false, textOnly != nullptr);
      Backspace();
      break;
    case VK_DELETE:
      EnsureCaret();
      if (!HasSelection() && caret_.offset < caret_.node->text.size()) textOnly = caret_.node;
      Checkpoint(false, textOnly != nullptr);
      DeleteForward();
      break;
    case VK_TAB:
      Checkpoint();
      DeleteSelection();
      // No-break spaces keep their width in the layout, where ordinary spaces would collapse into
      // one.
      InsertText("\u00A0\u00A0\u00A0");
      break;
    default:
      return false;
  }
  typingRun_ = false;
  if (textOnly) doc_.SetTextDirty(textOnly);
  else Changed();
  return true;
}

}  // namespace htmlhost
