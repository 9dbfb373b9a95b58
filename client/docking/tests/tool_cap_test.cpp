// The caption bar: rows, heights and insets of the windows it holds, the layout that follows the
// frame's width, removing items, its toolbars and how it draws rows and separators.
#include <memory>

#include "dock_fixture.h"
#include "afxcmn.h"
#include "docking/toolbar_ex.h"
#include "win32/toolbar.h"
#include "win32/scoped_window_dc.h"

namespace docktest {
namespace {

// A hosted window that reports its deletion and answers the dynamic-layout query with a size.
class CStandIn : public CControlBar {
 public:
  bool* deleted = nullptr;
  CSize answer{0, 0};
  // Stays -1 until the bar asks, so a test can tell a query from none and see which length was
  // offered.
  int askedLength = -1;
  ~CStandIn() override {
    // The pointer is null unless a test wants to hear of the deletion, so the other tests need no
    // flag.
    if (deleted) *deleted = true;
  }
  CSize CalcDynamicLayout(int length, DWORD) override {
    askedLength = length;
    return answer;
  }
  // CControlBar leaves this function pure virtual, so the class needs a body here before it can be
  // created.
  void OnUpdateCmdUI(CFrameWnd*, BOOL) override {}
};

class CapTest : public DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    // A popup without a border has a client area as large as its window, so the widths given to
    // SetHostWidth are the widths the bar is laid out in.
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Host", WS_POPUP | WS_VISIBLE, CRect(0, 0, 400, 200),
                              nullptr, 0));
    ASSERT_TRUE(cap.Create(&host, CToolFrame::kCaptionBarId));
  }
  void TearDown() override {
    cap.DestroyWindow();
    host.DestroyWindow();
    DockTest::TearDown();
  }
  // A stand-in window of that size (the caption bar makes itself its parent).
  CStandIn* StandIn(int width, int height, UINT id = 0) {
    // `made` owns the object. A test that adds the window with ownership for the bar must release
    // that pointer first, or the object would be deleted twice.
    auto* w = new CStandIn;
    w->CWnd::Create(AfxRegisterWndClass(0), nullptr, WS_CHILD, CRect(0, 0, width, height), &host, id);
    made.emplace_back(w);
    return w;
  }
  // Converting to the bar's client coordinates lets window rectangles be compared with the items'
  // x and y wherever the host stands on the screen.
  CRect InBar(CWnd* w) {
    CRect r;
    w->GetWindowRect(&r);
    cap.ScreenToClient(&r);
    return r;
  }
  void SetHostWidth(int width) { host.SetWindowPos(nullptr, 0, 0, width, 200, SWP_NOZORDER | SWP_NOMOVE); }

  CWnd host;
  CToolCap cap;
  std::vector<std::unique_ptr<CStandIn>> made;
};

