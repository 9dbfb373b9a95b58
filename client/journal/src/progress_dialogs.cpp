/*
 * Shows the progress of print and forwarding batches in two modeless dialogs, where m_hWnd tells
 * whether a window exists. The print window is created by the first progress call of a batch and
 * destroyed at its end. Hold shows the forwarding window when a close or logoff has to wait for a
 * running batch; it keeps the request in a flag, and AfterBatch posts it to the main window.
 */
#include "client_journal/progress_dialogs.h"

#include "../res/journal_res.h"
#include "client_journal/jrn_list_view.h"
#include "win32/commctrl.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace {

std::atomic<bool> g_closeAfterForwarding{false};
std::atomic<bool> g_logoffAfterForwarding{false};

CWnd& ProgressBar(CDialog& dialog) { return *dialog.GetDlgItem(CDlgPrinting::kProgressBar); }

}  // namespace

// ---- Printing

CDlgPrinting::CDlgPrinting() : CDialog(kTemplate, nullptr) {}

BOOL CDlgPrinting::OnInitDialog() {
  CDialog::OnInitDialog();
  return TRUE;
}

// The base handler is not called, so the window stays up until OnBatchEnd destroys it.
void CDlgPrinting::OnCancel() { journal::Printing().cancel.store(true); }

CString CDlgPrinting::ProgressText() const {
  CString text;
  if (m_hWnd != nullptr) GetDlgItemText(kProgressText, text);
  return text;
}

// The first call creates the window with the bar at 0 and the text at 1; each later call moves
// both on by one. With a count of 5, the second call sets the bar to 1 and the text to 2.
void CDlgPrinting::OnPrintProgress(const CString* printerName) {
  CString format, line;
  format.LoadString(IDS_PRINTING_PROGRESS);
  const int count = journal::Printing().count.load();
  if (m_hWnd != nullptr) {
    const int position = static_cast<int>(ProgressBar(*this).SendMessage(PBM_GETPOS, 0, 0)) + 1;
    ProgressBar(*this).SendMessage(PBM_SETPOS, static_cast<WPARAM>(position), 0);
    line.Format(format, position + 1, count);
    SetDlgItemText(kProgressText, line);
    return;
  }
  if (count == 0 || !journal::Printing().printing.load() || !Create(kTemplate, nullptr)) return;
  ProgressBar(*this).SendMessage(PBM_SETRANGE, 0, MAKELPARAM(0, static_cast<WORD>(count)));
  line.Format(format, 1, count);
  SetDlgItemText(kProgressText, line);
  if (printerName != nullptr) SetDlgItemText(kPrinterName, *printerName);
  CenterWindow();
  ShowWindow(SW_SHOW);
}

void CDlgPrinting::OnBatchEnd() {
  if (m_hWnd != nullptr) DestroyWindow();
}

// ---- Forwarding

CDlgForwarding::CDlgForwarding() : CDialog(kTemplate, nullptr) {}

void CDlgForwarding::OnCancel() {
  if (m_pBatch != nullptr) m_pBatch->Stop();
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, journal::BatchEventName("QelForwarding%d").c_str()));
  if (event) SetEvent(event.get());
}

// The flag is set last, so a false result means that nothing was put off.
bool CDlgForwarding::Hold(CWnd* mainWindow, std::atomic<bool>& flag) {
  if (m_pBatch == nullptr || !m_pBatch->Running()) return false;
  if (m_hWnd == nullptr && !Create(kTemplate, mainWindow)) return false;
  CenterWindow();
  ShowWindow(SW_SHOW);
  flag.store(true);
  return true;
}

bool CDlgForwarding::HoldClose(CWnd* mainWindow) { return Hold(mainWindow, g_closeAfterForwarding); }
bool CDlgForwarding::HoldLogoff(CWnd* mainWindow) { return Hold(mainWindow, g_logoffAfterForwarding); }

void CDlgForwarding::SetRemaining(int remaining) {
  if (m_hWnd == nullptr) return;
  CString format, text;
  format.LoadString(IDS_FORWARDING_PROGRESS);
  text.Format(format, remaining);
  if (CWnd* line = GetDlgItem(-1)) line->SetWindowText(text);
}

// The exchange clears each flag as it reads it, so one request is posted once.
void CDlgForwarding::AfterBatch(HWND mainWindow) {
  if (g_closeAfterForwarding.exchange(false)) ::PostMessageW(mainWindow, WM_CLOSE, 0, 0);
  if (g_logoffAfterForwarding.exchange(false)) ::PostMessageW(mainWindow, WM_COMMAND, kCmdLogoff, 0);
}

CDlgForwarding& ForwardingDialog() {
  static CDlgForwarding dialog;
  return dialog;
}
