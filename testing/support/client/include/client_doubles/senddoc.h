// Stand-in of the message documents' send document: records every call in one process-wide log,
// answers as a test scripts it, and keeps the printing and forwarding events as the real one does:
// a document opened in dock mode 4 or 6 sets "QelPrinting%d" when its frame closes or it cannot
// be opened, one in dock mode 5 sets "QelForwarding%d" (%d: the main frame's mutex number).
#pragma once

#include <vector>

#include "afxwin.h"
#include "client_standins/call_log.h"

class CSendDoc {
 public:
  CSendDoc();
  ~CSendDoc();
  CSendDoc(const CSendDoc&) = delete;
  CSendDoc& operator=(const CSendDoc&) = delete;

  // The calls of every send document, the number alive, and whether the next Create or
  // OpenMessage succeeds (tests).
  static standins::CallLog& Log();
  static int Live();
  static bool& NextOpenSucceeds();

  BOOL Create(LPCWSTR localFile, int documentType, BOOL addToList, BOOL deleteOnDestroy);
  // Action 0: the preview; 1: a new window.
  BOOL Open(int action, CWnd* parent = nullptr, int mode = 0);
  // Action 1 reply, 2 forward, 3 reply to all, 7 load for saving; viewMode is the dock mode.
  BOOL OpenMessage(DWORD mid, int kind, int action, BOOL addToList, int viewMode);
  BOOL OpenFileCopy(LPCWSTR file);

  // For list entries.
  void SetMessageType(DWORD type);
  void AddRecipient(LPCWSTR name, int kind);
  void AddAttachment(LPCWSTR path);

  // On journal entries.
  BOOL SendAgain();
  BOOL CancelSendOrder();
  BOOL SetFollowUp(BOOL on);
  BOOL SetRead(BOOL read);
  BOOL SetPriority(int priority);  // 0, 1, 2
  BOOL SaveToFile(LPCWSTR path);
  BOOL AttachFile(LPCWSTR path);
  BOOL AddressTo(LPCWSTR name);
  void ShowInformation();
  CWnd* GetDocumentWindow() const { return nullptr; }

  // The document's frame closes (sets the event of its dock mode).
  void CloseFrame();

  // Forwarding worker: hands each waiting message on to the frame ("VELDRA!" 55 with the mid),
  // stopping when the forward-cancel flag is set (and clearing it); at the end posts WM_CLOSE or
  // the log-off command 5410 when the frame asked for it.
  static void ForwardWaiting(HWND frame, const std::vector<DWORD>& mids, bool* cancel, bool closeAfter,
                             bool logoffAfter);

  int ViewMode() const { return viewMode_; }

 private:
  void SignalDockModeEvent();
  int viewMode_ = 0;
};
