// The document tree of the HTML editing host: elements with attributes, text (UTF-8) and
// comments, read with libxml2's HTML parser and written by our own serialiser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace htmlhost {

enum class NodeKind { Element, Text, Comment };

struct Node {
  NodeKind kind = NodeKind::Element;
  std::string name;  // lower-case tag name of an element
  std::vector<std::pair<std::string, std::string>> attrs;
  std::string text;  // text or comment content, UTF-8
  Node* parent = nullptr;
  std::vector<std::unique_ptr<Node>> children;

  bool IsElement(std::string_view tag) const { return kind == NodeKind::Element && name == tag; }
  const std::string* Attr(std::string_view key) const;
  void SetAttr(std::string_view key, std::string_view value);
  void RemoveAttr(std::string_view key);
  std::size_t IndexInParent() const;
  Node* Insert(std::size_t index, std::unique_ptr<Node> child);
  Node* Append(std::unique_ptr<Node> child) { return Insert(children.size(), std::move(child)); }
  std::unique_ptr<Node> Detach();  // takes this node out of its parent
  std::unique_ptr<Node> Clone(bool deep = true) const;
};

std::unique_ptr<Node> MakeElement(std::string_view tag);
std::unique_ptr<Node> MakeText(std::string_view text);

// Elements that start a line of their own, and those that hold no content.
bool IsBlockTag(std::string_view tag);
bool IsVoidTag(std::string_view tag);

// A whole document: the result is always an "html" element holding "head" and "body". UTF-16
// with a byte-order mark and 8-bit text in the charset its meta names (UTF-8 otherwise) are read.
std::unique_ptr<Node> ParseDocument(std::span<const std::uint8_t> bytes);
std::unique_ptr<Node> ParseDocument(std::string_view utf8);
// A fragment as it would stand inside a body.
std::vector<std::unique_ptr<Node>> ParseFragment(std::string_view utf8);

// HTML for a node (with its own tags) or for its children only. Text is escaped; U+00A0 is
// written "&nbsp;"; empty text nodes are left out.
std::string Serialize(const Node& node);
std::string SerializeChildren(const Node& node);

// The text a reader sees: runs of white space as one space, a line break ("\r\n") at each block
// boundary and BR, no text of scripts and styles.
std::string InnerText(const Node& node);

// Depth-first search helpers.
Node* FindFirst(Node& root, std::string_view tag);
void CollectElements(Node& root, std::string_view tag, std::vector<Node*>& out);

std::string EscapeText(std::string_view text, bool attribute);

}  // namespace htmlhost
