// The docking frame and its nodes driven as a user would: floating nodes, tabs, tearing a tab out,
// the close box, activation, lock modes, closing the main window and the stored node position.
#include "dock_fixture.h"
#include "win32/scoped_window_dc.h"

namespace docktest {

IMPLEMENT_DYNCREATE(CListFrame, CToolFrame)
IMPLEMENT_DYNCREATE(CProbeView, CView)

namespace {

POINT CentreOf(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

TEST_F(DockTest, NodesTabsTearOutCloseBoxAndActivation) {
  // Three tool frames, each in a floating node at the default place.
  CFloatFrameWnd* nodes[3] = {NodeWith(1, IDR_DOCK_FOLDERS), NodeWith(2, IDR_DOCK_CONTACTS),
                              NodeWith(3, IDR_DOCK_JOURNAL)};
  for (CFloatFrameWnd* node : nodes) ASSERT_NE(node, nullptr);
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 3);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_EQ(RectText(WindowRectOf(nodes[0]->m_hWnd)), RectText(CRect(work.left + 40, work.top + 40, work.left + 400, work.top + 300)));
  EXPECT_EQ(nodes[0]->GetExStyle() & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), DWORD{WS_EX_TOOLWINDOW | WS_EX_TOPMOST});
  EXPECT_EQ(WindowTextOf(nodes[0]->m_hWnd), "Folders");
  EXPECT_EQ(::GetParent(frame.slots[1]->m_hWnd), nodes[0]->m_hWnd);
  EXPECT_EQ(frame.slots[1]->GetStyle() & (WS_CAPTION | WS_THICKFRAME), 0u);
  EXPECT_EQ(nodes[0]->GetDescendantWindow(CFloatFrameWnd::kTabStripId), nullptr);  // one frame: no strip
  EXPECT_GT(nodes[0]->m_nNumber, 0);
  EXPECT_EQ(nodes[1]->m_nNumber, nodes[0]->m_nNumber + 1);
  // Side by side, so that the user reaches each.
  nodes[1]->SetWindowPos(nullptr, 450, 40, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  nodes[2]->SetWindowPos(nullptr, 450, 400, 0, 0, SWP_NOZORDER | SWP_NOSIZE);

  // A second frame in the first node brings the tab strip, with the new frame current.
  ASSERT_NE(MakeTool(4, IDR_DOCK_PLAIN), nullptr);
  frame.slots[4]->SetWindowText(u"Agenda");
  nodes[0]->AddFrame(&frame.slots[4], 4);
  auto* strip = dynamic_cast<CFlatCtrlBar*>(nodes[0]->GetDescendantWindow(CFloatFrameWnd::kTabStripId));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetTabCount(), 2);
  EXPECT_EQ(strip->GetCurSel(), 1);
  EXPECT_EQ(nodes[0]->GetCurrentFrame(), frame.slots[4]);

  // Selecting the other frame's tab brings it to front.
  nodes[0]->SelectTabOfFrame(frame.slots[1]);
  EXPECT_EQ(strip->GetCurSel(), 0);
  EXPECT_EQ(nodes[0]->m_nCurTab, 0);
  EXPECT_TRUE(frame.slots[1]->IsWindowVisible());
  EXPECT_FALSE(frame.slots[4]->IsWindowVisible());
  EXPECT_EQ(WindowTextOf(nodes[0]->m_hWnd), "Folders");
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(nodes[0]->m_hWnd, VELDRA_BINARY_DIR "/client_docking_node_tabs.png"));

