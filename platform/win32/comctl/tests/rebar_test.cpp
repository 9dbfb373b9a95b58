// The rebar: bands and their children, rows, band info in both character sets, hit tests,
// deleting, showing, sizing and dragging bands; and two toolbars in a rebar painted into a PNG
// that Python's PIL reads back.
#include "win32/rebar.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "control_host.h"
#include "testing/python_tool.h"
#include "toolbar_fixture.h"
#include "win32/gdi_snapshot.h"

namespace {

using tbtest::Answer;
using tbtest::Btn;
using tbtest::Rec;
using tbtest::Records;

// The notification codes are unsigned, and the recorder keeps codes as int, so they are cast once
// here. The comparisons with Rec then match without a cast in each table row.
constexpr int kHeight = static_cast<int>(RBN_HEIGHTCHANGE);
constexpr int kLayout = static_cast<int>(RBN_LAYOUTCHANGED);
constexpr int kBegin = static_cast<int>(RBN_BEGINDRAG);
constexpr int kEnd = static_cast<int>(RBN_ENDDRAG);

// One band as a table writes it: the child's least width and height, the width asked for the band,
// then optional style and text. The defaults let a plain band be written as three numbers, such as
// {50, 20, 150}.
struct BandLayout {
  UINT cxMin, cyMin, cx;
  UINT style = 0;
  const char16_t* text = nullptr;
};

class RebarTest : public tbtest::ToolbarFixture {
 public:
  HWND MakeRebar(DWORD style, const std::vector<BandLayout>& bands) {
    rebar_ = CreateWindowExW(0, REBARCLASSNAMEW, u"", WS_CHILD | WS_VISIBLE | CCS_NODIVIDER | style, 0, 0, 400, 10,
                             host_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(300)), nullptr, nullptr);
    EXPECT_NE(rebar_, nullptr);
    // Notifications go to the recorder window from here on. This comes before the bands are added,
    // because inserting them already raises height and child size notifications that a test
    // counts.
    SendMessageW(rebar_, RB_SETPARENT, reinterpret_cast<WPARAM>(recorder_), 0);
    // The font is set before any band exists, since a band's header is as wide as its text and the
    // expected numbers count on 8 pixels a character.
    UseFixedFont(rebar_);
    // Band and child ids are derived from this list's size, so emptying it makes them start again
    // at 70 and 400 for each rebar a test builds.
    children_.clear();
    for (const auto& b : bands) AddBand(b);
    win32::PumpUntilIdle();
    return rebar_;
  }
  void AddBand(const BandLayout& band, HWND child = nullptr) {
    if (!child) child = Child(u"BuddyStandIn", 0, {0, 0, 10, 10}, 400 + static_cast<int>(children_.size()));
    children_.push_back(child);
    REBARBANDINFOW info{};
    info.cbSize = sizeof info;
    // RBBIM_TEXT is set only when there is a text, so a null lpText is never passed as a band's
    // text.
    info.fMask = RBBIM_STYLE | RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_SIZE | RBBIM_ID | (band.text ? RBBIM_TEXT : 0);
    info.fStyle = band.style;
    info.hwndChild = child;
    info.cxMinChild = band.cxMin;
    info.cyMinChild = band.cyMin;
    info.cx = band.cx;
    // The child was pushed above, so the size is already one too high: the first band gets 70 + 1
    // - 1 = 70, the second 71. The ids stay with their bands when these move, which is how tests
    // tell an order change.
    info.wID = 70 + static_cast<UINT>(children_.size()) - 1;
    info.lpText = const_cast<LPWSTR>(band.text);
    ASSERT_TRUE(SendMessageW(rebar_, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&info)));
  }
  // The rectangle is in the rebar's client coordinates. The message's answer is dropped here, so
  // tests that expect a band to have no rectangle send RB_GETRECT themselves.
  RECT BandRect(int i) const {
    RECT r{};
    SendMessageW(rebar_, RB_GETRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    return r;
  }
  // A window's rectangle in its parent's client coordinates.
  static RECT InParent(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    // A RECT is passed as its two corner points, hence the count of 2; the null source window
    // means screen coordinates.
    MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&r), 2);
    return r;
  }
  // Comparing rectangles as text makes a failure print all four edges, and lets a table use "-"
  // for a band that has none.
  static std::string Str(RECT r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom);
  }

  HWND rebar_ = nullptr;
  std::vector<HWND> children_;
};

