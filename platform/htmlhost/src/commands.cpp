// The editing commands by id and their status, the selection's text range and the clipboard.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "edit_tree.h"
#include "htmlhost/editor.h"
#include "win32/clipboard.h"
#include "win32/globalmem.h"
#include "win32/utf.h"

namespace htmlhost {

namespace {

// Runs the editing commands on the document's node tree. ExecCommand first asks QueryStatus
// whether an id is known and enabled; commands that change the tree then take a Checkpoint, edit,
// and finish with Changed, or drop the checkpoint when they fail. Inline formatting works on whole
// text nodes, so a selection is split at its ends first, while a format chosen with nothing
// selected waits in pending_. Copying goes out through SelectionHtml, which trims a cloned
// subtree, and pasted data of either format comes in through PasteHtml.
bool CmdHasTag(const Node* n, std::string_view tag, std::string_view alias) {
  return n->kind == NodeKind::Element && (n->name == tag || (!alias.empty() && n->name == alias));
}

// Splits the selection's end text nodes so that it covers whole text nodes; returns those nodes
// (empty ones left out) and selects them.
std::vector<Node*> CmdSplitToWhole(Position s, Position e, const std::vector<Node*>& texts) {
  std::vector<Node*> out;
  // With both ends in one node, that node keeps the selected middle and the rest moves to new
  // siblings: "abcdef" with offsets 2 and 4 becomes "ab", "cd", "ef". Both outer pieces are copied
  // before the text is overwritten.
  if (s.node == e.node) {
    Node* t = s.node;
    const std::string left = t->text.substr(0, s.offset), right = t->text.substr(e.offset);
    t->text = t->text.substr(s.offset, e.offset - s.offset);
    if (!left.empty()) t->parent->Insert(t->IndexInParent(), MakeText(left));
    // The index is looked up again because an inserted left piece has pushed t one place along.
    if (!right.empty()) t->parent->Insert(t->IndexInParent() + 1, MakeText(right));
    out.push_back(t);
    return out;
  }
  if (s.offset > 0) {
    s.node->parent->Insert(s.node->IndexInParent(), MakeText(s.node->text.substr(0, s.offset)));
    s.node->text.erase(0, s.offset);
  }
  if (e.offset < e.node->text.size()) {
    e.node->parent->Insert(e.node->IndexInParent() + 1, MakeText(e.node->text.substr(e.offset)));
    e.node->text.erase(e.offset);
  }
  // texts was collected before the splits, so the pieces cut off are not in it, and the two end
  // nodes now hold just their selected parts.
  bool in = false;
  for (Node* t : texts) {
    if (t == s.node) in = true;
    if (in && !t->text.empty()) out.push_back(t);
    if (t == e.node) break;
  }
  return out;
}

// Ids answered false here stay usable in a read-only document or outside design mode. An id not
// listed counts as editing, so a new command is locked there until it is added.
bool CmdIsEditing(unsigned id) {
  switch (id) {
    case IDM_COPY:
    case IDM_SELECTALL:
    case IDM_FIND:
    case IDM_AUTOURLDETECT_MODE:
      return false;
    default:
      return true;
  }
}

// QueryStatus answers 0 for an id missing from this table and ExecCommand then refuses it, so a
// new command needs an entry here as well as its case.
constexpr unsigned kCmdIds[] = {IDM_COPY, IDM_CUT, IDM_FONTNAME, IDM_FONTSIZE, IDM_PASTE, IDM_REDO, IDM_SELECTALL,
                                IDM_UNDO, IDM_BOLD, IDM_FORECOLOR, IDM_ITALIC, IDM_JUSTIFYCENTER, IDM_JUSTIFYLEFT,
                                IDM_JUSTIFYRIGHT, IDM_UNDERLINE, IDM_FIND, IDM_FONT, IDM_PASTESPECIAL, IDM_REPLACE,
                                IDM_IMAGE, IDM_ORDERLIST, IDM_UNORDERLIST, IDM_INDENT, IDM_OUTDENT,
                                IDM_JUSTIFYFULL, IDM_AUTOURLDETECT_MODE};

UINT CmdHtmlFormat() { return RegisterClipboardFormatA("HTML Format"); }

bool CmdSetClipboard(UINT format, const void* data, std::size_t size) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!h) return false;
  void* p = GlobalLock(h);
  std::memcpy(p, data, size);
  GlobalUnlock(h);
  // After success the system owns the memory and it must not be freed here; after a failure it
  // still belongs to this function.
  if (!SetClipboardData(format, h)) {
    GlobalFree(h);
    return false;
  }
  return true;
}

