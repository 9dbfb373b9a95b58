#include "client_presence_ui/user_select.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_images.h"
#include "dba/entries.h"
#include "dba/user_accounts.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "tpxclient/tpx_dbsync.h"

namespace {

constexpr int kImageTreeGroup = 0, kImageGroup = 2, kImageContact = 4, kImageUser = 5;

UINT TitleOf(int mode) {
  return mode == CDlgUserSelect::Users              ? IDS_USERSEL_TITLE_USERS
         : mode == CDlgUserSelect::UsersAndContacts ? IDS_USERSEL_TITLE_CONTACTS
                                                    : IDS_USERSEL_TITLE_LINK;
}

UINT SubtitleOf(int mode) {
  return mode == CDlgUserSelect::Users              ? IDS_USERSEL_SUB_USERS
         : mode == CDlgUserSelect::UsersAndContacts ? IDS_USERSEL_SUB_CONTACTS
                                                    : IDS_USERSEL_SUB_LINK;
}

std::string PresenceDomainOf(const std::string& owner) {
  std::string domain;
  return PresenceDomain(owner, domain) ? domain : std::string();
}

}  // namespace

// ---- CDlgUserSelect

CDlgUserSelect::CDlgUserSelect(int mode, const std::string& owner, bool tenantRestriction)
    : Vo::WizardPage(IDD_USER_SELECT, 0, TitleOf(mode), SubtitleOf(mode)),
      m_mode(mode),
      m_owner(owner),
      m_tenantRestriction(tenantRestriction) {
  InitCommonControls();  // the list's window class
}

void CDlgUserSelect::AddItem(const std::string& caption, int image, const std::string& value) {
  const CString text(caption.c_str());
  LVITEMW item{};
  item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
  item.iItem = m_list.GetItemCount();
  item.pszText = const_cast<LPWSTR>(text.GetString());
  item.iImage = image;
  item.lParam = static_cast<LPARAM>(m_values.size());
  m_values.push_back(value);
  m_list.InsertItem(&item);
}

void CDlgUserSelect::FillUsers(bool withContacts) {
  const std::string domain = SystemName();
  std::string tenant;
  const bool restricted = withContacts && m_tenantRestriction && presence_ui::ReadValue({}, "USER", m_owner, "TENANT", tenant);
  char key[64] = {};
  char value[64] = {};
  T_CORREL record;
  const char* needed = withContacts ? "NAME" : "PASSWORD";
  while (DBA_DCorrelNextObjectWithKeyA(domain.c_str(), "USER", key, needed, value, &record, 1)) {
    const std::string id = key;
    std::string name, probe;
    if (!withContacts) {
      if (presence_ui::ReadValue(domain, "USER", id, "NAME", name)) AddItem(name, kImageUser, id);
      continue;
    }
    if (id.empty() || id[0] == '#') continue;
    if (presence_ui::ReadValue({}, "USER", id, "ISGROUP", probe)) continue;
    if (restricted && (!presence_ui::ReadValue({}, "USER", id, "TENANT", probe) || probe != tenant)) continue;
    AddItem(value, DBA_UserHasCredentials(id.c_str()) ? kImageUser : kImageContact, id);
  }
}

void CDlgUserSelect::FillGroups() {
  const auto walk = [this](const std::string& domain, const char* start, const char* prefix) {
    if (domain.empty()) return;
    T_CORREL record;
    std::snprintf(record.classvalue, sizeof record.classvalue, "%s", start);
    std::string key;
    while (NextObject(domain, "GROUPATTR", key, record)) {
      if (key < start) continue;
      AddItem(presence_ui::NameOr(domain, "GROUPATTR", key), kImageGroup, prefix + key);
    }
  };
  walk(PresenceDomainOf(m_owner), "", "PGRP:");
  walk(SystemName(), "$", "GRP:");
}

BOOL CDlgUserSelect::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  m_list.SubclassDlgItem(IDC_USERSEL_LIST, this);
  presence_ui::AnchorControls(*this, {{IDC_USERSEL_LIST, wnd_align::kFill}});
  CString column;
  column.LoadString(m_mode == Users || m_mode == UsersAndContacts ? IDS_USERSEL_USERNAME : IDS_USERSEL_GROUP);
  m_list.InsertColumn(0, column, LVCFMT_LEFT, 300);
  presence_ui::CreateUserImageList(m_images);
  m_list.SetImageList(&m_images, LVSIL_SMALL);
  // A directory that fails while the list fills leaves the entries read so far.
  try {
    if (m_mode == Users)
      FillUsers(false);
    else if (m_mode == UsersAndContacts)
      FillUsers(true);
    else
      FillGroups();
  } catch (const std::exception&) {
  }
  return TRUE;
}

int CDlgUserSelect::SaveData() {
  for (int i = 0; i < m_list.GetItemCount(); ++i)
    if (m_list.GetItemState(i, LVIS_SELECTED) & LVIS_SELECTED) {
      const auto index = static_cast<std::size_t>(m_list.GetItemData(i));
      if (index < m_values.size()) m_result.push_back(m_values[index]);
    }
  return 1;
}

// ---- CDlgGroupDoublets

BEGIN_MESSAGE_MAP(CDlgGroupDoublets, CDialog)
  ON_BN_CLICKED(IDC_DOUBLETS_REMOVE, OnRemove)
  ON_NOTIFY(TVN_SELCHANGEDW, IDC_DOUBLETS_TREE, OnSelChanged)
END_MESSAGE_MAP()

CDlgGroupDoublets::CDlgGroupDoublets(const std::string& owner, CWnd* parent)
    : CDialog(IDD_GROUP_DOUBLETS, parent), m_owner(owner) {
  InitCommonControls();  // the tree's window class
}

