/*
 * Test double of the send document: its methods log each call in one log shared by all objects and
 * answer with fixed or preset results. OpenMessage keeps the view mode, from which a failed open
 * or a later CloseFrame picks the named event that lets a waiting batch go on. ForwardWaiting
 * needs no object and posts its messages to the frame's window.
 */
#include "client_doubles/senddoc.h"

#include <atomic>
#include <cstdio>

#include "client_framework/services.h"
#include "client_framework/veldra_events.h"
#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"

namespace {
// Atomic, so the count stays right when documents are made and destroyed on different threads.
std::atomic<int> g_sendDocsAlive{0};

// Sets the auto-reset event of that name pattern and the main frame's mutex number.
void SendDocSetEvent(const char* pattern) {
  // Without a main frame the number is 0, as in "QelPrinting0".
  const client::MainFrameServices* frame = client::MainFrame();
  char name[64];
  std::snprintf(name, sizeof name, pattern, frame ? frame->MutexNumber() : 0);
  const CString wide(name);
  // Opens the event if the name exists, otherwise makes a new one that ends with this handle, and
  // its signal with it. The waiting side must therefore hold the event open beforehand.
  win32::ScopedHandle event(CreateEventW(nullptr, FALSE, FALSE, wide.GetString()));
  if (event) {
    SetEvent(event.get());
    event.reset();
  }
}
}  // namespace

CSendDoc::CSendDoc() { ++g_sendDocsAlive; }
CSendDoc::~CSendDoc() { --g_sendDocsAlive; }

standins::CallLog& CSendDoc::Log() {
  static standins::CallLog log;
  return log;
}
int CSendDoc::Live() { return g_sendDocsAlive.load(); }
bool& CSendDoc::NextOpenSucceeds() {
  // The value holds for all later opens until it is set again, so a test that sets false must put
  // true back.
  static bool succeeds = true;
  return succeeds;
}

BOOL CSendDoc::Create(LPCWSTR localFile, int documentType, BOOL addToList, BOOL deleteOnDestroy) {
  Log().Add("Create", localFile, documentType, addToList, deleteOnDestroy);
  return NextOpenSucceeds();
}
BOOL CSendDoc::Open(int action, CWnd* parent, int mode) {
  Log().Add("Open", action, parent, mode);
  return TRUE;
}
BOOL CSendDoc::OpenMessage(DWORD mid, int kind, int action, BOOL addToList, int viewMode) {
  Log().Add("OpenMessage", mid, kind, action, addToList, viewMode);
  // Stored before the outcome is known, because SignalDockModeEvent reads it on the failure path
  // too.
  viewMode_ = viewMode;
  if (NextOpenSucceeds()) return TRUE;
  SignalDockModeEvent();  // the batch waiting for it goes on
  return FALSE;
}
BOOL CSendDoc::OpenFileCopy(LPCWSTR file) {
  Log().Add("OpenFileCopy", file);
  return NextOpenSucceeds();
}
void CSendDoc::SetMessageType(DWORD type) { Log().Add("SetMessageType", type); }
void CSendDoc::AddRecipient(LPCWSTR name, int kind) { Log().Add("AddRecipient", name, kind); }
void CSendDoc::AddAttachment(LPCWSTR path) { Log().Add("AddAttachment", path); }
BOOL CSendDoc::SendAgain() { Log().Add("SendAgain"); return TRUE; }
BOOL CSendDoc::CancelSendOrder() { Log().Add("CancelSendOrder"); return TRUE; }
BOOL CSendDoc::SetFollowUp(BOOL on) { Log().Add("SetFollowUp", on); return TRUE; }
BOOL CSendDoc::SetRead(BOOL read) { Log().Add("SetRead", read); return TRUE; }
BOOL CSendDoc::SetPriority(int priority) {
  Log().Add("SetPriority", priority);
  // Priorities 0 to 2 are accepted; others are logged but answered with FALSE.
  return priority >= 0 && priority <= 2;
}
BOOL CSendDoc::SaveToFile(LPCWSTR path) { Log().Add("SaveToFile", path); return TRUE; }
BOOL CSendDoc::AttachFile(LPCWSTR path) { Log().Add("AttachFile", path); return TRUE; }
BOOL CSendDoc::AddressTo(LPCWSTR name) { Log().Add("AddressTo", name); return TRUE; }
void CSendDoc::ShowInformation() { Log().Add("ShowInformation"); }

void CSendDoc::CloseFrame() {
  Log().Add("CloseFrame", viewMode_);
  SignalDockModeEvent();
}

void CSendDoc::SignalDockModeEvent() {
  if (viewMode_ == 4 || viewMode_ == 6)
    SendDocSetEvent("QelPrinting%d");
  else if (viewMode_ == 5)
    SendDocSetEvent("QelForwarding%d");
}

void CSendDoc::ForwardWaiting(HWND frame, const std::vector<DWORD>& mids, bool* cancel, bool closeAfter,
                              bool logoffAfter) {
  for (DWORD mid : mids) {
    // Read before each message: a set flag is cleared and the remaining mids are dropped, but the
    // close or logoff below still follows.
    if (cancel && *cancel) {
      *cancel = false;
      Log().Add("ForwardCancelled", mid);
      break;
    }
    Log().Add("Forward", mid);
    veldra::PostVeldra<veldra::Ev::ForwardMessage>(frame, static_cast<LPARAM>(mid));
  }
  // Posted after the messages, so the frame's queue yields them first. If both flags are set,
  // closing wins and the command is not posted.
  if (closeAfter)
    PostMessageW(frame, WM_CLOSE, 0, 0);
  else if (logoffAfter)
    PostMessageW(frame, WM_COMMAND, 5410, 0);
}
