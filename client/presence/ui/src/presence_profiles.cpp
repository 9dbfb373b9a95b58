/*
 * Holds the control handling shared by several presence pages, the wizard page that edits one set
 * of values per presence state, and the dialog that creates a new state. Combo and list rows carry
 * no data of their own: m_stateKeys, m_numberValues and m_busyValues run parallel to them and are
 * looked up by row index. Selecting a list row leads through OnItemChanged to ShowSelected, which
 * collects the shown values, has SwitchProfile save them for the old row and load the new one, and
 * fills the controls again. m_current is the row whose values are shown, or -1 when nothing shown
 * may be saved, so it has to be -1 whenever the rows and keys are rebuilt.
 */
#include <memory>

#include "../res/presence_ui_res.h"
#include "client_framework/login_state.h"
#include "client_presence/presence_choices.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_pages.h"
#include "dba/cursors.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "tpxclient/tpx_dbsync.h"

namespace {

// Posted, not sent, so that the selection is put back only after the list control has returned
// from its own change notification.
constexpr UINT kRestoreSelection = WM_APP + 17;

// This state implies busy: ShowSelected shows "<YES>" for it whatever is stored, and SelectBusy
// locks the combo.
bool IsDoNotDisturb(const std::string& key) { return key == "@DONTDISTURB"; }


CString ProfileText(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

// Closes the cursor on every way out of the scope. unique_ptr skips the deleter for a null
// pointer, so a search that finds nothing needs no special case.
struct MultiCursorClose {
  void operator()(DBA_MultiValueCursor* cursor) const { DBA_DCorrelCloseMultiEntry(cursor); }
};

}  // namespace

// ---- CGuiPresence: fields, numbers, busy settings and profile switches

void CGuiPresence::SetFieldCaptions(CWnd& window) {
  const std::string language = presence_ui::DirectoryLanguage();
  const std::pair<int, const char*> labels[] = {{IDC_PROFILE_COMMENT_LABEL, "FLD_COMMENT"},
                                                {IDC_PROFILE_PRIVCOM_LABEL, "FLD_PRIV_COMMENT"},
                                                {IDC_PROFILE_BUSY_LABEL, "FLD_BUSY"},
                                                {IDC_PROFILE_LOCATION_LABEL, "FLD_LOCATION"},
                                                {IDC_PROFILE_PHONE_LABEL, "FLD_PHONENR"},
                                                {IDC_PROFILE_DIVERSION_LABEL, "FLD_DIVERSION"}};
  for (auto [id, name] : labels) {
    std::string text;
    PresenceText(name, text, 64, language.c_str());
    window.SetDlgItemText(id, CString(text.c_str()));
  }
}

// Fills both number combos from one list. The lambda appends to the value list and to both combos
// together, so row i means m_numberValues[i] in either of them. This holds only for unsorted
// combos, because a sorted one would place captions away from their values.
void CGuiPresence::FillPhoneChoices() {
  m_numberValues.clear();
  m_phoneCombo.ResetContent();
  m_diversionCombo.ResetContent();
  const std::string language = presence_ui::DirectoryLanguage(), domain = SystemName();
  auto add = [this](const std::string& value, const std::string& caption) {
    m_numberValues.push_back(value);
    m_phoneCombo.AddString(CString(caption.c_str()));
    m_diversionCombo.AddString(CString(caption.c_str()));
  };
  for (const char* key : {"PHONE", "VOICE", "PRIVTEL", "GSM", "SMS"}) {
    if (!HasSystemMask(key)) continue;
    const std::string caption = presence_ui::FieldDescription(key, language) + "#";
    std::string number;
    // The value kept is a reference to the key, not the number itself: a GSM entry is stored as
    // "ZVK:GSM", while the number appears only in the caption.
    if (presence_ui::ReadValue(domain, "USER", UserId(), key, number))
      add(std::string("ZVK:") + key, caption + ": " + client::LocalizeNumberForUser(number));
    if (!DBA_IsMultiKey(key, "USER")) continue;
    T_CORREL record{};
    std::unique_ptr<DBA_MultiValueCursor, MultiCursorClose> cursor(
        DBA_DCorrelFirstMultiEntry(domain.c_str(), "USER", UserId().c_str(), key, &record, nullptr, false));
    // The first call has already filled the record, so the body runs before the cursor moves on. A
    // null cursor skips the loop.
    for (bool more = cursor != nullptr; more; more = DBA_DCorrelNextMultiEntry(cursor.get(), &record, nullptr)) {
      const std::string name = record.keyname;
      // The part from the last dot on tells entries of one key apart. A record named "PHONE.2"
      // gives the value "ZVK:PHONE.2" and a caption ending in "#.2: " and the number; a name
      // without a dot adds no suffix.
      const auto dot = name.rfind('.');
      add("ZVK:" + name, caption + (dot == std::string::npos ? std::string() : name.substr(dot)) + ": " +
                             client::LocalizeNumberForUser(record.keyvalue));
    }
  }
}

void CGuiPresence::FillBusyCombo() {
  PresenceChoices choices;
  FillBusyChoices(UserId(), choices);
  m_busyValues = choices.values;
  m_busyCombo.ResetContent();
  for (const std::string& caption : choices.captions) m_busyCombo.AddString(CString(caption.c_str()));
}

// A picked row yields its stored value, often a "ZVK:" reference, never its caption. Without a
// row, GetCurSel gives -1 and the typed text is returned as it stands.
std::string CGuiPresence::GetNumberChoice(CComboBox& combo) const {
  const int i = combo.GetCurSel();
  if (i >= 0 && static_cast<std::size_t>(i) < m_numberValues.size()) return m_numberValues[static_cast<std::size_t>(i)];
  CString text;
  combo.GetWindowText(text);
  return CStringA(text).GetString();
}

// No selection counts as not busy, so callers always get a value they can store.
std::string CGuiPresence::GetBusyChoice() const {
  const int i = m_busyCombo.GetCurSel();
  return i >= 0 && static_cast<std::size_t>(i) < m_busyValues.size() ? m_busyValues[static_cast<std::size_t>(i)]
                                                                      : std::string("<NO>");
}

// Shows a stored value by its row if there is one, otherwise as free text. m_number takes the
// value whichever combo is passed, so code that needs the phone number there must read it before
// the diversion is selected.
void CGuiPresence::SelectNumber(const std::string& value, CComboBox& combo) {
  m_number = value;
  for (std::size_t i = 0; i < m_numberValues.size(); ++i)
    if (m_numberValues[i] == value) {
      combo.SetCurSel(static_cast<int>(i));
      return;
    }
  // The selection is cleared first because SetCurSel(-1) also empties the edit field and would
  // wipe a text set before it. A "ZVK:" reference without a row is shown as empty, since it is not
  // a number the user could read.
  combo.SetCurSel(-1);
  combo.SetWindowText(value.rfind("ZVK:", 0) == 0 ? CString() : CString(value.c_str()));
}

// A value that is not in the list leaves the selection as it was and the combo enabled, even for
// the do-not-disturb state.
void CGuiPresence::SelectBusy(const std::string& busy, const std::string& stateKey) {
  for (std::size_t i = 0; i < m_busyValues.size(); ++i)
    if (m_busyValues[i] == busy) {
      m_busyCombo.SetCurSel(static_cast<int>(i));
      m_busyCombo.EnableWindow(!IsDoNotDisturb(stateKey));
      return;
    }
  m_busyCombo.EnableWindow(TRUE);
}

// Saves the fields for row current, then loads those of row next. Passing next as -1 only saves,
// passing current as -1 only loads, and equal rows do neither. It returns false only when a write
// failed; current and fields are then unchanged, so the caller can keep the user's input.
bool CGuiPresence::SwitchProfile(int next, int& current, ProfileFields& fields) {
  std::string diversion = client::NormalizeNumberForUser(fields.diversion);
  // If conversion yields nothing, the entered text is stored instead of being lost.
  if (diversion.empty()) diversion = fields.diversion;
  if (current >= 0 && next != current && static_cast<std::size_t>(current) < m_stateKeys.size()) {
    const std::string& key = m_stateKeys[static_cast<std::size_t>(current)];
    const std::pair<const char*, const std::string*> values[] = {
        {"COMMENT", &fields.comment}, {"PRIV_COMMENT", &fields.privateComment}, {"PHONENR", &fields.phone},
        {"BUSY", &fields.busy},       {"LOCATION", &fields.location},           {"DIVERSION", &diversion}};
    bool changed = false, failed = false;
    // A failed write does not stop the loop, so the other fields still get stored. Only the result
    // 2 leaves changed unset: results 2, 2, 1, 2, 2, 2 lead to one synchronisation, six times 2 to
    // none. A 0 sets both flags, so the synchronisation also runs before the error is reported.
    for (auto [field, value] : values) {
      const int written = WriteProfileField(UserId(), key, field, *value);
      failed = failed || written == 0;
      changed = changed || written != 2;
    }
    if (changed) {
      const HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
      std::string domain;
      if (PresenceDomain(UserId(), domain)) APL_DbSyncCall(1, domain.c_str());
      SetCursor(previous);
    }
    if (failed) {
      AfxMessageBox(ProfileText(IDS_PROFILE_WRITE_FAILED), MB_OK | MB_ICONEXCLAMATION);
      return false;
    }
  }
  // There is nothing to load here, and fields keeps what the caller passed in. OnAdd relies on
  // this with -1 to save and leave no current row.
  if (next == current || next < 0 || static_cast<std::size_t>(next) >= m_stateKeys.size()) {
    current = next;
    return true;
  }
  // Clearing first makes a field without a stored entry appear empty instead of keeping the
  // previous profile's value.
  fields = {};
  T_CORREL cursor{};
  std::string field, text;
  const std::string& key = m_stateKeys[static_cast<std::size_t>(next)];
  while (NextProfileField(UserId(), key, field, &text, 4097, cursor)) {
    if (field == "COMMENT") fields.comment = text;
    else if (field == "PRIV_COMMENT") fields.privateComment = text;
    else if (field == "PHONENR") fields.phone = text;
    else if (field == "BUSY") fields.busy = text;
    else if (field == "LOCATION") fields.location = text;
    else if (field == "DIVERSION") {
      // Reverses the conversion done when saving, with the same fallback to the raw text.
      fields.diversion = client::LocalizeNumberForUser(text);
      if (fields.diversion.empty()) fields.diversion = text;
    }
  }
  current = next;
  return true;
}

// Only the texts travel with UpdateData. The number and busy combos are merely bound here, so
// their values go through the Select and Get methods instead. The first exchange, made by the base
// OnInitDialog, does the binding, and the combos cannot be used before it.
void CGuiPresence::ExchangeFields(CDataExchange* pDX) {
  DDX_Text(pDX, IDC_PROFILE_COMMENT, m_comment);
  DDV_MaxChars(pDX, m_comment, 252);
  DDX_Text(pDX, IDC_PROFILE_PRIVCOM, m_privateComment);
  DDV_MaxChars(pDX, m_privateComment, 189);
  DDX_CBString(pDX, IDC_PROFILE_LOCATION, m_location);
  DDV_MaxChars(pDX, m_location, 63);
  DDX_Control(pDX, IDC_PROFILE_DIVERSION, m_diversionCombo);
  DDX_Control(pDX, IDC_PROFILE_PHONE, m_phoneCombo);
  DDX_Control(pDX, IDC_PROFILE_BUSY, m_busyCombo);
}

// Texts come from the members and are current only after UpdateData(TRUE), whereas the combos are
// read directly. The order of the values must match the order of the members in ProfileFields.
CGuiPresence::ProfileFields CGuiPresence::ShownFields() {
  return {presence_ui::Narrow(m_comment),  presence_ui::Narrow(m_privateComment), GetNumberChoice(m_phoneCombo),
          GetBusyChoice(),                 presence_ui::Narrow(m_location),       GetNumberChoice(m_diversionCombo)};
}

// Changes the members only; the controls follow with the next UpdateData(FALSE).
void CGuiPresence::TakeTexts(const ProfileFields& fields) {
  m_comment = fields.comment.c_str();
  m_privateComment = fields.privateComment.c_str();
  m_location = fields.location.c_str();
}

// ---- CDlgPresenceProfiles

BEGIN_MESSAGE_MAP(CDlgPresenceProfiles, Vo::WizardPage)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_PROFILE_LIST, OnItemChanged)
  ON_BN_CLICKED(IDC_PROFILE_REMOVE, OnRemove)
  ON_BN_CLICKED(IDC_PROFILE_ADD, OnAdd)
  ON_MESSAGE(kRestoreSelection, OnRestoreSelection)
