#include "client_presence_ui/privs_list_ctrl.h"

#include <atomic>
#include <cstdlib>

#include "../res/presence_ui_res.h"
#include "client_presence/presence_directory.h"
#include "client_presence_ui/presence_images.h"
#include "directory_io.h"
#include "window_anchors.h"
#include "dba/cursors.h"
#include "dba/object_ops.h"
#include "dba/privileges.h"
#include "tpxclient/tpx_dbsync.h"
#include "tpxclient/tpx_distrib.h"
#include "win32/synch.h"

using presence_ui::PrivilegeBits;
using presence_ui::PrivilegeMode;

namespace {

std::atomic<unsigned> g_syncPause{300};

constexpr int kAllowFrom = 5, kAllowTo = 19, kBoxWidth = 15;

// A stored set; a read that fails or a text the set reader refuses leaves `set` as it was.
bool ReadSet(const std::string& domain, const char* cls, const std::string& key, const char* field,
             PrivilegeBits& set) {
  std::string text;
  if (key.empty() || !presence_ui::ReadValue(domain, cls, key, field, text)) return false;
  const auto parsed = PrivilegeBits::Parse(text);
  if (!parsed) return false;
  set = *parsed;
  return true;
}

std::string OwnerPresenceDomain(const std::string& owner) {
  std::string domain;
  return PresenceDomain(owner, domain) ? domain : std::string();
}

std::vector<presence_ui::PrivilegeCatalogEntry> ReadCatalog(bool presence) {
  std::vector<presence_ui::PrivilegeCatalogEntry> out;
  const std::string system = SystemDomain();
  if (system.empty()) return out;
  const std::string language = presence_ui::DirectoryLanguage();
  for (DBA_ObjectCursor c(system.c_str(), presence ? "PRESENCE_PRIVS" : "PRIVILEGES", nullptr, nullptr); !c.AtEnd();
       ++c) {
    char* end = nullptr;
    const long bit = std::strtol(c->keyname, &end, 16);
    if (!*c->keyname || *end != '\0') continue;
    presence_ui::PrivilegeCatalogEntry e{c->classvalue, static_cast<int>(bit), c->keyvalue};
    if (presence) {
      std::string text;
      if (!PresenceText("FLD_" + e.name, text, 64, language.c_str())) text = presence_ui::FieldDescription(e.name, language);
      e.caption = text;
    }
    out.push_back(e);
  }
  return out;
}

}  // namespace

// ---- CPrivsListCtrl

BEGIN_MESSAGE_MAP(CPrivsListCtrl, CListCtrl)
  ON_NOTIFY_REFLECT_EX(NM_CLICK, OnClick)
  ON_WM_CHAR()
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CPrivsListCtrl::CPrivsListCtrl() = default;
CPrivsListCtrl::~CPrivsListCtrl() = default;

void CPrivsListCtrl::SetSyncPause(unsigned ms) { g_syncPause = ms; }

void CPrivsListCtrl::SetMode(PrivilegeMode mode, bool any) {
  m_mode = mode;
  m_hasMode = any;
  m_user.clear();
  m_target.clear();
  m_displayName.clear();
  m_owner.clear();
  m_objectPath.clear();
  m_objectName.clear();
  m_sets = {};
  m_ownAllowRead = m_ownDenyRead = m_loadedOwnKnown = false;
  m_loadedOwnAllow = m_loadedTargetAllow = m_loadedOwnDeny = m_loadedTargetDeny = {};
  m_modified = false;
}

void CPrivsListCtrl::SetGroup(const std::string& group) {
  SetMode(PrivilegeMode::Group, true);
  m_target = group;
}

void CPrivsListCtrl::SetUser(const std::string& user, const std::string& group, const std::string& displayName) {
  SetMode(PrivilegeMode::User, true);
  m_user = user;
  m_target = group;
  m_displayName = displayName;
}

void CPrivsListCtrl::SetUserPresence(const std::string& owner, const std::string& user) {
  SetMode(PrivilegeMode::UserPresence, true);
  m_owner = owner;
  m_user = user;
}

void CPrivsListCtrl::SetGroupPresence(const std::string& owner, const std::string& group) {
  SetMode(PrivilegeMode::GroupPresence, true);
  m_owner = owner;
  m_target = group;
}