// Needs the clipboard open. The handle stays the clipboard's, so it is unlocked but not freed.
// GlobalSize may exceed the size first asked for, which is why Paste cuts the result at its
// terminator.
std::optional<std::string> CmdGetClipboard(UINT format) {
  HANDLE h = GetClipboardData(format);
  if (!h) return std::nullopt;
  const auto* p = static_cast<const char*>(GlobalLock(h));
  if (!p) return std::nullopt;
  std::string bytes(p, GlobalSize(h));
  GlobalUnlock(h);
  return bytes;
}

}  // namespace

// Changes the tree as well as reading it: the end nodes are split. When text was selected, the
// selection is set again to run from the first node to the last, so a backward one comes out
// forward and a further format can be applied to the same text.
std::vector<Node*> HtmlEditor::SelectedTextNodes() {
  auto [s, e] = Ordered();
  auto texts = TextNodes();
  auto nodes = CmdSplitToWhole(s, e, texts);
  if (!nodes.empty()) {
    anchor_ = {nodes.front(), 0};
    caret_ = {nodes.back(), nodes.back()->text.size()};
  } else {
    Collapse(s);
  }
  return nodes;
}

// Without a selection the element is only queued in pending_, and the tree stays as it is. With
// one, each selected text node gets a wrapper of its own, so no wrapper ever crosses a block
// boundary.
void HtmlEditor::ApplyInline(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& attrs) {
  if (!HasSelection()) {
    auto e = MakeElement(tag);
    e->attrs = attrs;
    pending_.push_back(std::move(e));
    return;
  }
  for (Node* t : SelectedTextNodes()) {
    Node* p = t->parent;
    // A font element holding just this text takes the new attributes itself: text that has a face
    // and is given a colour ends up in one element with both, not in two nested ones.
    if (p->IsElement(tag) && p->children.size() == 1 && tag == "font") {
      for (const auto& [k, v] : attrs) p->SetAttr(k, v);
      continue;
    }
    auto e = MakeElement(tag);
    e->attrs = attrs;
    // The index has to be read before Detach, while t still has its parent; the wrapper then goes
    // into the slot t left.
    const std::size_t at = t->IndexInParent();
    auto owned = t->Detach();
    Node* placed = p->Insert(at, std::move(e));
    placed->Append(std::move(owned));
  }
}

bool HtmlEditor::Latched(std::string_view tag, std::string_view alias) {
  for (const auto& p : pending_)
    if (CmdHasTag(p.get(), tag, alias)) return true;
  // Just the start of the selection is judged, so a selection that begins in bold and runs on into
  // plain text counts as bold, and toggling removes the format.
  Position at = Ordered().first;
  for (Node* n = at.node; n && !n->IsElement("body"); n = n->parent)
    if (CmdHasTag(n, tag, alias)) return true;
  return false;
}