  // Holding the "Agenda" tab 300 ms and pulling it away tears it out into a node being dragged,
  // which floats where it is let go with Ctrl held (without, the empty docking area would take it).
  const CRect nodeRect = WindowRectOf(nodes[0]->m_hWnd);
  const RECT tab = strip->GetTab(1).rc;
  const POINT press = ui::Driver::ScreenPoint(strip->m_hWnd, CentreOf(tab));
  const POINT drop{press.x + 200, press.y + 150};
  driver.Drag(press, {ui::Driver::DragWait(301), ui::Driver::DragTo({press.x + 5, press.y - 30}),
                      ui::Driver::DragTo(drop), ui::Driver::DragKeyDown(VK_CONTROL)});
  driver.Pump();
  ASSERT_EQ(frame.m_arrNodes.GetSize(), 4);
  CFloatFrameWnd* torn = frame.m_arrNodes[3];
  EXPECT_EQ(torn->GetFrameCount(), 1);
  EXPECT_EQ(torn->GetFrameAt(0), frame.slots[4]);
  EXPECT_TRUE(torn->HasFrame(4));
  EXPECT_FALSE(nodes[0]->HasFrame(4));
  EXPECT_EQ(nodes[0]->GetFrameCount(), 1);
  EXPECT_FALSE(strip->IsWindowVisible());  // one frame left: no strip
  EXPECT_TRUE(torn->IsWindowVisible());
  EXPECT_EQ(torn->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(torn->m_bDragging, 0);
  EXPECT_EQ(torn->m_pProposal, nullptr);
  EXPECT_EQ(::GetCapture(), nullptr);
  const CRect tornRect = WindowRectOf(torn->m_hWnd);
  EXPECT_EQ(tornRect.Size(), nodeRect.Size());
  EXPECT_TRUE(tornRect.PtInRect(drop) || tornRect.right <= drop.x || tornRect.bottom <= drop.y);
  CFloatFrameWnd* found = nullptr;
  EXPECT_TRUE(frame.FindFloatFrameOf(4, &found));
  EXPECT_EQ(found, torn);

  // WM_COMMAND 40 makes a node the active one, and 39 reaches the one active before.
  nodes[1]->SendMessage(WM_COMMAND, CDockFrame::kCmdActivateNode);
  EXPECT_EQ(frame.GetActiveFrame(), nodes[1]);
  EXPECT_EQ(frame.GetActiveToolFrame(), frame.slots[2]);
  nodes[2]->SendMessage(WM_COMMAND, CDockFrame::kCmdActivateNode);
  EXPECT_FALSE(nodes[1]->IsActive());
  EXPECT_EQ(frame.GetActiveFrame(), nodes[2]);
  EXPECT_EQ(frame.m_pActiveNode, nodes[2]);
  EXPECT_EQ(frame.GetActiveToolFrame(), frame.slots[3]);

  // An id that no node holds leaves the out value as it was.
  CFloatFrameWnd* untouched = nodes[1];
  EXPECT_FALSE(frame.FindFloatFrameOf(17, &untouched));
  EXPECT_EQ(untouched, nodes[1]);
  EXPECT_FALSE(frame.FindFloatFrameOf(17, nullptr));

  // Docked, the node paints its own caption and close box; releasing the box closes it. The main
  // frame hears about the frame while it still exists, and the slot is cleared.
  for (CFloatFrameWnd* floating : {nodes[0], nodes[1], torn}) floating->ShowWindow(SW_HIDE);  // out of the way
  DockAt(nodes[2], CRect(10, 10, 300, 250));
  EXPECT_EQ(::GetParent(nodes[2]->m_hWnd), frame.m_hWnd);
  EXPECT_EQ(nodes[2]->GetStyle() & (WS_CHILD | WS_CAPTION), DWORD{WS_CHILD});
  EXPECT_EQ(nodes[2]->GetExStyle() & (WS_EX_TOOLWINDOW | WS_EX_TOPMOST), 0u);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(frame.m_hWnd, VELDRA_BINARY_DIR "/client_docking_docked_node.png"));
  CRect box;
  nodes[2]->GetCloseRect(box);
  driver.Click(ui::Driver::ScreenPoint(nodes[2]->m_hWnd, CentreOf(box)));
  driver.Pump();
  EXPECT_EQ(frame.removed, (std::vector<std::string>{"3"}));
  EXPECT_EQ(frame.slots[3], nullptr);
  EXPECT_EQ(frame.m_arrNodes.GetSize(), 3);
  EXPECT_FALSE(frame.FindFloatFrameOf(3, nullptr));
  EXPECT_EQ(frame.GetActiveFrame(), nullptr);
  EXPECT_EQ(frame.m_pActiveNode, nullptr);
}

