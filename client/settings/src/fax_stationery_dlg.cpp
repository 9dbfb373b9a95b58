/*
 * Lets a user choose, preview, create, change and remove fax stationery definitions, and manage
 * the stationery files. A definition is a directory object of class FAXDEF2 with three values: key
 * 0 holds its display name, key 1 the first-page file, key 2 the file for the following pages.
 * CDlgFaxDefinitions lists the definitions below a row 0 that stands for no stationery, and opens
 * CDlgFaxDefinitionsEdit to create or change one. A changed definition is written to the directory
 * first, then the sync callback runs, then the list is read again. CDlgFaxlogos works on a
 * DistribFolder, using its list row as the file index.
 */
#include "client_settings/fax_stationery_dlg.h"

#include <utility>

#include "../res/settings_res.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "directory/dba_object.h"
#include "directory/session.h"
#include "settings_controls.h"
#include "settings_text.h"
#include "uicommon/message_box.h"

namespace {

using settings_text::Ansi;
using settings_text::LoadText;
using settings_text::Wide;

constexpr char kClass[] = "FAXDEF2";
constexpr char kNoStationery[] = "NOLOGO";
// OnOK gives its buffer one byte more than this, so a class value of full length still ends in a
// zero.
constexpr std::size_t kClassValueLength = 8;
constexpr int kMaxName = 63;

std::string SystemDomain() { return directory::SystemDatabase(); }

// The class value of the definition named `name` in the directory ("" when none).
std::string FindDefinition(const std::string& name) {
  char classValue[dba::kClassValueSize] = {};
  T_CORREL record{};
  const std::string domain = SystemDomain();
  // The search goes by the value under key "0", the display name, and yields the class value of
  // the object that holds it.
  return DBA_DCorrelFindObjectA(domain.c_str(), kClass, "0", name.c_str(), classValue, &record, 1) ? classValue
                                                                                                : std::string();
}

// A path without a slash gives an empty string: "a/b/c.x" yields "c.x", but "c.x" yields "". OnOK
// in the edit dialog uses the empty result to notice a file name it cannot store.
std::string LastComponent(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(slash + 1);
}

}  // namespace

// Returns pairs of display name and class value. The first pair is the localized "no stationery"
// text with NOLOGO, so the result is not empty even when the directory holds no definition, and
// callers can treat row 0 as special.
std::vector<std::pair<std::string, std::string>> ReadFaxDefinitions() {
  std::vector<std::pair<std::string, std::string>> out{{Ansi(LoadText(IDS_NO_FAX_STATIONERY)), kNoStationery}};
  const std::string domain = SystemDomain();
  char classValue[dba::kClassValueSize] = {};
  char value[dba::kValueSize] = {};
  T_CORREL record{};
  std::uint32_t last = 0;
  while (DBA_DCorrelFindNextObjectA(domain.c_str(), kClass, classValue, "0", value, &record, 1)) {
    // The record carries the position from one call to the next. An id of zero, or the same id
    // twice running, means the search made no progress; without this test the loop could go on
    // forever.
    if (record.a_id == 0 || record.a_id == last) break;
    last = record.a_id;
    out.emplace_back(value, classValue);
  }
  return out;
}

// ---- CDlgFaxDefinitions

BEGIN_MESSAGE_MAP(CDlgFaxDefinitions, CPropertyPage)
  ON_BN_CLICKED(IDC_FAXDEF_SET_DEFAULT, OnSetDefault)
  ON_BN_CLICKED(IDC_FAXDEF_NEW, OnNew)
  ON_BN_CLICKED(IDC_FAXDEF_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_FAXDEF_REMOVE, OnRemove)
END_MESSAGE_MAP()

CDlgFaxDefinitions::CDlgFaxDefinitions(FaxStationeryServices& services)
    : CPropertyPage(IDD_FAX_DEFINITIONS), m_services(services) {}

