// The object list page: one row per object of the list collection, the object as the row's data;
// Add and Modify open the object's own sheet, Remove takes the selected objects out, and a pick
// sheet opened from the page hands the objects picked there back through a collection.
#include <algorithm>

#include "configurator/config_pages.h"
#include "configurator/dynamic_collection.h"
#include "configurator/queue_agents.h"
#include "configurator/resource.h"

namespace {

CString ObjectsListString(UINT id) {
  CString text;
  if (id) text.LoadString(id);
  return text;
}

// Borrows the object from the variant without adding a reference, so the variant or another owner
// must outlive the pointer. Other variant types give null, which the callers treat as no object.
IUnknown* ObjectsListUnknown(const VARIANT& v) {
  if (v.vt == VT_DISPATCH) return v.pdispVal;
  if (v.vt == VT_UNKNOWN) return v.punkVal;
  return nullptr;
}

// The callers take the result with Attach, so the reference that comes with it is handed over and
// not counted twice. Null when creation fails.
IDynamicCollection* ObjectsListNewCollection() {
  IDynamicCollection* collection = nullptr;
  if (FAILED(configurator::CDynamicCollection::CreateInstance(&collection))) return nullptr;
  return collection;
}

}  // namespace

IMPLEMENT_DYNAMIC(ObjectsListPage, AcdConfiguratorPage)

BEGIN_MESSAGE_MAP(ObjectsListPage, AcdConfiguratorPage)
  ON_BN_CLICKED(IDC_OBJECTS_EDIT, OnEditButton)
  ON_BN_CLICKED(IDC_OBJECTS_MODIFY, OnModifyButton)
  ON_BN_CLICKED(IDC_OBJECTS_REMOVE, OnRemoveButton)
  ON_NOTIFY(RVN_SELECTIONCHANGED, IDC_OBJECTS_LIST, OnListStateChanged)
  ON_NOTIFY(RVN_KEYDOWN, IDC_OBJECTS_LIST, OnListKeyDown)
END_MESSAGE_MAP()

ObjectsListPage::ObjectsListPage(UINT captionId, UINT titleId, UINT subtitleId)
    : AcdConfiguratorPage(IDD_OBJECTS_LIST, captionId, titleId, subtitleId) {
  // The control's window class must be registered before a dialog containing such a control is
  // created.
  RegisterReportControlClass();
  m_list.Attach(ObjectsListNewCollection());
}

ObjectsListPage::~ObjectsListPage() {
  if (m_report.m_hWnd) m_report.DestroyWindow();  // the rows release their objects
}

// Does not touch the rows: FillList reads the collection in OnInitDialog, so a replacement has to
// be set before the dialog is created.
void ObjectsListPage::SetListCollection(IDynamicCollection* collection) {
  m_list = collection;
}

BOOL ObjectsListPage::OnInitDialog() {
  m_report.SubclassDlgItem(IDC_OBJECTS_LIST, this);
  m_report.SetEmptyText(u"");
  // Each image is 16 pixels wide, and the colour (0, 128, 128) is the mask, drawn as transparent.
  if (m_images.Create(IDB_OBJECT_IMAGES, 16, 1, RGB(0, 128, 128))) m_report.SetImageList(&m_images);
  // Columns come before rows, since each row puts its text and object in the column displayed
  // first.
  InitColumns();
  FillList();
  int order[1];
  if (m_report.GetColumnOrder(order, 1) == 1) m_report.SetSortColumn(order[0], TRUE);
  if (m_report.GetItemCount() == 0) {
    ClearSelection(m_report);
    if (CWnd* add = GetDlgItem(IDC_OBJECTS_ADD)) GotoDlgCtrl(add);
  } else {
    SelectItem(m_report, 0, 0);
  }
  AcdConfiguratorPage::OnInitDialog();

  // The list with a column of the buttons in use at its right, under its label.
  auto visible = [this](int id) {
    // Tests the style bit because IsWindowVisible also needs visible parents, and the dialog may
    // not be shown yet at this point. Controls hidden by ShowItemText before this get no place in
    // the layout.
    HWND h = ::GetDlgItem(m_hWnd, id);
    return h && (::GetWindowLongW(h, GWL_STYLE) & WS_VISIBLE);
  };
  CLayoutMgr::PaneRef root = m_layout.CreateRoot(1, 7, 7);
  if (visible(IDC_OBJECTS_LABEL)) root.AddItem(m_layout.NewItemById(IDC_OBJECTS_LABEL, FixedHeight));
  CLayoutMgr::PaneRef row = m_layout.NewPane(0, 0, 5, 0);
  if (visible(IDC_OBJECTS_LIST)) row.AddItem(m_layout.NewItemById(IDC_OBJECTS_LIST, 0, 0, 0, 60, 40));
  CLayoutMgr::PaneRef buttons = m_layout.NewPane(1, FixedWidth, 5, 0);
  // Two sets of buttons, each stacked in a pane of its own. A set with no visible button is left
  // out, so it takes no space.
  static constexpr int kColumns[2][4] = {{IDC_OBJECTS_ADD, IDC_OBJECTS_EDIT, IDC_OBJECTS_MODIFY, IDC_OBJECTS_REMOVE},
                                         {IDC_OBJECTS_ADD2, IDC_OBJECTS_EDIT2, IDC_OBJECTS_MODIFY2, IDC_OBJECTS_REMOVE2}};
  for (const auto& ids : kColumns) {
    CLayoutMgr::PaneRef column = m_layout.NewPane(1, 0, 5, 0);
    for (int id : ids)
      if (visible(id)) column.AddItem(m_layout.NewItemById(id, FixedWidth | FixedHeight));
    if (!column.Get()->Children().empty()) buttons.AddPane(column, FixedHeight);
  }
  if (!buttons.Get()->Children().empty()) {
    // The filler takes the spare height, which keeps the buttons at the top beside the list.
    buttons.AddItem(m_layout.NewFiller(1));
    row.AddPane(buttons, FixedWidth);
  }
  root.AddPane(row, 0);
  m_layout.UpdateLayout();
  return TRUE;
}