void HtmlEditor::ToggleInline(std::string_view tag, std::string_view alias) {
  if (!Latched(tag, alias)) {
    ApplyInline(tag, {});
    return;
  }
  const auto before = pending_.size();
  std::erase_if(pending_, [&](const auto& p) { return CmdHasTag(p.get(), tag, alias); });
  // The format was still waiting for typed text, so taking it out of the queue is the whole job:
  // choosing bold twice before typing leaves the tree alone.
  if (pending_.size() != before) return;
  std::vector<Node*> nodes;
  if (HasSelection()) {
    nodes = SelectedTextNodes();
  } else {
    // Nothing selected: an empty text at the caret comes out of the formatting, for what is typed.
    Node* t = caret_.node;
    // Both inserts use this same index, the tail first and the empty node second, which pushes the
    // tail along. With the caret between "ab" and "cd" the result is "ab", an empty node, "cd".
    const std::size_t at = t->IndexInParent() + 1;
    if (caret_.offset < t->text.size()) t->parent->Insert(at, MakeText(t->text.substr(caret_.offset)));
    t->text.erase(caret_.offset);
    Node* fresh = t->parent->Insert(at, MakeText(""));
    Collapse({fresh, 0});
    nodes.push_back(fresh);
  }
  for (Node* t : nodes) {
    // Formats can be nested, such as b inside strong, so the climb is repeated until no matching
    // element is left between the text and its block. branch ends up as the child of the match
    // that contains t, the part to be lifted out.
    while (true) {
      Node* branch = t;
      Node* a = t->parent;
      while (a && !IsBlockTag(a->name) && !CmdHasTag(a, tag, alias)) {
        branch = a;
        a = a->parent;
      }
      if (!a || IsBlockTag(a->name)) break;
      LiftOutOfAncestor(a, branch);
    }
  }
  if (!nodes.empty() && HasSelection()) {
    anchor_ = {nodes.front(), 0};
    caret_ = {nodes.back(), nodes.back()->text.size()};
  }
}

// BlockOf's result is used without a test, so a caret must be in place; QueryStatus calls
// EnsureCaret before coming here.
std::string HtmlEditor::BlockAlign() {
  Node* b = BlockOf(Ordered().first.node);
  const std::string* a = b->Attr("align");
  return a ? *a : std::string();
}

void HtmlEditor::Justify(std::string_view how) {
  Node* block = EnsureBlock();
  // Left is stored as no attribute at all, which QueryStatus reads back as left-aligned.
  if (how == "left") block->RemoveAttr("align");
  else block->SetAttr("align", how);
}

void HtmlEditor::ToggleList(std::string_view tag) {
  EnsureCaret();
  if (Node* li = ListItemOf(caret_.node); li && (li->parent->IsElement("ul") || li->parent->IsElement("ol"))) {
    Node* list = li->parent;
    // Changing between bulleted and numbered only renames the list element, so items, nesting and
    // caret stay as they are.
    if (list->name != tag) {
      list->name = tag;
      return;
    }
    // The list goes: each item becomes a line of its own.
    Node* outer = list->parent;
    // Items go in from the list's old index upward, which keeps their order. The nodes are moved,
    // not copied, so a caret inside an item still points at live text.
    std::size_t at = list->IndexInParent();
    auto owned = list->Detach();
    for (auto& c : owned->children) {
      if (c->kind == NodeKind::Text) continue;
      if (c->IsElement("li")) c->name = "div";
      outer->Insert(at++, std::move(c));
    }
    return;
  }
  Node* block = EnsureBlock();
  Node* parent = block->parent;
  const std::size_t at = block->IndexInParent();
  auto item = block->Detach();
  // The block itself becomes the item by a change of name, keeping its children; its attributes,
  // such as align, are dropped.
  item->name = "li";
  item->attrs.clear();
  // A list of the same kind directly before the block takes the item in, so turning two successive
  // paragraphs into items gives one list of two rather than two lists.
  if (at > 0 && parent->children[at - 1]->IsElement(tag)) {
    parent->children[at - 1]->Append(std::move(item));
    return;
  }
  auto list = MakeElement(tag);
  list->Append(std::move(item));
  parent->Insert(at, std::move(list));
}

