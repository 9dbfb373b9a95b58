#include "client_journal/progress_dialogs.h"

#include <gtest/gtest.h>

#include "journal_fixture.h"
#include "testing/wait.h"

namespace {

using namespace journaltest;

// The main frame's handling of codes 54 and 53 for a batch of five: the dialog shows from the
// first document on and reads "Printing document 3 from 5" at the third; its Cancel only sets the
// flag; the batch's end takes it away. Outside a batch it never shows.
TEST_F(JournalTest, PrintingDialogFollowsTheBatch) {
  CDlgPrinting dialog;
  dialog.OnPrintProgress(nullptr);
  EXPECT_EQ(dialog.m_hWnd, nullptr) << "no batch runs";
  journal::PrintBatch& batch = journal::Printing();
  batch.count.store(5);
  batch.printing.store(true);
  batch.cancel.store(false);
  const CString printer(u"Office LaserJet");
  dialog.OnPrintProgress(&printer);
  ASSERT_NE(dialog.m_hWnd, nullptr);
  EXPECT_EQ(dialog.ProgressText(), CString(u"Printing document 1 from 5"));
  dialog.OnPrintProgress(nullptr);
  dialog.OnPrintProgress(nullptr);
  EXPECT_EQ(dialog.ProgressText(), CString(u"Printing document 3 from 5"));
  CString name;
  dialog.GetDlgItemText(CDlgPrinting::kPrinterName, name);
  EXPECT_EQ(name, printer);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(dialog.m_hWnd, VELDRA_BINARY_DIR "/client_journal_printing.png"));
  driver.Click(dialog.GetDlgItem(IDCANCEL)->m_hWnd);
  EXPECT_TRUE(batch.cancel.load());
  EXPECT_NE(dialog.m_hWnd, nullptr) << "the dialog waits for the batch's end";
  dialog.OnBatchEnd();
  EXPECT_EQ(dialog.m_hWnd, nullptr);
  batch.printing.store(false);
  batch.count.store(0);
  batch.cancel.store(false);
}

// Closing while messages still wait to be forwarded: the dialog shows and the close waits; its
// Cancel wakes the worker, which hands on nothing more, and the main window then gets its close.
// The next batch is not stopped by that Cancel.
std::vector<UINT>& MainMessages() {
  static std::vector<UINT> messages;
  return messages;
}
LRESULT CALLBACK MainProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_CLOSE || msg == WM_COMMAND) {
    MainMessages().push_back(msg);
    return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

TEST_F(JournalTest, ForwardingCancelWakesTheWorkerAndTheCloseFollows) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = MainProc;
  wc.lpszClassName = u"ForwardMain";
  RegisterClassExW(&wc);
  HWND main = CreateWindowExW(0, u"ForwardMain", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  MainMessages().clear();
  std::mutex lock;
  std::vector<std::uint32_t> handedOn;
  message::ForwardBatch batch(
      [&](std::uint32_t mid) {
        std::lock_guard g(lock);
        handedOn.push_back(mid);
      },
      [main] { CDlgForwarding::AfterBatch(main); });
  CDlgForwarding& dialog = ForwardingDialog();
  dialog.SetBatch(&batch);
  EXPECT_FALSE(dialog.HoldClose(CWnd::FromHandle(main))) << "nothing is forwarded yet";

  batch.Add({1, 2, 3});
  ASSERT_TRUE(testing_support::PollUntil([&] {
    std::lock_guard g(lock);
    return handedOn.size() == 1;  // the first waits for its document
  }));
  ASSERT_TRUE(dialog.HoldClose(CWnd::FromHandle(main)));
  dialog.SetRemaining(2);
  CString text;
  dialog.GetDlgItem(-1)->GetWindowText(text);
  EXPECT_EQ(text, CString(u"Please wait,\nCommunications still has to forward 2 messages."));
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(dialog.m_hWnd, VELDRA_BINARY_DIR "/client_journal_forwarding.png"));
  driver.Click(dialog.GetDlgItem(IDCANCEL)->m_hWnd);
  batch.Join();
  EXPECT_EQ(handedOn, (std::vector<std::uint32_t>{1}));
  win32::PumpUntilIdle();
  EXPECT_EQ(MainMessages(), (std::vector<UINT>{WM_CLOSE}));

  // A new batch runs to its end.
  batch.Add({4, 5});
  for (std::size_t n = 2; n <= 3; ++n) {
    ASSERT_TRUE(testing_support::PollUntil([&] {
      std::lock_guard g(lock);
      return handedOn.size() == n;
    }));
    batch.DocumentDone();
  }
  batch.Join();
  EXPECT_EQ(handedOn, (std::vector<std::uint32_t>{1, 4, 5}));
  win32::PumpUntilIdle();
  EXPECT_EQ(MainMessages().size(), 1u) << "no close was asked for this time";
  dialog.DestroyWindow();
  dialog.SetBatch(nullptr);
  DestroyWindow(main);
  UnregisterClassW(u"ForwardMain", nullptr);
}

}  // namespace