// Appends a row that owns one reference to the object, lets the derived page fill it, and selects
// it. A variant without an object, or a list window not yet created, adds nothing.
void ObjectsListPage::AddObjectRow(VARIANT object) {
  IUnknown* unknown = ObjectsListUnknown(object);
  if (!unknown || !m_report.m_hWnd) return;
  int order[1] = {0};
  m_report.GetColumnOrder(order, 1);
  RVITEM item{};
  item.nMask = RVIM_TEXT | RVIM_LPARAM;
  item.iItem = m_report.GetItemCount();
  item.iSubItem = order[0];
  item.lpszText = const_cast<LPWSTR>(u"");
  item.iImage = -1;
  item.iCheck = -1;
  item.iTextColor = -1;
  item.iBkColor = -1;
  CComPtr<IUnknown> row_reference(unknown);  // the row's, released with the row
  item.lParam = reinterpret_cast<LPARAM>(unknown);
  const int row = m_report.InsertItem(&item);
  if (row < 0) return;
  // The row now owns the reference. On the failed insertion above, row_reference still holds it
  // and releases it on return.
  row_reference.Detach();
  FillRow(row, unknown);
  SelectItem(m_report, row, 0);
}

// Lists the collection's objects, except those already in the auxiliary collection, so a picker
// does not offer what the opening page has. Collection items count from 1, rows from 0.
void ObjectsListPage::FillList() {
  if (!m_list) return;
  long chosen = 0, count = 0;
  if (m_auxCollection) m_auxCollection->get_Count(&chosen);
  m_list->get_Count(&count);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    if (FAILED(configurator::ItemAt(m_list, i, &item))) continue;
    IUnknown* object = ObjectsListUnknown(item);
    bool skip = false;
    for (long j = 1; object && j <= chosen && !skip; ++j) {
      CComVariant other;
      // Compares plain pointers without asking for IUnknown, so both collections must hand out the
      // same interface pointer for an object.
      if (SUCCEEDED(configurator::ItemAt(m_auxCollection, j, &other))) skip = ObjectsListUnknown(other) == object;
    }
    if (!skip) AddObjectRow(item);
  }
}

// The base page has nothing to pick from, and null makes OnPickButton do nothing. An override
// returns a sheet made with new, because OnPickButton deletes it; an id left at 0 keeps the
// sheet's own text.
CPropertySheet* ObjectsListPage::CreatePickSheet(UINT* finishText, UINT* subtitle) {
  if (finishText) *finishText = 0;
  if (subtitle) *subtitle = 0;
  return nullptr;
}

// Seeds the exchange collection with the objects already listed. The picker skips these, and
// RefreshData counts past them to find the new ones.
void ObjectsListPage::CopyListTo() {
  if (!m_list || !m_pInterface) return;
  long count = 0;
  m_list->get_Count(&count);
  for (long i = 1; i <= count; ++i) {
    CComVariant item;
    if (SUCCEEDED(configurator::ItemAt(m_list, i, &item))) m_pInterface->Add(item);
  }
}

