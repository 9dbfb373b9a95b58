// The group sheet's mailbox, waiting loop and caller address rules pages.
#include <algorithm>
#include <climits>
#include <utility>

#include "configurator/acd_caller_rules.h"
#include "configurator/acd_group_sheet.h"
#include "configurator/acd_loop_dialog.h"
#include "configurator/acd_skills.h"
#include "configurator/client_library.h"
#include "configurator/directory.h"
#include "configurator/user_groups.h"
#include "group_page_tables.h"
#include "win32/sysmetrics.h"

namespace configurator {

namespace {

// Holds the replaceable text measuring function. It starts empty, and UpdateRow then measures with
// the list's own font.
RuleTextWidth& RuleWidth() {
  static RuleTextWidth width;
  return width;
}

}  // namespace

void SetRuleTextWidth(RuleTextWidth width) { RuleWidth() = std::move(width); }

// ---- time factor rules -------------------------------------------------------------------------

bool TimeFactorRules::MayEdit(const std::vector<TimeFactorRow>& rows, int row, int column) {
  // Guards the indexing in Edit: once this passes, row exists, a start has a row before it and an
  // end has a row after it.
  if (row < 0 || row >= static_cast<int>(rows.size())) return false;
  // The first start and the last end are the outer bounds of the table. They have no neighbour to
  // move along with them, so they stay fixed.
  if (column == 1 && row == 0) return false;
  if (column == 2 && row == static_cast<int>(rows.size()) - 1) return false;
  return column >= 0 && column <= 2;
}

// Changes one cell and moves the neighbour's bound with it, so the ranges stay without gap or
// overlap. With rows 0-9 and 10-20, setting the second start to 15 makes them 0-14 and 15-20. A
// refused value returns false before a row has been touched.
bool TimeFactorRules::Edit(std::vector<TimeFactorRow>& rows, int row, int column, const CString& text) {
  if (!MayEdit(rows, row, column) || text.IsEmpty() || !AcdConfiguratorPage::IsAllDigits(text)) return false;
  const long value = crt::wcstol(text.GetString(), nullptr, 10);
  TimeFactorRow& r = rows[static_cast<std::size_t>(row)];
  if (column == 0) {
    r.factor = value;
    return true;
  }
  // -1 marks an open end. For comparing it becomes INT_MAX, since as -1 it would rank below each
  // start.
  const auto upper = [](long end) { return end == -1 ? static_cast<long>(INT_MAX) : end; };
  const long start = column == 1 ? value : r.start;
  const long end = column == 2 ? value : upper(r.end);
  // Equal bounds are refused too, so an edited row spans at least two values.
  if (start >= end) return false;
  if (column == 1) {
    TimeFactorRow& before = rows[static_cast<std::size_t>(row - 1)];
    // The row before must keep its start below its new end. If it starts at 10, a start of 11
    // would leave it 10-10 and is refused, while 12 leaves 10-11.
    if (before.start + 1 >= start) return false;
    before.end = start - 1;
    r.start = start;
  } else {
    TimeFactorRow& after = rows[static_cast<std::size_t>(row + 1)];
    // The same rule for the row after. If that ends at 30, an end of 29 would leave it 30-30 and
    // is refused, while 28 leaves 29-30.
    if (end >= upper(after.end) - 1) return false;
    after.start = end + 1;
    r.end = end;
  }
  return true;
}

// Appends a row with an open end and closes the one before it. From an empty table, three calls
// give factor 0 for 0-1, factor 1 for 2-3 and factor 2 from 4 on.
bool TimeFactorRules::Create(std::vector<TimeFactorRow>& rows) {
  if (rows.size() >= kMaxRows) return false;
  if (rows.empty()) {
    rows.push_back({0, 0, -1});
    return true;
  }
  TimeFactorRow& last = rows.back();
  last.end = last.start + 1;
  // The new row is computed from last before push_back runs. Growing the vector may move its
  // storage, so last must not be used after this line.
  rows.push_back({last.factor + 1, last.start + 2, -1});
  return true;
}

// The neighbour takes over the range of the deleted row: with 0-9, 10-19 and an open row from 20,
// deleting the middle one leaves 0-19 and the open row. The first row hands its start to its
// successor instead. The only remaining row cannot be deleted.
bool TimeFactorRules::Delete(std::vector<TimeFactorRow>& rows, int row) {
  if (rows.size() <= 1 || row < 0 || row >= static_cast<int>(rows.size())) return false;
  // A copy, because the erase overwrites or ends the element.
  const TimeFactorRow gone = rows[static_cast<std::size_t>(row)];
  rows.erase(rows.begin() + row);
  if (row > 0)
    rows[static_cast<std::size_t>(row - 1)].end = gone.end;
  else
    rows.front().start = gone.start;
  return true;
}

}  // namespace configurator

namespace {

using configurator::TableNumber;
using configurator::TableRowCount;
using configurator::TableText;

CString PageString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString Text(BSTR text) { return text ? CString(text) : CString(); }

template <class I, class T>
CString Get(I* object, HRESULT (T::*get)(BSTR*)) {
  // Reads a string property as a CString and frees the BSTR that the getter handed out. A null
  // object or a failing getter gives an empty text, so callers cannot tell an error from an empty
  // value.
  BSTR value = nullptr;
  if (!object || FAILED((object->*get)(&value))) return CString();
  CString text = Text(value);
  SysFreeString(value);
  return text;
}

void SetCheck(CReportCtrl& list, int row, int column, bool checked) {
  RVITEM item{};
  item.nMask = RVIM_CHECK;
  item.iItem = row;
  item.iSubItem = column;
  item.iCheck = checked ? 1 : 0;
  list.SetItem(&item);
}

// Row numbers of the selection. The buffer has room for each row of the list, and is then cut to
// the number reported; an empty list or a negative answer gives an empty vector.
std::vector<int> SelectedRowsOf(CReportCtrl& list) {
  std::vector<int> rows(static_cast<std::size_t>(std::max(0, list.GetItemCount())));
  const int n = rows.empty() ? 0 : list.GetSelectedItems(rows.data(), static_cast<int>(rows.size()));
  rows.resize(static_cast<std::size_t>(std::max(0, n)));
  return rows;
}

// First command id of the placeholder menu. OnCommand treats the 100 ids from here, 32500 to
// 32599, as menu choices, so no other command of the page may use them.
constexpr UINT kMailboxBase = 32500;

// Whether the server's database is newer than version 5 (the first digit of its DB_VERSION
// setting counts): its loop extensions are phone numbers in stored form. Asked anew each time.
bool ServerNewerThan5(IqelObjects* objects) {
  CComPtr<ICorrelationDatabase> db;
  if (!objects || FAILED(objects->QueryInterface(IID_ICorrelationDatabase, reinterpret_cast<void**>(&db)))) return false;
  configurator::OwnedBstr domain("$SYSTEM"), cls("GLOBAL"), cv("SETTING"), key("DB_VERSION"), value;
  // A result other than S_OK, success codes included, counts as not newer.
  if (db->ReadEntry(domain, cls, cv, key, &value) != S_OK) return false;
  const std::string version = value.Narrow();
  // A version such as "6.2" gives true and "5.9" false. An empty setting or one that starts with a
  // letter also gives false.
  return !version.empty() && version[0] > '5' && version[0] <= '9';
}
// This text is for display. SaveData writes password and PIN only after their edit flags were set,
// so an untouched placeholder is not stored.
const CString kPasswordPlaceholder = u"********";

}  // namespace

// ---- mailbox page ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupMailboxPage, ACDGroupPage)
  ON_BN_CLICKED(IDC_GM_URL_MENU, OnUrlMenu)
  ON_BN_CLICKED(IDC_GM_USE, OnUseClicked)
  ON_CBN_SELCHANGE(IDC_GM_GROUP, OnGroupChanged)
  ON_EN_CHANGE(IDC_GM_PASSWORD, OnPasswordChanged)
  ON_EN_CHANGE(IDC_GM_PIN, OnPinChanged)
  ON_EN_CHANGE(IDC_GM_FAX, OnFaxChanged)
  ON_EN_CHANGE(IDC_GM_VOICE, OnVoiceChanged)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

