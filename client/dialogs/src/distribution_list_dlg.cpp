/*
 * Lets the user enter one distribution-list address in either of two ways, and leaves it in
 * m_strResult with its prefix. On opening, an existing address is shown as a contact name if the
 * directory knows it, otherwise as typed text without the prefix. On OK the recipient control is
 * resolved first; the typed address counts when that yields no address. Input that fails a check
 * keeps the dialog open.
 */
#include "client_dialogs/distribution_list_dlg.h"

#include <string>

#include "../res/dialogs_res.h"
#include "ansi_text.h"
#include "client_framework/login_state.h"
#include "directory/dba_object.h"

namespace {

using dialogs_text::Ansi;
using dialogs_text::Wide;

constexpr char16_t kPrefix[] = u"ZVK:";
constexpr int kPrefixLength = 4;
constexpr char kMailboxPrefix[] = "ZVK:MAILBOX";

}  // namespace

CDlgDistributionlistAdd::CDlgDistributionlistAdd(AddressingServices services, CWnd* pParent)
    : CDialog(IDD_DISTRIBUTION_ADD, pParent), m_ctlRecipient(std::make_unique<CAddressingCtrl>(std::move(services))) {}

CDlgDistributionlistAdd::~CDlgDistributionlistAdd() = default;

BOOL CDlgDistributionlistAdd::OnInitDialog() {
  // The recipient control takes the place the template keeps for it.
  CWnd* place = GetDlgItem(IDC_DISTRIBUTION_RECIPIENT);
  CRect r;
  // The placeholder's rectangle must be read before the window is destroyed; the new control then
  // takes over both its place and its id.
  place->GetWindowRect(&r);
  ScreenToClient(&r);
  place->DestroyWindow();
  m_ctlRecipient->m_pOwner = this;
  m_ctlRecipient->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, r, this, IDC_DISTRIBUTION_RECIPIENT);
  m_ctlRecipient->SetNormalFormat();
  m_ctlRecipient->m_bTwoColumn = 1;
  if (m_strResult.Left(kPrefixLength) == kPrefix) {
    directory::DbaObject object;
    if (object.SetAddress(Ansi(m_strResult))) {
      std::string name = object.GetField("NAME");
      m_ctlRecipient->AppendEntry(name.empty() ? object.GetName() : name);
    } else {
      // "ZVK:SRV/anna" becomes "SRV/anna" in the edit field.
      m_strAddress = m_strResult.Mid(kPrefixLength);
    }
  }
  // Called last because it copies the members to the controls, and m_strAddress may just have been
  // set above.
  return CDialog::OnInitDialog();
}

void CDlgDistributionlistAdd::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_DISTRIBUTION_ADDRESS, m_strAddress);
  DDV_MaxChars(pDX, m_strAddress, kMaxAddress);
}

void CDlgDistributionlistAdd::OnOK() {
  if (!UpdateData(TRUE)) return;
  const veldra::addressing::ResolutionResult resolved = m_ctlRecipient->ResolveNames(true, true);
  if (!resolved.ok) {
    MessageBeep(MB_OK);
    return;
  }
  if (!resolved.addresses.empty()) {
    std::string address = resolved.addresses.front();
    // The generic mailbox service is replaced by the login server: with server "SRV1",
    // "ZVK:MAILBOX/anna" becomes "ZVK:SRV1/anna". The rest of the address is kept.
    if (address.compare(0, sizeof kMailboxPrefix - 1, kMailboxPrefix) == 0)
      address.replace(0, sizeof kMailboxPrefix - 1, "ZVK:" + client::GetLoginServer());
    m_strResult = Wide(address);
    EndDialog(IDOK);
    return;
  }
  if (m_strAddress.IsEmpty()) {
    MessageBeep(MB_OK);
    return;
  }
  // The slash must come after at least one character of service name. "SRV/anna" has it at index 7
  // and passes; "/anna" has it at 4, and a text without a slash gives -1, so both are refused.
  const CString typed = kPrefix + m_strAddress;
  // A server address names a service and, after "/", its part within it.
  if (typed.Find(u'/') <= kPrefixLength) {
    MessageBeep(MB_OK);
    return;
  }
  m_strResult = typed;
  EndDialog(IDOK);
}
