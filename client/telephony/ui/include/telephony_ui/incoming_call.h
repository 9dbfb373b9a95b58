// The incoming-call window: a small modeless window that shows who calls and offers to pick the
// call up, to disconnect, or to forward it to the user's voice box; and the shell's handling of
// events 25 (a call rings: open or refresh it) and 26 (the call ended: destroy it).
#pragma once

#include <cstdint>
#include <memory>

#include "afxwin.h"
#include "telephony/phone.h"

namespace telephony {

// The DEFLECT capability bit of the server's QUERY CAPABILITIES answer.
inline constexpr std::uint32_t kQueryFlagDeflect = 0x20;

class CDlgIncomingcall : public CDialog {
 public:
  // queryFlags: the capabilities the server reported (PhoneMonitor::QueryFlags).
  CDlgIncomingcall(TelephonyHost& host, CTelephone& own, std::uint32_t queryFlags);

  // The call the window is about; set right after construction.
  std::uint32_t m_callId = 0;

  BOOL OnInitDialog() override;
  // Shows the number and the caller of the call as stored, "Unknown" for what is empty.
  void Refresh();

 protected:
  void OnOK() override;
  void OnCancel() override { OnOK(); }
  afx_msg void OnPickup();
  afx_msg void OnDisconnect();
  afx_msg void OnForward();
  afx_msg void OnDestroy();
  DECLARE_MESSAGE_MAP()

 private:
  const PHONE_CALL* Call() const;
  void SetItemText(int id, const std::string& text);

  TelephonyHost& host_;
  CTelephone& own_;
  std::uint32_t queryFlags_;
};

// The shell's part: one window at most, created on event 25 while the DlgCall setting is on.
class IncomingCallWindow {
 public:
  IncomingCallWindow(TelephonyHost& host, CTelephone& own) : host_(host), own_(own) {}
  // Event 25: a new window (desktop as parent, centred, shown) or a refresh of the open one.
  void OnIncomingCall(std::uint32_t callId, bool dlgCallSetting, std::uint32_t queryFlags);
  // Event 26: destroys the window; its destruction posts event 26 again, which finds none.
  void OnCallEnded();
  CDlgIncomingcall* Window() const { return window_.get(); }

 private:
  TelephonyHost& host_;
  CTelephone& own_;
  std::unique_ptr<CDlgIncomingcall> window_;
};

}  // namespace telephony
