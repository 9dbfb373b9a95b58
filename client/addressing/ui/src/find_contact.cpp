/*
 * Searches a contact directory on a worker and fills a result list as batches of rows come back.
 * OnFindNow stops the previous search, empties the list and starts the worker with a query. The
 * worker's callback posts each batch as a window message, and OnRows adds it on the dialog's
 * thread. rows_ and the list control are kept in step, so a list index is also an index into
 * rows_. On closing, the search is stopped and the window handle shared with the callback is
 * cleared before leftover batches are drained.
 */
#include "client_addressing_ui/find_contact.h"

#include <atomic>
#include <utility>

#include "../res/addressing_res.h"
#include "ansi_text.h"
#include "win32/imagelist_load.h"

namespace veldra::addressing {

BEGIN_MESSAGE_MAP(CDlgFindContact, CDialog)
  ON_BN_CLICKED(IDC_FC_FINDNOW, OnFindNow)
  ON_BN_CLICKED(IDC_FC_STOP, OnStop)
  ON_BN_CLICKED(IDC_FC_ADD, OnAdd)
  ON_BN_CLICKED(IDC_FC_DELETE, OnDelete)
  ON_BN_CLICKED(IDC_FC_PROPERTIES, OnProperties)
  ON_BN_CLICKED(IDC_FC_NEWCONTACT, OnNewContact)
  ON_NOTIFY(LVN_ITEMCHANGED, IDC_FC_RESULTS, OnResultChanged)
  ON_NOTIFY(NM_DBLCLK, IDC_FC_RESULTS, OnResultDoubleClick)
  ON_MESSAGE(kRowsMessage, OnRows)
END_MESSAGE_MAP()

namespace {

// The keys of the four number columns of the dial and stand-alone dialogs.
constexpr std::array<const char*, 4> kNumberKeys{"PHONE", "GSM", "PRIVTEL", "VOICE"};

void InsertColumn(CListCtrl& list, int column, const std::string& header, int width) {
  list.InsertColumn(column, AnsiToWide(header).c_str(), LVCFMT_LEFT, width);
}

}  // namespace

// The order here is the order in which keys are offered. The second value marks a key that
// OnInitDialog holds back from anyone who is not a supervisor.
const std::vector<CDlgFindContact::Field>& CDlgFindContact::Fields() {
  static const std::vector<Field> fields = {
      {"NAME", false},      {"FAXG3", false},   {"FAXG4", false},     {"PRIVFAX", false},   {"PHONE", false},
      {"GSM", false},       {"VOICE", false},   {"PRIVTEL", false},   {"SMS", false},       {"SMTP", false},
      {"EFT", false},       {"ADDR1", false},   {"ADDR2", false},     {"ZIP", false},       {"COMPANY", false},
      {"DIVISION", false},  {"CITY", false},    {"STATE", false},     {"COUNTRY", false},   {"EXCH", true},
      {"LN", true},         {"ACD_PHONE", true}, {"PREFERRED", true}, {"TCPIP", true},      {"SPX", true},
      {"STAND-IN", true},   {"GROUP", true},    {"CTIJOURNAL", true}, {"CIT", true},        {"REMARK", true},
      {"USERID", false},
  };
  return fields;
}

FindContactHost& CDlgFindContact::DefaultHost() {
  static FindContactHost host;
  return host;
}

// directory is copied into directory_, not moved, because worker_ takes it too. The callback
// captures the shared handle holder instead of the dialog, so it never touches dialog members.
// target_ must be declared before worker_, since members are initialised in declaration order and
// the capture copies it.
CDlgFindContact::CDlgFindContact(UINT templateId, CWnd* parent, std::shared_ptr<ContactDirectory> directory,
                                 RecordOf recordOf, std::string tenant)
    : CDialog(templateId, parent),
      directory_(directory),
      recordOf_(std::move(recordOf)),
      tenant_(std::move(tenant)),
      target_(std::make_shared<std::atomic<HWND>>(nullptr)),
      worker_(directory, [target = target_](std::uint64_t generation, std::vector<ContactRow> rows, bool finished) {
        // The worker only posts; the dialog's thread inserts. A dialog gone takes nothing.
        auto batch = std::make_unique<Batch>(Batch{generation, std::move(rows), finished});
        // Ownership passes to the message queue only when the post succeeds. With no window or a
        // failed post, the unique_ptr still frees the batch.
        HWND h = target->load();
        if (h && PostMessageW(h, kRowsMessage, 0, reinterpret_cast<LPARAM>(batch.get()))) batch.release();
      }),
      host_(&DefaultHost()) {
  InitCommonControls();  // the result list's window class
}

CDlgFindContact::~CDlgFindContact() {
  target_->store(nullptr);
  worker_.Stop();
}

BOOL CDlgFindContact::OnInitDialog() {
  CDialog::OnInitDialog();
  // Until this store the callback finds a null handle and drops its batch.
  target_->store(m_hWnd);
  // Mode 3 shows no number columns. The mode has to be set before the dialog is created, because
  // the columns are laid out from it here.
  numberColumns_ = m_nMode != 3;
  results_.SubclassDlgItem(IDC_FC_RESULTS, this);
  // Not every template has the recipients, animation and tab controls. One that is absent stays
  // unattached, and later code tests its m_hWnd before using it.
  if (GetDlgItem(IDC_FC_RECIPIENTS)) recipients_.SubclassDlgItem(IDC_FC_RECIPIENTS, this);
  if (GetDlgItem(IDC_FC_ANIMATION)) {
    animation_.SubclassDlgItem(IDC_FC_ANIMATION, this);
    animation_.ShowWindow(SW_HIDE);  // shown while a search runs
  }
  if (GetDlgItem(IDC_FC_TAB)) {
    tab_.SubclassDlgItem(IDC_FC_TAB, this);
    CString contact;
    if (contact.LoadString(IDS_FC_CONTACT_TAB)) tab_.InsertItem(0, contact);
  }
  results_.SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_INFOTIP);
  // The contact image of every row (magenta is transparent); the list owns and destroys it.
  if (HIMAGELIST images = ImageList_LoadBitmap(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDB_FC_CONTACT), 16, 1,
                                               RGB(255, 0, 255)))
    results_.SendMessage(LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(images));
  InsertColumn(results_, 0, host_->FieldDescription("NAME"), 100);
  if (numberColumns_) {
    for (int i = 0; i < 4; ++i) InsertColumn(results_, i + 1, host_->FieldDescription(kNumberKeys[i]), 100);
    InsertColumn(results_, FieldColumn(), "", 120);
  } else {
    InsertColumn(results_, FieldColumn(), "", 100);
  }
  field_.SubclassDlgItem(IDC_FC_FIELD, this);
  // A key the layout does not hold is not offered, nor a supervisors' key to others; the record
  // key itself always is.
  const bool supervisor = host_->IsSupervisor();
  offered_.clear();
  for (const Field& f : Fields()) {
    const std::string key = f.key;
    if (key != "USERID" && (!host_->LayoutHasKey(key) || (f.supervisorOnly && !supervisor))) continue;
    offered_.push_back(key);
    // Captions and offered_ grow together, so OnFindNow can turn the selected position back into a
    // key. This holds as long as the control keeps insertion order.
    field_.AddString(AnsiToWide(host_->FieldCaption(key)).c_str());
  }
  field_.SetCurSel(0);
  if (recipients_.m_hWnd)
    for (const auto& r : m_recipients) recipients_.AddString(AnsiToWide(r).c_str());
  UpdateButtons();
  return TRUE;
}

