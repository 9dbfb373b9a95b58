// The document tree: libxml2 reads the HTML, the tree is copied into our nodes, our serialiser
// writes it back.
#include "htmlhost/dom.h"

#include <libxml/HTMLparser.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "win32/utf.h"

namespace htmlhost {

const std::string* Node::Attr(std::string_view key) const {
  for (const auto& [k, v] : attrs)
    if (k == key) return &v;
  return nullptr;
}

void Node::SetAttr(std::string_view key, std::string_view value) {
  for (auto& [k, v] : attrs)
    if (k == key) {
      v = value;
      return;
    }
  attrs.emplace_back(std::string(key), std::string(value));
}

void Node::RemoveAttr(std::string_view key) {
  std::erase_if(attrs, [&](const auto& a) { return a.first == key; });
}

std::size_t Node::IndexInParent() const {
  if (!parent) return 0;
  for (std::size_t i = 0; i < parent->children.size(); ++i)
    if (parent->children[i].get() == this) return i;
  return 0;
}

Node* Node::Insert(std::size_t index, std::unique_ptr<Node> child) {
  child->parent = this;
  Node* raw = child.get();
  children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())),
                  std::move(child));
  return raw;
}

std::unique_ptr<Node> Node::Detach() {
  Node* p = parent;
  const std::size_t i = IndexInParent();
  std::unique_ptr<Node> self = std::move(p->children[i]);
  p->children.erase(p->children.begin() + static_cast<std::ptrdiff_t>(i));
  self->parent = nullptr;
  return self;
}

std::unique_ptr<Node> Node::Clone(bool deep) const {
  auto copy = std::make_unique<Node>();
  copy->kind = kind;
  copy->name = name;
  copy->attrs = attrs;
  copy->text = text;
  if (deep)
    for (const auto& c : children) copy->Append(c->Clone(true));
  return copy;
}

std::unique_ptr<Node> MakeElement(std::string_view tag) {
  auto n = std::make_unique<Node>();
  n->name = tag;
  return n;
}

std::unique_ptr<Node> MakeText(std::string_view text) {
  auto n = std::make_unique<Node>();
  n->kind = NodeKind::Text;
  n->text = text;
  return n;
}