END_MESSAGE_MAP()

CDlgPresenceProfiles::CDlgPresenceProfiles(ClientUserPresence* presence)
    : Vo::WizardPage(IDD_PRESENCE_PROFILES, 0, 0, IDS_PROFILE_SUBTITLE), CGuiPresence(presence) {
  InitCommonControls();
}

void CDlgPresenceProfiles::DoDataExchange(CDataExchange* pDX) {
  Vo::WizardPage::DoDataExchange(pDX);
  ExchangeFields(pDX);
  DDX_Control(pDX, IDC_PROFILE_LIST, m_list);
}

BOOL CDlgPresenceProfiles::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  presence_ui::AnchorControls(
      *this, {{IDC_PROFILE_COMMENT, wnd_align::kStretchWidth}, {IDC_PROFILE_PRIVCOM, wnd_align::kStretchWidth}});
  SetFieldCaptions(*this);
  T_CORREL cursor{};
  std::string location;
  while (NextLocation(UserId(), location, 127, cursor))
    static_cast<CComboBox*>(GetDlgItem(IDC_PROFILE_LOCATION))->AddString(CString(location.c_str()));
  m_list.SetExtendedStyle(m_list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
  CRect client;
  m_list.GetClientRect(&client);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, client.Width() - 4);
  // Must precede the first selection: with no current row, Select(0) loads a profile without first
  // saving the still empty controls over one.
  m_current = -1;
  FillBusyCombo();
  FillStateChoices(&m_stateKeys, nullptr, &m_list, true, false);
  FillPhoneChoices();
  // Comes last because it raises the item notification, which already needs the keys and the
  // filled combos.
  Select(0);
  return TRUE;
}

