// The splitter geometry without windows: the numbers a user sees when bars are dragged, the window
// is resized, cells are split and removed; and a property run of random sequences of all of them
// that must always leave the docked cells tiling the docking area.
#include "docking/splitter_geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace geomtest {
namespace {

using G = SplitterGeometry;

std::string Text(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

DockSplitter Bar(RECT rc, bool horz, int start, int end) {
  DockSplitter s;
  s.rc = rc;
  s.bHorz = horz ? 1 : 0;
  s.nStart = start;
  s.nEnd = end;
  return s;
}

G::Cell Cell(int left, int right, int top, int bottom) {
  G::Cell c;
  c.bar[G::kLeft] = left;
  c.bar[G::kRight] = right;
  c.bar[G::kTop] = top;
  c.bar[G::kBottom] = bottom;
  c.docked = true;
  return c;
}

// Two cells side by side with a vertical bar (index 4) whose left edge is at x; the right cell is
// split by a horizontal bar (index 5, resting on bar 4 and the right border) at y 200.
G SideBySide(const RECT& area, LONG x) {
  G g;
  g.MakeBorders(area);
  g.bars.push_back(Bar({x, area.top, x + 4, area.bottom}, false, 0, 1));
  g.bars.push_back(Bar({x + 4, 200, area.right, 204}, true, 4, 3));
  g.cells = {Cell(2, 4, 0, 1), Cell(4, 3, 0, 5), Cell(4, 3, 5, 1)};
  g.ref = area;
  g.ApplySplitters();
  return g;
}

TEST(SplitterGeometry, ResizeScalesInnerBarsFromTheAreasEdges) {
  struct Case {
    RECT from, to;
    LONG bar, expected;
  };
  const Case cases[] = {
      {{0, 0, 600, 400}, {0, 0, 900, 400}, 300, 450},      // trunc(1.5 x 300 + 0.5)
      {{0, 0, 1000, 400}, {0, 0, 800, 400}, 500, 400},     // a layout saved wider comes up scaled by 0.8
      {{37, 0, 637, 400}, {37, 0, 937, 400}, 337, 487},    // a control bar on the left: 37 + 1.5 x 300
      {{0, 0, 600, 400}, {37, 0, 637, 400}, 300, 337},     // only the left edge moved: the bars move with it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Text(c.to));
    G g = SideBySide(c.from, c.bar);
    EXPECT_EQ(g.DoSizeChanged(c.to), G::SizeResult::kRescaled);
    EXPECT_EQ(Text(g.bars[4].rc), Text({c.expected, c.to.top, c.expected + 4, c.to.bottom}));
    // The bar resting on it follows, the cells take their rectangles from the bars.
    EXPECT_EQ(g.bars[5].rc.left, c.expected + 4);
    EXPECT_EQ(g.bars[5].rc.right, c.to.right);
    EXPECT_EQ(Text(g.cells[0].rc), Text({c.to.left, c.to.top, c.expected, c.to.bottom}));
    EXPECT_EQ(Text(g.cells[2].rc), Text({c.expected + 4, 204, c.to.right, c.to.bottom}));
    EXPECT_EQ(Text(g.ref), Text(c.to));
  }

  // Vertically the same relative to the top.
  G g = SideBySide({0, 0, 600, 400}, 300);
  g.DoSizeChanged({0, 0, 600, 600});
  EXPECT_EQ(Text(g.bars[5].rc), Text({304, 300, 600, 304}));
  EXPECT_EQ(g.bars[4].rc.bottom, 600);

  // Too small an area changes nothing; with only the border bars a resize rebuilds just them.
  const auto before = g.bars;
  EXPECT_EQ(g.DoSizeChanged({0, 0, 149, 600}), G::SizeResult::kTooSmall);
  EXPECT_EQ(Text(g.bars[4].rc), Text(before[4].rc));
  G empty;
  empty.MakeBorders({0, 0, 600, 400});
  EXPECT_EQ(empty.DoSizeChanged({0, 0, 800, 500}), G::SizeResult::kBordersRebuilt);
  ASSERT_EQ(empty.bars.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(Text(empty.bars[i].rc), Text(G::BorderBar(i, {0, 0, 800, 500}).rc));
  EXPECT_EQ(Text(G::BorderBar(0, {0, 0, 800, 500}).rc), "(-10,-4,810,0)");
  EXPECT_EQ(Text(G::BorderBar(3, {0, 0, 800, 500}).rc), "(800,-10,804,510)");
  G none;
  EXPECT_EQ(none.DoSizeChanged({0, 0, 800, 500}), G::SizeResult::kNothingDocked);
  EXPECT_TRUE(none.bars.empty());
}

TEST(SplitterGeometry, DragStopsShortOfTheLimitAndPushesChains) {
  // Three rows: bar 4 at y 100 and bar 5 of the same width at y 200.
  G g;
  g.MakeBorders({0, 0, 600, 600});
  g.bars.push_back(Bar({0, 100, 600, 104}, true, 2, 3));
  g.bars.push_back(Bar({0, 200, 600, 204}, true, 2, 3));
  g.cells = {Cell(2, 3, 0, 4), Cell(2, 3, 4, 5), Cell(2, 3, 5, 1)};
  g.ApplySplitters();
  int limiting = -1;
  EXPECT_EQ(g.GetMoveLimits(4, 2, limiting), 184);
  EXPECT_EQ(limiting, 5);
  EXPECT_EQ(g.GetMoveLimits(4, 3, limiting), 16);  // the top border's bottom + 16
  EXPECT_EQ(limiting, 0);

  POINT limit{0, 0};
  EXPECT_TRUE(g.DragStep(4, {7, 300}, &limit));
  EXPECT_EQ(Text(g.bars[4].rc), "(0,180,600,184)");  // 20 above bar 5, the x component ignored
  EXPECT_EQ(limit.y, 180);
  EXPECT_EQ(Text(g.bars[5].rc), "(0,200,600,204)");
  EXPECT_EQ(Text(g.cells[0].rc), "(0,0,600,180)");
  EXPECT_EQ(Text(g.cells[1].rc), "(0,184,600,200)");
  // Back up by 50 without a cut: no limit.
  EXPECT_TRUE(g.DragStep(4, {0, -50}, &limit));
  EXPECT_EQ(g.bars[4].rc.top, 130);
  EXPECT_EQ(limit.y, G::kNoLimit);
  // Border bars do not move, nor does a step along the bar.
  EXPECT_FALSE(g.DragStep(1, {0, -50}, nullptr));
  EXPECT_FALSE(g.DragStep(4, {30, 0}, nullptr));
  EXPECT_EQ(g.HitTest({300, 131}), 4);
  EXPECT_EQ(g.HitTest({300, 50}), -1);

  // Dragging the lower bar down squeezes nothing above it but stretches the middle cell; bar 4 of
  // the same width lies between it and the top, so it is stretched proportionally upward.
  EXPECT_TRUE(g.DragStep(5, {0, 100}, nullptr));
  EXPECT_EQ(g.bars[5].rc.top, 300);
  EXPECT_TRUE(g.Consistent());

  // A chain: a full-width bar with two cells stacked below its left half, dragged towards the
  // bottom border, stops a bar's width further up for the bar in between, which is pushed ahead.
  G c;
  c.MakeBorders({0, 0, 600, 600});
  c.bars.push_back(Bar({0, 200, 600, 204}, true, 2, 3));     // 4
  c.bars.push_back(Bar({300, 204, 304, 600}, false, 4, 1));  // 5
  c.bars.push_back(Bar({0, 400, 300, 404}, true, 2, 5));     // 6
  c.cells = {Cell(2, 3, 0, 4), Cell(2, 5, 4, 6), Cell(2, 5, 6, 1), Cell(5, 3, 4, 1)};
  c.ApplySplitters();
  EXPECT_TRUE(c.DragStep(4, {0, 400}, nullptr));
  EXPECT_EQ(c.bars[4].nDepth, 1);
  EXPECT_EQ(c.bars[4].rc.top, 600 - 16 - 8);
  EXPECT_EQ(c.bars[6].rc.top, 580);
  EXPECT_EQ(Text(c.cells[1].rc), "(0,580,300,580)");
  EXPECT_EQ(Text(c.cells[2].rc), "(0,584,300,600)");
  EXPECT_EQ(c.bars[5].rc.top, 580);  // the vertical bar rests on the moved one
  // Back up: the cells below are stretched in proportion.
  EXPECT_TRUE(c.DragStep(4, {0, -376}, nullptr));
  EXPECT_EQ(c.bars[4].rc.top, 200);
  EXPECT_GT(c.bars[6].rc.top, 204);
  EXPECT_TRUE(c.Consistent());
}

TEST(SplitterGeometry, SplittingAndRemovingCells) {
  G g;
  g.cells.resize(2);
  g.DockFirst(0, {0, 0, 400, 300});
  ASSERT_EQ(g.bars.size(), 4u);
  EXPECT_EQ(Text(g.cells[0].rc), "(0,0,400,300)");
  // The left zone of a 400-pixel cell: 198, a bar of 4, 198.
  g.SplitCell(0, 1, G::kLeft);
  EXPECT_EQ(Text(g.cells[1].rc), "(0,0,198,300)");
  EXPECT_EQ(Text(g.cells[0].rc), "(202,0,400,300)");
  ASSERT_EQ(g.bars.size(), 5u);
  EXPECT_EQ(Text(g.bars[4].rc), "(198,0,202,300)");
  EXPECT_EQ(g.bars[4].nStart, 0);
  EXPECT_EQ(g.bars[4].nEnd, 1);
  EXPECT_EQ(g.GetNodeSplitter(1, G::kRight), 4);
  EXPECT_EQ(g.GetNodeSplitter(0, G::kLeft), 4);
  EXPECT_EQ(g.GetNodeSplitter(0, 7), -1);
  EXPECT_EQ(g.ApplySplitters(), std::vector<int>{});

  // Each side in turn, on the right cell.
  struct Case {
    int side;
    const char* newCell;
    const char* target;
  };
  const Case cases[] = {{G::kRight, "(303,0,400,300)", "(202,0,299,300)"},
                        {G::kTop, "(202,0,400,148)", "(202,152,400,300)"},
                        {G::kBottom, "(202,152,400,300)", "(202,0,400,148)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    G s = g;
    s.cells.emplace_back();
    s.SplitCell(0, 2, c.side);
    EXPECT_EQ(Text(s.cells[2].rc), c.newCell);
    EXPECT_EQ(Text(s.cells[0].rc), c.target);
    EXPECT_EQ(s.ApplySplitters(), std::vector<int>{});  // the bars agree with the rectangles
    EXPECT_TRUE(s.Consistent());
  }

  // Removing the right one of two dissolves the bar; the left one takes the whole width.
  EXPECT_TRUE(g.RemoveNode(0));
  ASSERT_EQ(g.cells.size(), 1u);
  EXPECT_EQ(g.bars.size(), 4u);
  EXPECT_EQ(Text(g.cells[0].rc), "(0,0,400,300)");
  EXPECT_EQ(g.GetNodeSplitter(0, G::kRight), 3);
  // The last cell dissolves nothing (border bars stay).
  EXPECT_FALSE(g.RemoveNode(0));
  EXPECT_EQ(g.bars.size(), 4u);

  // Indexes above the dissolved bar move down, in bars and cells.
  G three = SideBySide({0, 0, 600, 400}, 300);
  three.bars.push_back(Bar({0, 250, 300, 254}, true, 2, 4));  // 6: splits the left cell
  three.cells[0].bar[G::kBottom] = 6;
  three.cells.push_back(Cell(2, 4, 6, 1));
  three.ApplySplitters();
  ASSERT_TRUE(three.Consistent());
  EXPECT_TRUE(three.RemoveNode(1));  // the upper right cell: bar 5 goes
  EXPECT_EQ(three.bars.size(), 6u);
  EXPECT_EQ(three.bars[5].bHorz, 1);
  EXPECT_EQ(Text(three.bars[5].rc), "(0,250,300,254)");
  EXPECT_EQ(three.cells[0].bar[G::kBottom], 5);
  EXPECT_EQ(Text(three.cells[1].rc), "(304,0,600,400)");
  EXPECT_TRUE(three.Consistent());
}

// The inner bars are 4 pixels thick and, with the cells, cover the area exactly once.
::testing::AssertionResult Tiles(const G& g, const RECT& area) {
  std::vector<RECT> parts;
  for (const G::Cell& c : g.cells)
    if (c.docked) parts.push_back(g.CellRect(c));
  if (parts.empty()) return ::testing::AssertionSuccess();
  for (size_t i = 4; i < g.bars.size(); ++i) {
    const RECT& r = g.bars[i].rc;
    if ((g.bars[i].bHorz ? r.bottom - r.top : r.right - r.left) != 4)
      return ::testing::AssertionFailure() << "bar " << i << " " << Text(r);
    parts.push_back(r);
  }
  long long sum = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const RECT& r = parts[i];
    if (r.right < r.left || r.bottom < r.top || r.left < area.left || r.top < area.top || r.right > area.right ||
        r.bottom > area.bottom)
      return ::testing::AssertionFailure() << "part " << i << " " << Text(r) << " in " << Text(area);
    sum += static_cast<long long>(r.right - r.left) * (r.bottom - r.top);
    for (size_t j = 0; j < i; ++j) {
      const RECT& o = parts[j];
      if (std::max(o.left, r.left) < std::min(o.right, r.right) && std::max(o.top, r.top) < std::min(o.bottom, r.bottom))
        return ::testing::AssertionFailure() << "overlap " << Text(o) << " " << Text(r);
    }
  }
  const long long whole = static_cast<long long>(area.right - area.left) * (area.bottom - area.top);
  if (sum != whole) return ::testing::AssertionFailure() << "covered " << sum << " of " << whole;
  if (!g.Consistent()) return ::testing::AssertionFailure() << "inconsistent";
  return ::testing::AssertionSuccess();
}

TEST(SplitterGeometry, RandomSplitsDragsResizesAndRemovalsKeepTheAreaTiled) {
  int moved = 0, removed = 0;
  for (unsigned seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    // Odd seeds keep a control bar on the left, so the area does not start at 0.
    const LONG left = seed % 2 ? 37 : 0;
    RECT area{left, 20, left + 800, 620};
    G g;
    for (int step = 0; step < 120; ++step) {
      std::vector<int> docked;
      for (size_t i = 0; i < g.cells.size(); ++i)
        if (g.cells[i].docked) docked.push_back(static_cast<int>(i));
      const int op = docked.empty() ? -1 : pick(0, 9);
      std::string what;
      if (op == -1) {
        g.cells.emplace_back();
        g.DockFirst(static_cast<int>(g.cells.size()) - 1, area);
        what = "dock first";
      } else if (op <= 3) {
        const int target = docked[pick(0, static_cast<int>(docked.size()) - 1)];
        const RECT r = g.CellRect(g.cells[target]);
        const int side = pick(0, 3);
        if ((side < 2 ? r.right - r.left : r.bottom - r.top) < 12) continue;
        g.cells.emplace_back();
        g.SplitCell(target, static_cast<int>(g.cells.size()) - 1, side);
        what = "split " + std::to_string(target) + " side " + std::to_string(side);
      } else if (op <= 6) {
        if (g.bars.size() <= 4) continue;
        const int bar = pick(4, static_cast<int>(g.bars.size()) - 1);
        POINT limit{0, 0};
        moved += g.DragStep(bar, {pick(-200, 200), pick(-200, 200)}, &limit) ? 1 : 0;
        what = "drag " + std::to_string(bar);
      } else if (op <= 8) {
        const LONG l = seed % 2 ? pick(10, 60) : 0;
        area = {l, 20, l + pick(300, 1400), 20 + pick(300, 1000)};
        g.DoSizeChanged(area);
        what = "resize to " + Text(area);
      } else {
        const int cell = docked[pick(0, static_cast<int>(docked.size()) - 1)];
        removed += g.RemoveNode(cell) ? 1 : 0;
        what = "remove " + std::to_string(cell);
      }
      ASSERT_TRUE(Tiles(g, area)) << "step " << step << ": " << what;
    }
  }
  // The runs did drag and dissolve (not only refuse).
  EXPECT_GT(moved, 600);
  EXPECT_GT(removed, 200);
}

TEST(SplitterGeometry, DamagedIndexesAreFound) {
  G g = SideBySide({0, 0, 600, 400}, 300);
  EXPECT_TRUE(g.IndexesValid());
  g.bars[5].nEnd = 99;
  EXPECT_FALSE(g.IndexesValid());
  g.bars[5].nEnd = 3;
  g.cells[1].bar[G::kTop] = -2;
  EXPECT_FALSE(g.IndexesValid());
  // A circle of cells (each one's right bar the next one's left) ends the chain search.
  G circle = SideBySide({0, 0, 600, 400}, 300);
  circle.cells[0].bar[G::kLeft] = 4;
  circle.cells[0].bar[G::kRight] = 4;
  POINT limit{0, 0};
  circle.DragStep(4, {40, 0}, &limit);
  SUCCEED();
}

}  // namespace
}  // namespace geomtest