CDlgFaxDefinitions::~CDlgFaxDefinitions() = default;

// The tabs have to exist before a row is selected: selecting row 0 raises LVN_ITEMCHANGED, and
// Preview then asks the tab control which page to show.
BOOL CDlgFaxDefinitions::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  // The placeholder stays hidden and serves just for its rectangle, which Preview reads to place
  // the preview window.
  GetDlgItem(IDC_FAXDEF_PREVIEW_AREA)->ShowWindow(SW_HIDE);
  m_tabs.SubclassDlgItem(IDC_FAXDEF_TABS, this);
  m_tabs.InsertItem(0, LoadText(IDS_FIRST_PAGE));
  m_tabs.InsertItem(1, LoadText(IDS_NEXT_PAGES));
  m_list.SubclassDlgItem(IDC_FAXDEF_LIST, this);
  CRect r;
  m_list.GetClientRect(&r);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, r.Width() - 4);
  // Stands in when the caller supplies no default, so the code below reads an empty name instead
  // of testing the pointer again.
  const std::pair<std::string, std::string> none;
  const auto& current = m_services.defaultDefinition ? *m_services.defaultDefinition : none;
  m_remembered = current.first;
  SetDlgItemText(IDC_FAXDEF_DEFAULT_NAME, current.first.empty() ? LoadText(IDS_NO_FAX_STATIONERY) : Wide(current.first));
  Reload();
  m_list.SetItemState(0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  UpdateButtons();
  return TRUE;
}

// Rows are inserted in the order of m_definitions, and OnEdit uses a row number as an index into
// it, so the two have to be refilled together. Emptying the list also drops the selection; callers
// that need one must set it again.
void CDlgFaxDefinitions::Reload() {
  m_definitions = ReadFaxDefinitions();
  m_list.DeleteAllItems();
  for (std::size_t i = 0; i < m_definitions.size(); ++i)
    m_list.InsertItem(static_cast<int>(i), Wide(m_definitions[i].first));
}

int CDlgFaxDefinitions::Selected() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

// The first entry with the name wins when two definitions share it. The text of row 0 would yield
// NOLOGO, which is why callers deal with row 0 before asking.
std::string CDlgFaxDefinitions::ClassValueOf(const std::string& name) const {
  for (const auto& [shown, classValue] : m_definitions)
    if (shown == name) return classValue;
  return {};
}

void CDlgFaxDefinitions::UpdateButtons() {
  const int row = Selected();
  // Row 0 is the "no stationery" entry and -1 means no selection, so editing and removing start at
  // row 1.
  const bool editable = m_services.editLogo && m_list.GetItemCount() > 1 && row > 0;
  GetDlgItem(IDC_FAXDEF_EDIT)->EnableWindow(editable);
  GetDlgItem(IDC_FAXDEF_REMOVE)->EnableWindow(editable);
  // A definition must name at least one file, so New stays disabled while there is none to choose
  // from.
  const bool haveFiles = m_services.files && !m_services.files().empty();
  GetDlgItem(IDC_FAXDEF_NEW)->EnableWindow(m_services.editLogo && haveFiles);
}

BOOL CDlgFaxDefinitions::OnSetActive() {
  // The file list is asked for again on each activation, so New follows its current content.
  if (m_hWnd) UpdateButtons();
  return CPropertyPage::OnSetActive();
}

BOOL CDlgFaxDefinitions::OnKillActive() {
  ClosePreview();
  return CPropertyPage::OnKillActive();
}

void CDlgFaxDefinitions::ClosePreview() { settings_controls::CloseWindow(m_preview); }