TEST_F(DockTest, ClosingAFrameAmongSeveralKeepsTheNode) {
  CFloatFrameWnd* node = NodeWith(1, IDR_DOCK_FOLDERS);
  ASSERT_NE(MakeTool(2, IDR_DOCK_CONTACTS), nullptr);
  node->AddFrame(&frame.slots[2], 2);
  CWnd* contacts = frame.slots[2];
  EXPECT_TRUE(node->CloseFrame(contacts));
  EXPECT_EQ(frame.removed, (std::vector<std::string>{"2"}));
  EXPECT_EQ(frame.slots[2], nullptr);
  EXPECT_EQ(node->GetFrameCount(), 1);
  EXPECT_EQ(WindowTextOf(node->m_hWnd), "Folders");
  EXPECT_FALSE(node->CloseFrame(contacts));  // no longer held

  // Closing the frame before the current one: the strip and the node agree on what is shown.
  ASSERT_NE(MakeTool(2, IDR_DOCK_CONTACTS), nullptr);
  node->AddFrame(&frame.slots[2], 2);
  ASSERT_NE(MakeTool(3, IDR_DOCK_JOURNAL), nullptr);
  node->AddFrame(&frame.slots[3], 3);
  node->SelectTabOfFrame(frame.slots[2]);
  EXPECT_TRUE(node->CloseFrame(frame.slots[1]));
  auto* strip = dynamic_cast<CFlatCtrlBar*>(node->GetDescendantWindow(CFloatFrameWnd::kTabStripId));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(node->m_nCurTab, strip->GetCurSel());
  EXPECT_EQ(std::u16string(strip->GetTab(strip->GetCurSel()).strText.GetString()),
            ui::Driver::Text(node->GetCurrentFrame()->m_hWnd));
  EXPECT_TRUE(node->GetCurrentFrame()->IsWindowVisible());
  EXPECT_TRUE(node->CloseFrame(frame.slots[3]));
  frame.removed.clear();

  // The last frame takes its node with it.
  frame.DetachFromFloatFrames(frame.slots[2]);
  EXPECT_EQ(frame.removed, (std::vector<std::string>{"2"}));
  EXPECT_TRUE(frame.m_arrNodes.IsEmpty());

  // Indexes out of range throw and change nothing.
  CFloatFrameWnd* other = NodeWith(5, IDR_DOCK_JOURNAL);
  EXPECT_TRUE(ThrowsInvalidArg([&] { other->RemoveFrame(1, nullptr); }));
  EXPECT_TRUE(ThrowsInvalidArg([&] { frame.m_arrNodes.GetAt(7); }));
  EXPECT_EQ(other->GetFrameCount(), 1);
}

TEST_F(DockTest, MovingFramesFromAnotherNodeKeepsTheVisibleOneCurrent) {
  CFloatFrameWnd* target = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* source = NodeWith(2, IDR_DOCK_CONTACTS);
  ASSERT_NE(MakeTool(3, IDR_DOCK_JOURNAL), nullptr);
  source->AddFrame(&frame.slots[3], 3);
  source->SelectTabOfFrame(frame.slots[2]);  // "Contacts" shown, "Journal" hidden
  target->MoveFramesFrom(source->m_arrFrames);
  source->m_arrFrames.RemoveAll();
  EXPECT_EQ(target->GetFrameCount(), 3);
  EXPECT_EQ(target->GetCurrentFrame(), frame.slots[2]);
  EXPECT_EQ(::GetParent(frame.slots[3]->m_hWnd), target->m_hWnd);
  auto* strip = dynamic_cast<CFlatCtrlBar*>(target->GetDescendantWindow(CFloatFrameWnd::kTabStripId));
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->GetTabCount(), 3);
  EXPECT_EQ(strip->GetCurSel(), 1);
  EXPECT_EQ(strip->GetTab(2).strText, CString(u"Journal"));
  // The emptied node goes without telling about frames it no longer holds.
  source->SendMessage(WM_CLOSE);
  EXPECT_TRUE(frame.removed.empty());
  EXPECT_TRUE(frame.FindFloatFrameOf(3, nullptr));
}

