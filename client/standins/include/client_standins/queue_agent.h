// The queue-agent control as its host reaches it: the wrapper CVantorelQueueAgent, which creates
// the control by class id and calls its dispatch methods by id (1-8), and a stand-in of the
// control itself (class {14D29175-0833-4586-A187-7431CE2434A0}) that records the calls and
// answers the Can* questions as a test sets them. The stand-in registers with the other control
// factories (COleObjectFactory::RegisterAll).
#pragma once

#include "afxctl.h"
#include "afxocc_.h"
#include "client_standins/call_log.h"

inline constexpr CLSID CLSID_QueueAgent = {0x14D29175, 0x0833, 0x4586, {0xA1, 0x87, 0x74, 0x31, 0xCE, 0x24, 0x34, 0xA0}};

class CVantorelQueueAgent : public CWnd {
 public:
  using CWnd::Create;
  BOOL Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id);

  void TpxLogin(LPCWSTR profileName) {
    static BYTE parms[] = VTS_BSTR;
    InvokeHelper(1, DISPATCH_METHOD, VT_EMPTY, nullptr, parms, profileName);
  }
  void TpxLogoff() { InvokeHelper(2, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  void DoLogoff() { InvokeHelper(3, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  void DoLogin() { InvokeHelper(4, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  void DoConfigure() { InvokeHelper(5, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
  BOOL CanLogoff() { return AskBool(6); }
  BOOL CanLogin() { return AskBool(7); }
  BOOL CanConfigure() { return AskBool(8); }

 private:
  BOOL AskBool(DISPID id) {
    BOOL result = FALSE;
    InvokeHelper(id, DISPATCH_METHOD, VT_BOOL, &result, nullptr);
    return result;
  }
};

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
