// Stand-ins of the presence and telephony windows: the presence balloon, the RTF tooltip balloon,
// the incoming-call window (dialog 653) and the dial frame. Each records its calls in its class's log.
#pragma once


#include "afxdlgs.h"
#include "afxwin.h"
#include "client_standins/call_log.h"

class ClientUserPresence;
class ClientUserPresenceImpl;
struct PHONE_CALL;

class PresenceBalloon {
 public:
  static standins::CallLog& Log();

  // The two show values every window of the client opens the balloon with: the delay before it
  // shows and the one before it hides again (ms).
  struct ShowValues {
    UINT showDelay;
    UINT hideDelay;
  };
  static constexpr ShowValues kShowValues{777, 500};

  void SetUser(ClientUserPresence* presence, ClientUserPresenceImpl* client);
  // showDelay and hideDelay are the two show values (kShowValues where the client opens it).
  void Popup(CWnd* owner, POINT point, BOOL phoneAvailable, UINT showDelay, UINT hideDelay, BOOL keyboard);
  void Hide();
  BOOL IsShown() const { return m_bShown; }
  HWND GetSafeHwnd() const { return nullptr; }
  BOOL IsMonitored() const { return m_bMonitored; }

  BOOL m_bMonitored = FALSE;  // the monitor flag of its user (tests set it)

 private:
  ClientUserPresence* m_presence = nullptr;
  BOOL m_bShown = FALSE;
};

// A balloon with RTF text; a link click in its rich edit (17500) reaches the owner as EN_LINK.
class CTooltipRtf {
 public:
  static standins::CallLog& Log();
  BOOL Create(CWnd* owner, LPCWSTR rtf, UINT id, UINT timeoutMs, HICON icon);
  void Destroy();
  BOOL IsOpen() const { return m_bOpen; }

 private:
  BOOL m_bOpen = FALSE;
};

// The incoming-call window: modeless, made for a call and given later calls.
class CDlgIncomingcall : public CDialog {
 public:
  explicit CDlgIncomingcall(PHONE_CALL* call = nullptr);
  static standins::CallLog& Log();
  BOOL Create(CWnd* parent);
  void SetCall(PHONE_CALL* call);
  PHONE_CALL* Call() const { return m_call; }

 private:
  PHONE_CALL* m_call;
};

// The dial frame: the call request (number, name) dials from the window's parent frame.
class CDialFrame : public CFrameWnd {
 public:
  static standins::CallLog& Log();
  void CallRequest(LPCWSTR number, LPCWSTR name);
};
