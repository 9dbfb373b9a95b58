// Threads of the class library: the message loop with its idle passes, PreTranslateMessage,
// thread messages, and worker threads.
#include <future>

#include "afx_internal.h"
#include "win32/idle.h"
#include "win32/thread.h"

// Ties a CWinThread object to a system thread and runs its message loop. CreateThread starts
// AfxThreadEntry, which waits until the creator has stored the handle, then runs either the worker
// function or InitInstance and Run, and finally detaches and perhaps deletes the object. Run
// alternates between pumping messages and idle passes, and OnIdle is reached through a handler
// registered for the thread it runs on. The current thread object and the dispatch depth are kept
// per thread, so they need no locking.
IMPLEMENT_DYNAMIC(CWinThread, CCmdTarget)

namespace {

thread_local CWinThread* t_appCurrentThread = nullptr;
// How deep this thread is in window procedures; temporary objects are freed only at the top.
thread_local int t_appDispatchDepth = 0;

// Handed from creator to new thread on the heap. The new thread deletes it, or CreateThread does
// when no thread could be started.
struct AppThreadStart {
  CWinThread* thread;
  std::promise<void> handleStored;
};

// Thrown by AfxEndThread to leave the thread's function from anywhere below it.
struct AppThreadExit {
  UINT code;
  BOOL deleteObject;
};

}  // namespace

DWORD WINAPI AfxThreadEntry(LPVOID param) {
  auto* start = static_cast<AppThreadStart*>(param);
  CWinThread* thread = start->thread;
  start->handleStored.get_future().wait();  // the creator has stored m_hThread
  delete start;
  t_appCurrentThread = thread;
  thread->m_nThreadID = GetCurrentThreadId();
  UINT code = 0;
  // Read before the thread's function runs, so a change made inside that function does not affect
  // a normal return.
  BOOL deleteObject = thread->m_bAutoDelete;
  try {
    if (thread->m_pfnThreadProc) {
      code = thread->m_pfnThreadProc(thread->m_pThreadParams);
    } else if (thread->InitInstance()) {
      // A failed InitInstance skips the message loop but still takes its exit code from
      // ExitInstance.
      code = static_cast<UINT>(thread->Run());
    } else {
      code = static_cast<UINT>(thread->ExitInstance());
    }
  } catch (AppThreadExit& exit) {
    code = exit.code;
    deleteObject = exit.deleteObject && thread->m_bAutoDelete;
  }
  // Has to happen on this thread and before the delete, because the idle handler holds a pointer
  // to the object.
  thread->DetachFromCurrentThread();
  t_appCurrentThread = nullptr;
  if (deleteObject) delete thread;
  return code;
}

CWinThread::CWinThread() = default;

CWinThread::CWinThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam)
    : m_pfnThreadProc(pfnThreadProc), m_pThreadParams(pParam) {}

CWinThread::~CWinThread() {
  DetachFromCurrentThread();
  if (t_appCurrentThread == this) t_appCurrentThread = nullptr;
  if (m_hThread) CloseHandle(m_hThread);
}

void CWinThread::AttachToCurrentThread() {
  t_appCurrentThread = this;
  m_nThreadID = GetCurrentThreadId();
  // The test keeps a repeated attach from registering OnIdle twice.
  if (!m_idleHandler) m_idleHandler = win32::AddIdleHandler([this](LONG count) { return OnIdle(count) != FALSE; });
}

void CWinThread::DetachFromCurrentThread() {
  // Idle handlers belong to the thread that added them.
  if (m_idleHandler && m_nThreadID == GetCurrentThreadId()) win32::RemoveIdleHandler(m_idleHandler);
  if (m_nThreadID == GetCurrentThreadId()) m_idleHandler = 0;
}

BOOL CWinThread::CreateThread(DWORD dwCreateFlags, UINT, void*) {
  if (m_hThread) return FALSE;
  // No system thread exists yet in this case: m_hThread stays null until ResumeThread calls
  // CreateThread again without the flag.
  if (dwCreateFlags & CREATE_SUSPENDED) {
    m_nThreadID = 0;  // started by ResumeThread
    m_bSuspended = TRUE;
    return TRUE;
  }
  auto* start = new AppThreadStart{this, {}};
  DWORD id = 0;
  HANDLE h = ::CreateThread(nullptr, 0, &AfxThreadEntry, start, 0, &id);
  if (!h) {
    delete start;
    return FALSE;
  }
  m_hThread = h;
  m_nThreadID = id;
  start->handleStored.set_value();  // the thread may run (and delete this object) from here on
  return TRUE;
}

DWORD CWinThread::ResumeThread() {
  // The results follow the Win32 function: the previous suspend count, so 1 after a start and 0
  // when nothing was suspended, or -1 on failure.
  if (!m_bSuspended) return 0;
  m_bSuspended = FALSE;
  return CreateThread(0) ? 1 : static_cast<DWORD>(-1);
}

BOOL CWinThread::InitInstance() { return FALSE; }

int CWinThread::ExitInstance() { return m_nExitCode; }

CWnd* CWinThread::GetMainWnd() { return m_pMainWnd; }