namespace {

constexpr std::array<std::string_view, 27> kDomBlockTags = {
    "address", "blockquote", "body", "center", "dd", "div", "dl", "dt", "h1", "h2", "h3",
    "h4", "h5", "h6", "hr", "html", "li", "ol", "p", "pre", "table", "tbody", "td", "th",
    "thead", "tr", "ul"};
// The element that stands for one whose name the parser does not know and we cannot write: inline,
// shown plain, and closed by no start tag (unlike "span", which a table cell closes).
constexpr const char* kDomUnknownTag = "abbr";
constexpr std::array<std::string_view, 6> kDomHeadTags = {"base", "link", "meta", "script", "style", "title"};
constexpr std::array<std::string_view, 12> kDomVoidTags = {
    "area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta", "param", "wbr"};

// The parser's bytes as valid UTF-8: it passes on bytes that are none (in a broken entity
// reference, say), which would be saved as they are and read back as something else.
std::string DomUtf8(const char* s) {
  const std::string_view bytes = s ? s : "";
  return win32::IsValidUtf8(bytes) ? std::string(bytes) : win32::Utf16ToUtf8(win32::Utf8ToUtf16(bytes));
}

std::string DomLower(const char* s) {
  std::string out = DomUtf8(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

void DomCopyChildren(xmlNode* from, Node& to) {
  std::size_t count = 0;
  for (xmlNode* x = from; x; x = x->next) ++count;
  to.children.reserve(to.children.size() + count);
  for (xmlNode* x = from; x; x = x->next) {
    switch (x->type) {
      case XML_ELEMENT_NODE: {
        std::string tag = DomLower(reinterpret_cast<const char*>(x->name));
        // A name that does not start with a letter would be written as text: such an element
        // becomes a plain inline one that nothing closes, as the parser took it (dropping it would
        // let a list inside it end the paragraph around it).
        if (tag.empty() || !std::isalpha(static_cast<unsigned char>(tag[0]))) tag = kDomUnknownTag;
        // The document's own elements inside others (after a second "<html>", which the parser
        // keeps as given) are ignored when read again: what they hold becomes a plain block, which
        // keeps it apart from what is around it as they did.
        if ((tag == "html" || tag == "head" || tag == "body") && to.name != "#document" && to.name != "html")
          tag = "div";
        auto e = std::make_unique<Node>();
        e->name = std::move(tag);
        for (xmlAttr* a = x->properties; a; a = a->next) {
          xmlChar* v = xmlNodeListGetString(x->doc, a->children, 1);
          e->attrs.emplace_back(DomLower(reinterpret_cast<const char*>(a->name)),
                                DomUtf8(reinterpret_cast<const char*>(v)));
          if (v) xmlFree(v);
        }
        DomCopyChildren(x->children, *e);
        // An element written without an end tag ("wbr", which the parser does not know as one)
        // cannot hold content: what the parser put inside it follows it, as it is read again.
        std::vector<std::unique_ptr<Node>> held;
        if (IsVoidTag(e->name)) std::swap(held, e->children);
        to.Append(std::move(e));
        for (auto& h : held) {
          if (h->kind == NodeKind::Text && to.children.back()->kind == NodeKind::Text) to.children.back()->text += h->text;
          else to.Append(std::move(h));
        }
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (x->content) {
          // Adjacent text (split by the parser at entities) is one node here.
          std::string text = DomUtf8(reinterpret_cast<const char*>(x->content));
          if (!to.children.empty() && to.children.back()->kind == NodeKind::Text) {
            to.children.back()->text += text;
          } else {
            auto t = std::make_unique<Node>();
            t->kind = NodeKind::Text;
            t->text = std::move(text);
            to.Append(std::move(t));
          }
        }
        break;
      case XML_COMMENT_NODE: {
        auto c = std::make_unique<Node>();
        c->kind = NodeKind::Comment;
        c->text = DomUtf8(reinterpret_cast<const char*>(x->content));
        to.Append(std::move(c));
        break;
      }
      default:
        break;
    }
  }
}

// Whether a node the parser put in the head stays there when the saved document is loaded again:
// comments, blank text and the elements a head holds.
bool DomBelongsInHead(const Node& n) {
  switch (n.kind) {
    case NodeKind::Comment:
      return true;
    case NodeKind::Text:
      return n.text.find_first_not_of(" \t\r\n") == std::string::npos;
    case NodeKind::Element:
      break;
  }
  return std::find(kDomHeadTags.begin(), kDomHeadTags.end(), n.name) != kDomHeadTags.end();
}

// Gives the tree exactly one head and one body under html; stray nodes go into the body. The
// parser may answer more than one html at the top (text after "</html>" starts another): their
// contents join the one html, so that no html is left inside the body.
void DomDistribute(Node& src, Node& html, Node& head, Node& body) {
  for (auto& c : src.children) {
    if (c->IsElement("html")) {
      if (html.attrs.empty()) html.attrs = c->attrs;
      DomDistribute(*c, html, head, body);
    } else if (c->IsElement("head")) {
      // What the parser leaves in the head besides the head's own elements (text after a stray
      // "<", an element it kept there by a name it does not know) is read into the body when
      // loaded again: it goes there now, in document order.
      for (auto& h : c->children) (DomBelongsInHead(*h) ? head : body).Append(std::move(h));
    } else if (c->IsElement("body")) {
      if (body.attrs.empty()) body.attrs = c->attrs;
      // Room for all at once: growing a long list step by step costs a reallocation each time.
      body.children.reserve(body.children.size() + c->children.size());
      for (auto& b : c->children) body.Append(std::move(b));
    } else if (c->kind != NodeKind::Text || c->text.find_first_not_of(" \t\r\n") != std::string::npos) {
      body.Append(std::move(c));
    }
  }
}

// The parser decides what an element closes and what closes it by the name as written, but its
// tree keeps only the part after a prefix ("<b:li>" is an unknown element to it, yet becomes "li"
// inside a paragraph, which another load would close first). A prefixed element becomes an "abbr":
// plain inline text that no start tag closes, as the parser treats a name it does not know.
void DomStartElement(void* ctx, const xmlChar* name, const xmlChar** attrs) {
  const bool prefixed = name && std::strchr(reinterpret_cast<const char*>(name), ':');
  xmlSAX2StartElement(ctx, prefixed ? reinterpret_cast<const xmlChar*>(kDomUnknownTag) : name, attrs);
}

std::unique_ptr<Node> DomNormalise(std::unique_ptr<Node> parsed) {
  auto html = MakeElement("html");
  Node* head = html->Append(MakeElement("head"));
  Node* body = html->Append(MakeElement("body"));
  if (!parsed) return html;
  if (parsed->IsElement("html")) html->attrs = parsed->attrs;
  DomDistribute(*parsed, *html, *head, *body);
  return html;
}

}  // namespace

bool IsBlockTag(std::string_view tag) {
  return std::find(kDomBlockTags.begin(), kDomBlockTags.end(), tag) != kDomBlockTags.end();
}

bool IsVoidTag(std::string_view tag) {
  return std::find(kDomVoidTags.begin(), kDomVoidTags.end(), tag) != kDomVoidTags.end();
}

std::unique_ptr<Node> ParseDocument(std::span<const std::uint8_t> bytes) {
  const char* encoding = nullptr;
  std::size_t skip = 0;
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    encoding = "UTF-16LE";
    skip = 2;
  } else if (bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF) {
    encoding = "UTF-16BE";
    skip = 2;
  } else if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
    encoding = "UTF-8";
    skip = 3;
  }
  bytes = bytes.subspan(skip);
  if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX)) return DomNormalise(nullptr);
  // As htmlReadMemory reads, with the element start of our own.
  xmlInitParser();
  htmlParserCtxtPtr ctxt = xmlCreateMemoryParserCtxt(reinterpret_cast<const char*>(bytes.data()), static_cast<int>(bytes.size()));
  if (!ctxt) return DomNormalise(nullptr);
  std::memcpy(ctxt->sax, &htmlDefaultSAXHandler, sizeof(xmlSAXHandlerV1));
  ctxt->sax->startElement = DomStartElement;
  htmlCtxtUseOptions(ctxt, HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  ctxt->html = 1;
  if (encoding)
    if (xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding)) xmlSwitchToEncoding(ctxt, handler);
  htmlParseDocument(ctxt);
  htmlDocPtr doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (doc && ctxt->dictNames && doc->dict == ctxt->dict) ctxt->dict = nullptr;  // the document keeps it
  htmlFreeParserCtxt(ctxt);
  if (!doc) return DomNormalise(nullptr);
  auto top = MakeElement("#document");
  DomCopyChildren(doc->children, *top);
  xmlFreeDoc(doc);
  return DomNormalise(std::move(top));
}

