// Docking by drag and drop and splitter dragging, driven as a user would: nodes pulled by their
// captions onto the empty area, a side of a docked node, its caption, between rebar bands, or with
// Ctrl held onto the desktop; bars pulled in each lock mode. The inverted outline leaves the
// screen as it found it.
#include <vector>

#include "dock_fixture.h"
#include "win32/rebar.h"
#include "win32/scoped_window_dc.h"

namespace docktest {
namespace {

// The pixels the screen device context holds in r.
std::vector<COLORREF> ScreenPixels(const RECT& r) {
  std::vector<COLORREF> pixels;
  const win32::ScopedGetDC screen(nullptr);
  for (LONG y = r.top; y < r.bottom; ++y)
    for (LONG x = r.left; x < r.right; ++x) pixels.push_back(::GetPixel(screen.get(), x, y));
  return pixels;
}

class DropTest : public DockTest {
 protected:
  // A point in the caption of a floating node (its non-client caption).
  static POINT FloatingGrip(CFloatFrameWnd* node) {
    const CRect w = WindowRectOf(node->m_hWnd);
    const POINT grip{w.left + w.Width() / 3, w.top + ::GetSystemMetrics(SM_CYFRAME) + ::GetSystemMetrics(SM_CYSMCAPTION) / 2};
    EXPECT_EQ(node->SendMessage(WM_NCHITTEST, 0, MAKELPARAM(grip.x, grip.y)), HTCAPTION);
    return grip;
  }
  // Pulls a floating node by its caption to `to`; keys go down before the release.
  void PullFloating(CFloatFrameWnd* node, POINT to, const std::vector<int>& keys = {}) {
    const POINT grip = FloatingGrip(node);
    driver.Advance(1000);  // not a double click on an earlier press
    // With waits each step reaches the window that holds the mouse by then.
    std::vector<ui::Driver::DragStep> steps{ui::Driver::DragWait(10), ui::Driver::DragTo({grip.x + 10, grip.y + 10}),
                                            ui::Driver::DragWait(10), ui::Driver::DragTo(to)};
    for (int vk : keys) steps.push_back(ui::Driver::DragKeyDown(vk));
    steps.push_back(ui::Driver::DragWait(10));
    driver.Drag(grip, steps);
    driver.Pump();
  }
  // Pulls a docked node by its painted caption to `to`.
  void PullDocked(CFloatFrameWnd* node, POINT to) {
    const POINT grip = ui::Driver::ScreenPoint(node->m_hWnd, {40, 4});
    driver.Advance(1000);
    driver.Drag(grip, {ui::Driver::DragWait(10), ui::Driver::DragTo({grip.x + 20, grip.y + 2}),
                       ui::Driver::DragWait(10), ui::Driver::DragTo(to), ui::Driver::DragWait(10)});
    driver.Pump();
  }
  // A floating node with its frame, moved off the main window.
  CFloatFrameWnd* Floating(int id, UINT resource, int x, int y) {
    CFloatFrameWnd* node = NodeWith(id, resource);
    node->SetWindowPos(nullptr, x, y, 240, 180, SWP_NOZORDER);
    return node;
  }
};

TEST_F(DropTest, EmptyAreaLeftZoneAndCtrl) {
  frame.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetArea(400, 400);
  const CRect area = frame.GetDockingArea();
  CRect screenArea = area;
  frame.ClientToScreen(&screenArea);
  CFloatFrameWnd* first = Floating(1, IDR_DOCK_FOLDERS, 520, 40);
  CFloatFrameWnd* second = Floating(2, IDR_DOCK_CONTACTS, 520, 300);
  const CRect screen(0, 0, 1000, 700);
  const std::vector<COLORREF> before = ScreenPixels(screen);

  // Nothing docked: the first node dropped into the area fills it, with the four border bars.
  PullFloating(first, {screenArea.left + 200, screenArea.top + 200});
  EXPECT_EQ(first->m_nPlace, CFloatFrameWnd::kDocked);
  EXPECT_EQ(::GetParent(first->m_hWnd), frame.m_hWnd);
  EXPECT_EQ(RectText(ClientRectIn(frame, first)), RectText(area));
  ASSERT_EQ(frame.m_arrSplitters.GetSize(), 4);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(RectText(frame.m_arrSplitters[i].rc), RectText(SplitterGeometry::BorderBar(i, area).rc));
  EXPECT_EQ(first->m_nSplitTop, 0);
  EXPECT_EQ(first->m_nSplitRight, 3);
  EXPECT_EQ(first->m_pProposal, nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);

  // With Ctrl held over the left zone, the node floats where its outline was.
  const POINT leftZone{screenArea.left + 8, screenArea.top + 150};
  const POINT grip = FloatingGrip(second);
  const CRect secondBefore = WindowRectOf(second->m_hWnd);
  PullFloating(second, leftZone, {VK_CONTROL});
  EXPECT_EQ(second->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(WindowRectOf(second->m_hWnd).TopLeft(),
            CPoint(secondBefore.left + leftZone.x - grip.x, secondBefore.top + leftZone.y - grip.y));
  EXPECT_EQ(frame.m_arrSplitters.GetSize(), 4);

  // Without Ctrl the left zone of the 400-pixel node splits it: 198, a bar of 4, 198.
  second->SetWindowPos(nullptr, 520, 300, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  PullFloating(second, leftZone);
  EXPECT_EQ(second->m_nPlace, CFloatFrameWnd::kDocked);
  EXPECT_EQ(RectText(ClientRectIn(frame, second)), RectText(CRect(0, 0, 198, 400)));
  EXPECT_EQ(RectText(ClientRectIn(frame, first)), RectText(CRect(202, 0, 400, 400)));
  ASSERT_EQ(frame.m_arrSplitters.GetSize(), 5);
  EXPECT_EQ(RectText(frame.m_arrSplitters[4].rc), RectText(CRect(198, 0, 202, 400)));
  EXPECT_EQ(second->m_nSplitRight, 4);
  EXPECT_EQ(first->m_nSplitLeft, 4);

  // Every outline drawn on the way was inverted back.
  EXPECT_TRUE(ScreenPixels(screen) == before);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(frame.m_hWnd, VELDRA_BINARY_DIR "/client_docking_split_drop.png"));
}

TEST_F(DropTest, TheOutlineFollowsTheTargetAndIsErased) {
  frame.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetArea(400, 400);
  CFloatFrameWnd* target = NodeWith(1, IDR_DOCK_FOLDERS);
  DockChain(target, {});
  CFloatFrameWnd* node = Floating(2, IDR_DOCK_CONTACTS, 520, 40);
  const CRect screen(0, 0, 1000, 700);
  const std::vector<COLORREF> before = ScreenPixels(screen);
  const POINT grip = FloatingGrip(node);
  node->StartDragging(grip.x, grip.y, TRUE, nullptr);
  ASSERT_NE(node->m_pProposal, nullptr);
  CFloatProposalWnd* proposal = node->m_pProposal;
  // Over the right zone: the outline is the right half of the target.
  const CRect t = WindowRectOf(target->m_hWnd);
  driver.Hover(POINT{t.right - 8, t.top + 100}, 0);
  EXPECT_EQ(RectText(proposal->m_rcTarget), RectText(CRect(t.left + 202, t.top, t.right, t.bottom)));
  EXPECT_EQ(RectText(proposal->m_rcDrawn), RectText(proposal->m_rcTarget));
  EXPECT_FALSE(ScreenPixels(screen) == before);
  // Over its caption: the whole target less the tab strip it would get (line height + 4).
  driver.Hover(POINT{t.left + 100, t.top + 4}, 0);
  EXPECT_EQ(RectText(proposal->m_rcTarget),
            RectText(CRect(t.left, t.top, t.right, t.bottom - DockFonts::Get().nNormalLineHeight - 4)));
  EXPECT_EQ(RectText(proposal->m_rcDrawn), RectText(proposal->m_rcTarget));
  // Over no target: the outline is where the node would float.
  driver.Hover(POINT{700, 500}, 0);
  EXPECT_TRUE(proposal->m_rcTarget.IsRectEmpty());
  EXPECT_EQ(RectText(proposal->m_rcDrawn), RectText(proposal->RectAt({700, 500})));
  // Let go there: it floats, the screen is as before.
  driver.Click(POINT{700, 500});
  driver.Pump();
  EXPECT_EQ(node->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(node->m_pProposal, nullptr);
  EXPECT_TRUE(ScreenPixels(screen) == before);
}

TEST_F(DropTest, CaptionJoinsAsTabsAndClosesTheEmptiedNode) {
  frame.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetArea(600, 400);
  CFloatFrameWnd* left = NodeWith(1, IDR_DOCK_FOLDERS);
  ASSERT_NE(MakeTool(3, IDR_DOCK_JOURNAL), nullptr);
  left->AddFrame(&frame.slots[3], 3);
  CFloatFrameWnd* right = NodeWith(2, IDR_DOCK_CONTACTS);
  DockChain(left, {{right, SplitterGeometry::kRight}});
  ASSERT_EQ(frame.m_arrSplitters.GetSize(), 5);
  PullDocked(left, ui::Driver::ScreenPoint(right->m_hWnd, {100, 4}));
  driver.Pump();
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 1);
  EXPECT_EQ(frame.m_arrNodes[0], right);
  EXPECT_EQ(right->GetFrameCount(), 3);
  EXPECT_TRUE(right->HasFrame(1));
  EXPECT_TRUE(right->HasFrame(3));
  EXPECT_EQ(::GetParent(frame.slots[1]->m_hWnd), right->m_hWnd);
  EXPECT_TRUE(frame.removed.empty());  // the frames moved, none was destroyed
  // The bar between them dissolved: the target takes the whole area.
  EXPECT_EQ(frame.m_arrSplitters.GetSize(), 4);
  EXPECT_EQ(RectText(ClientRectIn(frame, right)), RectText(frame.GetDockingArea()));
}

TEST_F(DropTest, BetweenTwoRebarBandsInsertsABand) {
  CReBarCtrl rebar;
  ASSERT_TRUE(rebar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 780, 30), &frame, AFX_IDW_REBAR));
  frame.m_pReBar = &rebar;
  CFloatFrameWnd* a = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* b = NodeWith(2, IDR_DOCK_CONTACTS);
  a->InsertIntoReBar(CRect(0, 0, 150, 30), -1);
  b->InsertIntoReBar(CRect(0, 0, 150, 30), -1);
  ASSERT_EQ(rebar.GetBandCount(), 2u);
  const CRect ca = WindowRectOf(a->m_hWnd), cb = WindowRectOf(b->m_hWnd);
  ASSERT_LE(ca.right, cb.left);
  CFloatFrameWnd* node = Floating(3, IDR_DOCK_JOURNAL, 300, 300);
  const POINT between{(ca.right + cb.left) / 2, (cb.top + ca.bottom) / 2};
  RECT outline = WindowRectOf(node->m_hWnd);
  EXPECT_EQ(frame.RebarHitTest(between, outline), 1);
  EXPECT_EQ(outline.left, ca.right);
  EXPECT_EQ(outline.right - outline.left, 240);
  RECT outside = outline;
  EXPECT_EQ(frame.RebarHitTest({ca.left + 5, 500}, outside), -1);