ACDGroupMailboxPage::ACDGroupMailboxPage() : ACDGroupPage(IDD_GROUP_MAILBOX, IDS_MAILBOX, IDS_MAILBOX, IDS_MAILBOX_SUBTITLE) {}

// Looks the user up anew at each call, because OnUseClicked can create or delete the mailbox while
// the page is open. The result is null without a group, a mailbox or a user.
CComPtr<IUser> ACDGroupMailboxPage::MailboxUser() {
  CComPtr<IACDMailbox> mailbox;
  CComPtr<IUser> user;
  if (m_group && SUCCEEDED(m_group->get_Mailbox(&mailbox)) && mailbox) mailbox->get_User(&user);
  return user;
}

BOOL ACDGroupMailboxPage::OnInitDialog() {
  ACDGroupPage::OnInitDialog();
  // Setting the text of an edit control sends EN_CHANGE at once. Without this flag the handlers
  // below would take the filling for typing, mark password and PIN as edited and write fax and
  // voice back to the user.
  m_filling = true;
  SetDlgItemText(IDC_GM_USE, LoadText(IDS_USE_MAILBOX));
  SetLabel(IDC_GM_PASSWORD_LABEL, IDS_PASSWORD);
  SetLabel(IDC_GM_PIN_LABEL, IDS_PIN);
  SetLabel(IDC_GM_GROUP_LABEL, IDS_USER_GROUP);
  SetLabel(IDC_GM_EMAIL_LABEL, IDS_EMAIL);
  SetLabel(IDC_GM_FAX_LABEL, IDS_FAX);
  SetLabel(IDC_GM_VOICE_LABEL, IDS_VOICE_MAIL);
  SetLabel(IDC_GM_URL_LABEL, IDS_QA_URL);
  CComPtr<IACDMailbox> mailbox;
  CString userId;
  if (m_group && SUCCEEDED(m_group->get_Mailbox(&mailbox)) && mailbox) {
    CheckDlgButton(IDC_GM_USE, BST_CHECKED);
    CComPtr<IUser> user;
    mailbox->get_User(&user);
    if (user) {
      ULONG password = 0;
      // The stored password and PIN are never shown: a placeholder says that one is there.
      if (SUCCEEDED(user->get_PasswordNumber(&password)) && password != 0) SetDlgItemText(IDC_GM_PASSWORD, kPasswordPlaceholder);
      if (!Get(user.p, &IUser::get_Pin).IsEmpty()) SetDlgItemText(IDC_GM_PIN, kPasswordPlaceholder);
      SetDlgItemText(IDC_GM_EMAIL, Get(user.p, &IUser::get_Smtp));
      SetDlgItemText(IDC_GM_FAX, Get(user.p, &IUser::get_Fax));
      SetDlgItemText(IDC_GM_VOICE, Get(user.p, &IUser::get_Voice));
      userId = Get(user.p, &IUser::get_Id);
    }
    SetDlgItemText(IDC_GM_URL, Get(mailbox.p, &IACDMailbox::get_QaUrl));
  }
  long count = 0;
  if (m_userGroups) m_userGroups->get_Count(&count);
  bool selected = false;
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    if (FAILED(configurator::ItemAt(m_userGroups, i, &item)) || !configurator::IsObjectItem(item)) continue;
    CComPtr<IUserGroup> group;
    item.punkVal->QueryInterface(IID_IUserGroup, reinterpret_cast<void**>(&group));
    if (!group) continue;
    // SaveData uses the index selected in this box to index m_groupItems, so both must stay in the
    // same order. Groups skipped above enter neither of them.
    const LRESULT index = SendDlgItemMessage(IDC_GM_GROUP, CB_ADDSTRING, 0,
                                             reinterpret_cast<LPARAM>(Get(group.p, &IUserGroup::get_Name).GetString()));
    // m_groupItems holds plain pointers, so each needs a reference of its own. ReleaseGroups gives
    // them back.
    group.p->AddRef();
    m_groupItems.push_back(group.p);
    // The first group that has the user as a member becomes the selection. Membership is tested by
    // asking the members for the user's Id, where success means that it was found.
    if (!selected && !userId.IsEmpty()) {
      CComPtr<IDynamicCollection> members;
      CComVariant found;
      if (SUCCEEDED(group->get_Members(&members)) && members &&
          SUCCEEDED(members->Item(CComVariant(CComBSTR(userId.GetString())), &found))) {
        SendDlgItemMessage(IDC_GM_GROUP, CB_SETCURSEL, static_cast<WPARAM>(index));
        selected = true;
      }
    }
  }
  m_filling = false;
  UpdateEnabled();
  UpdateComplete();
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  AddRows(root, {{{IDC_GM_USE}, 0},
                 {{IDC_GM_PASSWORD_LABEL, IDC_GM_PASSWORD}, 1},
                 {{IDC_GM_PIN_LABEL, IDC_GM_PIN}, 1},
                 {{IDC_GM_GROUP_LABEL, IDC_GM_GROUP}, 1},
                 {{IDC_GM_EMAIL_LABEL, IDC_GM_EMAIL}, 1},
                 {{IDC_GM_FAX_LABEL, IDC_GM_FAX}, 1},
                 {{IDC_GM_VOICE_LABEL, IDC_GM_VOICE}, 1},
                 {{IDC_GM_URL_LABEL, IDC_GM_URL, IDC_GM_URL_MENU}, 1}});
  root.AddItem(m_layout.NewFiller(1));
  m_layout.UpdateLayout();
  return TRUE;
}

BOOL ACDGroupMailboxPage::OnSetActive() {
  if (!ACDGroupPage::OnSetActive()) return FALSE;
  // Fax and voice number as the user holds them now, without writing them back.
  if (CComPtr<IUser> user = MailboxUser()) {
    // The same guard as in OnInitDialog: these two texts come from the user and must not trigger a
    // write to it.
    m_filling = true;
    SetDlgItemText(IDC_GM_FAX, Get(user.p, &IUser::get_Fax));
    SetDlgItemText(IDC_GM_VOICE, Get(user.p, &IUser::get_Voice));
    m_filling = false;
  }
  return TRUE;
}

void ACDGroupMailboxPage::UpdateEnabled() {
  const bool on = IsDlgButtonChecked(IDC_GM_USE) == BST_CHECKED;
  for (int id : {IDC_GM_EMAIL_LABEL, IDC_GM_EMAIL, IDC_GM_PASSWORD_LABEL, IDC_GM_PASSWORD, IDC_GM_PIN_LABEL, IDC_GM_PIN,
                 IDC_GM_GROUP_LABEL, IDC_GM_GROUP, IDC_GM_FAX_LABEL, IDC_GM_FAX, IDC_GM_VOICE_LABEL, IDC_GM_VOICE,
                 IDC_GM_URL_LABEL, IDC_GM_URL, IDC_GM_URL_MENU})
    if (CWnd* item = GetDlgItem(id)) item->EnableWindow(on);
}

// With the mailbox in use, going forward needs a user group and at least one of password and PIN.
// A placeholder counts as text here, so a secret that is already stored satisfies the check. With
// the mailbox off nothing is required.
void ACDGroupMailboxPage::UpdateComplete() {
  const bool on = IsDlgButtonChecked(IDC_GM_USE) == BST_CHECKED;
  const bool noSecret = ItemText(IDC_GM_PASSWORD).IsEmpty() && ItemText(IDC_GM_PIN).IsEmpty();
  const bool noGroup = SendDlgItemMessage(IDC_GM_GROUP, CB_GETCURSEL) < 0;
  EnableForward(!(on && (noSecret || noGroup)));
}

// The check box acts on the group at once and does not wait for SaveData, which only fills a
// mailbox that exists.
void ACDGroupMailboxPage::OnUseClicked() {
  if (!m_group) return;
  const bool on = IsDlgButtonChecked(IDC_GM_USE) == BST_CHECKED;
  CComPtr<IACDMailbox> mailbox;
  const bool has = SUCCEEDED(m_group->get_Mailbox(&mailbox)) && mailbox;
  // The pointer is passed by address again below, and CComPtr expects to be empty for that.
  mailbox.Release();
  if (has && !on) m_group->DeleteMailbox();
  if (!has && on) m_group->CreateMailbox(&mailbox);
  UpdateEnabled();
  UpdateComplete();
}

