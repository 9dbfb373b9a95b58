// Layout with the GDI's fixed font metrics (a 16-pixel font is 8 pixels a character, ascent 13,
// descent 3): block flow, lines and runs as a dump per paragraph, positions to points and back,
// relayout of only the changed paragraph, and the codes of page headers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "htmlhost/editor.h"
#include "htmlhost/layout.h"
#include "htmlhost/print.h"
#include "testing/root_fixture.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/gdi_snapshot.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/utf.h"
#include "win32/scoped_gdi.h"

namespace {

using namespace htmlhost;

class LayoutTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    wasFixed_ = SetFixedFontMetrics(true);
    dc_owner_.reset(CreateCompatibleDC(nullptr));
    dc_ = dc_owner_.get();
  }
  void TearDown() override {
    dc_owner_.reset();
    SetFixedFontMetrics(wasFixed_);
    RootTest::TearDown();
  }
  // A 20 x 10 picture: red left half, blue right half.
  std::string Picture() {
    const std::string path = (root() / "pic.png").string();
    BITMAPINFO bi{};
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 20, -10, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    const win32::ScopedGdiObject bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
    auto* px = static_cast<std::uint32_t*>(bits);
    for (int i = 0; i < 200; ++i) px[i] = i % 20 < 10 ? 0xFF0000 : 0x0000FF;
    EXPECT_TRUE(SaveBitmapPng(bmp.get(), nullptr, path.c_str()));
    return path;
  }
  // Per paragraph "left,top:" and its lines joined by "|"; a line's first run placed right of the
  // paragraph's edge shows "@x"; pictures as "[w x h]", rules as "hr".
  static std::string Dump(const HtmlLayout& layout) {
    std::string out;
    for (const auto& p : layout.Paragraphs()) {
      if (p.height == 0) continue;
      if (!out.empty()) out += " / ";
      out += std::to_string(p.left) + "," + std::to_string(p.y) + ":" + win32::Utf16ToUtf8(p.marker);
      if (p.rule) out += "hr";
      if (p.row) {
        out += "row[";
        for (std::size_t k = 0; k < p.cells.size(); ++k) out += (k ? ";" : "") + Dump(*p.cells[k]);
        out += "]";
      }
      for (std::size_t i = 0; i < p.lines.size(); ++i) {
        if (i) out += "|";
        for (const auto& r : p.lines[i].runs) {
          if (&r == &p.lines[i].runs.front() && r.x) out += "@" + std::to_string(r.x);
          if (r.kind == LayoutRun::Kind::Picture) out += "[" + std::to_string(r.width) + "x" + std::to_string(r.height) + "]";
          else out += win32::Utf16ToUtf8(r.text);
        }
      }
    }
    return out;
  }
  win32::ScopedDC dc_owner_;
  HDC dc_ = nullptr;
  bool wasFixed_ = false;
};

TEST_F(LayoutTest, BlocksLinesAndRunsFollowTheMarkup) {
  const std::string pic = Picture();
  struct Case {
    std::string body;
    int width;
    std::string dump;
  } cases[] = {
      // Breaks after spaces (a space ending a line hangs), inside a word only when it is too long.
      {"<div>aaa bbb ccc ddd eee fff</div>", 100, "8,8:aaa bbb |ccc ddd |eee fff"},
      {"<div>abcdefghij</div>", 50, "8,8:abcd|efgh|ij"},
      {"<div>  a \n  b  </div>", 200, "8,8:a b "},
      {"a<br>b<div><br></div>c", 200, "8,8:a|b / 8,40: / 8,56:c"},
      // Margins of paragraphs collapse; headings are larger and bold.
      {"<p>one</p><p>two</p>", 200, "8,24:one / 8,56:two"},
      {"<h1>T</h1>x", 200, "8,29:T / 8,82:x"},
      {"<div><font size=7>A</font>b</div><div>c</div>", 200, "8,8:Ab / 8,56:c"},
      // Lists: markers, numbering from start, nesting; quotes indent both sides.
      {"<ul><li>one</li><li>two<ul><li>sub</li></ul></li></ul>", 200,
       "48,24:\u2022one / 48,40:\u2022two / 88,56:\u25E6sub"},
      {"<ol start=3><li>x</li><li>y</li></ol>", 200, "48,24:3.x / 48,40:4.y"},
      {"<blockquote>quote me now</blockquote>", 170, "48,24:quote me |now"},
      {"<pre>a  b\nc</pre>", 200, "8,24:a  b|c"},
      {"<div align=center>ab</div><div style=\"text-align:right\">ab</div>", 100, "8,8:@34ab / 8,24:@68ab"},
      {"<div>a</div><hr><div>b</div>", 200, "8,8:a / 8,32:hr / 8,42:b"},
      // Table cells side by side in as many equal columns as the widest row has.
      {"<table><tr><td>a</td><td>b b</td></tr><tr><td>c</td></tr></table>x", 200,
       "8,8:row[2,2:a;2,2:b b] / 8,28:row[2,2:c] / 8,48:x"},
      {"<table><tr><td>aaa bbb ccc</td><th>d</th></tr></table>x", 100, "8,8:row[2,2:aaa |bbb |ccc;2,2:d] / 8,60:x"},
      // Pictures at their attribute sizes, the other side in proportion; a missing one keeps its box.
      {"<img src=\"file://" + pic + "\" width=40>x<img src=\"" + pic + "\" height=5><img src=\"" + pic + "\">", 200,
       "8,8:[40x20]x[10x5][20x10]"},
      {"<img src=\"/no/such.png\" width=30 height=30><img src=\"http://127.0.0.1/a.png\">", 200, "8,8:[30x30][24x24]"},
  };
  for (const auto& c : cases) {
    HtmlDocument doc;
    doc.Load("<html><body>" + c.body + "</body></html>");
    HtmlLayout layout(doc, dc_);
    layout.Update(c.width);
    EXPECT_EQ(Dump(layout), c.dump) << c.body;
  }
}

