// The layout solver on a fake surface: the arithmetic of rows and columns, alignment, combo
// boxes, gaps from resource rectangles, and a property check over random pane trees.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>

#include "wizard/layout_mgr.h"

namespace {

using Mgr = CLayoutMgr;

// Controls are numbers; their rectangles start as given and follow MoveControl.
class FakeSurface : public LayoutSurface {
 public:
  // Hands out handles counting up from 100, and the handle's number doubles as the control's id.
  // The first two controls of a test are therefore 100 and 101, which the gap test relies on when
  // it asks by id.
  HWND Add(const RECT& r, bool combo = false, bool dropDown = false) {
    HWND h = reinterpret_cast<HWND>(static_cast<intptr_t>(next_++));
    rects_[h] = r;
    combos_[h] = {combo, dropDown};
    return h;
  }
  // Finds a control by comparing its handle's number with the id. A number that was not handed out
  // gives null, which is how a test stands for a missing control.
  HWND ControlById(int id) override {
    for (auto& [h, r] : rects_)
      if (reinterpret_cast<intptr_t>(h) == id) return h;
    return nullptr;
  }
  // The lookup with at() throws for a handle that Add did not return, null included, so a solver
  // that asks for the rectangle of a missing control fails the test instead of reading zeros.
  RECT ControlRect(HWND h) override { return rects_.at(h); }
  bool IsComboBox(HWND h) override { return combos_.at(h).first; }
  bool IsDropDownCombo(HWND h) override { return combos_.at(h).second; }
  void MoveControl(HWND h, const RECT& r, bool) override { rects_.at(h) = r; }
  // These extents and TabDisplayArea below describe the same frame and must change together: the
  // first feeds the minimum size of a tab pane, the second its placement.
  RECT TabFrame(HWND) override { return RECT{2, 20, 2, 2}; }
  RECT TabDisplayArea(HWND, const RECT& w) override { return RECT{w.left + 2, w.top + 20, w.right - 2, w.bottom - 2}; }
  void MoveFrame(HWND h, const RECT& r) override { rects_.at(h) = r; }
  RECT At(HWND h) const { return rects_.at(h); }

