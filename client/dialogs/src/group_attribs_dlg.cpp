/*
 * Shows and edits the attributes of one group: its skill flag, whether it is mandatory, and its
 * address. The caller sets m_strGroup and m_nDatabase before DoModal; OnInitDialog turns the
 * database index into m_domain, which Read, Write and Delete use with the group name to find an
 * entry. Each attribute is an entry of its own under GROUPATTR, and a missing entry has a meaning
 * too. Privileges and the kind of database decide which controls are enabled and how the address
 * is shown. OnOK stores the changes and then has the session synchronize that database.
 */
#include "client_dialogs/group_attribs_dlg.h"

#include "../res/dialogs_res.h"
#include "ansi_text.h"
#include "client_framework/services.h"
#include "dba/correl.h"
#include "dba/entries.h"
#include "foundation/zyq_client.h"
#include "tpxclient/address.h"

namespace {

using dialogs_text::Ansi;
using dialogs_text::Wide;

constexpr char kClass[] = "GROUPATTR";
constexpr char kSkill[] = "SKILL";
constexpr char kSkillValue[] = "skill";
constexpr char kNotMandatory[] = "NOTMANDATORY";
constexpr char kNotMandatoryValue[] = "X";
constexpr char kAddress[] = "ADDRESS";
constexpr char kVoicePrefix[] = "ZVK:VOICE/";
constexpr std::uint16_t kAnyEntry = 0;
constexpr std::uint16_t kDeleteMark = 1;  // the record's deleted flag

CZyqClient& GroupTrace() {
  static CZyqClient trace("dlg");
  return trace;
}


}  // namespace

BEGIN_MESSAGE_MAP(CDlgGroupAttribs, CDialog)
  ON_BN_CLICKED(IDC_GROUP_SKILL, OnSkillClicked)
END_MESSAGE_MAP()

CDlgGroupAttribs::CDlgGroupAttribs(CWnd* pParent) : CDialog(IDD_GROUP_ATTRIBS, pParent) {}

bool CDlgGroupAttribs::Privileged() const {
  const client::SessionServices* session = client::Session();
  return session && session->IsSupervisor();
}

bool CDlgGroupAttribs::Read(const char* key, std::string& value) const {
  // Zeroed and one longer than kValueSize, which leaves room for the closing null after a value of
  // full length.
  char buffer[dba::kValueSize + 1] = {};
  if (!DBA_DCorrelReadEntryA(m_domain.c_str(), kClass, Ansi(m_strGroup).c_str(), key, buffer, nullptr, kAnyEntry)) {
    value.clear();
    return false;  // a failed read counts as an absent entry
  }
  value = buffer;
  return true;
}

bool CDlgGroupAttribs::Write(const char* key, const std::string& value) const {
  return DBA_DCorrelWriteEntryA(m_domain.c_str(), kClass, Ansi(m_strGroup).c_str(), key, value.c_str());
}

void CDlgGroupAttribs::Delete(const char* key) const {
  DBA_DCorrelDeleteEntry(m_domain.c_str(), kClass, Ansi(m_strGroup).c_str(), key, kDeleteMark);
}

