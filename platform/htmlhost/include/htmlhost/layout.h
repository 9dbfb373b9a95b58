// Layout and painting of an HtmlDocument through the GDI: block flow (paragraphs, headings, lists
// with markers and indents, block quotes, rules), inline runs (face, HTML sizes 1-7, bold, italic,
// underline, colour, links), line breaks at the layout width, pictures at their attribute sizes,
// and the mapping between points and editing positions (hit testing, caret and selection).
//
// Coordinates are device pixels of the measuring DC with the document's top left at (0,0). A text
// edit that stays within one text node lays out again only the paragraph holding it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "htmlhost/document.h"
#include "htmlhost/editor.h"
#include "win32/windef.h"

namespace htmlhost {

// The look of a piece of inline content.
struct InlineStyle {
  std::string face = "Times New Roman";
  int size = 3;  // HTML size 1..7
  int px = 16;   // em height at 96 dpi (headings use sizes outside the 1..7 steps)
  bool bold = false, italic = false, underline = false, pre = false;
  COLORREF colour = 0;
  bool operator==(const InlineStyle&) const = default;
};

class HtmlLayout;

// A piece of one line: text of one node in one style, a picture, or a list marker.
struct LayoutRun {
  enum class Kind : std::uint8_t { Text, Picture, Marker };
  Kind kind = Kind::Text;
  Node* node = nullptr;  // the text node or the img element (null for a marker)
  int x = 0, width = 0, height = 0;  // height: pictures only (they stand on the baseline)
  int font = 0;                      // index into the layout's fonts
  COLORREF colour = 0;
  bool underline = false;
  std::u16string text;              // what is drawn (collapsed white space as one space)
  std::vector<int> dx;              // advance of each UTF-16 unit
  std::vector<std::uint32_t> offs;  // source byte offset of each unit, then the end offset
};

struct LayoutLine {
  int y = 0, height = 0, baseline = 0;  // y relative to the paragraph's top
  std::vector<LayoutRun> runs;
};

// One paragraph: the inline children [first, last) of a container, or a rule.
struct LayoutPara {
  Node* container = nullptr;
  std::size_t first = 0, last = 0;
  bool rule = false;
  int left = 0, right = 0;  // indents from the layout's edges
  int y = 0, height = 0;
  int gap = 0;    // the space above it (margins of the blocks it follows or starts)
  int align = 0;  // 0 left, 1 centre, 2 right
  InlineStyle style;        // the style the container gives its inline content
  std::u16string marker;    // list marker drawn left of the first line
  std::vector<LayoutLine> lines;
  // A table row (container->children[first] is the tr): its cells side by side in columns of
  // equal width, each laid out on its own, at x offsets cellX from the layout's left edge.
  bool row = false;
  int columns = 0;
  std::vector<std::shared_ptr<HtmlLayout>> cells;
  std::vector<int> cellX;
};

// A rectangle the layout paints into, with what it holds (tests and printing read them).
struct LayoutBox {
  enum class Kind { Text, Picture, Marker, Rule } kind;
  RECT rect;
  Node* node;
};

class HtmlLayout {
 public:
  // measureDc: the DC whose resolution and fonts the layout uses (not owned; it must outlive the
  // layout).
  HtmlLayout(HtmlDocument& doc, HDC measureDc);
  ~HtmlLayout();
  HtmlLayout(const HtmlLayout&) = delete;
  HtmlLayout& operator=(const HtmlLayout&) = delete;

  // Lays the whole document out at the given width (device pixels), or, after an edit within text
  // nodes only, the paragraphs that hold them. Cheap when nothing changed.
  void Update(int width);
  void Invalidate() { valid_ = false; }
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Dpi() const { return dpi_; }
  const std::vector<LayoutPara>& Paragraphs() const { return paras_; }
  // How many paragraphs the last Update laid out (all of them after a full layout).
  std::size_t LastRelaidCount() const { return relaid_; }

  // Painting and the mapping functions first bring a layout that the document has left behind up
  // to date at its width: the layout never follows a pointer into nodes that are gone.
  // Paints the part [top, bottom) of the document with its top at dcY on the DC (x at dcX), on
  // the body's background colour when it has one.
  // Selection (ordered positions) is inverted when given.
  void Paint(HDC dc, int dcX, int dcY, int top, int bottom, const Position* selStart = nullptr,
             const Position* selEnd = nullptr);

  // The editing position nearest to a document point (node null when the body holds no text).
  Position HitTest(POINT pt);
  // The caret rectangle of a position (a 1-pixel wide line the height of its line).
  bool CaretRect(const Position& p, RECT* rc);
  // The rectangles a selection covers, one per line.
  std::vector<RECT> SelectionRects(const Position& a, const Position& b);
  // The word around a position (between white space or punctuation) as two positions in its node.
  static std::pair<Position, Position> WordAt(const Position& p);

  // Every painted rectangle in document coordinates (none while the document has changed since
  // the last Update).
  std::vector<LayoutBox> Boxes() const;
  // The document y of each line's top and bottom, in order: where pages may break.
  std::vector<std::pair<int, int>> LineSpans() const;
  // Whether the layout matches the document as it is now.
  bool Current() const {
    return valid_ && doc_.Version() == version_ && doc_.StructureVersion() == structure_;
  }

 private:
  struct Font;
  struct Shared;  // fonts and pictures, shared with the layouts of table cells
  struct Locator {
    std::size_t para = 0, line = 0, run = 0, unit = 0;
  };
  // The layout of a table cell: the content of `root` in its style, with a margin of its own.
  HtmlLayout(HtmlDocument& doc, HDC measureDc, std::shared_ptr<Shared> shared, Node* root, const InlineStyle& style,
             int margin96);
  void Place();
  // Takes `version` as its own: the changes up to it touched nothing of this layout.
  void Adopt(unsigned long version);
  bool RowCell(const Position& p, std::size_t* para, std::size_t* cell) const;
  int FontFor(const InlineStyle& s);
  int CharWidth(int font, char32_t c);
  HBITMAP Picture(Node* img, SIZE* natural);
  void Full();
  void LayParagraph(LayoutPara& p);
  void Index(std::size_t para);
  bool Locate(const Position& p, Locator* at);
  int XOf(const Locator& at) const;
  bool Before(const Locator& a, const Locator& b) const;

  HtmlDocument& doc_;
  HDC dc_;
  int dpi_ = 96;
  int width_ = 0, height_ = 0, tailGap_ = 0;
  COLORREF background_ = 0;
  bool hasBackground_ = false;  // the body's bgcolor
  bool valid_ = false;
  unsigned long version_ = 0, structure_ = 0;
  std::size_t relaid_ = 0;
  std::vector<LayoutPara> paras_;
  std::unordered_map<Node*, std::size_t> paraOf_;  // text node or img -> paragraph
  std::shared_ptr<Shared> shared_;
  Node* root_ = nullptr;  // null: the body
  InlineStyle rootStyle_;
  int margin96_ = 8;
};

}  // namespace htmlhost
