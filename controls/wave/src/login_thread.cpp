// The background login thread and the view's entry to it.
#include "wave/login_thread.h"

#include <algorithm>

#include "client_framework/login_state.h"
#include "tpxclient/tpx_api.h"
#include "wave/wave_settings.h"
#include "wave/wave_view.h"
#include "win32/environment.h"
#include "win32/thread.h"
#include "win32/synch.h"
#include "win32/utf.h"
#include "win32/window.h"

namespace {

// Logs the user in to the server on behalf of one voice view, on the caller's thread or on a
// background worker, and reports the outcome as a message posted to the view's window.
// StartupServerConnection stops a run in progress, stores the new target and then starts Work. One
// lock is held for the whole of a run and also guards SetTarget, so a run sees one consistent set
// of view, window and profile. A stop event, checked between the slow steps, cuts a run short.
constexpr const char* kLoginTopic = "WavePlayer";
std::atomic<HWND> g_loginOwner{nullptr};

}  // namespace

CString WaveUserProfilePath() {
  WCHAR expanded[260] = {};
  const DWORD n = ExpandEnvironmentStringsW(u"%USERPROFILE%\\VantorelWav", expanded, 260);
  // The count includes the terminating null: 0 means failure and more than 260 a buffer too small.
  // Both fall back to a relative folder name.
  return n > 0 && n <= 260 ? CString(expanded) : CString(u"VantorelWav");
}

HWND WaveLoginOwner() { return g_loginOwner.load(); }
void SetWaveLoginOwner(HWND window) { g_loginOwner = window; }

CLoginThread& WaveLoginThread() {
  static CLoginThread thread;
  return thread;
}

IMPLEMENT_DYNCREATE(CLoginThread, CWinThread)

