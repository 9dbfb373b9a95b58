// The queue-agent control hosted in a dialog and called by dispatch id through its wrapper, as
// the agent view will call it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client_standins/queue_agent.h"
#include "data/agent_host.h"
#include "ui_driver/driver.h"
#include "win32/dlgitemhook.h"

namespace {

class CAgentHostDlg : public CDialog {
 public:
  CAgentHostDlg() : CDialog(IDD_AGENT_HOST) {}
  CVantorelQueueAgent m_agent;

 protected:
  // Ties m_agent to the control the dialog template created, so the wrapper's calls reach that
  // instance; this happens during the dialog's initialisation.
  void DoDataExchange(CDataExchange* pDX) override { DDX_Control(pDX, IDC_AGENT_CONTROL, m_agent); }
};

class QueueAgentControl : public ::testing::Test {
 protected:
  void SetUp() override {
    // COM has to be initialised on this thread before the class factories are registered, and
    // TearDown undoes the two in reverse order.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ASSERT_TRUE(COleObjectFactory::RegisterAll());
    // Saved before control containment is enabled, so that TearDown can put back the creator that
    // was in place before the test.
    previous_ = win32::GetDialogItemCreator();
    AfxEnableControlContainer();
    // The log and the answers are static and outlast a test, so both are reset here.
    CQueueAgentCtrl::Log().Take();
    CQueueAgentCtrl::Answer() = {};
  }
  void TearDown() override {
    win32::SetDialogItemCreator(previous_);
    COleObjectFactory::RevokeAll();
    CoUninitialize();
  }
  win32::DialogItemCreator previous_ = nullptr;
};

TEST_F(QueueAgentControl, HostedInADialogAndCalledByDispatchId) {
  ui::Driver driver;
  CAgentHostDlg dlg;
  // canLogin is left at its default, which the expected answers below take to be TRUE.
  CQueueAgentCtrl::Answer().canLogoff = TRUE;
  CQueueAgentCtrl::Answer().canConfigure = FALSE;
  std::vector<BOOL> answers;
  // The handler is registered first because DoModal returns only after the handler's click on OK
  // has closed the dialog.
  driver.ExpectDialog(IDD_AGENT_HOST, [&](HWND d) {
    ASSERT_EQ(dlg.m_agent.m_hWnd, GetDlgItem(d, IDC_AGENT_CONTROL));
    dlg.m_agent.TpxLogin(u"ada@node");
    dlg.m_agent.TpxLogoff();
    dlg.m_agent.DoLogoff();
    dlg.m_agent.DoLogin();
    dlg.m_agent.DoConfigure();
    // A braced list is evaluated from left to right, which fixes the order of the last three log
    // entries.
    answers = {dlg.m_agent.CanLogoff(), dlg.m_agent.CanLogin(), dlg.m_agent.CanConfigure()};
    driver.Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(answers, (std::vector<BOOL>{TRUE, TRUE, FALSE}));
  EXPECT_EQ(CQueueAgentCtrl::Log().Take(),
            (std::vector<std::string>{"TpxLogin(ada@node)", "TpxLogoff()", "DoLogoff()", "DoLogin()", "DoConfigure()",
                                      "CanLogoff()", "CanLogin()", "CanConfigure()"}));
}

// Covers the way without a dialog template: the wrapper's Create makes the control as a child of a
// plain window, and CanLogin gives the default answer.
TEST_F(QueueAgentControl, TheWrapperCreatesTheControlByClassId) {
  ui::Driver driver;
  CWnd view;
  ASSERT_TRUE(view.CreateEx(0, u"STATIC", u"", WS_POPUP | WS_VISIBLE, CRect(0, 0, 640, 500), nullptr, 0));
  CVantorelQueueAgent agent;
  ASSERT_TRUE(agent.Create(u"", WS_CHILD | WS_VISIBLE, CRect(0, 0, 640, 500), &view, 1));
  EXPECT_TRUE(agent.CanLogin());
  // The control's window goes before its parent.
  agent.DestroyWindow();
  view.DestroyWindow();
  EXPECT_EQ(CQueueAgentCtrl::Log().Take(), (std::vector<std::string>{"CanLogin()"}));
}

}  // namespace