TEST_F(LayoutTest, CaretPointsHitTheirOwnPositionAndSelectionsCoverTheLines) {
  HtmlDocument doc;
  doc.Load("<html><body><div>Hello wide world, <b>bold</b> text that wraps</div>"
           "<table><tr><td>cell one</td><td>two <i>it</i></td></tr></table><ul><li>item</li></ul></body></html>");
  HtmlLayout layout(doc, dc_);
  layout.Update(120);
  std::vector<Position> all;
  auto walk = [&](auto& self, Node& n) -> void {
    if (n.kind == NodeKind::Text)
      for (std::size_t i = 0; i <= n.text.size(); ++i) all.push_back({&n, i});
    for (auto& c : n.children) self(self, *c);
  };
  walk(walk, doc.Body());
  ASSERT_GT(all.size(), 40u);
  for (const Position& p : all) {
    RECT rc{};
    ASSERT_TRUE(layout.CaretRect(p, &rc)) << p.node->text << " " << p.offset;
    RECT back{};
    ASSERT_TRUE(layout.CaretRect(layout.HitTest({rc.left, rc.top + 1}), &back));
    EXPECT_EQ(back.left, rc.left) << p.node->text << " " << p.offset;
    EXPECT_EQ(back.top, rc.top) << p.node->text << " " << p.offset;
  }
  // Points outside the text land on its nearest edge.
  EXPECT_EQ(layout.HitTest({-50, -50}), (Position{doc.Body().children[0]->children[0].get(), 0}));
  const Position last = layout.HitTest({1000, 10000});
  EXPECT_EQ(last.node->text, "item");
  EXPECT_EQ(last.offset, 4u);
  // From "wide" on the first line to "that" on a later one: one rectangle per line.
  Node* first = doc.Body().children[0]->children[0].get();
  Node* tail = doc.Body().children[0]->children[2].get();
  const auto rects = layout.SelectionRects({first, 6}, {tail, 5});
  ASSERT_EQ(rects.size(), 3u);
  EXPECT_EQ(rects[0].left, 8 + 6 * 8);
  EXPECT_EQ(rects[0].top, 8);
  EXPECT_EQ(rects[1].left, 8);
  EXPECT_EQ(rects[2].top, 8 + 2 * 16);
  EXPECT_EQ(layout.SelectionRects({tail, 5}, {first, 6}).size(), 3u);  // either order
}

TEST_F(LayoutTest, TypingLaysOutOnlyItsParagraphAndMatchesAFullLayout) {
  std::string body = "<table><tr><td>a cell</td></tr></table>";
  for (int i = 1; i < 300; ++i) body += "<div>line " + std::to_string(i) + "</div>";
  HtmlDocument doc;
  doc.Load("<html><body>" + body + "</body></html>");
  HtmlEditor ed(doc);
  ed.SetDesignMode(true);
  HtmlLayout layout(doc, dc_);
  layout.Update(200);
  EXPECT_EQ(layout.LastRelaidCount(), 300u);
  Node* target = doc.Body().children[150]->children[0].get();
  ed.SetCaret({target, 4});
  auto sameAsFull = [&] {
    HtmlLayout fresh(doc, dc_);
    fresh.Update(200);
    EXPECT_EQ(Dump(layout), Dump(fresh));
    EXPECT_EQ(layout.Height(), fresh.Height());
    EXPECT_EQ(layout.Boxes().size(), fresh.Boxes().size());  // the table's cells too
  };
  // Enough letters to wrap: the paragraph grows a line and those below move down.
  ed.Type("abcdefghijklmnopqrstuvwxyz");
  layout.Update(200);
  EXPECT_EQ(layout.LastRelaidCount(), 1u);
  sameAsFull();
  ed.KeyDown(VK_BACK);
  ed.KeyDown(VK_DELETE);
  layout.Update(200);
  EXPECT_EQ(layout.LastRelaidCount(), 1u);
  sameAsFull();
  ed.KeyDown(VK_RETURN);  // a new block: everything again
  EXPECT_TRUE(layout.Boxes().empty());  // nothing to report from nodes that may be gone
  RECT caret{};
  EXPECT_TRUE(layout.CaretRect(ed.Caret(), &caret));  // brings itself up to date first
  EXPECT_EQ(layout.LastRelaidCount(), 301u);
  EXPECT_EQ(caret.top, layout.Paragraphs()[151].y);
  sameAsFull();
  layout.Update(200);
  EXPECT_EQ(layout.LastRelaidCount(), 0u);
  // Another document loaded into the same one: laid out afresh, no node of the old one kept.
  doc.Load("<html><body><div>new</div></body></html>");
  layout.Update(200);
  EXPECT_EQ(Dump(layout), "8,8:new");
}