void HtmlEditor::Indent() {
  EnsureCaret();
  if (Node* li = ListItemOf(caret_.node); li && li->IndexInParent() > 0) {
    Node* list = li->parent;
    Node* prev = nullptr;
    // Counts down from the item before this one to the nearest li, stepping over text or comments
    // between items. Testing i before the decrement lets the unsigned index stop at 0 without
    // wrapping.
    for (std::size_t i = li->IndexInParent(); i-- > 0;)
      if (list->children[i]->IsElement("li")) {
        prev = list->children[i].get();
        break;
      }
    if (prev) {
      // A list of the same kind that already ends the previous item is reused: indenting b and
      // then c below a puts both in one nested list under a.
      Node* nested = !prev->children.empty() && prev->children.back()->IsElement(list->name) ? prev->children.back().get()
                                                                                            : prev->Append(MakeElement(list->name));
      nested->Append(li->Detach());
      return;
    }
  }
  Node* block = EnsureBlock();
  // A first item has no earlier one to nest under, so the whole list is quoted; a blockquote
  // around the item alone would stand between the list and its li.
  if (block->IsElement("li")) block = block->parent;
  Node* parent = block->parent;
  const std::size_t at = block->IndexInParent();
  auto quote = MakeElement("blockquote");
  quote->Append(block->Detach());
  parent->Insert(at, std::move(quote));
}

void HtmlEditor::Outdent() {
  EnsureCaret();
  if (Node* li = ListItemOf(caret_.node)) {
    Node* list = li->parent;
    Node* outer = list->parent;
    if (outer && outer->IsElement("li")) {
      Node* outerList = outer->parent;
      // The item moves to just after the one that held its list. Later items of the nested list
      // stay where they are, and a list left empty is destroyed, as Detach's result is discarded.
      outerList->Insert(outer->IndexInParent() + 1, li->Detach());
      if (list->children.empty()) list->Detach();
      return;
    }
    if (outer && (list->IsElement("ul") || list->IsElement("ol"))) {
      std::size_t at = list->IndexInParent() + 1;
      // Leaving an outermost list splits it in two: with items a, b, c and the caret in b, the
      // list keeps a, b becomes a div, and a shallow clone with the same attributes takes c. The
      // tail is moved out first, while i still marks b's place.
      auto tail = list->Clone(false);
      const std::size_t i = li->IndexInParent();
      while (list->children.size() > i + 1) tail->Append(list->children[i + 1]->Detach());
      auto item = li->Detach();
      item->name = "div";
      outer->Insert(at, std::move(item));
      if (!tail->children.empty()) outer->Insert(at + 1, std::move(tail));
      if (list->children.empty()) list->Detach();
      return;
    }
  }
  // Outside a list item, the innermost blockquote is dissolved and its children take its place in
  // order; an outer quote needs another Outdent.
  for (Node* q = caret_.node; q; q = q->parent)
    if (q->IsElement("blockquote")) {
      Node* outer = q->parent;
      std::size_t at = q->IndexInParent();
      auto owned = q->Detach();
      for (auto& c : owned->children) outer->Insert(at++, std::move(c));
      return;
    }
}

std::string HtmlEditor::CommandValue(unsigned id) {
  const char* key = id == IDM_FONTNAME ? "face" : id == IDM_FONTSIZE ? "size" : id == IDM_FORECOLOR ? "color" : nullptr;
  if (!key) return {};
  // Searched from the newest entry back, so of two colours chosen before typing the later one is
  // reported. Waiting formats also win over the elements around the caret.
  for (auto it = pending_.rbegin(); it != pending_.rend(); ++it)
    if (const std::string* v = (*it)->Attr(key)) return *v;
  for (Node* n = Ordered().first.node; n && !n->IsElement("body"); n = n->parent)
    if (n->IsElement("font"))
      if (const std::string* v = n->Attr(key)) return *v;
  return {};
}