// rows_ is emptied first, so a selection query made while the list is being cleared finds no row.
// The buttons are updated last, when nothing is selected.
void CDlgFindContact::Clear() {
  rows_.clear();
  results_.DeleteAllItems();
  UpdateButtons();
}

void CDlgFindContact::DrainBatches() {
  // Batches posted before the worker ended and not taken yet: freed here, not leaked with the window.
  MSG msg;
  // Without the m_hWnd test, a null handle would make PeekMessageW search the messages of the
  // whole thread.
  while (m_hWnd && PeekMessageW(&msg, m_hWnd, kRowsMessage, kRowsMessage, PM_REMOVE))
    delete reinterpret_cast<Batch*>(msg.lParam);
}

void CDlgFindContact::StopSearch() {
  worker_.Stop();
  if (animation_.m_hWnd) {
    animation_.Stop();
    animation_.ShowWindow(SW_HIDE);
  }
}

void CDlgFindContact::OnFindNow() {
  StopSearch();
  Clear();
  if (offered_.empty()) return;
  ContactQuery query;
  const int sel = field_.GetCurSel();
  // With no selection GetCurSel gives -1, and the first offered key is used.
  query.key = offered_.at(static_cast<std::size_t>(sel < 0 ? 0 : sel));
  CString text;
  GetDlgItemText(IDC_FC_TEXT, text);
  // A typed character above 0xFF reaches the query as a question mark.
  query.text = WideToAnsi(text);
  query.tenant = tenant_;
  query.numberColumns = numberColumns_;
  // NAME already has column 0, so the field column is left alone for it.
  if (query.key != "NAME") {
    // The searched field's column is made again with the key's caption.
    const int column = FieldColumn();
    // The width is read before the column is deleted. In mode 3 a width the user has dragged
    // survives a new search; elsewhere it returns to 120.
    const int width = m_nMode == 3 ? results_.GetColumnWidth(column) : 120;
    results_.DeleteColumn(column);
    InsertColumn(results_, column, host_->FieldCaption(query.key), width);
  }
  if (animation_.m_hWnd) {
    animation_.Open(IDR_FC_ANIMATION);
    // Plays from the first frame to the last and repeats until StopSearch or a finished batch ends
    // it.
    animation_.Play(0, static_cast<UINT>(-1), static_cast<UINT>(-1));
    animation_.ShowWindow(SW_SHOW);
  }
  worker_.Start(std::move(query));
}

