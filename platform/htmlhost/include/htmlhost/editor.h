// Design-mode editing of an HtmlDocument: a caret and selection over the text of the tree moved by
// keys, typing, Return, Backspace, Delete, Tab, undo and redo, the editing commands by id with
// their status, the selection's text range and the clipboard. Independent of painting: a view
// lays the tree out and maps points to positions (caret placement by mouse) through Position.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "htmlhost/document.h"
#include "win32/errors.h"

namespace htmlhost {

// The command ids of the editing host.
enum : unsigned {
  IDM_FONTNAME = 18,
  IDM_FONTSIZE = 19,
  IDM_COPY = 15,
  IDM_CUT = 16,
  IDM_PASTE = 26,
  IDM_REDO = 29,
  IDM_SELECTALL = 31,
  IDM_UNDO = 43,
  IDM_BOLD = 52,
  IDM_FORECOLOR = 55,
  IDM_ITALIC = 56,
  IDM_JUSTIFYCENTER = 57,
  IDM_JUSTIFYLEFT = 59,
  IDM_JUSTIFYRIGHT = 60,
  IDM_UNDERLINE = 63,
  IDM_FIND = 67,
  IDM_FONT = 90,
  IDM_PASTESPECIAL = 2006,
  IDM_REPLACE = 2121,
  IDM_IMAGE = 2168,
  IDM_ORDERLIST = 2184,
  IDM_UNORDERLIST = 2185,
  IDM_INDENT = 2186,
  IDM_OUTDENT = 2187,
  IDM_JUSTIFYFULL = 2234,
  IDM_AUTOURLDETECT_MODE = 2400,
};

// Status bits of a command.
enum : unsigned { OLECMDF_SUPPORTED = 1, OLECMDF_ENABLED = 2, OLECMDF_LATCHED = 4, OLECMDF_NINCHED = 8 };

inline constexpr HRESULT OLECMDERR_E_NOTSUPPORTED = static_cast<HRESULT>(0x80040100u);
inline constexpr HRESULT OLECMDERR_E_DISABLED = static_cast<HRESULT>(0x80040101u);
inline constexpr HRESULT OLECMDERR_E_CANCELED = static_cast<HRESULT>(0x80040103u);

// A place between two characters: a text node and a byte offset into its UTF-8 text.
struct Position {
  Node* node = nullptr;
  std::size_t offset = 0;
  bool operator==(const Position&) const = default;
};

// What the modal dialogs of find, replace, insert picture, font and paste special return. The host
// asks the Dialogs callbacks (a UI shows a real dialog; a test answers); an empty answer cancels.
struct FindRequest {
  std::string what;
  std::string with;  // replace only
  bool replaceAll = false;
  bool matchCase = false;
};
struct FontRequest {
  std::string face;
  int size = 0;        // 1..7, 0 unchanged
  std::string colour;  // "#rrggbb", empty unchanged
  bool bold = false, italic = false, underline = false;
};
struct Dialogs {
  std::function<std::optional<FindRequest>(bool replace)> find;
  std::function<std::optional<std::string>()> picture;  // the source of the picture
  std::function<std::optional<FontRequest>(const FontRequest& current)> font;
  std::function<std::optional<bool>()> pasteSpecial;  // true: as HTML, false: as text
};

class HtmlEditor {
 public:
  explicit HtmlEditor(HtmlDocument& doc);

  // Editing happens only in design mode and when not read-only.
  void SetDesignMode(bool on);
  bool DesignMode() const { return designMode_; }
  void SetReadOnly(bool on) { readOnly_ = on; }
  bool ReadOnly() const { return readOnly_; }
  void SetDialogs(Dialogs dialogs) { dialogs_ = std::move(dialogs); }
  // Call after the document navigated or was loaded: the caret goes to the start of the body.
  void Reset();

