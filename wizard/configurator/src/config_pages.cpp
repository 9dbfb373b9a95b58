// The configurator's dialog, page and sheet bases.
#include <cstring>
#include <memory>

#include "configurator/config_pages.h"

namespace {


// An id of 0 means no text and gives an empty string.
CString ConfigPagesString(UINT id) {
  CString text;
  if (id) text.LoadString(id);
  return text;
}

// A column layout in the profile: the number of shown columns, then id and width of each.
std::vector<int> ConfigPagesReadLayout(LPCWSTR section, LPCWSTR entry) {
  CWinApp* app = AfxGetApp();
  LPBYTE data = nullptr;
  UINT size = 0;
  if (!app || !app->GetProfileBinary(section, entry, &data, &size)) return {};
  // GetProfileBinary allocates the block with new[] and leaves freeing it to the caller, so it is
  // owned before the size checks can return.
  std::unique_ptr<BYTE[]> owned(data);
  if (size < sizeof(int) || size % sizeof(int) != 0) return {};
  std::vector<int> values(size / sizeof(int));
  std::memcpy(values.data(), owned.get(), size);
  const int count = values[0];
  // The size must match the stored count exactly: two columns need 1 + 2 * 2 = 5 integers.
  // Anything else counts as no layout, so later code can index the pairs without checks.
  if (count <= 0 || values.size() != 1 + 2 * static_cast<std::size_t>(count)) return {};
  return values;
}

// Shows the stored columns in their order with their widths; false (nothing changed) when the
// layout names a column the control does not have.
bool ConfigPagesApplyLayout(CReportCtrl& report, const std::vector<int>& layout) {
  if (layout.empty()) return false;
  const int count = layout[0];
  // All ids are checked before the first change, which is what keeps a rejected layout from being
  // half applied.
  for (int i = 0; i < count; ++i) {
    RVCOLUMN column{};
    if (!report.GetColumn(layout[1 + 2 * i], &column)) return false;
  }
  for (int i = 0; i < count; ++i) {
    const int id = layout[1 + 2 * i];
    // A column already shown keeps its position here and only gets its width; RestoreColumnLayout
    // hides all columns first to get the order right.
    if (!report.IsColumnActive(id)) report.ActivateColumn(id, i);
    report.SetColumnWidth(id, layout[2 + 2 * i]);
  }
  return true;
}

void ConfigPagesSaveLayout(CReportCtrl& report, LPCWSTR section, LPCWSTR entry) {
  CWinApp* app = AfxGetApp();
  if (!app || !report.m_hWnd) return;
  int ids[256];
  const int count = report.GetColumnOrder(ids, 256);
  // The count goes first, followed by id and width pairs in display order, the form
  // ConfigPagesReadLayout checks. With no column shown the count is 0, which the reader treats as
  // no layout.
  std::vector<int> values{count};
  for (int i = 0; i < count && i < 256; ++i) {
    RVCOLUMN column{};
    report.GetColumn(ids[i], &column);
    values.push_back(ids[i]);
    values.push_back(column.iWidth);
  }
  app->WriteProfileBinary(section, entry, reinterpret_cast<LPBYTE>(values.data()),
                          static_cast<UINT>(values.size() * sizeof(int)));
}

}  // namespace

// ---- AcdConfiguratorDialog.

BEGIN_MESSAGE_MAP(AcdConfiguratorDialog, Vo::WizardDialog)
  ON_COMMAND(IDC_PROPSHEET_APPLYNOW, OnApplyCommand)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

AcdConfiguratorDialog::AcdConfiguratorDialog(int, UINT dialogId, CWnd* parent, UINT headerBitmapId, LPCWSTR section)
    : Vo::WizardDialog(dialogId, parent, nullptr, nullptr,
                       headerBitmapId ? std::make_unique<Vo::BitmapFromResource>(headerBitmapId).get() : nullptr,
                       section, true, 64) {}

AcdConfiguratorDialog::~AcdConfiguratorDialog() { Release(); }

// Can run more than once, from OnDestroy and again from the destructor, because releasing an empty
// smart pointer does nothing.
void AcdConfiguratorDialog::Release() {
  m_transaction.Release();
  m_collection.Release();
}

void AcdConfiguratorDialog::SetCollection(IDynamicCollection* collection) { m_collection = collection; }

void AcdConfiguratorDialog::SetTransaction(ITransaction* transaction) { m_transaction = transaction; }

BOOL AcdConfiguratorDialog::OnInitDialog() {
  Vo::WizardDialog::OnInitDialog();
  if (m_collection) {
    // The dialog starts with an empty result.
    long count = 0;
    // Positions start at 1 and are removed from the end, so the remaining ones stay valid: for
    // three items 3, 2, 1. The first failure stops the loop.
    m_collection->get_Count(&count);
    for (long i = count; i >= 1; --i)
      if (FAILED(m_collection->RemoveAt(configurator::PositionVariant(i)))) break;
  }
  // If no transaction can be started the pointer is dropped, and the tests in OnOK, OnCancel and
  // OnApplyCommand then skip it.
  if (m_transaction && FAILED(m_transaction->Begin())) m_transaction.Release();
  return TRUE;
}