int CWinThread::Run() {
  // AfxThreadEntry sets the current thread but adds no idle handler, so a thread with a message
  // loop gets its handler here; the application has attached in WinMain already.
  if (t_appCurrentThread != this || !m_idleHandler) AttachToCurrentThread();
  MSG msg;
  for (;;) {
    if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      win32::RunIdleHandlers();
      // Idle work may have posted messages, so the queue is checked again before the thread goes
      // to sleep.
      if (!::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) ::WaitMessage();
      continue;
    }
    if (!PumpMessage()) return ExitInstance();
  }
}

BOOL CWinThread::PumpMessage() {
  // GetMessageW returns 0 for WM_QUIT, whose wParam becomes the exit code that the base
  // ExitInstance returns.
  if (!::GetMessageW(&m_msgCur, nullptr, 0, 0)) {
    m_nExitCode = static_cast<int>(m_msgCur.wParam);
    return FALSE;
  }
  if (!PreTranslateMessage(&m_msgCur)) {
    ::TranslateMessage(&m_msgCur);
    ::DispatchMessageW(&m_msgCur);
  }
  return TRUE;
}

BOOL CWinThread::DispatchThreadMessage(MSG* pMsg) {
  const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(pMsg->message);
  if (!entry) return FALSE;
  AFX_MSGCALL call;
  call.message = pMsg->message;
  call.wParam = pMsg->wParam;
  call.lParam = pMsg->lParam;
  return entry->pfn(this, call);
}

BOOL CWinThread::PreTranslateMessage(MSG* pMsg) {
  // Messages without a window are the thread's own: its map takes them, or they are dropped.
  if (!pMsg->hwnd) {
    // The result is ignored and TRUE returned either way, since DispatchMessageW would have no
    // window to deliver to.
    DispatchThreadMessage(pMsg);
    return TRUE;
  }
  CWnd* main = GetMainWnd();
  if (CWnd::WalkPreTranslateTree(AfxSafeHwnd(main), pMsg)) return TRUE;
  // A message for another top-level window still gets the main window's say.
  if (main && main->m_hWnd && ::GetAncestor(pMsg->hwnd, GA_ROOT) != main->m_hWnd) return main->PreTranslateMessage(pMsg);
  return FALSE;
}

BOOL CWinThread::IsIdleMessage(MSG* pMsg) { return pMsg->message != WM_PAINT && pMsg->message != WM_TIMER; }

BOOL CWinThread::OnIdle(LONG lCount) {
  // The first pass updates the user interface and asks for another; the second may free temporary
  // objects, and FALSE says there is no more to do.
  if (lCount <= 0) {
    CWnd* main = GetMainWnd();
    if (main && main->m_hWnd && ::IsWindowVisible(main->m_hWnd)) {
      main->SendMessage(WM_IDLEUPDATECMDUI, TRUE, 0);
      main->SendMessageToDescendants(WM_IDLEUPDATECMDUI, TRUE, 0, TRUE, TRUE);
    }
    return TRUE;
  }
  // Temporary objects go only when no handler up the stack may still hold one.
  if (lCount == 1 && t_appDispatchDepth == 0) CWnd::DeleteTempMap();
  return FALSE;
}

// Calls must come in pairs: a missed leave keeps the depth above zero, and OnIdle then never frees
// this thread's temporary objects.
void AfxEnterDispatch() { ++t_appDispatchDepth; }
void AfxLeaveDispatch() { --t_appDispatchDepth; }

CWinThread* AfxGetThread() {
  if (t_appCurrentThread) return t_appCurrentThread;
  CWinApp* app = AfxGetApp();
  // Covers the time before WinMain attaches: the CWinApp constructor has already recorded its
  // thread's id.
  return app && app->m_nThreadID == GetCurrentThreadId() ? app : nullptr;
}

CWinThread* AfxBeginThread(AFX_THREADPROC pfnThreadProc, LPVOID pParam, int nPriority, UINT nStackSize,
                           DWORD dwCreateFlags, void* lpSecurityAttrs) {
  auto* thread = new CWinThread(pfnThreadProc, pParam);
  thread->m_nThreadPriority = nPriority;
  if (!thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return nullptr;
  }
  // With m_bAutoDelete set, a short thread may have deleted the object by now. Callers that need
  // the pointer should start suspended, or clear the flag before resuming.
  return thread;
}

CWinThread* AfxBeginThread(CRuntimeClass* pThreadClass, int nPriority, UINT nStackSize, DWORD dwCreateFlags,
                           void* lpSecurityAttrs) {
  if (!pThreadClass || !pThreadClass->IsDerivedFrom(RUNTIME_CLASS(CWinThread))) return nullptr;
  auto* thread = dynamic_cast<CWinThread*>(pThreadClass->CreateObject());
  if (!thread) return nullptr;
  thread->m_nThreadPriority = nPriority;
  if (!thread->CreateThread(dwCreateFlags, nStackSize, lpSecurityAttrs)) {
    delete thread;
    return nullptr;
  }
  return thread;
}

// Being an exception, this unwinds the stack and runs destructors on the way. It must be called on
// a thread started through AfxThreadEntry, which catches it, and bDelete can only prevent
// deletion, not force it when m_bAutoDelete is off.
void AfxEndThread(UINT nExitCode, BOOL bDelete) { throw AppThreadExit{nExitCode, bDelete}; }