CDlgGroupDoublets::~CDlgGroupDoublets() = default;

void CDlgGroupDoublets::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_DOUBLETS_TREE, m_tree);
}

void CDlgGroupDoublets::AddGroup(const std::string& key, bool presence) {
  // Each group once: this also ends links that run in a circle.
  for (const CGroup& g : m_groups)
    if (g.key == key && g.presence == presence) return;
  const std::string domain = presence ? m_presenceDomain : SystemName();
  const std::size_t index = m_groups.size();
  m_groups.push_back({key, presence, {}});
  if (domain.empty() || key.empty() || key.size() > 63) return;
  char name[16] = {};
  char value[64] = {};
  T_CORREL record;
  while (DBA_DCorrelNextObjectKeyA(domain.c_str(), "GROUP", key.c_str(), name, value, &record, 1)) {
    const std::string v = value;
    if (v.rfind("GRP:", 0) == 0)
      AddGroup(v.substr(4), false);
    else if (v.rfind("PGRP:", 0) == 0)
      AddGroup(v.substr(5), true);
    else
      m_groups[index].members.push_back(v);
  }
}

std::string CDlgGroupDoublets::GroupCaption(const CGroup& group) const {
  return presence_ui::NameOr(group.presence ? m_presenceDomain : SystemName(), "GROUPATTR", group.key);
}

std::string CDlgGroupDoublets::MemberCaption(const std::string& member) const {
  std::string name;
  if (presence_ui::ReadValue({}, "USER", member, "NAME", name) && !name.empty()) return name;
  if (!m_presenceDomain.empty() && presence_ui::ReadValue(m_presenceDomain, "USER", member, "NAME", name) &&
      !name.empty())
    return name;
  return member;
}

HTREEITEM CDlgGroupDoublets::InsertGroupItem(HTREEITEM parent, const CGroup& group, const std::string& member) {
  m_itemData.push_back(std::make_unique<ItemData>(ItemData{group.key, group.presence, member}));
  const CString caption(GroupCaption(group).c_str());
  return m_tree.InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM, caption, kImageTreeGroup,
                           kImageTreeGroup, 0, 0, reinterpret_cast<LPARAM>(m_itemData.back().get()), parent, TVI_LAST);
}

BOOL CDlgGroupDoublets::OnInitDialog() {
  CDialog::OnInitDialog();
  presence_ui::CreateUserImageList(m_images);
  m_tree.SetImageList(&m_images, TVSIL_NORMAL);
  m_presenceDomain = PresenceDomainOf(m_owner);
  if (!m_presenceDomain.empty()) {
    T_CORREL record;
    std::string key;
    while (NextObject(m_presenceDomain, "GROUPATTR", key, record)) AddGroup(key, true);
  }
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < m_groups.size(); ++i)
    for (const std::string& m : m_groups[i].members) {
      if (std::find(seen.begin(), seen.end(), m) != seen.end()) continue;
      seen.push_back(m);
      HTREEITEM root = nullptr;
      for (std::size_t k = 0; k < m_groups.size(); ++k) {
        const auto& members = m_groups[k].members;
        if (k == i || std::find(members.begin(), members.end(), m) == members.end()) continue;
        if (!root) {
          root = m_tree.InsertItem(CString(MemberCaption(m).c_str()), kImageContact, kImageContact);
          InsertGroupItem(root, m_groups[i], m);
          m_tree.Expand(root, TVE_EXPAND);
        }
        InsertGroupItem(root, m_groups[k], m);
      }
    }
  GetDlgItem(IDC_DOUBLETS_REMOVE)->EnableWindow(FALSE);
  return TRUE;
}

const CDlgGroupDoublets::ItemData* CDlgGroupDoublets::SelectedData() const {
  HTREEITEM item = m_tree.GetSelectedItem();
  return item ? reinterpret_cast<const ItemData*>(m_tree.GetItemData(item)) : nullptr;
}

void CDlgGroupDoublets::OnSelChanged(NMHDR*, LRESULT* result) {
  const ItemData* data = SelectedData();
  GetDlgItem(IDC_DOUBLETS_REMOVE)->EnableWindow(data && data->presence);
  *result = 0;
}

void CDlgGroupDoublets::OnRemove() {
  HTREEITEM item = m_tree.GetSelectedItem();
  const ItemData* data = SelectedData();
  // Only a membership in one of the owner's own groups can be removed here.
  if (!data || !data->presence || m_presenceDomain.empty() ||
      !DeleteEntryByValue(m_presenceDomain, "GROUP", data->group, data->member)) {
    MessageBeep(MB_OK);
    return;
  }
  m_tree.DeleteItem(item);
  m_modified = true;
  APL_DbSyncSend(1, m_presenceDomain.c_str());
}

// ---- CDlgNewGroup

BEGIN_MESSAGE_MAP(CDlgNewGroup, CDialog)
  ON_EN_CHANGE(IDC_NEWGROUP_NAME, OnNameChange)
END_MESSAGE_MAP()

CDlgNewGroup::CDlgNewGroup(CWnd* parent) : CDialog(IDD_NEW_GROUP, parent) {}

void CDlgNewGroup::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  DDX_Text(pDX, IDC_NEWGROUP_NAME, m_name);
  DDV_MaxChars(pDX, m_name, 63);
}

BOOL CDlgNewGroup::OnInitDialog() {
  CDialog::OnInitDialog();
  GetDlgItem(IDOK)->EnableWindow(!m_name.IsEmpty());
  return TRUE;
}

void CDlgNewGroup::OnNameChange() {
  UpdateData(TRUE);
  GetDlgItem(IDOK)->EnableWindow(!m_name.IsEmpty());
}