void CPrivsListCtrl::SetFolder(const std::string& path, const std::string& name, bool write) {
  SetMode(write ? PrivilegeMode::FolderWrite : PrivilegeMode::FolderRead, true);
  m_objectPath = path;
  m_objectName = name;
}

void CPrivsListCtrl::ClearMode() { SetMode(PrivilegeMode::Group, false); }

void CPrivsListCtrl::Reset() {
  m_sets.own_allow = m_sets.own_deny = m_loadedOwnAllow = m_loadedOwnDeny = {};
  m_ownAllowRead = m_ownDenyRead = m_loadedOwnKnown = false;
  m_user.clear();
}

bool CPrivsListCtrl::IsModified() const {
  if (m_table) {
    const presence_ui::PrivilegeSets now = m_table->Collect();
    if (presence_ui::EditsOwnSets(m_mode))
      return now.own_allow != m_loadedOwnAllow || now.own_deny != m_loadedOwnDeny;
    return now.target_allow != m_loadedTargetAllow || now.target_deny != m_loadedTargetDeny;
  }
  return m_modified;
}

bool CPrivsListCtrl::AnyGranted() const { return m_table && m_table->AnyGranted(); }

void CPrivsListCtrl::FreeRows() {
  m_table.reset();
  if (m_hWnd) DeleteAllItems();
}

void CPrivsListCtrl::ReadSets() {
  const std::string node;  // the directory database of the node: the class's default domain
  switch (m_mode) {
    case PrivilegeMode::FolderRead:
    case PrivilegeMode::FolderWrite: {
      std::string text;
      if (tpx::distrib::getkey(m_objectPath, m_mode == PrivilegeMode::FolderWrite ? "WRITEPRIVS" : "READPRIVS", text))
        if (const auto parsed = PrivilegeBits::Parse(text)) m_sets.target_allow = *parsed;
      break;
    }
    case PrivilegeMode::UserPresence:
      ReadSet(OwnerPresenceDomain(m_owner), "USERINFO", m_user, "PRESENCE_PRIVS", m_sets.own_allow);
      m_sets.target_allow = {};
      break;
    case PrivilegeMode::GroupPresence:
      m_sets.target_allow = {};
      ReadSet(OwnerPresenceDomain(m_owner), "GROUPATTR", m_target, "PRESENCE_PRIVS", m_sets.target_allow);
      break;
    case PrivilegeMode::User:
      if (!m_ownAllowRead) m_ownAllowRead = ReadSet(node, "USER", m_user, "PRIVILEGES", m_sets.own_allow);
      if (!m_ownDenyRead) m_ownDenyRead = ReadSet(node, "USER", m_user, "DENY_PRIVILEGES", m_sets.own_deny);
      m_sets.target_allow = m_sets.target_deny = {};
      ReadSet(node, "USER", m_target, "PRIVILEGES", m_sets.target_allow);
      ReadSet(node, "USER", m_target, "DENY_PRIVILEGES", m_sets.target_deny);
      break;
    case PrivilegeMode::Group:
      m_sets.target_allow = m_sets.target_deny = {};
      ReadSet(node, "USER", m_target, "PRIVILEGES", m_sets.target_allow);
      ReadSet(node, "USER", m_target, "DENY_PRIVILEGES", m_sets.target_deny);
      break;
  }
  m_loadedTargetAllow = m_sets.target_allow;
  m_loadedTargetDeny = m_sets.target_deny;
  if (!m_loadedOwnKnown) {
    m_loadedOwnAllow = m_sets.own_allow;
    m_loadedOwnDeny = m_sets.own_deny;
    m_loadedOwnKnown = true;
  }
}