BOOL CDlgGroupAttribs::OnInitDialog() {
  client::SessionServices* session = client::Session();
  m_domain = session ? Ansi(session->GetDatabaseName(m_nDatabase)) : std::string();
  const bool privileged = Privileged();
  // RemoteEdit opens the two check boxes but not the address, which depends on `privileged` alone
  // or on the private database.
  const bool editor = privileged || (session && session->HasPrivilege(client::Privilege::RemoteEdit));
  const bool isPrivate = m_nDatabase == kPrivateDatabase;

  std::string value;
  // The presence of the entry decides; its text is not looked at.
  m_bSkill = Read(kSkill, value);
  // Stored the other way round: a missing entry means mandatory, and so does any value but "X".
  m_bMandatory = !(Read(kNotMandatory, value) && value == kNotMandatoryValue);
  if (isPrivate) m_bMandatory = FALSE;

  m_editAddress.SubclassDlgItem(IDC_GROUP_ADDRESS, this);
  m_editAddress.LimitText(kMaxAddress);
  std::string address;
  const bool hasAddress = Read(kAddress, address);
  bool editEnabled = privileged || isPrivate;
  if (privileged || !isPrivate) {
    m_strAddress = hasAddress ? Wide(address) : CString();
    m_editAddress.SetMode(privileged ? CEditFiltered::kAny : CEditFiltered::kNoAccents);
    if (hasAddress && !privileged) editEnabled = false;
  } else {
    // Someone without privileges on the private database enters a telephone number: it is
    // stored as a VOICE address and shown as the number alone.
    m_editAddress.SetMode(CEditFiltered::kPhone);
    // "ZVK:VOICE/0241123" parses to system VOICE, no class and user 0241123, so 0241123 is shown.
    // An address of another system, such as "ZVK:SYS/BOB", leaves the edit empty.
    std::string system, klass, user;
    m_strAddress.Empty();
    if (hasAddress && Adress_ParseStrings(address, &system, &klass, &user) && system == "VOICE" && klass.empty())
      m_strAddress = Wide(user);
  }
  // The base class moves the members into the controls, so they must all be filled by now.
  CDialog::OnInitDialog();  // shows the data

  GetDlgItem(IDC_GROUP_SKILL)->EnableWindow(!isPrivate && editor);
  GetDlgItem(IDC_GROUP_MANDATORY)->EnableWindow(!isPrivate && editor);
  m_editAddress.EnableWindow(editEnabled);
  return TRUE;
}

void CDlgGroupAttribs::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Check(pDX, IDC_GROUP_SKILL, m_bSkill);
  DDX_Check(pDX, IDC_GROUP_MANDATORY, m_bMandatory);
  DDX_Text(pDX, IDC_GROUP_ADDRESS, m_strAddress);
  DDV_MaxChars(pDX, m_strAddress, kMaxAddress);
}

void CDlgGroupAttribs::OnSkillClicked() {
  // m_bSkill still holds the state before the click until the controls are read.
  UpdateData(TRUE);
  GetDlgItem(IDC_GROUP_MANDATORY)->EnableWindow(m_bSkill);
}

// Changes the directory first and the session's cached flags second, so that a failed write does
// not leave the session showing a skill the directory lacks.
void CDlgGroupAttribs::WriteSkill() const {
  client::SessionServices* session = client::Session();
  int index = -1;
  const bool listed = session && session->FindGroup(m_strGroup, &index);
  bool changeFlag = true;
  if (m_bSkill)
    changeFlag = Write(kSkill, kSkillValue);  // a failed write leaves the flag alone
  else
    Delete(kSkill);
  if (!changeFlag) return;
  if (!listed) {
    // The directory holds the attribute; the session's list learns it when it is read again.
    GroupTrace().debug("Group '%s' is not in the group list: skill flag not updated", Ansi(m_strGroup).c_str());
    return;
  }
  const DWORD flags = session->GroupFlags(index);
  // Touches the one bit and keeps the others: with a skill bit of 0x4, flags of 0x2 become 0x6
  // when set and 0x2 again when cleared.
  session->SetGroupFlags(index, m_bSkill ? (flags | kSkillFlag) : (flags & ~kSkillFlag));
}

void CDlgGroupAttribs::OnOK() {
  // Input that fails validation keeps the dialog open with nothing stored.
  if (!UpdateData(TRUE)) return;
  if (m_nDatabase == kServerDatabase) {
    WriteSkill();
    if (m_bMandatory)
      Delete(kNotMandatory);
    else
      Write(kNotMandatory, kNotMandatoryValue);
  }
  // True when the text already is a complete address. Otherwise it is a bare number: 02411239 is
  // stored as "ZVK:VOICE/02411239", the form OnInitDialog takes apart again.
  const bool asEntered = Privileged() || m_nDatabase == kServerDatabase;
  if (m_strAddress.IsEmpty())
    Delete(kAddress);  // no address: neither an empty value nor a bare prefix is stored
  else
    Write(kAddress, asEntered ? Ansi(m_strAddress) : kVoicePrefix + Ansi(m_strAddress));
  if (client::SessionServices* session = client::Session()) session->SyncDatabase(Wide(m_domain));
  EndDialog(IDOK);
}
