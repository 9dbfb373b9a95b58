/*
 * Shows the user's present state and its values, marks those that differ from the profile stored
 * for that state, and on apply requests only the changes. OnInitDialog copies the live properties
 * twice, into the members being edited and into the m_init members that OnApply later compares
 * with. OnSetActive fills the state combo and m_stateKeys, which OnStateChange and OnApply then
 * index by row. Choosing another state loads its profile into the controls without saving
 * anything; the values go out only on apply. CheckProfileConflicts records differences in
 * m_conflicts, and OnCtlColor reads them while the labels are painted.
 */
#include <algorithm>

#include "../res/presence_ui_res.h"
#include "client_framework/login_state.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_pages.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "tpxclient/tpx_dbsync.h"

namespace {

// Such a value names a directory key and must not pass through the number conversions. Only the
// start counts: "ZVK:GSM" is a reference, a number is not.
bool IsUserKeyNumber(const std::string& value) { return value.rfind("ZVK:", 0) == 0; }


}  // namespace

BEGIN_MESSAGE_MAP(CDlgPresenceCurrentState, Vo::WizardPage)
  ON_CBN_SELCHANGE(IDC_PRESENCE_STATE, OnStateChange)
  ON_BN_CLICKED(IDC_STATE_NEXT, OnNextState)
  ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

CDlgPresenceCurrentState::CDlgPresenceCurrentState(ClientUserPresence* presence)
    : Vo::WizardPage(IDD_PRESENCE_STATE, 0, 0, IDS_STATE_SUBTITLE), CGuiPresence(presence) {
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
}

bool CDlgPresenceCurrentState::HasConflict(EConflict conflict) const {
  return std::find(m_conflicts.begin(), m_conflicts.end(), conflict) != m_conflicts.end();
}

// Keeps each conflict once. The immediate redraw includes the child windows, because a label takes
// its colour only when it is painted and OnCtlColor is asked again.
void CDlgPresenceCurrentState::MarkConflict(EConflict conflict) {
  if (HasConflict(conflict)) return;
  m_conflicts.push_back(conflict);
  if (m_hWnd) ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void CDlgPresenceCurrentState::DoDataExchange(CDataExchange* pDX) {
  Vo::WizardPage::DoDataExchange(pDX);
  ExchangeFields(pDX);
  DDX_Control(pDX, IDC_PRESENCE_STATE, m_stateCombo);
}

BOOL CDlgPresenceCurrentState::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  using namespace wnd_align;
  presence_ui::AnchorControls(*this, {{IDC_PRESENCE_STATE, kStretchWidth}, {IDC_STATE_ACTIVE_GROUP, kStretchWidth},
                                      {IDC_STATE_SETTINGS_GROUP, kStretchWidth}, {IDC_PROFILE_COMMENT, kStretchWidth},
                                      {IDC_PROFILE_PRIVCOM, kStretchWidth}, {IDC_STATE_NEXT, kFollowRight},
                                      {IDC_PROFILE_PHONE, kFixed}, {IDC_PROFILE_DIVERSION, kFixed}});
  SetFieldCaptions(*this);
  std::string calendar;
  PresenceText("FLD_STATE_CAL", calendar, 64, presence_ui::DirectoryLanguage().c_str());
  // The ampersand makes the first letter the button's access key: "Calendar" becomes
  // "&Calendar...".
  SetDlgItemText(IDC_STATE_NEXT, CString(("&" + calendar + "...").c_str()));
  T_CORREL cursor{};
  std::string location;
  while (NextLocation(UserId(), location, 127, cursor))
    static_cast<CComboBox*>(GetDlgItem(IDC_PROFILE_LOCATION))->AddString(CString(location.c_str()));

  const PresenceProperties& p = m_presence->GetProperties();
  m_initComment = p.GetComment();
  m_comment = m_initComment.c_str();
  m_initPrivateComment = p.GetPrivateComment();
  m_privateComment = m_initPrivateComment.c_str();
  m_initLocation = p.GetLocation();
  m_location = m_initLocation.c_str();
  m_busy = m_initBusy = p.GetBusy();
  m_diversion = m_initDiversion = p.GetDiversion();
  std::string number = p.GetPhoneNumber();
  // A plain number is turned into the local form, which is what the combo shows and what OnApply
  // compares. A reference stays unchanged so that SelectNumber can find its row.
  if (!IsUserKeyNumber(number)) m_initPhone = number = client::LocalizeNumberForUser(number);
  m_number = number;
  PresenceProperties::StateValue state;
  if (p.GetState(2, true, state)) m_stateKey = m_initState = state.name;
  m_selectedState = p.GetStateProperty(0);
  // OnApply compares the chosen state's text with this one, so an empty first property falls back
  // to the other to give a usable starting point.
  if (m_selectedState.empty()) m_selectedState = p.GetStateProperty(2);

  // Has to run before the selections below, because SelectNumber overwrites m_number, which is
  // compared here as the phone number. The texts are compared from the members, so the controls
  // need not be filled yet.
  CheckProfileConflicts(m_stateKey);
  FillPhoneChoices();
  FillBusyCombo();
  SelectBusy(m_busy, m_stateKey);
  SelectNumber(number, m_phoneCombo);
  // With a diversion error the combo is locked and left without a selection, as there is no
  // reliable value to show.
  if (p.HasDiversionError())
    m_diversionCombo.EnableWindow(FALSE);
  else
    SelectNumber(m_diversion, m_diversionCombo);
  UpdateData(FALSE);
  return TRUE;
}