void CPrivsListCtrl::CreateColumns() {
  const bool userPresence = m_mode == PrivilegeMode::UserPresence;
  CHeaderCtrl* header = GetHeaderCtrl();
  const int existing = header ? header->GetItemCount() : 0;
  if (existing > 0 && m_columnsForUserPresence == userPresence) return;
  // The columns follow the mode: a list that switches between the default entry and a group
  // gets the Deny and Effective columns back.
  for (int i = existing - 1; i >= 0; --i) DeleteColumn(i);
  if (existing == 0) {
    SetExtendedStyle(GetExtendedStyle() | LVS_EX_FULLROWSELECT | LVS_EX_SUBITEMIMAGES);
    presence_ui::CreatePrivilegeImageList(m_images);
    SetImageList(&m_images, LVSIL_SMALL);
  }
  CString allow, deny, privilege, effective;
  allow.LoadString(IDS_PRIVS_ALLOW);
  deny.LoadString(IDS_PRIVS_DENY);
  privilege.LoadString(IDS_PRIVS_PRIVILEGE);
  effective.LoadString(IDS_PRIVS_EFFECTIVE);
  if (userPresence) {
    InsertColumn(0, allow, LVCFMT_CENTER, 20);
    InsertColumn(1, privilege, LVCFMT_LEFT, 260);
  } else {
    InsertColumn(0, allow, LVCFMT_CENTER, 40);
    InsertColumn(1, deny, LVCFMT_CENTER, 40);
    InsertColumn(2, privilege, LVCFMT_LEFT, 260);
    InsertColumn(3, effective, LVCFMT_CENTER, 60);
  }
  m_columnsForUserPresence = userPresence;
  DeleteAllItems();
}

void CPrivsListCtrl::Load() {
  if (!m_hWnd) return;
  const bool recreate = !GetHeaderCtrl() || GetHeaderCtrl()->GetItemCount() == 0 ||
                        m_columnsForUserPresence != (m_mode == PrivilegeMode::UserPresence);
  CreateColumns();
  if (!m_hasMode) {
    FreeRows();
    return;
  }
  ReadSets();
  const bool presence = presence_ui::IsPresenceMode(m_mode);
  const int supervisor = presence ? -1 : DBA_GetPrivilegeIndex("SYS_SUPERVISOR");
  auto table = std::make_unique<presence_ui::PrivilegeTable>(m_mode, supervisor, m_mayGrantSupervisor);
  table->Build(ReadCatalog(presence), m_sets);
  m_table = std::move(table);
  m_modified = false;
  if (recreate || GetItemCount() != static_cast<int>(m_table->rows().size())) DeleteAllItems();
  ShowRows();
}

void CPrivsListCtrl::ShowRows() {
  const int n = static_cast<int>(m_table->rows().size());
  for (int i = 0; i < n; ++i) {
    if (i >= GetItemCount()) {
      LVITEMW item{};
      item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
      item.iItem = i;
      item.pszText = const_cast<LPWSTR>(u"");
      item.lParam = i;
      InsertItem(&item);
    }
    ShowRow(i);
  }
}

void CPrivsListCtrl::ShowRow(int index) {
  const presence_ui::PrivilegeRow& row = m_table->rows()[static_cast<std::size_t>(index)];
  auto image = [&](int column, int img) {
    LVITEMW item{};
    item.mask = LVIF_IMAGE;
    item.iItem = index;
    item.iSubItem = column;
    item.iImage = img == presence_ui::kImageNone ? I_IMAGENONE : img;
    SetItem(&item);
  };
  image(0, row.AllowImage());
  const CString caption(row.caption.c_str());
  if (m_mode == PrivilegeMode::UserPresence) {
    SetItemText(index, 1, caption);
    return;
  }
  image(1, row.deny);
  SetItemText(index, 2, caption);
  image(3, row.effective);
}

void CPrivsListCtrl::ClickAt(int x) {
  if (!m_table) return;
  const int index = GetNextItem(-1, LVNI_SELECTED);
  if (index < 0 || index >= static_cast<int>(m_table->rows().size())) return;
  const auto row = static_cast<std::size_t>(index);
  const bool supervisor = m_table->rows()[row].supervisor;
  bool changed = false;
  if (x >= kAllowFrom && x <= kAllowTo) {
    changed = m_table->ClickAllow(row);
  } else if (m_mode != PrivilegeMode::UserPresence) {
    const int width = GetColumnWidth(0);
    if (x >= width + 1 && x <= width + kBoxWidth) changed = m_table->ClickDeny(row);
  }
  if (!changed) return;
  m_modified = true;
  if (supervisor)
    ShowRows();
  else
    ShowRow(index);
}

