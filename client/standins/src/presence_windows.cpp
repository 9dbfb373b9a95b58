#include "client_standins/presence_windows.h"

#include "../res/standins_res.h"

// ---- PresenceBalloon

standins::CallLog& PresenceBalloon::Log() {
  static standins::CallLog log;
  return log;
}

void PresenceBalloon::SetUser(ClientUserPresence* presence, ClientUserPresenceImpl* client) {
  Log().Add("SetUser", presence, client);
  m_presence = presence;
}

void PresenceBalloon::Popup(CWnd* owner, POINT point, BOOL phoneAvailable, UINT showDelay, UINT hideDelay,
                            BOOL keyboard) {
  Log().Add("Popup", owner, point.x, point.y, phoneAvailable, showDelay, hideDelay, keyboard);
  m_bShown = TRUE;
}

void PresenceBalloon::Hide() {
  Log().Add("Hide");
  m_bShown = FALSE;
}

// ---- CTooltipRtf

standins::CallLog& CTooltipRtf::Log() {
  static standins::CallLog log;
  return log;
}

BOOL CTooltipRtf::Create(CWnd* owner, LPCWSTR rtf, UINT id, UINT timeoutMs, HICON icon) {
  Log().Add("Create", owner, rtf, id, timeoutMs, icon);
  m_bOpen = TRUE;
  return TRUE;
}

void CTooltipRtf::Destroy() {
  Log().Add("Destroy");
  m_bOpen = FALSE;
}

// ---- CDlgIncomingcall

CDlgIncomingcall::CDlgIncomingcall(PHONE_CALL* call) : CDialog(IDD_INCOMING_CALL), m_call(call) {}

standins::CallLog& CDlgIncomingcall::Log() {
  static standins::CallLog log;
  return log;
}

BOOL CDlgIncomingcall::Create(CWnd* parent) {
  Log().Add("Create", m_call);
  return CDialog::Create(IDD_INCOMING_CALL, parent);
}

void CDlgIncomingcall::SetCall(PHONE_CALL* call) {
  Log().Add("SetCall", call);
  m_call = call;
}

// ---- CDialFrame

standins::CallLog& CDialFrame::Log() {
  static standins::CallLog log;
  return log;
}

void CDialFrame::CallRequest(LPCWSTR number, LPCWSTR name) { Log().Add("CallRequest", number, name); }
