/*
 * Edits the member list of one access object on screen and stores the difference on OK. The access
 * list dialog opens a picker, which keeps a reference to it and hands its picks back through
 * AddMember. The mode has to be set before the dialog runs, because OnInitDialog fills the
 * controls from it. m_loaded holds the stored state and m_items the state on screen; WriteMembers
 * compares the two. Each list row belongs to the vector element of the same index, so rows and
 * elements have to be inserted and removed together.
 */
#include "client_settings/access_rights_dlg.h"

#include <algorithm>
#include <map>
#include <utility>

#include "../res/settings_res.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "dba/entries.h"
#include "directory/dba_object.h"
#include "settings_text.h"
#include "uicommon/message_box.h"
#include "win32/sysmetrics.h"

namespace {

using directory::ACCESSOBJECT;
using settings_text::Ansi;
using settings_text::LoadText;
using settings_text::Wide;

// One kind of object the dialog can handle. A null className means the object has no chooser and
// its number is typed into the edit.
struct ObjectType {
  const char16_t* type;
  UINT textId;
  const char* className;  // where its objects are chosen from, with the key they have
  const char* key;
};
// PHONE has to stay first: the code recognises the phone type by comparing with the address of
// kTypes[0].
constexpr ObjectType kTypes[] = {
    {u"PHONE", IDS_TYPE_PHONE, nullptr, nullptr},
    {u"AGENT", IDS_TYPE_AGENT, "USER", "ACD_ID"},
    {u"SKILL", IDS_TYPE_SKILL, "GROUPATTR", "SKILL"},
    {u"CEA", IDS_TYPE_ACD_GROUP, "GROUPATTR", "CEA"},
};
// Returns a pointer into kTypes, so callers may compare addresses. For an unknown type it returns
// null, which OnInitDialog and ObjectKey treat like PHONE.
const ObjectType* TypeOf(const CString& type) {
  for (const ObjectType& t : kTypes)
    if (type == t.type) return &t;
  return nullptr;
}

struct AccessLetter {
  char letter;
  const char16_t* text;
};
// The order is also the row order of the access type combo, and CurrentLetter turns the chosen row
// back into a letter by index. Row 1, for example, gives 'R'.
constexpr AccessLetter kLetters[] = {{'A', u"Full Access"}, {'R', u"Read"}, {'W', u"Write"}};
const char16_t* LetterText(char letter) {
  for (const AccessLetter& l : kLetters)
    if (l.letter == letter) return l.text;
  // A letter outside the table leaves the access type column blank.
  return u"";
}

// rfind with position 0 can match at the start alone, so this is a "begins with" test.
bool IsDynamic(const ACCESSOBJECT& m) { return m.group && m.name.rfind("$GROUP:", 0) == 0; }

// Where a member is written: the key prefix ("A", "R", "W"; groups "G" first) and the value.
std::string KeyPrefix(const ACCESSOBJECT& m) {
  // A member without a letter is written as full access. A normal group with 'R' gets the prefix
  // "GR", while a user or a dynamic group with 'R' gets "R".
  const std::string letter(1, m.access ? m.access : 'A');
  return m.group && !IsDynamic(m) ? "G" + letter : letter;
}
// A normal group is marked by "GRP:" in the value. A dynamic group already carries "$GROUP:" in
// its name and is stored unchanged.
std::string StoredValue(const ACCESSOBJECT& m) { return m.group && !IsDynamic(m) ? "GRP:" + m.name : m.name; }

constexpr int kDefaultObjectHeightExtra = 40;

}  // namespace

// ---- CDlgObjectPhoneAccess

BEGIN_MESSAGE_MAP(CDlgObjectPhoneAccess, CDialog)
  ON_BN_CLICKED(IDC_ACCESS_ADD, OnAddMembers)
  ON_BN_CLICKED(IDC_ACCESS_REMOVE, OnRemove)
  ON_CBN_SELCHANGE(IDC_ACCESS_OBJECT, OnObjectChange)
  ON_BN_CLICKED(IDC_ACCESS_DYNAMIC_ADD, OnAddDynamic)
  ON_CBN_SELCHANGE(IDC_ACCESS_TYPE, OnAccessTypeChange)
END_MESSAGE_MAP()

CDlgObjectPhoneAccess::CDlgObjectPhoneAccess(AccessRightsServices services, CWnd* parent)
    : CDialog(IDD_OBJECT_ACCESS, parent), m_services(std::move(services)) {}