// Shows the file that the selected definition names for the page of the current tab. With row 0,
// an empty value or a file not in the listing, the old preview is closed and no new one opens.
void CDlgFaxDefinitions::Preview() {
  const int row = Selected();
  if (row < 0) return;
  BeginWaitCursor();
  // Has to come before the search: m_preview is assigned below just when a file matches, and is
  // then tested to decide whether there is a window to place.
  ClosePreview();
  const std::string name = Ansi(m_list.GetItemText(row, 0));
  const std::string classValue = row == 0 ? std::string() : ClassValueOf(name);
  std::string file;
  // Tab index plus one is the directory key: tab 0 reads key "1", the first page, and tab 1 reads
  // key "2", the following pages.
  const std::string key = std::to_string(m_tabs.GetCurSel() + 1);
  if (!classValue.empty() && m_services.openPreview &&
      directory::ReadObjectValue(SystemDomain(), kClass, classValue, key.c_str(), file) && !file.empty()) {
    // The stationery folder is the one of the listing: its files' server paths end in the name.
    if (m_services.files)
      for (const StationeryFile& f : m_services.files())
        if (LastComponent(f.serverName) == file) {
          m_preview = m_services.openPreview(this, f.serverName);
          break;
        }
    if (m_preview) {
      CRect area;
      // GetWindowRect answers in screen coordinates, while MoveWindow on a child window expects
      // those of its parent's client area, hence the conversion.
      GetDlgItem(IDC_FAXDEF_PREVIEW_AREA)->GetWindowRect(&area);
      ScreenToClient(&area);
      m_preview->MoveWindow(&area);
      m_preview->ShowWindow(SW_SHOW);
    }
  }
  EndWaitCursor();
}

BOOL CDlgFaxDefinitions::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_FAXDEF_LIST && header->code == LVN_ITEMCHANGED) {
    const auto* change = reinterpret_cast<const NMLISTVIEW*>(lParam);
    // Moving from row 1 to row 2 sends one change for the row losing the selection and one for the
    // row gaining it. Reacting to the second alone avoids opening the preview twice.
    if ((change->uChanged & LVIF_STATE) && (change->uNewState & LVIS_SELECTED)) {
      UpdateButtons();
      Preview();
    }
    return TRUE;
  }
  if (header->idFrom == IDC_FAXDEF_TABS && header->code == TCN_SELCHANGE) {
    Preview();
    return TRUE;
  }
  return CPropertyPage::OnNotify(wParam, lParam, pResult);
}

// Stores the class value, not the name, in the user's FAXSTATIONARY entry, so the default still
// points to the definition after it is renamed. The shared default and the shown name change only
// once the write has succeeded.
void CDlgFaxDefinitions::OnSetDefault() {
  const int row = Selected();
  if (row < 0) return;
  const CString text = m_list.GetItemText(row, 0);
  const std::string correl = directory::DatabaseOfIndex(0);
  const char* domain = correl.empty() ? nullptr : correl.c_str();
  if (row > 0) {
    const std::string name = Ansi(text);
    // Asks the directory again instead of using m_definitions, so a definition removed since the
    // list was read ends the method without a write.
    const std::string classValue = FindDefinition(name);
    if (classValue.empty()) return;
    if (!DBA_DCorrelWriteEntryA(domain, "USER", m_services.user.c_str(), "FAXSTATIONARY", classValue.c_str())) {
      ShowMessageBoxId(m_hWnd, IDS_FAXDEF_DEFAULT_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONWARNING);
      return;
    }
    m_remembered = name;
    if (m_services.defaultDefinition) *m_services.defaultDefinition = {name, classValue};
  } else {
    // No stationery: whatever was the default before, the user's record names none afterwards.
    if (!DBA_DCorrelWriteEntryA(domain, "USER", m_services.user.c_str(), "FAXSTATIONARY", "")) {
      ShowMessageBoxId(m_hWnd, IDS_FAXDEF_DEFAULT_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONWARNING);
      return;
    }
    m_remembered.clear();
    if (m_services.defaultDefinition) *m_services.defaultDefinition = {};
  }
  SetDlgItemText(IDC_FAXDEF_DEFAULT_NAME, text);
  if (m_services.syncCorrel) m_services.syncCorrel();
}