TEST_F(DockTest, LockModesDecideCaptionsDraggingAndTheCloseBox) {
  CFloatFrameWnd* plain = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* list = NodeWith(2, IDR_DOCK_CONTACTS, RUNTIME_CLASS(CListFrame));
  CFloatFrameWnd* empty = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
  DockAt(plain, CRect(0, 0, 300, 250));
  DockAt(list, CRect(300, 0, 600, 250));

  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
  const int small = (ncm.iSmCaptionHeight + ncm.iCaptionHeight) / 2, large = std::max(22, ncm.iCaptionHeight);
  struct Case {
    int mode;
    int plainKind, listKind, emptyKind;
  };
  const Case cases[] = {{0, 1, 2, 1}, {1, 1, 2, 1}, {2, 0, 3, 1}, {3, 1, 2, 1}, {4, 0, 3, 1}};
  const int heights[] = {2, small, large, large};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    frame.SetLockMode(c.mode);
    EXPECT_EQ(frame.GetLockMode(), c.mode);
    EXPECT_EQ(plain->GetCaptionKind(), c.plainKind);
    EXPECT_EQ(list->GetCaptionKind(), c.listKind);
    EXPECT_EQ(empty->GetCaptionKind(), c.emptyKind);
    CRect caption;
    list->GetCaptionRect(caption);
    EXPECT_EQ(caption.Height(), heights[c.listKind]);
    // The frame starts below the caption.
    CRect tool;
    ::GetWindowRect(frame.slots[1]->m_hWnd, &tool);
    plain->ScreenToClient(&tool);
    EXPECT_EQ(tool.top, heights[c.plainKind]);

    // What the captions look like: two lines, a caption colour, or the shadow of a locked list.
    win32::ScopedGetDC dc_owner(plain->m_hWnd);
    HDC dc = dc_owner.get();
    const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
    if (c.plainKind == 0) {
      EXPECT_EQ(::GetPixel(dc, 150, 0), MixColors(face, ::GetSysColor(COLOR_BTNSHADOW)));
      EXPECT_EQ(::GetPixel(dc, 150, 1), MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
    } else {
      EXPECT_EQ(::GetPixel(dc, 150, 1), ::GetSysColor(COLOR_INACTIVECAPTION));
      // The close box only while unlocked.
      CRect box;
      plain->GetCloseRect(box);
      EXPECT_EQ(::GetPixel(dc, box.left + 1, box.top + 1) == ::GetSysColor(COLOR_INACTIVECAPTION), c.mode != 0);
    }
    dc_owner = win32::ScopedGetDC(list->m_hWnd);
    dc = dc_owner.get();
    EXPECT_EQ(::GetPixel(dc, 150, 1), ::GetSysColor(c.listKind == 3 ? COLOR_BTNSHADOW : COLOR_INACTIVECAPTION));
  }

  // From mode 1 on the caption does not start a drag and the close box does nothing.
  frame.SetLockMode(1);
  CRect box;
  plain->GetCloseRect(box);
  driver.Click(ui::Driver::ScreenPoint(plain->m_hWnd, CentreOf(box)));
  const POINT grip = ui::Driver::ScreenPoint(plain->m_hWnd, {40, 4});
  driver.Drag(grip, {ui::Driver::DragTo({grip.x + 40, grip.y + 40}), ui::Driver::DragTo({grip.x + 80, grip.y + 80})});
  driver.Pump();
  EXPECT_TRUE(::IsWindow(plain->m_hWnd));
  EXPECT_EQ(plain->m_nPlace, CFloatFrameWnd::kDocked);
  EXPECT_EQ(plain->m_pProposal, nullptr);
  EXPECT_TRUE(frame.removed.empty());
  // Nor can a tab be torn out.
  plain->SendMessage(DockMessages::Squeeze(), 0, MAKELPARAM(5, 5));
  EXPECT_EQ(frame.m_arrNodes.GetSize(), 3);
  EXPECT_EQ(plain->GetFrameCount(), 1);

  // Unlocked, the same pull starts a drag once it leaves the drag rectangle.
  frame.SetLockMode(0);
  plain->BeginCaptionDrag(HTCAPTION, grip.x, grip.y);
  EXPECT_EQ(plain->m_pProposal, nullptr);  // only the start point is recorded
  plain->BeginCaptionDrag(HTCAPTION, grip.x + 1, grip.y);
  EXPECT_EQ(plain->m_pProposal, nullptr);  // still inside the drag rectangle
  plain->BeginCaptionDrag(HTCAPTION, grip.x + 30, grip.y);
  EXPECT_NE(plain->m_pProposal, nullptr);
  EXPECT_EQ(plain->m_bDragging, 1);
  EXPECT_EQ(::GetCapture(), plain->m_pProposal->m_hWnd);
  ::ReleaseCapture();
  plain->DestroyProposal();
  EXPECT_EQ(plain->m_pProposal, nullptr);
  plain->m_bDragging = 0;

  // Pulled by its caption and let go with Ctrl held, a docked node floats there (also over the
  // floating node it would otherwise join) and stays in the node list.
  const POINT drop{grip.x + 150, grip.y + 120};
  driver.Advance(1000);  // not a double click on the earlier press
  driver.Drag(grip, {ui::Driver::DragWait(10), ui::Driver::DragTo({grip.x + 20, grip.y + 2}),
                     ui::Driver::DragWait(10), ui::Driver::DragTo(drop), ui::Driver::DragKeyDown(VK_CONTROL)});
  driver.Pump();
  EXPECT_EQ(plain->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(::GetParent(plain->m_hWnd), nullptr);
  EXPECT_EQ(plain->GetExStyle() & WS_EX_TOPMOST, DWORD{WS_EX_TOPMOST});
  EXPECT_EQ(plain->m_nSplitLeft, -1);
  EXPECT_EQ(plain->m_pProposal, nullptr);
  EXPECT_EQ(plain->m_bDragging, 0);
  EXPECT_TRUE(frame.FindFloatFrameOf(1, nullptr));
  EXPECT_TRUE(WindowRectOf(plain->m_hWnd).PtInRect(drop));
  EXPECT_EQ(::GetCapture(), nullptr);
}

TEST_F(DockTest, ClosingTheMainWindowClosesFloatingNodesFirst) {
  CFloatFrameWnd* floating1 = NodeWith(1, IDR_DOCK_FOLDERS);
  NodeWith(2, IDR_DOCK_CONTACTS);
  CFloatFrameWnd* docked = NodeWith(3, IDR_DOCK_JOURNAL);
  DockAt(docked, CRect(0, 0, 300, 250));
  ASSERT_NE(floating1, nullptr);
  frame.SendMessage(WM_CLOSE);
  driver.Pump();
  // The floating nodes told the main frame about their frames; the docked node went with the
  // main window after WM_DESTROY and called nothing back.
  EXPECT_EQ(frame.removed, (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(frame.m_hWnd, nullptr);
  EXPECT_EQ(frame.slots[1], nullptr);
  EXPECT_NE(frame.slots[3], nullptr);  // never cleared: the docked node stayed silent
  EXPECT_EQ(frame.m_arrNodes.GetSize(), 1);  // the docked node left no callback either
  frame.m_arrNodes.RemoveAll();
}

TEST_F(DockTest, PositionIsStoredOnlyAfterItWasRestored) {
  CFloatFrameWnd* node = NodeWith(1, IDR_DOCK_FOLDERS);
  CFloatFrameWnd* bare = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
  const auto stored = [&](LPCWSTR name) { return static_cast<int>(app.GetProfileInt(u"CObject", name, -7)); };

  node->SetWindowPos(nullptr, 50, 60, 320, 240, SWP_NOZORDER);
  EXPECT_EQ(stored(u"last_position.left"), -7);
  EXPECT_EQ(stored(u"last_position.cx"), -7);
  EXPECT_FALSE(bare->RestorePosition(100, 100, 300, 200));  // holds no frames

  EXPECT_TRUE(node->RestorePosition(100, 110, 300, 200));  // nothing stored: the defaults
  EXPECT_EQ(RectText(WindowRectOf(node->m_hWnd)), "(100,110,400,310)");
  node->SetWindowPos(nullptr, 120, 130, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
  EXPECT_EQ(stored(u"last_position.left"), 120);
  EXPECT_EQ(stored(u"last_position.top"), 130);
  node->SetWindowPos(nullptr, 0, 0, 330, 220, SWP_NOZORDER | SWP_NOMOVE);
  EXPECT_EQ(stored(u"last_position.cx"), 330);
  EXPECT_EQ(stored(u"last_position.cy"), 220);

  // A second node restores what the first stored; bad stored values are refused.
  CFloatFrameWnd* second = NodeWith(2, IDR_DOCK_CONTACTS);
  EXPECT_TRUE(second->RestorePosition(100, 100, 300, 200));
  EXPECT_EQ(RectText(WindowRectOf(second->m_hWnd)), "(120,130,450,350)");
  struct Bad {
    LPCWSTR name;
    int value;
  };
  for (const Bad b : {Bad{u"last_position.left", -1}, Bad{u"last_position.cy", 0}}) {
    app.WriteProfileInt(u"CObject", u"last_position.left", 120);
    app.WriteProfileInt(u"CObject", u"last_position.cy", 220);
    app.WriteProfileInt(u"CObject", b.name, b.value);
    CFloatFrameWnd* third = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
    ASSERT_NE(MakeTool(3, IDR_DOCK_JOURNAL), nullptr);
    third->AddFrame(&frame.slots[3], 3);
    const CRect before = WindowRectOf(third->m_hWnd);
    EXPECT_FALSE(third->RestorePosition(100, 100, 300, 200));
    EXPECT_EQ(RectText(WindowRectOf(third->m_hWnd)), RectText(before));
    third->SetWindowPos(nullptr, 5, 5, 0, 0, SWP_NOZORDER | SWP_NOSIZE);
    EXPECT_EQ(stored(b.name), b.value);  // not restored: nothing written
    third->DestroyWindow();
  }
}

TEST_F(DockTest, FreshFrameWithoutLayoutPaintsASunkenShadowArea) {
  ::RedrawWindow(frame.m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  ASSERT_TRUE(driver.SavePng(frame.m_hWnd, VELDRA_BINARY_DIR "/client_docking_empty_area.png"));
  const CRect area = frame.GetDockingArea();
  ASSERT_GT(area.Width(), 10);
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const win32::ScopedGetDC dc_owner(frame.m_hWnd);
  const HDC dc = dc_owner.get();
  const int y = area.CenterPoint().y;
  EXPECT_EQ(::GetPixel(dc, area.left, y), MixColors(face, ::GetSysColor(COLOR_BTNSHADOW)));
  EXPECT_EQ(::GetPixel(dc, area.right - 1, y), MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
  EXPECT_EQ(::GetPixel(dc, area.left + 1, y), ::GetSysColor(COLOR_WINDOWFRAME));
  EXPECT_EQ(::GetPixel(dc, area.right - 2, y), face);
  EXPECT_EQ(::GetPixel(dc, area.left + 2, y), ::GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(::GetPixel(dc, area.CenterPoint().x, y), ::GetSysColor(COLOR_BTNSHADOW));

  MINMAXINFO info{};
  frame.SendMessage(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
  EXPECT_EQ(info.ptMinTrackSize.x, 300);
  EXPECT_EQ(info.ptMinTrackSize.y, 300);
  EXPECT_EQ(frame.GetExStyle() & WS_EX_CLIENTEDGE, 0u);
  EXPECT_NE(DockMessages::s_nFloatMove, 0u);
  EXPECT_EQ(DockMessages::s_nSqueeze, ::RegisterWindowMessageW(u"ComSqueeze"));
}

TEST_F(DockTest, ResetLayoutDestroysEveryNode) {
  NodeWith(1, IDR_DOCK_FOLDERS);
  NodeWith(2, IDR_DOCK_CONTACTS);
  frame.m_arrSplitters.SetSize(6);
  frame.ResetLayout();
  EXPECT_TRUE(frame.m_arrNodes.IsEmpty());
  EXPECT_EQ(frame.m_arrSplitters.GetSize(), 0);
  EXPECT_EQ(frame.removed, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(frame.IsResetting(), FALSE);
}

}  // namespace
}  // namespace docktest