void CDlgObjectPhoneAccess::SetAddMode(LPCWSTR type) {
  m_type = type;
  m_objectKey.Empty();
  m_newMode = true;
}

// The object key "-" stands for the default phone object; OnInitDialog shows a text for it instead
// of a number.
void CDlgObjectPhoneAccess::SetModifyMode(LPCWSTR objectKey, LPCWSTR type) {
  m_type = type;
  m_objectKey = objectKey;
  m_newMode = false;
}

// With no row chosen CB_GETCURSEL returns -1, and the result falls back to 'A'.
char CDlgObjectPhoneAccess::CurrentLetter() const {
  const int row = static_cast<int>(const_cast<CDlgObjectPhoneAccess*>(this)->SendDlgItemMessage(IDC_ACCESS_TYPE, CB_GETCURSEL, 0, 0));
  return row >= 0 && row < static_cast<int>(std::size(kLetters)) ? kLetters[row].letter : 'A';
}

// Both name and group flag have to match, so a user and a group of the same name can be listed
// side by side.
bool CDlgObjectPhoneAccess::HoldsMember(const std::string& name, bool group) const {
  return std::any_of(m_items.begin(), m_items.end(),
                     [&](const ACCESSOBJECT& m) { return m.name == name && (m.group != 0) == group; });
}

// A member already listed keeps its letter: adding it with 'W' while it stands there with 'R'
// changes nothing. The key name is cleared because the entry gets its key when WriteMembers stores
// it.
void CDlgObjectPhoneAccess::AddMember(ACCESSOBJECT member) {
  if (HoldsMember(member.name, member.group != 0)) return;
  member.keyName.clear();
  const int row = m_list.InsertItem(m_list.GetItemCount(), Wide(member.displayName));
  m_list.SetItemText(row, 1, LetterText(member.access));
  m_items.push_back(std::move(member));
}

BOOL CDlgObjectPhoneAccess::OnInitDialog() {
  CDialog::OnInitDialog();
  const ObjectType* type = TypeOf(m_type);
  const bool phone = type == nullptr || type == &kTypes[0];
  const CString typeText = type ? LoadText(type->textId) : m_type;
  CString caption;
  caption.Format(LoadText(IDS_ACCESS_CAPTION), typeText.GetString());
  SetWindowText(caption);
  SetDlgItemText(IDC_ACCESS_OBJECT_LABEL, typeText + u":");
  // Shows the number in the user's local form; ObjectKey turns what the edit holds back into the
  // stored form.
  SetDlgItemText(IDC_ACCESS_NUMBER, m_objectKey == u"-" ? LoadText(IDS_ACCESS_DEFAULT)
                                                          : Wide(client::LocalizeNumberForUser(Ansi(m_objectKey))));
  // The object combo takes the number edit's place, taller for its list.
  CWnd* number = GetDlgItem(IDC_ACCESS_NUMBER);
  CWnd* objects = GetDlgItem(IDC_ACCESS_OBJECT);
  CRect r;
  number->GetWindowRect(&r);
  ScreenToClient(&r);
  r.bottom += kDefaultObjectHeightExtra;
  objects->MoveWindow(&r);
  number->ShowWindow(phone ? SW_SHOW : SW_HIDE);
  objects->ShowWindow(phone ? SW_HIDE : SW_SHOW);
  // In edit mode the object is fixed, so both ways of naming it are disabled.
  number->EnableWindow(m_newMode);
  objects->EnableWindow(m_newMode);
  if (!phone && type->className) {
    std::vector<std::pair<std::string, std::string>> named;
    directory::GetNamedObjectsWithKey(type->className, type->key, named);
    for (const auto& [key, name] : named) {
      // The keys are collected in the order the names are added, as ObjectKey uses the combo's row
      // as an index into them.
      m_objectKeys.push_back(key);
      SendDlgItemMessage(IDC_ACCESS_OBJECT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(name).GetString()));
    }
    // In new mode m_objectKey is empty, no key matches and the first object is preselected.
    int row = 0;
    for (std::size_t i = 0; i < m_objectKeys.size(); ++i)
      if (Wide(m_objectKeys[i]) == m_objectKey) row = static_cast<int>(i);
    SendDlgItemMessage(IDC_ACCESS_OBJECT, CB_SETCURSEL, static_cast<WPARAM>(row), 0);
  }

  m_list.SubclassDlgItem(IDC_ACCESS_LIST, this);
  CRect listRect;
  m_list.GetClientRect(&listRect);
  // Leaves room for a vertical scroll bar. With a client width of 300 and a bar of 17, the columns
  // get 148 and 133, which leaves 19 free.
  const int half = listRect.Width() / 2;
  m_list.InsertColumn(0, LoadText(IDS_ACCESS_USER_GROUP), LVCFMT_LEFT, half - 2);
  m_list.InsertColumn(1, LoadText(IDS_ACCESS_TYPE), LVCFMT_LEFT, half - GetSystemMetrics(SM_CXVSCROLL));
  for (const AccessLetter& l : kLetters)
    SendDlgItemMessage(IDC_ACCESS_TYPE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(l.text));
  SendDlgItemMessage(IDC_ACCESS_TYPE, CB_SETCURSEL, 0, 0);
  // Nothing is selected yet; OnNotify enables the combo once a row is.
  GetDlgItem(IDC_ACCESS_TYPE)->EnableWindow(FALSE);
  // Has to follow the filling of the controls above: the load asks ObjectKey, which reads the
  // number edit or the object combo.
  if (!m_newMode) LoadAccessList();
  // Dynamic groups can be added just to the default phone object, and then only with the option
  // switched on.
  const bool dynamic = phone && m_objectKey == u"-" && m_services.dynamicGroups;
  for (int id : {IDC_ACCESS_DYNAMIC_LABEL, IDC_ACCESS_DYNAMIC, IDC_ACCESS_DYNAMIC_ADD}) GetDlgItem(id)->EnableWindow(dynamic);
  return TRUE;
}