// Two bands of a 400-pixel rebar with band borders: A (min 50 x 20, 150 wide) and B (min
// 40 x 24, 100 wide). Both show a 10-pixel gripper.
const std::vector<BandLayout> kTwo{{50, 20, 150}, {40, 24, 100}};

TEST_F(RebarTest, BandsPlaceTheirChildren) {
  MakeRebar(RBS_BANDBORDERS, kTwo);
  EXPECT_EQ(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0), 2);
  EXPECT_EQ(SendMessageW(rebar_, RB_GETROWCOUNT, 0, 0), 1);
  // The row is as high as its tallest band: the larger of 20 and 24. Band A is stretched to that
  // height as well, though its child keeps its 20.
  EXPECT_EQ(SendMessageW(rebar_, RB_GETBARHEIGHT, 0, 0), 24);
  EXPECT_EQ(SendMessageW(rebar_, RB_GETROWHEIGHT, 1, 0), 24);
  EXPECT_EQ(Str(BandRect(0)), "0,0,150,24");
  // With band borders there are 2 pixels between neighbours, so B starts at 150 + 2 = 152. It ends
  // at 400, not at 152 + 100, because the row is filled.
  EXPECT_EQ(Str(BandRect(1)), "152,0,400,24") << "the last band takes the rest of the row";
  EXPECT_EQ(GetParent(children_[0]), rebar_);
  // The child starts after the 10-pixel gripper and keeps its height of 20 in the 24-pixel row, so
  // (24 - 20) / 2 = 2 pixels are left above and below it.
  EXPECT_EQ(Str(InParent(children_[0])), "10,2,150,22") << "after the gripper, centred";
  EXPECT_EQ(Str(InParent(children_[1])), "162,0,400,24");
  EXPECT_EQ(Str(InParent(rebar_)), "0,0,400,24") << "fitted to the parent's top";
  RECT borders{};
  SendMessageW(rebar_, RB_GETBANDBORDERS, 0, reinterpret_cast<LPARAM>(&borders));
  EXPECT_EQ(Str(borders), "10,0,0,0");
  int heightChanges = 0, childSizes = 0;
  for (const Rec& r : Records()) {
    heightChanges += r.code == kHeight;
    childSizes += r.code == static_cast<int>(RBN_CHILDSIZE);
  }
  EXPECT_EQ(heightChanges, 2) << "0 -> 20 -> 24";
  EXPECT_GE(childSizes, 2);

  // The parent may move a child within its band.
  Answer() = [](NMHDR* h) -> LRESULT {
    // The rectangle in the notification is read back by the rebar after the parent returns, so
    // changing it here moves the child.
    if (h->code == RBN_CHILDSIZE) reinterpret_cast<NMREBARCHILDSIZE*>(h)->rcChild.left += 5;
    return 0;
  };
  // The answer is installed before this band is added, because the insertion itself lays out the
  // child. The new row starts at 24 + 2 = 26 and is 24 high like the first, so the 10-pixel child
  // sits at 26 + 7 = 33. Its left is 10 for the gripper, 2 for the edge and 5 from the parent, and
  // its right is 400 - 2.
  AddBand({30, 10, 80, RBBS_CHILDEDGE | RBBS_BREAK});
  EXPECT_EQ(Str(InParent(children_[2])), "17,33,398,43") << "edge of 2 around the child, then the parent's 5";
}

