// The groups' list page and sheet, one group's sheet with its transactions, and its general and
// times pages.
#include "configurator/acd_group_sheet.h"

#include <atomic>
#include <cstdlib>

#include "configurator/resource.h"
#include "configurator/user_groups.h"
#include "group_page_tables.h"

namespace {

// Counts the ACDGroupsSheet objects that exist, raised in the constructor and lowered in the
// destructor, so a sheet counts from before its window is shown.
std::atomic<int> gGroupsSheetsOpen{0};

CString GroupString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

CString BstrText(BSTR text) { return text ? CString(text) : CString(); }

constexpr int kGroupImage = 5;
// The general page's OnCommand accepts 100 ids from each base: campaigns 32600 to 32699, calls
// 32700 to 32799. The ranges touch, so widening the first would run into the second.
constexpr UINT kCallsBase = 32700, kCampaignsBase = 32600;
constexpr UINT kApplyCommand = 12321, kFinishCommand = 12325;

}  // namespace

// ---- placeholder menus -------------------------------------------------------------------------

namespace configurator {

// Turns column 0 of the table into a popup menu. The command id is base plus the row number, which
// lets PlaceholderAt find the row again. A text with a tab goes into a submenu: row 3 holding
// "Caller", a tab and "Number", with base 32700, becomes item "Number", id 32703, under "Caller".
// The caller owns the returned menu.
HMENU BuildPlaceholderMenu(SAFEARRAY* table, UINT base) {
  HMENU menu = CreatePopupMenu();
  const long rows = TableRowCount(table);
  for (long r = 0; r < rows; ++r) {
    const CString text = TableText(table, 0, r);
    const UINT command = base + static_cast<UINT>(r);
    const int tab = text.Find(u'\t');
    if (tab < 0) {
      AppendMenuW(menu, MF_STRING, command, text);
      continue;
    }
    const CString level = text.Left(tab);
    HMENU sub = nullptr;
    // A submenu of that name is reused, so rows of one level need not be adjacent. A plain item
    // with the same text has no submenu: GetSubMenu gives null and the search goes on.
    for (int i = 0; i < GetMenuItemCount(menu) && !sub; ++i) {
      WCHAR name[256] = {};
      GetMenuStringW(menu, static_cast<UINT>(i), name, 256, MF_BYPOSITION);
      if (level == CString(name)) sub = GetSubMenu(menu, i);
    }
    if (!sub) {
      sub = CreatePopupMenu();
      AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), level);
    }
    AppendMenuW(sub, MF_STRING, command, text.Mid(tab + 1));
  }
  return menu;
}

// Column 1 holds the text to insert. OnCommand accepts 100 ids whatever the table's length, so a
// row past the end is caught here and gives an empty string.
CString PlaceholderAt(SAFEARRAY* table, long row) {
  return row >= 0 && row < TableRowCount(table) ? TableText(table, 1, row) : CString();
}

}  // namespace configurator

// ---- groups list -------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupsListPage, AcdObjectsListPage)
  ON_BN_CLICKED(IDC_OBJECTS_ADD, OnAddButton)
  ON_BN_CLICKED(IDC_OBJECTS_REMOVE, OnDeleteButton)
END_MESSAGE_MAP()

ACDGroupsListPage::ACDGroupsListPage()
    : AcdObjectsListPage(IDS_GROUPS_SUBTITLE, IDS_GROUPS_AVAILABLE, IDS_GROUPS, kGroupImage) {}

// Each group leaves the collection before its row leaves the list, so a refused removal keeps its
// row. The loop stops at the first failure, and groups removed before it stay removed.
void ACDGroupsListPage::OnDeleteButton() {
  if (SelectedRows().empty() || !m_list) return;
  if (AfxMessageBox(GroupString(IDS_GROUPS_DELETE_ASK), MB_YESNO | MB_ICONQUESTION) != IDYES) return;
  const std::vector<int> rows = SelectedRows();
  int removed = 0;
  for (int selected : rows) {
    // The rows were numbered before any deletion, and each deletion moves later rows up by one.
    // With rows 2 and 5 selected, the second is found at 5 - 1 = 4. This needs the rows in
    // ascending order.
    const int row = selected - removed;
    if (IUnknown* object = RowObject(row)) {
      const HRESULT hr = m_list->Remove(configurator::ObjectItem(object));
      if (FAILED(hr)) {
        // The group stays listed with what is left of it; the user is told.
        CString text;
        text.Format(u"%ls (0x%08X)", GroupString(IDS_DELETE).GetString(), static_cast<unsigned>(hr));
        AfxMessageBox(text, MB_OK | MB_ICONWARNING);
        break;
      }
    }
    m_report.DeleteItem(row);
    ++removed;
  }
  Reanchor(rows.front());
  SetModified(TRUE);
}

