// The tool frame: how LoadFrame creates it per placement mode, its caption reaching the node and
// the tab, the status bar, the view area inside the bevel lines, and the messages it passes on.
#include <functional>

#include "dock_fixture.h"
#include "afxcmn.h"
#include "win32/rebar.h"
#include "win32/scoped_window_dc.h"

namespace docktest {
namespace {

// Records WM_INITIALUPDATE.
class CInitProbe : public CWnd {
 public:
  int initialUpdates = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_INITIALUPDATE) ++initialUpdates;
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

// A tool frame with a child and a grandchild that count WM_INITIALUPDATE, placed where the test
// says.
class CProbeFrame : public CToolFrame {
 public:
  CInitProbe child, grandchild;
  RECT createRect{0, 0, 0, 0};

  void GetCreateRect(RECT& out) override { out = createRect; }

 protected:
  afx_msg int OnCreate(LPCREATESTRUCT cs) {
    if (CToolFrame::OnCreate(cs) == -1) return -1;
    child.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD, CRect(0, 0, 5, 5), this, 1);
    grandchild.Create(AfxRegisterWndClass(0), nullptr, WS_CHILD, CRect(0, 0, 5, 5), &child, 2);
    return 0;
  }
  void PostNcDestroy() override {}  // the test owns it
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CProbeFrame, CToolFrame)
  ON_WM_CREATE()
END_MESSAGE_MAP()

// A rebar that records the bands it is asked to insert (index, band) before inserting them.
class CBandProbe : public CReBarCtrl {
 public:
  std::vector<std::pair<UINT, REBARBANDINFOA>> inserted;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == RB_INSERTBANDA)
      inserted.emplace_back(static_cast<UINT>(wParam), *reinterpret_cast<const REBARBANDINFOA*>(lParam));
    return CReBarCtrl::WindowProc(message, wParam, lParam);
  }
};

TEST_F(DockTest, LoadFrameByPlacementMode) {
  // The node holding layout id 11 is the parent of frames that live in the dock.
  CFloatFrameWnd* previewNode = NodeWith(11, IDR_DOCK_CONTACTS);
  CInitProbe printView;
  ASSERT_TRUE(printView.CreateEx(0, AfxRegisterWndClass(0), u"Editor", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  CToolFrame::s_printSourceView = [&] { return static_cast<CWnd*>(&printView); };

  CInitProbe caller;
  ASSERT_TRUE(caller.CreateEx(0, AfxRegisterWndClass(0), u"Caller", WS_POPUP, CRect(0, 0, 50, 50), nullptr, 0));
  struct Case {
    int mode;
    HWND parent;
    bool child;   // WS_CHILD|WS_VISIBLE instead of the caller's style
    int id;       // a child's id (the resource id unless modes 4 to 6)
    bool menu;    // a top-level frame's menu, kept as its default menu
  };
  const Case cases[] = {
      {0, previewNode->m_hWnd, true, IDR_DOCK_FOLDERS, false},
      {1, caller.m_hWnd, false, 0, true},
      {2, caller.m_hWnd, true, IDR_DOCK_FOLDERS, false},
      {4, frame.m_hWnd, true, 0, false},
      {5, frame.m_hWnd, true, 0, false},
      {6, printView.m_hWnd, true, 0, false},
      {7, frame.m_hWnd, true, IDR_DOCK_FOLDERS, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    CProbeFrame tool;
    tool.m_nMode = c.mode;
    ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_FOLDERS, WS_OVERLAPPEDWINDOW, &caller, nullptr));
    EXPECT_EQ(WindowTextOf(tool.m_hWnd), "Folders");  // the string's first field
    EXPECT_EQ(tool.m_nIDHelp, UINT{IDR_DOCK_FOLDERS});
    EXPECT_EQ(c.child ? ::GetParent(tool.m_hWnd) : ::GetWindow(tool.m_hWnd, GW_OWNER), c.parent);
    EXPECT_EQ((tool.GetStyle() & WS_CHILD) != 0, c.child);
    EXPECT_EQ(tool.GetStyle() & WS_CLIPCHILDREN, DWORD{WS_CLIPCHILDREN});
    if (c.child) { EXPECT_EQ(tool.GetDlgCtrlID(), c.id); }
    EXPECT_EQ(::GetMenu(tool.m_hWnd) != nullptr && !c.child, c.menu);
    EXPECT_EQ(tool.m_hMenuDefault != nullptr, c.menu);
    EXPECT_EQ(tool.child.initialUpdates, 1);
    EXPECT_EQ(tool.grandchild.initialUpdates, 1);
    // The caption bar and the hidden status bar.
    CWnd* cap = tool.GetDescendantWindow(CToolFrame::kCaptionBarId);
    ASSERT_NE(cap, nullptr);
    EXPECT_EQ(WindowTextOf(cap->m_hWnd), "The ToolCap");
    EXPECT_FALSE(tool.GetStatusBar().IsWindowVisible());
    tool.DestroyWindow();
  }
  CToolFrame::s_printSourceView = nullptr;
  printView.DestroyWindow();
  caller.DestroyWindow();
}

TEST_F(DockTest, LoadFrameKeepsTheRectangleInTheWorkArea) {
  win32::SetScreenSize(1024, 768);
  struct Case {
    RECT asked, placed;
  };
  const Case cases[] = {
      {{1000, 10, 1154, 50}, {870, 10, 1024, 50}},   // 130 past the right edge
      {{800, 10, 1000, 50}, {800, 10, 1000, 50}},    // inside: unchanged
      {{10, 740, 160, 800}, {10, 708, 160, 768}},    // 32 past the bottom
  };
  for (const Case& c : cases) {
    CProbeFrame tool;
    tool.m_nMode = 1;
    tool.createRect = c.asked;
    ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW, nullptr, nullptr));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    tool.GetWindowPlacement(&placement);
    EXPECT_EQ(RectText(placement.rcNormalPosition), RectText(c.placed));
    EXPECT_EQ(WindowTextOf(tool.m_hWnd), "Journal");
    tool.DestroyWindow();
  }
}

