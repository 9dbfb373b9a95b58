/*
 * Shows the owner's presence groups in a tree beside the privilege list of the selected entry, and
 * edits both. Top-level groups come from GROUPATTR, their children from GROUP, read when a group
 * is expanded. A tree item points to its record in m_records, or to none, as the default entry
 * does, and the handlers decide by that record. Leaving an entry first stores its changed rights.
 * Changes to groups go to the directory, then through Sync, then into the tree. The link functions
 * follow group links across the presence and system domains to refuse loops.
 */
#include "client_presence_ui/presence_access.h"

#include <algorithm>
#include <cstdio>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_images.h"
#include "client_presence_ui/user_select.h"
#include "dba/entries.h"
#include "dba/object_ops.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "tpxclient/tpx_dbsync.h"

namespace {

constexpr int kImageTreeGroup = 0, kImageLink = 2, kImageMember = 4, kImageDefault = 5, kImageBlocked = 6;

// The entries of GROUP <group> in key order: key name and value.
std::vector<std::pair<std::string, std::string>> GroupEntries(const std::string& domain, const std::string& group) {
  std::vector<std::pair<std::string, std::string>> entries;
  if (domain.empty() || group.empty() || group.size() > 63) return entries;
  char name[64] = {};
  char value[64] = {};
  T_CORREL record;
  while (DBA_DCorrelNextObjectKeyA(domain.c_str(), "GROUP", group.c_str(), name, value, &record, 1))
    entries.emplace_back(name, value);
  // The order is that of text, so "10" comes before "2", and numbered keys come before the "G"
  // keys of links.
  std::sort(entries.begin(), entries.end());
  return entries;
}

bool GroupHolds(const std::string& domain, const std::string& group, const std::string& value) {
  for (const auto& entry : GroupEntries(domain, group))
    if (entry.second == value) return true;
  return false;
}

// {"12", true} becomes "PGRP:12". OnDeleteEntry finds a link by this exact text, so it must stay
// the form that CollectGroupLinks reads.
std::string LinkValue(const GroupLink& link) { return (link.isPrivate ? "PGRP:" : "GRP:") + link.key; }

// A privilege set that grants nothing: missing, or only "0" digits.
bool GrantsNothing(const std::string& privs) { return privs.find_first_not_of('0') == std::string::npos; }

}  // namespace

// ---- Group links

void CollectGroupLinks(std::vector<GroupLink>& links, const std::string& group, const std::string& domain) {
  for (const auto& [key, value] : GroupEntries(domain, group)) {
    if (key.empty() || key[0] != 'G') continue;
    if (value.rfind("GRP:", 0) == 0)
      links.push_back({value.substr(4), false});
    else if (value.rfind("PGRP:", 0) == 0)
      links.push_back({value.substr(5), true});
  }
}

// Appends the groups reachable from `group`, nearest first, with the growing vector itself as the
// queue. The start group is in `seen` and so is left out; entries the caller already had are
// neither followed nor compared.
void CollectLinkedGroups(std::vector<GroupLink>& links, const GroupLink& group, const std::string& presenceDomain) {
  std::vector<GroupLink> seen{group};
  const std::size_t start = links.size();
  CollectGroupLinks(links, group.key, group.isPrivate ? presenceDomain : SystemName());
  // If A links to B and C, and B links to C and A, the vector grows from [B, C] to [B, C, C, A].
  // The second C and the A are already in `seen` and are erased, which leaves [B, C] and ends the
  // loop.
  for (std::size_t i = start; i < links.size(); ++i) {
    if (std::find(seen.begin(), seen.end(), links[i]) != seen.end()) {
      // Stepping back cancels the loop's ++i, so the element that slid into the gap is tested too.
      // At index 0 the unsigned value wraps and returns to 0.
      links.erase(links.begin() + static_cast<std::ptrdiff_t>(i--));
      continue;
    }
    seen.push_back(links[i]);
    // A copy, because CollectGroupLinks appends to `links` and may move its elements.
    const GroupLink next = links[i];
    CollectGroupLinks(links, next.key, next.isPrivate ? presenceDomain : SystemName());
  }
}

// Returns 0 when the link may be added, 1 when the target holds it already and 2 when it would
// close a loop. The target is taken as a group of the presence domain. If L leads back to T
// through other groups, T turns up among those reachable from L, so linking L into T gives 2.
int CheckGroupLink(const std::string& presenceDomain, const std::string& target, const std::string& linked,
                   bool isPrivate) {
  const GroupLink link{linked, isPrivate};
  if (isPrivate && linked == target) return 2;  // a group in itself is a loop of one
  if (GroupHolds(presenceDomain, target, LinkValue(link))) return 1;
  std::vector<GroupLink> reachable;
  CollectLinkedGroups(reachable, link, presenceDomain);
  const GroupLink self{target, true};
  return std::find(reachable.begin(), reachable.end(), self) != reachable.end() ? 2 : 0;
}