TEST_F(CapTest, RowsHeightsAndInsets) {
  struct Add {
    int width, height;
    DWORD flags;
    int margin;
  };
  // x, y and height describe the item's cell, margin included, while `window` is the hosted window
  // inside it. A 50 x 20 window with margin 1 has a cell 22 high and starts at (1, 1).
  struct Want {
    int x, y, height;
    CRect window;
  };
  struct Case {
    const char* name;
    DWORD outer, inner;
    std::vector<Add> adds;
    int height;
    std::vector<Want> items;
  };
  // The next cell begins after the width, two margins and 4 pixels: 50 + 2 + 4 = 56, then 56 + 40
  // + 2 + 4 = 102. A row is as high as its tallest cell, so 28 + 2 = 30 holds for all three items,
  // while the lower windows stay at the top margin. With two rows, the first covers 1 to 23, the
  // second starts 2 lower at 25, and 25 + 20 gives the height 45.
  const Case cases[] = {
      {"empty bar", 0x8, 0, {}, 0, {}},
      {"one 20-px item, bottom flag", 0x8, 0, {{50, 20, 0, 1}}, 23, {{0, 0, 22, CRect(1, 1, 51, 21)}}},
      {"a taller third item raises the row",
       0,
       0,
       {{50, 20, 0, 1}, {40, 20, 0, 1}, {30, 28, 0, 1}},
       30,
       {{0, 0, 30, CRect(1, 1, 51, 21)}, {56, 0, 30, CRect(57, 1, 97, 21)}, {102, 0, 30, CRect(103, 1, 133, 29)}}},
      {"a new row 2 px lower at the left inset",
       0x3,
       0x100,
       {{50, 20, 0, 1}, {60, 18, CToolCap::kNewRow, 1}},
       45,
       {{2, 1, 22, CRect(3, 2, 53, 22)}, {2, 25, 20, CRect(3, 26, 63, 44)}}},
      {"right-aligned: no margin, against the bar's right edge",
       0,
       0,
       {{50, 20, 0, 1}, {30, 16, CToolCap::kRightAlign, 1}},
       22,
       {{0, 0, 22, CRect(1, 1, 51, 21)}, {56, 0, 22, CRect(966, 0, 996, 16)}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cap.RemoveAll();
    // The borders come before the windows because no RecalcLayout follows: the expected places are
    // those AddWindow stores, insets included.
    cap.SetBorders(c.outer, c.inner);
    std::vector<CWnd*> windows;
    for (const Add& a : c.adds) {
      windows.push_back(StandIn(a.width, a.height));
      // FALSE leaves the window with `made`, so the next case's RemoveAll takes it out of the bar
      // without deleting it.
      cap.AddWindow(windows.back(), a.width, a.height, a.flags, a.margin, FALSE);
    }
    EXPECT_EQ(cap.GetHeight(), c.height);
    ASSERT_EQ(cap.GetItemCount(), static_cast<int>(c.items.size()));
    for (size_t i = 0; i < c.items.size(); ++i) {
      SCOPED_TRACE(i);
      const CToolCap::WININFO& item = cap.GetItem(static_cast<int>(i));
      EXPECT_EQ(item.x, c.items[i].x);
      EXPECT_EQ(item.y, c.items[i].y);
      EXPECT_EQ(item.height, c.items[i].height);
      EXPECT_EQ(item.window, windows[i]);
      EXPECT_EQ(RectText(InBar(windows[i])), RectText(c.items[i].window));
      // Row starts never get a separator.
      if (item.flags & CToolCap::kNewRow) { EXPECT_TRUE(item.flags & CToolCap::kNoSeparator); }
    }
    if (!c.adds.empty()) {
      CRect bar;
      cap.GetWindowRect(&bar);
      EXPECT_EQ(bar.Height(), c.height);
    }
  }
}

// For a host width w, a window with margin 1 can reach w - 2: one pixel of inset, one of margin.
// At 400 the right-aligned window ends at 398 with its 30 pixels intact, the 2000-pixel one is cut
// to 1..398, and the full-width one becomes 395 wide although it was added with 10. The second
// row's window starts at 22 + 2 + 1 = 25.
TEST_F(CapTest, LayoutFollowsTheFrameWidth) {
  cap.SetBorders(0x4, 0);  // right inset 1
  CStandIn* plain = StandIn(50, 20);
  CStandIn* right = StandIn(30, 20);
  CStandIn* wide = StandIn(2000, 20);
  CStandIn* full = StandIn(10, 20);
  cap.AddWindow(plain, 50, 20, 0, 1, FALSE);
  cap.AddWindow(right, 30, 20, CToolCap::kRightAlign, 1, FALSE);
  cap.AddWindow(wide, 2000, 20, CToolCap::kNewRow, 1, FALSE);
  cap.AddWindow(full, 10, 20, CToolCap::kNewRow | CToolCap::kFullWidth, 1, FALSE);
  // Widening needs the clipped window's width back first.
  for (const int w : {400, 500, 300}) {
    SCOPED_TRACE(w);
    SetHostWidth(w);
    cap.RecalcLayout();
    EXPECT_EQ(InBar(right).right, w - 1 - 1);
    EXPECT_EQ(InBar(right).Width(), 30);
    EXPECT_EQ(RectText(InBar(wide)), RectText(CRect(1, 25, w - 2, 45)));
    EXPECT_EQ(InBar(full).Width(), w - 5);
    EXPECT_EQ(RectText(InBar(plain)), RectText(CRect(1, 1, 51, 21)));
  }
}

TEST_F(CapTest, WrappingItemTakesTheRestOfItsRow) {
  SetHostWidth(400);
  CStandIn* first = StandIn(50, 20);
  CStandIn* wrap = StandIn(200, 20);
  CStandIn* below = StandIn(60, 20);
  wrap->answer = CSize(120, 40);
  cap.AddWindow(first, 50, 20, 0, 1, FALSE);
  cap.AddWindow(wrap, 200, 20, CToolCap::kWrap, 1, FALSE);
  cap.AddWindow(below, 60, 20, CToolCap::kNewRow, 1, FALSE);
  // Until the layout runs, the wrapping item counts with the 20 pixels it was added with: 20 + 2
  // for the row and 2 for the gap.
  ASSERT_EQ(cap.GetItem(2).y, 24);
  cap.RecalcLayout();
  // The first cell and its gap use 50 + 2 + 4 = 56 pixels, so the wrapping window is offered the
  // remaining 344.
  EXPECT_EQ(wrap->askedLength, 400 - 56);
  // The answered height of 40 plus two margins makes the row 42 high, which raises the first item
  // as well and pushes the next row from 24 to 44.
  EXPECT_EQ(cap.GetItem(0).height, 42);
  EXPECT_EQ(cap.GetItem(1).height, 42);
  EXPECT_EQ(cap.GetItem(2).y, 44);
  EXPECT_EQ(cap.GetHeight(), 44 + 22);
  // The window gets the answered height but 5 pixels less than the answered width: 120 - 5 = 115.
  EXPECT_EQ(InBar(wrap).Size(), CSize(115, 40));
  // The fixed layout runs the same layout and answers the dock frame's width + 20.
  CRect dock;
  frame.GetClientRect(&dock);
  EXPECT_EQ(cap.CalcFixedLayout(FALSE, TRUE), CSize(dock.Width() + 20, 66));
}

TEST_F(CapTest, RemovingItems) {
  bool ownedGone = false, keptGone = false, lastGone = false;
  CStandIn* owned = StandIn(40, 20, 701);
  owned->deleted = &ownedGone;
  made.back().release();  // the bar deletes it
  CStandIn* kept = StandIn(40, 20, 702);
  kept->deleted = &keptGone;
  CStandIn* last = StandIn(40, 20, 703);
  last->deleted = &lastGone;
  made.back().release();
  // Both values are nonzero so that the zeros read after RemoveAll prove a reset.
  cap.SetBorders(0x88, 0x800);
  cap.AddWindow(owned, 40, 20, 0, 1, TRUE);
  cap.AddWindow(kept, 40, 20, 0, 1, FALSE);
  cap.AddWindow(last, 40, 20, 0, 1, TRUE);

  cap.RemoveWindow(999);  // no such window: nothing changes
  EXPECT_EQ(cap.GetItemCount(), 3);
  cap.RemoveWindow(701);
  EXPECT_TRUE(ownedGone);
  ASSERT_EQ(cap.GetItemCount(), 2);
  EXPECT_EQ(cap.GetItemWindow(0), kept);
  // 46 is the place it got as the second item, 40 + 2 + 4; RemoveWindow runs no new layout.
  EXPECT_EQ(cap.GetItem(0).x, 46);  // later items keep their stored places
  // With two items left, 2 is the first index past the end.
  EXPECT_TRUE(ThrowsInvalidArg([&] { cap.GetItemWindow(2); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { cap.GetItemWindow(-1); }));

  // Clearing closes owned windows only and forgets the borders too.
  cap.RemoveAll();
  EXPECT_TRUE(lastGone);
  EXPECT_FALSE(keptGone);
  EXPECT_TRUE(::IsWindow(kept->m_hWnd));
  EXPECT_EQ(cap.GetItemCount(), 0);
  EXPECT_EQ(cap.GetHeight(), 0);
  EXPECT_EQ(cap.GetOuterEdges(), 0u);
  EXPECT_EQ(cap.GetInnerEdges(), 0u);
  EXPECT_EQ(RectText(cap.GetInsets()), RectText(CRect(0, 0, 0, 0)));
}

TEST_F(CapTest, ToolbarsInTheBar) {
  CToolBar* bar = cap.CreateToolBar(19, 0, 1, {CString(u"Bold")});
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->IsKindOf(RUNTIME_CLASS(CToolBarEx)));
  EXPECT_EQ(bar->GetParent(), &cap);
  EXPECT_EQ(bar->SendMessage(TB_GETEXTENDEDSTYLE), static_cast<LRESULT>(TBSTYLE_EX_DRAWDDARROWS));
  // Both buttons carry command 32879, so the drop-down style goes by position and not by command:
  // only the first one gets it here.
  EXPECT_TRUE(bar->GetButtonStyle(0) & TBSTYLE_DROPDOWN);
  EXPECT_FALSE(bar->GetButtonStyle(1) & TBSTYLE_DROPDOWN);
  EXPECT_EQ(bar->GetItemID(0), 32879u);
  EXPECT_EQ(bar->GetButtonText(0), CString(u"Bold"));
  EXPECT_TRUE(bar->GetStyle() & TBSTYLE_LIST);
  EXPECT_EQ(cap.GetItem(0).width, bar->CalcFixedLayout(FALSE, TRUE).cx);
  EXPECT_TRUE(cap.GetItem(0).owned);
  // A toolbar id without buttons gives an empty toolbar; removing it by id deletes it.
  CToolBar* empty = cap.CreateToolBar(9999, 0, 0);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->GetCount(), 0);
  EXPECT_FALSE(empty->GetStyle() & TBSTYLE_LIST);
  cap.RemoveWindow(9999);
  EXPECT_EQ(cap.GetItemCount(), 1);

  // A second, existing toolbar; commands are found in the first bar that has them.
  CToolBar other;
  // Created without WS_VISIBLE, so the visibility check below shows that adding the toolbar also
  // shows it.
  ASSERT_TRUE(other.CreateEx(&host, TBSTYLE_FLAT, WS_CHILD | CBRS_ALIGN_TOP, CRect(0, 0, 0, 0), 77));
  ASSERT_TRUE(other.LoadToolBar(IDR_DOCK_CAPBAR));
  cap.AddToolBar(&other, 0);
  ASSERT_EQ(cap.GetItemCount(), 2);
  EXPECT_FALSE(cap.GetItem(1).owned);
  EXPECT_TRUE(other.IsWindowVisible());

  RECT r{}, expected{};
  // The result is the index of the item whose toolbar has the command, or -1 if none has. The
  // rectangle is in that toolbar's own coordinates, not the bar's.
  EXPECT_EQ(cap.GetButtonRect(34826, r), 0);
  bar->GetItemRect(bar->CommandToIndex(34826), &expected);
  EXPECT_EQ(RectText(r), RectText(expected));
  EXPECT_EQ(cap.GetButtonRect(ID_DOCK_CAP_DELETE, r), 1);
  EXPECT_EQ(cap.GetButtonRect(4242, r), -1);

  // A button turned into a 60-px separator to lay a field over it.
  cap.SetButtonInfo(34825, TBBS_SEPARATOR, 60);
  bar->GetItemRect(bar->CommandToIndex(34825), &r);
  EXPECT_EQ(r.right - r.left, 60);
  cap.SetDropDown(34826);
  EXPECT_TRUE(bar->GetButtonStyle(bar->CommandToIndex(34826)) & TBSTYLE_DROPDOWN);
  SIZE max{};
  bar->SendMessage(TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&max));
  // The stored width has to keep up with the wider separator and the new arrow. It is the larger
  // of the toolbar's layout width and the control's own maximum size.
  EXPECT_EQ(cap.GetItem(0).width, std::max<int>(bar->CalcFixedLayout(FALSE, TRUE).cx, max.cx));
  cap.RemoveAll();
  // `other` lives on the stack and was added without ownership, so clearing must leave its window
  // to the test.
  EXPECT_TRUE(::IsWindow(other.m_hWnd));
  other.DestroyWindow();
}