 private:
  std::map<HWND, RECT> rects_;
  std::map<HWND, std::pair<bool, bool>> combos_;
  int next_ = 100;
};

int W(const RECT& r) { return r.right - r.left; }
// Turns a rectangle into an array, which has the == and the printing that EXPECT_EQ needs.
std::array<LONG, 4> Box(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
int H(const RECT& r) { return r.bottom - r.top; }

struct LayoutFixture : ::testing::Test {
  // Must stand before mgr: members are built in order of declaration and destroyed in reverse, so
  // the surface outlives the manager that holds its address.
  FakeSurface surface;
  Mgr mgr{nullptr, &surface};
  HWND Control(int w = 40, int h = 20) { return surface.Add(RECT{0, 0, w, h}); }
  // Lays out from the origin, so a control's right and bottom edges can be compared with plain
  // sizes.
  void Lay(int w, int h) {
    RECT area{0, 0, w, h};
    mgr.Layout(&area);
  }
};

// Checks widths and minimum of a row with gaps of 5. In the third case 300 less two gaps and the
// fixed 90 leaves 200; the percentage item takes half of that, 100, and the elastic one the
// remaining 100. The minima show that elastic and percentage items count 5 each even when given 0:
// 90 + 5 + 5 + 10 = 110.
TEST_F(LayoutFixture, RowArithmeticFromTheNumbers) {
  struct Case {
    const char* what;
    std::vector<std::pair<unsigned, int>> items;  // mode, width value (percent or fixed)
    int width;
    std::vector<int> widths;
    int minWidth;
  };
  const Case cases[] = {
      {"three elastic items of minimum 0", {{0, 0}, {0, 0}, {0, 0}}, 25, {5, 5, 5}, 25},
      {"fixed 100 and two elastic in 300", {{FixedWidth, 100}, {0, 0}, {0, 0}}, 300, {100, 95, 95}, 120},
      {"50 % of what fixed items leave", {{FixedWidth, 90}, {PercentWidth, 50}, {0, 0}}, 300, {90, 100, 100}, 110},
      {"50 % of a wider row", {{FixedWidth, 90}, {PercentWidth, 50}, {0, 0}}, 500, {90, 200, 200}, 110},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Mgr::PaneRef root = mgr.CreateRoot(0, 5, 0);
    std::vector<HWND> controls;
    for (auto [mode, value] : c.items) {
      controls.push_back(Control());
      // An elastic item is passed a width of 40 that must not show in the result: with mode 0 its
      // width comes from sharing the row.
      root.AddItem(mgr.NewItem(controls.back(), mode, value ? value : 40, 20, 0, 0));
    }
    EXPECT_EQ(root->MinWidth(), c.minWidth);
    Lay(c.width, 50);
    // The left edge expected next: the previous control's right edge plus the gap of 5. This
    // catches controls that have the right widths but stand in the wrong place.
    int x = 0;
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const RECT r = surface.At(controls[i]);
      EXPECT_EQ(W(r), c.widths[i]) << i;
      EXPECT_EQ(r.left, x) << i;
      // The item was given a height of 20, but without FixedHeight it fills the row's 50.
      EXPECT_EQ(H(r), 50) << i;
      x = r.right + 5;
    }
  }
}

TEST_F(LayoutFixture, SmallDeficitIsTakenWholeFromTheFirstItemThatCanGiveIt) {
  // Three elastic items in 100: shares of 33, 33, 34. A first minimum of 36 leaves a deficit of 3,
  // taken whole from the second item; one of 50 a deficit of 17, taken in proportion (8 and 8)
  // and the last 1 whole from the second.
  struct Case {
    int min0;
    std::vector<int> widths;
  };
  for (const Case& c : {Case{36, {36, 30, 34}}, Case{50, {50, 24, 26}}}) {
    SCOPED_TRACE(c.min0);
    Mgr::PaneRef root = mgr.CreateRoot(0, 0, 0);
    HWND a = Control(), b = Control(), d = Control();
    // Only the first minimum changes between the cases. The other two stay at 10, far enough below
    // their shares to give up the 3 or the 17 pixels.
    root.AddItem(mgr.NewItem(a, 0, 0, 0, c.min0, 0));
    root.AddItem(mgr.NewItem(b, 0, 0, 0, 10, 0));
    root.AddItem(mgr.NewItem(d, 0, 0, 0, 10, 0));
    Lay(100, 30);
    EXPECT_EQ(W(surface.At(a)), c.widths[0]);
    EXPECT_EQ(W(surface.At(b)), c.widths[1]);
    EXPECT_EQ(W(surface.At(d)), c.widths[2]);
    // The rounding in the sharing must not lose or add a pixel: 50 + 24 + 26 is 100 again.
    EXPECT_EQ(W(surface.At(a)) + W(surface.At(b)) + W(surface.At(d)), 100);
  }
}

// Places one control in a single cell, first in a column, then in a row. Both alignment bits of a
// direction together mean centred: a width of 40 in 100 leaves 60, so the control starts at 30,
// and a height of 20 in 60 starts at 20. No alignment bit means left or top, and a fill bit
// stretches the control over the cell in spite of its fixed size.
TEST_F(LayoutFixture, AlignmentAndFillBits) {
  struct Case {
    unsigned mode;
    RECT expected;  // in a 100 x 60 cell; the control is 40 x 20
  };
  const Case cases[] = {
      {FixedWidth | FixedHeight, {0, 0, 40, 20}},
      {FixedWidth | FixedHeight | AlignLeft | AlignTop, {0, 0, 40, 20}},
      {FixedWidth | FixedHeight | AlignRight | AlignBottom, {60, 40, 100, 60}},
      {FixedWidth | FixedHeight | AlignLeft | AlignRight | AlignTop | AlignBottom, {30, 20, 70, 40}},
      {FixedWidth | FillWidth | FixedHeight | AlignBottom, {0, 40, 100, 60}},
      {FixedWidth | FixedHeight | FillHeight | AlignLeft | AlignRight, {30, 0, 70, 60}},
      {0, {0, 0, 100, 60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Mgr::PaneRef root = mgr.CreateRoot(1, 0, 0);
    HWND h = Control(40, 20);
    root.AddItem(mgr.NewItem(h, c.mode));
    Lay(100, 60);
    const RECT r = surface.At(h);
    // A column gives a fixed-height item a cell of just its own 20, so vertical alignment has no
    // room to show. The else branch takes the items that receive the whole 60: mode 0 and
    // FillHeight.
    if (c.mode & FixedHeight && !(c.mode & FillHeight)) {
      // Only the horizontal placement is of this case in a column; the height is the item's.
      EXPECT_EQ(r.left, c.expected.left);
      EXPECT_EQ(r.right, c.expected.right);
      EXPECT_EQ(H(r), 20);
    } else {
      EXPECT_EQ(r.left, c.expected.left);
      EXPECT_EQ(r.right, c.expected.right);
      EXPECT_EQ(r.top, c.expected.top);
      EXPECT_EQ(r.bottom, c.expected.bottom);
    }
  }
  // Vertically the same, in a row whose cell is the full height.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    Mgr::PaneRef root = mgr.CreateRoot(0, 0, 0);
    HWND h = Control(40, 20);
    // The horizontal bits are removed, so the item is elastic along the row and only the vertical
    // bits decide the result.
    root.AddItem(mgr.NewItem(h, c.mode & ~(FixedWidth | FillWidth | AlignLeft | AlignRight)));
    Lay(100, 60);
    const RECT r = surface.At(h);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.bottom, c.expected.bottom);
  }
}

// Two fixed items of 40 in 101 leave 21. The fill bit shares this out as 10 and 11, so the odd
// pixel goes to the last item and the row ends exactly at 101.
TEST_F(LayoutFixture, FillItemsShareTheLeftOverOfARow) {
  Mgr::PaneRef root = mgr.CreateRoot(0, 0, 0);
  HWND a = Control(40, 20), b = Control(40, 20);
  root.AddItem(mgr.NewItem(a, FixedWidth | FillWidth));
  root.AddItem(mgr.NewItem(b, FixedWidth | FillWidth));
  Lay(101, 20);
  EXPECT_EQ(W(surface.At(a)), 40 + 10);
  EXPECT_EQ(W(surface.At(b)), 40 + 11);
  EXPECT_EQ(surface.At(b).right, 101);
}

// Each combo box gets a cell of half the height, 150. The drop-down one stays 24 high inside its
// cell and does not pass the rest on, since the other still gets 150 and not 276.
TEST_F(LayoutFixture, DropDownComboKeepsItsHeight) {
  Mgr::PaneRef root = mgr.CreateRoot(1, 0, 0);
  HWND combo = surface.Add(RECT{0, 0, 80, 24}, true, true);
  HWND simple = surface.Add(RECT{0, 0, 80, 24}, true, false);
  root.AddItem(mgr.NewItem(combo));
  root.AddItem(mgr.NewItem(simple));
  Lay(200, 300);
  EXPECT_EQ(H(surface.At(combo)), 24);
  EXPECT_EQ(W(surface.At(combo)), 200);
  EXPECT_EQ(H(surface.At(simple)), 150);
}

TEST_F(LayoutFixture, GapsAndSizesFromResourceRectangles) {
  // This and the next control must be the first two added, because the lookup by id below expects
  // them as 100 and 101.
  HWND top = surface.Add(RECT{10, 10, 60, 30});
  HWND below = surface.Add(RECT{10, 52, 60, 70});     // 22 below: gap 22 - 10
  HWND overlapping = surface.Add(RECT{10, 25, 60, 40});  // overlaps: top difference 15
  HWND right = surface.Add(RECT{90, 10, 120, 30});    // 30 to the right: gap 20
  struct Case {
    int orientation;
    HWND a, b;
    int gap;
  };
  for (const Case& c : {Case{1, top, below, 12}, Case{1, top, overlapping, 15}, Case{0, top, right, 20}}) {
    Mgr::CPaneBase gap = mgr.NewGap(c.orientation, c.a, c.b);
    EXPECT_EQ(c.orientation == 1 ? gap->MinHeight() : gap->MinWidth(), c.gap);
  }
  // The size of a control along the orientation: 70 - 52 in height here, 120 - 90 in width on the
  // next line.
  EXPECT_EQ(mgr.NewSizeOf(1, below)->MinHeight(), 18);
  EXPECT_EQ(mgr.NewSizeOf(0, right)->MinWidth(), 30);
  // By control id; an id naming no control gives a space of 0.
  EXPECT_EQ(mgr.NewGap(1, 100, 101)->MinHeight(), 12);
  EXPECT_EQ(mgr.NewGap(1, 100, 999)->MinHeight(), 0);
}

// Follows the extents through two levels. The tab adds its frame to the control's 50 x 30, giving
// 54 x 52. The framed pane adds 4 on each side and 12 at the top, giving 38 x 40. The column takes
// the larger width, 54, and the sum of the heights with one gap, 97. Laid out in 200, the framed
// pane keeps its 40 at the bottom and the tab gets the 155 above the gap.
TEST_F(LayoutFixture, NestedPanesTabsAndFramesAddTheirExtents) {
  HWND tab = Control(10, 10), group = Control(10, 10);
  Mgr::PaneRef root = mgr.CreateRoot(1, 5, 0);
  Mgr::PaneRef tabPane = mgr.NewTab(tab, 1, 0, 5, 0);
  HWND inTab = Control();
  tabPane.AddItem(mgr.NewItem(inTab, 0, 0, 0, 50, 30));
  root.AddPane(tabPane, 0);  // a column in a column is wrapped into a row
  Mgr::PaneRef framed = mgr.NewCtrl(group, 0, 0, 5, 4, 12);
  HWND inFrame = Control();
  framed.AddItem(mgr.NewItem(inFrame, FixedHeight, 0, 20, 30, 0));
  root.AddPane(framed, FixedHeight);
  EXPECT_EQ(root->MinWidth(), 54);
  EXPECT_EQ(framed->MinHeight(), 20 + 8 + 12);
  EXPECT_EQ(root->MinHeight(), 52 + 5 + 40);
  Lay(200, 200);
  EXPECT_EQ(Box(surface.At(tab)), Box(RECT{0, 0, 200, 200 - 5 - 40}));
  EXPECT_EQ(Box(surface.At(inTab)), Box(RECT{2, 20, 198, 153}));
  EXPECT_EQ(Box(surface.At(group)), Box(RECT{0, 160, 200, 200}));
  // The top is 160 plus the border of 4 and the 12 above the content; the bottom is 200 less the
  // border.
  EXPECT_EQ(Box(surface.At(inFrame)), Box(RECT{4, 176, 196, 196}));
}

TEST(LayoutHandles, LastHandleDestroysThePane) {
  // Static because a member function of a local class cannot use the enclosing function's
  // automatic variables.
  static int destroyed = 0;
  struct Counted : CLayoutMgr::Pane {
    using Pane::Pane;
    ~Counted() override { ++destroyed; }
  };
  {
    CLayoutMgr::CPaneBase a(new Counted(nullptr, 0, 0, 0, 0, 0));
    CLayoutMgr::CPaneBase b = a;
    CLayoutMgr::CPaneBase c;
    c = b;
    // Three handles share the pane at this point. Release and the assignment of an empty handle
    // drop two of them, and c keeps the pane alive until the block ends.
    a.Release();
    b = CLayoutMgr::CPaneBase();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

// ---- Property check over random trees.

struct TreeGen {
  // Seeded with the number of the tree, which the failure message prints. An added or removed draw
  // changes what follows it in each tree.
  std::mt19937 rng;
  FakeSurface& surface;
  Mgr& mgr;
  std::vector<std::pair<HWND, Mgr::CPaneBase>> leaves;

  // Both bounds are included.
  int Pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // A pane of the given orientation; every pane has an elastic item so it can fill its cell.
  Mgr::PaneRef Make(int orientation, int depth) {
    Mgr::PaneRef pane = mgr.NewPane(orientation, 0, Pick(0, 6), Pick(0, 4));
    const int n = Pick(1, 4);
    // One child, chosen by index, stays elastic along the pane. Without it, a pane of fixed items
    // alone could not fill a larger cell and CheckPane would report it.
    const int elastic = Pick(0, n - 1);
    for (int i = 0; i < n; ++i) {
      if (depth > 0 && i != elastic && Pick(0, 2) == 0) {
        // Orientations alternate from level to level, and the falling depth ends the recursion.
        Mgr::PaneRef sub = Make(1 - orientation, depth - 1);
        const unsigned fixed = orientation == 0 ? FixedWidth : FixedHeight;
        const unsigned percent = orientation == 0 ? PercentWidth : PercentHeight;
        const int kind = Pick(0, 2);
        pane.AddPane(sub, kind == 0 ? 0 : kind == 1 ? fixed : percent, kind == 2 ? Pick(10, 40) : 0);
        continue;
      }
      HWND h = surface.Add(RECT{0, 0, Pick(10, 60), Pick(10, 30)});
      unsigned mode = 0;
      if (i != elastic) {
        const int kind = Pick(0, 2);
        if (kind == 1) mode |= orientation == 0 ? FixedWidth : FixedHeight;
        if (kind == 2) mode |= orientation == 0 ? PercentWidth : PercentHeight;
      }
      Mgr::CPaneBase item = mgr.NewItem(h, mode, 0, 0, Pick(0, 40), Pick(0, 25));
      // Replaces the item just made, since percentages travel in the width and height arguments.
      // Three such children at 40 ask for 120 % together, so the solver must also fill a row that
      // is promised more than it has.
      if (mode & (PercentWidth | PercentHeight)) {
        // A percentage of 10 to 40 of the row.
        item = mgr.NewItem(h, mode, Pick(10, 40), Pick(10, 40), Pick(0, 30), Pick(0, 20));
      }
      pane.AddItem(item);
      leaves.emplace_back(h, item);
    }
    return pane;
  }
};

// Checks a placed pane: no child below its minimum along, and, when the cell is at least the
// pane's minimum, children plus borders fill it exactly.
void CheckPane(const CLayoutMgr::Pane& p, std::string& fault) {
  const bool row = p.Orientation() == 0;
  const RECT cell = p.LastCell();
  const int length = row ? W(cell) : H(cell);
  // The conditions below apply only from this minimum up; in a smaller cell the children cannot
  // all have theirs.
  const int need = row ? p.MinWidth() : p.MinHeight();
  int sum = 0;
  for (const auto& c : p.Children()) {
    const RECT r = c->LastCell();
    const int along = row ? W(r) : H(r);
    const int min = row ? c->MinWidth() : c->MinHeight();
    if (length >= need && along < min) fault += "child below its minimum; ";
    sum += along;
    // Leaves give null here and end the descent; nested panes are checked against the cells they
    // were given. Faults are collected as text, so one failure describes the whole tree.
    if (auto* sub = dynamic_cast<const CLayoutMgr::Pane*>(c.get())) CheckPane(*sub, fault);
  }
  const int n = static_cast<int>(p.Children().size());
  // One border between neighbours and an extra border at both ends: three children with a border
  // of 5 and an extra border of 2 add 14.
  sum += (n - 1) * p.Border() + 2 * p.ExtraBorder();
  if (length >= need && sum != length)
    fault += "sizes " + std::to_string(sum) + " do not fill " + std::to_string(length) + "; ";
}

TEST(LayoutProperty, RandomTreesKeepMinimaAndFillTheirCells) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    FakeSurface surface;
    Mgr mgr(nullptr, &surface);
    TreeGen gen{std::mt19937(seed), surface, mgr, {}};
    Mgr::PaneRef root = gen.Make(gen.Pick(0, 1), 3);
    mgr.SetRootPane(root);
    const int minW = root->MinWidth(), minH = root->MinHeight();
    for (int trial = 0; trial < 4; ++trial) {
      // Sizes start at the root's own minimum, so the fill condition applies to the root in each
      // trial, including an exact fit when 0 is drawn.
      const int w = minW + gen.Pick(0, 300), h = minH + gen.Pick(0, 300);
      // The area starts away from the origin, so a right edge mistaken for a width shows up as a
      // wrong sum.
      RECT area{7, 9, 7 + w, 9 + h};
      mgr.Layout(&area);
      std::string fault;
      CheckPane(*root.Get(), fault);
      ASSERT_TRUE(fault.empty()) << "seed " << seed << " size " << w << "x" << h << ": " << fault;
    }
    // The top-level minimum tracking size: root minimum plus borders plus the non-client size.
    SIZE track{};
    const SIZE nonClient{gen.Pick(0, 20), gen.Pick(0, 40)};
    ASSERT_TRUE(mgr.MinTrackSize(nonClient, &track));
    EXPECT_EQ(track.cx, minW + 2 * mgr.m_borderWidth + nonClient.cx);
    EXPECT_EQ(track.cy, minH + 2 * mgr.m_borderHeight + nonClient.cy);
  }
}

}  // namespace