void ObjectsListPage::RefreshData() {
  if (!m_pInterface || !m_list) return;
  long count = 0;
  m_pInterface->get_Count(&count);
  // Rows and exchange collection start out with the same objects, so the picked ones are those
  // past the row count: with 3 rows and a count of 5, items 4 and 5 are added. The start is
  // computed once, so rows added in the loop do not shift it.
  for (long i = m_report.GetItemCount() + 1; i <= count; ++i) {
    CComVariant item;
    if (SUCCEEDED(configurator::ItemAt(m_pInterface, i, &item)) && SUCCEEDED(m_list->Add(item))) {
      AddObjectRow(item);
      SetModified(TRUE);
    }
  }
}

// Null or empty text hides the control, which also keeps it out of the layout when this runs
// before ObjectsListPage::OnInitDialog.
void ObjectsListPage::ShowItemText(int controlId, LPCWSTR text) {
  CWnd* control = GetDlgItem(controlId);
  if (!control) return;
  const bool show = text && *text;
  control->SetWindowText(show ? text : u"");
  control->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void ObjectsListPage::ShowItemTextFromResource(int controlId, UINT stringId) {
  ShowItemText(controlId, ObjectsListString(stringId));
}

// Returns the row's pointer without adding a reference; it is good only while the row exists, so a
// caller that needs it longer takes its own. It reads the column displayed first, the one
// AddObjectRow writes to.
IUnknown* ObjectsListPage::RowObject(int row) {
  RVITEM item{};
  item.nMask = RVIM_LPARAM;
  item.iItem = row;
  int order[1] = {0};
  m_report.GetColumnOrder(order, 1);
  item.iSubItem = order[0];
  if (!m_report.GetItem(&item)) return nullptr;
  return reinterpret_cast<IUnknown*>(item.lParam);
}

void ObjectsListPage::SetFirstCell(int row, const CString& text, int image) {
  int order[1] = {0};
  m_report.GetColumnOrder(order, 1);
  RVITEM item{};
  // The mask leaves out RVIM_LPARAM, so the object stored with the row is not overwritten.
  item.nMask = RVIM_TEXT | RVIM_IMAGE;
  item.iItem = row;
  item.iSubItem = order[0];
  item.lpszText = const_cast<LPWSTR>(text.GetString());
  item.iImage = image;
  m_report.SetItem(&item);
}

// The maximum keeps a negative count from turning into a huge vector size. The second resize cuts
// the vector to the number of rows the control really returned.
std::vector<int> ObjectsListPage::SelectedRows() {
  std::vector<int> rows(static_cast<std::size_t>(std::max(m_report.GetSelectedCount(), 0)));
  if (rows.empty()) return rows;
  rows.resize(static_cast<std::size_t>(m_report.GetSelectedItems(rows.data(), static_cast<int>(rows.size()))));
  return rows;
}

bool ObjectsListPage::ShowObjectSheet(IUnknown* object, HWND parent) {
  CComPtr<IConfigSheetSupport> support;
  if (!object || FAILED(object->QueryInterface(IID_IConfigSheetSupport, reinterpret_cast<void**>(&support))) || !support)
    return false;
  CComPtr<IConfigSheet> sheet;
  // The window handle travels as a long; Windows handles have only 32 significant bits, so nothing
  // is lost in a 64-bit process.
  const HRESULT hr = support->get_ConfigSheet(static_cast<long>(reinterpret_cast<intptr_t>(parent)), &sheet);
  support.Release();
  if (FAILED(hr) || !sheet) return false;
  // Only S_OK counts as confirmed. S_FALSE is a success code too, so SUCCEEDED would take a
  // cancelled sheet for a confirmed one.
  return sheet->Show() == S_OK;
}

void ObjectsListPage::OnAddButton() {
  if (!m_list) return;
  CComVariant item;
  // AddNew comes first because the sheet needs an object to edit; the row follows only once the
  // sheet is confirmed.
  if (FAILED(m_list->AddNew(&item))) return;
  if (ShowObjectSheet(ObjectsListUnknown(item), m_hWnd)) {
    AddObjectRow(item);
    SetModified(TRUE);
  } else {
    m_list->Remove(item);  // cancelled or failed: the new object goes again
  }
}

void ObjectsListPage::OnModifyButton() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Holds a reference of its own, since the row could go while the modal sheet is open.
  const CComPtr<IUnknown> object(RowObject(rows.front()));
  if (!object) return;
  CWnd* sheet = GetParent();
  if (ShowObjectSheet(object, sheet ? sheet->m_hWnd : m_hWnd)) FillRow(rows.front(), object);
}

void ObjectsListPage::OnModifyNotify(NMHDR*, LRESULT* result) {
  OnModifyButton();
  *result = 0;
}

