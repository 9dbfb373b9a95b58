// Window hooks of the window core: the computer-based-training hook (WH_CBT) for window creation,
// which a class library uses to take over a window before its first message, and the message
// filter hook (WH_MSGFILTER) that modal loops offer their messages to before handling them. Hooks
// belong to the thread that sets them; of WH_CBT only HCBT_CREATEWND is reported.
#pragma once

#include "win32/winuser.h"

struct HHOOK__;
using HHOOK = HHOOK__*;

typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_MSGFILTER = -1;
inline constexpr int WH_CBT = 5;
inline constexpr int HCBT_CREATEWND = 3;

// lParam of HCBT_CREATEWND; wParam is the new window.
typedef struct tagCBT_CREATEWNDW {
  LPCREATESTRUCTW lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;
using CBT_CREATEWND = CBT_CREATEWNDW;
using LPCBT_CREATEWND = LPCBT_CREATEWNDW;

// Only WH_CBT and WH_MSGFILTER hooks of the calling thread (dwThreadId 0 or the caller) are
// supported; others fail with ERROR_INVALID_PARAMETER. The newest hook is called first.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE hmod, DWORD dwThreadId);
BOOL UnhookWindowsHookEx(HHOOK hhk);
// Passes the event on to the next hook of the chain (0 when there is none).
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam);
// A modal loop (dialog box, property sheet, menu) offers each message to the thread's WH_MSGFILTER
// hooks with its MSGF_ code; TRUE when a hook took it (the loop then does not handle it).
BOOL CallMsgFilterW(LPMSG lpMsg, int nCode);
inline BOOL CallMsgFilter(LPMSG m, int c) { return CallMsgFilterW(m, c); }
inline HHOOK SetWindowsHookEx(int id, HOOKPROC fn, HINSTANCE mod, DWORD tid) {
  return SetWindowsHookExW(id, fn, mod, tid);
}

namespace win32::user {

// Called by CreateWindowEx once the window exists and before its first message; true when a
// hook refused the window.
bool CallCreateWindowHooks(HWND hwnd, CREATESTRUCTW* cs);

}  // namespace win32::user