void CDlgFindContact::OnStop() { StopSearch(); }

LRESULT CDlgFindContact::OnRows(WPARAM, LPARAM lp) {
  // Takes ownership at once, so the early return for an outdated batch frees it too.
  std::unique_ptr<Batch> batch(reinterpret_cast<Batch*>(lp));
  if (!worker_.IsCurrent(batch->generation)) return 0;  // a superseded search
  for (auto& row : batch->rows) {
    // Rows are appended at the end to match the push_back below: with 12 rows shown, the next
    // becomes item 12 and rows_[12]. Sorting the control alone would break that match.
    const int i = results_.InsertItem(results_.GetItemCount(), AnsiToWide(row.name).c_str(), 0);
    if (numberColumns_)
      for (int n = 0; n < 4; ++n) results_.SetItemText(i, n + 1, AnsiToWide(row.numbers[n]).c_str());
    if (!row.field.empty()) results_.SetItemText(i, FieldColumn(), AnsiToWide(row.field).c_str());
    rows_.push_back(std::move(row));
  }
  if (batch->finished && animation_.m_hWnd) {
    animation_.Stop();
    animation_.ShowWindow(SW_HIDE);
  }
  return 0;
}

// Gives the first selected row, or null. The bounds check also covers an item already in the list
// whose row is not yet in rows_. The pointer is good until rows_ next changes.
const ContactRow* CDlgFindContact::SelectedRow() const {
  const int i = results_.GetNextItem(-1, LVNI_SELECTED);
  return i >= 0 && static_cast<std::size_t>(i) < rows_.size() ? &rows_[static_cast<std::size_t>(i)] : nullptr;
}

std::string CDlgFindContact::SelectedText(int column) const {
  const int i = results_.GetNextItem(-1, LVNI_SELECTED);
  return i < 0 ? std::string() : WideToAnsi(results_.GetItemText(i, column));
}