void ObjectsListPage::OnEditButton() {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty()) return;
  // Edits the cell in the focused column; with no focused column (negative) it takes the one
  // displayed first.
  int column = m_report.GetFocusColumn();
  if (column < 0) {
    int order[1] = {0};
    m_report.GetColumnOrder(order, 1);
    column = order[0];
  }
  m_report.EditItem(rows.front(), column);
}

// Takes the selected objects out of the collection and the list; the flag chooses which of the two
// hooks hears of each object first. The row numbers must be ascending for the index correction to
// hold: for rows 1, 3 and 4 it deletes 1, then 2, then 2 again.
void ObjectsListPage::RemoveSelected(bool second) {
  const std::vector<int> rows = SelectedRows();
  if (rows.empty() || !m_list) return;
  int removed = 0;
  for (int selected : rows) {
    const int row = selected - removed;  // rows before it went already
    if (IUnknown* object = RowObject(row)) {
      if (second)
        OnRemoveItem2(object);
      else
        OnRemoveItem(object);
      // The row still holds its reference here, so the object outlives its removal from the
      // collection; DeleteItem has to come after this.
      m_list->Remove(configurator::ObjectItem(object));
    }
    m_report.DeleteItem(row);
    ++removed;
  }
  Reanchor(rows.front());
  SetModified(TRUE);
}

void ObjectsListPage::OnRemoveButton() { RemoveSelected(false); }
void ObjectsListPage::OnRemove2Button() { RemoveSelected(true); }

void ObjectsListPage::Reanchor(int index) {
  const int count = m_report.GetItemCount();
  if (count == 0) {
    ClearSelection(m_report);
    if (CWnd* add = GetDlgItem(IDC_OBJECTS_ADD)) GotoDlgCtrl(add);
  } else {
    // Selects the row that moved up into the gap, or the last one: after row 4 of 5 is deleted,
    // index 4 becomes 3.
    SelectItem(m_report, std::min(index, count - 1), 0);
  }
}

void ObjectsListPage::OnListStateChanged(NMHDR*, LRESULT* result) {
  const int selected = m_report.GetSelectedCount();
  if (CWnd* edit = GetDlgItem(IDC_OBJECTS_EDIT)) edit->EnableWindow(selected == 1);
  if (CWnd* modify = GetDlgItem(IDC_OBJECTS_MODIFY)) modify->EnableWindow(selected == 1);
  if (CWnd* remove = GetDlgItem(IDC_OBJECTS_REMOVE)) remove->EnableWindow(selected > 0);
  // In selection mode, OK is available only while something is selected.
  if (m_selection) {
    EnableOK(selected > 0);
    SetModified(selected > 0);
  }
  *result = 0;
}

void ObjectsListPage::OnListKeyDown(NMHDR* notification, LRESULT* result) { OnReportNotify(m_report, notification, result); }

BOOL ObjectsListPage::OnSetActive() {
  if (!AcdConfiguratorPage::OnSetActive()) return FALSE;
  const std::vector<int> rows = SelectedRows();
  if (!rows.empty()) SelectItem(m_report, rows.front(), 1);
  return TRUE;
}

// On a page with an auxiliary collection, applying moves the selected rows there; on other pages
// only the base class acts. The window test covers a page that was never shown and so has no list.
BOOL ObjectsListPage::OnApply() {
  if (m_auxCollection && m_report.m_hWnd) {
    // The picker's side: the chosen objects go to the collection of the page that opened it.
    const std::vector<int> rows = SelectedRows();
    int moved = 0;
    for (int selected : rows) {
      // Each deleted row moves the later ones up by one, as in RemoveSelected. The object is added
      // before its row goes, while the row's reference still keeps it alive.
      const int row = selected - moved;
      if (IUnknown* object = RowObject(row)) {
        m_auxCollection->Add(configurator::ObjectItem(object));
      }
      m_report.DeleteItem(row);
      ++moved;
    }
    if (!rows.empty()) Reanchor(rows.front());
  }
  return AcdConfiguratorPage::OnApply();
}

// Runs the picker and shares one collection with its first page. The collection must be filled
// before DoModal, because the picker's FillList reads it to leave out objects already listed.
void ObjectsListPage::OnPickButton() {
  UINT finishText = 0, subtitle = 0;
  CPropertySheet* sheet = CreatePickSheet(&finishText, &subtitle);
  if (!sheet) return;
  if (finishText)
    if (auto* wizardSheet = dynamic_cast<Vo::WizardSheet*>(sheet)) wizardSheet->SetFinishText(ObjectsListString(finishText));
  if (auto* first = dynamic_cast<AcdConfiguratorPage*>(sheet->GetPage(0))) {
    if (subtitle) first->SetSubtitle(ObjectsListString(subtitle));
    m_pInterface.Attach(ObjectsListNewCollection());  // starts with the objects already listed
    CopyListTo();
    first->SetAuxCollection(m_pInterface);
  }
  // The picker's OnApply appends the picked objects to the source collection; its sheet's commit
  // makes this page re-read (RefreshData).
  sheet->DoModal();
  // With the exchange collection gone, RefreshData does nothing until the next pick.
  m_pInterface.Release();
  delete sheet;
}

