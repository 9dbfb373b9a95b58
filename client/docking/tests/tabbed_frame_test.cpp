// The tabbed frame in a node: tabs and code-switched views counted apart, the shown window always
// id 0xE900, tabs that share the shared view, the tab rows and the window they leave, and
// "ComReBared" passed to every item.
#include <algorithm>
#include <functional>

#include "dock_fixture.h"
#include "docking/tabbed_frame.h"

namespace docktest {

// Items: the shared view (0), a view without tab (1), the tab "Alpha" (2), two shared tabs (3, 4)
// and the tab "Omega" (5). Vertical tabs with long captions when `vertical`.
class CTestTabbedFrame : public CTabbedFrame {
  DECLARE_DYNCREATE(CTestTabbedFrame)

 public:
  static bool vertical;
  std::vector<int> selected;  // what the frame's own SelectTab heard

  void SelectTab(int nTab, BOOL bNotify) override {
    selected.push_back(nTab);
    CTabbedFrame::SelectTab(nTab, bNotify);
  }

 protected:
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override {
    SetTabStyle(TRUE, !vertical, TRUE);
    SetSharedView(RUNTIME_CLASS(CProbeView));
    AddView(RUNTIME_CLASS(CProbeView));
    AddTab(RUNTIME_CLASS(CProbeView), vertical ? u"Alpha and a long tail" : u"Alpha");
    AddSharedTab(vertical ? u"A to F and more" : u"A-F");
    AddSharedTab(vertical ? u"G to M and more" : u"G-M");
    AddTab(RUNTIME_CLASS(CProbeView), vertical ? u"Omega and a long tail" : u"Omega");
    return CTabbedFrame::OnCreateClient(cs, context);
  }
};
IMPLEMENT_DYNCREATE(CTestTabbedFrame, CTabbedFrame)
bool CTestTabbedFrame::vertical = false;

namespace {

class TabbedFrameTest : public DockTest {
 protected:
  CTestTabbedFrame* MakeTabbed(int id, bool vertical) {
    CTestTabbedFrame::vertical = vertical;
    auto* tabbed = new CTestTabbedFrame;
    tabbed->m_nMode = 0;
    if (!tabbed->LoadFrame(IDR_DOCK_PLAIN, WS_OVERLAPPEDWINDOW, nullptr, nullptr)) return nullptr;
    frame.slots[id] = tabbed;
    node = frame.AddFloatFrame(0, 0, 0, 0, TRUE);
    node->AddFrame(&frame.slots[id], id);
    return tabbed;
  }
  static int IdOf(const CTabbedFrame* t, int item) { return t->m_items[item].pWnd->GetDlgCtrlID(); }
  // The item windows that are shown, once each.
  static std::vector<CWnd*> Shown(const CTabbedFrame* t) {
    std::vector<CWnd*> shown;
    for (INT_PTR i = 0; i < t->m_items.GetSize(); ++i) {
      CWnd* w = t->m_items[i].pWnd;
      if (w->IsWindowVisible() && std::find(shown.begin(), shown.end(), w) == shown.end()) shown.push_back(w);
    }
    return shown;
  }
  CFloatFrameWnd* node = nullptr;
};

TEST_F(TabbedFrameTest, TabsViewsIdsAndTheSharedView) {
  CTestTabbedFrame* t = MakeTabbed(1, false);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->m_items.GetSize(), 6);
  ASSERT_NE(t->m_wndTab.m_hWnd, nullptr);
  EXPECT_EQ(t->m_wndTab.GetDlgCtrlID(), 5678);
  EXPECT_EQ(t->m_wndTab.GetItemCount(), 4);
  EXPECT_EQ(t->m_nTabHeight, DockFonts::Get().nNormalLineHeight + 8);
  // Ids at creation: the shared view first, the created items after it by index.
  EXPECT_EQ(IdOf(t, 0), 0xE900);
  EXPECT_EQ(IdOf(t, 1), 0xE902);
  EXPECT_EQ(IdOf(t, 2), 0xE903);
  EXPECT_EQ(IdOf(t, 5), 0xE906);
  for (int shared : {0, 3, 4}) {
    EXPECT_EQ(t->m_items[shared].pWnd, t->m_pSharedView);
    EXPECT_EQ(t->m_items[shared].bShared, 1);
  }
  EXPECT_EQ(t->m_items[2].bShared, 0);
  EXPECT_EQ(t->m_items[2].pWnd->GetParent(), &t->m_wndTab);
  EXPECT_EQ(t->m_items[1].pWnd->GetParent(), t);