void AcdConfiguratorDialog::OnCommitFailed(HRESULT hr) {
  CString text;
  text.Format(u"The changes could not be saved (error 0x%08X).", static_cast<unsigned>(hr));
  AfxMessageBox(text, MB_OK | MB_ICONERROR);
}

void AcdConfiguratorDialog::OnOK() {
  // Failed validation of the controls keeps the dialog open, with nothing committed.
  if (!UpdateData(TRUE)) return;
  if (m_transaction) {
    const HRESULT hr = m_transaction->Commit();
    if (FAILED(hr)) {
      // Closing would report the changes as saved and then discard them.
      OnCommitFailed(hr);
      return;
    }
    // Dropped after the commit so that OnDestroy does not roll back a finished transaction.
    m_transaction.Release();
  }
  EndDialog(IDOK);
}

void AcdConfiguratorDialog::OnCancel() {
  // If the rollback fails the pointer is kept, and OnDestroy tries once more.
  if (m_transaction && SUCCEEDED(m_transaction->Rollback())) m_transaction.Release();
  EndDialog(IDCANCEL);
}

// Saves without closing: the running transaction is committed and a new one begun for later edits.
// OnApplyButton runs only when the commit succeeded or there is no transaction.
void AcdConfiguratorDialog::OnApplyCommand() {
  if (m_transaction) {
    const HRESULT hr = m_transaction->Commit();
    if (FAILED(hr)) {
      OnCommitFailed(hr);
      return;
    }
    // Without a new transaction the pointer is dropped, so a later OK or Cancel has nothing to
    // commit or roll back.
    if (FAILED(m_transaction->Begin())) m_transaction.Release();
  }
  OnApplyButton();
}

void AcdConfiguratorDialog::OnDestroy() {
  // A transaction still held here was neither committed nor rolled back, for instance when the
  // window is destroyed without OK or Cancel, so its changes are discarded.
  if (m_transaction) m_transaction->Rollback();
  Release();
  Vo::WizardDialog::OnDestroy();
}

// ---- AcdConfiguratorPage.

// The run-time class macros paste the base's name: it is named without its namespace here.
using Vo::WizardPage;
IMPLEMENT_DYNCREATE(AcdConfiguratorPage, WizardPage)

BEGIN_MESSAGE_MAP(AcdConfiguratorPage, Vo::WizardPage)
  ON_NOTIFY(RVN_ITEMDELETED, 1044, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1092, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1099, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1105, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1140, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1141, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1245, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1247, OnRowDeleted)
  ON_NOTIFY(RVN_ITEMDELETED, 1251, OnRowDeleted)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

AcdConfiguratorPage::AcdConfiguratorPage() = default;

AcdConfiguratorPage::AcdConfiguratorPage(UINT dialogId, UINT captionId, UINT titleId, UINT subtitleId)
    : Vo::WizardPage(dialogId, captionId, titleId, subtitleId) {}

AcdConfiguratorPage::~AcdConfiguratorPage() = default;

void AcdConfiguratorPage::SetEditedObject(IUnknown* object) { m_editedObject = object; }
void AcdConfiguratorPage::SetObjects(IqelObjects* objects) { m_objects = objects; }
void AcdConfiguratorPage::SetAuxCollection(IDynamicCollection* collection) { m_auxCollection = collection; }

IDynamicCollection* AcdConfiguratorPage::GetAuxCollection() const {
  // The returned pointer carries its own reference, which the caller must release; null means no
  // collection was set.
  if (m_auxCollection) m_auxCollection->AddRef();
  return m_auxCollection;
}

int AcdConfiguratorPage::AddColumn(CReportCtrl& report, LPCWSTR title, int width, UINT format) {
  CFlatHeaderCtrl* header = report.GetHeaderCtrl();
  // The current number of header items becomes both the id and the position of the new column: the
  // first gets 0, the next 1. Ids therefore follow the order of the calls, and stored layouts
  // refer to them.
  const int index = header ? header->GetItemCount() : 0;
  RVCOLUMN column{};
  column.iId = index;
  column.lpszCaption = title ? title : u"";
  // A negative width asks for the default of 100; 0 is kept as given.
  column.iWidth = width < 0 ? 100 : width;
  column.nFormat = format | RVCF_TEXT;
  column.iImage = -1;
  if (!report.DefineColumn(column)) return -1;
  // Returns the new column's id, or -1 when it could not be defined or shown.
  return report.ActivateColumn(index, index) < 0 ? -1 : index;
}

int AcdConfiguratorPage::AddColumn(CReportCtrl& report, UINT titleId, int width, UINT format) {
  CString title;
  title.LoadString(titleId);
  return AddColumn(report, title.GetString(), width, format);
}

