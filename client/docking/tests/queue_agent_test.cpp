// The agent frame with a stand-in of the agent control: the commands follow the control's answers
// and reach it, login passes the profile name. Without the control the frame stays usable, the
// agent commands are disabled, the view shows the button-shadow colour, and its activation asks for
// the "&Agent" menu.
#include "afxctl.h"
#include "dock_fixture.h"
#include "docking/queue_agent.h"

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

// The agent control as the wrapper reaches it: dispatch ids 1-8, each call recorded, the Can*
// answers as the test sets them. Registered in this process under the control's class id.
class CAgentControlStandIn : public COleControl {
  DECLARE_DYNCREATE(CAgentControlStandIn)

 public:
  CAgentControlStandIn() {
    static const IID dispatchIid = {0x5C0D7E21, 0x4B7A, 0x4E55, {0x9A, 0x61, 0x2F, 0x3E, 0x10, 0x77, 0xC4, 0x01}};
    static const IID eventsIid = {0x5C0D7E22, 0x4B7A, 0x4E55, {0x9A, 0x61, 0x2F, 0x3E, 0x10, 0x77, 0xC4, 0x01}};
    InitializeIIDs(&dispatchIid, &eventsIid);
  }
  static std::vector<std::string> calls;
  static BOOL canLogin, canLogoff, canConfigure;

 protected:
  void TpxLogin(LPCWSTR profile) {
    const std::u16string text(profile ? profile : u"");
    calls.push_back("TpxLogin " + std::string(text.begin(), text.end()));
  }
  void TpxLogoff() { calls.push_back("TpxLogoff"); }
  void DoLogoff() { calls.push_back("DoLogoff"); }
  void DoLogin() { calls.push_back("DoLogin"); }
  void DoConfigure() { calls.push_back("DoConfigure"); }
  BOOL CanLogoff() { return canLogoff; }
  BOOL CanLogin() { return canLogin; }
  BOOL CanConfigure() { return canConfigure; }

  DECLARE_DISPATCH_MAP()
  DECLARE_OLECREATE_EX(CAgentControlStandIn)
};

std::vector<std::string> CAgentControlStandIn::calls;
BOOL CAgentControlStandIn::canLogin = FALSE, CAgentControlStandIn::canLogoff = FALSE,
     CAgentControlStandIn::canConfigure = FALSE;

IMPLEMENT_DYNCREATE(CAgentControlStandIn, COleControl)

BEGIN_DISPATCH_MAP(CAgentControlStandIn, COleControl)
  DISP_FUNCTION_ID(CAgentControlStandIn, "TpxLogin", 1, TpxLogin, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION_ID(CAgentControlStandIn, "TpxLogoff", 2, TpxLogoff, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "DoLogoff", 3, DoLogoff, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "DoLogin", 4, DoLogin, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "DoConfigure", 5, DoConfigure, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "CanLogoff", 6, CanLogoff, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "CanLogin", 7, CanLogin, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CAgentControlStandIn, "CanConfigure", 8, CanConfigure, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

IMPLEMENT_OLECREATE_EX(CAgentControlStandIn, "DockTest.AgentControl.1", 0x14D29175, 0x0833, 0x4586, 0xA1, 0x87, 0x74,
                       0x31, 0xCE, 0x24, 0x34, 0xA0)

// Class objects live in this process only: nothing to write to the registry.
BOOL CAgentControlStandIn::CAgentControlStandInFactory::UpdateRegistry(BOOL) { return TRUE; }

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
    CAgentControlStandIn::calls.clear();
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
    CAgentControlStandIn::canLogin = c.login;
    CAgentControlStandIn::canLogoff = c.logoff;
    CAgentControlStandIn::canConfigure = c.configure;
    EXPECT_EQ(AgentCommandStates(view), (std::vector<int>{c.login, c.logoff, c.configure}));
  }

  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdLogin);
  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdLogoff);
  view->SendMessage(WM_COMMAND, CQueueAgentView::kCmdConfigure);
  control->TpxLogin(u"ada@node");
  control->TpxLogoff();
  EXPECT_EQ(CAgentControlStandIn::calls,
            (std::vector<std::string>{"DoLogin", "DoLogoff", "DoConfigure", "TpxLogin ada@node", "TpxLogoff"}));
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
  HDC dc = ::GetDC(view->m_hWnd);
  EXPECT_EQ(::GetPixel(dc, client.CenterPoint().x, client.CenterPoint().y), ::GetSysColor(COLOR_BTNSHADOW));
  ::ReleaseDC(view->m_hWnd, dc);
  CQueueAgentView::s_insertViewMenu = nullptr;
  agent.DestroyWindow();
}

}  // namespace
}  // namespace docktest