std::unique_ptr<Node> ParseDocument(std::string_view utf8) {
  return ParseDocument(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(utf8.data()), utf8.size()));
}

std::vector<std::unique_ptr<Node>> ParseFragment(std::string_view utf8) {
  std::string doc = "<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head><body>";
  doc += utf8;
  doc += "</body></html>";
  auto root = ParseDocument(std::string_view(doc));
  Node* body = FindFirst(*root, "body");
  std::vector<std::unique_ptr<Node>> out;
  for (auto& c : body->children) {
    c->parent = nullptr;
    out.push_back(std::move(c));
  }
  return out;
}

namespace {

// Appends the text escaped; the runs between the characters that need it go in whole.
void DomEscapeInto(std::string_view text, bool attribute, std::string& out) {
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const char* entity = nullptr;
    std::size_t skip = 1;
    if (c == '&') entity = "&amp;";
    else if (c == '<') entity = "&lt;";
    else if (c == '>') entity = "&gt;";
    else if (c == '"' && attribute) entity = "&quot;";
    else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') {
      entity = "&nbsp;";
      skip = 2;
    }
    if (!entity) continue;
    out.append(text, from, i - from);
    out += entity;
    i += skip - 1;
    from = i + 1;
  }
  out.append(text, from, text.size() - from);
}

}  // namespace