unsigned HtmlEditor::QueryStatus(unsigned id) {
  if (std::find(std::begin(kCmdIds), std::end(kCmdIds), id) == std::end(kCmdIds)) return 0;
  EnsureCaret();
  unsigned f = OLECMDF_SUPPORTED;
  bool enabled = !CmdIsEditing(id) || Editable();
  switch (id) {
    case IDM_COPY:
    case IDM_CUT:
      enabled = enabled && HasSelection();
      break;
    case IDM_PASTE:
    case IDM_PASTESPECIAL:
      enabled = enabled && (IsClipboardFormatAvailable(CF_UNICODETEXT) || IsClipboardFormatAvailable(CmdHtmlFormat()));
      break;
    case IDM_UNDO: enabled = enabled && CanUndo(); break;
    case IDM_REDO: enabled = enabled && CanRedo(); break;
    // Enabled inside a quote or a list item at any depth, the two things Outdent can undo.
    case IDM_OUTDENT: {
      bool quoted = false;
      for (Node* n = caret_.node; n; n = n->parent) quoted = quoted || n->IsElement("blockquote") || n->IsElement("li");
      enabled = enabled && quoted;
      break;
    }
    default: break;
  }
  if (enabled) f |= OLECMDF_ENABLED;
  bool latched = false;
  switch (id) {
    case IDM_BOLD: latched = Latched("b", "strong"); break;
    case IDM_ITALIC: latched = Latched("i", "em"); break;
    case IDM_UNDERLINE: latched = Latched("u", ""); break;
    case IDM_JUSTIFYLEFT: latched = BlockAlign().empty() || BlockAlign() == "left"; break;
    case IDM_JUSTIFYCENTER: latched = BlockAlign() == "center"; break;
    case IDM_JUSTIFYRIGHT: latched = BlockAlign() == "right"; break;
    case IDM_JUSTIFYFULL: latched = BlockAlign() == "justify"; break;
    case IDM_ORDERLIST:
    case IDM_UNORDERLIST: {
      Node* li = ListItemOf(caret_.node);
      latched = li && li->parent->IsElement(id == IDM_ORDERLIST ? "ol" : "ul");
      break;
    }
    case IDM_AUTOURLDETECT_MODE: latched = autoUrl_; break;
    default: break;
  }
  if (latched) f |= OLECMDF_LATCHED;
  return f;
}

