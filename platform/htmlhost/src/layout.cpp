// Layout of the document tree into paragraphs, lines and runs, painting through the GDI, and the
// mapping between points and editing positions.
#include "htmlhost/layout.h"

#include "edit_tree.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_image.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_text.h"
#include "win32/rect.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"

namespace htmlhost {

// Turns the tree into a flat list of paragraphs with lines, runs and measured advances, and
// answers painting, caret, selection and hit-test queries from it. Full cuts the blocks into
// paragraphs, LayParagraph fills each, Index records which paragraph a node belongs to, and Place
// stacks them from top to bottom. Update repeats this for the changed paragraphs alone when only
// text changed. A table row is one paragraph whose cells are nested HtmlLayout objects with
// coordinates of their own, using the same fonts and pictures through Shared. Painting, caret,
// selection and hit testing refresh an outdated layout first, while Boxes and LineSpans return
// nothing for one.
struct HtmlLayout::Font {
  std::string key;
  win32::ScopedGdiObject handle;
  int ascent = 0, descent = 0;
  bool italic = false;
  // Advances of the code points below 256; FontFor fills it with -1, which means not yet measured.
  // Others go into `more`.
  std::array<int, 256> latin{};
  std::unordered_map<char32_t, int> more;
};

namespace {

// Pixels at 96 dpi for the font sizes 1 to 7, so size 3 is 16 pixels.
constexpr std::array<int, 7> kLayoutSizePx = {10, 13, 16, 18, 24, 32, 48};
constexpr COLORREF kLayoutLinkColour = 0x00CC0000;  // blue as 0x00bbggrr

// Adding 48, half of 96, rounds to the nearest pixel for sizes from zero up: 13 at 120 dpi is
// (1560 + 48) / 96 = 16.
int LayoutScale(int px96, int dpi) { return (px96 * dpi + 48) / 96; }

std::string LayoutLower(std::string_view s) {
  std::string out(s);
  // The cast matters: std::tolower is undefined for the negative values a plain char can have.
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns a view into the caller's characters, so the result must not outlive them.
std::string_view LayoutTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// "#rgb", "#rrggbb" (also without "#") or a common colour name; false for anything else.
bool LayoutColour(std::string_view text, COLORREF* out) {
  static const std::unordered_map<std::string, COLORREF> kNames = {
      {"black", 0x000000}, {"white", 0xFFFFFF}, {"red", 0x0000FF}, {"green", 0x008000},
      {"blue", 0xFF0000}, {"yellow", 0x00FFFF}, {"navy", 0x800000}, {"maroon", 0x000080},
      {"purple", 0x800080}, {"gray", 0x808080}, {"grey", 0x808080}, {"silver", 0xC0C0C0},
      {"teal", 0x808000}, {"olive", 0x008080}, {"lime", 0x00FF00}, {"aqua", 0xFFFF00},
      {"fuchsia", 0xFF00FF}, {"orange", 0x00A5FF}};
  const std::string s = LayoutLower(LayoutTrim(text));
  if (auto it = kNames.find(s); it != kNames.end()) {
    *out = it->second;
    return true;
  }
  std::string_view hex(s);
  if (!hex.empty() && hex.front() == '#') hex.remove_prefix(1);
  // A failed parse leaves *out untouched, so callers keep the inherited colour.
  if ((hex.size() != 6 && hex.size() != 3) || hex.find_first_not_of("0123456789abcdef") != std::string_view::npos) return false;
  std::string full(hex);
  // Each digit of the short form is doubled: f80 becomes ff8800. The red and blue bytes are then
  // swapped to suit COLORREF, giving 0x0088FF.
  if (full.size() == 3) full = {hex[0], hex[0], hex[1], hex[1], hex[2], hex[2]};
  const unsigned long v = std::strtoul(full.c_str(), nullptr, 16);
  *out = ((v >> 16) & 0xFF) | (v & 0xFF00) | ((v & 0xFF) << 16);
  return true;
}

// Keeps size and px in step. The clamp stops nested <big> at size 7 and nested <small> at size 1.
void LayoutSetSize(InlineStyle& s, int size) {
  s.size = std::clamp(size, 1, 7);
  s.px = kLayoutSizePx[static_cast<std::size_t>(s.size - 1)];
}

// The declarations of a style attribute that change the look of text.
void LayoutApplyCss(InlineStyle& s, int* align, std::string_view css) {
  while (!css.empty()) {
    const std::size_t semi = css.find(';');
    std::string_view decl = css.substr(0, semi);
    css = semi == std::string_view::npos ? std::string_view() : css.substr(semi + 1);
    const std::size_t colon = decl.find(':');
    // A piece without a colon is skipped and the remaining declarations still apply.
    if (colon == std::string_view::npos) continue;
    const std::string key = LayoutLower(LayoutTrim(decl.substr(0, colon)));
    const std::string value = LayoutLower(LayoutTrim(decl.substr(colon + 1)));
    if (key == "color") {
      LayoutColour(value, &s.colour);
    } else if (key == "font-weight") {
      // Words such as "normal" read as 0 and give a regular weight; numbers count as bold from
      // 600.
      s.bold = value == "bold" || value == "bolder" || std::atoi(value.c_str()) >= 600;
    } else if (key == "font-style") {
      s.italic = value == "italic" || value == "oblique";
    } else if (key == "text-decoration") {
      // A value without "underline" also takes away an underline that was inherited or set by the
      // element.
      s.underline = value.find("underline") != std::string::npos;
    } else if (key == "font-family") {
      // Cut from the declaration itself, since `value` is already in lower case. Only the first
      // family of the list is used, without its quotes.
      std::string face(LayoutTrim(std::string_view(decl.substr(colon + 1)).substr(0, decl.substr(colon + 1).find(','))));
      face.erase(std::remove(face.begin(), face.end(), '\''), face.end());
      face.erase(std::remove(face.begin(), face.end(), '"'), face.end());
      if (!face.empty()) s.face = face;
    } else if (key == "font-size") {
      // 12pt gives 12 * 96 / 72 = 16 pixels; other units leave the size alone. Only px changes, so
      // a <big> inside still counts from the earlier size step.
      const double n = std::atof(value.c_str());
      if (n > 0 && value.ends_with("pt")) s.px = std::clamp(static_cast<int>(n * 96 / 72 + 0.5), 4, 200);
      else if (n > 0 && value.ends_with("px")) s.px = std::clamp(static_cast<int>(n + 0.5), 4, 200);
    } else if (key == "text-align" && align) {
      *align = value == "center" ? 1 : value == "right" ? 2 : 0;
    }
  }
}

// What an element does to the text inside it.
void LayoutApplyElement(const Node& e, InlineStyle& s, int* align) {
  const std::string& t = e.name;
  if (t == "b" || t == "strong" || t == "th") s.bold = true;
  else if (t == "i" || t == "em" || t == "cite" || t == "var" || t == "address") s.italic = true;
  else if (t == "u" || t == "ins") s.underline = true;
  else if (t == "big") LayoutSetSize(s, s.size + 1);
  else if (t == "small") LayoutSetSize(s, s.size - 1);
  else if (t == "tt" || t == "code" || t == "kbd" || t == "samp") s.face = "Courier New";
  else if (t == "pre") s.face = "Courier New", s.pre = true;
  else if (t == "a" && e.Attr("href")) s.underline = true, s.colour = kLayoutLinkColour;
  else if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') {
    static constexpr std::array<int, 6> kHeading = {32, 24, 19, 16, 13, 11};
    s.bold = true;
    // The heading sets px but not size, so a <big> or <small> inside it picks a pixel size from
    // the table by the inherited step.
    s.px = kHeading[static_cast<std::size_t>(t[1] - '1')];
  } else if (t == "font") {
    if (const std::string* face = e.Attr("face"); face && !face->empty()) s.face = std::string(LayoutTrim(face->substr(0, face->find(','))));
    if (const std::string* size = e.Attr("size"); size && !size->empty()) {
      // A signed size counts from 3, not from the surrounding text: "+1" gives 4 and "-2" gives 1.
      // Zero and non-numbers change nothing.
      const int n = std::atoi(size->c_str());
      if ((*size)[0] == '+' || (*size)[0] == '-') LayoutSetSize(s, 3 + n);
      else if (n > 0) LayoutSetSize(s, n);
    }
    if (const std::string* colour = e.Attr("color")) LayoutColour(*colour, &s.colour);
  }
  if (t == "center" && align) *align = 1;
  // Callers pass a null align for inline elements, rows and cells, which then have no say in the
  // alignment.
  if (align)
    if (const std::string* a = e.Attr("align")) {
      const std::string v = LayoutLower(*a);
      *align = v == "center" || v == "middle" ? 1 : v == "right" ? 2 : v == "left" ? 0 : *align;
    }
  // Applied last, so a style attribute wins over the tag and its other attributes.
  if (const std::string* css = e.Attr("style")) LayoutApplyCss(s, align, *css);
}

bool LayoutHidden(const Node& n) {
  return n.kind == NodeKind::Comment || n.IsElement("head") || n.IsElement("script") || n.IsElement("style") ||
         n.IsElement("title");
}

// Decodes one UTF-8 character at i (a bad byte stands for itself as U+FFFD) and moves i past it.
char32_t LayoutNextChar(const std::string& s, std::size_t& i) {
  // The index must be inside the string.
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits give the length: E2 is 1110 0010, a three-byte character. Zero marks a byte
  // that cannot start one.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + static_cast<std::size_t>(len) > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
    // Only the first byte is passed over, so decoding resumes at the very next one and a good
    // character after a broken one is kept.
    if ((cb & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += static_cast<std::size_t>(len);
  return c;
}

// How deep the layout's walks are in the tree on this thread, over table cells too: content
// nested deeper than kLayoutMaxNesting is not shown rather than risking the stack.
constexpr int kLayoutMaxNesting = 300;
thread_local int g_layoutNesting = 0;
// A local of this type counts one level for as long as its scope lasts, and every return path
// takes it off again. The counter belongs to the thread, so the walk of a cell starts from the
// depth of the walk around it.
struct LayoutNesting {
  LayoutNesting() { ++g_layoutNesting; }
  ~LayoutNesting() { --g_layoutNesting; }
  LayoutNesting(const LayoutNesting&) = delete;
  LayoutNesting& operator=(const LayoutNesting&) = delete;
  bool TooDeep() const { return g_layoutNesting > kLayoutMaxNesting; }
};

// The no-break space is absent, so it neither collapses nor offers a line break.
bool LayoutSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// One character (or picture, or forced break) of a paragraph before it is broken into lines.
struct LayoutCell {
  enum Kind : std::uint8_t { Char, Space, Break, Picture };
  Kind kind;
  std::uint32_t piece;  // index of its node and style
  // The bytes of the node's text that the cell stands for; a space also covers the white space
  // collapsed into it.
  std::uint32_t off, end;
  int width;
  char32_t ch;
};

// A source node with its resolved look. Cells refer to it by index, so the style is not repeated
// for each character.
struct LayoutPiece {
  Node* node;
  int font;
  COLORREF colour;
  bool underline;
  int pictureHeight;
};

}  // namespace

struct HtmlLayout::Shared {
  // A font's index is its identity in runs and pieces, so entries must not be removed or
  // reordered. Holding them by pointer keeps each Font in place as the vector grows.
  std::vector<std::unique_ptr<Font>> fonts;
  // Keyed by normalised path. A file that failed to load stays as an empty handle and is not tried
  // again at each layout.
  std::map<std::string, win32::ScopedGdiObject> pictures;
  Shared() = default;
  Shared(const Shared&) = delete;
  Shared& operator=(const Shared&) = delete;
};

HtmlLayout::HtmlLayout(HtmlDocument& doc, HDC measureDc)
    : doc_(doc), dc_(measureDc), shared_(std::make_shared<Shared>()) {
  // The floor of 1 keeps the scaling usable if the device reports nothing.
  dpi_ = std::max(1, ::GetDeviceCaps(dc_, LOGPIXELSY));
}

// Builds the layout of one table cell: its root is the cell, its style has the row and cell
// already applied, and fonts and pictures come from the outer layout.
HtmlLayout::HtmlLayout(HtmlDocument& doc, HDC measureDc, std::shared_ptr<Shared> shared, Node* root,
                       const InlineStyle& style, int margin96)
    : doc_(doc), dc_(measureDc), shared_(std::move(shared)), root_(root), rootStyle_(style), margin96_(margin96) {
  dpi_ = std::max(1, ::GetDeviceCaps(dc_, LOGPIXELSY));
}

HtmlLayout::~HtmlLayout() = default;

int HtmlLayout::FontFor(const InlineStyle& s) {
  const int px = std::max(1, LayoutScale(s.px, dpi_));
  // Face, device pixels, bold and italic tell fonts apart, as in "Arial|16b". Colour and underline
  // are left out because they are applied when drawing.
  const std::string key = s.face + '|' + std::to_string(px) + (s.bold ? "b" : "") + (s.italic ? "i" : "");
  for (std::size_t i = 0; i < shared_->fonts.size(); ++i)
    if (shared_->fonts[i]->key == key) return static_cast<int>(i);
  auto f = std::make_unique<Font>();
  f->key = key;
  LOGFONTW lf{};
  // A negative height asks the GDI for the character height without internal leading.
  lf.lfHeight = -px;
  lf.lfWeight = s.bold ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = s.italic ? 1 : 0;
  lf.lfCharSet = DEFAULT_CHARSET;
  const std::u16string face = win32::Utf8ToUtf16(s.face);
  // The structure is zeroed and one place is left free, so a long name is cut and still
  // terminated.
  face.copy(lf.lfFaceName, std::min<std::size_t>(face.size(), LF_FACESIZE - 1));
  f->handle.reset(::CreateFontIndirectW(&lf));
  // The device context belongs to the caller, so its own font is put back after measuring.
  HGDIOBJ old = ::SelectObject(dc_, f->handle.get());
  TEXTMETRICW tm{};
  ::GetTextMetricsW(dc_, &tm);
  ::SelectObject(dc_, old);
  f->ascent = tm.tmAscent;
  f->descent = tm.tmDescent;
  f->italic = s.italic;
  f->latin.fill(-1);
  shared_->fonts.push_back(std::move(f));
  return static_cast<int>(shared_->fonts.size() - 1);
}

int HtmlLayout::CharWidth(int font, char32_t c) {
  Font& f = *shared_->fonts[static_cast<std::size_t>(font)];
  int* slot = nullptr;
  if (c < 256) {
    slot = &f.latin[c];
    // A cached width of 0 is valid as well; only -1 leads to a measurement.
    if (*slot >= 0) return *slot;
  } else if (auto it = f.more.find(c); it != f.more.end()) {
    return it->second;
  }
  HGDIOBJ old = ::SelectObject(dc_, f.handle.get());
  INT w = 0;
  ::GetCharWidth32W(dc_, static_cast<UINT>(c), static_cast<UINT>(c), &w);
  ::SelectObject(dc_, old);
  if (slot) *slot = w;
  else f.more.emplace(c, w);
  return w;
}

// The bitmap stays owned by the shared cache and must not be deleted by the caller. Whenever null
// is returned, natural is 0 by 0.
HBITMAP HtmlLayout::Picture(Node* img, SIZE* natural) {
  *natural = {0, 0};
  const std::string* src = img->Attr("src");
  if (!src || src->empty()) return nullptr;
  // Only local files: a source naming a network or another machine is not fetched.
  std::string text = *src;
  // Sources written with backslashes are brought to one form before the path is resolved.
  std::replace(text.begin(), text.end(), '\\', '/');
  const std::string path = LocalFilePath(text, doc_.Url());
  if (path.empty()) return nullptr;
  const std::filesystem::path file(path);
  // Different spellings such as a/../b.png and b.png share one entry.
  const std::string key = file.lexically_normal().string();
  auto it = shared_->pictures.find(key);
  if (it == shared_->pictures.end())
    it = shared_->pictures.emplace(key, win32::ScopedGdiObject(::LoadPictureFile(key.c_str()))).first;
  if (!it->second) return nullptr;
  BITMAP bm{};
  ::GetObjectW(it->second.get(), sizeof bm, &bm);
  *natural = {bm.bmWidth, bm.bmHeight};
  return it->second.get();
}

void HtmlLayout::Update(int width) {
  width = std::max(width, 1);
  // Paragraphs hold child indices and widths, so a new width or a changed structure makes the
  // whole list useless.
  if (!valid_ || width != width_ || doc_.StructureVersion() != structure_) {
    width_ = width;
    Full();
    return;
  }
  relaid_ = 0;
  if (doc_.Version() == version_) return;
  std::vector<Node*> changed;
  // Without a usable list of text changes, the paragraphs affected are unknown and everything is
  // laid out again.
  if (!doc_.TextChangesSince(version_, &changed)) {
    Full();
    return;
  }
  // A set, so several changed nodes in one paragraph cost one pass.
  std::unordered_set<std::size_t> todo;
  for (Node* n : changed) {
    auto it = paraOf_.find(n);
    // A changed node that belongs to no paragraph cannot be updated on its own.
    if (it == paraOf_.end()) {
      Full();
      return;
    }
    todo.insert(it->second);
  }
  for (std::size_t i : todo) {
    LayParagraph(paras_[i]);
    Index(i);
  }
  relaid_ = todo.size();
  Place();  // paragraphs below move by what the changed ones grew or shrank
  Adopt(doc_.Version());  // table cells elsewhere stay as they are
}

// The nested layouts of cells keep a version of their own. Cells that were not laid out again
// would otherwise stay at the old number and count as outdated.
void HtmlLayout::Adopt(unsigned long version) {
  version_ = version;
  for (auto& p : paras_)
    for (auto& cell : p.cells) cell->Adopt(version);
}

void HtmlLayout::Place() {
  const int margin = LayoutScale(margin96_, dpi_);
  int y = margin, carry = 0;
  for (auto& p : paras_) {
    // The gap before a paragraph without height is carried on and merged by maximum, not added.
    // Such a paragraph with gap 16 followed by one with gap 8 moves the text down by 16, not 24.
    carry = std::max(carry, p.gap);
    if (p.height > 0) {
      y += carry;
      carry = 0;
    }
    // Heights and gaps are not negative, so y does not decrease along the list. HitTest and Paint
    // search by height on the strength of that.
    p.y = y;
    y += p.height;
  }
  // The last gap counts too, so the space below the final block belongs to the height.
  height_ = y + std::max(carry, tailGap_) + margin;
}

void HtmlLayout::Full() {
  paras_.clear();
  paraOf_.clear();
  const int s8 = LayoutScale(8, dpi_), s16 = LayoutScale(16, dpi_), s40 = LayoutScale(40, dpi_);
  // Space owed before the next paragraph. It is combined by maximum, so two paragraphs with 16
  // below and 16 above stand 16 apart, not 32.
  int gap = 0;
  // Waits for the first paragraph made inside the list item, which takes it over.
  std::u16string marker;

  // Walks a block container: its inline children become paragraphs, its block children recurse.
  std::unordered_map<const Node*, bool> holdsBlock;
  // An inline element around a block, as in <b><p>x</p></b>, has to be walked like a block.
  // Answers are remembered, so nested inline elements are not searched again at each level.
  auto containsBlock = [&](auto& self, const Node& n) -> bool {
    const LayoutNesting nesting;
    if (nesting.TooDeep()) return false;
    if (n.kind != NodeKind::Element || IsVoidTag(n.name)) return false;
    if (auto it = holdsBlock.find(&n); it != holdsBlock.end()) return it->second;
    bool any = false;
    for (const auto& c : n.children)
      if (c->kind == NodeKind::Element && (IsBlockTag(c->name) || self(self, *c))) {
        any = true;
        break;
      }
    holdsBlock[&n] = any;
    return any;
  };
  auto flow = [&](auto& self, Node& box, const InlineStyle& style, int left, int right, int align, int listDepth) -> void {
    const LayoutNesting nesting;
    if (nesting.TooDeep()) return;
    std::size_t groupStart = 0;
    // Turns the inline children gathered since the last block into one paragraph. An empty range
    // makes none and leaves gap and marker for the next.
    auto flush = [&](std::size_t end) {
      if (end > groupStart) {
        LayoutPara p;
        p.container = &box;
        p.first = groupStart;
        p.last = end;
        p.left = left;
        p.right = right;
        p.align = align;
        p.style = style;
        p.gap = gap;
        p.marker = std::move(marker);
        // The moved-from string has no defined content, and the test for an unused marker below
        // needs it empty.
        marker.clear();
        paras_.push_back(std::move(p));
        gap = 0;
      }
    };
    // Local to one box, so each nested list numbers its items by itself.
    int counter = 1;
    if (const std::string* start = box.Attr("start"); start && box.IsElement("ol")) counter = std::atoi(start->c_str());
    for (std::size_t i = 0; i < box.children.size(); ++i) {
      Node& c = *box.children[i];
      // Hidden elements do not split the text around them; like comments they stay in the range
      // and are passed over when the text is collected.
      if (LayoutHidden(c) && c.kind == NodeKind::Element) {
        continue;
      }
      const bool block = c.kind == NodeKind::Element && (IsBlockTag(c.name) || containsBlock(containsBlock, c));
      if (!block) continue;
      flush(i);
      groupStart = i + 1;
      const std::string& t = c.name;
      // The walk does not go into a row. The paragraph refers to this one child, and LayParagraph
      // builds the cells.
      if (t == "tr") {
        LayoutPara p;
        p.container = &box;
        p.first = i;
        p.last = i + 1;
        p.row = true;
        p.left = left;
        p.right = right;
        p.gap = gap;
        p.style = style;
        LayoutApplyElement(c, p.style, nullptr);
        // Columns of the table: the most cells any of its rows has.
        Node* table = &box;
        while (table && !table->IsElement("table")) table = table->parent;
        if (table) {
          auto count = [](const Node& row) {
            int n = 0;
            for (const auto& cell : row.children) n += cell->IsElement("td") || cell->IsElement("th");
            return n;
          };
          // Only the table's own rows and those in its sections are counted, so a table inside a
          // cell does not add columns here.
          for (const auto& part : table->children) {
            if (part->IsElement("tr")) p.columns = std::max(p.columns, count(*part));
            else if (part->IsElement("tbody") || part->IsElement("thead") || part->IsElement("tfoot"))
              for (const auto& row : part->children)
                if (row->IsElement("tr")) p.columns = std::max(p.columns, count(*row));
          }
        }
        paras_.push_back(std::move(p));
        gap = 0;
        continue;
      }
      if (t == "hr") {
        // The rule keeps 8 scaled pixels above and below, merged with what its neighbours ask for.
        gap = std::max(gap, s8);
        LayoutPara p;
        p.container = &box;
        p.first = i;
        p.last = i + 1;
        p.rule = true;
        p.left = left;
        p.right = right;
        p.gap = gap;
        p.style = style;
        paras_.push_back(std::move(p));
        gap = s8;
        continue;
      }
      // Works on a copy, so the element's style ends with the element.
      InlineStyle inner = style;
      int innerAlign = align;
      LayoutApplyElement(c, inner, &innerAlign);
      int l = left, r = right, top = 0, bottom = 0, depth = listDepth;
      // Headings take two thirds of their font size: 32 * 2 / 3 gives 21 pixels above and below an
      // h1 at 96 dpi.
      if (t == "p" || t == "pre" || t == "dl") top = bottom = s16;
      else if (t.size() == 2 && t[0] == 'h' && t[1] >= '1' && t[1] <= '6') top = bottom = LayoutScale(inner.px * 2 / 3, dpi_);
      else if (t == "blockquote") top = bottom = s16, l += s40, r += s40;
      else if (t == "dd") l += s40;
      else if (t == "ul" || t == "ol") {
        // Only an outermost list is set off from the text; a nested one follows its item closely.
        if (listDepth == 0) top = bottom = s16;
        l += s40;
        depth = listDepth + 1;
      } else if (t == "li") {
        if (box.IsElement("ol")) {
          marker = win32::Utf8ToUtf16(std::to_string(counter++) + ".");
        } else {
          static const std::array<std::u16string_view, 3> kBullets = {u"\u2022", u"\u25E6", u"\u25AA"};
          // Bullets repeat every three levels: depth 4 gives index 3 % 3 = 0, the first one again.
          // An item outside any list has depth 0 and is held at index 0.
          marker = std::u16string(kBullets[static_cast<std::size_t>(std::max(0, listDepth - 1)) % kBullets.size()]);
        }
      }
      gap = std::max(gap, top);
      self(self, c, inner, l, r, innerAlign, depth);
      // A marker still here was taken by no paragraph inside the item. The range with first equal
      // to last holds no content, and LayParagraph makes one line for the marker.
      if (!marker.empty()) {  // an empty item still shows its marker
        LayoutPara p;
        p.container = &c;
        p.first = p.last = c.children.size();
        p.left = l;
        p.right = r;
        p.style = inner;
        p.gap = gap;
        p.marker = std::move(marker);
        marker.clear();
        paras_.push_back(std::move(p));
        gap = 0;
      }
      gap = std::max(gap, bottom);
    }
    flush(box.children.size());
  };
  Node& body = root_ ? *root_ : doc_.Body();
  InlineStyle base = rootStyle_;
  int align = 0;
  // The body's own look is read only by the document's layout; a cell arrives with its style
  // complete.
  if (!root_) {
    LayoutApplyElement(body, base, &align);
    if (const std::string* text = body.Attr("text")) LayoutColour(*text, &base.colour);
    const std::string* bg = body.Attr("bgcolor");
    // Set only when the value parses, so an unknown colour paints no background.
    hasBackground_ = bg && LayoutColour(*bg, &background_);
  }
  const int margin = LayoutScale(margin96_, dpi_);
  flow(flow, body, base, margin, margin, align, 0);
  tailGap_ = gap;
  // Lines are laid after the list is complete, when positions in it no longer change; the index
  // stores those positions.
  for (std::size_t i = 0; i < paras_.size(); ++i) {
    LayParagraph(paras_[i]);
    Index(i);
  }
  Place();
  relaid_ = paras_.size();
  valid_ = true;
  version_ = doc_.Version();
  structure_ = doc_.StructureVersion();
}

// Text and pictures at any depth map to the paragraph's place in the list. Nodes in table cells
// map to the outer row, which is how RowCell and Update find it.
void HtmlLayout::Index(std::size_t para) {
  LayoutPara& p = paras_[para];
  if (p.rule) return;
  auto walk = [&](auto& self, Node& n) -> void {
    const LayoutNesting nesting;
    if (nesting.TooDeep()) return;
    if (n.kind == NodeKind::Text || n.IsElement("img")) paraOf_[&n] = para;
    for (auto& c : n.children) self(self, *c);
  };
  // The end is also checked against the children there now, as the range was taken when the
  // paragraph was made.
  for (std::size_t i = p.first; i < p.last && i < p.container->children.size(); ++i) walk(walk, *p.container->children[i]);
}

void HtmlLayout::LayParagraph(LayoutPara& p) {
  // Earlier results are cleared, so the same paragraph can be laid out again after a text change.
  p.lines.clear();
  p.height = 0;
  if (p.rule) {
    p.height = LayoutScale(2, dpi_);
    return;
  }
  if (p.row) {
    p.cells.clear();
    p.cellX.clear();
    const LayoutNesting nesting;  // a table in a cell lays its cells out from inside this one
    if (nesting.TooDeep()) return;
    Node& tr = *p.container->children[p.first];
    std::vector<Node*> cells;
    for (auto& c : tr.children)
      if (c->IsElement("td") || c->IsElement("th")) cells.push_back(c.get());
    // At least as many columns as this row has cells, and at least one, so the division below is
    // defined.
    const int columns = std::max<int>(std::max(p.columns, static_cast<int>(cells.size())), 1);
    // All columns are equally wide and the remainder is dropped: width 600 with 8 on each side and
    // 3 columns gives 584 / 3 = 194.
    const int colW = std::max(1, (width_ - p.left - p.right) / columns);
    for (std::size_t k = 0; k < cells.size(); ++k) {
      InlineStyle cellStyle = p.style;
      LayoutApplyElement(*cells[k], cellStyle, nullptr);
      auto cell = std::shared_ptr<HtmlLayout>(new HtmlLayout(doc_, dc_, shared_, cells[k], cellStyle, 2));
      cell->Update(colW);
      // The tallest cell sets the height of the row.
      p.height = std::max(p.height, cell->Height());
      p.cells.push_back(std::move(cell));
      p.cellX.push_back(p.left + static_cast<int>(k) * colW);
    }
    return;
  }
  std::vector<LayoutPiece> pieces;
  std::vector<LayoutCell> cells;
  // Starting as if after a space drops leading white space. The flag outlives single nodes, so "a
  // " followed by <b> b</b> shows one space.
  bool lastSpace = true, emptyText = false;
  auto collect = [&](auto& self, Node& n, const InlineStyle& s) -> void {
    const LayoutNesting nesting;
    if (nesting.TooDeep()) return;
    if (n.kind == NodeKind::Comment || LayoutHidden(n)) return;
    if (n.kind == NodeKind::Text) {
      if (n.text.empty()) emptyText = true;
      const int font = FontFor(s);
      const auto piece = static_cast<std::uint32_t>(pieces.size());
      pieces.push_back({&n, font, s.colour, s.underline, 0});
      for (std::size_t i = 0; i < n.text.size();) {
        const auto off = static_cast<std::uint32_t>(i);
        const char32_t c = LayoutNextChar(n.text, i);
        const auto end = static_cast<std::uint32_t>(i);
        // Only preformatted text breaks at a newline; elsewhere it is ordinary white space.
        if (s.pre && c == '\n') {
          cells.push_back({LayoutCell::Break, piece, off, end, 0, c});
        } else if (s.pre && c == '\t') {
          // A tab is eight spaces wide wherever it stands. As a Char cell it offers no place to
          // wrap.
          cells.push_back({LayoutCell::Char, piece, off, end, CharWidth(font, ' ') * 8, U' '});
        } else if (!s.pre && LayoutSpace(c)) {
          if (!lastSpace) cells.push_back({LayoutCell::Space, piece, off, end, CharWidth(font, ' '), U' '});
          else if (!cells.empty() && cells.back().kind == LayoutCell::Space && cells.back().piece == piece)
            cells.back().end = end;  // collapsed white space maps to the one space shown
          lastSpace = true;
          continue;
        } else if (c != '\r') {
          // A space arrives here only in preformatted text, where each one is kept and may still
          // end a line.
          cells.push_back({c == ' ' ? LayoutCell::Space : LayoutCell::Char, piece, off, end, CharWidth(font, c), c});
        }
        lastSpace = false;
      }
      return;
    }
    if (n.IsElement("br")) {
      // The break takes a piece of its own, so every cell has a valid piece index. White space
      // right after it is dropped like at a paragraph's start.
      cells.push_back({LayoutCell::Break, static_cast<std::uint32_t>(pieces.size()), 0, 0, 0, U'\n'});
      pieces.push_back({&n, FontFor(s), s.colour, false, 0});
      lastSpace = true;
      return;
    }
    if (n.IsElement("img")) {
      SIZE natural{};
      Picture(&n, &natural);
      auto attr = [&](const char* name) {
        const std::string* v = n.Attr(name);
        // A percentage counts as not given, so the size comes from the other side or from the
        // picture.
        return v && !v->ends_with("%") ? std::max(0, std::atoi(v->c_str())) : 0;
      };
      int w = attr("width"), h = attr("height");
      // One given side sets the other by the picture's proportions: width 100 for a 400 by 200
      // picture gives height 50. The wider type keeps the product from overflowing.
      if (!w && !h) w = natural.cx, h = natural.cy;
      else if (!w) w = natural.cy ? static_cast<int>(static_cast<long long>(h) * natural.cx / natural.cy) : h;
      else if (!h) h = natural.cx ? static_cast<int>(static_cast<long long>(w) * natural.cy / natural.cx) : w;
      // A picture with no known size still takes up a small square, where Paint can draw a frame.
      if (!w || !h) w = h = 24;
      // The cap keeps extreme attributes from overflowing the sums of widths and heights.
      w = std::min(LayoutScale(w, dpi_), 100000);
      h = std::min(LayoutScale(h, dpi_), 100000);
      cells.push_back({LayoutCell::Picture, static_cast<std::uint32_t>(pieces.size()), 0, 0, w, 0});
      pieces.push_back({&n, FontFor(s), s.colour, false, h});
      lastSpace = false;
      return;
    }
    InlineStyle inner = s;
    LayoutApplyElement(n, inner, nullptr);
    for (auto& c : n.children) self(self, *c, inner);
  };
  for (std::size_t i = p.first; i < p.last && i < p.container->children.size(); ++i)
    collect(collect, *p.container->children[i], p.style);

  // Greedy line breaking: after a space, before and after a picture, at a forced break.
  const int avail = std::max(1, width_ - p.left - p.right);
  // Half-open ranges of cells, one per line, which together cover all cells in order.
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  std::size_t start = 0;
  long x = 0;
  std::size_t lastBreak = std::numeric_limits<std::size_t>::max();
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const LayoutCell& c = cells[i];
    // The break belongs to the line it ends. A break at the very end therefore adds no empty line,
    // while two in a row leave one blank line.
    if (c.kind == LayoutCell::Break) {
      spans.emplace_back(start, i + 1);
      start = i + 1;
      x = 0;
      lastBreak = std::numeric_limits<std::size_t>::max();
      continue;
    }
    // A space does not start a new line by itself; it may hang beyond the edge, and the next
    // visible cell wraps.
    if (c.kind == LayoutCell::Space) {
      lastBreak = i;
      x += c.width;
      continue;
    }
    // Allows a break just before the picture, as a cut falls after lastBreak.
    if (c.kind == LayoutCell::Picture && i > start) lastBreak = i - 1;
    // Requiring i > start leaves at least one cell on each line, so a cell wider than the line
    // cannot stall the loop.
    if (x + c.width > avail && i > start) {
      // With 10 pixels per cell and 50 available, "ab cdef" overflows at e; the cut falls after
      // the space and the new line starts with c and d, 20 pixels. Without a break place the word
      // itself is cut at i.
      const std::size_t cut = lastBreak != std::numeric_limits<std::size_t>::max() && lastBreak >= start ? lastBreak + 1 : i;
      spans.emplace_back(start, cut);
      start = cut;
      x = 0;
      for (std::size_t k = start; k < i; ++k) x += cells[k].width;
      lastBreak = std::numeric_limits<std::size_t>::max();
    }
    x += c.width;
    if (c.kind == LayoutCell::Picture) lastBreak = i;
  }
  if (start < cells.size()) spans.emplace_back(start, cells.size());
  // An empty text node alone in its block holds a caret: the block keeps one line for it.
  const bool alone = p.first == 0 && p.last == p.container->children.size();
  if (spans.empty() && ((emptyText && alone) || !p.marker.empty())) spans.emplace_back(0, 0);

  const int baseFont = FontFor(p.style);
  int y = 0;
  for (auto [from, to] : spans) {
    LayoutLine line;
    // `visible` leaves out trailing spaces, so centred and right-aligned lines go by what can be
    // seen.
    int ascent = 0, descent = 0, pos = 0, visible = 0;
    for (std::size_t i = from; i < to; ++i) {
      const LayoutCell& c = cells[i];
      const LayoutPiece& piece = pieces[c.piece];
      if (c.kind == LayoutCell::Break) continue;
      // Pictures stand on the baseline: their height adds to the ascent and nothing hangs below.
      if (c.kind == LayoutCell::Picture) {
        LayoutRun r;
        r.kind = LayoutRun::Kind::Picture;
        r.node = piece.node;
        r.x = pos;
        r.width = c.width;
        r.height = piece.pictureHeight;
        line.runs.push_back(std::move(r));
        ascent = std::max(ascent, piece.pictureHeight);
        pos += c.width;
        visible = pos;
        continue;
      }
      // A run is text of one node in one font, so it can be drawn with one call and one list of
      // advances.
      if (line.runs.empty() || line.runs.back().kind != LayoutRun::Kind::Text || line.runs.back().node != piece.node ||
          line.runs.back().font != piece.font) {
        LayoutRun r;
        r.node = piece.node;
        r.x = pos;
        r.font = piece.font;
        r.colour = piece.colour;
        r.underline = piece.underline;
        // offs holds one entry more than the run has UTF-16 units: entry k is the byte where unit
        // k starts, and the last is where the text ends.
        r.offs.push_back(c.off);
        line.runs.push_back(std::move(r));
        const Font& f = *shared_->fonts[static_cast<std::size_t>(piece.font)];
        ascent = std::max(ascent, f.ascent);
        descent = std::max(descent, f.descent);
      }
      LayoutRun& r = line.runs.back();
      // Replaces the previous cell's end by this cell's start, so bytes not shown between the two
      // count with the earlier one.
      r.offs.back() = c.off;
      // Such a character takes two units: the first carries the whole advance, the second 0, and
      // both point to the same byte. A caret offset thus cannot fall between the halves.
      if (c.ch >= 0x10000) {
        r.text += static_cast<char16_t>(0xD800 + ((c.ch - 0x10000) >> 10));
        r.text += static_cast<char16_t>(0xDC00 + ((c.ch - 0x10000) & 0x3FF));
        r.dx.push_back(c.width);
        r.dx.push_back(0);
        r.offs.push_back(c.off);
      } else {
        r.text += static_cast<char16_t>(c.ch);
        r.dx.push_back(c.width);
      }
      r.offs.push_back(c.end);
      r.width += c.width;
      pos += c.width;
      if (c.kind != LayoutCell::Space) visible = pos;
    }
    // A line without text or picture, such as one holding just a break, gets the height of the
    // paragraph's own font.
    if (ascent == 0 && descent == 0) {
      const Font& f = *shared_->fonts[static_cast<std::size_t>(baseFont)];
      ascent = f.ascent;
      descent = f.descent;
    }
    const int shift = p.align == 1 ? (avail - visible) / 2 : p.align == 2 ? avail - visible : 0;
    // A line wider than the space would give a negative shift; it stays at the left edge.
    if (shift > 0)
      for (auto& r : line.runs) r.x += shift;
    line.y = y;
    line.baseline = ascent;
    line.height = ascent + descent;
    y += line.height;
    p.lines.push_back(std::move(line));
  }
  p.height = y;
}

bool HtmlLayout::Locate(const Position& pos, Locator* at) {
  if (!pos.node) return false;
  auto it = paraOf_.find(pos.node);
  if (it == paraOf_.end()) return false;
  const LayoutPara& p = paras_[it->second];
  // Rows have no lines of their own, so a position in a table fails here and must go through
  // RowCell first.
  if (p.lines.empty()) return false;
  bool found = false;
  for (std::size_t l = 0; l < p.lines.size(); ++l) {
    const auto& runs = p.lines[l].runs;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const LayoutRun& run = runs[r];
      if (run.node != pos.node || run.kind != LayoutRun::Kind::Text) continue;
      // The offset lies in text not shown before this run. The end of an earlier run is kept if
      // there was one, else the start of this run is used.
      if (pos.offset < run.offs.front()) {
        if (!found) *at = {it->second, l, r, 0};
        return true;
      }
      // Counts the units that end at or before the offset. With offs 0, 1, 3, 4 and offset 3 the
      // result is 2, the start of the third unit.
      std::size_t unit = 0;
      while (unit < run.dx.size() && run.offs[unit + 1] <= pos.offset) ++unit;
      *at = {it->second, l, r, unit};
      found = true;
      // The end of a run may also be the start of the node's next run (a wrapped line): that wins.
      if (unit < run.dx.size()) return true;
    }
  }
  if (found) return true;
  // A node with nothing shown (empty, or white space only): the start of its paragraph's line.
  *at = {it->second, 0, std::numeric_limits<std::size_t>::max(), 0};
  return true;
}

int HtmlLayout::XOf(const Locator& at) const {
  const LayoutPara& p = paras_[at.para];
  const LayoutLine& line = p.lines[at.line];
  // A run index past the end is the mark Locate sets for a node with nothing shown; it means the
  // start of the line.
  if (at.run >= line.runs.size()) return p.left + (line.runs.empty() ? 0 : line.runs.front().x);
  const LayoutRun& r = line.runs[at.run];
  int x = p.left + r.x;
  for (std::size_t i = 0; i < at.unit && i < r.dx.size(); ++i) x += r.dx[i];
  return x;
}

bool HtmlLayout::Before(const Locator& a, const Locator& b) const {
  if (a.para != b.para) return a.para < b.para;
  if (a.line != b.line) return a.line < b.line;
  // Within one line the drawn position decides, so two places at the same x count as equal.
  return XOf(a) < XOf(b);
}

bool HtmlLayout::RowCell(const Position& p, std::size_t* para, std::size_t* cell) const {
  if (!p.node) return false;
  auto it = paraOf_.find(p.node);
  if (it == paraOf_.end() || !paras_[it->second].row) return false;
  // The paragraph index gives only the row; the cell is the one whose root contains the node.
  const LayoutPara& row = paras_[it->second];
  for (std::size_t k = 0; k < row.cells.size(); ++k)
    if (IsInside(row.cells[k]->root_, p.node)) {
      *para = it->second;
      *cell = k;
      return true;
    }
  return false;
}

bool HtmlLayout::CaretRect(const Position& p, RECT* rc) {
  if (!Current()) Update(width_);
  std::size_t row = 0, cell = 0;
  if (RowCell(p, &row, &cell)) {
    // The cell answers in its own coordinates, and the shift below brings them into this layout.
    // Tables inside tables add one shift per level.
    if (!paras_[row].cells[cell]->CaretRect(p, rc)) return false;
    ::OffsetRect(rc, paras_[row].cellX[cell], paras_[row].y);
    return true;
  }
  Locator at;
  if (!Locate(p, &at)) return false;
  const LayoutPara& para = paras_[at.para];
  const LayoutLine& line = para.lines[at.line];
  const int x = XOf(at);
  *rc = {x, para.y + line.y, x + std::max(1, LayoutScale(1, dpi_)), para.y + line.y + line.height};
  return true;
}

std::vector<RECT> HtmlLayout::SelectionRects(const Position& a, const Position& b) {
  if (!Current()) Update(width_);
  std::vector<RECT> out;
  // Table rows: within one cell the cell's own rectangles, otherwise whole rows.
  std::size_t ap = 0, ac = 0, bp = 0, bc = 0;
  const bool aRow = RowCell(a, &ap, &ac), bRow = RowCell(b, &bp, &bc);
  if (aRow && bRow && ap == bp && ac == bc) {
    for (RECT rc : paras_[ap].cells[ac]->SelectionRects(a, b)) {
      ::OffsetRect(&rc, paras_[ap].cellX[ac], paras_[ap].y);
      out.push_back(rc);
    }
    return out;
  }
  Locator s, e;
  // For an end in a row only the paragraph number counts, as the row is marked as a whole.
  if (aRow) s = {ap, 0, 0, 0};
  else if (!Locate(a, &s)) return out;
  if (bRow) e = {bp, 0, 0, 0};
  else if (!Locate(b, &e)) return out;
  bool sRow = aRow, eRow = bRow;
  // The ends may come in either order. Paragraphs decide first, then line and x, and for two cells
  // of one row the cell number.
  const bool swap = s.para != e.para ? e.para < s.para : (!sRow && !eRow && Before(e, s)) || (sRow && bRow && bc < ac);
  if (swap) {
    std::swap(s, e);
    std::swap(sRow, eRow);
  }
  for (std::size_t pi = s.para; pi <= e.para; ++pi) {
    const LayoutPara& p = paras_[pi];
    if (p.row) {
      if (p.height > 0) out.push_back({p.left, p.y, width_ - p.right, p.y + p.height});
      continue;
    }
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      if ((pi == s.para && !sRow && li < s.line) || (pi == e.para && !eRow && li > e.line)) continue;
      const LayoutLine& line = p.lines[li];
      int left = p.left + (line.runs.empty() ? 0 : line.runs.front().x);
      // A selected line without runs gets a narrow strip, so that the selection does not seem to
      // skip it.
      int right = line.runs.empty() ? left + LayoutScale(4, dpi_) : p.left + line.runs.back().x + line.runs.back().width;
      if (pi == s.para && !sRow && li == s.line) left = XOf(s);
      if (pi == e.para && !eRow && li == e.line) right = XOf(e);
      // An end that falls on the edge of a line leaves no width and adds no rectangle.
      if (right > left) out.push_back({left, p.y + line.y, right, p.y + line.y + line.height});
    }
  }
  return out;
}