BOOL CPrivsListCtrl::OnClick(NMHDR*, LRESULT* result) {
  POINT pt{};
  GetCursorPos(&pt);
  ScreenToClient(&pt);
  ClickAt(pt.x);
  *result = 0;
  return FALSE;  // the owner sees the click too
}

void CPrivsListCtrl::OnChar(UINT nChar, UINT nRepCnt, UINT nFlags) {
  if (nChar == VK_SPACE) {
    // Space acts as a click where the mouse pointer last was.
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(&pt);
    ClickAt(pt.x);
  }
  CListCtrl::OnChar(nChar, nRepCnt, nFlags);
}

void CPrivsListCtrl::OnDestroy() {
  FreeRows();
  m_images.DeleteImageList();
  CListCtrl::OnDestroy();
}

bool CPrivsListCtrl::Fail(UINT messageId, int bit) {
  CString text;
  text.LoadString(messageId);
  if (bit) text.Format(CString(text), bit);
  AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
  return false;
}

bool CPrivsListCtrl::Store() {
  struct Write {
    std::string domain;
    const char* cls;
    std::string key;
    const char* field;
    const PrivilegeBits* set;
  };
  std::vector<Write> writes;
  std::string database;
  switch (m_mode) {
    case PrivilegeMode::UserPresence:
      database = OwnerPresenceDomain(m_owner);
      writes.push_back({database, "USERINFO", m_user, "PRESENCE_PRIVS", &m_sets.own_allow});
      break;
    case PrivilegeMode::User:
      // A change of the deny set alone is a change too.
      if (m_sets.own_allow == m_loadedOwnAllow && m_sets.own_deny == m_loadedOwnDeny) return true;
      database = SystemName();
      writes.push_back({{}, "USER", m_user, "PRIVILEGES", &m_sets.own_allow});
      writes.push_back({{}, "USER", m_user, "DENY_PRIVILEGES", &m_sets.own_deny});
      break;
    case PrivilegeMode::GroupPresence:
      database = OwnerPresenceDomain(m_owner);
      writes.push_back({database, "GROUPATTR", m_target, "PRESENCE_PRIVS", &m_sets.target_allow});
      break;
    default:
      database = SystemName();
      writes.push_back({{}, "USER", m_target, "PRIVILEGES", &m_sets.target_allow});
      writes.push_back({{}, "USER", m_target, "DENY_PRIVILEGES", &m_sets.target_deny});
      break;
  }
  std::vector<std::string> texts;
  for (const Write& w : writes) {
    const auto text = w.set->StoredText();
    if (!text) return Fail(IDS_PRIVS_TOO_LONG, w.set->Highest());
    texts.push_back(*text);
  }
  if (presence_ui::IsPresenceMode(m_mode) && database.empty()) return Fail(IDS_PRIVS_WRITE_FAILED);
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const Write& w = writes[i];
    const int r = DBA_DCorrelSetEntryA(w.domain.empty() ? nullptr : w.domain.c_str(), w.cls, w.key.c_str(), w.field,
                                       texts[i].c_str());
    // Stop at the first refusal: the sets are stored together or the user tries again.
    if (r < 0) return Fail(IDS_PRIVS_WRITE_FAILED);
  }
  if (const unsigned pause = g_syncPause.load()) Sleep(pause);
  APL_DbSyncCall(1, database.c_str());
  return true;
}

bool CPrivsListCtrl::Save(bool write) {
  if (!m_hasMode) return true;
  if (m_hWnd && m_table) m_sets = m_table->Collect();
  if (presence_ui::IsFolderMode(m_mode)) {
    const auto text = m_sets.target_allow.StoredText();
    if (!text) return Fail(IDS_PRIVS_TOO_LONG, m_sets.target_allow.Highest());
    if (!tpx::distrib::setkey(m_objectPath, m_mode == PrivilegeMode::FolderWrite ? "WRITEPRIVS" : "READPRIVS", *text))
      return Fail(IDS_PRIVS_WRITE_FAILED);
    m_loadedTargetAllow = m_sets.target_allow;
    if (write) m_modified = false;
    return true;
  }
  if (!write) return true;
  const std::string& key = presence_ui::EditsOwnSets(m_mode) ? m_user : m_target;
  if (m_saveAllowed && !key.empty()) {
    if (!Store()) return false;  // reported; the changes stay for another try
    m_loadedOwnAllow = m_sets.own_allow;
    m_loadedOwnDeny = m_sets.own_deny;
    m_loadedTargetAllow = m_sets.target_allow;
    m_loadedTargetDeny = m_sets.target_deny;
    if (presence_ui::EditsOwnSets(m_mode)) m_user.clear();
  }
  m_modified = false;
  return true;
}