HRESULT HtmlEditor::ExecCommand(unsigned id, std::string_view in, std::string* out) {
  const unsigned status = QueryStatus(id);
  if (!(status & OLECMDF_SUPPORTED)) return OLECMDERR_E_NOTSUPPORTED;
  if (!(status & OLECMDF_ENABLED)) return OLECMDERR_E_DISABLED;
  switch (id) {
    case IDM_COPY: return Copy() ? S_OK : E_FAIL;
    case IDM_CUT: return Cut() ? S_OK : E_FAIL;
    case IDM_PASTE: return Paste(true) ? S_OK : E_FAIL;
    case IDM_PASTESPECIAL: {
      auto choice = dialogs_.pasteSpecial ? dialogs_.pasteSpecial() : std::nullopt;
      if (!choice) return OLECMDERR_E_CANCELED;
      return Paste(*choice) ? S_OK : E_FAIL;
    }
    case IDM_SELECTALL: SelectAll(); return S_OK;
    case IDM_UNDO: {
      // The current state must be saved for redo before Restore overwrites it. The stack is known
      // to hold an entry, because QueryStatus enables undo only when CanUndo is true; redo below
      // works the same way.
      redo_.push_back(Mirror(undo_.back()));
      Restore(undo_.back());
      undo_.pop_back();
      return S_OK;
    }
    case IDM_REDO: {
      undo_.push_back(Mirror(redo_.back()));
      Restore(redo_.back());
      redo_.pop_back();
      return S_OK;
    }
    // Everything except "0" and "false" turns detection on, including an empty argument.
    case IDM_AUTOURLDETECT_MODE: autoUrl_ = in != "0" && in != "false"; return S_OK;
    case IDM_FIND: {
      auto r = dialogs_.find ? dialogs_.find(false) : std::nullopt;
      if (!r || r->what.empty()) return OLECMDERR_E_CANCELED;
      return FindNext(*r) ? S_OK : S_FALSE;
    }
    case IDM_REPLACE: {
      auto r = dialogs_.find ? dialogs_.find(true) : std::nullopt;
      if (!r || r->what.empty()) return OLECMDERR_E_CANCELED;
      Checkpoint();
      int replaced = 0;
      // FindNext searches from the selection's end, so the selection is collapsed to its start
      // first. If a find has selected a match at 4 to 7, this replaces that match instead of
      // skipping to the next.
      if (!r->replaceAll) Collapse(Ordered().first);
      else Collapse(Start());
      while (FindNext(*r)) {
        InsertNodes({});
        InsertText(r->with);
        ++replaced;
        if (!r->replaceAll) break;
      }
      if (replaced) Changed();
      if (out) *out = std::to_string(replaced);
      return replaced ? S_OK : S_FALSE;
    }
    default: break;
  }
  // Commands that change the document.
  Checkpoint();
  HRESULT hr = S_OK;
  switch (id) {
    case IDM_BOLD: ToggleInline("b", "strong"); break;
    case IDM_ITALIC: ToggleInline("i", "em"); break;
    case IDM_UNDERLINE: ToggleInline("u", ""); break;
    case IDM_JUSTIFYLEFT: Justify("left"); break;
    case IDM_JUSTIFYCENTER: Justify("center"); break;
    case IDM_JUSTIFYRIGHT: Justify("right"); break;
    case IDM_JUSTIFYFULL: Justify("justify"); break;
    case IDM_ORDERLIST: ToggleList("ol"); break;
    case IDM_UNORDERLIST: ToggleList("ul"); break;
    case IDM_INDENT: Indent(); break;
    case IDM_OUTDENT: Outdent(); break;
    case IDM_FONTNAME:
      if (in.empty()) hr = E_INVALIDARG;
      else ApplyInline("font", {{"face", std::string(in)}});
      break;
    case IDM_FONTSIZE:
      if (in.size() != 1 || in[0] < '1' || in[0] > '7') hr = E_INVALIDARG;
      else ApplyInline("font", {{"size", std::string(in)}});
      break;
    case IDM_FORECOLOR:
      if (in.empty()) hr = E_INVALIDARG;
      else ApplyInline("font", {{"color", std::string(in)}});
      break;
    case IDM_IMAGE: {
      auto src = dialogs_.picture ? dialogs_.picture() : std::nullopt;
      if (!src || src->empty()) {
        hr = OLECMDERR_E_CANCELED;
        break;
      }
      auto img = MakeElement("img");
      img->SetAttr("src", *src);
      // Filled with push_back because an initialiser list would have to copy the unique_ptr, which
      // cannot be copied.
      std::vector<std::unique_ptr<Node>> nodes;
      nodes.push_back(std::move(img));
      InsertNodes(std::move(nodes));
      break;
    }
    case IDM_FONT: {
      FontRequest now;
      now.face = CommandValue(IDM_FONTNAME);
      now.colour = CommandValue(IDM_FORECOLOR);
      now.size = CommandValue(IDM_FONTSIZE).empty() ? 0 : CommandValue(IDM_FONTSIZE)[0] - '0';
      now.bold = Latched("b", "strong");
      now.italic = Latched("i", "em");
      now.underline = Latched("u", "");
      auto r = dialogs_.font ? dialogs_.font(now) : std::nullopt;
      if (!r) {
        hr = OLECMDERR_E_CANCELED;
        break;
      }
      std::vector<std::pair<std::string, std::string>> attrs;
      if (!r->face.empty()) attrs.emplace_back("face", r->face);
      if (r->size >= 1 && r->size <= 7) attrs.emplace_back("size", std::to_string(r->size));
      if (!r->colour.empty()) attrs.emplace_back("color", r->colour);
      if (!attrs.empty()) ApplyInline("font", attrs);
      // Toggling reverses the present state, so it runs only where the answer differs from what
      // the dialog was given; otherwise bold left ticked would be switched off.
      if (r->bold != now.bold) ToggleInline("b", "strong");
      if (r->italic != now.italic) ToggleInline("i", "em");
      if (r->underline != now.underline) ToggleInline("u", "");
      break;
    }
    default: hr = OLECMDERR_E_NOTSUPPORTED; break;
  }
  if (hr != S_OK) {
    // The checkpoint is dropped without being restored, so a case above must set an error before
    // it touches the tree. A font size of "8" fails this way and leaves no undo step.
    undo_.pop_back();
    return hr;
  }
  typingRun_ = false;
  Changed();
  return S_OK;
}