// ---- CPresPrivsDlg

BEGIN_MESSAGE_MAP(CPresPrivsDlg, Vo::WizardPage)
  ON_NOTIFY(TVN_SELCHANGINGW, IDC_ACCESS_TREE, OnSelChanging)
  ON_NOTIFY(TVN_SELCHANGEDW, IDC_ACCESS_TREE, OnSelChanged)
  ON_NOTIFY(TVN_ITEMEXPANDINGW, IDC_ACCESS_TREE, OnItemExpanding)
  ON_NOTIFY(TVN_DELETEITEMW, IDC_ACCESS_TREE, OnDeleteItem)
  ON_BN_CLICKED(IDC_ACCESS_ADD_GROUP, OnAddGroup)
  ON_BN_CLICKED(IDC_ACCESS_ADD_USER, OnAddUser)
  ON_BN_CLICKED(IDC_ACCESS_ADD_LINK, OnAddLink)
  ON_BN_CLICKED(IDC_ACCESS_DELETE, OnDeleteEntry)
  ON_BN_CLICKED(IDC_ACCESS_DOUBLETS, OnDoublets)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CPresPrivsDlg::CPresPrivsDlg(const std::string& user)
    : Vo::WizardPage(IDD_PRESENCE_ACCESS, 0, 0, IDS_ACCESS_DESCRIPTION), m_user(user) {
  InitCommonControls();
}

CPresPrivsDlg::~CPresPrivsDlg() = default;

void CPresPrivsDlg::DoDataExchange(CDataExchange* pDX) {
  Vo::WizardPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PRIVS_LIST, m_list);
  DDX_Control(pDX, IDC_ACCESS_TREE, m_tree);
}

BOOL CPresPrivsDlg::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  using namespace wnd_align;
  constexpr DWORD kButtons = kLeft | kBottom;
  presence_ui::AnchorControls(*this, {{IDC_ACCESS_TREE, kFill}, {IDC_PRIVS_LIST, kTop | kBottom | kRight},
                                      {IDC_ACCESS_ADD_GROUP, kButtons}, {IDC_ACCESS_ADD_USER, kButtons},
                                      {IDC_ACCESS_ADD_LINK, kButtons}, {IDC_ACCESS_DELETE, kButtons},
                                      {IDC_ACCESS_DOUBLETS, kButtons}});
  PresenceDomain(m_user, m_domain);
  m_list.ClearMode();
  presence_ui::CreateUserImageList(m_images);
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  FillTree();
  return TRUE;
}

void CPresPrivsDlg::FillTree() {
  m_tree.DeleteAllItems();
  CString text;
  text.LoadString(IDS_ACCESS_DEFAULT);
  // The data is 0: a missing record is how the other methods recognise this entry, which loads the
  // user's rights instead of a group's and cannot be deleted.
  m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, text, kImageDefault, kImageDefault, 0, 0,
                    0, TVI_ROOT, TVI_LAST);
  if (m_domain.empty()) return;
  T_CORREL cursor;
  std::string key;
  while (NextObject(m_domain, "GROUPATTR", key, cursor)) AddGroupItem(key);
}

HTREEITEM CPresPrivsDlg::AddChild(HTREEITEM parent, const std::string& text, int image, ItemRecord record) {
  // The tree keeps just the address. Because the vector holds unique_ptr, growing it moves the
  // pointers and not the records, so earlier items stay valid until OnDeleteItem releases theirs.
  m_records.push_back(std::make_unique<ItemRecord>(std::move(record)));
  return m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, CString(text.c_str()), image,
                           image, 0, 0, reinterpret_cast<LPARAM>(m_records.back().get()), parent, TVI_LAST);
}

HTREEITEM CPresPrivsDlg::AddGroupItem(const std::string& key) {
  std::string privs;
  // A missing value, an empty one and "000" count as blocked; "010" does not.
  const bool blocked = !presence_ui::ReadValue(m_domain, "GROUPATTR", key, "PRESENCE_PRIVS", privs) ||
                       GrantsNothing(privs);
  std::string text = presence_ui::NameOr(m_domain, "GROUPATTR", key);
  if (blocked) {
    CString suffix;
    suffix.LoadString(IDS_ACCESS_BLOCKED);
    text += CStringA(suffix).GetString();
  }
  HTREEITEM item = AddChild(TVI_ROOT, text, blocked ? kImageBlocked : kImageTreeGroup, {key, true, true, false});
  m_tree.InsertItem(u"Dummy", item);  // so that the group can be expanded
  return item;
}