TEST_F(LayoutTest, PaintingDrawsTheBodyColoursAndTheSelectionInverted) {
  HtmlDocument doc;
  doc.Load("<html><body bgcolor=\"#0000ff\" text=white><div>WWWW</div></body></html>");
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), 100, -40, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const win32::ScopedGdiObject bmp(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  const win32::ScopedSelectObject with_bmp(dc_, bmp.get());
  HtmlLayout layout(doc, dc_);
  layout.Update(100);
  Node* text = doc.Body().children[0]->children[0].get();
  const Position from{text, 2}, to{text, 4};
  layout.Paint(dc_, 0, 0, 0, 40, &from, &to);
  EXPECT_EQ(GetPixel(dc_, 90, 35), RGB(0, 0, 255));  // background below and beside the text
  auto inked = [&](int left, int right, COLORREF colour) {
    for (int y = 8; y < 24; ++y)
      for (int x = left; x < right; ++x)
        if (GetPixel(dc_, x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(inked(8, 24, RGB(255, 255, 255)));  // unselected letters in the body's text colour
  EXPECT_TRUE(inked(24, 40, RGB(0, 0, 255) ^ 0xFFFFFF));  // the selection inverts the background
  EXPECT_FALSE(inked(8, 24, RGB(0, 0, 255) ^ 0xFFFFFF));
}

TEST_F(LayoutTest, DeepNestingIsCutOffInsteadOfExhaustingTheStack) {
  for (const char* tag : {"blockquote", "b", "table"}) {
    HtmlDocument doc;
    doc.Load("<html><body><div>top</div></body></html>");
    Node* at = &doc.Body();
    for (int i = 0; i < 20000; ++i) {
      if (std::string(tag) == "table") at = at->Append(MakeElement("table"))->Append(MakeElement("tr"))->Append(MakeElement("td"));
      else at = at->Append(MakeElement(tag));
    }
    at->Append(MakeText("deep"));
    doc.SetDirty();
    HtmlLayout layout(doc, dc_);
    layout.Update(300);
    EXPECT_EQ(Dump(layout).substr(0, 7), "8,8:top") << tag;
    RECT rc{};
    EXPECT_TRUE(layout.CaretRect(layout.HitTest({10, 10}), &rc)) << tag;
    // Taken apart from the top: a chain this long must not be freed recursively either.
    std::unique_ptr<Node> chain = doc.Body().children.back()->Detach();
    while (chain && !chain->children.empty()) {
      std::unique_ptr<Node> next = std::move(chain->children.back());
      chain = std::move(next);
    }
  }
}

TEST_F(LayoutTest, DoubleClickWordIsBetweenSpacesAndPunctuation) {
  struct Case {
    std::string text;
    std::size_t at, from, to;
  } cases[] = {
      {"hello world", 2, 0, 5}, {"hello world", 6, 6, 11}, {"hello world", 5, 0, 5},
      {"say e-mail, now", 6, 4, 10}, {"a\u00A0b", 0, 0, 1}, {"gr\u00FC\u00DFe x", 1, 0, 7},
  };
  for (const auto& c : cases) {
    Node n;
    n.kind = NodeKind::Text;
    n.text = c.text;
    const auto [a, b] = HtmlLayout::WordAt({&n, c.at});
    EXPECT_EQ(a.offset, c.from) << c.text << " " << c.at;
    EXPECT_EQ(b.offset, c.to) << c.text << " " << c.at;
  }
}

TEST_F(LayoutTest, PageCodesExpandIntoLeftCentreAndRight) {
  PageFields f{u"Mail to Ann", u"file:///tmp/m.htm", {}, 2, 3};
  struct Case {
    std::u16string code;
    std::array<std::u16string, 3> parts;
  } cases[] = {
      {u"&b Page &p of &P", {u"", u"", u" Page 2 of 3"}},
      {u"&w&bPage &p of &P", {u"Mail to Ann", u"", u"Page 2 of 3"}},
      {u"&u", {u"file:///tmp/m.htm", u"", u""}},
      {u"l&bc&br", {u"l", u"c", u"r"}},
      {u"A && B &x&", {u"A & B &x&", u"", u""}},
      {u"", {u"", u"", u""}},
  };
  for (const auto& c : cases) EXPECT_EQ(ExpandPageCodes(c.code, f), c.parts) << win32::Utf16ToUtf8(c.code);
  // Dates and times come from the locale's formats.
  f.now = {2026, 12, 5, 18, 14, 5, 9, 0};
  const auto date = ExpandPageCodes(u"&d &T", f)[0];
  EXPECT_NE(date.find(u"2026"), std::u16string::npos);
  EXPECT_NE(date.find(u"14:05:09"), std::u16string::npos);
}

}  // namespace