TEST_F(RebarTest, RowsComeFromBreaksWidthsAndStyles) {
  // Each case lists one rectangle per band, with "-" where RB_GETRECT must fail. Two bands of at
  // least 250 need 500 pixels, so the second wraps. Two of 300 with minimums of 50 and 40 still
  // fit in 400, so the right one shrinks to 100. A fixed-size band is laid out at its minimum of
  // 50, not at the 150 asked for.
  struct {
    const char* name;
    DWORD style;
    std::vector<BandLayout> bands;
    int rows;
    std::vector<std::string> rects;
  } cases[] = {
      {"break, rows alike", RBS_BANDBORDERS, {{50, 20, 150}, {40, 24, 100, RBBS_BREAK}}, 2,
       {"0,0,400,24", "0,26,400,50"}},
      {"break, rows as high as their bands", RBS_BANDBORDERS | RBS_VARHEIGHT,
       {{50, 20, 150}, {40, 24, 100, RBBS_BREAK}}, 2, {"0,0,400,20", "0,22,400,46"}},
      {"too wide for one row", 0, {{250, 20, 0}, {250, 20, 0}}, 2, {"0,0,400,20", "0,20,400,40"}},
      {"overfull row shrinks from the right", 0, {{50, 20, 300}, {40, 20, 300}}, 1, {"0,0,300,20", "300,0,400,20"}},
      {"hidden band", 0, {{50, 20, 150}, {40, 24, 100, RBBS_HIDDEN}}, 1, {"0,0,400,20", "-"}},
      {"no gripper, fixed size", RBS_BANDBORDERS, {{50, 20, 150, RBBS_FIXEDSIZE}, {40, 20, 100, RBBS_NOGRIPPER}}, 1,
       {"0,0,50,20", "52,0,400,20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRebar(c.style, c.bands);
    EXPECT_EQ(SendMessageW(rebar_, RB_GETROWCOUNT, 0, 0), c.rows);
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      RECT r{};
      // The answer, not the rectangle, tells whether the band is shown, since a zeroed rectangle
      // would look like a valid but empty one.
      const bool has = SendMessageW(rebar_, RB_GETRECT, i, reinterpret_cast<LPARAM>(&r)) != 0;
      EXPECT_EQ(has ? Str(r) : "-", c.rects[i]) << "band " << i;
    }
    // The hidden band is the last one in its case, so the last child is the one to look at.
    if (c.rects.back() == "-") {
      EXPECT_FALSE(IsWindowVisible(children_.back())) << "a hidden band hides its child";
    }
    // The rebar goes before the next case builds its own at the same place. The children belong to
    // it by now and are destroyed with it.
    DestroyWindow(rebar_);
  }
}

TEST_F(RebarTest, BandInfoInBothCharacterSets) {
  MakeRebar(RBS_BANDBORDERS, kTwo);
  REBARBANDINFOA a{};
  a.cbSize = REBARBANDINFOA_V3_SIZE;  // the short form: lParam and the rest are not read
  // RBBIM_LPARAM is asked for on purpose although the short form ends before that field. The read
  // below expects lParam to be 0 still, which shows that the size limits what is taken, not the
  // mask alone.
  a.fMask = RBBIM_TEXT | RBBIM_ID | RBBIM_LPARAM;
  a.lpText = const_cast<LPSTR>("Links");
  a.wID = 99;
  a.lParam = 1234;
  EXPECT_TRUE(SendMessageW(rebar_, RB_SETBANDINFOA, 1, reinterpret_cast<LPARAM>(&a)));
  // The id was replaced along with the text: 71 became 99, at the same index. An id that no band
  // has gives -1.
  EXPECT_EQ(SendMessageW(rebar_, RB_IDTOINDEX, 99, 0), 1);
  EXPECT_EQ(SendMessageW(rebar_, RB_IDTOINDEX, 5, 0), -1);

  char16_t text[16] = {};
  REBARBANDINFOW w{};
  w.cbSize = sizeof w;
  w.fMask = RBBIM_TEXT | RBBIM_CHILD | RBBIM_SIZE | RBBIM_LPARAM | RBBIM_CHILDSIZE | RBBIM_HEADERSIZE;
  w.lpText = text;
  // Room in characters, not bytes, with the terminator included.
  w.cch = 16;
  ASSERT_TRUE(SendMessageW(rebar_, RB_GETBANDINFOW, 1, reinterpret_cast<LPARAM>(&w)));
  EXPECT_EQ(std::u16string(text), u"Links");
  EXPECT_EQ(w.hwndChild, children_[1]);
  EXPECT_EQ(w.lParam, 0) << "the short form did not set it";
  EXPECT_EQ(w.cxMinChild, 40u);
  // A gripper of 10, five characters of 8 pixels and 4 of padding make 54.
  EXPECT_EQ(w.cxHeader, 10u + 5 * 8 + 4) << "gripper, text and its padding";
  // The band was inserted with a width of 100 but fills the row from 152 to 400, and that laid-out
  // width is what comes back.
  EXPECT_EQ(w.cx, 248u) << "the band's width as laid out";

  // The form the docking frame uses: ANSI, asking for the child only.
  char ansi[4] = {};
  REBARBANDINFOA back{};
  back.cbSize = sizeof back;
  back.fMask = RBBIM_CHILD | RBBIM_TEXT;
  back.lpText = ansi;
  // Four characters of room hold three letters and the terminator, so "Links" comes back as "Lin".
  back.cch = sizeof ansi;
  ASSERT_TRUE(SendMessageW(rebar_, RB_GETBANDINFOA, 1, reinterpret_cast<LPARAM>(&back)));
  EXPECT_EQ(back.hwndChild, children_[1]);
  EXPECT_STREQ(ansi, "Lin") << "cut to the buffer";
  // Four bytes less than the short form is no known size, and the call must fail even though the
  // band index is good. The next check is the reverse: a good size with an index past the two
  // bands.
  back.cbSize = REBARBANDINFOA_V3_SIZE - 4;
  EXPECT_FALSE(SendMessageW(rebar_, RB_GETBANDINFOA, 1, reinterpret_cast<LPARAM>(&back)));
  EXPECT_FALSE(SendMessageW(rebar_, RB_GETBANDINFOW, 7, reinterpret_cast<LPARAM>(&w)));
}

TEST_F(RebarTest, HitTests) {
  MakeRebar(RBS_BANDBORDERS, {{50, 20, 150}, {40, 24, 100, 0, u"Go"}});
  // The points follow from the layout. Band 1 starts at 152, its gripper ends at 162, and its
  // header is 10 + 2 x 8 + 4 = 30 wide, so the caption runs to 182 and x 200 is in the child's
  // area. The bar is 24 high, which puts y 30 outside it.
  struct {
    POINT pt;
    int band;
    UINT flags;
  } cases[] = {{{5, 10}, 0, RBHT_GRABBER},   {{60, 10}, 0, RBHT_CLIENT}, {{155, 10}, 1, RBHT_GRABBER},
               {{165, 10}, 1, RBHT_CAPTION}, {{200, 5}, 1, RBHT_CLIENT}, {{200, 30}, -1, RBHT_NOWHERE}};
  for (const auto& c : cases) {
    // The band index starts at 0, so the -1 expected below the bar must have been written by the
    // message.
    RBHITTESTINFO info{c.pt, 0, 0};
    EXPECT_EQ(SendMessageW(rebar_, RB_HITTEST, 0, reinterpret_cast<LPARAM>(&info)), c.band) << c.pt.x << "," << c.pt.y;
    EXPECT_EQ(info.iBand, c.band);
    EXPECT_EQ(info.flags, c.flags) << c.pt.x << "," << c.pt.y;
  }
}

TEST_F(RebarTest, DeletingShowingMovingAndSizingBands) {
  MakeRebar(RBS_BANDBORDERS, {{50, 20, 150}, {40, 24, 100}, {30, 20, 60}});
  // Maximising takes the row from the others down to their minimum widths; minimising gives it back.
  SendMessageW(rebar_, RB_MAXIMIZEBAND, 0, FALSE);
  // A band's least width is its child's minimum plus the 10-pixel gripper: 50 for band 1 and 40
  // for band 2. With two gaps of 2, band 0 gets 400 - 50 - 40 - 4 = 306, and band 1 runs from 308
  // to 358.
  EXPECT_EQ(Str(BandRect(1)), "308,0,358,24");
  EXPECT_EQ(BandRect(0).right, 306);
  SendMessageW(rebar_, RB_MINIMIZEBAND, 0, 0);
  // Minimised, band 0 keeps its child's 50 and the gripper's 10.
  EXPECT_EQ(BandRect(0).right, 60);

  // The last band goes to the front, so the bands now have the ids 72, 70, 71. The children_ list
  // keeps its insertion order, and from here on band 1 holds children_[0] and band 0 holds
  // children_[2].
  SendMessageW(rebar_, RB_MOVEBAND, 2, 0);
  EXPECT_EQ(SendMessageW(rebar_, RB_IDTOINDEX, 72, 0), 0);

  SendMessageW(rebar_, RB_SHOWBAND, 1, FALSE);
  EXPECT_FALSE(IsWindowVisible(children_[0]));
  RECT none{};
  EXPECT_FALSE(SendMessageW(rebar_, RB_GETRECT, 1, reinterpret_cast<LPARAM>(&none)));
  SendMessageW(rebar_, RB_SHOWBAND, 1, TRUE);
  EXPECT_TRUE(IsWindowVisible(children_[0]));

  // Cleared so that the first two records are those of the deletion. RBN_DELETINGBAND must come
  // before RBN_DELETEDBAND, and both carry the index the band had.
  Records().clear();
  EXPECT_TRUE(SendMessageW(rebar_, RB_DELETEBAND, 0, 0));
  ASSERT_GE(Records().size(), 2u);
  EXPECT_EQ(Records()[0], (Rec{WM_NOTIFY, static_cast<int>(RBN_DELETINGBAND), 0}));
  EXPECT_EQ(Records()[1], (Rec{WM_NOTIFY, static_cast<int>(RBN_DELETEDBAND), 0}));
  EXPECT_FALSE(IsWindowVisible(children_[2])) << "the child of a deleted band is hidden, not destroyed";
  EXPECT_TRUE(IsWindow(children_[2]));
  EXPECT_EQ(SendMessageW(rebar_, RB_GETBANDCOUNT, 0, 0), 2);
  EXPECT_FALSE(SendMessageW(rebar_, RB_DELETEBAND, 5, 0));
}

// Every case starts from kTwo and the same press at (157, 10), then checks the notifications in
// order, both rectangles and which band is first.
TEST_F(RebarTest, DraggingABandByItsGripper) {
  // Band B's gripper is at x 152-162; the press at 157 holds the band 5 pixels from its left.
  struct {
    const char* name;
    DWORD style;
    LRESULT answer;  // to RBN_BEGINDRAG
    POINT to;
    // The last number of a record is the band's index, or -1 where the notification concerns the
    // whole bar. A band dropped in front of its neighbour begins as 1 and ends as 0.
    std::vector<Rec> records;  // without RBN_CHILDSIZE
    // The held offset of 5 gives the edges: dropped at x 125, B starts at 120 and A ends at 118.
    // At x 8, inside A's gripper, the bands swap and B takes its 100 in front. With fixed order
    // the same drop can only squeeze A to its minimum of 60, so B starts at 62.
    std::vector<std::string> rects;
    int firstId;  // the band now first
  } cases[] = {
      {"refused", RBS_BANDBORDERS, 1, {100, 10}, {{WM_NOTIFY, kBegin, 1}}, {"0,0,150,24", "152,0,400,24"}, 70},
      {"within the row", RBS_BANDBORDERS, 0, {125, 10},
       {{WM_NOTIFY, kBegin, 1}, {WM_NOTIFY, kEnd, 1}, {WM_NOTIFY, kLayout, -1}}, {"0,0,118,24", "120,0,400,24"}, 70},
      {"past the neighbour's header", RBS_BANDBORDERS, 0, {8, 10},
       {{WM_NOTIFY, kBegin, 1}, {WM_NOTIFY, kEnd, 0}, {WM_NOTIFY, kLayout, -1}}, {"0,0,100,24", "102,0,400,24"}, 71},
      {"below the bar: a new row", RBS_BANDBORDERS, 0, {157, 40},
       {{WM_NOTIFY, kBegin, 1}, {WM_NOTIFY, kHeight, -1}, {WM_NOTIFY, kEnd, 1}, {WM_NOTIFY, kLayout, -1}},
       {"0,0,400,24", "0,26,400,50"}, 70},
      {"a click toggles the band", RBS_BANDBORDERS, 0, {157, 10},
       {{WM_NOTIFY, kBegin, 1}, {WM_NOTIFY, kEnd, 1}, {WM_NOTIFY, kLayout, -1}}, {"0,0,60,24", "62,0,400,24"}, 70},
      {"with fixed order the band only resizes", RBS_BANDBORDERS | RBS_FIXEDORDER, 0, {8, 10},
       {{WM_NOTIFY, kBegin, 1}, {WM_NOTIFY, kEnd, 1}, {WM_NOTIFY, kLayout, -1}}, {"0,0,60,24", "62,0,400,24"}, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeRebar(c.style, kTwo);
    // A nonzero answer to RBN_BEGINDRAG refuses the drag, and then neither an end nor a layout
    // change may follow.
    Answer() = [&](NMHDR* h) -> LRESULT { return h->code == RBN_BEGINDRAG ? c.answer : 0; };
    Records().clear();
    Press({157, 10});
    // The click case releases where it pressed and sends no move at all, so the rebar sees a click
    // and not a drag.
    if (c.to.x != 157 || c.to.y != 10) MoveTo(c.to);
    Release(c.to);
    // RBN_CHILDSIZE comes with each layout of the children and would blur the order of the drag's
    // own notifications, so it is left out.
    std::vector<Rec> seen;
    for (const Rec& r : Records())
      if (r.code != static_cast<int>(RBN_CHILDSIZE)) seen.push_back(r);
    EXPECT_EQ(seen, c.records);
    EXPECT_EQ(Str(BandRect(0)), c.rects[0]);
    EXPECT_EQ(Str(BandRect(1)), c.rects[1]);
    REBARBANDINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = RBBIM_ID;
    SendMessageW(rebar_, RB_GETBANDINFOW, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.wID, static_cast<UINT>(c.firstId));
    // The mouse must be free again after every case, the refused drag included.
    EXPECT_NE(GetCapture(), rebar_);
    // The answer refers to the local table, which ends with the test, so it is removed rather than
    // left behind.
    Answer() = nullptr;
    DestroyWindow(rebar_);
  }
}

TEST_F(RebarTest, DraggingByMessagesAndDoubleClickToggling) {
  // RB_BEGINDRAG, RB_DRAGMOVE and RB_ENDDRAG move a band without notifying the parent.
  MakeRebar(RBS_BANDBORDERS, kTwo);
  Records().clear();
  // The point is packed with x in the low word and y in the high word. Moving to y 40, below the
  // 24-pixel bar, drops band 1 into a second row, as the mouse drag does.
  SendMessageW(rebar_, RB_BEGINDRAG, 1, MAKELONG(157, 10));
  SendMessageW(rebar_, RB_DRAGMOVE, 0, MAKELONG(157, 40));
  SendMessageW(rebar_, RB_ENDDRAG, 0, 0);
  EXPECT_EQ(SendMessageW(rebar_, RB_GETROWCOUNT, 0, 0), 2);
  // The layout may still report a new height and moved children; RBN_BEGINDRAG, RBN_ENDDRAG and
  // RBN_LAYOUTCHANGED may not appear.
  for (const Rec& r : Records()) EXPECT_TRUE(r.code == kHeight || r.code == static_cast<int>(RBN_CHILDSIZE)) << r.code;
  // The second rebar takes the same place in the host, so the first must be gone before the clicks
  // below.
  DestroyWindow(rebar_);

  // With RBS_DBLCLKTOGGLE a click on a gripper does not toggle; a double click does.
  MakeRebar(RBS_BANDBORDERS | RBS_DBLCLKTOGGLE, kTwo);
  Click({157, 10});
  EXPECT_EQ(Str(BandRect(1)), "152,0,400,24");
  // The second click at the same point makes a double click with the first. Band B then takes the
  // row, leaving A its minimum of 60 and a gap of 2.
  Click({157, 10});
  EXPECT_EQ(Str(BandRect(1)), "62,0,400,24");
}

TEST_F(RebarTest, LosingTheCaptureEndsADragQuietly) {
  MakeRebar(RBS_BANDBORDERS, kTwo);
  Records().clear();
  Press({157, 10});
  // Without the capture the next call would release nothing and the test would prove nothing, so
  // it stops here.
  ASSERT_EQ(GetCapture(), rebar_);
  ReleaseCapture();  // as a frame tearing the band off does, before it deletes the band
  MoveTo({157, 40});
  Release({157, 40});
  // Neither RBN_ENDDRAG nor a layout change follows the lost capture, and the later move below the
  // bar makes no second row.
  EXPECT_EQ(Records(), (std::vector<Rec>{{WM_NOTIFY, kBegin, 1}}));
  EXPECT_EQ(SendMessageW(rebar_, RB_GETROWCOUNT, 0, 0), 1);
}

// The picture: a rebar with two bands, each holding a flat toolbar; the first toolbar has a
// split drop-down button, a plain one and a whole drop-down button. Each image (a 12 x 12 square
// of its own colour) must lie inside its button's TB_GETITEMRECT, and the arrows must be drawn.
TEST_F(RebarTest, ToolbarsInARebarPaintImagesInsideTheirButtons) {
  MakeRebar(RBS_BANDBORDERS, {});
  SendMessageW(rebar_, RB_SETPARENT, 0, 0);  // notifications to the host
  // The band decides where the toolbar sits and how large it is, so the toolbar must not size or
  // align itself to its parent.
  const DWORD tbStyle = TBSTYLE_FLAT | CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER;
  HWND first = Make(tbStyle, TBSTYLE_EX_DRAWDDARROWS,
                    {Btn(30, BTNS_DROPDOWN, TBSTATE_ENABLED, 0), Btn(31, BTNS_BUTTON, TBSTATE_ENABLED, 1),
                     Btn(32, BTNS_WHOLEDROPDOWN, TBSTATE_ENABLED, 2)});
  HWND second = Make(tbStyle, 0, {Btn(40, BTNS_BUTTON, TBSTATE_ENABLED, 0), Btn(41, BTNS_BUTTON, TBSTATE_ENABLED, 1)});
  // The last number is the first colour. The first toolbar gets colours 0 to 2 and the second 3
  // and 4, so no two buttons share one and a colour found in the picture names its button.
  SetImages(first, 3, 0);
  SetImages(second, 2, 3);
  for (HWND tb : {first, second}) {
    SendMessageW(tb, TB_SETPARENT, 0, 0);
    SIZE max{};
    // The space the buttons need becomes the child's minimum size, so the band cannot be laid out
    // too narrow to show them all.
    SendMessageW(tb, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&max));
    AddBand({static_cast<UINT>(max.cx), static_cast<UINT>(max.cy), static_cast<UINT>(max.cx + 40), 0,
             tb == second ? u"Links" : nullptr},
            tb);
  }
  win32::PumpUntilIdle();

  struct Expect {
    HWND tb;
    int index;
    int colour;
    int arrow;  // width of the drawn arrow part at the button's right, 0: none
  } buttons[] = {{first, 0, 0, 14}, {first, 1, 1, 0}, {first, 2, 2, 10}, {second, 0, 3, 0}, {second, 1, 4, 0}};
  // The process id keeps test runs going on at the same time from writing to one file.
  const auto path = std::filesystem::temp_directory_path() / ("veldra-tbrb-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(SaveWindowPng(host_, path.string().c_str()));
  // PIL: per line "r g b l t r b a", the bounding box of that exact colour and whether black
  // shows in the arrow box (l2 t r b).
  const std::string script =
      "import sys\nfrom PIL import Image\nim = Image.open('" + path.string() +
      "').convert('RGB')\npx = im.load()\nw, h = im.size\n"
      "for line in sys.stdin:\n"
      "    r, g, b, al, at, ar, ab = map(int, line.split())\n"
      "    xs = [x for x in range(w) for y in range(h) if px[x, y] == (r, g, b)]\n"
      "    ys = [y for x in range(w) for y in range(h) if px[x, y] == (r, g, b)]\n"
      "    box = '%d %d %d %d' % (min(xs), min(ys), max(xs) + 1, max(ys) + 1) if xs else 'none'\n"
      "    dark = any(px[x, y] == (0, 0, 0) for x in range(al, ar) for y in range(at, ab))\n"
      "    print(box, dark)\n";
  std::string input;
  std::vector<RECT> items;
  for (const auto& e : buttons) {
    RECT r = ItemRect(e.tb, e.index);
    // The picture shows the host's window, so button rectangles are moved from toolbar to host
    // coordinates before they are compared with pixels.
    MapWindowPoints(e.tb, host_, reinterpret_cast<POINT*>(&r), 2);
    items.push_back(r);
    const COLORREF c = tbtest::ImageColour(e.colour);
    // For a button without an arrow the box covers the whole button, so "False" then means no
    // black anywhere in it. For the split button it covers only the 14 pixels at the right.
    const int arrowLeft = e.arrow ? r.right - e.arrow : r.left;
    input += std::to_string(GetRValue(c)) + " " + std::to_string(GetGValue(c)) + " " + std::to_string(GetBValue(c)) +
             " " + std::to_string(arrowLeft) + " " + std::to_string(r.top) + " " + std::to_string(r.right) + " " +
             std::to_string(r.bottom) + "\n";
  }
  const std::string out = testing_support::RunPython(script, input);
  std::filesystem::remove(path);
  std::vector<std::string> lines;
  // Each line ends with a newline, so text after the last one is not counted as a line.
  for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(out.substr(at, nl - at));
  ASSERT_EQ(lines.size(), std::size(buttons)) << out << " (PIL needs the Debian package python3-pil)";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE("button " + std::to_string(i));
    int l = 0, t = 0, r = 0, b = 0;
    char dark[8] = {};
    // A colour that is missing from the picture prints "none", which yields no number, so the
    // check fails and shows the line. The width 7 leaves room for the terminator in dark.
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%d %d %d %d %7s", &l, &t, &r, &b, dark), 5) << lines[i];
    // The box spans every pixel of that colour in the whole picture, so a second copy elsewhere
    // would make it wider or higher than 12.
    EXPECT_EQ(r - l, 12) << "the whole image, once";
    EXPECT_EQ(b - t, 12);
    EXPECT_GE(l, items[i].left) << lines[i] << " in " << Str(items[i]);
    EXPECT_GE(t, items[i].top);
    EXPECT_LE(r, items[i].right);
    EXPECT_LE(b, items[i].bottom);
    EXPECT_EQ(std::string(dark), buttons[i].arrow ? "True" : "False") << "drop-down arrow";
  }

  // A click on the first button's arrow reaches the host through the rebar.
  ctltest::Events().clear();
  // Five pixels from the right edge lies within the 14-pixel arrow part, so the click must drop
  // down and not press the button.
  Click({items[0].right - 5, (items[0].top + items[0].bottom) / 2});
  const auto& events = ctltest::Events();
  // Other notifications may come with the click, so the drop-down is searched for and not expected
  // at a fixed place.
  const auto drop = std::find_if(events.begin(), events.end(),
                                 [](const ctltest::Event& e) { return e.code == static_cast<int>(TBN_DROPDOWN); });
  ASSERT_NE(drop, events.end());
  // The sender must be the toolbar itself, even though the rebar stands between it and the host.
  EXPECT_EQ(drop->from, first);
}

}  // namespace
