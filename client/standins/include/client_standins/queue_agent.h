// The one stand-in of the queue-agent control (class {14D29175-0833-4586-A187-7431CE2434A0}), reached
// through the docking module's wrapper CVantorelQueueAgent: it records the calls and answers the
// Can* questions as a test sets them. The stand-in registers with the other control factories
// (COleObjectFactory::RegisterAll).
#pragma once

#include "afxctl.h"
#include "afxocc_.h"
#include "client_standins/call_log.h"
#include "docking/queue_agent.h"

class CQueueAgentCtrl : public COleControl {
  DECLARE_DYNCREATE(CQueueAgentCtrl)

 public:
  CQueueAgentCtrl();

  // The calls of every control and the answers of the Can* methods (tests).
  static standins::CallLog& Log();
  struct Answers {
    BOOL canLogoff = FALSE;
    BOOL canLogin = TRUE;
    BOOL canConfigure = TRUE;
  };
  static Answers& Answer();

 protected:
  void TpxLogin(LPCWSTR profileName);
  void TpxLogoff();
  void DoLogoff();
  void DoLogin();
  void DoConfigure();
  BOOL CanLogoff();
  BOOL CanLogin();
  BOOL CanConfigure();

  DECLARE_DISPATCH_MAP()
  DECLARE_EVENT_MAP()
  DECLARE_PROPPAGEIDS(CQueueAgentCtrl)
  DECLARE_OLECREATE_EX(CQueueAgentCtrl)
};