std::string CDlgObjectPhoneAccess::ObjectKey() const {
  const ObjectType* type = TypeOf(m_type);
  if (type == nullptr || type == &kTypes[0]) {
    // Checked before the edit is read, since for the default object the edit shows a descriptive
    // text rather than a number.
    if (m_objectKey == u"-") return "-";
    CString typed;
    GetDlgItemText(IDC_ACCESS_NUMBER, typed);
    typed.Trim();
    return typed.IsEmpty() ? std::string() : client::NormalizeNumberForUser(Ansi(typed));
  }
  const int row = static_cast<int>(const_cast<CDlgObjectPhoneAccess*>(this)->SendDlgItemMessage(IDC_ACCESS_OBJECT, CB_GETCURSEL, 0, 0));
  return row >= 0 && row < static_cast<int>(m_objectKeys.size()) ? m_objectKeys[static_cast<std::size_t>(row)] : std::string();
}

// An empty result means that no object is named yet; OnOK then beeps and keeps the dialog open.
std::string CDlgObjectPhoneAccess::ClassValue() const {
  const std::string key = ObjectKey();
  return key.empty() ? std::string() : directory::AccessListObject(Ansi(m_type), key);
}

// Clears m_loaded first, so without an object key the stored state counts as empty instead of
// staying that of the object before.
bool CDlgObjectPhoneAccess::ReadLoaded() {
  const std::string key = ObjectKey();
  m_loaded.clear();
  return !key.empty() && directory::GetObjectAccessList(Ansi(m_type), key, m_loaded);
}

// Replaces the rows by the stored members, so changes not yet saved are dropped. Rows are added
// directly rather than through AddMember, which would clear the key names and skip duplicates.
void CDlgObjectPhoneAccess::LoadAccessList() {
  m_list.DeleteAllItems();
  m_items.clear();
  ReadLoaded();
  for (const ACCESSOBJECT& m : m_loaded) {
    const int row = m_list.InsertItem(m_list.GetItemCount(), Wide(m.displayName));
    m_list.SetItemText(row, 1, LetterText(m.access));
    m_items.push_back(m);
  }
}

// Takes over the key of the newly chosen row, then shows that object's stored members in place of
// the listed ones.
void CDlgObjectPhoneAccess::OnObjectChange() {
  m_objectKey = Wide(ObjectKey());
  LoadAccessList();
}

BOOL CDlgObjectPhoneAccess::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
  const auto* header = reinterpret_cast<const NMHDR*>(lParam);
  if (header->idFrom == IDC_ACCESS_LIST && header->code == LVN_ITEMCHANGED)
    GetDlgItem(IDC_ACCESS_TYPE)->EnableWindow(m_list.GetSelectedCount() > 0);
  return CDialog::OnNotify(wParam, lParam, pResult);
}