// Searches from the selection's end to the end of the body without wrapping, so repeated calls
// step through the matches: in "cat cat" the first is 0 to 3, the next 4 to 7. A match must lie
// within one text node, so a word partly in bold is not found.
bool HtmlEditor::FindNext(const FindRequest& r) {
  auto fold = [&](std::string s) {
    if (!r.matchCase)
      for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Folding replaces byte by byte and never changes the length, so an offset found in folded text
  // is valid in the original.
  const std::string what = fold(r.what);
  const Position from = Ordered().second;
  bool started = false;
  for (Node* t : TextNodes()) {
    if (t == from.node) started = true;
    if (!started) continue;
    const std::size_t begin = t == from.node ? from.offset : 0;
    const std::size_t at = fold(t->text).find(what, begin);
    if (at != std::string::npos) {
      anchor_ = {t, at};
      caret_ = {t, at + what.size()};
      return true;
    }
  }
  return false;
}

// The selection as a fragment: the common ancestor copied, everything outside the range cut off.
std::string HtmlEditor::SelectionHtml() {
  if (!HasSelection()) return {};
  auto [s, e] = Ordered();
  if (s.node == e.node) return EscapeText(s.node->text.substr(s.offset, e.offset - s.offset), false);
  Node* common = s.node->parent;
  while (!IsInside(common, e.node)) common = common->parent;
  // Trimming is done on a clone, and paths find the two end nodes in it, so the document is
  // untouched. In a paragraph of "ab", bold "cd" and "ef", selecting from after a to before f
  // leaves "b", bold "cd" and "e".
  auto copy = common->Clone();
  Node* cs = FollowPath(*copy, PathFrom(common, s.node));
  Node* ce = FollowPath(*copy, PathFrom(common, e.node));
  cs->text.erase(0, s.offset);
  ce->text.erase(e.offset);
  std::vector<Node*> order;
  Preorder(*copy, order);
  const auto si = std::find(order.begin(), order.end(), cs) - order.begin();
  const auto ei = std::find(order.begin(), order.end(), ce) - order.begin();
  std::vector<Node*> cut;
  for (std::ptrdiff_t i = 1; i < static_cast<std::ptrdiff_t>(order.size()); ++i) {
    Node* n = order[static_cast<std::size_t>(i)];
    const bool outside = (i < si && !IsInside(n, cs)) || (i > ei && !IsInside(n, ce));
    // Only the topmost node of an outside subtree is listed. Detaching destroys it together with
    // its descendants, so a descendant listed as well would be a dangling pointer in the loop
    // below.
    if (outside && (cut.empty() || !IsInside(cut.back(), n))) cut.push_back(n);
  }
  for (Node* n : cut) n->Detach();
  // An inline common ancestor is written with its own tag so that its formatting survives; for a
  // block only the contents are wanted.
  return IsBlockTag(copy->name) ? SerializeChildren(*copy) : Serialize(*copy);
}

// Goes through the HTML form and a fresh parse so that InnerText sees a self-contained tree and
// applies its usual white space and line break rules to the selected part.
std::string HtmlEditor::SelectionText() {
  if (!HasSelection()) return {};
  auto nodes = ParseFragment(SelectionHtml());
  auto holder = MakeElement("div");
  for (auto& n : nodes) holder->Append(std::move(n));
  return InnerText(*holder);
}

// Only read-only stops this call; design mode is checked by Paste, not here.
bool HtmlEditor::PasteHtml(std::string_view html) {
  if (readOnly_) return false;
  Checkpoint();
  InsertNodes(ParseFragment(html));
  typingRun_ = false;
  Changed();
  return true;
}

std::string HtmlEditor::MakeClipboardHtml(std::string_view fragment) {
  const std::string head = "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
  const std::string pre = "<html><body>\r\n<!--StartFragment-->";
  const std::string post = "<!--EndFragment-->\r\n</body></html>";
  // The fixed digit count lets the header state byte offsets that include its own length. For the
  // fragment "abc" the header is 105 bytes, the fragment runs from 139 to 142 and the block ends
  // at 176.
  const std::size_t headLen = head.size() - 4 * 6 + 4 * 10;  // each "%010zu" becomes ten digits
  char buf[256];
  std::snprintf(buf, sizeof buf, head.c_str(), headLen, headLen + pre.size() + fragment.size() + post.size(),
                headLen + pre.size(), headLen + pre.size() + fragment.size());
  return std::string(buf) + pre + std::string(fragment) + post;
}

std::optional<std::string> HtmlEditor::ClipboardHtmlFragment(std::string_view block) {
  auto number = [&](std::string_view key) -> std::optional<std::size_t> {
    const auto at = block.find(key);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t v = 0, i = at + key.size();
    bool any = false;
    // Stops once the value reaches the block's size, so a long run of digits cannot overflow.
    for (; i < block.size() && block[i] >= '0' && block[i] <= '9' && v < block.size(); ++i, any = true)
      v = v * 10 + static_cast<std::size_t>(block[i] - '0');
    if (!any) return std::nullopt;
    return v;
  };
  const auto start = number("StartFragment:"), end = number("EndFragment:");
  if (start && end && *start <= *end && *end <= block.size()) return std::string(block.substr(*start, *end - *start));
  // Offsets that are absent, reversed or beyond the block are ignored, and the marker comments are
  // used to find the fragment instead.
  const auto a = block.find("<!--StartFragment-->"), b = block.find("<!--EndFragment-->");
  if (a != std::string_view::npos && b != std::string_view::npos && a < b) {
    const std::size_t from = a + std::strlen("<!--StartFragment-->");
    return std::string(block.substr(from, b - from));
  }
  return std::nullopt;
}

bool HtmlEditor::Copy() {
  if (!HasSelection() || !OpenClipboard(nullptr)) return false;
  EmptyClipboard();
  std::u16string text = win32::Utf8ToUtf16(SelectionText());
  // The terminators are stored with the data, because a reader cannot rely on the memory block's
  // size to find the end.
  text.push_back(0);
  std::string html = MakeClipboardHtml(SelectionHtml());
  html.push_back('\0');
  const bool ok = CmdSetClipboard(CF_UNICODETEXT, text.data(), text.size() * sizeof(char16_t)) &&
                  CmdSetClipboard(CmdHtmlFormat(), html.data(), html.size());
  CloseClipboard();
  return ok;
}

bool HtmlEditor::Cut() {
  // Copy comes first, so when the clipboard cannot be filled nothing is deleted.
  if (!Editable() || !Copy()) return false;
  Checkpoint();
  DeleteSelection();
  typingRun_ = false;
  Changed();
  return true;
}

bool HtmlEditor::Paste(bool asHtml) {
  if (!Editable() || !OpenClipboard(nullptr)) return false;
  std::optional<std::string> html;
  if (asHtml)
    if (auto block = CmdGetClipboard(CmdHtmlFormat())) {
      // Drops whatever follows the first null byte, so padding of the memory block cannot count
      // towards the size the fragment offsets are tested against.
      block->resize(std::strlen(block->c_str()));
      html = ClipboardHtmlFragment(*block);
    }
  // Also reached when an HTML block was there but no fragment could be found in it, so plain text
  // serves as the fallback.
  if (!html) {
    if (auto wide = CmdGetClipboard(CF_UNICODETEXT)) {
      std::u16string text(reinterpret_cast<const char16_t*>(wide->data()), wide->size() / 2);
      text.resize(std::char_traits<char16_t>::length(text.c_str()));
      std::string utf8 = win32::Utf16ToUtf8(text), out;
      std::size_t from = 0;
      // Each line is escaped separately and followed by a break element, with a carriage return
      // before the newline removed; the last piece gets no break. Thus "a", CR, LF, "b" becomes a,
      // one break, b, and markup typed in plain text stays text.
      for (std::size_t nl; (nl = utf8.find('\n', from)) != std::string::npos; from = nl + 1) {
        std::string line = utf8.substr(from, nl - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += EscapeText(line, false) + "<br>";
      }
      html = out + EscapeText(utf8.substr(from), false);
    }
  }
  CloseClipboard();
  if (!html) return false;
  return PasteHtml(*html);
}

}  // namespace htmlhost
