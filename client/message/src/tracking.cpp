/*
 * Lets a user choose which receipts to request for mail and whether read receipts are answered.
 * The options page loads its boxes from a COptions object and the reply mode from a
 * ReadReceiptStore, then puts both back on apply. The dialog edits the same four choices for one
 * message, starting from whatever is in effect for it. TrackingFlags packs such a choice into a
 * bit mask.
 */
#include "message/tracking.h"

#include "../res/message_res.h"
#include "client_options/options.h"
#include "dba/entries.h"
#include "directory/dba_object.h"
#include "trace.h"

namespace message {

// Both lambdas must name the same READRCPT_MODE field, or a written mode would not be read back.
ReadReceiptStore ReadReceiptStore::Default() {
  ReadReceiptStore s;
  s.read = [](const std::string& user, std::string& value) {
    return directory::GetUserField(user.c_str(), "READRCPT_MODE", value);
  };
  s.write = [](const std::string& user, const std::string& value) {
    return DBA_DCorrelWriteEntryA(directory::DatabaseOfIndex(0).c_str(), "USER", user.c_str(),
                                  "READRCPT_MODE", value.c_str());
  };
  return s;
}

// Accepts exactly one character from '0' to '2': "2" gives 2, while "" and "10" are refused. On
// false, mode keeps the caller's value.
bool GetReadReceiptMode(const ReadReceiptStore& store, const std::string& user, int& mode) {
  std::string value;
  if (user.empty() || !store.read(user, value) || value.size() != 1 || value[0] < '0' || value[0] > '2')
    return false;
  mode = value[0] - '0';
  return true;
}

bool SetReadReceiptMode(const ReadReceiptStore& store, const std::string& user, int mode) {
  if (user.empty() || mode < 0 || mode > 2) return false;
  int stored = -1;
  // An unchanged mode counts as success without a write. A missing or malformed stored value fails
  // the read, so it gets overwritten.
  if (GetReadReceiptMode(store, user, stored) && stored == mode) return true;
  const bool ok = store.write(user, std::string(1, static_cast<char>('0' + mode)));
  if (!ok) Trace().error("SetReadReceiptMode - writing %d for %s failed", mode, user.c_str());
  return ok;
}

TrackingChoice DefaultTracking(const COptions& o) {
  return {o.m_DeliveryReceipt, o.m_NonDeliveryReceipt, o.m_ReadReceipt, o.m_NonReadReceipt};
}

// Each choice has its own bit, so delivery plus read gives 0x100 | 0x400 = 0x500.
std::uint32_t TrackingFlags(const TrackingChoice& c) {
  return (c.delivery ? 0x100u : 0u) | (c.nonDelivery ? 0x200u : 0u) | (c.read ? 0x400u : 0u) |
         (c.nonRead ? 0x800u : 0u);
}

namespace {
// The four receipt boxes, the same on the page and in the dialog.
void ExchangeReceipts(CDataExchange* pDX, int& delivery, int& nonDelivery, int& read, int& nonRead) {
  DDX_Check(pDX, IDC_TRACK_DELIVERY, delivery);
  DDX_Check(pDX, IDC_TRACK_NONDELIVERY, nonDelivery);
  DDX_Check(pDX, IDC_TRACK_READ, read);
  DDX_Check(pDX, IDC_TRACK_NONREAD, nonRead);
}
}  // namespace

IMPLEMENT_DYNCREATE(CPageOptionsTracking, CPropertyPage)

BEGIN_MESSAGE_MAP(CPageOptionsTracking, CPropertyPage)
  ON_BN_CLICKED(IDC_TRACK_DELIVERY, OnBoxClicked)
  ON_BN_CLICKED(IDC_TRACK_NONDELIVERY, OnBoxClicked)
  ON_BN_CLICKED(IDC_TRACK_READ, OnBoxClicked)
  ON_BN_CLICKED(IDC_TRACK_NONREAD, OnBoxClicked)
  ON_BN_CLICKED(IDC_TRACK_REPLY, OnBoxClicked)
END_MESSAGE_MAP()

CPageOptionsTracking::CPageOptionsTracking() : CPropertyPage(IDD_OPTIONS_TRACKING) {}

// Keeps a pointer to options, which must therefore outlive the page.
CPageOptionsTracking::CPageOptionsTracking(COptions& options, std::string user, ReadReceiptStore store,
                                           std::function<void()> afterSave)
    : CPropertyPage(IDD_OPTIONS_TRACKING),
      m_options(&options),
      m_user(std::move(user)),
      m_store(std::move(store)),
      m_afterSave(std::move(afterSave)) {
  const TrackingChoice d = DefaultTracking(options);
  m_delivery = d.delivery ? 1 : 0;
  m_nonDelivery = d.nonDelivery ? 1 : 0;
  m_read = d.read ? 1 : 0;
  m_nonRead = d.nonRead ? 1 : 0;
  // Uses the members because the parameters have already been moved from. An unreadable mode shows
  // as an unticked box.
  if (!GetReadReceiptMode(m_store, m_user, m_replyMode)) m_replyMode = 0;
}

void CPageOptionsTracking::DoDataExchange(CDataExchange* pDX) {
  CPropertyPage::DoDataExchange(pDX);
  ExchangeReceipts(pDX, m_delivery, m_nonDelivery, m_read, m_nonRead);
  int reply = m_replyMode != 0 ? 1 : 0;
  DDX_Check(pDX, IDC_TRACK_REPLY, reply);
  // One box stands for three modes, so the mode changes only when the tick does. A stored 2 shows
  // as ticked and stays 2 if left alone; unticking gives 0, and ticking from 0 gives 1.
  if (pDX->m_bSaveAndValidate && reply != (m_replyMode != 0 ? 1 : 0)) m_replyMode = reply;
}

BOOL CPageOptionsTracking::OnApply() {
  if (m_options) {
    m_options->m_DeliveryReceipt = m_delivery ? TRUE : FALSE;
    m_options->m_NonDeliveryReceipt = m_nonDelivery ? TRUE : FALSE;
    m_options->m_ReadReceipt = m_read ? TRUE : FALSE;
    m_options->m_NonReadReceipt = m_nonRead ? TRUE : FALSE;
  }
  // Only read is tested here, so a store that has it must supply write too.
  if (m_store.read) SetReadReceiptMode(m_store, m_user, m_replyMode);
  // Runs last so that the callback sees the updated options.
  if (m_afterSave) m_afterSave();
  return CPropertyPage::OnApply();
}

void CPageOptionsTracking::OnBoxClicked() { SetModified(TRUE); }

CDlgTracking::CDlgTracking(CWnd* parent) : CDialog(IDD_MESSAGE_TRACKING, parent) {}

void CDlgTracking::DoDataExchange(CDataExchange* pDX) {
  CDialog::DoDataExchange(pDX);
  ExchangeReceipts(pDX, m_delivery, m_nonDelivery, m_read, m_nonRead);
}

bool EditMessageTracking(MessageTracking& tracking, const COptions& options, CWnd* parent) {
  const TrackingChoice shown = tracking.Effective(options);
  CDlgTracking dlg(parent);
  dlg.m_delivery = shown.delivery ? 1 : 0;
  dlg.m_nonDelivery = shown.nonDelivery ? 1 : 0;
  dlg.m_read = shown.read ? 1 : 0;
  dlg.m_nonRead = shown.nonRead ? 1 : 0;
  // Cancelling leaves tracking untouched.
  if (dlg.DoModal() != IDOK) return false;
  tracking.choice = {dlg.m_delivery ? TRUE : FALSE, dlg.m_nonDelivery ? TRUE : FALSE,
                     dlg.m_read ? TRUE : FALSE, dlg.m_nonRead ? TRUE : FALSE};
  // Set on every OK, even when the boxes still match the defaults.
  tracking.own = true;
  return true;
}

}  // namespace message