// A stand-alone tool frame the test owns.
class CLocalTool : public CToolFrame {
 protected:
  // CFrameWnd deletes itself here; the empty body is what allows the frame to be a local variable.
  void PostNcDestroy() override {}
};

TEST_F(DockTest, ToolFrameCaptionBarDrawsRowsAndSeparators) {
  CLocalTool tool;
  // LoadFrame picks the parent and style by the mode, so it must be set first; 1 gives a top-level
  // frame.
  tool.m_nMode = 1;
  ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
  tool.SetWindowPos(nullptr, 0, 0, 360, 160, SWP_NOZORDER | SWP_NOMOVE);
  tool.SetCapEdges(0x8, 0);
  ASSERT_NE(tool.AddCapButtons(18, 0, 0), nullptr);
  CEdit field, field2;
  ASSERT_TRUE(field.Create(WS_CHILD | WS_BORDER, CRect(0, 0, 80, 20), &tool, 55));
  ASSERT_TRUE(field2.Create(WS_CHILD | WS_BORDER, CRect(0, 0, 120, 20), &tool, 56));
  tool.AddCapWindow(&field, 0);
  tool.AddCapWindow2(&field2, CToolCap::kNewRow);
  tool.RecalcLayout();
  CToolCap& cap = tool.GetCaptionBar();
  ASSERT_EQ(cap.GetItemCount(), 3);
  const CToolCap::WININFO row = cap.GetItem(0), second = cap.GetItem(1), next = cap.GetItem(2);
  // The two pixels between the rows are where the double line checked below is drawn.
  EXPECT_EQ(next.y, row.height + 2);
  // The field is 20 high, and 20 + 2 * 2 = 24.
  EXPECT_EQ(next.height, 24);  // padded: margin 2
  EXPECT_EQ(cap.GetHeight(), next.y + next.height + 1);
  CRect capRect, area;
  cap.GetWindowRect(&capRect);
  EXPECT_EQ(capRect.Height(), cap.GetHeight());
  tool.GetViewAreaRect(area);
  EXPECT_EQ(area.top, cap.GetHeight());  // the view area begins below the bar

  // RDW_UPDATENOW paints before the call returns, so the pixels read below are already there.
  tool.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  ASSERT_TRUE(driver.SavePng(tool.m_hWnd, VELDRA_BINARY_DIR "/client_docking_caption_bar.png"));
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF dark = MixColors(face, ::GetSysColor(COLOR_BTNSHADOW));
  const COLORREF light = MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  win32::ScopedGetDC dc_owner(cap.m_hWnd);
  const HDC dc = dc_owner.get();
  // The double line under the first row, and the separator in front of its second item.
  const int x = second.x + 40;
  EXPECT_EQ(::GetPixel(dc, x, row.height), dark);
  EXPECT_EQ(::GetPixel(dc, x, row.height + 1), light);
  const int mid = row.height / 2;
  // The separator lies in the 4-pixel gap before the second cell: face at -4, dark at -3, light at
  // -2.
  EXPECT_EQ(::GetPixel(dc, second.x - 3, mid), dark);
  EXPECT_EQ(::GetPixel(dc, second.x - 2, mid), light);
  EXPECT_EQ(::GetPixel(dc, second.x - 4, mid), face);
  // The DC belongs to the bar's window and is given back before that window is cleared and
  // destroyed.
  dc_owner.reset();
  // The fields are not owned: still there after clearing.
  tool.ClearCap();
  EXPECT_TRUE(::IsWindow(field.m_hWnd));
  EXPECT_TRUE(::IsWindow(field2.m_hWnd));
  field.DestroyWindow();
  field2.DestroyWindow();
  tool.DestroyWindow();
}

TEST_F(DockTest, ToolFrameCaptionBarSpansAFrameWiderThanTheDock) {
  CLocalTool tool;
  tool.m_nMode = 1;
  ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
  CRect dock;
  frame.GetClientRect(&dock);
  // 200 pixels more than the dock exceeds the dock width + 20 that CalcFixedLayout answers, so a
  // bar of that width would end short of the frame's right edge.
  tool.SetWindowPos(nullptr, 0, 0, dock.Width() + 200, 160, SWP_NOZORDER | SWP_NOMOVE);
  ASSERT_NE(tool.AddCapButtons(18, 0, 0), nullptr);
  tool.RecalcLayout();
  CRect client, cap;
  tool.GetClientRect(&client);
  tool.GetCaptionBar().GetWindowRect(&cap);
  EXPECT_EQ(cap.Width(), client.Width());
  tool.DestroyWindow();
}

}  // namespace
}  // namespace docktest
