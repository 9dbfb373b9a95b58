// The agent frame with the stand-in of the agent control: the commands follow the control's answers
// and reach it, login passes the profile name. Without the control the frame stays usable, the
// agent commands are disabled, the view shows the button-shadow colour, and its activation asks for
// the "&Agent" menu.
#include "afxctl.h"
#include "client_standins/queue_agent.h"
#include "dock_fixture.h"
#include "docking/queue_agent.h"
#include "win32/scoped_window_dc.h"

namespace docktest {
namespace {

class CLocalAgentFrame : public CQueueAgentFrame {
 protected:
  void PostNcDestroy() override {}
};

// Records what an update handler decided.
class CStateProbe : public CCmdUI {
 public:
  int enabled = -1;
  void Enable(BOOL on) override { enabled = on ? 1 : 0; }
};

// The enabled state the view's update handler gives each agent command, in the order login,
// logoff, configure.
std::vector<int> AgentCommandStates(CView* view) {
  std::vector<int> states;
  for (const UINT id : {CQueueAgentView::kCmdLogin, CQueueAgentView::kCmdLogoff, CQueueAgentView::kCmdConfigure}) {
    CStateProbe state;
    state.m_nID = id;
    state.DoUpdate(view, FALSE);
    states.push_back(state.enabled);
  }
  return states;
}

class AgentControlTest : public DockTest {
 protected:
  void SetUp() override {
    DockTest::SetUp();
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    AfxEnableControlContainer();
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    CQueueAgentCtrl::Log().Take();
    CQueueAgentCtrl::Answer() = {};
  }
  void TearDown() override {
    COleObjectFactory::RevokeAll();
    ::CoUninitialize();
    DockTest::TearDown();
  }
};

TEST_F(AgentControlTest, CommandsFollowTheControlAndReachIt) {
  CLocalAgentFrame agent;
  agent.m_nMode = 1;
  ASSERT_TRUE(agent.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
  agent.SetWindowPos(nullptr, 0, 0, 640, 500, SWP_NOZORDER | SWP_NOMOVE);
  agent.RecalcLayout();
  CVantorelQueueAgent* control = agent.GetAgentControl();
  ASSERT_NE(control, nullptr);
  auto* view = dynamic_cast<CQueueAgentView*>(agent.GetActiveView());
  ASSERT_NE(view, nullptr);
  // The control fills the view.
  CRect viewRect, controlRect;
  view->GetClientRect(&viewRect);
  control->GetClientRect(&controlRect);
  EXPECT_EQ(controlRect.Size(), viewRect.Size());

  struct Case {
    BOOL login, logoff, configure;
  };
  for (const Case c : {Case{TRUE, FALSE, TRUE}, Case{FALSE, TRUE, FALSE}, Case{FALSE, FALSE, FALSE}, Case{TRUE, TRUE, TRUE}}) {
    CQueueAgentCtrl::Answer() = {.canLogoff = c.logoff, .canLogin = c.login, .canConfigure = c.configure};
    EXPECT_EQ(AgentCommandStates(view), (std::vector<int>{c.login, c.logoff, c.configure}));
  }

  CQueueAgentCtrl::Log().Take();  // the questions the update handlers asked
  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdLogin);
  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdLogoff);
  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdConfigure);
  control->TpxLogin(u"ada@node");
  control->TpxLogoff();
  // Each command asks the control first (all answers are yes now).
  EXPECT_EQ(CQueueAgentCtrl::Log().Take(),
            (std::vector<std::string>{"CanLogin()", "DoLogin()", "CanLogoff()", "DoLogoff()", "CanConfigure()",
                                      "DoConfigure()", "TpxLogin(ada@node)", "TpxLogoff()"}));
  agent.DestroyWindow();
}

TEST_F(DockTest, AgentFrameWithoutItsControl) {
  std::vector<std::pair<UINT, UINT>> menus;
  CQueueAgentView::s_insertViewMenu = [&](CView*, UINT menu, UINT title) { menus.emplace_back(menu, title); };
  CLocalAgentFrame agent;
  agent.m_nMode = 1;
  ASSERT_TRUE(agent.LoadFrame(IDR_DOCK_JOURNAL, WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, nullptr));
  agent.SetWindowPos(nullptr, 0, 0, 300, 200, SWP_NOZORDER | SWP_NOMOVE);
  agent.RecalcLayout();
  EXPECT_EQ(WindowTextOf(agent.m_hWnd), "ACD Agent");
  EXPECT_EQ(agent.GetAgentControl(), nullptr);
  auto* view = dynamic_cast<CQueueAgentView*>(agent.GetActiveView());
  ASSERT_NE(view, nullptr);
  EXPECT_FALSE(view->HasControl());
  ASSERT_FALSE(menus.empty());
  EXPECT_EQ(menus[0], std::make_pair(7335u, 9178u));
  CString title;
  ASSERT_TRUE(title.LoadString(9178));
  EXPECT_EQ(title, CString(u"&Agent"));

  for (const UINT id : {CQueueAgentView::kCmdLogin, CQueueAgentView::kCmdLogoff, CQueueAgentView::kCmdConfigure}) {
    CStateProbe state;
    state.m_nID = id;
    state.DoUpdate(view, FALSE);
    EXPECT_EQ(state.enabled, 0) << id;
    view->SendMessage(WM_COMMAND, id);  // nothing to call: no effect, no failure
  }

  view->RedrawWindow(nullptr, static_cast<CRgn*>(nullptr), RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  ASSERT_TRUE(driver.SavePng(agent.m_hWnd, VELDRA_BINARY_DIR "/client_docking_agent_frame.png"));
  CRect client;
  view->GetClientRect(&client);
  ASSERT_GT(client.Width(), 10);
  EXPECT_EQ(::GetPixel(win32::ScopedGetDC(view->m_hWnd).get(), client.CenterPoint().x, client.CenterPoint().y),
            ::GetSysColor(COLOR_BTNSHADOW));
  CQueueAgentView::s_insertViewMenu = nullptr;
  agent.DestroyWindow();
}

}  // namespace
}  // namespace docktest