// Refilled at each activation, so states added or removed in the meantime show up and m_stateKeys
// matches the rows again.
BOOL CDlgPresenceCurrentState::OnSetActive() {
  FillStateChoices(&m_stateKeys, &m_stateCombo, nullptr, true, false);
  SelectState(m_stateKey, m_stateCombo);
  return Vo::WizardPage::OnSetActive();
}

// Compares the live values with the profile stored under the key, starting from an empty conflict
// list. A stored BUSY of "<YES>" against a live "<NO>", for example, records kBusy, turns that
// label red and shows the general hint. Returns true if anything differs.
bool CDlgPresenceCurrentState::CheckProfileConflicts(const std::string& key) {
  m_conflicts.clear();
  // The result of the read is not needed: value starts empty, so a field that delivers nothing
  // equals an empty live value and is no conflict.
  auto stored = [&](const char* field) {
    std::string value;
    ReadProfileField(UserId(), key, field, value, 4097);
    return value;
  };
  if (stored("PRIV_COMMENT") != presence_ui::Narrow(m_privateComment)) MarkConflict(kPrivateComment);
  if (stored("BUSY") != m_busy) MarkConflict(kBusy);
  if (stored("COMMENT") != presence_ui::Narrow(m_comment)) MarkConflict(kComment);
  if (stored("LOCATION") != presence_ui::Narrow(m_location)) MarkConflict(kLocation);
  std::string phone = stored("PHONENR");
  // m_number is in local form unless it is a reference, so the stored number needs the same
  // treatment or equal numbers would count as different.
  if (!IsUserKeyNumber(phone)) phone = client::LocalizeNumberForUser(phone);
  if (phone != m_number) MarkConflict(kPhone);
  if (stored("DIVERSION") != m_diversion) MarkConflict(kDiversion);
  GetDlgItem(IDC_STATE_DIFFERS)->ShowWindow(m_conflicts.empty() ? SW_HIDE : SW_SHOW);
  return !m_conflicts.empty();
}

// Windows asks for colours each time a child control is painted. Only the text colour is changed,
// and the base class's brush is passed on so the background stays the same.
HBRUSH CDlgPresenceCurrentState::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
  const HBRUSH brush = Vo::WizardPage::OnCtlColor(dc, wnd, ctlColor);
  const std::pair<int, EConflict> labels[] = {
      {IDC_PROFILE_COMMENT_LABEL, kComment},   {IDC_PROFILE_PRIVCOM_LABEL, kPrivateComment},
      {IDC_PROFILE_BUSY_LABEL, kBusy},         {IDC_PROFILE_LOCATION_LABEL, kLocation},
      {IDC_PROFILE_PHONE_LABEL, kPhone},       {IDC_PROFILE_DIVERSION_LABEL, kDiversion}};
  const int id = wnd ? wnd->GetDlgCtrlID() : 0;
  if (id == IDC_STATE_DIFFERS) dc->SetTextColor(RGB(255, 0, 0));
  for (auto [label, conflict] : labels)
    if (id == label && HasConflict(conflict)) dc->SetTextColor(RGB(255, 0, 0));
  return brush;
}

