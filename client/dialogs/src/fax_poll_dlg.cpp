/*
 * Turns a typed fax number into a polling request and sends it as a document. OK reduces the
 * number to its digits, puts the polling prefix before them and has a tiny text file made as the
 * document body. The file then goes out with the poll format, priority and option flags, and a
 * successful send updates the journal entry.
 */
#include "client_dialogs/fax_poll_dlg.h"

#include <cstdio>

#include "../res/dialogs_res.h"
#include "client_framework/login_state.h"
#include "client_framework/services.h"
#include "tpxclient/address.h"
#include "win32/scoped_generic.h"
#include "win32/utf.h"

namespace {

constexpr char kPollPrefix[] = "ZVK:FAXG3REV/";
constexpr std::uint32_t kPollFormat = 4;
constexpr std::uint32_t kPollPriority = 5000;
constexpr std::uint32_t kPollOption = 0x1000000;  // send word 880: no preferred address
// The send-option flags of the four default send options of the settings, in order.
constexpr std::uint32_t kSendOptionFlags[4] = {0x100, 0x200, 0x400, 0x800};

}  // namespace

// Everything but the digits 0 to 9 is dropped, a leading plus included: "030 / 12-34" gives
// "ZVK:FAXG3REV/0301234".
std::string FaxPollRecipient(const CString& number) {
  std::string digits;
  for (int i = 0; i < number.GetLength(); ++i)
    if (number[i] >= u'0' && number[i] <= u'9') digits += static_cast<char>(number[i]);
  return digits.empty() ? std::string() : kPollPrefix + digits;
}

CDlgFaxPoll::CDlgFaxPoll(CWnd* pParent) : CDialog(IDD_FAX_POLL, pParent) {}

BOOL CDlgFaxPoll::OnInitDialog() {
  CDialog::OnInitDialog();
  m_editNumber.SubclassDlgItem(IDC_FAXPOLL_NUMBER, this);
  m_editNumber.SetMode(CEditFiltered::kPhone);
  m_editNumber.SetFocus();
  return FALSE;  // the focus is set
}

void CDlgFaxPoll::OnOK() {
  CString number;
  m_editNumber.GetWindowText(number);
  const std::string recipient = FaxPollRecipient(number);
  if (recipient.empty()) {
    // A request to the bare prefix would poll nobody: the user corrects the number.
    AfxMessageBox(IDS_FAXPOLL_NO_DIGITS, MB_OK | MB_ICONEXCLAMATION);
    m_editNumber.SetFocus();
    return;
  }
  // A failed request is reported, yet the dialog closes either way; only a number without digits
  // keeps it open.
  if (!SendPollRequest(recipient)) AfxMessageBox(IDS_SAVE_FAILED, MB_OK | MB_ICONERROR);
  CDialog::OnOK();
}

bool CDlgFaxPoll::SendPollRequest(const std::string& recipient) {
  client::SessionServices* session = client::Session();
  if (!session) return false;
  // The same number goes to the send call and to the journal update, which ties the two together.
  const DWORD documentNumber = session->NewDocumentNumber();
  const std::string file = win32::Utf16ToUtf8(session->MakeUniqueUserFileName(u"txt").GetString());
  {
    // The inner block ends the stream's lifetime before the file is passed on by name, so the
    // buffered space is written out by then. An empty file name leaves the stream null and fails
    // like an unsuccessful open.
    win32::ScopedStdioFile out(file.empty() ? nullptr : std::fopen(file.c_str(), "wb"));
    if (!out.get() || std::fputc(' ', out.get()) == EOF) return false;
  }
  client::SendOptions options;
  options.flags = kPollOption;
  if (client::AppServices* app = client::App()) {
    const client::AppSettings settings = app->Settings();
    // The table is matched by index, so its order must follow the settings. With options 0 and 2
    // set, the flags become 0x1000000 | 0x100 | 0x400 = 0x1000500.
    for (int i = 0; i < 4; ++i)
      if (settings.sendOptions[i]) options.flags |= kSendOptionFlags[i];
  }
  t_send record;
  if (client::SendDocument(tpx::user_address(), recipient, file, kPollFormat, "", kPollPriority, nullptr,
                           documentNumber, &record, options) &&
      client::MainFrame())
    client::MainFrame()->UpdateJournalEntry(documentNumber);
  return true;
}
