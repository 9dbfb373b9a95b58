/*
 * Two dialogs built on CDlgFindContact let the user pick a contact row and act on one of its
 * numbers. The mode 1 dialog stores the chosen number in m_strResult and closes, leaving the
 * dialling to others. The mode 2 dialog places the call itself and stays open, or opens a document
 * for the row and then closes. Both turn a button id into a position in their button array, and
 * that position into a column of the selected row.
 */
#include "client_addressing_ui/find_contact_modes.h"

#include <algorithm>
#include <utility>

#include "../res/addressing_res.h"

namespace veldra::addressing {

namespace {

// The index (0 PHONE, 1 GSM, 2 PRIVTEL, 3 VOICE) of a number button; -1 for another control.
int NumberIndex(const std::array<UINT, 4>& buttons, UINT id) {
  const auto it = std::find(buttons.begin(), buttons.end(), id);
  return it == buttons.end() ? -1 : static_cast<int>(it - buttons.begin());
}

// The order here picks the column, whatever the numeric order of the ids: IDC_FCD_MOBILE is at
// index 1, so OnNumber reads column 2.
constexpr std::array<UINT, 4> kDialButtons{IDC_FCD_BUSINESS, IDC_FCD_MOBILE, IDC_FCD_PRIVATE, IDC_FCD_VOICEBOX};
constexpr std::array<UINT, 4> kStandAloneButtons{IDC_FCX_BUSINESS, IDC_FCX_MOBILE, IDC_FCX_PRIVATE,
                                                 IDC_FCX_VOICEBOX};

}  // namespace

bool DialDisplayedNumber(telephony::TelephonyHost& host, telephony::CTelephone& phone, const std::string& number,
                         void* window) {
  // Only blanks are dropped, so "030 123" is dialled as "030123" while a "+" or a bracket stays. A
  // number of blanks alone places no call.
  std::string digits;
  for (char c : number)
    if (c != ' ') digits += c;
  if (digits.empty()) return false;
  return telephony::CallNumber(host, phone, window, digits);
}

// ---- Mode 1 -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgFindContactDial, CDlgFindContact)
  ON_CONTROL_RANGE(BN_CLICKED, IDC_FCD_BUSINESS, IDC_FCD_VOICEBOX, OnNumber)
END_MESSAGE_MAP()

CDlgFindContactDial::CDlgFindContactDial(CWnd* parent, std::shared_ptr<ContactDirectory> directory,
                                         RecordOf recordOf, std::string tenant)
    : CDlgFindContact(IDD_FINDCONTACT_DIAL, parent, std::move(directory), std::move(recordOf), std::move(tenant)) {
  m_nMode = 1;
  SetNumberButtons(kDialButtons);
}

BOOL CDlgFindContactDial::OnInitDialog() {
  CDlgFindContact::OnInitDialog();
  CString caption;
  if (caption.LoadString(IDS_FC_DIAL_CAPTION)) SetWindowText(caption);
  return TRUE;
}

void CDlgFindContactDial::OnNumber(UINT id) {
  const int n = NumberIndex(kDialButtons, id);
  if (n < 0 || !SelectedRow()) return;
  // Set before OnOK ends the dialog; with no row selected the dialog stays open and m_strResult
  // keeps its value.
  m_strResult = SelectedText(n + 1);
  OnOK();
}

// ---- Mode 2 -----------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(CDlgFindContactEx, CDlgFindContact)
  ON_CONTROL_RANGE(BN_CLICKED, IDC_FCX_VOICEBOX, IDC_FCX_PRIVATE, OnNumber)
  ON_BN_CLICKED(IDC_FC_SENDTEXT, OnSendText)
  ON_BN_CLICKED(IDC_FC_SENDVOICE, OnSendVoice)
END_MESSAGE_MAP()

CDlgFindContactEx::CDlgFindContactEx(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                                     std::string tenant)
    : CDlgFindContact(IDD_FINDCONTACT_EX, parent, std::move(directory), std::move(recordOf), std::move(tenant)) {
  m_nMode = 2;
  SetNumberButtons(kStandAloneButtons);
}

INT_PTR CDlgFindContactEx::DoModal() {
  const HWND focus = ::GetFocus();
  const INT_PTR result = CDlgFindContact::DoModal();
  // The window that had the focus may have been destroyed while the dialog ran, hence the IsWindow
  // check.
  if (focus && ::IsWindow(focus)) ::SetFocus(focus);
  return result;
}

void CDlgFindContactEx::OnNumber(UINT id) {
  const int n = NumberIndex(kStandAloneButtons, id);
  if (n < 0 || !SelectedRow()) return;
  m_strResult = SelectedText(n + 1);
  // A call not placed is told by a beep, not passed over in silence.
  if (!telephonyHost_ || !phone_ || !DialDisplayedNumber(*telephonyHost_, *phone_, m_strResult, m_hWnd))
    MessageBeep(MB_ICONEXCLAMATION);
}

void CDlgFindContactEx::SendDocument(int format) {
  const ContactRow* row = SelectedRow();
  if (!row) return;
  // The row is handed over before OnOK starts closing the dialog it was selected in.
  Host().OpenSendDocument(format, *row);
  OnOK();
}

void CDlgFindContactEx::OnSendText() { SendDocument(4); }
void CDlgFindContactEx::OnSendVoice() { SendDocument(64); }

}  // namespace veldra::addressing