void CDlgPresenceCurrentState::OnStateChange() {
  UpdateData(TRUE);
  // Collected first so that, if no row is selected, SwitchProfile leaves the fields alone and the
  // same values are put back.
  ProfileFields fields = ShownFields();
  const int index = m_stateCombo.GetCurSel();
  for (int id : {IDC_PROFILE_COMMENT, IDC_PROFILE_PRIVCOM, IDC_PROFILE_LOCATION, IDC_PROFILE_PHONE, IDC_PROFILE_BUSY,
                 IDC_PROFILE_COMMENT_LABEL, IDC_PROFILE_PRIVCOM_LABEL, IDC_PROFILE_BUSY_LABEL,
                 IDC_PROFILE_LOCATION_LABEL, IDC_PROFILE_DIVERSION_LABEL, IDC_PROFILE_PHONE_LABEL})
    GetDlgItem(id)->EnableWindow(TRUE);
  const bool diversionError = m_presence->GetProperties().HasDiversionError();
  // Diversion is kept out of the loop above because its combo must stay locked while the presence
  // reports an error.
  m_diversionCombo.EnableWindow(!diversionError);
  int current = -1;  // nothing is saved: the fields receive the chosen profile's values
  SwitchProfile(index, current, fields);
  const std::string key = index >= 0 && static_cast<std::size_t>(index) < m_stateKeys.size()
                              ? m_stateKeys[static_cast<std::size_t>(index)]
                              : std::string();
  TakeTexts(fields);
  UpdateData(FALSE);
  // Must come after the loop that enables the controls, since it locks the busy combo again for
  // do-not-disturb.
  SelectBusy(fields.busy, key);
  SelectNumber(fields.phone, m_phoneCombo);
  if (!diversionError) SelectNumber(fields.diversion, m_diversionCombo);
}

void CDlgPresenceCurrentState::OnNextState() {
  CDlgPresenceNextstate dialog(m_presence.Get(), this);
  dialog.DoModal();
}

// Each value is compared with its copy from OnInitDialog, and a request is begun only for a
// difference. Requests begun before an exception are not taken back here, so a failed apply may
// already have sent some changes.
BOOL CDlgPresenceCurrentState::OnApply() {
  UpdateData(TRUE);
  ClientUserPresence& presence = *m_presence;
  try {
    const int index = m_stateCombo.GetCurSel();
    if (index >= 0 && static_cast<std::size_t>(index) < m_stateKeys.size()) {
      const std::string& key = m_stateKeys[static_cast<std::size_t>(index)];
      // The state is compared as built text, the form held in m_selectedState, not by its key. If
      // no text can be built, no state is set.
      const auto text = presence.GetProperties().BuildStateText(key, {}, {}, true, true);
      if (text && *text != m_selectedState) presence.BeginSetState(nullptr, 0, key, nullptr, nullptr);
    }
    if (presence_ui::Narrow(m_comment) != m_initComment) presence.BeginSetComment(nullptr, presence_ui::Narrow(m_comment), nullptr, nullptr);
    if (presence_ui::Narrow(m_privateComment) != m_initPrivateComment)
      presence.BeginSetPrivateComment(nullptr, presence_ui::Narrow(m_privateComment), nullptr, nullptr);
    if (presence_ui::Narrow(m_location) != m_initLocation) presence.BeginSetLocation(nullptr, presence_ui::Narrow(m_location), nullptr, nullptr);
    std::string phone = GetNumberChoice(m_phoneCombo);
    if (phone != m_initPhone) {
      // The comparison uses the form shown to the user; only then is a typed number converted for
      // sending. A reference is sent as it is.
      if (!IsUserKeyNumber(phone)) phone = client::NormalizeNumberForUser(phone);
      presence.BeginSetPhoneNumber(nullptr, phone, nullptr, nullptr);
    }
    std::string diversion = GetNumberChoice(m_diversionCombo);
    if (diversion != m_initDiversion) {
      // Unlike the phone number, a diversion reference is resolved before sending: "ZVK:GSM" loses
      // its four-character prefix and the value of the key GSM is sent.
      diversion = IsUserKeyNumber(diversion) ? ReadUserKey(UserId(), diversion.substr(4))
                                             : client::NormalizeNumberForUser(diversion);
      presence.BeginSetDiversion(nullptr, diversion, nullptr, nullptr);
    }
    const std::string busy = GetBusyChoice();
    if (busy != m_initBusy) presence.BeginSetBusy(nullptr, busy, nullptr, nullptr);
  } catch (const std::exception& e) {
    // A value the protocol cannot carry: nothing more is sent, and the page stays for a correction.
    AfxMessageBox(CString(e.what()), MB_OK | MB_ICONEXCLAMATION);
    return FALSE;
  }
  std::string domain;
  // Reached only when no request threw, and skipped if no domain is found for the user; the page
  // is applied in either case.
  if (PresenceDomain(UserId(), domain)) APL_DbSyncSend(1, domain.c_str());
  return Vo::WizardPage::OnApply();
}