Position HtmlLayout::HitTest(POINT pt) {
  if (!Current()) Update(width_);
  if (paras_.empty()) return {};
  // The paragraph at the point's height, else the nearest one with lines.
  std::size_t best = paras_.size();
  long bestDist = std::numeric_limits<long>::max();
  // Paragraph bottoms do not decrease, so the first one that reaches below the point can be found
  // by halving.
  auto firstAtOrBelow = std::partition_point(paras_.begin(), paras_.end(),
                                             [&](const LayoutPara& p) { return p.y + p.height <= pt.y; });
  const auto centre = static_cast<std::size_t>(firstAtOrBelow - paras_.begin());
  auto consider = [&](std::size_t i) {
    const LayoutPara& p = paras_[i];
    bool text = p.row && p.height > 0;
    for (const auto& l : p.lines)
      for (const auto& r : l.runs) text = text || r.kind == LayoutRun::Kind::Text;
    // A paragraph without text or cells can offer no position; returning false makes the loops
    // below go on to the next.
    if (!text) return false;
    // The bottom edge lies outside the paragraph, so a point on it is already at distance 1.
    const long d = pt.y < p.y ? p.y - pt.y : pt.y >= p.y + p.height ? pt.y - (p.y + p.height) + 1 : 0;
    if (d < bestDist) bestDist = d, best = i;
    return true;
  };
  // The search goes down from the point and then up, each to the first paragraph with text. The
  // lower one is tried first and keeps a tie.
  for (std::size_t i = centre; i < paras_.size(); ++i)
    if (consider(i)) break;
  for (std::size_t i = std::min(centre, paras_.size()); i-- > 0;)
    if (consider(i)) break;
  if (best == paras_.size()) return {};
  const LayoutPara& p = paras_[best];
  if (p.row) {
    // The cell under the point, else the nearest one with text.
    std::size_t k = 0;
    while (k + 1 < p.cells.size() && pt.x >= p.cellX[k + 1]) ++k;
    // Looks at the cell under the point, then further out on both sides. When k - d falls below
    // zero it wraps to a huge unsigned number, which the size test rejects.
    for (std::size_t d = 0; d < p.cells.size(); ++d)
      for (std::size_t c : {k + d, k - d}) {
        if (c >= p.cells.size()) continue;
        const Position hit = p.cells[c]->HitTest({pt.x - p.cellX[c], pt.y - p.y});
        if (hit.node) return hit;
      }
    return {};
  }
  // The line at the point's height among those holding text.
  const LayoutLine* line = nullptr;
  long lineDist = std::numeric_limits<long>::max();
  // The paragraph was accepted for having a text run, so this loop finds a line and the pointer is
  // set when it is used below.
  for (const auto& l : p.lines) {
    bool text = false;
    for (const auto& r : l.runs) text = text || r.kind == LayoutRun::Kind::Text;
    if (!text) continue;
    const int top = p.y + l.y;
    const long d = pt.y < top ? top - pt.y : pt.y >= top + l.height ? pt.y - (top + l.height) + 1 : 0;
    if (d < lineDist) lineDist = d, line = &l;
  }
  const int x = pt.x - p.left;
  const LayoutRun* chosen = nullptr;
  for (const auto& r : line->runs) {
    if (r.kind != LayoutRun::Kind::Text) continue;
    // Takes the last text run that starts at or before the point, or the first one if the point is
    // left of all.
    if (!chosen || x >= r.x) chosen = &r;
    if (x < r.x + r.width) break;
  }
  int cx = chosen->x;
  for (std::size_t u = 0; u < chosen->dx.size(); ++u) {
    // The nearer side of the character wins: with an advance of 9, x from 0 to 4 gives the place
    // before it and from 5 on the place after.
    if (x < cx + (chosen->dx[u] + 1) / 2) return {chosen->node, chosen->offs[u]};
    cx += chosen->dx[u];
  }
  // Past the end: before a hanging space at the end of a wrapped line, else after the last unit.
  std::size_t u = chosen->dx.size();
  if (&p.lines.back() != line && chosen == &line->runs.back() && u > 0 && chosen->text.back() == u' ') --u;
  return {chosen->node, chosen->offs[u]};
}