ACDGroupsSheet::ACDGroupsSheet(IDynamicCollection* groups, IqelObjects* objects, CWnd* parent, UINT selectPage)
    : AcdConfiguratorSheet(IDS_ACD_GROUPS, parent, selectPage, IDB_GROUPS_HEADER, u"Layout\\GroupList") {
  ++gGroupsSheetsOpen;
  m_page.SetListCollection(groups);
  m_page.SetObjects(objects);
  AddPage(&m_page);
}

ACDGroupsSheet::~ACDGroupsSheet() { --gGroupsSheetsOpen; }

int ACDGroupsSheet::OpenCount() { return gGroupsSheetsOpen.load(); }

// ---- page base ---------------------------------------------------------------------------------

ACDGroupPage::ACDGroupPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId)
    : AcdConfiguratorPage(dialogId, captionId, titleId, subtitleId) {}

CString ACDGroupPage::LoadText(UINT id) const { return GroupString(id); }

void ACDGroupPage::SetLabel(int controlId, UINT stringId) {
  if (CWnd* label = GetDlgItem(controlId)) label->SetWindowText(GroupString(stringId) + u":");
}

CString ACDGroupPage::ItemText(int controlId) const {
  CString text;
  if (CWnd* item = GetDlgItem(controlId)) item->GetWindowText(text);
  return text;
}

// Makes one pane per LayoutRow. The control at index stretch gets no fixed width and takes the
// spare room: a label, edit and button with stretch 1 widen the edit. With a negative stretch no
// control widens and a filler takes the rest of the line.
void ACDGroupPage::AddRows(CLayoutMgr::PaneRef root, const std::vector<LayoutRow>& rows) {
  for (const LayoutRow& r : rows) {
    CLayoutMgr::PaneRef row = m_layout.NewPane(0, FixedHeight, 0, 0);
    for (std::size_t i = 0; i < r.ids.size(); ++i)
      row.AddItem(m_layout.NewItemById(r.ids[i], static_cast<int>(i) == r.stretch ? FixedHeight : FixedWidth | FixedHeight));
    if (r.stretch < 0) row.AddItem(m_layout.NewFiller(0));
    root.AddPane(row, FixedHeight);
  }
}

// The list may grow both ways while the button column keeps its width; the filler at its end holds
// the buttons at the top. Without buttons the column is left out.
void ACDGroupPage::AddListWithButtons(CLayoutMgr::PaneRef root, int list, const std::vector<int>& buttons) {
  CLayoutMgr::PaneRef row = m_layout.NewPane(0, 0, 0, 0);
  row.AddItem(m_layout.NewItemById(list, 0, 0, 0, 60, 40));
  if (!buttons.empty()) {
    CLayoutMgr::PaneRef column = m_layout.NewPane(1, FixedWidth, 5, 0);
    for (int id : buttons) column.AddItem(m_layout.NewItemById(id, FixedWidth | FixedHeight));
    column.AddItem(m_layout.NewFiller(1));
    row.AddPane(column, FixedWidth);
  }
  root.AddPane(row, 0);
}

long ACDGroupPage::ItemNumber(int controlId) const { return crt::wcstol(ItemText(controlId).GetString(), nullptr, 10); }

void ACDGroupPage::SetItemNumber(int controlId, long value) {
  CString text;
  text.Format(u"%ld", value);
  SetDlgItemText(controlId, text);
}

// Returns true on success. A failure is shown to the user under the field's label and gives false,
// which SaveData turns into -1. kAlreadyExists gets the text about unique values; other failures
// show their code.
bool ACDGroupPage::Check(HRESULT hr, UINT labelId) {
  if (SUCCEEDED(hr)) return true;
  CString label = GroupString(labelId);
  label.TrimRight(u" :");
  CString text;
  if (hr == configurator::kAlreadyExists) {
    text.Format(GroupString(IDS_UNIQUE_FIELD), label.GetString());
  } else {
    text.Format(u"%ls: 0x%08X", label.GetString(), static_cast<unsigned>(hr));
  }
  MessageBox(text, GroupString(IDS_ACD_GROUP), MB_OK | MB_ICONWARNING);
  return false;
}

// ---- general page ------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupGeneralPage, ACDGroupPage)
  ON_BN_CLICKED(IDC_GG_CALLS_MENU, OnCallsMenu)
  ON_BN_CLICKED(IDC_GG_CAMPAIGNS_MENU, OnCampaignsMenu)
  ON_EN_CHANGE(IDC_GG_NAME, OnNameChanged)
END_MESSAGE_MAP()

ACDGroupGeneralPage::ACDGroupGeneralPage() : ACDGroupPage(IDD_GROUP_GENERAL, IDS_GENERAL, IDS_GENERAL, IDS_GENERAL_SUBTITLE) {}