// Changes the rows on screen and m_items, not m_loaded. That difference is what makes WriteMembers
// replace the stored entry: a member loaded from key "R3" and set to 'W' is written under a new
// "W" key, and "R3" is deleted.
void CDlgObjectPhoneAccess::OnAccessTypeChange() {
  const char letter = CurrentLetter();
  for (int row = 0; row < m_list.GetItemCount(); ++row)
    if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
      m_items[static_cast<std::size_t>(row)].access = letter;
      m_list.SetItemText(row, 1, LetterText(letter));
    }
}

void CDlgObjectPhoneAccess::OnAddMembers() {
  CDlgObjAccess add(*this);
  add.DoModal();
}

void CDlgObjectPhoneAccess::OnRemove() {
  // Runs from the last row up, because a deletion shifts the rows and elements behind it.
  for (int row = m_list.GetItemCount() - 1; row >= 0; --row)
    if (m_list.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
      m_list.DeleteItem(row);
      m_items.erase(m_items.begin() + row);
    }
}

void CDlgObjectPhoneAccess::OnAddDynamic() {
  CString text;
  GetDlgItemText(IDC_ACCESS_DYNAMIC, text);
  text.TrimRight();
  // Slashes become hyphens before the name is built: "Sales/EU" is stored as "$GROUP:Sales-EU" and
  // shown as "$Sales-EU".
  text.Replace(u'/', u'-');
  text.Replace(u'\\', u'-');
  if (text.IsEmpty()) {
    ShowMessageBoxId(m_hWnd, IDS_DYNAMIC_GROUP_EMPTY, IDS_CAPTION_INFORMATION, MB_OK | MB_ICONINFORMATION);
    return;
  }
  std::string name = Ansi(text);
  if (name == "OWNER") name = "$OWNER";  // only in capitals: "owner" is a dynamic group of that name
  // A name typed with its "$GROUP:" prefix is taken as it is, so the prefix is not doubled.
  if (name != "$OWNER" && name.rfind("$GROUP:", 0) != 0) name = "$GROUP:" + name;
  ACCESSOBJECT member;
  member.name = name;
  member.group = name == "$OWNER" ? 0 : 1;
  // 7 is the length of "$GROUP:"; the display name keeps just a "$" in front.
  member.displayName = name == "$OWNER" ? name : "$" + name.substr(7);
  member.access = CurrentLetter();
  AddMember(std::move(member));
}

// Works in three steps: match the listed members with the loaded ones, write those without a
// match, delete the loaded ones left over. A member removed and added again with the same letter
// finds its old entry and causes no write. After a failure the rest is still tried, so true means
// that every step worked, while changed tells whether any did.
bool CDlgObjectPhoneAccess::WriteMembers(const std::string& classValue, bool& changed) {
  const std::string domain = directory::DatabaseOfIndex(0);
  const char* d = domain.empty() ? nullptr : domain.c_str();
  // What stays as stored: a loaded member listed with the same letter.
  std::vector<bool> keep(m_loaded.size(), false);
  // Points into m_items, which must not change while this method runs.
  std::vector<const ACCESSOBJECT*> fresh;
  for (const ACCESSOBJECT& item : m_items) {
    bool same = false;
    for (std::size_t i = 0; i < m_loaded.size(); ++i) {
      const ACCESSOBJECT& l = m_loaded[i];
      // The keep test lets each stored entry match one row. If the same member is stored twice and
      // listed twice, both entries stay; if one of the rows was removed, one entry is deleted.
      if (l.name == item.name && l.group == item.group && l.access == item.access && !keep[i]) {
        keep[i] = same = true;
        break;
      }
    }
    if (!same) fresh.push_back(&item);
  }
  bool ok = true;
  std::map<std::string, long> next;  // key prefix -> the number the next new entry takes
  for (const ACCESSOBJECT* item : fresh) {
    const std::string prefix = KeyPrefix(*item);
    auto it = next.find(prefix);
    if (it == next.end()) {
      long number = 0;
      // Asked once per prefix, after which the numbers are counted on here. If 4 comes back for
      // "GA", two new groups get "GA4" and "GA5".
      if (!directory::GetNextFreeNumber(domain, "GROUP", classValue, prefix.c_str(), number)) {
        ok = false;
        continue;
      }
      it = next.emplace(prefix, number).first;
    }
    const std::string key = prefix + std::to_string(it->second++);
    if (DBA_DCorrelWriteEntryA(d, "GROUP", classValue.c_str(), key.c_str(), StoredValue(*item).c_str()))
      changed = true;
    else
      ok = false;
  }
  // Deleting comes after writing, so a member whose letter changed has its new entry written
  // before the old one goes.
  for (std::size_t i = 0; i < m_loaded.size(); ++i) {
    if (keep[i]) continue;
    if (DBA_DCorrelDeleteEntry(d, "GROUP", classValue.c_str(), m_loaded[i].keyName.c_str(), 1))
      changed = true;
    else
      ok = false;
  }
  return ok;
}

