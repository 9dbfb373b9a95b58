// The pages of the configuration sheet and of the first-run wizard: profiles, servers and the
// advanced settings, editing working copies that are written back when a page applies.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "tpxclient/login_profiles.h"
#include "tpxclient/tpx_api.h"
#include "tpxclient/tpx_connection.h"
#include "tpxdialogs/tpx_dialogs.h"
#include "win32/commctrl.h"
#include "win32/imagelist_load.h"
#include "win32/registry.h"
#include "win32/scoped_hkey.h"
#include "win32/sysmetrics.h"

namespace tpxdlg {

// Holds the one set of working copies that the profile and server pages share, and implements
// those pages. The constructors load it, CPropProfile first because CPropServer drops the servers
// named in its hidden set. Button handlers change the copies and the list together and then call
// Modified, and Write saves them when a page is applied or a wizard step leaves it. Rows are tied
// to records by name, not by position. Handlers that open dialogs or load texts first switch to
// the resource module remembered at construction. The advanced page keeps no copies and acts at
// once.
WorkingCopies& Working() {
  static WorkingCopies copies;
  return copies;
}

}  // namespace tpxdlg

namespace {

// Routes a page's messages with the resource module it was made with.
class PageResources {
 public:
  explicit PageResources(HINSTANCE module) : previous_(AfxGetResourceHandle()) { AfxSetResourceHandle(module); }
  ~PageResources() { AfxSetResourceHandle(previous_); }
  PageResources(const PageResources&) = delete;
  PageResources& operator=(const PageResources&) = delete;

 private:
  HINSTANCE previous_;
};

int PageSelectedItem(const CListCtrl& list) { return list.GetNextItem(-1, LVNI_SELECTED); }

void PageSelect(CListCtrl& list, int item) {
  // Callers pass -1 for an empty list, also as the result of min(item, count - 1) after the last
  // row was deleted.
  if (item < 0) return;
  list.SetItemState(item, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
  list.EnsureVisible(item, FALSE);
}

void PageSetUpList(CListCtrl& list) {
  RECT client{};
  list.GetClientRect(&client);
  // Room for a vertical scroll bar and 4 more pixels is left out, so that the column does not
  // bring up a horizontal bar when the list grows. A client width of 300 with a 17-pixel bar gives
  // 279.
  list.InsertColumn(0, tpxdlg::Text(5), LVCFMT_LEFT,
                    client.right - client.left - GetSystemMetrics(SM_CXVSCROLL) - 4);
  list.SetExtendedStyle(list.GetExtendedStyle() | LVS_EX_FULLROWSELECT);
}

void PageEnable(CWnd& page, int id, bool on) { ::EnableWindow(::GetDlgItem(page.m_hWnd, id), on); }

}  // namespace

INT_PTR CDefaultFontPropertySheet::DoModal() {
  // The sheet's own window takes the dialog font when its pages come up (OnInitDialog of each).
  return CPropertySheet::DoModal();
}

// ---- Profile page.

BEGIN_MESSAGE_MAP(CPropProfile, CPropertyPage)
  ON_BN_CLICKED(IDC_TPX_NEW, OnNew)
  ON_BN_CLICKED(IDC_TPX_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_TPX_RENAME, OnRename)
  ON_BN_CLICKED(IDC_TPX_DELETE, OnDelete)
  ON_BN_CLICKED(IDC_TPX_TEST, OnTest)
  ON_BN_CLICKED(IDC_TPX_CHANGE_PASSWORD, OnChangePassword)
  ON_BN_CLICKED(IDC_TPX_DEFAULT, OnDefault)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_TPX_LIST, OnItemChanged)
  ON_NOTIFY(NM_DBLCLK, IDC_TPX_LIST, OnDoubleClick)
  ON_NOTIFY(LVN_ENDLABELEDIT, IDC_TPX_LIST, OnEndLabelEdit)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPropProfile::CPropProfile() : CPropertyPage(IDD_TPX_PROFILES), m_resources(AfxGetResourceHandle()) {
  InitCommonControls();  // the list view of the template
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // Cleared before loading, so that nothing is left from an earlier sheet and the loaded entries
  // are not added to old ones.
  w.profiles.clear();
  w.hidden.clear();
  w.defaultName.clear();
  tpx::getProfileSettings(w.profiles, w.defaultName, w.hidden);
}