// The page owns the five tables fetched from the group in OnInitDialog, and both menus.
// DestroyMenu frees submenus too, so they need no handling of their own.
ACDGroupGeneralPage::~ACDGroupGeneralPage() {
  for (SAFEARRAY* table : {m_callsFields, m_campaignsFields, m_priorityClasses, m_routingModes, m_wallDevices})
    if (table) SafeArrayDestroy(table);
  if (m_callsMenu) DestroyMenu(m_callsMenu);
  if (m_campaignsMenu) DestroyMenu(m_campaignsMenu);
}

// Lists column 0 and selects the row whose column 1 equals current; without a match nothing is
// selected. SaveData works from the box's index, not from column 1, so the tables must number
// their rows in order: from 0 for priority and routing, from -1 for wall devices.
void ACDGroupGeneralPage::FillList(int controlId, SAFEARRAY* table, long current) {
  CWnd* list = GetDlgItem(controlId);
  if (!list) return;
  const long rows = configurator::TableRowCount(table);
  for (long r = 0; r < rows; ++r) {
    const LRESULT index = list->SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(
                                                                   configurator::TableText(table, 0, r).GetString()));
    if (configurator::TableNumber(table, 1, r) == current) list->SendMessage(CB_SETCURSEL, static_cast<WPARAM>(index));
  }
}

BOOL ACDGroupGeneralPage::OnInitDialog() {
  ACDGroupPage::OnInitDialog();
  SetLabel(IDC_GG_NAME_LABEL, IDS_NAME);
  SetLabel(IDC_GG_PRIORITY_LABEL, IDS_PRIORITY);
  SetLabel(IDC_GG_ROUTING_LABEL, IDS_ROUTING);
  SetLabel(IDC_GG_LOST_LABEL, IDS_LOST_CALL_CAMPAIGN);
  SetLabel(IDC_GG_CALLS_LABEL, IDS_CALLS_QA_URL);
  SetLabel(IDC_GG_CAMPAIGNS_LABEL, IDS_CAMPAIGNS_QA_URL);
  SetLabel(IDC_GG_WALL_LABEL, IDS_WALL_DISPLAY);
  if (m_group) {
    BSTR text = nullptr;
    m_group->get_Name(&text);
    SetDlgItemText(IDC_GG_NAME, BstrText(text));
    SysFreeString(text);
    m_group->get_PriorityClasses(&m_priorityClasses);
    m_group->get_RoutingModes(&m_routingModes);
    m_group->get_WallDevices(&m_wallDevices);
    long priority = -1, routing = -1, wall = -1;
    m_group->get_PriorityClass(&priority);
    m_group->get_RoutingMode(&routing);
    m_group->get_WallDevice(&wall);
    FillList(IDC_GG_PRIORITY, m_priorityClasses, priority);
    FillList(IDC_GG_ROUTING, m_routingModes, routing);
    FillList(IDC_GG_WALL, m_wallDevices, wall);
    // The ->* operator needs the raw interface pointer, hence m_group.p. Clearing text before each
    // call matters because a getter that fails without writing would otherwise leave the previous,
    // already freed string to be freed again.
    for (const auto& [id, get] : {std::pair{IDC_GG_LOST, &IACDGroup::get_LostCallCampaign},
                                  std::pair{IDC_GG_CALLS_URL, &IACDGroup::get_CallsQaUrl},
                                  std::pair{IDC_GG_CAMPAIGNS_URL, &IACDGroup::get_CampaignsQaUrl}}) {
      text = nullptr;
      (m_group.p->*get)(&text);
      SetDlgItemText(id, BstrText(text));
      SysFreeString(text);
    }
    m_group->get_CallsQaUrlFields(&m_callsFields);
    m_group->get_CampaignsQaUrlFields(&m_campaignsFields);
  }
  // The menus are built from the tables fetched above, so they must come after them. The bases
  // must match the ranges tested in OnCommand.
  m_callsMenu = configurator::BuildPlaceholderMenu(m_callsFields, kCallsBase);
  m_campaignsMenu = configurator::BuildPlaceholderMenu(m_campaignsFields, kCampaignsBase);
  UpdateComplete();
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  AddRows(root, {{{IDC_GG_NAME_LABEL, IDC_GG_NAME}, 1},
                 {{IDC_GG_PRIORITY_LABEL, IDC_GG_PRIORITY}, 1},
                 {{IDC_GG_ROUTING_LABEL, IDC_GG_ROUTING}, 1},
                 {{IDC_GG_LOST_LABEL, IDC_GG_LOST}, 1},
                 {{IDC_GG_CALLS_LABEL, IDC_GG_CALLS_URL, IDC_GG_CALLS_MENU}, 1},
                 {{IDC_GG_CAMPAIGNS_LABEL, IDC_GG_CAMPAIGNS_URL, IDC_GG_CAMPAIGNS_MENU}, 1},
                 {{IDC_GG_WALL_LABEL, IDC_GG_WALL}, 1}});
  root.AddItem(m_layout.NewFiller(1));
  m_layout.UpdateLayout();
  return TRUE;
}