CString CPrivsListCtrl::Title() const {
  if (!m_hasMode) return CString();
  CString format, name;
  switch (m_mode) {
    case PrivilegeMode::FolderRead:
    case PrivilegeMode::FolderWrite:
      format.LoadString(IDS_PRIVS_ON_FOLDER);
      name = CString(m_objectName.c_str());
      break;
    case PrivilegeMode::User:
      format.LoadString(IDS_PRIVS_OF_USER);
      name = CString((m_displayName.empty() ? presence_ui::NameOr({}, "USER", m_user) : m_displayName).c_str());
      break;
    case PrivilegeMode::UserPresence:
      format.LoadString(IDS_PRIVS_OF_USER);
      name = CString(presence_ui::NameOr({}, "USER", m_user).c_str());
      break;
    case PrivilegeMode::GroupPresence:
      format.LoadString(IDS_PRIVS_OF_GROUP);
      name = CString(presence_ui::NameOr(OwnerPresenceDomain(m_owner), "GROUPATTR", m_target).c_str());
      break;
    case PrivilegeMode::Group:
      format.LoadString(IDS_PRIVS_OF_GROUP);
      name = CString(presence_ui::NameOr({}, "USER", m_target).c_str());
      break;
  }
  CString title;
  title.Format(format, name.GetString());
  return title;
}

// ---- CPriviligesDlg

BEGIN_MESSAGE_MAP(CPriviligesDlg, Vo::WizardPage)
  ON_NOTIFY(NM_CLICK, IDC_PRIVS_LIST, OnListClick)
  ON_WM_CLOSE()
END_MESSAGE_MAP()

CPriviligesDlg::CPriviligesDlg() : Vo::WizardPage(IDD_PRIVILEGES, 0, 0, 0) {
  InitCommonControls();  // the list's window class
}

void CPriviligesDlg::DoDataExchange(CDataExchange* pDX) {
  Vo::WizardPage::DoDataExchange(pDX);
  DDX_Control(pDX, IDC_PRIVS_LIST, m_list);
}

void CPriviligesDlg::UpdateOK() {
  const PrivilegeMode mode = m_list.Mode();
  EnableOK(presence_ui::IsFolderMode(mode) || mode == PrivilegeMode::UserPresence || m_list.AnyGranted());
}

BOOL CPriviligesDlg::OnInitDialog() {
  Vo::WizardPage::OnInitDialog();
  presence_ui::AnchorControls(*this, {{IDC_PRIVS_LIST, wnd_align::kFill}});
  if (dynamic_cast<Vo::WizardSheet*>(GetParentSheet())) SetTitle(m_list.Title());
  m_list.Load();
  const PrivilegeMode mode = m_list.Mode();
  if (mode != PrivilegeMode::UserPresence && mode != PrivilegeMode::FolderRead) EnableOK(m_list.AnyGranted());
  return TRUE;
}

BOOL CPriviligesDlg::OnSetActive() {
  UpdateOK();
  return Vo::WizardPage::OnSetActive();
}

BOOL CPriviligesDlg::OnKillActive() {
  EnableOK(true);
  return Vo::WizardPage::OnKillActive();
}

void CPriviligesDlg::OnListClick(NMHDR*, LRESULT* result) {
  if (!presence_ui::IsFolderMode(m_list.Mode())) UpdateOK();
  *result = 0;
}

int CPriviligesDlg::SaveData() {
  // A user's own sets are stored by the directory record dialog together with the user.
  const bool write = m_list.User().empty() || m_list.Mode() == PrivilegeMode::UserPresence;
  return m_list.Save(write) ? 1 : 0;
}

void CPriviligesDlg::OnClose() {
  m_list.FreeRows();
  Default();
}