// An empty class value tells the edit dialog to create a definition. The reload drops the
// selection, so UpdateButtons then disables Edit and Remove.
void CDlgFaxDefinitions::OnNew() {
  CDlgFaxDefinitionsEdit edit(m_services, {}, {}, this);
  if (edit.DoModal() == IDOK && !edit.Name().IsEmpty()) Reload();
  UpdateButtons();
}

void CDlgFaxDefinitions::OnEdit() {
  const int row = Selected();
  // Covers both no selection (-1) and the "no stationery" row (0).
  if (row <= 0) return;
  const CString name = m_list.GetItemText(row, 0);
  const std::string classValue = ClassValueOf(Ansi(name));
  if (classValue.empty()) {
    ShowMessageBoxId(m_hWnd, IDS_FAXDEF_UNREADABLE, IDS_CAPTION_ERROR, MB_OK);
    return;
  }
  CDlgFaxDefinitionsEdit edit(m_services, classValue, name, this);
  if (edit.DoModal() == IDOK) {
    Reload();
    // The name may have been changed in the dialog but the class value stays, so the row is found
    // again by class value.
    for (int i = 0; i < m_list.GetItemCount(); ++i)
      if (m_definitions[static_cast<std::size_t>(i)].second == classValue)
        m_list.SetItemState(i, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  }
  Preview();
}

void CDlgFaxDefinitions::OnRemove() {
  const int row = Selected();
  if (row <= 0) return;
  const std::string classValue = FindDefinition(Ansi(m_list.GetItemText(row, 0)));
  if (classValue.empty()) return;
  const std::string domain = SystemDomain();
  // The three keys make up the whole definition: the name, the first-page file and the file for
  // the following pages.
  for (const char* key : {"0", "1", "2"}) DBA_DCorrelDeleteEntry(domain.c_str(), kClass, classValue.c_str(), key, 1);
  if (m_services.syncCorrelSys) m_services.syncCorrelSys();
  ClosePreview();
  Reload();
  UpdateButtons();
}

// ---- CDlgFaxDefinitionsEdit

BEGIN_MESSAGE_MAP(CDlgFaxDefinitionsEdit, CDialog)
  ON_EN_CHANGE(IDC_FAXDEF_NAME, OnNameChange)
END_MESSAGE_MAP()

CDlgFaxDefinitionsEdit::CDlgFaxDefinitionsEdit(FaxStationeryServices& services, std::string classValue, CString name,
                                               CWnd* parent)
    : CDialog(IDD_FAX_DEFINITION_EDIT, parent),
      m_services(services),
      m_classValue(std::move(classValue)),
      m_strName(std::move(name)) {}

// Both combo boxes get the "none" text first and then the files, so entry 0 means none and entry i
// + 1 means m_files[i]. m_files is kept for the life of the dialog because FileNameOf turns the
// chosen entry back into a file with the same arithmetic.
BOOL CDlgFaxDefinitionsEdit::OnInitDialog() {
  if (m_services.files) m_files = m_services.files();
  SendDlgItemMessage(IDC_FAXDEF_FIRST, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(IDS_NO_FIRST_PAGE).GetString()));
  SendDlgItemMessage(IDC_FAXDEF_NEXT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(IDS_NO_NEXT_PAGES).GetString()));
  for (const StationeryFile& f : m_files)
    for (int id : {IDC_FAXDEF_FIRST, IDC_FAXDEF_NEXT})
      SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(f.displayName).GetString()));
  if (!m_classValue.empty()) {
    // A stored file no longer in the folder leaves the first entry ("none") chosen.
    for (const auto& [key, index] : {std::pair<const char*, int*>{"1", &m_nFirst}, {"2", &m_nNext}}) {
      std::string stored;
      if (!directory::ReadObjectValue(SystemDomain(), kClass, m_classValue, key, stored) || stored.empty()) continue;
      // The directory stores bare file names while the listing has server paths, so last
      // components are compared. A match at m_files[2] selects entry 3.
      for (std::size_t i = 0; i < m_files.size(); ++i)
        if (LastComponent(m_files[i].serverName) == stored) *index = static_cast<int>(i) + 1;
    }
  }
  // The base call runs DoDataExchange, which applies m_nFirst and m_nNext to the combo boxes. It
  // therefore comes after the entries are added and the stored choices looked up; a selection in
  // an empty combo box would not take.
  CDialog::OnInitDialog();
  GetDlgItem(IDC_FAXDEF_NAME)->EnableWindow(m_classValue.empty() || m_services.editLogo);
  GetDlgItem(IDOK)->EnableWindow(!m_strName.IsEmpty());
  // FALSE tells the dialog manager that the focus has been set here; with TRUE it would move it to
  // the first control.
  if (m_classValue.empty()) {
    GetDlgItem(IDC_FAXDEF_NAME)->SetFocus();
    return FALSE;
  }
  return TRUE;
}