void ACDGroupGeneralPage::UpdateComplete() { EnableForward(!ItemText(IDC_GG_NAME).IsEmpty()); }

// Text that arrives while InDataExchange() holds is ignored. Otherwise the title and the forward
// button follow the name as it is typed; the group itself gets it in SaveData.
void ACDGroupGeneralPage::OnNameChanged() {
  if (InDataExchange()) return;
  const CString name = ItemText(IDC_GG_NAME);
  SetTitlePrefix(name);
  UpdateComplete();
}

// The page's own window owns the menu, so the chosen item arrives as WM_COMMAND in OnCommand
// below.
void ACDGroupGeneralPage::ShowMenu(HMENU menu, int buttonId) {
  CWnd* button = GetDlgItem(buttonId);
  if (!button || !menu) return;
  CRect r;
  button->GetWindowRect(&r);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, r.right, r.top, 0, m_hWnd, nullptr);
}

void ACDGroupGeneralPage::OnCallsMenu() { ShowMenu(m_callsMenu, IDC_GG_CALLS_MENU); }
void ACDGroupGeneralPage::OnCampaignsMenu() { ShowMenu(m_campaignsMenu, IDC_GG_CAMPAIGNS_MENU); }

// Menu choices carry lParam 0, while control notifications carry the control's window handle
// there. Id 32703 is row 3 of the calls table, and 32603 is row 3 of the campaigns table. Other
// commands go on to the base class.
BOOL ACDGroupGeneralPage::OnCommand(WPARAM wParam, LPARAM lParam) {
  const UINT id = LOWORD(wParam);
  if (lParam == 0 && id >= kCallsBase && id < kCallsBase + 100) {
    configurator::InsertIntoEdit(GetDlgItem(IDC_GG_CALLS_URL), configurator::PlaceholderAt(m_callsFields, id - kCallsBase));
    return TRUE;
  }
  if (lParam == 0 && id >= kCampaignsBase && id < kCampaignsBase + 100) {
    configurator::InsertIntoEdit(GetDlgItem(IDC_GG_CAMPAIGNS_URL),
                                 configurator::PlaceholderAt(m_campaignsFields, id - kCampaignsBase));
    return TRUE;
  }
  return ACDGroupPage::OnCommand(wParam, lParam);
}

// Returns 1 when done, or -1 when the group refuses a checked value. A page whose window was never
// created has nothing to store and returns 1. Values put before a refusal stay in the group until
// the sheet commits or rolls back.
int ACDGroupGeneralPage::SaveData() {
  if (!m_group || !m_hWnd) return 1;
  CComBSTR name(ItemText(IDC_GG_NAME).GetString());
  if (!Check(m_group->put_Name(name), IDS_NAME)) return -1;
  // A list without a selection gives -1, which the group refuses: the stored value stays.
  m_group->put_PriorityClass(static_cast<long>(SendDlgItemMessage(IDC_GG_PRIORITY, CB_GETCURSEL)));
  m_group->put_RoutingMode(static_cast<long>(SendDlgItemMessage(IDC_GG_ROUTING, CB_GETCURSEL)));
  for (const auto& [id, put, label] : {std::tuple{IDC_GG_LOST, &IACDGroup::put_LostCallCampaign, IDS_LOST_CALL_CAMPAIGN},
                                       std::tuple{IDC_GG_CALLS_URL, &IACDGroup::put_CallsQaUrl, IDS_CALLS_QA_URL},
                                       std::tuple{IDC_GG_CAMPAIGNS_URL, &IACDGroup::put_CampaignsQaUrl,
                                                  IDS_CAMPAIGNS_QA_URL}}) {
    BSTR text = SysAllocString(ItemText(id).GetString());
    const HRESULT hr = (m_group.p->*put)(text);
    SysFreeString(text);
    if (!Check(hr, label)) return -1;
  }
  // The box's index is one ahead of the device number: the first entry, index 0, stores -1 and the
  // third stores 1.
  m_group->put_WallDevice(static_cast<long>(SendDlgItemMessage(IDC_GG_WALL, CB_GETCURSEL)) - 1);
  return 1;
}

// ---- times page --------------------------------------------------------------------------------