  PullFloating(node, between);
  EXPECT_EQ(node->m_nPlace, CFloatFrameWnd::kReBar);
  ASSERT_EQ(rebar.GetBandCount(), 3u);
  REBARBANDINFOW band{};
  band.cbSize = sizeof band;
  band.fMask = RBBIM_CHILD | RBBIM_SIZE;
  ASSERT_TRUE(rebar.GetBandInfo(1, &band));
  EXPECT_EQ(band.hwndChild, node->m_hWnd);
  EXPECT_GE(band.cx, 60u);
  EXPECT_LE(band.cx, static_cast<UINT>(::GetSystemMetrics(SM_CXSCREEN) / 3 + 13));
  frame.ResetLayout();
  frame.m_pReBar = nullptr;
}

TEST_F(DropTest, BarsFollowTheMouseUnlessLockedFixed) {
  frame.SetWindowPos(nullptr, 0, 0, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  SetArea(600, 400);
  CFloatFrameWnd* left = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* right = NodeWith(2, IDR_DOCK_CONTACTS);
  DockChain(left, {{right, SplitterGeometry::kRight}});
  const LONG start = frame.m_arrSplitters[4].rc.left;
  struct Case {
    int mode;
    int dx;
    LONG expected;
  };
  const Case cases[] = {{0, 50, start + 50}, {3, 50, start + 50}, {4, -80, start + 50}, {1, -80, start - 30},
                        {0, 1000, 600 - 16 - 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    frame.SetLockMode(c.mode);
    const LONG x = frame.m_arrSplitters[4].rc.left + 2;
    const POINT from = ui::Driver::ScreenPoint(frame.m_hWnd, {x, 200});
    driver.Advance(1000);
    driver.Drag(from, {ui::Driver::DragWait(10), ui::Driver::DragTo({from.x + c.dx / 2, from.y}), ui::Driver::DragWait(10),
                       ui::Driver::DragTo({from.x + c.dx, from.y}), ui::Driver::DragWait(10)});
    driver.Pump();
    EXPECT_EQ(frame.m_arrSplitters[4].rc.left, c.expected);
    EXPECT_EQ(ClientRectIn(frame, left).right, c.expected);
    EXPECT_EQ(ClientRectIn(frame, right).left, c.expected + 4);
    EXPECT_EQ(frame.m_nDragSplitter, -1);
    EXPECT_EQ(::GetCapture(), nullptr);
  }
}

}  // namespace
}  // namespace docktest