int CDlgPresenceProfiles::Selected() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

// Setting the state makes the list notify the page, so ShowSelected runs inside this call unless
// m_restoring is set. A negative index, as from an empty list, does nothing.
void CDlgPresenceProfiles::Select(int index) {
  if (index >= 0) m_list.SetItemState(index, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
}

// Moving from row 0 to row 1 reports both rows; the deselection of row 0 is ignored and only the
// selection of row 1 is handled.
void CDlgPresenceProfiles::OnItemChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  const auto* change = reinterpret_cast<const NMLISTVIEW*>(header);
  // One handling per move: when an item becomes selected.
  if (m_restoring || !(change->uChanged & LVIF_STATE) || !(change->uNewState & LVIS_SELECTED) ||
      (change->uOldState & LVIS_SELECTED))
    return;
  ShowSelected();
}

// When this runs, the list already stands on the new row while m_current and the controls still
// belong to the old one. The shown values therefore have to be collected before SwitchProfile
// replaces them.
bool CDlgPresenceProfiles::ShowSelected() {
  UpdateData(TRUE);
  ProfileFields fields = ShownFields();
  const int b = Selected();
  const std::string key = b >= 0 && static_cast<std::size_t>(b) < m_stateKeys.size()
                              ? m_stateKeys[static_cast<std::size_t>(b)]
                              : std::string();
  if (b >= 0) GetDlgItem(IDC_PROFILE_REMOVE)->EnableWindow(!IsPredefinedState(key));
  if (!SwitchProfile(b, m_current, fields)) {
    // The unsaved values stay with their profile: back to it once the list has finished moving.
    PostMessage(kRestoreSelection);
    return false;
  }
  if (IsDoNotDisturb(key)) fields.busy = "<YES>";
  TakeTexts(fields);
  UpdateData(FALSE);
  SelectBusy(fields.busy, key);
  SelectNumber(fields.phone, m_phoneCombo);
  if (m_presence->GetProperties().HasDiversionError())
    m_diversionCombo.EnableWindow(FALSE);
  else
    SelectNumber(fields.diversion, m_diversionCombo);
  return true;
}