void ACDGroupMailboxPage::OnGroupChanged() { UpdateComplete(); }

void ACDGroupMailboxPage::OnPasswordChanged() {
  // Only changes made while the page is visible and not being filled count as edits. SaveData
  // relies on this flag to leave a stored password alone.
  if (!m_filling && IsWindowVisible()) m_passwordEdited = true;
  UpdateComplete();
}

void ACDGroupMailboxPage::OnPinChanged() {
  if (!m_filling && IsWindowVisible()) m_pinEdited = true;
  UpdateComplete();
}

void ACDGroupMailboxPage::OnFaxChanged() {
  // Typed text goes to the user with each change, unlike password and PIN, which wait for
  // SaveData.
  if (m_filling) return;
  if (CComPtr<IUser> user = MailboxUser()) user->put_Fax(CComBSTR(ItemText(IDC_GM_FAX).GetString()));
}

void ACDGroupMailboxPage::OnVoiceChanged() {
  if (m_filling) return;
  if (CComPtr<IUser> user = MailboxUser()) user->put_Voice(CComBSTR(ItemText(IDC_GM_VOICE).GetString()));
}

// Shows the placeholder menu with the mailbox's current fields. The array is kept after the menu
// closes, because the choice arrives later as a posted WM_COMMAND and OnCommand still has to look
// the field up. The next call or OnDestroy frees it.
void ACDGroupMailboxPage::OnUrlMenu() {
  CComPtr<IACDMailbox> mailbox;
  if (m_urlFields) SafeArrayDestroy(m_urlFields);
  m_urlFields = nullptr;
  if (m_group && SUCCEEDED(m_group->get_Mailbox(&mailbox)) && mailbox) mailbox->get_QaUrlFields(&m_urlFields);
  HMENU menu = configurator::BuildPlaceholderMenu(m_urlFields, kMailboxBase);
  CRect r;
  if (CWnd* button = GetDlgItem(IDC_GM_URL_MENU)) button->GetWindowRect(&r);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, r.right, r.top, 0, m_hWnd, nullptr);
  DestroyMenu(menu);
}

BOOL ACDGroupMailboxPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  // An lParam of 0 separates menu commands from control notifications, which carry a window
  // handle. Id 32503 stands for the placeholder at index 3.
  if (lParam == 0 && id >= kMailboxBase && id < kMailboxBase + 100) {
    configurator::InsertIntoEdit(GetDlgItem(IDC_GM_URL), configurator::PlaceholderAt(m_urlFields, id - kMailboxBase));
    return TRUE;
  }
  return ACDGroupPage::OnCommand(wParam, lParam);
}

// Writes the page to the mailbox and its user. The result is 1 when done or when there is nothing
// to save, and -1 when Check reports a refused value. Values written before a refused one are not
// taken back.
int ACDGroupMailboxPage::SaveData() {
  if (!m_group || !m_hWnd || IsDlgButtonChecked(IDC_GM_USE) != BST_CHECKED) return 1;
  CComPtr<IACDMailbox> mailbox;
  if (FAILED(m_group->get_Mailbox(&mailbox)) || !mailbox) return 1;
  CComPtr<IUser> user;
  if (FAILED(mailbox->get_User(&user)) || !user) return 1;
  CComBSTR id;
  user->get_Id(&id);
  user->put_Field(CComBSTR(u"MAILBOX"), id);
  user->put_Preferred(CComBSTR(u"ACD"));
  if (m_passwordEdited && !Check(user->put_PasswordText(CComBSTR(ItemText(IDC_GM_PASSWORD).GetString())), IDS_PASSWORD))
    return -1;
  if (m_pinEdited && !Check(user->put_PinText(CComBSTR(ItemText(IDC_GM_PIN).GetString())), IDS_PIN)) return -1;
  const LRESULT selected = SendDlgItemMessage(IDC_GM_GROUP, CB_GETCURSEL);
  // CB_GETCURSEL gives a negative value when nothing is selected; the group membership is then
  // left as it is.
  if (selected >= 0 && static_cast<std::size_t>(selected) < m_groupItems.size()) {
    CComPtr<IUserGroup> group;
    m_groupItems[static_cast<std::size_t>(selected)]->QueryInterface(IID_IUserGroup, reinterpret_cast<void**>(&group));
    CComPtr<IDynamicCollection> members;
    if (group && SUCCEEDED(group->get_Members(&members)) && members) {
      // A user already in the group is not added a second time.
      CComVariant found;
      // An empty Id is not looked up, and the user then counts as not yet a member.
      const bool member = SysStringLen(id) != 0 && SUCCEEDED(members->Item(CComVariant(id), &found));
      if (!member) members->Add(configurator::ObjectItem(user));
    }
  }
  if (!Check(user->put_Smtp(CComBSTR(ItemText(IDC_GM_EMAIL).GetString())), IDS_EMAIL)) return -1;
  if (!Check(user->put_Fax(CComBSTR(ItemText(IDC_GM_FAX).GetString())), IDS_FAX)) return -1;
  if (!Check(user->put_Voice(CComBSTR(ItemText(IDC_GM_VOICE).GetString())), IDS_VOICE_MAIL)) return -1;
  mailbox->put_QaUrl(CComBSTR(ItemText(IDC_GM_URL).GetString()));
  return 1;
}

void ACDGroupMailboxPage::ReleaseGroups() {
  for (IUnknown* group : m_groupItems) group->Release();
  // Emptying the vector keeps a later call from releasing the same pointers twice.
  m_groupItems.clear();
}

// The group references and the field array are held as plain pointers, so nothing else would free
// them when the window goes.
void ACDGroupMailboxPage::OnDestroy() {
  ReleaseGroups();
  if (m_urlFields) SafeArrayDestroy(m_urlFields);
  m_urlFields = nullptr;
  ACDGroupPage::OnDestroy();
}

// ---- waiting loop page -------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupWaitLoopPage, ACDGroupPage)
  ON_BN_CLICKED(IDC_GL_TF_CREATE, OnCreateFactor)
  ON_BN_CLICKED(IDC_GL_ADD, OnAddFiles)
  ON_BN_CLICKED(IDC_GL_DYNAMIC, OnDynamic)
  ON_BN_CLICKED(IDC_GL_MOVE_DOWN, OnMoveDown)
  ON_BN_CLICKED(IDC_GL_MOVE_UP, OnMoveUp)
  ON_BN_CLICKED(IDC_GL_PLAY, OnPlay)
  ON_BN_CLICKED(IDC_GL_TF_DELETE, OnDeleteFactor)
  ON_BN_CLICKED(IDC_GL_REMOVE, OnRemoveFiles)
  ON_CBN_SELCHANGE(IDC_GL_VARIABLE, OnVariableChanged)
  ON_NOTIFY(RVN_BEGINITEMEDIT, IDC_GL_TIMEFACTORS, OnFactorBeginEdit)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_GL_TIMEFACTORS, OnFactorEndEdit)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_GL_TIMEFACTORS, OnFactorSelection)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_GL_PLAYLIST, OnPlayEndEdit)
  ON_NOTIFY(RVN_ITEMCLICK, IDC_GL_PLAYLIST, OnPlayClick)
  ON_NOTIFY(RVN_KEYDOWN, IDC_GL_PLAYLIST, OnPlayKey)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_GL_PLAYLIST, OnPlaySelection)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_GL_PLAYLIST, OnPlayDoubleClick)
END_MESSAGE_MAP()

ACDGroupWaitLoopPage::ACDGroupWaitLoopPage(const CString& layoutKey, const CString& login)
    : ACDGroupPage(IDD_GROUP_LOOP, IDS_WAITING_LOOP, IDS_WAITING_LOOP, IDS_LOOP_SUBTITLE),
      m_layoutKey(layoutKey),
      m_login(login) {}

