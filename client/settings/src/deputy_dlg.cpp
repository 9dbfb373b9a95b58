/*
 * Lets a user name a deputy and switch the deputy on or off. OnInitDialog loads the stored deputy
 * into an address entry and the preference into m_bEnable, which DoDataExchange ties to the check
 * box. OnOK resolves the entry, closes the dialog and then stores the outcome, through ApplyOne if
 * exactly one address came back. Reads and writes go to the USER fields of m_services.user.
 */
#include "client_settings/deputy_dlg.h"

#include <strings.h>

#include <utility>

#include "../res/settings_res.h"
#include "settings_controls.h"
#include "dba/entries.h"
#include "dba/user_accounts.h"
#include "directory/address_solving.h"
#include "directory/dba_object.h"
#include "directory/deputies.h"
#include "uicommon/message_box.h"

namespace {

bool EqualNoCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// A failed read and an empty value both come back as an empty string, so callers cannot tell them
// apart.
std::string UserValue(const std::string& user, const char* key) {
  std::string value;
  return directory::GetUserField(user.c_str(), key, value) ? value : std::string();
}

constexpr std::size_t kAddressMax = 127;

}  // namespace

// The control is built from m_services because the parameter has been moved from by then;
// m_services must therefore be declared before m_deputy in the class.
CDlgSubstitutor::CDlgSubstitutor(DeputyServices services, CWnd* parent)
    : CDialog(IDD_DEPUTY, parent),
      m_services(std::move(services)),
      m_deputy(std::make_unique<veldra::addressing::CAddressingCtrl>(m_services.addressing)) {}

CDlgSubstitutor::~CDlgSubstitutor() = default;

BOOL CDlgSubstitutor::OnInitDialog() {
  // The deputy's entry takes the place the template keeps for it.
  const CRect r = settings_controls::TakePlaceOf(*this, IDC_DEPUTY_NAME);
  m_deputy->m_pOwner = this;
  m_deputy->m_bShowService = 0;
  m_deputy->m_allowedServices = {"PASSWORD"};
  m_deputy->Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, r, this, IDC_DEPUTY_NAME);
  m_deputy->SetEventMask(m_deputy->GetEventMask() | ENM_CHANGE | ENM_SELCHANGE);
  m_deputy->SetNormalFormat();

  m_bEnable = EqualNoCase(UserValue(m_services.user, "PREFERRED"), "STAND-IN");
  const std::string deputy = UserValue(m_services.user, "STAND-IN");
  if (!deputy.empty()) {
    veldra::addressing::DirectoryUser user;
    user.id = deputy;
    const std::string name = UserValue(deputy, "NAME");
    // Falls back to the id, so that a deputy without a name is still visible in the entry.
    user.values["NAME"] = name.empty() ? deputy : name;
    m_deputy->AddRecipient(user, false);
  } else {
    m_bEnable = FALSE;
  }
  // The base class moves m_bEnable into the check box through DoDataExchange, so the value has to
  // be settled before this call.
  CDialog::OnInitDialog();
  m_deputy->SetFocus();
  return FALSE;  // the focus is set
}

void CDlgSubstitutor::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_DEPUTY_ENABLE, m_bEnable);
}

void CDlgSubstitutor::OnOK() {
  // The names are resolved while the control still exists; the dialog closes first.
  if (!UpdateData(TRUE)) return;
  const veldra::addressing::ResolutionResult resolved = m_deputy->ResolveNames(true, false);
  // The window is destroyed after this handler returns, so m_hWnd can still own the message boxes
  // below.
  EndDialog(IDOK);
  // Names that cannot be resolved close the dialog without changing anything.
  if (!resolved.ok) return;
  if (resolved.addresses.size() == 1)
    ApplyOne(resolved.addresses.front());
  else if (resolved.addresses.empty()) {
    // An entry left empty removes the stored deputy. With several addresses the stored deputy is
    // left as it is.
    if (!DBA_CorrelWriteEntryA("USER", m_services.user.c_str(), "STAND-IN", ""))
      ShowMessageBoxId(m_hWnd, IDS_DEPUTY_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    SetDirectNotification(m_services.directNotification && m_services.directNotification());
  } else {
    SetDirectNotification(m_services.directNotification && m_services.directNotification());
  }
}

void CDlgSubstitutor::SetDirectNotification(bool wish) {
  if (m_services.setDirectNotification) m_services.setDirectNotification(wish);
}

void CDlgSubstitutor::ApplyOne(const std::string& resolvedAddress) {
  // Longer addresses are cut to 127 characters before they are solved; one without a slash is then
  // dropped silently.
  const std::string address = resolvedAddress.substr(0, kAddressMax);
  if (address.find('/') == std::string::npos) return;
  dba::SolvedAddress solved;
  directory::SolveAddress(address.c_str(), solved);
  const std::string deputy = solved.found ? solved.id : std::string();
  if (deputy.empty()) return;
  const std::string& user = m_services.user;
  // Credentials are required in both cases, the right to write the deputy just when the deputy is
  // being switched on.
  if (!DBA_UserHasCredentials(deputy.c_str()) ||
      (m_bEnable && !DBA_MayWriteDeputyA(user.c_str(), deputy.c_str()))) {
    ShowMessageBoxId(m_hWnd, IDS_DEPUTY_INVALID, IDS_CAPTION_ERROR, MB_OK);
    return;
  }
  bool written = true;
  if (m_bEnable) {
    written = directory::SetDeputy(user, deputy, true);
  } else {
    const bool wish = (m_services.directNotification && m_services.directNotification()) ||
                      (EqualNoCase(UserValue(user, "PREV_PREFERRED"), "TCPIP") &&
                       EqualNoCase(UserValue(user, "PREFERRED"), "STAND-IN"));
    SetDirectNotification(wish);
    // The deputy is stored even when switched off, so the entry is filled in again when the dialog
    // next opens.
    written = DBA_CorrelWriteEntryA("USER", user.c_str(), "STAND-IN", deputy.c_str());
  }
  if (!written) ShowMessageBoxId(m_hWnd, IDS_DEPUTY_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
  if (m_services.syncCorrel) m_services.syncCorrel();
}
