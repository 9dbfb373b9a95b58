// Message queues of the window core: one queue per thread (made on the thread's first queue
// call), posted and sent messages, the message loop functions, registered messages by name,
// window and thread timers on the replaceable tick clock, and waits that also wake on input.
#pragma once

#include <functional>

#include "win32/errors.h"
#include "win32/winuser.h"

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD idThread, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int nExitCode);

// Same thread: calls the window procedure. Other thread: waits until that thread has handled it
// in its GetMessage/PeekMessage/SendMessage, handling messages sent to this thread meanwhile.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// As SendMessage, but gives up after uTimeout ms (0 with ERROR_TIMEOUT); SMTO_BLOCK does not
// handle messages sent to this thread meanwhile.
LRESULT SendMessageTimeoutW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, UINT fuFlags,
                            UINT uTimeout, DWORD_PTR* lpdwResult);

// Returns FALSE for WM_QUIT, -1 on error (bad window filter).
BOOL GetMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
LRESULT DispatchMessageW(const MSG* lpMsg);
LRESULT DispatchMessageA(const MSG* lpMsg);
BOOL WaitMessage();
DWORD GetQueueStatus(UINT flags);
LONG GetMessageTime();

// Waits for the handles (as WaitForMultipleObjects) or for input of the kinds in dwWakeMask in
// this thread's queue; input gives WAIT_OBJECT_0 + nCount. Input counts while it is in the queue,
// whether or not an earlier Peek saw it.
DWORD MsgWaitForMultipleObjects(DWORD nCount, const HANDLE* pHandles, BOOL fWaitAll,
                                DWORD dwMilliseconds, DWORD dwWakeMask);

// 0xC000..0xFFFF; the same name (case-insensitive) gives the same number. The number is derived
// from the name, so processes that register the same names in any order mostly agree.
UINT RegisterWindowMessageW(LPCWSTR lpString);
UINT RegisterWindowMessageA(LPCSTR lpString);

// Window timers post WM_TIMER to the window (or call lpTimerFunc); with hWnd NULL a thread
// timer with a new id is made. WM_TIMER appears only when no other message is waiting, at most
// one per timer, with no catching up of missed periods.
UINT_PTR SetTimer(HWND hWnd, UINT_PTR nIDEvent, UINT uElapse, TIMERPROC lpTimerFunc);
BOOL KillTimer(HWND hWnd, UINT_PTR uIDEvent);

inline BOOL PostMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return PostMessageW(h, m, w, l); }
inline BOOL PostThreadMessage(DWORD t, UINT m, WPARAM w, LPARAM l) {
  return PostThreadMessageW(t, m, w, l);
}
inline LRESULT SendMessage(HWND h, UINT m, WPARAM w, LPARAM l) { return SendMessageW(h, m, w, l); }
inline BOOL GetMessage(LPMSG m, HWND h, UINT a, UINT b) { return GetMessageW(m, h, a, b); }
inline BOOL PeekMessage(LPMSG m, HWND h, UINT a, UINT b, UINT r) {
  return PeekMessageW(m, h, a, b, r);
}
inline LRESULT DispatchMessage(const MSG* m) { return DispatchMessageW(m); }
inline UINT RegisterWindowMessage(LPCWSTR s) { return RegisterWindowMessageW(s); }

namespace win32 {

// Handles everything this thread's queue holds now, including due timers, without waiting;
// returns the number of messages handled. A WM_QUIT found is put back and ends the pump.
int PumpUntilIdle();

// Whether the calling thread has a message queue (tests await a receiver with it).
bool ThreadHasQueue(DWORD threadId);

// Called on the calling thread when GetMessage or WaitMessage finds nothing to handle and would
// sleep; it returns true when it gave the thread more to do (a test driver feeding a scripted
// gesture step by step into a modal loop). Returns the previous hook.
using InputStarvedHook = std::function<bool()>;
InputStarvedHook SetInputStarvedHook(InputStarvedHook hook);

}  // namespace win32