void CDlgFaxDefinitionsEdit::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_FAXDEF_NAME, m_strName);
  // DDV_MaxChars must directly follow the DDX call for its field, because a failed check returns
  // the focus to the control exchanged last.
  DDV_MaxChars(pDX, m_strName, kMaxName);
  DDX_CBIndex(pDX, IDC_FAXDEF_FIRST, m_nFirst);
  DDX_CBIndex(pDX, IDC_FAXDEF_NEXT, m_nNext);
}

// Reads the control directly instead of through UpdateData, which would run the validation on
// every keystroke.
void CDlgFaxDefinitionsEdit::OnNameChange() {
  CString name;
  GetDlgItemText(IDC_FAXDEF_NAME, name);
  GetDlgItem(IDOK)->EnableWindow(!name.IsEmpty());
}

// Undoes the offset of the "none" entry: 0 and the no-selection value -1 give an empty string, 1
// gives the name of m_files[0].
std::string CDlgFaxDefinitionsEdit::FileNameOf(int comboIndex) const {
  if (comboIndex <= 0 || comboIndex > static_cast<int>(m_files.size())) return {};
  return LastComponent(m_files[static_cast<std::size_t>(comboIndex - 1)].serverName);
}

// Creates the class value if the definition is new, then writes the three entries. Both pages may
// not be "none" at once.
void CDlgFaxDefinitionsEdit::OnOK() {
  if (!UpdateData(TRUE)) return;
  if (m_nFirst <= 0 && m_nNext <= 0) {
    ShowMessageBoxId(m_hWnd, IDS_FAXDEF_NEED_ONE, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    return;
  }
  BeginWaitCursor();
  const std::string domain = SystemDomain();
  const std::string name = Ansi(m_strName);
  // An existing definition keeps its class value, so users whose default refers to it are
  // unaffected by a rename.
  if (m_classValue.empty()) {
    char made[kClassValueLength + 1] = {};
    if (!DBA_DCorrelCreateUniqueValue(domain.c_str(), kClass, name.c_str(), made, kClassValueLength) || !*made) {
      EndWaitCursor();
      ShowMessageBoxId(m_hWnd, IDS_FAXDEF_CREATE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONWARNING);
      ShowMessageBoxId(m_hWnd, IDS_FAXDEF_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONWARNING);
      EndDialog(IDOK);
      return;
    }
    m_classValue = made;
  }
  const std::string first = FileNameOf(m_nFirst), next = FileNameOf(m_nNext);
  // Tells a page left at "none" from a chosen file whose server path yields no name. With m_nFirst
  // at 2 and a path without a slash, first is empty although a file was chosen, so nothing is
  // written.
  const bool named = (m_nFirst <= 0 || !first.empty()) && (m_nNext <= 0 || !next.empty());
  // The first failing write stops the ones after it. A page set to "none" is written as an empty
  // value, which replaces a file stored earlier.
  const bool written = named &&
                       DBA_DCorrelWriteEntryA(domain.c_str(), kClass, m_classValue.c_str(), "0", name.c_str()) &&
                       DBA_DCorrelWriteEntryA(domain.c_str(), kClass, m_classValue.c_str(), "1", first.c_str()) &&
                       DBA_DCorrelWriteEntryA(domain.c_str(), kClass, m_classValue.c_str(), "2", next.c_str());
  EndWaitCursor();
  if (!written)
    ShowMessageBoxId(m_hWnd, IDS_FAXDEF_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONWARNING);
  else if (m_services.syncCorrelSys)
    m_services.syncCorrelSys();
  EndDialog(IDOK);
}

// ---- CDlgFaxlogos

BEGIN_MESSAGE_MAP(CDlgFaxlogos, CPropertyPage)
  ON_BN_CLICKED(IDC_LOGO_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_LOGO_REMOVE, OnRemove)
  ON_BN_CLICKED(IDC_LOGO_NEW, OnNew)
END_MESSAGE_MAP()

CDlgFaxlogos::CDlgFaxlogos(PageStationeryServices& services) : CPropertyPage(IDD_PAGE_STATIONERY), m_services(services) {}

BOOL CDlgFaxlogos::OnInitDialog() {
  CPropertyPage::OnInitDialog();
  GetDlgItem(IDC_LOGO_PREVIEW_AREA)->ShowWindow(SW_HIDE);
  m_list.SubclassDlgItem(IDC_LOGO_LIST, this);
  CRect r;
  m_list.GetClientRect(&r);
  m_list.InsertColumn(0, u"", LVCFMT_LEFT, r.Width() - 4);
  // Row i is file i of the folder. The other methods pass the row straight to the folder, so
  // OnRemove has to delete from both.
  if (client::DistribFolder* folder = m_services.folder)
    for (int i = 0; i < folder->GetFileCount(); ++i) m_list.InsertItem(i, Wide(folder->GetDisplayName(i, true)));
  UpdateButtons();
  return TRUE;
}

int CDlgFaxlogos::Selected() const { return m_list.GetNextItem(-1, LVNI_SELECTED); }

void CDlgFaxlogos::UpdateButtons() {
  const bool editable = m_services.editLogo && Selected() >= 0;
  GetDlgItem(IDC_LOGO_EDIT)->EnableWindow(editable);
  GetDlgItem(IDC_LOGO_REMOVE)->EnableWindow(editable);
  GetDlgItem(IDC_LOGO_NEW)->EnableWindow(m_services.editLogo && m_services.folder != nullptr);
}

BOOL CDlgFaxlogos::OnSetActive() {
  if (m_hWnd) {
    // OnKillActive closed the preview, so the remembered row is forgotten and the selected file is
    // opened again.
    m_previewed = -1;
    Preview();
  }
  return CPropertyPage::OnSetActive();
}

BOOL CDlgFaxlogos::OnKillActive() {
  ClosePreview();
  return CPropertyPage::OnKillActive();
}

void CDlgFaxlogos::ClosePreview() { settings_controls::CloseWindow(m_preview); }

// Needs a local copy of the selected file; the server name and title go along to the preview
// window.
void CDlgFaxlogos::Preview() {
  const int row = Selected();
  client::DistribFolder* folder = m_services.folder;
  if (row < 0 || folder == nullptr || row >= folder->GetFileCount()) return;
  BeginWaitCursor();
  std::string local;
  if (folder->FetchLocalCopy(row, local, true) && m_services.openPreview) {
    ClosePreview();
    m_preview = m_services.openPreview(this, local, folder->GetName(row, true), folder->GetDisplayName(row, true));
    if (m_preview) {
      CRect area;
      GetDlgItem(IDC_LOGO_PREVIEW_AREA)->GetWindowRect(&area);
      ScreenToClient(&area);
      m_preview->MoveWindow(&area);
      m_preview->ShowWindow(SW_SHOW);
    }
  }
  // Remembered even if the copy could not be fetched, so that OnNotify does not fetch again for
  // every further change of the same row.
  m_previewed = row;
  EndWaitCursor();
  UpdateButtons();
}

BOOL CDlgFaxlogos::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_LOGO_LIST && header->code == LVN_ITEMCHANGED) {
    // The list reports focus and selection changes separately; comparing with the row last
    // previewed keeps one click from fetching the file several times.
    if (Selected() != m_previewed) Preview();
    UpdateButtons();
    return TRUE;
  }
  return CPropertyPage::OnNotify(wParam, lParam, pResult);
}