  // Keys as a window receives them. KeyDown handles the editing and moving keys (Shift extends
  // the selection, Ctrl+B/I/U/Z/Y/A/C/X/V the usual commands); Char inserts a character.
  bool KeyDown(int vk, bool shift = false, bool ctrl = false);
  bool Char(char32_t ch);
  // Types a UTF-8 string, one character at a time.
  void Type(std::string_view utf8);

  // Commands by id.
  unsigned QueryStatus(unsigned id);
  HRESULT ExecCommand(unsigned id, std::string_view in = {}, std::string* out = nullptr);
  // The value of font name (18), size (19, "1".."7") or colour (55, "#rrggbb") at the caret.
  std::string CommandValue(unsigned id);

  // The selection's text range.
  std::string SelectionText();
  std::string SelectionHtml();
  bool PasteHtml(std::string_view html);  // replaces the selection
  bool HasSelection() const { return !(anchor_ == caret_); }
  void SelectAll();
  Position Caret() const { return caret_; }
  Position Anchor() const { return anchor_; }
  // Places the caret (and with extend, keeps the anchor): what a view does on a click.
  void SetCaret(Position p, bool extend = false);

  bool CanUndo() const { return !undo_.empty(); }
  bool CanRedo() const { return !redo_.empty(); }

  // The clipboard: the selection as CF_TEXT/CF_UNICODETEXT and "HTML Format"; paste of either.
  bool Copy();
  bool Cut();
  bool Paste(bool asHtml = true);

  // Builds the "HTML Format" block around a fragment, and takes the fragment out of one.
  static std::string MakeClipboardHtml(std::string_view fragment);
  static std::optional<std::string> ClipboardHtmlFragment(std::string_view block);

 private:
  // The whole tree, or (root null) only the text of the node at textPath: what typing within one
  // text node needs, cheap in a large body.
  struct Snapshot {
    std::unique_ptr<Node> root;
    std::vector<std::size_t> textPath;
    std::string text;
    std::vector<std::size_t> caretPath, anchorPath;
    std::size_t caretOffset = 0, anchorOffset = 0;
  };

  bool Editable() const { return designMode_ && !readOnly_; }
  void Checkpoint(bool typing = false, bool textOnly = false);
  Snapshot Take(bool textOnly = false);
  Snapshot Mirror(const Snapshot& s);
  void Restore(Snapshot& s);
  void Changed();
  std::vector<Node*> TextNodes();
  Position Start();
  Position End();
  std::pair<Position, Position> Ordered();
  bool Before(const Position& a, const Position& b);
  void Collapse(Position p) { caret_ = anchor_ = p; }
  Position EnsureCaret();
  void DeleteSelection();
  void InsertText(std::string_view utf8);
  void InsertNodes(std::vector<std::unique_ptr<Node>> nodes);
  void SplitBlock();
  void Backspace();
  void DeleteForward();
  void MoveHorizontal(bool left, bool extend);
  void MoveVertical(bool up, bool extend);
  void MoveLineEdge(bool home, bool extend);
  Node* BlockOf(Node* n);
  Node* EnsureBlock();
  void MergeBlocks(Node* into, Node* from);
  std::vector<Node*> SelectedTextNodes();
  void ApplyInline(std::string_view tag, const std::vector<std::pair<std::string, std::string>>& attrs);
  void ToggleInline(std::string_view tag, std::string_view alias);
  bool Latched(std::string_view tag, std::string_view alias);
  void Justify(std::string_view how);
  std::string BlockAlign();
  void ToggleList(std::string_view tag);
  void Indent();
  void Outdent();
  Node* ListItemOf(Node* n);
  void AutoLink();
  bool FindNext(const FindRequest& r);

  HtmlDocument& doc_;
  Position caret_, anchor_;
  bool designMode_ = false;
  bool readOnly_ = false;
  bool autoUrl_ = true;
  bool typingRun_ = false;
  // Formatting chosen with nothing selected: applied to the next characters typed.
  std::vector<std::unique_ptr<Node>> pending_;
  std::vector<Snapshot> undo_, redo_;
  Dialogs dialogs_;
};

}  // namespace htmlhost