const CPresPrivsDlg::ItemRecord* CPresPrivsDlg::Record(HTREEITEM item) const {
  return item ? reinterpret_cast<const ItemRecord*>(m_tree.GetItemData(item)) : nullptr;
}

HTREEITEM CPresPrivsDlg::SelectedGroup() const {
  HTREEITEM item = m_tree.GetSelectedItem();
  // The tree has two levels, so a child's parent is its group. For a link this is the group that
  // holds it, not the one it points to.
  if (item && m_tree.GetParentItem(item)) item = m_tree.GetParentItem(item);
  const ItemRecord* record = Record(item);
  return record && record->group ? item : nullptr;
}

void CPresPrivsDlg::ListMembers(HTREEITEM group) {
  const ItemRecord* record = Record(group);
  if (!record) return;
  while (HTREEITEM child = m_tree.GetChildItem(group)) m_tree.DeleteItem(child);
  const std::string key = record->key;
  for (const auto& entry : GroupEntries(m_domain, key)) {
    const std::string& value = entry.second;
    std::string name;
    // A value without a prefix is a user key. It is looked up in the default domain first, then in
    // the presence domain, where NameOr shows the bare key if there is no name.
    if (value.rfind("GRP:", 0) == 0)
      AddChild(group, presence_ui::NameOr(SystemName(), "GROUPATTR", value.substr(4)), kImageLink,
               {value.substr(4), true, false, true});
    else if (value.rfind("PGRP:", 0) == 0)
      AddChild(group, presence_ui::NameOr(m_domain, "GROUPATTR", value.substr(5)), kImageLink,
               {value.substr(5), true, true, true});
    else if (presence_ui::ReadValue({}, "USER", value, "NAME", name))
      AddChild(group, name, kImageMember, {value, false, false, false});
    else
      AddChild(group, presence_ui::NameOr(m_domain, "USER", value), kImageMember, {value, false, true, false});
  }
}

// Runs before OnSelChanged frees the rows; TRUE refuses the change of selection.
void CPresPrivsDlg::OnSelChanging(NMHDR*, LRESULT* result) {
  // Changed rights go with the group they were made for; a failed store keeps that group shown.
  *result = m_list.IsModified() && !m_list.Save(true) ? TRUE : FALSE;
}

void CPresPrivsDlg::OnSelChanged(NMHDR* header, LRESULT* result) {
  *result = 0;
  HTREEITEM item = reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem;
  if (!item) return;
  const bool child = m_tree.GetParentItem(item) != nullptr;
  const ItemRecord* record = Record(item);
  if (child) {
    m_list.FreeRows();
    m_list.ClearMode();
    m_list.EnableWindow(FALSE);
  } else {
    m_list.FreeRows();
    m_list.EnableWindow(TRUE);
    if (record)
      m_list.SetGroupPresence(m_user, record->key);
    else
      m_list.SetUserPresence(m_user, m_user);
    m_list.Load();
  }
  GetDlgItem(IDC_ACCESS_DELETE)->EnableWindow(child || record);
  GetDlgItem(IDC_ACCESS_ADD_USER)->EnableWindow(child || record);
  GetDlgItem(IDC_ACCESS_ADD_LINK)->EnableWindow(!child && record);
}

void CPresPrivsDlg::OnItemExpanding(NMHDR* header, LRESULT* result) {
  ListMembers(reinterpret_cast<NMTREEVIEWW*>(header)->itemNew.hItem);
  *result = 0;
}

// Runs for each item the tree drops, also during DeleteAllItems, and frees its record. The
// placeholder and the default entry have none.
void CPresPrivsDlg::OnDeleteItem(NMHDR* header, LRESULT* result) {
  const auto* record = reinterpret_cast<const ItemRecord*>(reinterpret_cast<NMTREEVIEWW*>(header)->itemOld.lParam);
  if (record)
    std::erase_if(m_records, [record](const std::unique_ptr<ItemRecord>& r) { return r.get() == record; });
  *result = 0;
}

void CPresPrivsDlg::ReportWriteFailure() {
  CString text;
  text.LoadString(IDS_ACCESS_WRITE_FAILED);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
}

void CPresPrivsDlg::Sync() { APL_DbSyncCall(1, m_domain.c_str()); }

void CPresPrivsDlg::OnAddGroup() {
  CDlgNewGroup dialog(this);
  if (dialog.DoModal() != IDOK || m_domain.empty()) return;
  const std::string name = CStringA(dialog.Name()).GetString();
  char key[51] = {};
  // The name is written only once a key exists. FillTree lists groups by GROUPATTR, so without
  // this entry the new group would be missing from the tree.
  if (!DBA_DCorrelCreateUniqueValue(m_domain.c_str(), "GROUP", name.c_str(), key, 30) ||
      !DBA_DCorrelWriteEntryA(m_domain.c_str(), "GROUPATTR", key, "NAME", name.c_str())) {
    ReportWriteFailure();
    return;
  }
  Sync();
  AddGroupItem(key);
}

