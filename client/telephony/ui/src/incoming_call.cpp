/*
 * Shows one modeless dialog for a ringing call and passes its buttons on to the phone functions.
 * OnIncomingCall creates the dialog or refreshes the one that exists, and OnCallEnded destroys it.
 * The dialog stores only a call id and looks the call up in the shared telephone state whenever it
 * fills its fields, so a call that has gone leaves them unchanged.
 */
#include "telephony_ui/incoming_call.h"

#include "../res/telephony_ui_res.h"
#include "ansi.h"

namespace telephony {

BEGIN_MESSAGE_MAP(CDlgIncomingcall, CDialog)
  ON_BN_CLICKED(IDC_INCOMING_PICKUP, OnPickup)
  ON_BN_CLICKED(IDC_INCOMING_DISCONNECT, OnDisconnect)
  ON_BN_CLICKED(IDC_INCOMING_FORWARD, OnForward)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CDlgIncomingcall::CDlgIncomingcall(TelephonyHost& host, CTelephone& own, std::uint32_t queryFlags)
    : CDialog(IDD_INCOMINGCALL), host_(host), own_(own), queryFlags_(queryFlags) {}

// The pointer refers into own_.calls, so use it at once and do not keep it; it is null when the id
// is no longer listed.
const PHONE_CALL* CDlgIncomingcall::Call() const {
  const int index = FindCallIndex(own_, m_callId);
  return index < 0 ? nullptr : &own_.calls[static_cast<std::size_t>(index)];
}

void CDlgIncomingcall::SetItemText(int id, const std::string& text) {
  if (CWnd* item = GetDlgItem(id)) item->SetWindowText(Wide(text));
}

BOOL CDlgIncomingcall::OnInitDialog() {
  CDialog::OnInitDialog();
  const std::string voiceBox = host_.VoiceBoxNumber();
  // Forwarding needs a voice box number other than the own number and the deflect flag in
  // queryFlags_; otherwise the button is hidden.
  if (voiceBox.empty() || voiceBox == host_.OwnPhoneNumber() || !(queryFlags_ & kQueryFlagDeflect))
    GetDlgItem(IDC_INCOMING_FORWARD)->ShowWindow(SW_HIDE);
  if (const PHONE_CALL* call = Call()) {
    SetItemText(IDC_INCOMING_NUMBER, host_.LocalizeNumberForUser(call->number));
    SetItemText(IDC_INCOMING_NAME, CallerName(host_, *call));
  }
  return TRUE;
}

void CDlgIncomingcall::Refresh() {
  const PHONE_CALL* call = Call();
  if (!call) return;
  const std::string unknown = host_.UnknownText();
  const std::string number = TrimBlanks(call->number);
  const std::string name = TrimBlanks(CallerName(host_, *call));
  SetItemText(IDC_INCOMING_NUMBER, number.empty() ? unknown : number);
  SetItemText(IDC_INCOMING_NAME, name.empty() ? unknown : name);
}

void CDlgIncomingcall::OnOK() { ShowWindow(SW_HIDE); }

void CDlgIncomingcall::OnPickup() { Phone::AnswerCall(host_, own_, m_callId); }

void CDlgIncomingcall::OnDisconnect() {
  Phone::DisconnectDevice(host_, own_);
  OnOK();
}

void CDlgIncomingcall::OnForward() {
  Phone::Deflect(host_, own_, m_callId, host_.VoiceBoxNumber());
  OnOK();
}

void CDlgIncomingcall::OnDestroy() {
  CDialog::OnDestroy();
  host_.PostEvent(kEventCallEnded, 0);
}

void IncomingCallWindow::OnIncomingCall(std::uint32_t callId, bool dlgCallSetting, std::uint32_t queryFlags) {
  if (window_ && window_->GetSafeHwnd()) {
    window_->Refresh();
    return;
  }
  if (!dlgCallSetting) return;
  window_ = std::make_unique<CDlgIncomingcall>(host_, own_, queryFlags);
  // The id must be set before Create, because OnInitDialog runs inside Create and looks the call
  // up.
  window_->m_callId = callId;
  if (!window_->Create(IDD_INCOMINGCALL, nullptr)) {
    window_.reset();
    return;
  }
  window_->CenterWindow();
  window_->ShowWindow(SW_SHOW);
}

void IncomingCallWindow::OnCallEnded() {
  if (!window_) return;
  // Emptying window_ first means that a nested OnCallEnded during DestroyWindow finds nothing to
  // close.
  std::unique_ptr<CDlgIncomingcall> closing = std::move(window_);
  if (closing->GetSafeHwnd()) closing->DestroyWindow();
}

}  // namespace telephony
