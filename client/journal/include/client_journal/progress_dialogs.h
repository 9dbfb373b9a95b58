// The two small modeless progress dialogs of batch work: "is printing" while the journal list's
// print worker prints one entry after the other, and "forwards messages" while messages still
// wait to be forwarded when the user closes the program or logs off. The main frame creates,
// fills and ends them from its event handler on the user-interface thread; their Cancel buttons
// set the flags the workers read and wake a waiting worker.
#pragma once

#include <atomic>

#include "afxwin.h"
#include "message/send_document.h"

class CDlgPrinting : public CDialog {
 public:
  static constexpr UINT kTemplate = 684;
  static constexpr UINT kProgressText = 8261, kProgressBar = 8260, kPrinterName = 202;

  CDlgPrinting();
  BOOL OnInitDialog() override;
  // Sets the print-cancel flag; the dialog stays until the batch ends.
  void OnCancel() override;

  // "VELDRA!" 54 (a batch document is about to print): the bar advances by one and the line reads
  // "Printing document n from N"; the first of a batch (N > 0) creates and shows the dialog, with
  // the printer's name when given. Outside a batch nothing happens.
  void OnPrintProgress(const CString* printerName);
  // "VELDRA!" 53: the batch ended; the dialog goes.
  void OnBatchEnd();
  CString ProgressText() const;
};

class CDlgForwarding : public CDialog {
 public:
  static constexpr UINT kTemplate = 685;
  static constexpr UINT kCmdLogoff = 5410;

  CDlgForwarding();
  // The main frame's forward batch, whose worker Cancel stops (null: none).
  void SetBatch(message::ForwardBatch* batch) { m_pBatch = batch; }
  // Stops the batch (waking its worker, which hands on nothing more) and sets the forwarding
  // event; the dialog stays. A later batch is not stopped by it.
  void OnCancel() override;

  // The main window closes / the user logs off: while the batch runs the dialog is shown (created
  // once) and the request kept for the batch's end, and true is returned (do not go on now).
  bool HoldClose(CWnd* mainWindow);
  bool HoldLogoff(CWnd* mainWindow);
  // The count still to forward (the frame, on the user-interface thread, for each handed on).
  void SetRemaining(int remaining);
  // The batch's end (its finished hook; any thread, it only posts): the kept close or log-off
  // goes to the main window now.
  static void AfterBatch(HWND mainWindow);

 private:
  bool Hold(CWnd* mainWindow, std::atomic<bool>& flag);
  message::ForwardBatch* m_pBatch = nullptr;
};

// The process-wide forwarding dialog.
CDlgForwarding& ForwardingDialog();
