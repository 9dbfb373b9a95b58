// The background login of the wave player: starts the client library in message mode aimed at a
// voice view's window ("WAVECOMMAND") and logs the user in with a login profile, normally on a
// worker thread so that the view stays responsive, and reports the outcome to the view's window
// (60001 success, 60002 failure). One login serves every voice view of the process; the view
// whose window receives the client library's messages is the login owner.
//
// The target (view, window, profile) changes only after a hand-shake with a running login: the
// caller sets the stop event and then waits until that login has left its work, so the worker
// never touches a view that is gone or a target that is half changed.
#pragma once

#include <atomic>
#include <mutex>

#include "afxwin.h"
#include "win32/scoped_generic.h"

class CWaveView;

class CLoginThread : public CWinThread {
  DECLARE_DYNCREATE(CLoginThread)

 public:
  CLoginThread();
  ~CLoginThread() override;

  BOOL InitInstance() override;
  int ExitInstance() override;
  // One login as the members say; between its steps it ends early when m_hStop is set.
  virtual void Work();

  // Stops a running Work at its next check and waits until it has returned.
  void StopWork();
  // StopWork, then the new target.
  void SetTarget(CWaveView* view, HWND window, const CString& profile, HINSTANCE instance);
  // Runs Work on the worker thread, which is started at the first call.
  void RunOnWorker();
  BOOL WorkerStarted() const { return m_hThread != nullptr; }
  // Ends the worker's message loop and waits for the thread (at process end).
  void EndWorker();

  HWND m_hTargetWnd = nullptr;
  CWaveView* m_pView = nullptr;
  CString m_strProfile;
  HINSTANCE m_hInstance = nullptr;
  win32::ScopedHandle m_hStop;

 private:
  BOOL StopRequested() const;
  void WorkLocked();
  std::mutex m_workLock;  // held while Work runs
};

// The process's one login thread.
CLoginThread& WaveLoginThread();
// The window that owns the current login (null: nobody logged in through this module).
HWND WaveLoginOwner();
void SetWaveLoginOwner(HWND window);
// The per-user directory handed to the client library ("%USERPROFILE%\VantorelWav").
CString WaveUserProfilePath();