BOOL CPropProfile::OnInitDialog() {
  PageResources use(m_resources);
  CPropertyPage::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  if (CWnd* sheet = GetParent()) tpxdlg::ApplyDialogFont(sheet->m_hWnd);
  tpxdlg::AddToolTips(*this, m_tips, {{IDC_TPX_LIST, 10040}, {IDC_TPX_NEW, 10042}, {IDC_TPX_EDIT, 10043},
                                      {IDC_TPX_DELETE, 10044}, {IDC_TPX_DEFAULT, 10041}});
  // m_list only wraps the control that the dialog template created; OnDestroy detaches it again.
  m_list.Attach(::GetDlgItem(m_hWnd, IDC_TPX_LIST));
  PageSetUpList(m_list);
  // The profile pictures (image 1 marks the default profile); the list owns the image list.
  if (HIMAGELIST images = ImageList_LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCEW(1003), 16, 0, RGB(0, 128, 128)))
    ListView_SetImageList(m_list.m_hWnd, images, LVSIL_SMALL);
  // Read before Fill, because selecting the first row sends LVN_ITEMCHANGED, whose handler
  // UpdateButtons already depends on this flag.
  m_editing = tpx::profile_editing();
  Fill();
  CompatibilityValues();
  UpdateButtons();
  WizardButtons();
  return TRUE;
}