BEGIN_MESSAGE_MAP(ACDGroupTimesPage, ACDGroupPage)
  ON_NOTIFY(RVN_BEGINITEMEDIT, IDC_GT_VARIABLES, OnBeginEdit)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_GT_VARIABLES, OnEndEdit)
  ON_NOTIFY(RVN_ITEMCLICK, IDC_GT_VARIABLES, OnItemClick)
  ON_NOTIFY(RVN_KEYDOWN, IDC_GT_VARIABLES, OnListKey)
END_MESSAGE_MAP()

ACDGroupTimesPage::ACDGroupTimesPage(const CString& layoutKey)
    : ACDGroupPage(IDD_GROUP_TIMES, IDS_TIMES, IDS_TIMES, IDS_TIMES_SUBTITLE), m_layoutKey(layoutKey) {}

ACDGroupTimesPage::~ACDGroupTimesPage() {
  if (m_levels) SafeArrayDestroy(m_levels);
}

BOOL ACDGroupTimesPage::OnInitDialog() {
  ACDGroupPage::OnInitDialog();
  SetDlgItemText(IDC_GT_RANGE_LABEL, LoadText(IDS_RANGE_WAIT_TIME));
  SetDlgItemText(IDC_GT_RANGE_UNIT, LoadText(IDS_MIN));
  SetDlgItemText(IDC_GT_DELAY_LABEL, LoadText(IDS_DELAY_FIRST));
  SetDlgItemText(IDC_GT_SLEVEL_LABEL, LoadText(IDS_SERVICE_LEVEL_RANGE));
  SetDlgItemText(IDC_GT_SLEVEL_UNIT, LoadText(IDS_SEC));
  SetDlgItemText(IDC_GT_VARIABLES_LABEL, LoadText(IDS_SERVICE_LEVEL_VARIABLES));
  m_list.SubclassDlgItem(IDC_GT_VARIABLES, this);
  if (m_group) {
    long range = 0, interval = 0;
    m_group->get_RangeWaitTime(&range);
    // The group holds this time in seconds and the page shows whole minutes: 300 appears as 5, and
    // SaveData multiplies by 60 again.
    SetItemNumber(IDC_GT_RANGE, range / 60);
    VARIANT_BOOL applies = VARIANT_FALSE;
    m_group->get_EnterWaitTimeApplies(&applies);
    m_delayShown = applies != VARIANT_FALSE;
    if (m_delayShown) {
      long delay = 0;
      m_group->get_EnterWaitTime(&delay);
      SetItemNumber(IDC_GT_DELAY, delay);
      SetDlgItemText(IDC_GT_DELAY_UNIT, LoadText(IDS_SEC));
    }
    m_group->get_ServiceLevelInterval(&interval);
    SetItemNumber(IDC_GT_SLEVEL, interval);
    m_group->get_ServiceLevels(&m_levels);
  }
  for (int id : {IDC_GT_DELAY_LABEL, IDC_GT_DELAY, IDC_GT_DELAY_UNIT})
    if (CWnd* item = GetDlgItem(id)) item->ShowWindow(m_delayShown ? SW_SHOW : SW_HIDE);
  // The order of these calls fixes the subitem numbers used below: 0 is the check mark, 1 the
  // variable's number and 2 the duration, the one column that may be edited.
  AddColumn(m_list, static_cast<UINT>(IDS_USE), 75, RVCF_NOTEDITABLE);
  AddColumn(m_list, static_cast<UINT>(IDS_SERVICE_LEVEL_VARIABLE), 175, RVCF_NOTEDITABLE);
  AddColumn(m_list, static_cast<UINT>(IDS_DURATION), 100, RVCF_RIGHT);
  RestoreColumnLayout(m_list, m_layoutKey, u"ServiceLevelList");
  const long rows = configurator::TableRowCount(m_levels);
  // Rows are inserted in table order, so list row r and table row r are the same variable.
  // OnBeginEdit and SaveData rely on this when they index m_levels by list row.
  for (long r = 0; r < rows; ++r) {
    CString n, duration;
    n.Format(u"%ld", configurator::TableNumber(m_levels, 0, r));
    const long seconds = configurator::TableNumber(m_levels, 1, r);
    // A duration of -1 shows as an empty cell, and SaveData turns an empty cell back into -1.
    if (seconds != -1) duration.Format(u"%ld", seconds);
    const int row = m_list.InsertItem(static_cast<int>(r), u"");
    RVITEM item{};
    item.nMask = RVIM_CHECK;
    item.iItem = row;
    item.iSubItem = 0;
    item.iCheck = configurator::TableNumber(m_levels, 4, r) != 0 ? 1 : 0;
    m_list.SetItem(&item);
    m_list.SetItemText(row, 1, n);
    m_list.SetItemText(row, 2, duration);
  }
  // Until this is set, SaveData returns early; otherwise it could overwrite the group's times with
  // numbers read from controls not yet filled.
  m_initialised = true;
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 5, 5);
  std::vector<LayoutRow> lines{{{IDC_GT_RANGE_LABEL, IDC_GT_RANGE, IDC_GT_RANGE_UNIT}, 0}};
  if (m_delayShown) lines.push_back({{IDC_GT_DELAY_LABEL, IDC_GT_DELAY, IDC_GT_DELAY_UNIT}, 0});
  lines.push_back({{IDC_GT_SLEVEL_LABEL, IDC_GT_SLEVEL, IDC_GT_SLEVEL_UNIT}, 0});
  lines.push_back({{IDC_GT_VARIABLES_LABEL}, 0});
  AddRows(root, lines);
  AddListWithButtons(root, IDC_GT_VARIABLES, {});
  m_layout.UpdateLayout();
  return TRUE;
}