std::string EscapeText(std::string_view text, bool attribute) {
  std::string out;
  out.reserve(text.size());
  DomEscapeInto(text, attribute, out);
  return out;
}

namespace {

void DomWrite(const Node& n, std::string& out);

void DomWriteChildren(const Node& n, std::string& out) {
  const bool raw = n.IsElement("script") || n.IsElement("style");
  for (const auto& c : n.children) {
    if (raw && c->kind == NodeKind::Text) out += c->text;
    else DomWrite(*c, out);
  }
}

void DomWrite(const Node& n, std::string& out) {
  switch (n.kind) {
    case NodeKind::Text:
      DomEscapeInto(n.text, false, out);
      return;
    case NodeKind::Comment: {
      std::string body = n.text;
      // "--" cannot stand inside a comment.
      for (std::size_t p; (p = body.find("--")) != std::string::npos;) body.replace(p, 2, "- -");
      out += "<!--" + body + "-->";
      return;
    }
    case NodeKind::Element:
      break;
  }
  out += '<';
  out += n.name;
  for (const auto& [k, v] : n.attrs) {
    out += ' ';
    out += k;
    out += "=\"";
    DomEscapeInto(v, true, out);
    out += '"';
  }
  out += '>';
  if (IsVoidTag(n.name)) return;
  DomWriteChildren(n, out);
  out += "</";
  out += n.name;
  out += '>';
}

void DomText(const Node& n, std::string& out, bool& space) {
  auto lineBreak = [&] {
    if (!out.empty() && !out.ends_with("\r\n")) out += "\r\n";
    space = false;
  };
  if (n.kind == NodeKind::Comment) return;
  if (n.kind == NodeKind::Text) {
    for (const char c : n.text) {
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        space = true;
        continue;
      }
      if (space && !out.empty() && !out.ends_with("\r\n")) out += ' ';
      space = false;
      out += c;
    }
    return;
  }
  if (n.IsElement("script") || n.IsElement("style") || n.IsElement("head") || n.IsElement("title")) return;
  if (n.IsElement("br")) {
    out += "\r\n";
    space = false;
    return;
  }
  const bool block = IsBlockTag(n.name);
  if (block) lineBreak();
  for (const auto& c : n.children) DomText(*c, out, space);
  if (block) lineBreak();
  else if (n.IsElement("td") || n.IsElement("th")) space = true;
}

}  // namespace

std::string Serialize(const Node& node) {
  std::string out;
  if (node.IsElement("html")) out = "<!DOCTYPE html>\n";
  DomWrite(node, out);
  return out;
}

std::string SerializeChildren(const Node& node) {
  std::string out;
  DomWriteChildren(node, out);
  return out;
}

std::string InnerText(const Node& node) {
  std::string out;
  bool space = false;
  DomText(node, out, space);
  while (out.ends_with("\r\n")) out.resize(out.size() - 2);
  return out;
}

Node* FindFirst(Node& root, std::string_view tag) {
  if (root.IsElement(tag)) return &root;
  for (auto& c : root.children)
    if (Node* f = FindFirst(*c, tag)) return f;
  return nullptr;
}

void CollectElements(Node& root, std::string_view tag, std::vector<Node*>& out) {
  if (root.IsElement(tag)) out.push_back(&root);
  for (auto& c : root.children) CollectElements(*c, tag, out);
}

}  // namespace htmlhost