void CDlgFindContact::UpdateButtons() {
  // A number button needs the number in the selected row; the others a selected row.
  const ContactRow* row = SelectedRow();
  // An id of 0, or a button the template lacks, is skipped, so the same code serves every
  // template.
  auto enable = [this](UINT id, bool on) {
    if (CWnd* button = id ? GetDlgItem(static_cast<int>(id)) : nullptr) button->EnableWindow(on);
  };
  // Button n belongs to column n + 1, as column 0 is the name; button 0 follows the PHONE column.
  for (std::size_t n = 0; n < numberButtons_.size(); ++n)
    enable(numberButtons_[n], row && !SelectedText(static_cast<int>(n) + 1).empty());
  for (UINT id : {IDC_FC_SENDTEXT, IDC_FC_SENDVOICE, IDC_FC_PROPERTIES, IDC_FC_ADD}) enable(id, row != nullptr);
}

void CDlgFindContact::OnResultChanged(NMHDR*, LRESULT* result) {
  UpdateButtons();
  *result = 0;
}

void CDlgFindContact::OnResultDoubleClick(NMHDR*, LRESULT* result) {
  if (m_nMode == 3)
    OnAdd();
  else
    OnProperties();
  *result = 0;
}

void CDlgFindContact::OnProperties() {
  if (const ContactRow* row = SelectedRow()) host_->OpenContact(*row);
}

void CDlgFindContact::OnNewContact() { host_->NewContact(); }

// Walks the whole selection from top to bottom. When no record can be had, the row's plain name
// becomes the entry; otherwise the entry is built from the record for the current send format.
void CDlgFindContact::OnAdd() {
  if (!recipients_.m_hWnd) return;
  for (int i = results_.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = results_.GetNextItem(i, LVNI_SELECTED)) {
    const ContactRow& row = rows_.at(static_cast<std::size_t>(i));
    std::optional<ContactRecord> record = recordOf_ ? recordOf_(row) : std::nullopt;
    const std::string entry = record ? RecipientEntryFor(*record, m_nSendFormat) : row.name;
    recipients_.AddString(AnsiToWide(entry).c_str());
  }
}

void CDlgFindContact::OnDelete() {
  if (!recipients_.m_hWnd) return;
  // Runs backwards because a deletion moves later entries up. With 1 and 2 selected, going
  // forwards would delete 1, move 2 into its place and skip it.
  for (int i = recipients_.GetCount() - 1; i >= 0; --i)
    if (recipients_.GetSel(i) > 0) recipients_.DeleteString(static_cast<UINT>(i));
}

void CDlgFindContact::OnOK() {
  StopSearch();
  // The recipients are copied out while the list box still exists, replacing the earlier ones.
  // OnCancel leaves m_recipients as it was.
  if (m_nMode == 3 && recipients_.m_hWnd) {
    m_recipients.clear();
    for (int i = 0; i < recipients_.GetCount(); ++i) {
      CString text;
      recipients_.GetText(i, text);
      m_recipients.push_back(WideToAnsi(text));
    }
  }
  Clear();
  // Clearing the handle before draining keeps later callbacks from posting to this window. Both
  // steps come before the base call, while the window is still there to drain.
  target_->store(nullptr);
  DrainBatches();
  CDialog::OnOK();
}

void CDlgFindContact::OnCancel() {
  StopSearch();
  Clear();
  target_->store(nullptr);
  DrainBatches();
  CDialog::OnCancel();
}

CDlgFindContactSend::CDlgFindContactSend(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                                         std::string tenant)
    : CDlgFindContact(IDD_FINDCONTACT_SEND, parent, std::move(directory), std::move(recordOf), std::move(tenant)) {
  // Set after the base constructor has run but before the window exists, in time for OnInitDialog
  // to choose its columns.
  m_nMode = 3;
}

}  // namespace veldra::addressing