std::pair<Position, Position> HtmlLayout::WordAt(const Position& p) {
  if (!p.node) return {p, p};
  const std::string& s = p.node->text;
  // ASCII letters, digits, underscore, apostrophe and hyphen belong to a word, so "don't" stays
  // whole. Bytes from 0x80 up do as well, except the pair C2 A0, the no-break space, which is
  // checked from either of its bytes.
  auto wordByte = [&](std::size_t i) {
    const auto c = static_cast<unsigned char>(s[i]);
    return c >= 0x80 ? !(c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) &&
                           !(c == 0xA0 && i > 0 && static_cast<unsigned char>(s[i - 1]) == 0xC2)
                     : (std::isalnum(c) || c == '_' || c == '\'' || c == '-');
  };
  // The offset is held within the text. Between two blanks nothing is added on either side and the
  // range is empty.
  std::size_t a = std::min(p.offset, s.size()), b = a;
  while (a > 0 && wordByte(a - 1)) --a;
  while (b < s.size() && wordByte(b)) ++b;
  return {{p.node, a}, {p.node, b}};
}

std::vector<LayoutBox> HtmlLayout::Boxes() const {
  std::vector<LayoutBox> out;
  // A const method cannot refresh the layout, so an outdated one gives an empty list; call Update
  // first.
  if (!Current()) return out;
  for (const auto& p : paras_) {
    if (p.rule) {
      out.push_back({LayoutBox::Kind::Rule, {p.left, p.y, width_ - p.right, p.y + p.height}, p.container->children[p.first].get()});
      continue;
    }
    for (std::size_t k = 0; k < p.cells.size(); ++k)
      for (LayoutBox b : p.cells[k]->Boxes()) {
        ::OffsetRect(&b.rect, p.cellX[k], p.y);
        out.push_back(b);
      }
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      const LayoutLine& l = p.lines[li];
      const int top = p.y + l.y;
      if (li == 0 && !p.marker.empty())
        out.push_back({LayoutBox::Kind::Marker, {p.left - LayoutScale(40, dpi_), top, p.left, top + l.height}, nullptr});
      for (const auto& r : l.runs) {
        if (r.kind == LayoutRun::Kind::Picture)
          out.push_back({LayoutBox::Kind::Picture, {p.left + r.x, top + l.baseline - r.height, p.left + r.x + r.width, top + l.baseline}, r.node});
        else if (r.text.find_first_not_of(u" \u00A0") != std::u16string::npos) {
          // Only text with something visible gets here; runs of nothing but blanks yield no box.
          const Font& f = *shared_->fonts[static_cast<std::size_t>(r.font)];
          const int slant = f.italic ? f.ascent / 3 + 1 : 0;  // what italic letters lean past their advances
          out.push_back({LayoutBox::Kind::Text, {p.left + r.x, top, p.left + r.x + r.width + slant, top + l.height}, r.node});
        }
      }
    }
  }
  return out;
}

