// An HTML document as the editing host holds it: loading by navigation (only "about:blank" and
// local files; nothing is fetched from a network), the navigate-complete event, saving, the body's
// text, the pictures and their sources, appending HTML, and the dirty flag.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "htmlhost/dom.h"

namespace htmlhost {

// The local file a URL names: a "file://" URL of this machine ("file:///path" or
// "file://localhost/path", percent escapes decoded) or a path. A relative path is taken relative
// to the folder of `base` when a base is given (a local file's URL or path), as it is otherwise.
// Empty for any other scheme ("http:", "cid:", ...), another machine ("file://host/...", "//host"),
// or a relative path whose base is no local file.
std::string LocalFilePath(std::string_view url, std::string_view base = {});

class HtmlDocument {
 public:
  using NavigateCompleteHandler = std::function<void(const std::string& url)>;

  HtmlDocument();

  // Fired after every successful navigation with the URL reached.
  void SetNavigateComplete(NavigateCompleteHandler handler) { onNavigate_ = std::move(handler); }
  // "about:blank", a "file://" URL or a local path. False (and the document unchanged) for any
  // other scheme or an unreadable file; the reason is in LastError().
  bool Navigate(std::string_view url);
  // Replaces the document with the given bytes (8-bit or UTF-16 with a byte-order mark).
  void Load(std::string_view bytes, std::string_view url = "about:blank");
  const std::string& Url() const { return url_; }
  const std::string& LastError() const { return error_; }

  // The whole document in UTF-8, with a meta that says so.
  std::string Html();
  // Writes Html() to a file, through a temporary name so a failure leaves the old file whole.
  bool SaveToFile(const std::string& path);

  Node& Root() { return *root_; }
  Node& Body();
  std::string BodyInnerText() { return InnerText(Body()); }
  std::string BodyInnerHtml() { return SerializeChildren(Body()); }

  // The images collection in document order.
  std::vector<Node*> Images();
  std::string ImageSrc(std::size_t index);
  bool SetImageSrc(std::size_t index, std::string_view src);

  // Only "beforeEnd" (any case) is supported: the fragment is appended to the body.
  bool InsertAdjacentHtml(std::string_view where, std::string_view html);

  bool Dirty() const { return dirty_; }
  void SetDirty() {
    dirty_ = true;
    ++version_;
    structure_ = version_;
    textChanges_.clear();
  }
  // Nodes were added or removed without changing what the document says (an empty text node for
  // the caret): views lay out again, the document stays as saved.
  void StructureChanged() {
    structure_ = ++version_;
    textChanges_.clear();
  }
  // A change inside the text of one node that adds, removes or moves no node: a layout then lays
  // out again only what holds that node.
  void SetTextDirty(Node* text);
  // Persistence without a target: the document counts as saved.
  void SaveWithoutTarget() { dirty_ = false; }
  // Changes with every edit; lets views and ranges see the tree has moved on.
  unsigned long Version() const { return version_; }
  // The version of the last change that was more than text within nodes.
  unsigned long StructureVersion() const { return structure_; }
  // The text nodes changed after `version`; false when that is unknown (a change of structure or
  // too many changes since), and the caller must look at the whole tree.
  bool TextChangesSince(unsigned long version, std::vector<Node*>* nodes) const;

  // Replaces the tree (undo and redo); the caller keeps its node pointers up to date.
  void ReplaceRoot(std::unique_ptr<Node> root);

 private:
  std::unique_ptr<Node> root_;
  std::string url_ = "about:blank";
  std::string error_;
  bool dirty_ = false;
  unsigned long version_ = 0;
  unsigned long structure_ = 0;
  std::vector<std::pair<unsigned long, Node*>> textChanges_;  // since the last structural change
  NavigateCompleteHandler onNavigate_;
};

}  // namespace htmlhost