// With m_restoring set, the reselection does not reach ShowSelected. Otherwise the failed save
// would be tried again and the unsaved input could be replaced by stored values.
LRESULT CDlgPresenceProfiles::OnRestoreSelection(WPARAM, LPARAM) {
  m_restoring = true;
  const int b = Selected();
  if (b >= 0) m_list.SetItemState(b, 0, LVIS_SELECTED);
  Select(m_current);
  m_restoring = false;
  return 0;
}

void CDlgPresenceProfiles::OnRemove() {
  const int b = Selected();
  if (b < 0 || static_cast<std::size_t>(b) >= m_stateKeys.size()) return;
  const std::string key = m_stateKeys[static_cast<std::size_t>(b)];
  // The profile of the state now in force is not deleted; the user is told its display name, or
  // its key if it has none.
  if (key == m_presence->GetProperties().GetStateName(2)) {
    std::string shown = m_presence->GetStateDisplayName(2, presence_ui::DirectoryLanguage().c_str());
    if (shown.empty()) shown = key;
    CString text;
    text.Format(ProfileText(IDS_PROFILE_IS_CURRENT), CString(shown.c_str()).GetString());
    AfxMessageBox(text, MB_OK);
    return;
  }
  if (!DeleteProfile(UserId(), key)) {
    AfxMessageBox(ProfileText(IDS_PROFILE_WRITE_FAILED), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // Without this, the next selection would save the deleted profile's values under another key:
  // after removing row 1 of A, B, C, index 1 means C.
  m_current = -1;
  m_stateKeys.erase(m_stateKeys.begin() + b);
  std::string domain;
  if (PresenceDomain(UserId(), domain)) APL_DbSyncSend(1, domain.c_str());
  m_list.DeleteItem(b);
  // The row that moved up is selected, or the new last one: removing row 2 of 3 selects row 1. An
  // empty list gives -1, which Select ignores.
  Select(b < m_list.GetItemCount() ? b : m_list.GetItemCount() - 1);
}

void CDlgPresenceProfiles::OnAdd() {
  CDlgNewPresenceProfileName dialog(m_presence.Get(), this);
  if (dialog.DoModal() != IDOK) return;
  // The shown values belong to the current profile: save them before the list is built again.
  UpdateData(TRUE);
  ProfileFields fields = ShownFields();
  // Saves without loading and leaves m_current at -1, so selecting row 0 below does not write
  // again. If saving fails, the list and the input stay as they are.
  if (!SwitchProfile(-1, m_current, fields)) return;
  FillStateChoices(&m_stateKeys, nullptr, &m_list, true, false);
  m_current = -1;
  Select(0);
}

BOOL CDlgPresenceProfiles::OnApply() {
  const int count = m_list.GetItemCount();
  if (count > 0) {
    // Values are saved when their row is left, so applying moves on by one row and wraps at the
    // end: of 3 rows, row 0 leads to 1 and row 2 to 0.
    const int next = m_current < 0 || m_current + 1 >= count ? 0 : m_current + 1;
    if (next != Selected()) Select(next);
    else if (!ShowSelected()) return FALSE;
  }
  // Select returns no result, so failure is seen from the rows: the list is already on the new one
  // while m_current still names the old. The posted restore has not run at this point.
  if (Selected() != m_current) return FALSE;  // a save failed: the values wait for another try
  return Vo::WizardPage::OnApply();
}

// ---- CDlgNewPresenceProfileName

CDlgNewPresenceProfileName::CDlgNewPresenceProfileName(ClientUserPresence* presence, CWnd* parent)
    : CDialog(IDD_PRESENCE_NEW_PROFILE, parent), CGuiPresence(presence) {
  // Registers the extended combo box class before the dialog window is created, since creation
  // fails if a template names an unknown class.
  const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_USEREX_CLASSES};
  InitCommonControlsEx(&icc);
}

void CDlgNewPresenceProfileName::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_NEW_PROFILE_NAME, m_name);
  DDV_MaxChars(pDX, m_name, 63);
  DDX_Control(pDX, IDC_PRESENCE_STATE, m_stateCombo);
}

BOOL CDlgNewPresenceProfileName::OnInitDialog() {
  CDialog::OnInitDialog();
  FillStateChoices(&m_stateKeys, &m_stateCombo, nullptr, false, true);
  m_stateCombo.SetCurSel(0);
  return TRUE;
}

// Creates the profile while the dialog is still open, so a name that is too long or a failed write
// leaves the input in place for another try. The synchronisation finishes before OnAdd rebuilds
// its list. Without a valid state row the dialog closes and creates nothing.
void CDlgNewPresenceProfileName::OnOK() {
  if (!UpdateData(TRUE)) return;
  const int i = m_stateCombo.GetCurSel();
  if (i >= 0 && static_cast<std::size_t>(i) < m_stateKeys.size()) {
    std::string key;
    if (!CreateProfile(UserId(), m_stateKeys[static_cast<std::size_t>(i)], presence_ui::Narrow(m_name), &key)) {
      AfxMessageBox(ProfileText(IDS_PROFILE_WRITE_FAILED), MB_OK | MB_ICONEXCLAMATION);
      return;
    }
    std::string domain;
    if (PresenceDomain(UserId(), domain)) APL_DbSyncCall(1, domain.c_str());
  }
  CDialog::OnOK();
}