std::vector<std::string> CPresPrivsDlg::RunSelection(int mode, UINT captionId) {
  CString caption;
  caption.LoadString(captionId);
  // Declared before the sheet so that it is destroyed after it: the sheet keeps the pointer given
  // to AddPage.
  CDlgUserSelect page(mode, m_user);
  Vo::WizardSheet sheet(caption.GetString(), this);
  sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
  sheet.AddPage(&page);
  if (sheet.DoModal() != IDOK) return {};
  return page.Result();
}

// `group` must be an item with a record. Values already held are skipped, refused links are passed
// over and reported by one beep, and a failed write ends the loop. The result says whether
// anything was chosen, not whether it was written, so the callers also refresh after a partial
// failure.
bool CPresPrivsDlg::AddMembers(HTREEITEM group, const std::vector<std::string>& values, bool links) {
  const std::string target = Record(group)->key;
  int counter = NextFreeKeyNumber(m_domain, "GROUP", target, links ? "G" : nullptr);
  bool refused = false, failed = false;
  for (const std::string& value : values) {
    if (GroupHolds(m_domain, target, value)) continue;
    if (links) {
      const auto colon = value.find(':');
      if (colon == std::string::npos ||
          CheckGroupLink(m_domain, target, value.substr(colon + 1), value.rfind("PGRP:", 0) == 0) != 0) {
        refused = true;
        continue;
      }
    }
    char key[16];
    // For links and a counter of 3 the keys are "G3", "G4" and so on. The counter moves only after
    // a successful write, so skipped values use up no number.
    std::snprintf(key, sizeof key, links ? "G%d" : "%d", counter);
    if (!DBA_DCorrelWriteEntryA(m_domain.c_str(), "GROUP", target.c_str(), key, value.c_str())) {
      failed = true;
      break;
    }
    ++counter;
  }
  if (refused) MessageBeep(MB_ICONEXCLAMATION);
  if (failed) ReportWriteFailure();
  return !values.empty();
}

void CPresPrivsDlg::OnAddUser() {
  const std::vector<std::string> chosen = RunSelection(CDlgUserSelect::Users, IDS_USERSEL_TITLE_USERS);
  HTREEITEM group = SelectedGroup();
  if (!group || !AddMembers(group, chosen, false)) return;
  Sync();
  // Expand does not read an already open group again, so the members are listed explicitly.
  ListMembers(group);
  m_tree.Expand(group, TVE_EXPAND);
}

void CPresPrivsDlg::OnAddLink() {
  HTREEITEM group = m_tree.GetSelectedItem();
  const ItemRecord* record = Record(group);
  // A link child also has `group` set; the parent test is what keeps it out.
  if (!record || !record->group || m_tree.GetParentItem(group)) return;
  if (!AddMembers(group, RunSelection(CDlgUserSelect::Groups, IDS_USERSEL_TITLE_LINK), true)) return;
  Sync();
  ListMembers(group);
  m_tree.Expand(group, TVE_EXPAND);
}

void CPresPrivsDlg::OnDeleteEntry() {
  HTREEITEM item = m_tree.GetSelectedItem();
  const ItemRecord* record = Record(item);
  if (!record) return;
  bool ok;
  // For a child just the membership entry goes, found by its value; the user or linked group
  // itself remains.
  if (HTREEITEM parent = m_tree.GetParentItem(item)) {
    const std::string value = record->link ? LinkValue({record->key, record->isPrivate}) : record->key;
    ok = DeleteEntryByValue(m_domain, "GROUP", Record(parent)->key, value);
  } else {
    // Attributes last: a group whose members could not go stays listed with its name.
    ok = DBA_DCorrelDeleteObject(m_domain.c_str(), "GROUP", record->key.c_str()) &&
         DBA_DCorrelDeleteObject(m_domain.c_str(), "GROUPATTR", record->key.c_str());
  }
  if (!ok) {
    ReportWriteFailure();
    return;
  }
  Sync();
  // This frees the record through OnDeleteItem, so `record` must not be used after it.
  m_tree.DeleteItem(item);
}

void CPresPrivsDlg::OnDoublets() {
  CDlgGroupDoublets dialog(m_user, this);
  dialog.DoModal();
  if (dialog.Modified()) FillTree();
}

void CPresPrivsDlg::OnClose() {
  m_list.FreeRows();
  Default();
}

int CPresPrivsDlg::SaveData() { return !m_list.IsModified() || m_list.Save(true) ? 1 : 0; }