// Closes the whole property sheet, not just this page, once a document has been handed to the
// editor or the attempt is over.
void CDlgFaxlogos::EndSheet() {
  if (CPropertySheet* sheet = GetParentSheet()) sheet->EndDialog(IDCANCEL);
}

void CDlgFaxlogos::OnEdit() {
  const int row = Selected();
  client::DistribFolder* folder = m_services.folder;
  std::string local;
  // The fetch makes sure there is a local file before DetachLocalCopy gives it away.
  if (row < 0 || folder == nullptr || !folder->FetchLocalCopy(row, local, true)) {
    UpdateButtons();
    return;
  }
  ClosePreview();
  // The editor owns the local file from here on: the listing must not delete it.
  local = folder->DetachLocalCopy(row);
  if (m_services.editDocument) m_services.editDocument(local, folder->GetName(row, true), folder->GetDisplayName(row, true));
  EndSheet();
}

void CDlgFaxlogos::OnRemove() {
  const int row = Selected();
  if (row >= 0 && m_services.folder != nullptr && m_services.folder->Delete(row)) {
    ClosePreview();
    m_list.DeleteItem(row);
    // The rows below have moved up: after row 2 is removed, the former row 3 is row 2. With the
    // old number kept, selecting it would look like no change and show no preview.
    m_previewed = -1;
  }
  UpdateButtons();
}