TEST_F(DockTest, CaptionReachesTheNodeAndTheTab) {
  CFloatFrameWnd* node = NodeWith(1, IDR_DOCK_FOLDERS);
  ASSERT_NE(MakeTool(2, IDR_DOCK_CONTACTS), nullptr);
  node->AddFrame(&frame.slots[2], 2);
  auto* contacts = static_cast<CToolFrame*>(frame.slots[2]);
  auto* folders = static_cast<CToolFrame*>(frame.slots[1]);
  auto* strip = dynamic_cast<CFlatCtrlBar*>(node->GetDescendantWindow(CFloatFrameWnd::kTabStripId));
  ASSERT_NE(strip, nullptr);

  contacts->SetCaption(nullptr, u"Contacts (3)");
  EXPECT_EQ(WindowTextOf(contacts->m_hWnd), "Contacts (3)");
  EXPECT_EQ(WindowTextOf(node->m_hWnd), "Contacts (3)");
  EXPECT_EQ(strip->GetTab(1).strText, CString(u"Contacts (3)"));

  // The preview frame reads "Preview" whatever it is given, in the node and in its tab too.
  CToolFrame::s_isPreviewFrame = [&](const CToolFrame* f) { return f == folders; };
  node->SelectTabOfFrame(folders);
  folders->SetCaption(nullptr, u"Message from Anna");
  EXPECT_EQ(WindowTextOf(folders->m_hWnd), "Preview");
  EXPECT_EQ(WindowTextOf(node->m_hWnd), "Preview");
  EXPECT_EQ(strip->GetTab(0).strText, CString(u"Preview"));
  CToolFrame::s_isPreviewFrame = nullptr;
}

TEST_F(DockTest, StatusBarOnlyStandAloneAndTheViewArea) {
  for (const int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    CProbeFrame tool;
    tool.m_nMode = mode;
    tool.SetDockInfo(CRect(3, 2, 3, 4), 0x00C3, 0x003C);
    ASSERT_TRUE(tool.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                               mode ? nullptr : &frame, nullptr));
    tool.SetWindowPos(nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
    CRect client, area, inner;
    tool.GetClientRect(&client);
    tool.GetViewAreaRect(area);
    EXPECT_EQ(RectText(area), RectText(client));  // hidden status bar, empty caption bar
    tool.GetInnerRect(inner);
    EXPECT_EQ(RectText(inner), RectText(CRect(area.left + 2, area.top + 2, area.right - 2, area.bottom - 2)));
    if (mode == 1) {
      // Two rings of bevel lines around the view area: sunken.
      tool.RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_UPDATENOW);
      ASSERT_TRUE(driver.SavePng(tool.m_hWnd, VELDRA_BINARY_DIR "/client_docking_tool_frame.png"));
      const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
      {
        const win32::ScopedGetDC dc_owner(tool.m_hWnd);
        const HDC dc = dc_owner.get();
        const int y = area.CenterPoint().y;
        EXPECT_EQ(::GetPixel(dc, area.left, y), MixColors(face, ::GetSysColor(COLOR_BTNSHADOW)));
        EXPECT_EQ(::GetPixel(dc, area.left + 1, y), ::GetSysColor(COLOR_WINDOWFRAME));
        EXPECT_EQ(::GetPixel(dc, area.right - 1, y), MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT)));
        EXPECT_EQ(::GetPixel(dc, area.right - 2, y), face);
      }
      // The view pane keeps the extra border free.
      CView* view = tool.CreateChildView(RUNTIME_CLASS(CProbeView), AFX_IDW_PANE_FIRST, WS_CHILD | WS_VISIBLE);
      ASSERT_NE(view, nullptr);
      tool.RecalcLayout();
      CRect pane;
      view->GetWindowRect(&pane);
      tool.ScreenToClient(&pane);
      EXPECT_EQ(RectText(pane), RectText(CRect(3, 2, client.right - 3, client.bottom - 4)));
    }
    tool.ShowStatusBar(TRUE);
    EXPECT_EQ(tool.GetStatusBar().IsWindowVisible() != FALSE, mode == 1);
    tool.GetViewAreaRect(area);
    if (mode == 1) {
      EXPECT_LT(area.bottom, client.bottom);
    } else {
      EXPECT_EQ(area.bottom, client.bottom);
    }
    tool.DestroyWindow();
  }
  CProbeFrame bare;
  ASSERT_TRUE(bare.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW, &frame, nullptr));
  CRect area, inner;
  bare.GetViewAreaRect(area);
  bare.GetInnerRect(inner);
  EXPECT_EQ(RectText(inner), RectText(area));  // no edge bits: no border
  bare.DestroyWindow();
}