  struct Step {
    const char* what;
    std::function<void()> act;
    int active;  // item whose window is in front
    int curTab;  // -1: not checked
  };
  const Step steps[] = {
      {"tab 0", [&] { t->SelectTab(0, TRUE); }, 2, 0},
      {"shared tab 1", [&] { t->SelectTab(1, TRUE); }, 3, 1},
      {"shared tab 2", [&] { t->SelectTab(2, TRUE); }, 4, 2},
      {"view 1", [&] { t->SelectView(1, TRUE); }, 1, -1},
      {"view 0: the shared view", [&] { t->SelectView(0, TRUE); }, 0, -1},
      {"tab 3", [&] { t->SelectTab(3, TRUE); }, 5, 3},
      {"no tab 4", [&] { t->SelectTab(4, TRUE); }, 5, 3},
      {"no view 2", [&] { t->SelectView(2, TRUE); }, 5, 3},
      {"no index -1", [&] { t->ActivateItem(-1, TRUE); }, 5, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    CWnd* active = t->m_items[s.active].pWnd;
    EXPECT_EQ(active->GetDlgCtrlID(), 0xE900);
    EXPECT_EQ(Shown(t), std::vector<CWnd*>{active});
    EXPECT_TRUE(active->IsWindowEnabled());
    EXPECT_EQ(t->GetActiveView(), active);
    EXPECT_EQ(t->GetItemView(s.active), active);
    if (s.curTab >= 0) { EXPECT_EQ(t->GetCurTab(), s.curTab); }
    // The others 0xE901 on, one id a window.
    std::vector<CWnd*> seen{active};
    std::vector<int> others;
    for (INT_PTR i = 0; i < t->m_items.GetSize(); ++i) {
      CWnd* w = t->m_items[i].pWnd;
      if (std::find(seen.begin(), seen.end(), w) != seen.end()) continue;
      seen.push_back(w);
      others.push_back(w->GetDlgCtrlID());
    }
    std::sort(others.begin(), others.end());
    for (size_t i = 0; i < others.size(); ++i) EXPECT_EQ(others[i], 0xE901 + static_cast<int>(i));
  }
  EXPECT_TRUE(ThrowsInvalidArg([&] { t->ActivateItem(6, TRUE); }));

  // A click on a tab reaches the frame's own SelectTab with the tab's index.
  t->selected.clear();
  RECT tab{};
  ASSERT_TRUE(t->m_wndTab.GetItemRect(1, &tab));
  driver.Click(ui::Driver::ScreenPoint(t->m_wndTab.m_hWnd, {(tab.left + tab.right) / 2, (tab.top + tab.bottom) / 2}));
  driver.Pump();
  EXPECT_EQ(t->selected, std::vector<int>{1});
  EXPECT_EQ(t->m_items[3].pWnd->GetDlgCtrlID(), 0xE900);

  // Below one row of tabs along the top: 7 pixels of margin and the row.
  CRect client, placed;
  t->m_wndTab.GetClientRect(&client);
  t->m_pSharedView->GetWindowRect(&placed);
  t->m_wndTab.ScreenToClient(&placed);
  const int h = t->m_nTabHeight;
  EXPECT_EQ(RectText(placed), RectText(CRect(7, 7 + h, client.right - 7, client.bottom - 7)));

  // "ComReBared" reaches every item's window, the shared view once per item.
  t->SendMessage(DockMessages::ReBared(), 1, 0);
  const auto heard = [](CWnd* w) {
    const auto& h = static_cast<CProbeView*>(w)->heard;
    return std::count(h.begin(), h.end(), "rebared 1");
  };
  EXPECT_EQ(heard(t->m_pSharedView), 3);
  EXPECT_EQ(heard(t->m_items[1].pWnd), 1);
  EXPECT_EQ(heard(t->m_items[5].pWnd), 1);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(node->m_hWnd, VELDRA_BINARY_DIR "/client_docking_tabbed_frame.png"));
}

TEST_F(TabbedFrameTest, TwoRowsOfVerticalTabsReserveTheirBand) {
  // A message font whose line is 13 pixels high makes rows 21 pixels high.
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  metrics.lfMessageFont.lfHeight = -13;
  DockFonts::Rebuild(metrics);
  CTestTabbedFrame* t = MakeTabbed(1, true);
  ASSERT_NE(t, nullptr);
  node->SetWindowPos(nullptr, 0, 0, 360, 330, SWP_NOZORDER | SWP_NOMOVE);
  t->SelectTab(0, TRUE);
  ASSERT_EQ(t->m_wndTab.GetStyle() & TCS_VERTICAL, DWORD{TCS_VERTICAL});
  EXPECT_EQ(t->m_wndTab.SendMessage(TCM_GETROWCOUNT), 2);
  const int h = t->m_nTabHeight;
  EXPECT_EQ(h, 21);
  CRect client, placed;
  t->m_wndTab.GetClientRect(&client);
  t->m_items[2].pWnd->GetWindowRect(&placed);
  t->m_wndTab.ScreenToClient(&placed);
  // 21 + 18 = 39 pixels of tab band, and 7 of margin around.
  EXPECT_EQ(RectText(placed), RectText(CRect(7 + 39, 7, client.right - 7, client.bottom - 7)));
  // Without the tabs shown, the window takes the whole reference rectangle.
  t->SetTabStyle(FALSE, FALSE, TRUE);
  EXPECT_FALSE(t->m_wndTab.IsWindowVisible());
  t->RecalcTabLayout();
  t->m_items[2].pWnd->GetWindowRect(&placed);
  t->m_wndTab.ScreenToClient(&placed);
  EXPECT_EQ(RectText(placed), RectText(client));
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(node->m_hWnd, VELDRA_BINARY_DIR "/client_docking_tabbed_vertical.png"));
}

}  // namespace
}  // namespace docktest