// Result 1 refuses the edit and 0 lets it start. A duration is fixed when columns 2 and 3 of its
// row hold the same number: 30 and 30 refuses, 10 and 60 allows.
void ACDGroupTimesPage::OnBeginEdit(NMHDR* notification, LRESULT* result) {
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  *result = 0;
  if (edit->iSubItem != 2) return;
  // Only the durations that the group does not fix may change.
  const bool fixed = configurator::TableNumber(m_levels, 2, edit->iItem) == configurator::TableNumber(m_levels, 3, edit->iItem);
  *result = fixed ? 1 : 0;
}

// The typed text goes into the cell unparsed; SaveData reads the number later. Escape changes
// nothing, and null text empties the cell.
void ACDGroupTimesPage::OnEndEdit(NMHDR* notification, LRESULT* result) {
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  *result = 1;  // the page shows the text itself
  if (edit->nKey == VK_ESCAPE || edit->iSubItem != 2) return;
  m_list.SetItemText(edit->iItem, 2, edit->lpszText ? edit->lpszText : u"");
  SetModified(TRUE);
}

// Shared by the mouse and the space bar. State 1 becomes 0 and any other state becomes 1. A row
// that cannot be read leaves the page unmodified.
void ACDGroupTimesPage::Toggle(int row) {
  RVITEM item{};
  item.nMask = RVIM_CHECK;
  item.iItem = row;
  item.iSubItem = 0;
  if (!m_list.GetItem(&item)) return;
  item.iCheck = item.iCheck == 1 ? 0 : 1;
  m_list.SetItem(&item);
  SetModified(TRUE);
}

void ACDGroupTimesPage::OnItemClick(NMHDR* notification, LRESULT* result) {
  const auto* click = reinterpret_cast<const NMREPORTVIEW*>(notification);
  *result = 0;
  if (click->iItem >= 0 && click->iSubItem == 0 && (click->nFlags & RVHT_ONITEMCHECK)) {
    Toggle(click->iItem);
    *result = 1;
  }
}

void ACDGroupTimesPage::OnListKey(NMHDR* notification, LRESULT* result) {
  const auto* key = reinterpret_cast<const NMRVKEYDOWN*>(notification);
  *result = 0;
  if (key->wVKey == VK_SPACE) {
    const int row = m_list.GetCurSel();
    if (row >= 0) Toggle(row);
    *result = 1;
    return;
  }
  OnReportNotify(m_list, notification, result);
}

// Updates m_levels in place from the list and hands the whole table back to the group. Only
// columns 1 and 4 are rewritten, so the variable's number and its limits return as they came.
int ACDGroupTimesPage::SaveData() {
  if (!m_group || !m_initialised) return 1;
  m_group->put_RangeWaitTime(ItemNumber(IDC_GT_RANGE) * 60);
  // A hidden delay is not the user's: the stored value stays.
  if (m_delayShown) m_group->put_EnterWaitTime(ItemNumber(IDC_GT_DELAY));
  m_group->put_ServiceLevelInterval(ItemNumber(IDC_GT_SLEVEL));
  const long rows = configurator::TableRowCount(m_levels);
  for (long r = 0; r < rows && r < m_list.GetItemCount(); ++r) {
    const CString text = m_list.GetItemText(static_cast<int>(r), 2);
    configurator::SetTableCell(m_levels, 1, r, CComVariant(text.IsEmpty() ? -1L : crt::wcstol(text.GetString(), nullptr, 10)));
    RVITEM item{};
    item.nMask = RVIM_CHECK;
    item.iItem = static_cast<int>(r);
    item.iSubItem = 0;
    m_list.GetItem(&item);
    // VARIANT_BOOL is a short, so a CComVariant built straight from VARIANT_TRUE would be typed
    // VT_I2. The type is therefore set by hand.
    CComVariant inUse;
    inUse.vt = VT_BOOL;
    inUse.boolVal = item.iCheck == 1 ? VARIANT_TRUE : VARIANT_FALSE;
    configurator::SetTableCell(m_levels, 4, r, inUse);
  }
  if (m_levels) m_group->put_ServiceLevels(m_levels);
  return 1;
}

