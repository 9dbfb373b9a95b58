#include "client_addressing_ui/find_contact.h"

#include <atomic>
#include <utility>

#include "../res/addressing_res.h"
#include "ansi_text.h"

namespace veldra::addressing {

BEGIN_MESSAGE_MAP(CDlgFindContact, CDialog)
  ON_BN_CLICKED(IDC_FC_FINDNOW, OnFindNow)
  ON_BN_CLICKED(IDC_FC_STOP, OnStop)
  ON_BN_CLICKED(IDC_FC_ADD, OnAdd)
  ON_BN_CLICKED(IDC_FC_DELETE, OnDelete)
  ON_MESSAGE(kRowsMessage, OnRows)
END_MESSAGE_MAP()

const std::vector<std::string>& CDlgFindContact::SearchKeys() {
  static const std::vector<std::string> keys = {"NAME", "FAXG3", "PHONE", "GSM", "VOICE", "PRIVTEL",
                                                "SMS",  "SMTP",  "COMPANY", "CITY", "USERID"};
  return keys;
}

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
        HWND h = target->load();
        if (h && PostMessageW(h, kRowsMessage, 0, reinterpret_cast<LPARAM>(batch.get()))) batch.release();
      }) {
  InitCommonControls();  // the result list's window class
}

CDlgFindContact::~CDlgFindContact() {
  target_->store(nullptr);
  worker_.Stop();
}

BOOL CDlgFindContact::OnInitDialog() {
  CDialog::OnInitDialog();
  target_->store(m_hWnd);
  results_.SubclassDlgItem(IDC_FC_RESULTS, this);
  recipients_.SubclassDlgItem(IDC_FC_RECIPIENTS, this);
  results_.SetExtendedStyle(LVS_EX_FULLROWSELECT);
  results_.InsertColumn(0, u"Name", LVCFMT_LEFT, 100);
  results_.InsertColumn(1, u"", LVCFMT_LEFT, 100);
  field_.SubclassDlgItem(IDC_FC_FIELD, this);
  for (const auto& k : SearchKeys()) field_.AddString(AnsiToWide(k).c_str());
  field_.SetCurSel(0);
  for (const auto& r : m_recipients) recipients_.AddString(AnsiToWide(r).c_str());
  return TRUE;
}

void CDlgFindContact::Clear() {
  rows_.clear();
  results_.DeleteAllItems();
}

void CDlgFindContact::DrainBatches() {
  // Batches posted before the worker ended and not taken yet: freed here, not leaked with the window.
  MSG msg;
  while (m_hWnd && PeekMessageW(&msg, m_hWnd, kRowsMessage, kRowsMessage, PM_REMOVE))
    delete reinterpret_cast<Batch*>(msg.lParam);
}

void CDlgFindContact::OnFindNow() {
  worker_.Stop();
  Clear();
  ContactQuery query;
  const int sel = field_.GetCurSel();
  query.key = SearchKeys().at(static_cast<std::size_t>(sel < 0 ? 0 : sel));
  CString text;
  GetDlgItemText(IDC_FC_TEXT, text);
  query.text = WideToAnsi(text);
  query.tenant = tenant_;
  query.numberColumns = m_nMode != 3;
  CString header = AnsiToWide(query.key == "NAME" ? "" : query.key).c_str();
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = const_cast<LPWSTR>(header.GetString());
  results_.SetColumn(1, &column);
  worker_.Start(std::move(query));
}

void CDlgFindContact::OnStop() { worker_.Stop(); }

LRESULT CDlgFindContact::OnRows(WPARAM, LPARAM lp) {
  std::unique_ptr<Batch> batch(reinterpret_cast<Batch*>(lp));
  if (!worker_.IsCurrent(batch->generation)) return 0;  // a superseded search
  for (auto& row : batch->rows) {
    const int i = results_.InsertItem(results_.GetItemCount(), AnsiToWide(row.name).c_str());
    results_.SetItemText(i, 1, AnsiToWide(row.field).c_str());
    rows_.push_back(std::move(row));
  }
  return 0;
}

void CDlgFindContact::OnAdd() {
  for (int i = results_.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = results_.GetNextItem(i, LVNI_SELECTED)) {
    const ContactRow& row = rows_.at(static_cast<std::size_t>(i));
    std::optional<ContactRecord> record = recordOf_ ? recordOf_(row) : std::nullopt;
    const std::string entry = record ? RecipientEntryFor(*record, m_nSendFormat) : row.name;
    recipients_.AddString(AnsiToWide(entry).c_str());
  }
}

void CDlgFindContact::OnDelete() {
  for (int i = recipients_.GetCount() - 1; i >= 0; --i)
    if (recipients_.GetSel(i) > 0) recipients_.DeleteString(static_cast<UINT>(i));
}

void CDlgFindContact::OnOK() {
  worker_.Stop();
  if (m_nMode == 3) {
    m_recipients.clear();
    for (int i = 0; i < recipients_.GetCount(); ++i) {
      CString text;
      recipients_.GetText(i, text);
      m_recipients.push_back(WideToAnsi(text));
    }
  }
  Clear();
  target_->store(nullptr);
  DrainBatches();
  CDialog::OnOK();
}

void CDlgFindContact::OnCancel() {
  worker_.Stop();
  Clear();
  target_->store(nullptr);
  DrainBatches();
  CDialog::OnCancel();
}

CDlgFindContactSend::CDlgFindContactSend(CWnd* parent, std::shared_ptr<ContactDirectory> directory, RecordOf recordOf,
                                         std::string tenant)
    : CDlgFindContact(IDD_FINDCONTACT_SEND, parent, std::move(directory), std::move(recordOf), std::move(tenant)) {
  m_nMode = 3;
}

}  // namespace veldra::addressing