std::vector<std::pair<int, int>> HtmlLayout::LineSpans() const {
  std::vector<std::pair<int, int>> out;
  if (!Current()) return out;
  for (const auto& p : paras_) {
    // A table row is one span, however many lines its cells hold.
    if (p.rule || (p.row && p.height > 0)) out.emplace_back(p.y, p.y + p.height);
    for (const auto& l : p.lines) out.emplace_back(p.y + l.y, p.y + l.y + l.height);
  }
  return out;
}

void HtmlLayout::Paint(HDC dc, int dcX, int dcY, int top, int bottom, const Position* selStart, const Position* selEnd) {
  if (!Current()) Update(width_);
  // top and bottom are in layout coordinates, while dcX and dcY say where the layout's origin lies
  // on the device. Only the band asked for is filled.
  if (hasBackground_) ::FillSolidRect(dc, RECT{dcX, dcY + top, dcX + width_, dcY + bottom}, background_);
  const int oldMode = ::SetBkMode(dc, TRANSPARENT);
  // With baseline alignment the y given to the text calls is the line's baseline, so different
  // fonts on one line sit level.
  const UINT oldAlign = ::SetTextAlign(dc, TA_LEFT | TA_BASELINE);
  const COLORREF oldColour = ::GetTextColor(dc);
  // Remembers just the font found at the first selection, the caller's own, for the end of the
  // painting.
  HGDIOBJ oldFont = nullptr;
  win32::ScopedDC pictureDc;
  auto first = std::partition_point(paras_.begin(), paras_.end(), [&](const LayoutPara& p) { return p.y + p.height <= top; });
  for (auto it = first; it != paras_.end() && it->y < bottom; ++it) {
    const LayoutPara& p = *it;
    if (p.rule) {
      const RECT rc{dcX + p.left, dcY + p.y, dcX + width_ - p.right, dcY + p.y + p.height};
      ::FillSolidRect(dc, rc, RGB(160, 160, 160));
      continue;
    }
    // The band is shifted into each cell's coordinates. No selection is passed on, since this
    // layout inverts it once for everything; a second inversion would cancel the first.
    for (std::size_t k = 0; k < p.cells.size(); ++k)
      p.cells[k]->Paint(dc, dcX + p.cellX[k], dcY + p.y, top - p.y, bottom - p.y);
    for (std::size_t li = 0; li < p.lines.size(); ++li) {
      const LayoutLine& l = p.lines[li];
      const int lineTop = p.y + l.y;
      if (lineTop + l.height <= top || lineTop >= bottom) continue;
      const int base = dcY + lineTop + l.baseline;
      if (li == 0 && !p.marker.empty()) {
        const int font = FontFor(p.style);
        HGDIOBJ prev = ::SelectObject(dc, shared_->fonts[static_cast<std::size_t>(font)]->handle.get());
        if (!oldFont) oldFont = prev;
        int w = 0;
        // The marker is measured so that it ends 6 scaled pixels to the left of the text, whatever
        // its width: "9." and "10." line up on the right.
        for (char16_t c : p.marker) w += CharWidth(font, c);
        ::SetTextColor(dc, p.style.colour);
        ::TextOutW(dc, dcX + p.left - w - LayoutScale(6, dpi_), base, p.marker.c_str(), static_cast<int>(p.marker.size()));
      }
      for (const auto& r : l.runs) {
        const int x = dcX + p.left + r.x;
        if (r.kind == LayoutRun::Kind::Picture) {
          SIZE natural{};
          HBITMAP bmp = Picture(r.node, &natural);
          const RECT box{x, base - r.height, x + r.width, base};
          if (bmp) {
            // Made for the first picture and used again for the rest.
            if (!pictureDc) pictureDc.reset(::CreateCompatibleDC(dc));
            // A bitmap can be selected into only one device context at a time, so the shared one
            // is let go as soon as it is drawn.
            const win32::ScopedSelectObject with_bmp(pictureDc.get(), bmp);
            ::SetStretchBltMode(dc, HALFTONE);
            ::StretchBlt(dc, box.left, box.top, r.width, r.height, pictureDc.get(), 0, 0, natural.cx, natural.cy,
                         SRCCOPY);
          } else {
            ::FrameRect(dc, &box, win32::ScopedGdiObject(::CreateSolidBrush(RGB(128, 128, 128))).get());
          }
          continue;
        }
        const Font& font = *shared_->fonts[static_cast<std::size_t>(r.font)];
        HGDIOBJ prev = ::SelectObject(dc, font.handle.get());
        if (!oldFont) oldFont = prev;
        ::SetTextColor(dc, r.colour);
        if (font.italic) {
          // The GDI clips text to its advances: a trailing space makes room for the slant.
          std::u16string text = r.text + u' ';
          // A copy with one more advance, matching the added space; the stored run must keep one
          // advance per unit for caret and hit testing.
          std::vector<int> dx = r.dx;
          dx.push_back(font.ascent / 3 + 1);
          ::ExtTextOutW(dc, x, base, 0, nullptr, text.c_str(), static_cast<UINT>(text.size()), dx.data());
        } else {
          ::ExtTextOutW(dc, x, base, 0, nullptr, r.text.c_str(), static_cast<UINT>(r.text.size()), r.dx.data());
        }
        if (r.underline && r.width > 0) {
          // The underline lies one thickness below the baseline and is at least one pixel high.
          const int thick = std::max(1, LayoutScale(1, dpi_));
          const RECT u{x, base + thick, x + r.width, base + 2 * thick};
          ::FillSolidRect(dc, u, r.colour);
        }
      }
    }
  }
  // Done after all drawing, because inverting works on the pixels already there. Equal ends mean a
  // bare caret and mark nothing.
  if (selStart && selEnd && !(*selStart == *selEnd))
    for (RECT rc : SelectionRects(*selStart, *selEnd)) {
      if (rc.bottom <= top || rc.top >= bottom) continue;
      ::OffsetRect(&rc, dcX, dcY);
      ::InvertRect(dc, &rc);
    }
  // The caller gets its own font back, so none of the cached fonts stays selected in its device
  // context; the GDI does not delete a font that is still selected.
  if (oldFont) ::SelectObject(dc, oldFont);
  ::SetTextColor(dc, oldColour);
  ::SetTextAlign(dc, oldAlign);
  ::SetBkMode(dc, oldMode);
}

}  // namespace htmlhost