void AcdConfiguratorPage::SelectItem(CReportCtrl& report, int row, int flag) {
  if (row < 0) {
    report.SelectItem(-1, 0);
  } else {
    report.SelectItem(row, RVSI_SELECT | RVSI_EXCLUSIVE);
    // Bit 0 of the flag also moves the current row, which OnReportNotify reads to find the row to
    // edit.
    if (flag & 1) report.SetCurSel(row);
  }
  // The page is sent a selection notification built by hand, so its handlers run for selections
  // made in code too. A negative row is reported with state 0.
  NMREPORTVIEW rv{};
  rv.hdr.hwndFrom = report.m_hWnd;
  rv.hdr.idFrom = static_cast<UINT_PTR>(report.GetDlgCtrlID());
  rv.hdr.code = RVN_SELECTIONCHANGED;
  rv.iItem = row;
  rv.iSubItem = -1;
  rv.nState = row < 0 ? 0 : RVIS_SELECTED;
  // SendMessage returns only after the handlers have run, so they finish before the row is
  // scrolled into view.
  SendMessage(WM_NOTIFY, rv.hdr.idFrom, reinterpret_cast<LPARAM>(&rv));
  if (row >= 0) report.EnsureVisible(row);
}

bool AcdConfiguratorPage::RestoreColumnLayout(CReportCtrl& report, LPCWSTR section, LPCWSTR entry) {
  // Registered before reading, so OnDestroy saves the layout even when none was stored yet. The
  // control's address is kept, so it must stay valid until then.
  m_layouts.push_back({&report, section, entry});
  const std::vector<int> layout = ConfigPagesReadLayout(section, entry);
  // This first pass also proves that every stored column exists; only then is it right to hide the
  // shown ones below.
  if (!ConfigPagesApplyLayout(report, layout)) return false;
  // Shown exactly in the stored order: every column off, then the stored ones on.
  int ids[256];
  const int shown = report.GetColumnOrder(ids, 256);
  for (int i = 0; i < shown && i < 256; ++i) report.DeactivateColumn(ids[i]);
  return ConfigPagesApplyLayout(report, layout);
}

// Null and empty text also give true, so callers that need a number must test for emptiness
// themselves.
bool AcdConfiguratorPage::IsAllDigits(LPCWSTR text) {
  for (; text && *text; ++text)
    if (*text < u'0' || *text > u'9') return false;
  return true;
}

void AcdConfiguratorPage::OnReportNotify(CReportCtrl& report, NMHDR* notification, LRESULT* result) {
  if (result) *result = 0;
  const auto* key = reinterpret_cast<const NMRVKEYDOWN*>(notification);
  // Other notifications leave with result 0 and get their normal handling.
  if (!key || key->rv.hdr.code != RVN_KEYDOWN || key->wVKey != kReportEditKey) return;
  if (result) *result = 1;  // the page decides about F2, not the control's own editing
  const int row = report.GetCurSel();
  int column = report.GetFocusColumn();
  // Two slots are enough, since the code only needs to know whether exactly one column is shown
  // and which.
  int ids[2];
  const int shown = report.GetColumnOrder(ids, 2);
  // Without a focused column the target is clear only when a single column is shown; ids[0] is
  // then that column.
  if (column < 0 && shown != 1) return;
  // Editing needs a current row and a control with the edit-on-second-click style; otherwise the
  // key is swallowed without effect.
  if (!(report.GetStyle() & RVS_EDITONSECONDCLICK) || row < 0) return;
  if (column < 0) column = ids[0];
  report.EditItem(row, column);
}

void AcdConfiguratorPage::OnRowDeleted(NMHDR* notification, LRESULT* result) {
  const auto* deleted = reinterpret_cast<const NMRVITEMDELETED*>(notification);
  CComPtr<IUnknown> row_object;
  // Attach takes over the reference without adding one, so the smart pointer's destructor releases
  // it exactly once. Each row's lParam must therefore be null or an owned IUnknown pointer.
  row_object.Attach(reinterpret_cast<IUnknown*>(deleted->lParam));  // the reference the row held
  *result = 0;
}

void AcdConfiguratorPage::OnDestroy() {
  // Layouts are saved before the base handler runs, while the child controls still exist: a parent
  // gets WM_DESTROY before its children are destroyed. Controls whose window is already gone are
  // skipped.
  for (const StoredLayout& layout : m_layouts) {
    if (::IsWindow(layout.report->m_hWnd)) ConfigPagesSaveLayout(*layout.report, layout.section, layout.entry);
  }
  m_layouts.clear();
  Vo::WizardPage::OnDestroy();
}

// ---- AcdConfiguratorSheet.

AcdConfiguratorSheet::AcdConfiguratorSheet(UINT captionId, CWnd* parent, UINT selectPage, UINT headerBitmapId,
                                           LPCWSTR section)
    : Vo::WizardSheet(ConfigPagesString(captionId).GetString(), parent, selectPage,
                      headerBitmapId ? std::make_unique<Vo::BitmapFromResource>(headerBitmapId).get() : nullptr,
                      section, true, 64) {}