// ---- named ACD objects -------------------------------------------------------------------------

namespace {

// Null when there is no object or it does not support the interface; callers test for this.
CComPtr<IqelObject> NamedObjectOf(IUnknown* object) {
  CComPtr<IqelObject> named;
  if (object) object->QueryInterface(IID_IqelObject, reinterpret_cast<void**>(&named));
  return named;
}

CString NamedObjectsString(UINT id) {
  CString text;
  text.LoadString(id);
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(AcdObjectsListPage, ObjectsListPage)
  ON_NOTIFY(RVN_ITEMDBCLICK, IDC_OBJECTS_LIST, OnModifyNotify)
  ON_NOTIFY(RVN_ENDITEMEDIT, IDC_OBJECTS_LIST, OnEndEdit)
END_MESSAGE_MAP()

AcdObjectsListPage::AcdObjectsListPage(UINT subtitleId, UINT availableId, UINT groupId, int image)
    : ObjectsListPage(IDS_LIST, IDS_LIST, subtitleId), m_availableId(availableId), m_groupId(groupId), m_image(image) {}

// The texts are set before the base call because the base builds its layout from the controls
// visible at that moment. The edit style is likewise added before the base subclasses the list.
BOOL AcdObjectsListPage::OnInitDialog() {
  ShowItemTextFromResource(IDC_OBJECTS_LABEL, m_availableId);
  ShowItemTextFromResource(IDC_OBJECTS_GROUP, m_groupId);
  ShowItemText(IDC_OBJECTS_ADD, NamedObjectsString(IDS_CREATE) + u"...");
  ShowItemTextFromResource(IDC_OBJECTS_EDIT, IDS_RENAME);
  ShowItemText(IDC_OBJECTS_MODIFY, NamedObjectsString(IDS_MODIFY) + u"...");
  ShowItemTextFromResource(IDC_OBJECTS_REMOVE, IDS_DELETE);
  if (HWND list = ::GetDlgItem(m_hWnd, IDC_OBJECTS_LIST))
    ::SetWindowLongW(list, GWL_STYLE, ::GetWindowLongW(list, GWL_STYLE) | static_cast<LONG>(RVS_EDITONSECONDCLICK));
  const BOOL result = ObjectsListPage::OnInitDialog();
  if (CWnd* create = GetDlgItem(IDC_OBJECTS_ADD))
    create->EnableWindow(IsEditable() && configurator::MayCreateAcdObjects());
  return result;
}

void AcdObjectsListPage::InitColumns() {
  AddColumn(m_report, static_cast<UINT>(IDS_NAME), 100, 0);
  m_report.SetProperty(RVP_FITCOLUMNS, 1);
}

// An object without a readable name still gets its image, with an empty text. SysFreeString
// accepts null, so it needs no test.
void AcdObjectsListPage::FillRow(int row, IUnknown* object) {
  CString name;
  if (CComPtr<IqelObject> named = NamedObjectOf(object)) {
    BSTR text = nullptr;
    if (SUCCEEDED(named->get_Name(&text)) && text) name = text;
    SysFreeString(text);
  }
  SetFirstCell(row, name, m_image);
}

void AcdObjectsListPage::OnEndEdit(NMHDR* notification, LRESULT* result) {
  *result = 0;
  const auto* edit = reinterpret_cast<const NMRVITEMEDIT*>(notification);
  // A cancelled edit or an empty text never reaches the object.
  if (edit->nKey == VK_ESCAPE || !edit->lpszText || !*edit->lpszText) {
    *result = 1;  // the old name stays
    return;
  }
  CComPtr<IqelObject> named = NamedObjectOf(RowObject(edit->iItem));
  BSTR name = SysAllocString(edit->lpszText);
  const HRESULT hr = named ? named->put_Name(name) : E_UNEXPECTED;
  SysFreeString(name);
  if (FAILED(hr)) {
    *result = 1;
    return;
  }
  // Reads the name back from the object, so the cell shows what the object reports and not merely
  // what was typed.
  FillRow(edit->iItem, named);
  SetModified(TRUE);
}