// ---- group sheet -------------------------------------------------------------------------------

ACDGroupSheet::ACDGroupSheet(IACDGroup* group, IqelObjects* objects, const CString& login, CWnd* parent)
    : AcdConfiguratorSheet(IDS_ACD_GROUP, parent, 0, IDB_GROUPS_HEADER, u"Layout\\Group"),
      m_group(group),
      m_loop(u"Layout\\Group", login),
      m_times(u"Layout\\Group") {
  // Both transactions begin before the pages get their data and before put_Name below, so they
  // cover the changes made from here on. One that cannot begin is released: a non-null member
  // means a transaction that has begun and still needs a commit or rollback.
  CComPtr<IStaticCollection> userGroups;
  if (objects && SUCCEEDED(objects->GetUserGroups(&userGroups.p)) && userGroups) {
    userGroups->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&m_userGroupsTransaction));
    if (m_userGroupsTransaction && FAILED(m_userGroupsTransaction->Begin())) m_userGroupsTransaction.Release();
  }
  if (group) {
    group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&m_groupTransaction));
    if (m_groupTransaction && FAILED(m_groupTransaction->Begin())) m_groupTransaction.Release();
    BSTR name = nullptr;
    group->get_Name(&name);
    CString title = BstrText(name);
    SysFreeString(name);
    // The title is the name, or else the id. A group with neither is taken as new: it gets a
    // default name, inside the transaction, and the sheet runs as a wizard.
    if (title.IsEmpty()) {
      BSTR id = nullptr;
      group->get_Id(&id);
      title = BstrText(id);
      SysFreeString(id);
    }
    if (title.IsEmpty()) {
      title = GroupString(IDS_NEW_GROUP);
      CComBSTR text(title.GetString());
      group->put_Name(text);
      SetWizardModeWithFinish();
    }
    SetTitlePrefix(title);
  }
  for (ACDGroupPage* page : std::initializer_list<ACDGroupPage*>{&m_general, &m_loop, &m_mailbox, &m_callerRules, &m_times}) {
    page->SetGroup(group);
    page->SetObjects(objects);
  }
  // The mailbox page gets the same collection whose transaction was begun above, or null when the
  // user groups could not be fetched.
  m_mailbox.SetUserGroups(userGroups);
  m_skills.SetGroup(group);
  m_skills.SetObjects(objects);
  m_agents.SetObjects(objects);
  AddPage(&m_general);
  AddPage(&m_loop);
  AddPage(&m_mailbox);
  AddPage(&m_skills);
  AddPage(&m_agents);
  AddPage(&m_callerRules);
  AddPage(&m_times);
}

// Covers ways out that pass through neither Cancel nor a commit. After a successful commit both
// members are empty and nothing is rolled back.
ACDGroupSheet::~ACDGroupSheet() { RollbackAll(); }

// Releasing the pointers makes a second call harmless, as when Cancel is followed by the
// destructor.
void ACDGroupSheet::RollbackAll() {
  if (m_groupTransaction) m_groupTransaction->Rollback();
  m_groupTransaction.Release();
  if (m_userGroupsTransaction) m_userGroupsTransaction->Rollback();
  m_userGroupsTransaction.Release();
}

// The user groups are committed only if the group's commit worked. A committed transaction is
// released at once, so RollbackAll can no longer reach it; a failed one stays held for a later
// rollback or another try.
bool ACDGroupSheet::CommitAll() {
  HRESULT hr = S_OK;
  if (m_groupTransaction) {
    hr = m_groupTransaction->Commit();
    if (SUCCEEDED(hr)) m_groupTransaction.Release();
  }
  if (SUCCEEDED(hr) && m_userGroupsTransaction) {
    hr = m_userGroupsTransaction->Commit();
    if (SUCCEEDED(hr)) m_userGroupsTransaction.Release();
  }
  if (FAILED(hr)) {
    CString text;
    text.Format(u"%ls: 0x%08X", GroupString(IDS_ACD_GROUP).GetString(), static_cast<unsigned>(hr));
    MessageBox(text, GroupString(IDS_ACD_GROUP), MB_OK | MB_ICONWARNING);
    return false;
  }
  return true;
}