// Loads the loop into two row vectors and the size controls. From then on the vectors hold the
// data and the lists merely display them; SaveData reads the vectors, not the lists.
BOOL ACDGroupWaitLoopPage::OnInitDialog() {
  ACDGroupPage::OnInitDialog();
  SetLabel(IDC_GL_EXT_LABEL, IDS_EXTENSION);
  SetLabel(IDC_GL_SIZE_LABEL, IDS_SIZE);
  SetLabel(IDC_GL_PLAY_LABEL, IDS_PLAY_LIST);
  SetDlgItemText(IDC_GL_TF_LABEL, LoadText(IDS_TIME_FACTOR_TABLE));
  SetDlgItemText(IDC_GL_TF_CREATE, LoadText(IDS_CREATE));
  SetDlgItemText(IDC_GL_TF_DELETE, LoadText(IDS_DELETE));
  SetDlgItemText(IDC_GL_ADD, LoadText(IDS_ADD) + u"...");
  SetDlgItemText(IDC_GL_MOVE_DOWN, LoadText(IDS_MOVE_DOWN));
  SetDlgItemText(IDC_GL_MOVE_UP, LoadText(IDS_MOVE_UP));
  SetDlgItemText(IDC_GL_PLAY, LoadText(IDS_PLAY) + u"...");
  SetDlgItemText(IDC_GL_REMOVE, LoadText(IDS_REMOVE));
  // The operator is saved and restored by its text, so the order of these entries does not matter.
  for (LPCWSTR op : {u"+", u"-", u"*"}) SendDlgItemMessage(IDC_GL_OPERATOR, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(op));
  // Here the position does matter: the selected index itself is saved, and UpdateSizeMode and
  // ArrangePanes take index 1 as the time factor variable. A new entry must not come before these
  // two.
  for (UINT id : {IDS_READY_AGENTS, IDS_TIME_FACTOR_VARIABLE})
    SendDlgItemMessage(IDC_GL_VARIABLE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(LoadText(id).GetString()));
  m_factors.SubclassDlgItem(IDC_GL_TIMEFACTORS, this);
  m_playList.SubclassDlgItem(IDC_GL_PLAYLIST, this);
  if (m_group) m_group->get_Loop(&m_loop);
  if (m_loop) {
    CString extension = Get(m_loop.p, &IACDLoop::get_Extension);
    // Such a server stores the number in normalized form. It is localized for display here, and
    // SaveData turns it back under the same condition.
    if (ServerNewerThan5(m_objects)) {
      const std::string shown = configurator::CurrentDirectory().Localize(configurator::NarrowText(CComBSTR(extension.GetString())));
      extension = CString(configurator::OwnedBstr(shown).m_str);
    }
    SetDlgItemText(IDC_GL_EXT, extension);
    SAFEARRAY* max = nullptr;
    if (SUCCEEDED(m_loop->get_MaxCalls(&max)) && max) {
      // The five elements are size, operator, factor, index of the variable and the dynamic flag.
      // SaveData builds the array in the same order.
      CComVariant e[5];
      // SafeArrayGetElement hands out copies, so the array can be destroyed before the values are
      // used.
      for (LONG i = 0; i < 5; ++i) SafeArrayGetElement(max, &i, &e[i]);
      SafeArrayDestroy(max);
      if (SUCCEEDED(e[0].ChangeType(VT_I4))) SetItemNumber(IDC_GL_SIZE, e[0].lVal);
      if (e[1].vt == VT_BSTR && SysStringLen(e[1].bstrVal) > 0)
        SendDlgItemMessage(IDC_GL_OPERATOR, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(e[1].bstrVal));
      if (SUCCEEDED(e[2].ChangeType(VT_I4))) SetItemNumber(IDC_GL_FACTOR, e[2].lVal);
      // SaveData stores -1 when no variable was selected, and such a value leaves the box without
      // a selection.
      if (SUCCEEDED(e[3].ChangeType(VT_I4)) && e[3].lVal >= 0)
        SendDlgItemMessage(IDC_GL_VARIABLE, CB_SETCURSEL, static_cast<WPARAM>(e[3].lVal));
      m_dynamic = SUCCEEDED(e[4].ChangeType(VT_BOOL)) && e[4].boolVal != VARIANT_FALSE;
    }
    SAFEARRAY* factors = nullptr;
    if (SUCCEEDED(m_loop->get_TimeFactors(&factors)) && factors) {
      // The first index is the column, the second the row: factor, start and end, with -1 as an
      // open end.
      for (long r = 0; r < TableRowCount(factors); ++r)
        m_factorRows.push_back({TableNumber(factors, 0, r), TableNumber(factors, 1, r), TableNumber(factors, 2, r)});
      SafeArrayDestroy(factors);
    }
    SAFEARRAY* files = nullptr;
    if (SUCCEEDED(m_loop->get_PlaybackFiles(&files)) && files) {
      // Columns are file name, seconds, repeat and uninterruptible. A flag counts as set when it
      // reads as 1.
      for (long r = 0; r < TableRowCount(files); ++r)
        m_playRows.push_back({TableText(files, 0, r), TableNumber(files, 1, r), TableNumber(files, 2, r) == 1,
                              TableNumber(files, 3, r) == 1});
      SafeArrayDestroy(files);
    }
    long vogue = 0;
    m_loop->get_VogueLoopMode(&vogue);
    // A mode other than 0 hides the play list and its buttons. The rows stay loaded, and SaveData
    // still writes them.
    m_playListShown = vogue == 0;
  }
  AddColumn(m_factors, static_cast<UINT>(IDS_TIME_FACTOR), 100, RVCF_RIGHT);
  AddColumn(m_factors, static_cast<UINT>(IDS_START_TIME), 100, RVCF_RIGHT);
  AddColumn(m_factors, static_cast<UINT>(IDS_END_TIME), 100, RVCF_RIGHT);
  RestoreColumnLayout(m_factors, m_layoutKey, u"TimeFactorTable");
  ShowFactors();
  if (!m_factorRows.empty()) SelectItem(m_factors, 0, 1);
  AddColumn(m_playList, static_cast<UINT>(IDS_FILE_NAME), 150, RVCF_NOTEDITABLE);
  AddColumn(m_playList, static_cast<UINT>(IDS_MUSIC_ON_HOLD), 125, RVCF_RIGHT);
  AddColumn(m_playList, static_cast<UINT>(IDS_REPEAT), 75, RVCF_NOTEDITABLE);
  AddColumn(m_playList, static_cast<UINT>(IDS_CANNOT_INTERRUPT), 150, RVCF_NOTEDITABLE);
  RestoreColumnLayout(m_playList, m_layoutKey, u"PlaybackFileList");
  ShowPlayList(m_playRows.empty() ? -1 : 0);
  if (!m_playListShown)
    for (int id : {IDC_GL_PLAY_LABEL, IDC_GL_PLAYLIST, IDC_GL_ADD, IDC_GL_MOVE_DOWN, IDC_GL_MOVE_UP, IDC_GL_PLAY, IDC_GL_REMOVE})
      if (CWnd* item = GetDlgItem(id)) item->ShowWindow(SW_HIDE);
  UpdateSizeMode();
  return TRUE;
}

// Rebuilds the list from m_factorRows. Deleting the items loses the selection, so the current row
// is noted first and selected again if it still exists.
void ACDGroupWaitLoopPage::ShowFactors() {
  const int current = m_factors.GetCurSel();
  m_factors.DeleteAllItems();
  for (std::size_t i = 0; i < m_factorRows.size(); ++i) {
    const auto& r = m_factorRows[i];
    CString factor, start, end;
    factor.Format(u"%ld", r.factor);
    start.Format(u"%ld", r.start);
    // An open end is shown as "oo", since the stored -1 would read as a time.
    if (r.end == -1)
      end = u"oo";
    else
      end.Format(u"%ld", r.end);
    const int row = m_factors.InsertItem(static_cast<int>(i), factor);
    m_factors.SetItemText(row, 1, start);
    m_factors.SetItemText(row, 2, end);
  }
  if (current >= 0 && current < m_factors.GetItemCount()) m_factors.SetCurSel(current);
  UpdateFactorButtons();
}

void ACDGroupWaitLoopPage::ShowPlayList(int select) {
  m_playList.DeleteAllItems();
  for (std::size_t i = 0; i < m_playRows.size(); ++i) {
    const auto& r = m_playRows[i];
    CString seconds;
    seconds.Format(u"%ld", r.seconds);
    const int row = m_playList.InsertItem(static_cast<int>(i), r.name);
    m_playList.SetItemText(row, 1, seconds);
    SetCheck(m_playList, row, 2, r.repeat);
    SetCheck(m_playList, row, 3, r.uninterruptible);
  }
  // A row past the end becomes the last one: with three rows left, 5 selects row 2. An empty list
  // gives -1.
  if (select >= static_cast<int>(m_playRows.size())) select = static_cast<int>(m_playRows.size()) - 1;
  SelectItem(m_playList, select, 1);
  UpdatePlayButtons();
}