void CDlgFaxlogos::OnNew() {
  CdlgNewFaxlogo dlg(this);
  if (dlg.DoModal() != IDOK) return;
  // The server name is a plain key made from the typed name; the name itself is only the title.
  std::string server;
  const std::string name = Ansi(dlg.m_strName);
  // The empty first argument stands where OnEdit passes a local file: a new document has none yet.
  if (m_services.folder != nullptr && m_services.folder->MakeServerName("LGO", name, server) && m_services.editDocument)
    m_services.editDocument({}, server, name);
  EndSheet();
}

// ---- CdlgNewFaxlogo

BEGIN_MESSAGE_MAP(CdlgNewFaxlogo, CDialog)
  ON_EN_CHANGE(IDC_LOGO_NAME, OnNameChange)
END_MESSAGE_MAP()

CdlgNewFaxlogo::CdlgNewFaxlogo(CWnd* parent) : CDialog(IDD_NEW_STATIONERY, parent) {}

BOOL CdlgNewFaxlogo::OnInitDialog() {
  CDialog::OnInitDialog();
  GetDlgItem(IDOK)->EnableWindow(!m_strName.IsEmpty());
  GetDlgItem(IDC_LOGO_NAME)->SetFocus();
  // The focus was set by hand, and TRUE would let the dialog manager override it.
  return FALSE;
}

void CdlgNewFaxlogo::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_LOGO_NAME, m_strName);
  DDV_MaxChars(pDX, m_strName, kMaxName);
}

void CdlgNewFaxlogo::OnNameChange() {
  CString name;
  GetDlgItemText(IDC_LOGO_NAME, name);
  GetDlgItem(IDOK)->EnableWindow(!name.IsEmpty());
}
