/*
 * Implements an OLE control whose methods are called by dispatch id and do no more than log the
 * call, while its three queries also return preset answers. The log and the answers are static, so
 * code that does not hold the control object, because a container created it from its class id,
 * can still set the answers beforehand and read the calls afterwards. The dispatch ids 1 to 8 are
 * what callers use, so they must stay in step with the wrapper.
 */
#include "client_standins/queue_agent.h"

namespace {
// The control's dispatch and event interfaces and its type library.
constexpr GUID kQueueAgentDispatchIid = {0xBE7591CB, 0xD0CE, 0x4DC8, {0xAB, 0x51, 0x48, 0x20, 0xDC, 0x55, 0xF8, 0x75}};
// The event map below is empty, so the control adds no events of its own to this interface.
constexpr GUID kQueueAgentEventsIid = {0x8841474E, 0x70CF, 0x40F5, {0xA6, 0xD9, 0x91, 0xC1, 0xB4, 0x56, 0xF8, 0x1E}};
constexpr GUID kQueueAgentTypeLib = {0xFAB5DCB2, 0x596D, 0x46B3, {0xB4, 0x86, 0x0D, 0xB8, 0xAC, 0x84, 0x5B, 0x83}};
}  // namespace

IMPLEMENT_DYNCREATE(CQueueAgentCtrl, COleControl)

BEGIN_DISPATCH_MAP(CQueueAgentCtrl, COleControl)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "TpxLogin", 1, TpxLogin, VT_EMPTY, VTS_BSTR)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "TpxLogoff", 2, TpxLogoff, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "DoLogoff", 3, DoLogoff, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "DoLogin", 4, DoLogin, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "DoConfigure", 5, DoConfigure, VT_EMPTY, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "CanLogoff", 6, CanLogoff, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "CanLogin", 7, CanLogin, VT_BOOL, VTS_NONE)
  DISP_FUNCTION_ID(CQueueAgentCtrl, "CanConfigure", 8, CanConfigure, VT_BOOL, VTS_NONE)
END_DISPATCH_MAP()

BEGIN_EVENT_MAP(CQueueAgentCtrl, COleControl)
END_EVENT_MAP()

BEGIN_PROPPAGEIDS(CQueueAgentCtrl, 0)
END_PROPPAGEIDS(CQueueAgentCtrl)

IMPLEMENT_OLECREATE_EX(CQueueAgentCtrl, "QUEUEAGENT.QueueAgentCtrl.1", 0x14D29175, 0x0833, 0x4586, 0xA1, 0x87, 0x74,
                       0x31, 0xCE, 0x24, 0x34, 0xA0)

BOOL CQueueAgentCtrl::CQueueAgentCtrlFactory::UpdateRegistry(BOOL bRegister) {
  // TRUE writes the class under its program id with the apartment threading model and type library
  // version 1.0; FALSE removes the entries again.
  if (bRegister)
    return AfxOleRegisterControlClass(AfxGetInstanceHandle(), m_clsid, m_lpszProgID, 1, 1, afxRegApartmentThreading,
                                      0x20191, kQueueAgentTypeLib, 1, 0);
  return AfxOleUnregisterClass(m_clsid, m_lpszProgID);
}

// The base class needs both interface ids to answer for the control's dispatch and event
// interfaces, so they are set during construction.
CQueueAgentCtrl::CQueueAgentCtrl() { InitializeIIDs(&kQueueAgentDispatchIid, &kQueueAgentEventsIid); }

standins::CallLog& CQueueAgentCtrl::Log() {
  static standins::CallLog log;
  return log;
}

// Returned by reference, so an assignment through it changes what every instance answers from then
// on.
CQueueAgentCtrl::Answers& CQueueAgentCtrl::Answer() {
  static Answers answers;
  return answers;
}

void CQueueAgentCtrl::TpxLogin(LPCWSTR profileName) { Log().Add("TpxLogin", profileName); }
void CQueueAgentCtrl::TpxLogoff() { Log().Add("TpxLogoff"); }
void CQueueAgentCtrl::DoLogoff() { Log().Add("DoLogoff"); }
void CQueueAgentCtrl::DoLogin() { Log().Add("DoLogin"); }
void CQueueAgentCtrl::DoConfigure() { Log().Add("DoConfigure"); }
BOOL CQueueAgentCtrl::CanLogoff() { Log().Add("CanLogoff"); return Answer().canLogoff; }
BOOL CQueueAgentCtrl::CanLogin() { Log().Add("CanLogin"); return Answer().canLogin; }
BOOL CQueueAgentCtrl::CanConfigure() { Log().Add("CanConfigure"); return Answer().canConfigure; }