// Brings the controls in line with m_dynamic and the chosen variable. The button text names the
// mode a click changes to, not the current one. Showing comes before the layout, which builds its
// panes from the same conditions.
void ACDGroupWaitLoopPage::UpdateSizeMode() {
  for (int id : {IDC_GL_OPERATOR, IDC_GL_FACTOR, IDC_GL_TIMES_SIGN, IDC_GL_VARIABLE})
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(m_dynamic ? SW_SHOW : SW_HIDE);
  SetDlgItemText(IDC_GL_DYNAMIC, LoadText(m_dynamic ? IDS_STATIC : IDS_DYNAMIC));
  // The factor table matters only in dynamic mode with the second variable chosen. ArrangePanes
  // repeats this test, and both must change together, or a visible control would be left out of
  // the layout.
  const bool factors = m_dynamic && SendDlgItemMessage(IDC_GL_VARIABLE, CB_GETCURSEL) == 1;
  for (int id : {IDC_GL_TF_LABEL, IDC_GL_TIMEFACTORS, IDC_GL_TF_CREATE, IDC_GL_TF_DELETE})
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(factors ? SW_SHOW : SW_HIDE);
  ArrangePanes();
}

// The layout anew: the dynamic size controls, the time factor table and the play list are
// panes of their own that are in it only while they show.
void ACDGroupWaitLoopPage::ArrangePanes() {
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  AddRows(root, {{{IDC_GL_EXT_LABEL, IDC_GL_EXT}, -1}});
  std::vector<int> size{IDC_GL_SIZE_LABEL, IDC_GL_SIZE};
  if (m_dynamic) size.insert(size.end(), {IDC_GL_OPERATOR, IDC_GL_FACTOR, IDC_GL_TIMES_SIGN, IDC_GL_VARIABLE});
  size.push_back(IDC_GL_DYNAMIC);
  AddRows(root, {{size, -1}});
  if (m_dynamic && SendDlgItemMessage(IDC_GL_VARIABLE, CB_GETCURSEL) == 1) {
    AddRows(root, {{{IDC_GL_TF_LABEL}, 0}});
    AddListWithButtons(root, IDC_GL_TIMEFACTORS, {IDC_GL_TF_CREATE, IDC_GL_TF_DELETE});
  }
  if (m_playListShown) {
    AddRows(root, {{{IDC_GL_PLAY_LABEL}, 0}});
    AddListWithButtons(root, IDC_GL_PLAYLIST, {IDC_GL_ADD, IDC_GL_MOVE_DOWN, IDC_GL_MOVE_UP, IDC_GL_PLAY, IDC_GL_REMOVE});
  }
  root.AddItem(m_layout.NewFiller(1));
  m_layout.UpdateLayout();
}

