// Window hooks of the window core. The computer-based-training hook (WH_CBT) reports window
// creation (HCBT_CREATEWND), which a class library uses to take over a window before its first
// message; modal loops offer their messages to the message filter hook (WH_MSGFILTER). Beside
// them: the window procedure hooks around sent messages (WH_CALLWNDPROC, WH_CALLWNDPROCRET),
// the retrieval hooks (WH_GETMESSAGE, WH_KEYBOARD, WH_MOUSE) called when a thread takes a
// message from its queue, and the low-level input hooks (WH_KEYBOARD_LL, WH_MOUSE_LL) called as
// input arrives, before it is queued to any window.
#pragma once

#include "win32/winuser.h"

struct HHOOK__;
using HHOOK = HHOOK__*;

typedef LRESULT(CALLBACK* HOOKPROC)(int code, WPARAM wParam, LPARAM lParam);

inline constexpr int WH_MSGFILTER = -1;
inline constexpr int WH_GETMESSAGE = 3;
inline constexpr int WH_KEYBOARD = 2;
inline constexpr int WH_CALLWNDPROC = 4;
inline constexpr int WH_CBT = 5;
inline constexpr int WH_MOUSE = 7;
inline constexpr int WH_CALLWNDPROCRET = 12;
inline constexpr int WH_KEYBOARD_LL = 13;
inline constexpr int WH_MOUSE_LL = 14;

inline constexpr int HC_ACTION = 0;
inline constexpr int HC_NOREMOVE = 3;
inline constexpr int HCBT_CREATEWND = 3;

// lParam of HCBT_CREATEWND; wParam is the new window.
typedef struct tagCBT_CREATEWNDW {
  LPCREATESTRUCTW lpcs;
  HWND hwndInsertAfter;
} CBT_CREATEWNDW, *LPCBT_CREATEWNDW;
using CBT_CREATEWND = CBT_CREATEWNDW;
using LPCBT_CREATEWND = LPCBT_CREATEWNDW;

// WH_CALLWNDPROC (wParam: nonzero when sent by the current thread) and WH_CALLWNDPROCRET.
typedef struct tagCWPSTRUCT {
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPSTRUCT, *PCWPSTRUCT, *LPCWPSTRUCT;
typedef struct tagCWPRETSTRUCT {
  LRESULT lResult;
  LPARAM lParam;
  WPARAM wParam;
  UINT message;
  HWND hwnd;
} CWPRETSTRUCT, *PCWPRETSTRUCT, *LPCWPRETSTRUCT;

// WH_MOUSE: wParam is the mouse message.
typedef struct tagMOUSEHOOKSTRUCT {
  POINT pt;
  HWND hwnd;
  UINT wHitTestCode;
  ULONG_PTR dwExtraInfo;
} MOUSEHOOKSTRUCT, *LPMOUSEHOOKSTRUCT, *PMOUSEHOOKSTRUCT;

// WH_KEYBOARD_LL and WH_MOUSE_LL: wParam is the key or mouse message.
inline constexpr DWORD LLKHF_EXTENDED = 0x01;
inline constexpr DWORD LLKHF_INJECTED = 0x10;
inline constexpr DWORD LLKHF_ALTDOWN = 0x20;
inline constexpr DWORD LLKHF_UP = 0x80;
inline constexpr DWORD LLMHF_INJECTED = 0x01;
typedef struct tagKBDLLHOOKSTRUCT {
  DWORD vkCode;
  DWORD scanCode;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} KBDLLHOOKSTRUCT, *LPKBDLLHOOKSTRUCT, *PKBDLLHOOKSTRUCT;
typedef struct tagMSLLHOOKSTRUCT {
  POINT pt;
  DWORD mouseData;
  DWORD flags;
  DWORD time;
  ULONG_PTR dwExtraInfo;
} MSLLHOOKSTRUCT, *LPMSLLHOOKSTRUCT, *PMSLLHOOKSTRUCT;

// dwThreadId names a thread of this process, or 0: every thread of the process (the low-level
// hooks take only 0). WH_CBT and WH_MSGFILTER with 0 stay the calling thread's, as the class
// library that sets them per thread expects. The newest hook is called first; a hook may
// unhook itself (or another) while it is being called without breaking the chain.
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
// Calls the hooks of `kind` that apply to the calling thread; 0 when there are none.
LRESULT CallHooks(int kind, int code, WPARAM wParam, LPARAM lParam);
bool HooksInstalled(int kind);
// A sent message reaching its window procedure, with the window procedure hooks around it.
LRESULT CallProcWithHooks(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sameThread);
// The retrieval hooks for a message the thread took (removed or not); true when a keyboard or
// mouse hook discarded a removed message.
bool MessageRetrievedHooks(MSG* msg, bool removed);

}  // namespace win32::user