void CDlgObjectPhoneAccess::OnOK() {
  const std::string classValue = ClassValue();
  if (classValue.empty()) {
    MessageBeep(MB_OK);
    return;
  }
  const std::string domain = directory::DatabaseOfIndex(0);
  const char* d = domain.empty() ? nullptr : domain.c_str();
  std::string permission;
  bool changed = false;
  // A value that can't be read counts as an object not yet marked, and the mark is written first.
  if (!directory::ReadObjectValue(domain, "GROUPATTR", classValue, "PERMISSION", permission)) {
    // A member entry is written only for an object that is marked as an access object.
    if (!DBA_DCorrelWriteEntryA(d, "GROUPATTR", classValue.c_str(), "PERMISSION", "YES")) {
      ShowMessageBoxId(m_hWnd, IDS_ACCESS_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
      return;
    }
    changed = true;
  } else if (m_newMode && TypeOf(m_type) == &kTypes[0]) {
    ShowMessageBoxId(m_hWnd, IDS_ACCESS_EXISTS, IDS_CAPTION_INFORMATION, MB_OK | MB_ICONINFORMATION);
    return;
  }
  if (m_newMode) ReadLoaded();  // the members of an existing object of another type are merged
  const bool ok = WriteMembers(classValue, changed);
  // Also runs after a partial failure: what did get written has to be synchronised and reported by
  // HasChanged.
  if (changed) {
    m_bChanged = TRUE;
    if (m_services.syncCorrel) m_services.syncCorrel();
  }
  if (!ok) {
    // Once per operation; the stored state is read again so that OK retries only what failed.
    ReadLoaded();
    ShowMessageBoxId(m_hWnd, IDS_ACCESS_WRITE_FAILED, IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    return;
  }
  EndDialog(IDOK);
}

// ---- CDlgObjAccess

BEGIN_MESSAGE_MAP(CDlgObjAccess, CDialog)
  ON_CBN_SELCHANGE(IDC_MEMBERS_GROUP, OnGroupChange)
  ON_BN_CLICKED(IDC_MEMBERS_ADD_GROUP, OnAddGroup)
  ON_BN_CLICKED(IDC_MEMBERS_ADD_USER, OnAddUser)
  ON_BN_CLICKED(IDC_MEMBERS_DELETE, OnDeleteSelection)
END_MESSAGE_MAP()

CDlgObjAccess::CDlgObjAccess(CDlgObjectPhoneAccess& owner) : CDialog(IDD_ADD_MEMBERS, &owner), m_owner(owner) {}

BOOL CDlgObjAccess::OnInitDialog() {
  CDialog::OnInitDialog();
  m_chosenList.SubclassDlgItem(IDC_MEMBERS_CHOSEN, this);
  m_memberList.SubclassDlgItem(IDC_MEMBERS_LIST, this);
  CRect r;
  m_memberList.GetClientRect(&r);
  const int width = r.Width() - GetSystemMetrics(SM_CXVSCROLL) - 4;
  m_chosenList.InsertColumn(0, LoadText(IDS_GROUP_OR_USER), LVCFMT_LEFT, width);
  m_memberList.InsertColumn(0, LoadText(IDS_USERS_IN_GROUP), LVCFMT_LEFT, width);
  if (client::SessionServices* session = client::Session())
    for (const client::GroupRecord& g : session->Groups()) {
      // Private groups and those flagged kGroupList are not offered. Skipping them before both
      // insertions keeps m_groups in step with the combo's rows.
      if (g.isPrivate || (g.flags & directory::kGroupList)) continue;
      m_groups.push_back({Ansi(g.key), Ansi(g.name), (g.flags & directory::kGroupUser) != 0});
      SendDlgItemMessage(IDC_MEMBERS_GROUP, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(g.name.GetString()));
    }
  SendDlgItemMessage(IDC_MEMBERS_GROUP, CB_SETCURSEL, 0, 0);
  // Setting the selection by message sends no CBN_SELCHANGE, so the member list is filled by a
  // direct call. Without a session or groups, this call disables the Add Group button.
  OnGroupChange();
  return TRUE;
}

// Empties list and vector before the row is checked, so no members of the former group remain when
// none is chosen.
void CDlgObjAccess::OnGroupChange() {
  m_memberList.DeleteAllItems();
  m_members.clear();
  const int row = static_cast<int>(SendDlgItemMessage(IDC_MEMBERS_GROUP, CB_GETCURSEL, 0, 0));
  if (row < 0 || row >= static_cast<int>(m_groups.size())) {
    GetDlgItem(IDC_MEMBERS_ADD_GROUP)->EnableWindow(FALSE);
    return;
  }
  const GroupRow& g = m_groups[static_cast<std::size_t>(row)];
  BeginWaitCursor();
  if (g.userGroup)
    directory::GetPeopleNamesOfGroup(m_members, g.key, false, nullptr);
  else
    directory::GetGroupMemberNames(m_members, g.key, false, false, nullptr);
  // Sorted before the rows are inserted, because OnAddUser uses the row as an index into
  // m_members.
  std::sort(m_members.begin(), m_members.end(), [](const directory::UserNameId& a, const directory::UserNameId& b) {
    return Wide(a.name).CompareNoCase(Wide(b.name)) < 0;
  });
  for (const directory::UserNameId& m : m_members) m_memberList.InsertItem(m_memberList.GetItemCount(), Wide(m.name));
  EndWaitCursor();
  // A group flagged kGroupUser can't be added as a whole; its members can still be picked one by
  // one.
  GetDlgItem(IDC_MEMBERS_ADD_GROUP)->EnableWindow(!g.userGroup);
}

// Skips a pick that is already there with the same name and group flag, so pressing an add button
// twice leaves one row.
void CDlgObjAccess::Choose(ACCESSOBJECT member) {
  const bool held = std::any_of(m_chosen.begin(), m_chosen.end(), [&](const ACCESSOBJECT& c) {
    return c.name == member.name && c.group == member.group;
  });
  if (held) return;
  m_chosenList.InsertItem(m_chosenList.GetItemCount(), Wide(member.displayName));
  m_chosen.push_back(std::move(member));
}

void CDlgObjAccess::OnAddGroup() {
  const int row = static_cast<int>(SendDlgItemMessage(IDC_MEMBERS_GROUP, CB_GETCURSEL, 0, 0));
  if (row < 0 || row >= static_cast<int>(m_groups.size())) return;
  ACCESSOBJECT member;
  member.group = 1;
  member.name = m_groups[static_cast<std::size_t>(row)].key;
  member.displayName = m_groups[static_cast<std::size_t>(row)].name;
  Choose(std::move(member));
}

void CDlgObjAccess::OnAddUser() {
  for (int row = 0; row < m_memberList.GetItemCount(); ++row) {
    if (!(m_memberList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED)) continue;
    const directory::UserNameId& m = m_members[static_cast<std::size_t>(row)];
    ACCESSOBJECT member;
    // The user id is preferred as the stored name; the entry's value steps in when there is none.
    member.name = m.userId.empty() ? m.value : m.userId;
    member.displayName = m.name;
    Choose(std::move(member));
  }
}

// Takes picks back before they reach the owner. It runs from the last row up so that the remaining
// indexes stay valid.
void CDlgObjAccess::OnDeleteSelection() {
  for (int row = m_chosenList.GetItemCount() - 1; row >= 0; --row)
    if (m_chosenList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED) {
      m_chosenList.DeleteItem(row);
      m_chosen.erase(m_chosen.begin() + row);
    }
}

// Gives every pick the letter that the owner's access type combo shows now. AddMember passes over
// those the owner already lists, so they keep their letter, and nothing is stored until the
// owner's own OK.
void CDlgObjAccess::OnOK() {
  const char letter = m_owner.CurrentLetter();
  for (ACCESSOBJECT& m : m_chosen) {
    m.access = letter;
    m_owner.AddMember(m);
  }
  EndDialog(IDOK);
}