// Lets the pages store, commits, then closes the sheet or keeps it open. It returns TRUE on each
// path because the button is fully handled here; staying open simply means not reaching EndDialog.
BOOL ACDGroupSheet::OnCommitButton(UINT id) {
  BeginWaitCursor();
  struct EndWait {
    CWnd* w;
    ~EndWait() { w->EndWaitCursor(); }
  } endWait{this};
  // The pages store their values first; a page that refuses keeps the sheet open, and nothing
  // is committed.
  bool stored;
  // Finish validates the active page, then asks the pages to store through PSM_QUERYSIBLINGS,
  // where -1 is a refusal. The other buttons use PSM_APPLY, which gives 0 when a page refuses.
  if (id == kFinishCommand) {
    CPropertyPage* page = GetActivePage();
    stored = page && page->UpdateData(TRUE) && SendMessage(PSM_QUERYSIBLINGS, Vo::kQuerySave, 0) != -1;
  } else {
    stored = SendMessage(PSM_APPLY) != 0;
  }
  if (!stored) return TRUE;
  // A commit that fails keeps the sheet open with its changes, in a transaction begun anew.
  const bool committed = CommitAll();
  if (!committed || id == kApplyCommand) {
    // After Apply the sheet stays open with its transactions spent, so later edits need new ones
    // for Cancel to undo. A transaction still held is kept. A new one is stored only once Begin
    // succeeds, which keeps the rule that a non-null member has begun.
    CComPtr<ITransaction> t;
    if (!m_groupTransaction && m_group &&
        SUCCEEDED(m_group->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&t))) && SUCCEEDED(t->Begin()))
      m_groupTransaction = t;
    if (!m_userGroupsTransaction) {
      CComPtr<IStaticCollection> userGroups;
      CComPtr<ITransaction> u;
      if (m_mailbox.GetObjects() && SUCCEEDED(m_mailbox.GetObjects()->GetUserGroups(&userGroups.p)) && userGroups &&
          SUCCEEDED(userGroups->QueryInterface(IID_ITransaction, reinterpret_cast<void**>(&u))) && SUCCEEDED(u->Begin()))
        m_userGroupsTransaction = u;
    }
    if (committed) SetActivePage(GetActiveIndex());  // the pages read their values anew
    return TRUE;
  }
  EndDialog(id == kFinishCommand ? ID_WIZFINISH : IDOK);
  return TRUE;
}

BOOL ACDGroupSheet::OnCommand(WPARAM wParam, LPARAM lParam) {
  // The rollback comes before the base class handles the command, while the sheet and its pages
  // still exist.
  if (LOWORD(wParam) == IDCANCEL) RollbackAll();
  return AcdConfiguratorSheet::OnCommand(wParam, lParam);
}

namespace configurator {

namespace {

// Holds the arguments until the sheet is run; the references keep the group and objects alive. The
// sheet is built inside DoModal, so no transaction begins before that call.
class ACDGroupSheetRun : public ConfigurationSheet {
 public:
  ACDGroupSheetRun(IACDGroup* group, IqelObjects* objects, const std::string& login, HWND parent)
      : group_(group), objects_(objects), login_(login), parent_(parent) {}
  int DoModal() override {
    const OwnedBstr login(login_);
    // The parent window may be gone by the time DoModal is called; a handle that is no longer a
    // window is replaced by null.
    ACDGroupSheet sheet(group_, objects_, CString(login.m_str), ::IsWindow(parent_) ? CWnd::FromHandle(parent_) : nullptr);
    return static_cast<int>(sheet.DoModal());
  }

 private:
  CComPtr<IACDGroup> group_;
  CComPtr<IqelObjects> objects_;
  std::string login_;
  HWND parent_;
};

class ACDGroupsSheetRun : public ConfigurationSheet {
 public:
  ACDGroupsSheetRun(IDynamicCollection* groups, IqelObjects* objects, HWND parent)
      : groups_(groups), objects_(objects), parent_(parent) {}
  int DoModal() override {
    ACDGroupsSheet sheet(groups_, objects_, ::IsWindow(parent_) ? CWnd::FromHandle(parent_) : nullptr);
    // The flag must be set before DoModal, which creates the sheet from m_psh. Removals on this
    // page reach the collection at once and do not wait for an Apply button.
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.SetCancelToClose();
    return static_cast<int>(sheet.DoModal());
  }

 private:
  CComPtr<IDynamicCollection> groups_;
  CComPtr<IqelObjects> objects_;
  HWND parent_;
};

}  // namespace

// Makes the wrapper only; no window appears until its DoModal. The nothrow new turns a lack of
// memory into E_OUTOFMEMORY instead of an exception. Nothing here keeps the pointer, so ownership
// passes to the caller.
HRESULT MakeACDGroupSheet(IACDGroup* group, IqelObjects* objects, const std::string& login, HWND parent,
                          ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) ACDGroupSheetRun(group, objects, login, parent);
  return *out ? S_OK : E_OUTOFMEMORY;
}

HRESULT MakeACDGroupsSheet(IDynamicCollection* groups, IqelObjects* objects, HWND parent, ConfigurationSheet** out) {
  if (!out) return E_POINTER;
  *out = new (std::nothrow) ACDGroupsSheetRun(groups, objects, parent);
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace configurator