CLoginThread::CLoginThread() {
  // The object is a function-local static, so MFC must not delete it when the thread ends.
  m_bAutoDelete = FALSE;
  // Manual reset keeps a stop request visible to every check until WorkLocked clears it for the
  // next run.
  m_hStop.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

CLoginThread::~CLoginThread() {
  if (m_hStop) SetEvent(m_hStop.get());
  EndWorker();
}

BOOL CLoginThread::InitInstance() {
  Work();
  return TRUE;
}

int CLoginThread::ExitInstance() {
  const int code = CWinThread::ExitInstance();
  // A zero id tells EndWorker that the message loop has ended, so it neither posts nor waits.
  m_nThreadID = 0;
  return code;
}

BOOL CLoginThread::StopRequested() const { return WaitForSingleObject(m_hStop.get(), 0) == WAIT_OBJECT_0; }

// Must not be called from inside Work: the lock is not recursive and the thread would wait for
// itself.
void CLoginThread::StopWork() {
  SetEvent(m_hStop.get());
  // The hand-shake: a Work in progress returns at its next check.
  std::lock_guard<std::mutex> wait(m_workLock);
}

void CLoginThread::SetTarget(CWaveView* view, HWND window, const CString& profile, HINSTANCE instance) {
  SetEvent(m_hStop.get());
  std::lock_guard<std::mutex> wait(m_workLock);
  m_pView = view;
  m_hTargetWnd = window;
  m_strProfile = profile;
  m_hInstance = instance;
}

void CLoginThread::RunOnWorker() {
  if (!m_hThread) {
    CreateThread();
    return;
  }
  Work();
}

void CLoginThread::EndWorker() {
  if (!m_hThread) return;
  const DWORD id = m_nThreadID;
  // The worker reads WM_QUIT only after InitInstance, and with it Work, has returned. A thread
  // waiting for its own end would never wake.
  if (id && id != GetCurrentThreadId()) {
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    WaitForSingleObject(m_hThread, INFINITE);
  }
  CloseHandle(m_hThread);
  m_hThread = nullptr;
  m_nThreadID = 0;
}

void CLoginThread::Work() {
  std::lock_guard<std::mutex> hold(m_workLock);
  WorkLocked();
}

void CLoginThread::WorkLocked() {
  const std::string profile = win32::Utf16ToUtf8(std::u16string_view(m_strProfile.GetString(), m_strProfile.GetLength()));
  WaveTrace(kLoginTopic, "LoginThread::Work - %s", profile.c_str());
  // Clears the request that StopWork and SetTarget raised against the previous run; left set, it
  // would end this one at its first check.
  ResetEvent(m_hStop.get());
  const UINT message = CWaveView::WaveCommandMessage();
  if (client::LoginState() != 0) {
    // A session already running is kept, whatever the profile, and only its messages are
    // redirected to the new window. If that fails, the code logs out and goes through a full
    // login.
    if (tpx::set_transaction_mode(nullptr, m_hTargetWnd, message)) {
      WaveTrace(kLoginTopic, "LoginThread::Work - changing the post target succeeded, %X",
                static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(m_hTargetWnd)));
      ::PostMessageW(m_hTargetWnd, message, CWaveView::kLoginSucceeded, 0);
      SetWaveLoginOwner(m_hTargetWnd);
      return;
    }
    WaveTrace(kLoginTopic, "LoginThread::Work - Already logged in, logging out");
    client::ClientLogout();
    SetWaveLoginOwner(nullptr);
  }
  if (StopRequested()) {
    WaveTrace(kLoginTopic, "LoginThread::Work - Stop event received at begin of thread");
    return;
  }
  if (tpx::state() == tpx::kStarted) tpx::cleanup();
  if (tpx::state() == tpx::kNotStarted &&
      !tpx::startup(nullptr, m_hTargetWnd, message, win32::Utf16ToUtf8(WaveUserProfilePath().GetString()),
                    m_hInstance)) {
    WaveTrace(kLoginTopic, "LoginThread::Work - TPX error :%d", static_cast<int>(tpx::last_error()));
    return;
  }
  if (StopRequested()) {
    WaveTrace(kLoginTopic, "LoginThread::Work - Stop event received after tpx::startup");
    return;
  }
  const bool ok = client::ClientLogin(profile.c_str()) != 0;
  if (ok)
    WaveTrace(kLoginTopic, "LoginThread::Work - Login successfully");
  else
    WaveTrace(kLoginTopic, "LoginThread::Work - Login failed, TPX error code <%d>", static_cast<int>(tpx::last_error()));
  // Signalled for success and failure alike, and before the stop check, so a stop arriving during
  // the login does not hold it back.
  if (m_pView && m_pView->m_hLoginDone) SetEvent(m_pView->m_hLoginDone.get());
  if (StopRequested()) {
    WaveTrace(kLoginTopic, "LoginThread::Work - Stop event received after tpx::validate (%d)", ok ? 1 : 0);
    return;
  }
  DWORD pid = 0;
  // The window may have been destroyed while ClientLogin was running; then nothing is posted and
  // no owner is recorded.
  if (m_hTargetWnd && ::IsWindow(m_hTargetWnd) && ::GetWindowThreadProcessId(m_hTargetWnd, &pid) != 0) {
    if (ok) SetWaveLoginOwner(m_hTargetWnd);
    ::PostMessageW(m_hTargetWnd, message, ok ? CWaveView::kLoginSucceeded : CWaveView::kLoginFailed, 0);
  } else {
    WaveTrace(kLoginTopic, "LoginThread::Work - Posting Message: Invalid window");
  }
}

// ---- The view's side.

void CWaveView::StartupServerConnection(CWaveView* view, const CString& profile, BOOL synchronous) {
  WaveTrace(kLoginTopic, "CWaveView::StartupServerConnection");
  CLoginThread& thread = WaveLoginThread();
  thread.StopWork();
  if (view) {
    if (std::find(WaveViews().begin(), WaveViews().end(), view) == WaveViews().end()) WaveViews().push_back(view);
    view->m_strProfile = profile;
  }
  thread.SetTarget(view, view ? view->m_hWnd : nullptr, profile, AfxGetInstanceHandle());
  // Work called here blocks the calling thread until the attempt is over; RunOnWorker returns at
  // once when it creates the thread.
  if (synchronous || thread.WorkerStarted())
    thread.Work();
  else
    thread.RunOnWorker();
}