void ACDGroupWaitLoopPage::OnDynamic() {
  m_dynamic = !m_dynamic;
  UpdateSizeMode();
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnVariableChanged() { UpdateSizeMode(); }

void ACDGroupWaitLoopPage::UpdateFactorButtons() {
  const int rows = static_cast<int>(m_factorRows.size());
  // These limits mirror TimeFactorRules: Create refuses a further row at kMaxRows, and Delete
  // refuses the only remaining one.
  if (CWnd* create = GetDlgItem(IDC_GL_TF_CREATE)) create->EnableWindow(rows < configurator::TimeFactorRules::kMaxRows);
  if (CWnd* remove = GetDlgItem(IDC_GL_TF_DELETE)) remove->EnableWindow(rows > 1 && m_factors.GetSelectedCount() > 0);
}

void ACDGroupWaitLoopPage::OnCreateFactor() {
  if (!configurator::TimeFactorRules::Create(m_factorRows)) return;
  ShowFactors();
  SelectItem(m_factors, static_cast<int>(m_factorRows.size()) - 1, 1);
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnDeleteFactor() {
  const std::vector<int> rows = SelectedRowsOf(m_factors);
  if (rows.empty()) return;
  int removed = 0;
  for (int row : rows)
    if (configurator::TimeFactorRules::Delete(m_factorRows, row - removed)) ++removed;
  ShowFactors();
  // Selects the row that moved into the place of the first deleted one, or the last row if that
  // place is gone.
  SelectItem(m_factors, std::min(rows.front(), static_cast<int>(m_factorRows.size()) - 1), 1);
  SetModified(TRUE);
}

// Answers 0 for a cell that may be edited and 1 for one that may not, such as the start of the
// first row or the end of the last.
void ACDGroupWaitLoopPage::OnFactorBeginEdit(NMHDR* notification, LRESULT* result) {
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  *result = configurator::TimeFactorRules::MayEdit(m_factorRows, edit->iItem, edit->iSubItem) ? 0 : 1;
}

void ACDGroupWaitLoopPage::OnFactorEndEdit(NMHDR* notification, LRESULT* result) {
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  *result = 1;  // the page shows the rows itself
  if (edit->nKey == VK_ESCAPE) return;
  // A refused value leaves the rows as they were, so a beep is enough and nothing needs to be
  // drawn again.
  if (!configurator::TimeFactorRules::Edit(m_factorRows, edit->iItem, edit->iSubItem, CString(edit->lpszText))) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  // The whole table is drawn again because a new start or end also changes the row before or after
  // it.
  ShowFactors();
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnFactorSelection(NMHDR*, LRESULT* result) {
  *result = 0;
  UpdateFactorButtons();
}

std::vector<int> ACDGroupWaitLoopPage::SelectedPlayRows() { return SelectedRowsOf(m_playList); }

// Moving and playing need exactly one selected row, removing at least one. Moving also stops at
// the ends of the list, as MoveSelected does.
void ACDGroupWaitLoopPage::UpdatePlayButtons() {
  const std::vector<int> rows = SelectedPlayRows();
  const int count = static_cast<int>(m_playRows.size());
  const bool one = rows.size() == 1;
  if (CWnd* b = GetDlgItem(IDC_GL_ADD)) b->EnableWindow(count < kMaxPlaybackFiles);
  if (CWnd* b = GetDlgItem(IDC_GL_MOVE_DOWN)) b->EnableWindow(one && rows.front() < count - 1);
  if (CWnd* b = GetDlgItem(IDC_GL_MOVE_UP)) b->EnableWindow(one && rows.front() > 0);
  if (CWnd* b = GetDlgItem(IDC_GL_PLAY)) b->EnableWindow(one);
  if (CWnd* b = GetDlgItem(IDC_GL_REMOVE)) b->EnableWindow(!rows.empty());
}

void ACDGroupWaitLoopPage::OnPlaySelection(NMHDR*, LRESULT* result) {
  *result = 0;
  UpdatePlayButtons();
}

void ACDGroupWaitLoopPage::OnPlayEndEdit(NMHDR* notification, LRESULT* result) {
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  *result = 1;
  // The row number comes from the notification and is checked before it indexes m_playRows. Escape
  // leaves the old value.
  if (edit->nKey == VK_ESCAPE || edit->iItem < 0 || edit->iItem >= static_cast<int>(m_playRows.size())) return;
  const CString text(edit->lpszText);
  // Only the seconds in column 1 are typed. The two flags are switched by click or space bar.
  if (edit->iSubItem != 1 || text.IsEmpty() || !IsAllDigits(text)) {
    MessageBeep(MB_ICONEXCLAMATION);
    return;
  }
  m_playRows[static_cast<std::size_t>(edit->iItem)].seconds = crt::wcstol(text.GetString(), nullptr, 10);
  m_playList.SetItemText(edit->iItem, 1, text);
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnPlayClick(NMHDR* notification, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMREPORTVIEW*>(notification);
  *result = 0;
  // Only a click on the check box itself switches a flag; one elsewhere in the cell leaves it
  // alone.
  if (click->iItem < 0 || click->iItem >= static_cast<int>(m_playRows.size()) || !(click->nFlags & RVHT_ONITEMCHECK))
    return;
  PlaybackRow& row = m_playRows[static_cast<std::size_t>(click->iItem)];
  if (click->iSubItem == 2) row.repeat = !row.repeat;
  else if (click->iSubItem == 3) row.uninterruptible = !row.uninterruptible;
  else return;
  // The row is changed first and the box then drawn from it, so list and m_playRows agree.
  SetCheck(m_playList, click->iItem, click->iSubItem, click->iSubItem == 2 ? row.repeat : row.uninterruptible);
  SetModified(TRUE);
  *result = 1;
}

void ACDGroupWaitLoopPage::OnPlayKey(NMHDR* notification, LRESULT* result) {
  const auto* key = reinterpret_cast<const NMRVKEYDOWN*>(notification);
  *result = 0;
  const int row = m_playList.GetCurSel(), column = m_playList.GetFocusColumn();
  // Space switches the flag in the focused column, 2 or 3. Other keys, and space in another
  // column, go to the common handling at the end.
  if (key->wVKey == VK_SPACE && row >= 0 && row < static_cast<int>(m_playRows.size()) && (column == 2 || column == 3)) {
    PlaybackRow& r = m_playRows[static_cast<std::size_t>(row)];
    // A reference, so that the switch below changes the stored row and not a copy.
    bool& flag = column == 2 ? r.repeat : r.uninterruptible;
    flag = !flag;
    SetCheck(m_playList, row, column, flag);
    SetModified(TRUE);
    *result = 1;
    return;
  }
  OnReportNotify(m_playList, notification, result);
}

void ACDGroupWaitLoopPage::MoveSelected(int by) {
  const std::vector<int> rows = SelectedPlayRows();
  if (rows.size() != 1) return;
  const int from = rows.front(), to = from + by;
  // The list does not wrap: moving row 0 up gives -1 and changes nothing.
  if (to < 0 || to >= static_cast<int>(m_playRows.size())) return;
  std::swap(m_playRows[static_cast<std::size_t>(from)], m_playRows[static_cast<std::size_t>(to)]);
  ShowPlayList(to);
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnMoveUp() { MoveSelected(-1); }
void ACDGroupWaitLoopPage::OnMoveDown() { MoveSelected(1); }

void ACDGroupWaitLoopPage::OnAddFiles() {
  CComPtr<IDynamicCollection> files;
  if (!m_objects || FAILED(m_objects->GetACDLoopPlaybackFiles(&files.p)) || !files) return;
  ACDLoopPlaybackFilesDialog dialog(files, this);
  dialog.SetText(m_login);
  if (dialog.DoModal() != IDOK) return;
  // The array now belongs to this method, which destroys it after the loop.
  SAFEARRAY* chosen = dialog.DetachResult();
  if (!chosen) return;
  // With these start values the loop does not run at all if the bounds cannot be read.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(chosen, 1, &lower);
  SafeArrayGetUBound(chosen, 1, &upper);
  bool dropped = false;
  for (LONG i = lower; i <= upper; ++i) {
    BSTR name = nullptr;
    if (FAILED(SafeArrayGetElement(chosen, &i, &name))) continue;
    // Names beyond kMaxPlaybackFiles are left out, and a single beep after the loop tells of them.
    // Accepted files start with 30 seconds and both flags off.
    if (static_cast<int>(m_playRows.size()) < kMaxPlaybackFiles)
      m_playRows.push_back({Text(name), 30, false, false});
    else
      dropped = true;
    // SafeArrayGetElement allocates a new string for each name, so it is freed here whether or not
    // the name was taken.
    SysFreeString(name);
  }
  SafeArrayDestroy(chosen);
  if (dropped) MessageBeep(MB_ICONEXCLAMATION);
  ShowPlayList(static_cast<int>(m_playRows.size()) - 1);
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnRemoveFiles() {
  const std::vector<int> rows = SelectedPlayRows();
  if (rows.empty()) return;
  // Going from the last selected row to the first keeps the remaining row numbers valid, since an
  // erase moves only the rows behind it.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < static_cast<int>(m_playRows.size())) m_playRows.erase(m_playRows.begin() + *it);
  ShowPlayList(m_playRows.empty() ? -1 : rows.front());
  // ShowPlayList has just disabled the Remove button, which may hold the focus. Moving to Add
  // keeps the page usable by keyboard.
  if (m_playRows.empty())
    if (CWnd* add = GetDlgItem(IDC_GL_ADD)) GotoDlgCtrl(add);
  SetModified(TRUE);
}

void ACDGroupWaitLoopPage::OnPlay() {
  const std::vector<int> rows = SelectedPlayRows();
  // The button is enabled only for a single row, but a double click comes here too, so the
  // selection is checked again.
  if (rows.size() != 1 || rows.front() >= static_cast<int>(m_playRows.size())) return;
  if (const auto& player = configurator::CurrentPromptPlayback())
    player->Play(this, m_login,
                 std::string(configurator::kLoopVoiceFolder) +
                     configurator::NarrowText(CComBSTR(m_playRows[static_cast<std::size_t>(rows.front())].name.GetString())));
}

void ACDGroupWaitLoopPage::OnPlayDoubleClick(NMHDR*, LRESULT* result) {
  *result = 0;
  OnPlay();
}

// Writes extension, size, time factors and play list in this order. The first part that Check
// refuses ends the save with -1, and the parts before it remain written. Without a loop there is
// nothing to save and the result is 1.
int ACDGroupWaitLoopPage::SaveData() {
  if (!m_loop || !m_hWnd) return 1;
  CComBSTR extension(ItemText(IDC_GL_EXT).GetString());
  // The reverse of the localizing in OnInitDialog. Both ask the same version question, so the
  // number makes the round trip in one form.
  if (ServerNewerThan5(m_objects)) {
    const configurator::OwnedBstr stored(configurator::CurrentDirectory().Normalize(configurator::NarrowText(extension)));
    extension = stored.m_str;
  }
  if (!Check(m_loop->put_Extension(extension), IDS_EXTENSION)) return -1;
  SAFEARRAYBOUND one{5, 0};
  SAFEARRAY* max = SafeArrayCreate(VT_VARIANT, 1, &one);
  CString op;
  const LRESULT opIndex = SendDlgItemMessage(IDC_GL_OPERATOR, CB_GETCURSEL);
  // Without a selected operator the text stays empty, and OnInitDialog skips an empty operator
  // when it reads the array back.
  if (opIndex >= 0) GetDlgItem(IDC_GL_OPERATOR)->GetWindowText(op);
  CComVariant dynamic;
  dynamic.vt = VT_BOOL;
  dynamic.boolVal = m_dynamic ? VARIANT_TRUE : VARIANT_FALSE;
  const CComVariant values[5] = {CComVariant(ItemNumber(IDC_GL_SIZE)), CComVariant(CComBSTR(op.GetString())),
                                 CComVariant(ItemNumber(IDC_GL_FACTOR)),
                                 CComVariant(static_cast<long>(SendDlgItemMessage(IDC_GL_VARIABLE, CB_GETCURSEL))), dynamic};
  // SafeArrayPutElement takes a non-const pointer but only copies from it, so the cast does not
  // expose the values to change.
  for (LONG i = 0; i < 5; ++i) SafeArrayPutElement(max, &i, const_cast<VARIANT*>(static_cast<const VARIANT*>(&values[i])));
  const HRESULT maxResult = m_loop->put_MaxCalls(max);
  // Destroyed before the result is checked, so the early return does not leak the array. The two
  // tables below follow the same order.
  SafeArrayDestroy(max);
  if (!Check(maxResult, IDS_SIZE)) return -1;

  // Three columns by one row per factor, both counted from 0. The column is the first index, as
  // OnInitDialog reads it.
  SAFEARRAYBOUND factorBounds[2] = {{3, 0}, {static_cast<ULONG>(m_factorRows.size()), 0}};
  SAFEARRAY* factors = SafeArrayCreate(VT_I4, 2, factorBounds);
  for (std::size_t r = 0; r < m_factorRows.size(); ++r) {
    const long cells[3] = {m_factorRows[r].factor, m_factorRows[r].start, m_factorRows[r].end};
    for (LONG c = 0; c < 3; ++c) {
      LONG at[2] = {c, static_cast<LONG>(r)};
      LONG value = cells[c];
      SafeArrayPutElement(factors, at, &value);
    }
  }
  const HRESULT factorResult = m_loop->put_TimeFactors(factors);
  SafeArrayDestroy(factors);
  if (!Check(factorResult, IDS_TIME_FACTOR_TABLE)) return -1;

  // Four columns in the order OnInitDialog reads them. VT_VARIANT lets text, number and flags
  // share one table.
  SAFEARRAYBOUND fileBounds[2] = {{4, 0}, {static_cast<ULONG>(m_playRows.size()), 0}};
  SAFEARRAY* files = SafeArrayCreate(VT_VARIANT, 2, fileBounds);
  for (std::size_t r = 0; r < m_playRows.size(); ++r) {
    CComVariant repeat, fixed;
    repeat.vt = fixed.vt = VT_BOOL;
    repeat.boolVal = m_playRows[r].repeat ? VARIANT_TRUE : VARIANT_FALSE;
    fixed.boolVal = m_playRows[r].uninterruptible ? VARIANT_TRUE : VARIANT_FALSE;
    const CComVariant cells[4] = {CComVariant(CComBSTR(m_playRows[r].name.GetString())), CComVariant(m_playRows[r].seconds),
                                  repeat, fixed};
    for (LONG c = 0; c < 4; ++c) configurator::SetTableCell(files, c, static_cast<long>(r), cells[c]);
  }
  const HRESULT fileResult = m_loop->put_PlaybackFiles(files);
  SafeArrayDestroy(files);
  return Check(fileResult, IDS_PLAY_LIST) ? 1 : -1;
}

// ---- caller address rules page -----------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupCallerAddressPage, ACDGroupPage)
  ON_BN_CLICKED(IDC_GR_COPY, OnCopy)
  ON_BN_CLICKED(IDC_GR_CREATE, OnCreate)
  ON_BN_CLICKED(IDC_GR_DELETE, OnDelete)
  ON_NOTIFY(kEditListEndEdit, IDC_GR_DESCRIPTION, OnLinkChanged)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_GR_RULES, OnSelection)
  ON_WM_SIZE()
END_MESSAGE_MAP()

ACDGroupCallerAddressPage::ACDGroupCallerAddressPage()
    : ACDGroupPage(IDD_GROUP_CALLER_RULES, IDS_CALLER_RULES, IDS_CALLER_RULES, IDS_CALLER_RULES_SUBTITLE) {}

ACDGroupCallerAddressPage::~ACDGroupCallerAddressPage() = default;

namespace {

// Ids of the two changeable parts in the description; OnLinkChanged tells by them which property
// to write.
constexpr int kAddressLink = 1, kSkillLink = 2;

// Gives the object as a caller rule with a reference of its own, or null if the object is null or
// no such rule. Callers rely on that null for rows that do not exist.
CComPtr<IACDCallerRule> RuleFrom(IUnknown* object) {
  CComPtr<IACDCallerRule> rule;
  if (object) object->QueryInterface(IID_IACDCallerRule, reinterpret_cast<void**>(&rule));
  return rule;
}

// Stands in for an empty address or skill, so the description keeps a text to click on.
CString OrUnknown(const CString& text) { return text.IsEmpty() ? CString(u"<?>") : text; }

CString SkillName(IACDCallerRule* rule) {
  CComPtr<IACDSkill> skill;
  if (!rule || FAILED(rule->get_Skill(&skill)) || !skill) return CString();
  return Get(skill.p, &IACDSkill::get_Name);
}

}  // namespace

// Builds the list text from both prefixes. A rule with address 123 and no skill shows 123 after
// the first prefix and <?> after the second.
CString ACDGroupCallerAddressPage::RowText(IUnknown* object) const {
  CComPtr<IACDCallerRule> rule = RuleFrom(object);
  return PageString(IDS_RULE_CALLER_PREFIX) + OrUnknown(Get(rule.p, &IACDCallerRule::get_CallerAddress)) + u" " +
         PageString(IDS_RULE_SKILL_PREFIX) + OrUnknown(SkillName(rule));
}

// The pointer is borrowed from the row and no reference is added, so it must not be used once the
// row is gone. A row out of range, including the -1 of an empty selection, gives null.
IUnknown* ACDGroupCallerAddressPage::RuleOf(int row) const {
  if (row < 0 || row >= m_list.GetItemCount()) return nullptr;
  RVITEM item{};
  item.nMask = RVIM_LPARAM;
  item.iItem = row;
  item.iSubItem = 0;
  if (!m_list.GetItem(&item)) return nullptr;
  return reinterpret_cast<IUnknown*>(item.lParam);
}

BOOL ACDGroupCallerAddressPage::OnInitDialog() {
  ACDGroupPage::OnInitDialog();
  SetDlgItemText(IDC_GR_LABEL, LoadText(IDS_CALLER_RULES_APPLY));
  SetDlgItemText(IDC_GR_DESCRIPTION_LABEL, LoadText(IDS_RULE_DESCRIPTION));
  SetDlgItemText(IDC_GR_CREATE, LoadText(IDS_CREATE));
  SetDlgItemText(IDC_GR_COPY, LoadText(IDS_COPY));
  SetDlgItemText(IDC_GR_DELETE, LoadText(IDS_DELETE));
  m_list.SubclassDlgItem(IDC_GR_RULES, this);
  // The description control takes the place the dialog keeps for it.
  CRect place;
  if (CWnd* holder = GetDlgItem(IDC_GR_DESCRIPTION)) {
    holder->GetWindowRect(&place);
    ScreenToClient(&place);
    // The placeholder goes before the new control is created under the same id, so the id stays
    // unique in the dialog. Its position has to be read first.
    holder->DestroyWindow();
  }
  m_description.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | WS_TABSTOP, place, this, IDC_GR_DESCRIPTION);
  CComPtr<IDynamicCollection> skills;
  if (m_objects && SUCCEEDED(m_objects->GetACDSkills(&skills.p)) && skills) {
    long count = 0;
    skills->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      if (SUCCEEDED(configurator::ItemAt(skills, i, &item)) && configurator::IsObjectItem(item))
        m_skills.push_back(CComPtr<IUnknown>(item.punkVal));
    }
  }
  m_description.SetColor(0, RGB(0, 0, 192));
  m_description.SetColor(1, RGB(192, 0, 0));
  m_description.RemoveAllRows();
  AddColumn(m_list, static_cast<UINT>(IDS_RULE), -1, RVCF_NOTEDITABLE);
  if (m_group && SUCCEEDED(m_group->get_CallerRules(&m_rules)) && m_rules) {
    long count = 0;
    m_rules->get_Count(&count);
    for (long i = 1; i <= count; ++i) {
      CComVariant item;
      if (FAILED(configurator::ItemAt(m_rules, i, &item)) || !configurator::IsObjectItem(item)) break;
      AddRuleRow(item.punkVal);
    }
  }
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  AddRows(root, {{{IDC_GR_LABEL}, 0}});
  AddListWithButtons(root, IDC_GR_RULES, {IDC_GR_CREATE, IDC_GR_COPY, IDC_GR_DELETE});
  AddRows(root, {{{IDC_GR_DESCRIPTION_LABEL}, 0}});
  AddListWithButtons(root, IDC_GR_DESCRIPTION, {});
  m_layout.UpdateLayout();
  if (m_list.GetItemCount() == 0) {
    GotoDlgCtrl(GetDlgItem(IDC_GR_CREATE));
    // FALSE tells the dialog manager that the focus was already set, here to Create because there
    // is no rule to select.
    return FALSE;
  }
  SelectItem(m_list, 0, 1);
  return TRUE;
}

void ACDGroupCallerAddressPage::AddRuleRow(IUnknown* object) {
  CComPtr<IACDCallerRule> rule = RuleFrom(object);
  if (!rule) return;
  const int row = m_list.InsertItem(m_list.GetItemCount(), u"");
  if (row < 0) return;
  RVITEM item{};
  item.nMask = RVIM_LPARAM;
  item.iItem = row;
  item.iSubItem = 0;
  // Stored as IUnknown because RuleOf casts the value back to exactly that type.
  item.lParam = reinterpret_cast<LPARAM>(static_cast<IUnknown*>(rule.p));
  if (!m_list.SetItem(&item)) {
    // The row's reference is not taken yet at this point, so removing the row is all the cleanup
    // needed.
    m_list.DeleteItem(row);
    return;
  }
  rule.p->AddRef();  // the row's reference, released with the row
  UpdateRow(row, false);
  SelectItem(m_list, row, 1);
}

// Writes the text of a row and widens the column to fit it. The width is the largest of text plus
// margin, list width and, unless fromZero is set, the present width. With a border of 1, a text of
// 180 needs 192: a column of 200 keeps its width, but fromZero in a list of 150 brings it to 192.
void ACDGroupCallerAddressPage::UpdateRow(int row, bool fromZero) {
  const CString text = RowText(RuleOf(row));
  m_list.SetItemText(row, 0, text);
  int measured = 0;
  if (configurator::RuleWidth()) {
    measured = configurator::RuleWidth()(&m_list, text);
  } else {
    CClientDC dc(&m_list);
    CFont* font = m_list.GetFont();
    // The text is measured in the list's font, not the device context's default one. The old font
    // goes back before the context is released.
    CFont* old = font ? dc.SelectObject(font) : nullptr;
    measured = dc.GetTextExtent(text).cx;
    if (old) dc.SelectObject(old);
  }
  const int needed = measured + 12 * GetSystemMetrics(SM_CXBORDER);
  RVCOLUMN column{};
  int width = 0;
  if (!fromZero && m_list.GetColumn(0, &column)) width = column.iWidth;
  CRect client;
  m_list.GetClientRect(&client);
  m_list.SetColumnWidth(0, std::max({width, needed, static_cast<int>(client.Width())}));
}

void ACDGroupCallerAddressPage::FitColumn() {
  const int rows = m_list.GetItemCount();
  if (rows == 0) return;
  // The first row starts the width anew, which lets the column shrink, and the others can only
  // widen it. The result fits the widest text, or fills the list if that is wider.
  UpdateRow(0, true);
  for (int r = 1; r < rows; ++r) UpdateRow(r, false);
}

void ACDGroupCallerAddressPage::ShowDescription(int row) {
  // Cleared before the rule is looked up, so a row without a rule leaves an empty description.
  m_description.RemoveAllRows();
  CComPtr<IACDCallerRule> rule = RuleFrom(RuleOf(row));
  if (!rule) return;
  CEditListBoxRow address(0);
  address.AddText(PageString(IDS_RULE_CALLER_PREFIX));
  address.AddItem(OrUnknown(Get(rule.p, &IACDCallerRule::get_CallerAddress)), kAddressLink, 0, CString(), true);
  m_description.AddRow(address);
  std::vector<CString> names;
  for (const auto& skill : m_skills) {
    CComPtr<IACDSkill> s;
    skill->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&s));
    // A skill without a readable name still adds an entry, an empty one, so names and m_skills
    // keep the same positions.
    names.push_back(Get(s.p, &IACDSkill::get_Name));
  }
  CEditListBoxRow skill(1);
  skill.AddText(PageString(IDS_RULE_SKILL_PREFIX));
  skill.AddItem(OrUnknown(SkillName(rule)), kSkillLink, 1, CString(), true, &names);
  m_description.AddRow(skill);
}

void ACDGroupCallerAddressPage::OnSelection(NMHDR* notification, LRESULT* result) {
  *result = 0;
  const int row = m_list.GetCurSel();
  const bool selected = m_list.GetSelectedCount() > 0;
  if (CWnd* b = GetDlgItem(IDC_GR_COPY)) b->EnableWindow(selected);
  if (CWnd* b = GetDlgItem(IDC_GR_DELETE)) b->EnableWindow(selected);
  const auto* rv = reinterpret_cast<const NMREPORTVIEW*>(notification);
  // The row named by the notification comes first; the current row serves when it names none.
  const int shown = rv->iItem >= 0 ? rv->iItem : row;
  // When nothing is selected, the old description stays until another row is shown or OnDelete
  // clears it.
  if (selected && shown >= 0) ShowDescription(shown);
}

void ACDGroupCallerAddressPage::OnLinkChanged(NMHDR* notification, LRESULT* result) {
  *result = 0;
  const auto* nm = reinterpret_cast<const NMEDITLISTBOX*>(notification);
  const int row = m_list.GetCurSel();
  CComPtr<IACDCallerRule> rule = RuleFrom(RuleOf(row));
  if (!rule) return;
  const CString text(nm->text);
  if (nm->id == kAddressLink) {
    if (FAILED(rule->put_CallerAddress(CComBSTR(text.GetString())))) return;
  } else if (nm->id == kSkillLink) {
    CComPtr<IACDSkill> chosen;
    for (const auto& skill : m_skills) {
      CComPtr<IACDSkill> s;
      skill->QueryInterface(IID_IACDSkill, reinterpret_cast<void**>(&s));
      // The control reports the chosen text, not a position, so the skill is found by name. Among
      // skills of the same name the first one is taken.
      if (s && Get(s.p, &IACDSkill::get_Name) == text) {
        chosen = s;
        break;
      }
    }
    // An unknown name or a refused skill leaves rule, list and modified state as they were.
    if (!chosen || FAILED(rule->put_Skill(chosen))) return;
  }
  UpdateRow(row, false);
  SetModified(TRUE);
}

void ACDGroupCallerAddressPage::OnCreate() {
  if (!m_rules) return;
  CComVariant item;
  // AddNew puts the rule into the group's collection at once; the row is then made from the object
  // it returned.
  if (FAILED(m_rules->AddNew(&item)) || !configurator::IsObjectItem(item)) return;
  AddRuleRow(item.punkVal);
  SetModified(TRUE);
}

void ACDGroupCallerAddressPage::OnCopy() {
  const int row = m_list.GetCurSel();
  CComPtr<IACDCallerRule> source = RuleFrom(RuleOf(row));
  if (!source || !m_rules || m_list.GetSelectedCount() == 0) return;
  CComVariant item;
  if (FAILED(m_rules->AddNew(&item)) || !configurator::IsObjectItem(item)) return;
  CComPtr<IACDCallerRule> copy = RuleFrom(item.punkVal);
  if (!copy) return;
  CComBSTR address;
  if (FAILED(source->get_CallerAddress(&address)) || FAILED(copy->put_CallerAddress(address))) return;
  CComPtr<IACDSkill> skill;
  // A source without a skill is copied without one. Only a skill that the copy refuses ends the
  // method here.
  if (SUCCEEDED(source->get_Skill(&skill)) && skill && FAILED(copy->put_Skill(skill))) return;
  AddRuleRow(item.punkVal);
  SetModified(TRUE);
}

void ACDGroupCallerAddressPage::OnDelete() {
  const int row = m_list.GetCurSel();
  IUnknown* rule = RuleOf(row);
  if (!rule || !m_rules || m_list.GetSelectedCount() == 0) return;
  // The rule leaves the collection before its row goes. If that fails, both stay, and the list
  // still shows what the group holds.
  if (FAILED(m_rules->Remove(configurator::ObjectItem(rule)))) return;
  m_list.DeleteItem(row);
  const int rows = m_list.GetItemCount();
  if (rows > 0) {
    // The next rule moves into the same place and is selected. After deleting the last of three
    // rows, row 2 is gone and row 1 is selected.
    SelectItem(m_list, std::min(row, rows - 1), 1);
  } else {
    // With no row left to select, the buttons are switched off here. The focus then moves to
    // Create, since Delete may have held it.
    if (CWnd* b = GetDlgItem(IDC_GR_COPY)) b->EnableWindow(FALSE);
    if (CWnd* b = GetDlgItem(IDC_GR_DELETE)) b->EnableWindow(FALSE);
    GotoDlgCtrl(GetDlgItem(IDC_GR_CREATE));
    m_description.RemoveAllRows();
  }
  SetModified(TRUE);
}

void ACDGroupCallerAddressPage::OnSize(UINT type, int cx, int cy) {
  ACDGroupPage::OnSize(type, cx, cy);
  // WM_SIZE can arrive before OnInitDialog has attached the list, and there is no column to fit
  // yet.
  if (m_list.m_hWnd) FitColumn();
}