TEST_F(DockTest, MessagesPassedOnToTheViewAndTheHelp) {
  CFloatFrameWnd* node = NodeWith(1, IDR_DOCK_FOLDERS);
  auto* tool = static_cast<CToolFrame*>(frame.slots[1]);
  auto* view = static_cast<CProbeView*>(tool->CreateChildView(RUNTIME_CLASS(CProbeView), AFX_IDW_PANE_FIRST,
                                                              WS_CHILD | WS_VISIBLE));
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(tool->FindChildView(), view);
  tool->SetActiveView(view, FALSE);

  // Entering and leaving the rebar reaches the active view.
  CBandProbe rebar;
  ASSERT_TRUE(rebar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 800, 30), &frame, AFX_IDW_REBAR));
  frame.m_pReBar = &rebar;
  node->InsertIntoReBar(CRect(0, 0, 100, 30), -1);
  EXPECT_EQ(node->m_nPlace, CFloatFrameWnd::kReBar);
  EXPECT_EQ(rebar.GetBandCount(), 1u);
  EXPECT_EQ(::GetParent(node->m_hWnd), rebar.m_hWnd);
  node->Float();
  EXPECT_EQ(node->m_nPlace, CFloatFrameWnd::kFloating);
  EXPECT_EQ(view->heard, (std::vector<std::string>{"rebared 1", "rebared 0"}));

  // The view re-activation message activates the same view again.
  view->heard.clear();
  tool->SendMessage(DockMessages::Reactivate());
  EXPECT_EQ(view->heard, (std::vector<std::string>{"activated"}));

  // A view that gets the focus shows its node as the active one.
  EXPECT_EQ(frame.GetActiveFrame(), nullptr);
  frame.UpdateCaption(view);
  EXPECT_EQ(frame.GetActiveFrame(), node);
  EXPECT_EQ(frame.GetActiveToolFrame(), tool);

  // Help goes to the application's HTML help with the message's data and command.
  EXPECT_EQ(tool->SendMessage(WM_COMMANDHELP, 15, 1234), TRUE);
  ASSERT_EQ(app.helpCalls.size(), 1u);
  EXPECT_EQ(app.helpCalls[0], (std::pair<DWORD_PTR, UINT>{1234, 15}));

  // The band's width: an appended band is the rectangle's width + 13; one put at an index is
  // kept between 60 pixels and a third of the screen.
  win32::SetScreenSize(1024, 768);
  struct Band {
    int width, index;
    UINT cx;
  };
  for (const Band b : {Band{100, -1, 113}, Band{20, 0, 60}, Band{200, 0, 200}, Band{1000, 0, 341}}) {
    CFloatFrameWnd* banded = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
    const UINT count = rebar.GetBandCount();
    banded->InsertIntoReBar(CRect(0, 0, b.width, 30), b.index);
    ASSERT_FALSE(rebar.inserted.empty());
    const auto& [index, info] = rebar.inserted.back();
    EXPECT_EQ(index, b.index < 0 ? count : static_cast<UINT>(b.index));
    EXPECT_EQ(info.cx, b.cx) << b.width;
    EXPECT_EQ(info.hwndChild, banded->m_hWnd);
    EXPECT_EQ(info.fMask, 0x71u);
    EXPECT_EQ(info.fStyle, 0xC0u);
    EXPECT_EQ(info.cyMaxChild, 3000u);
    EXPECT_EQ(rebar.GetBandCount(), count + 1);
  }
  frame.m_pReBar = nullptr;

  // Without a rebar a node stays where it is.
  node->InsertIntoReBar(CRect(0, 0, 100, 30), -1);
  EXPECT_EQ(node->m_nPlace, CFloatFrameWnd::kFloating);
  rebar.DestroyWindow();
}

}  // namespace
}  // namespace docktest
