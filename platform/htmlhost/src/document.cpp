// The document: navigation to blank or local files, saving, pictures and appended HTML.
#include "htmlhost/document.h"

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include <unistd.h>
#include "win32/read_file.h"

namespace htmlhost {

namespace {

// Only ASCII case folding is needed here, and the cast to unsigned char matters because tolower is
// undefined for negative values.
bool DocumentEqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// "%41" and friends in a file URL.
std::string DocumentUnescapeUrl(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    // A percent sign without two hex digits after it is copied as it stands, so "100%" stays
    // unchanged and stoi never sees bad digits.
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

// Gives a path for a local file, or an empty string for what is not one. Only file URLs are
// unescaped; a plain path keeps its percent signs.
std::string LocalFilePath(std::string_view url, std::string_view base) {
  std::string path;
  const auto colon = url.find(':');
  if (url.size() >= 7 && DocumentEqualsNoCase(url.substr(0, 7), "file://")) {
    path = DocumentUnescapeUrl(url.substr(7));
    if (path.starts_with("localhost/")) path.erase(0, 9);
    if (!path.starts_with("/") || path.starts_with("//")) return {};
    return path;
  }
  if (colon != std::string_view::npos && colon > 1) return {};  // a scheme ("C:" is a drive)
  if (url.empty() || url.starts_with("//")) return {};
  path = url;
  if (path.starts_with("/") || base.empty()) return path;
  const std::string from = LocalFilePath(base);
  if (from.empty()) return {};
  const std::size_t slash = from.rfind('/');
  return slash == std::string::npos ? path : from.substr(0, slash + 1) + path;
}

HtmlDocument::HtmlDocument() : root_(ParseDocument(std::string_view())) {}

// Relies on the tree having a body, which ParseDocument gives even for empty input; a root passed
// to ReplaceRoot must have one too.
Node& HtmlDocument::Body() { return *FindFirst(*root_, "body"); }

void HtmlDocument::Load(std::string_view bytes, std::string_view url) {
  root_ = ParseDocument(bytes);
  url_ = url;
  dirty_ = false;
  // Raising structure_ to the new version makes TextChangesSince refuse every older version. The
  // log is emptied because its pointers belong to the tree just replaced.
  structure_ = ++version_;
  textChanges_.clear();
}

bool HtmlDocument::Navigate(std::string_view url) {
  error_.clear();
  if (DocumentEqualsNoCase(url, "about:blank")) {
    Load({}, "about:blank");
  } else {
    const std::string path = LocalFilePath(url);
    if (path.empty()) {
      const bool fileUrl = url.size() >= 5 && DocumentEqualsNoCase(url.substr(0, 5), "file:");
      error_ = fileUrl ? "only files of this machine can be opened" : "only about:blank and local files can be opened";
      return false;
    }
    std::string bytes;
    // Reading comes before Load, so a failed navigation leaves the current document and its URL in
    // place.
    if (!win32::ReadWholeFile(path, bytes)) {
      error_ = "cannot read " + path;
      return false;
    }
    Load(bytes, url);
  }
  if (onNavigate_) onNavigate_(url_);
  return true;
}

// Alters the live tree: charset declarations directly in the head give way to one for UTF-8, the
// encoding written. Repeated calls don't pile them up, since the inserted one is removed by the
// next call.
std::string HtmlDocument::Html() {
  Node* head = FindFirst(*root_, "head");
  std::erase_if(head->children, [](const std::unique_ptr<Node>& n) {
    if (!n->IsElement("meta")) return false;
    const std::string* eq = n->Attr("http-equiv");
    return n->Attr("charset") || (eq && DocumentEqualsNoCase(*eq, "content-type"));
  });
  auto meta = MakeElement("meta");
  meta->SetAttr("http-equiv", "Content-Type");
  meta->SetAttr("content", "text/html; charset=utf-8");
  head->Insert(0, std::move(meta));
  return Serialize(*root_);
}

bool HtmlDocument::SaveToFile(const std::string& path) {
  error_.clear();
  const std::string bytes = Html();
  // Writing beside the target and renaming over it keeps the old file whole if writing fails.
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    // The flush brings buffered write errors out before this test; the block then closes the file
    // ahead of the rename.
    if (!out) {
      std::remove(temp.c_str());
      error_ = "cannot write " + path;
      return false;
    }
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    std::remove(temp.c_str());
    error_ = "cannot write " + path;
    return false;
  }
  return true;
}

// Pointers in document order, owned by the tree; the indexes of ImageSrc and SetImageSrc count in
// this list.
std::vector<Node*> HtmlDocument::Images() {
  std::vector<Node*> out;
  CollectElements(Body(), "img", out);
  return out;
}

std::string HtmlDocument::ImageSrc(std::size_t index) {
  const auto images = Images();
  if (index >= images.size()) return {};
  const std::string* src = images[index]->Attr("src");
  return src ? *src : std::string();
}

bool HtmlDocument::SetImageSrc(std::size_t index, std::string_view src) {
  const auto images = Images();
  if (index >= images.size()) return false;
  images[index]->SetAttr("src", src);
  SetDirty();
  return true;
}

bool HtmlDocument::InsertAdjacentHtml(std::string_view where, std::string_view html) {
  if (!DocumentEqualsNoCase(where, "beforeEnd")) return false;
  Node& body = Body();
  for (auto& n : ParseFragment(html)) body.Append(std::move(n));
  SetDirty();
  return true;
}

void HtmlDocument::SetTextDirty(Node* text) {
  dirty_ = true;
  ++version_;
  // A long log is no cheaper to replay than the whole tree: past a bound it counts as structure.
  if (textChanges_.size() >= 256) {
    // With 256 changes logged, the next one lands here: if it is version 300, readers at 299 or
    // older must take the whole tree again.
    structure_ = version_;
    textChanges_.clear();
    return;
  }
  textChanges_.emplace_back(version_, text);
}

// False means the log cannot bridge the gap and nodes is untouched. On true, nodes is appended to,
// and a text changed twice appears twice.
bool HtmlDocument::TextChangesSince(unsigned long version, std::vector<Node*>* nodes) const {
  if (version < structure_) return false;
  for (const auto& [v, n] : textChanges_)
    if (v > version) nodes->push_back(n);
  return true;
}

void HtmlDocument::ReplaceRoot(std::unique_ptr<Node> root) {
  root_ = std::move(root);
  SetDirty();
}

}  // namespace htmlhost