// Makes sure that the user's registry has a value for the applet's path under both system folders,
// for example C:\Windows\system32\TpxCfg.cpl and C:\Windows\SysWOW64\TpxCfg.cpl. It is best
// effort: if a key cannot be created it just returns, and the page opens all the same.
void CPropProfile::CompatibilityValues() {
  const char* windir = std::getenv("windir");
  const std::string base = windir ? windir : "";
  const std::string first = base + "\\system32\\TpxCfg.cpl", second = base + "\\SysWOW64\\TpxCfg.cpl";
  win32::ScopedHKey persisted;
  const char* kPersisted =
      "Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Compatibility Assistant\\Persisted";
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kPersisted, 0, KEY_READ, persisted.receive()) == ERROR_SUCCESS) {
    // Without a data buffer the query only tests whether the value exists. Finding the first path
    // is enough to stop, so existing values are not overwritten.
    const LSTATUS found = RegQueryValueExA(persisted.get(), first.c_str(), nullptr, nullptr, nullptr, nullptr);
    if (found == ERROR_SUCCESS) return;
  }
  win32::ScopedHKey version, key;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows NT\\CurrentVersion", 0, nullptr, 0,
                      KEY_ALL_ACCESS, nullptr, version.receive(), nullptr) != ERROR_SUCCESS)
    return;
  // Opened for writing only when the value was missing; creating the key also covers a user
  // profile that does not have it yet.
  if (RegCreateKeyExA(version.get(), "AppCompatFlags\\Compatibility Assistant\\Persisted", 0, nullptr, 0, KEY_ALL_ACCESS,
                      nullptr, key.receive(), nullptr) == ERROR_SUCCESS) {
    const DWORD value = 16;
    for (const std::string& name : {first, second})
      RegSetValueExA(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
}

void CPropProfile::Fill() {
  m_list.DeleteAllItems();
  const tpxdlg::WorkingCopies& w = tpxdlg::Working();
  for (std::size_t i = 0; i < w.profiles.size(); ++i)
    m_list.InsertItem(static_cast<int>(i), tpxdlg::Wide(w.profiles[i].name()),
                      w.profiles[i].name() == w.defaultName ? 1 : 0);
  PageSelect(m_list, w.profiles.empty() ? -1 : 0);
}

void CPropProfile::UpdateImages() {
  const tpxdlg::WorkingCopies& w = tpxdlg::Working();
  for (int i = 0; i < m_list.GetItemCount(); ++i) {
    // Compares the text of the row with the default name, so the pictures come out right whatever
    // the order of the rows. With no default, every row gets image 0.
    const bool isDefault = !w.defaultName.empty() && tpxdlg::Narrow(m_list.GetItemText(i, 0)) == w.defaultName;
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = i;
    item.iImage = isDefault ? 1 : 0;
    m_list.SetItem(&item);
  }
}

int CPropProfile::SelectedItem() const { return PageSelectedItem(m_list); }

// The result points into the working vector, so it goes stale as soon as a profile is added or
// erased. It is null when no row is selected or no profile has the row's name.
tpx::LoginProfile* CPropProfile::SelectedProfile() {
  const int item = SelectedItem();
  if (item < 0) return nullptr;
  const std::string name = tpxdlg::Narrow(m_list.GetItemText(item, 0));
  for (tpx::LoginProfile& p : tpxdlg::Working().profiles)
    if (p.name() == name) return &p;
  return nullptr;
}

void CPropProfile::UpdateButtons() {
  const tpx::LoginProfile* p = SelectedProfile();
  const bool any = p != nullptr;
  PageEnable(*this, IDC_TPX_NEW, m_editing);
  PageEnable(*this, IDC_TPX_EDIT, any && m_editing);
  PageEnable(*this, IDC_TPX_RENAME, any && m_editing);
  PageEnable(*this, IDC_TPX_DELETE, any && m_editing);
  // The test logs in, so it is not offered while the library is in the attached state.
  PageEnable(*this, IDC_TPX_TEST, any && tpx::state() != tpx::kAttached);
  // Offered from two profiles on; with a single one there is nothing to choose between, and OnNew
  // and OnDelete make a lone profile the default themselves.
  PageEnable(*this, IDC_TPX_DEFAULT, any && m_editing && m_list.GetItemCount() > 1);
  // p is read only after any has shown that it is not null. Profiles that use the Windows account
  // have no password to change here.
  PageEnable(*this, IDC_TPX_CHANGE_PASSWORD, any && m_editing && !p->windows_account());
}

void CPropProfile::WizardButtons() {
  CPropertySheet* sheet = GetParentSheet();
  if (!sheet || !sheet->IsWizard()) return;
  // This is the wizard's last page. Finish appears only once there is a profile, so the wizard
  // cannot finish without one.
  sheet->SetWizardButtons(tpxdlg::Working().profiles.empty() ? PSWIZB_BACK : PSWIZB_BACK | PSWIZB_FINISH);
}

void CPropProfile::Modified() {
  m_modified = true;
  SetModified(TRUE);
  UpdateButtons();
  WizardButtons();
}

BOOL CPropProfile::OnSetActive() {
  WizardButtons();
  return CPropertyPage::OnSetActive();
}

bool CPropProfile::Write() {
  if (!m_modified) return true;
  const tpxdlg::WorkingCopies& w = tpxdlg::Working();
  if (!tpx::setProfileSettings(w.profiles, w.defaultName, w.hidden)) return false;
  // Cleared only after a successful save, so a failed one is tried again at the next Apply, Back
  // or Finish.
  m_modified = false;
  return true;
}

BOOL CPropProfile::OnApply() { return Write() ? CPropertyPage::OnApply() : FALSE; }
// -1 keeps the wizard on this page when saving fails, and 0 lets it go back. OnApply and
// OnWizardFinish do the same with FALSE.
LRESULT CPropProfile::OnWizardBack() { return Write() ? 0 : -1; }
BOOL CPropProfile::OnWizardFinish() { return Write() ? TRUE : FALSE; }

void CPropProfile::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CPropProfile::OnDoubleClick(NMHDR*, LRESULT* result) {
  OnEdit();
  *result = 0;
}

void CPropProfile::OnNew() {
  if (!m_editing) return;
  PageResources use(m_resources);
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // A profile has to name a server, so without one the user gets a message instead of a dialog
  // that could not be completed.
  if (w.servers.empty()) {
    AfxMessageBox(tpxdlg::Text(1011).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  // The dialog gets a local profile that joins the working copies only after OK, so Cancel leaves
  // nothing behind.
  tpx::LoginProfile profile;
  CDlgProfile dialog(profile, false, w.profiles, w.servers, this);
  if (dialog.DoModal() != IDOK) return;
  w.profiles.push_back(profile);
  // The first profile becomes the default. This has to come before UpdateImages, since the row is
  // inserted with image 0 and gets its mark there.
  if (w.profiles.size() == 1) w.defaultName = profile.name();
  const int item = m_list.InsertItem(m_list.GetItemCount(), tpxdlg::Wide(profile.name()), 0);
  UpdateImages();
  PageSelect(m_list, item);
  Modified();
}

void CPropProfile::OnEdit() {
  if (!m_editing) return;
  PageResources use(m_resources);
  tpx::LoginProfile* p = SelectedProfile();
  if (!p) return;
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // Edits go to a copy and replace the original only after OK.
  tpx::LoginProfile edited = *p;
  CDlgProfile dialog(edited, true, w.profiles, w.servers, this);
  if (dialog.DoModal() != IDOK) return;
  *p = edited;
  m_list.SetItemText(SelectedItem(), 0, tpxdlg::Wide(edited.name()));
  Modified();
}

void CPropProfile::OnRename() {
  if (!m_editing || SelectedItem() < 0) return;
  // The list needs the keyboard focus for EditLabel to open its edit box; the new name then
  // arrives in OnEndLabelEdit.
  m_list.SetFocus();
  m_list.EditLabel(SelectedItem());
}

void CPropProfile::OnEndLabelEdit(NMHDR* header, LRESULT* result) {
  *result = FALSE;
  auto* info = reinterpret_cast<NMLVDISPINFO*>(header);
  // A null text means that the user cancelled the edit.
  if (!info->item.pszText) return;
  const int item = info->item.iItem;
  const CString old = m_list.GetItemText(item, 0);
  CString fresh(info->item.pszText);
  if (fresh == old) return;
  PageResources use(m_resources);
  for (int i = 0; i < m_list.GetItemCount(); ++i) {
    // Names may not differ only in case. The row itself is left out of the comparison, so Prod can
    // become prod, but not if another row is already called PROD.
    if (i != item && m_list.GetItemText(i, 0).CompareNoCase(fresh) == 0) {
      AfxMessageBox(tpxdlg::Text(1018).GetString(), MB_OK | MB_ICONEXCLAMATION);
      m_list.SetItemText(item, 0, old);
      return;
    }
  }
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  const std::string oldName = tpxdlg::Narrow(old), newName = tpxdlg::Narrow(fresh);
  for (tpx::LoginProfile& p : w.profiles) {
    if (p.name() != oldName) continue;
    p.set_name(newName);
    break;
  }
  // The default is kept by name, so it has to follow the rename or no profile would match it any
  // more.
  if (w.defaultName == oldName) w.defaultName = newName;
  m_list.SetItemText(item, 0, fresh);
  *result = TRUE;
  Modified();
}

void CPropProfile::OnDelete() {
  if (!m_editing) return;
  const int item = SelectedItem();
  if (item < 0) return;
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // The name is taken before the row goes, since both the vector and the default are matched by
  // it.
  const std::string name = tpxdlg::Narrow(m_list.GetItemText(item, 0));
  const auto it = std::find_if(w.profiles.begin(), w.profiles.end(),
                               [&](const tpx::LoginProfile& p) { return p.name() == name; });
  if (it != w.profiles.end()) w.profiles.erase(it);
  if (w.defaultName == name) w.defaultName.clear();
  m_list.DeleteItem(item);
  const int count = m_list.GetItemCount();
  // A profile left alone becomes the default. With A, B and C and B as default, deleting B leaves
  // no default; deleting C as well makes A the default.
  if (count == 1) w.defaultName = tpxdlg::Narrow(m_list.GetItemText(0, 0));
  UpdateImages();
  // Selects the row that moved up, or the new last one: deleting row 2 of three leaves a count of
  // 2, and min(2, 1) selects row 1.
  PageSelect(m_list, std::min(item, count - 1));
  m_list.SetFocus();
  Modified();
}

void CPropProfile::OnDefault() {
  if (!m_editing) return;
  const tpx::LoginProfile* p = SelectedProfile();
  if (!p) return;
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // Works as a toggle: choosing the current default again leaves no default at all.
  w.defaultName = w.defaultName == p->name() ? std::string() : p->name();
  UpdateImages();
  Modified();
}

void CPropProfile::OnTest() {
  PageResources use(m_resources);
  tpx::LoginProfile* p = SelectedProfile();
  if (!p) return;
  // The dialog is given a list of just this profile, named as its own default, so the test cannot
  // wander off to another one.
  const std::vector<tpx::LoginProfile> only{*p};
  CDlgLogin dialog(m_editing, only, p->name(), *p, false, this);
  if (dialog.DoModal() != IDOK) return;
  Modified();
  CString message;
  message.Format(tpxdlg::Text(1103).GetString(), tpxdlg::Wide(p->name()).GetString());
  AfxMessageBox(message.GetString(), MB_OK | MB_ICONINFORMATION);
}

void CPropProfile::OnChangePassword() {
  if (!m_editing) return;
  PageResources use(m_resources);
  tpx::LoginProfile* p = SelectedProfile();
  if (!p) return;
  CDlgPassword dialog(p->server(), p->name(), p->user(), this);
  if (dialog.DoModal() != IDOK) return;
  // A profile without a stored key stays that way; the new password is not saved behind the user's
  // back. Where there is one, it goes to updateProfile at once instead of waiting for Write, so
  // the page is not marked as modified.
  if (p->key() != 0) {
    p->SetKey(dialog.result_key(), dialog.result_text());
    tpx::updateProfile(*p);
  }
}

void CPropProfile::OnDestroy() {
  // Detached before the control is destroyed, so that the wrapper does not hold on to a dead
  // window handle.
  m_list.Detach();
  CPropertyPage::OnDestroy();
}

BOOL CPropProfile::PreTranslateMessage(MSG* msg) {
  PageResources use(m_resources);
  // Mouse messages go to the child controls, so they have to be relayed for the tooltips to
  // appear. The check covers messages that arrive before OnInitDialog has created the tooltip
  // window.
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CPropertyPage::PreTranslateMessage(msg);
}

// ---- Server page.

BEGIN_MESSAGE_MAP(CPropServer, CPropertyPage)
  ON_BN_CLICKED(IDC_TPX_NEW, OnNew)
  ON_BN_CLICKED(IDC_TPX_EDIT, OnEdit)
  ON_BN_CLICKED(IDC_TPX_HIDE, OnHide)
  ON_BN_CLICKED(IDC_TPX_SHOW_ALL, OnShowAll)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_TPX_LIST, OnItemChanged)
  ON_NOTIFY(NM_DBLCLK, IDC_TPX_LIST, OnDoubleClick)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPropServer::CPropServer() : CPropertyPage(IDD_TPX_SERVERS), m_resources(AfxGetResourceHandle()) {
  InitCommonControls();
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  w.servers.clear();
  w.lines.clear();
  tpx::getServerLists(w.servers, w.lines);
  // Depends on the hidden set that CPropProfile's constructor has loaded; with this page
  // constructed first, hidden servers would be listed.
  std::erase_if(w.servers, [&](const tpx::ServerRecord& s) { return w.hidden.count(s.name) != 0; });
}

BOOL CPropServer::OnInitDialog() {
  PageResources use(m_resources);
  CPropertyPage::OnInitDialog();
  tpxdlg::ApplyDialogFont(m_hWnd);
  if (CWnd* sheet = GetParent()) tpxdlg::ApplyDialogFont(sheet->m_hWnd);
  tpxdlg::AddToolTips(*this, m_tips, {{IDC_TPX_LIST, 10060}, {IDC_TPX_NEW, 10061}, {IDC_TPX_EDIT, 10062},
                                      {IDC_TPX_HIDE, 10063}, {IDC_TPX_SHOW_ALL, 10064}, {IDC_TPX_IMPORT, 10065}});
  m_list.Attach(::GetDlgItem(m_hWnd, IDC_TPX_LIST));
  PageSetUpList(m_list);
  Fill();
  UpdateButtons();
  WizardButtons();
  return TRUE;
}

void CPropServer::Fill() {
  m_list.DeleteAllItems();
  const tpxdlg::WorkingCopies& w = tpxdlg::Working();
  for (std::size_t i = 0; i < w.servers.size(); ++i)
    m_list.InsertItem(static_cast<int>(i), tpxdlg::Wide(w.servers[i].name));
  PageSelect(m_list, w.servers.empty() ? -1 : 0);
}

int CPropServer::SelectedItem() const { return PageSelectedItem(m_list); }

tpx::ServerRecord* CPropServer::SelectedServer() {
  const int item = SelectedItem();
  if (item < 0) return nullptr;
  // Only the first 15 characters of the row text are used for the lookup, so a record is found if
  // its name equals that part. The result points into the working vector and goes stale when
  // servers are added or erased.
  const std::string name = tpxdlg::Narrow(m_list.GetItemText(item, 0).Left(15));
  for (tpx::ServerRecord& s : tpxdlg::Working().servers)
    if (s.name == name) return &s;
  return nullptr;
}

void CPropServer::UpdateButtons() {
  const bool any = SelectedItem() >= 0;
  PageEnable(*this, IDC_TPX_EDIT, any);
  PageEnable(*this, IDC_TPX_HIDE, any);
}

void CPropServer::WizardButtons() {
  CPropertySheet* sheet = GetParentSheet();
  if (!sheet || !sheet->IsWizard()) return;
  // As the wizard's first page it has no Back, and Next is offered only once there is a server for
  // a profile to use.
  sheet->SetWizardButtons(tpxdlg::Working().servers.empty() ? 0 : PSWIZB_NEXT);
}

void CPropServer::Modified() {
  m_modified = true;
  SetModified(TRUE);
  UpdateButtons();
  WizardButtons();
}

BOOL CPropServer::OnSetActive() {
  WizardButtons();
  return CPropertyPage::OnSetActive();
}

bool CPropServer::Write() {
  if (!m_modified) return true;
  const tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // The hidden names are saved only after the servers were. If either call fails, m_modified stays
  // set and both are written again on the next try.
  if (!tpx::setServers(w.servers) || !tpx::setHiddenServers(w.hidden)) return false;
  m_modified = false;
  return true;
}

BOOL CPropServer::OnApply() { return Write() ? CPropertyPage::OnApply() : FALSE; }
// Next already saves the servers, so cancelling later on the profile page does not take them back.
// -1 keeps the wizard here when saving fails.
LRESULT CPropServer::OnWizardNext() { return Write() ? 0 : -1; }
BOOL CPropServer::OnWizardFinish() { return Write() ? TRUE : FALSE; }

void CPropServer::OnItemChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CPropServer::OnDoubleClick(NMHDR*, LRESULT* result) {
  OnEdit();
  *result = 0;
}

void CPropServer::OnNew() {
  PageResources use(m_resources);
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // A server needs a protocol line to run over; with none available, the dialog would have nothing
  // to offer.
  if (w.lines.empty()) {
    AfxMessageBox(tpxdlg::Text(1010).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  tpx::ServerRecord record;
  CDlgServer dialog(record, false, w.lines, w.servers, this);
  if (dialog.DoModal() != IDOK) return;
  const int item = m_list.InsertItem(m_list.GetItemCount(), tpxdlg::Wide(record.name));
  PageSelect(m_list, item);
  // A new server may carry the name of a hidden one. Left in the set, the name would make the
  // constructor filter the server out the next time the sheet opens.
  w.hidden.erase(record.name);
  w.servers.push_back(record);
  Modified();
}

void CPropServer::OnEdit() {
  PageResources use(m_resources);
  tpx::ServerRecord* s = SelectedServer();
  if (!s) return;
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // As for profiles, the dialog edits a copy, and Cancel leaves the working record as it was.
  tpx::ServerRecord edited = *s;
  CDlgServer dialog(edited, true, w.lines, w.servers, this);
  if (dialog.DoModal() != IDOK) return;
  *s = edited;
  m_list.SetItemText(SelectedItem(), 0, tpxdlg::Wide(edited.name));
  Modified();
}

void CPropServer::OnHide() {
  PageResources use(m_resources);
  const int item = SelectedItem();
  const tpx::ServerRecord* s = SelectedServer();
  if (item < 0 || !s) return;
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // A copy and not a reference, because erase_if below moves and destroys records while it is
  // still comparing names, and s points to one of them.
  const std::string name = s->name;
  // Checks the working profiles, so one that was added but not yet applied also keeps its server
  // from being hidden.
  if (std::any_of(w.profiles.begin(), w.profiles.end(), [&](const tpx::LoginProfile& p) { return p.server() == name; })) {
    AfxMessageBox(tpxdlg::Text(1012).GetString(), MB_OK | MB_ICONEXCLAMATION);
    return;
  }
  w.hidden.insert(name);
  std::erase_if(w.servers, [&](const tpx::ServerRecord& r) { return r.name == name; });
  m_list.DeleteItem(item);
  PageSelect(m_list, std::min(item, m_list.GetItemCount() - 1));
  m_list.SetFocus();
  Modified();
}

void CPropServer::OnShowAll() {
  tpxdlg::WorkingCopies& w = tpxdlg::Working();
  // The hidden set is emptied as well as the list reloaded, so that the servers stay visible after
  // the next save. What getServers returns replaces the working servers, and Fill selects the
  // first row again.
  w.hidden.clear();
  w.servers.clear();
  tpx::getServers(w.servers);
  Fill();
  Modified();
}

void CPropServer::OnDestroy() {
  // The list is a control of the page's window, so its wrapper lets go before that window is torn
  // down.
  m_list.Detach();
  CPropertyPage::OnDestroy();
}

BOOL CPropServer::PreTranslateMessage(MSG* msg) {
  PageResources use(m_resources);
  if (m_tips.GetSafeHwnd()) m_tips.RelayEvent(msg);
  return CPropertyPage::PreTranslateMessage(msg);
}

// ---- Advanced page.

BEGIN_MESSAGE_MAP(CPropAdvanced, CPropertyPage)
  ON_BN_CLICKED(IDC_TPX_DELETE_NOW, OnDeleteNow)
END_MESSAGE_MAP()

CPropAdvanced::CPropAdvanced() : CPropertyPage(IDD_TPX_ADVANCED) {}

void CPropAdvanced::OnDeleteNow() {
  // The request below takes effect as soon as the user says yes. It is not part of Apply, and
  // cancelling the sheet does not undo it.
  if (AfxMessageBox(tpxdlg::Text(1016).GetString(), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  tpx::ioctl(3000, nullptr, 0, nullptr, 0, nullptr, 0);
}
