// Hook chains of the process. Every hook is in one table (newest last) with the thread it
// watches (0: every thread). A call of a chain works on a copy of the chain taken when it
// starts, kept on the calling thread's stack of calls, so that CallNextHookEx still finds the
// next hook after a hook unhooked itself; hooks unhooked meanwhile are skipped.
#include "win32/hook.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "user_internal.h"
#include "win32/errors.h"
#include "win32/message.h"
#include "win32/thread.h"

namespace {

// Registers and removes hooks in a process-wide table and runs the chain for one event. The window
// and message code calls CallHooks or one of its wrappers; it copies the matching entries under
// g_hookLock, newest first, and calls the first procedure with the lock released. That procedure
// reaches the following hooks only by calling CallNextHookEx, which finds its place through the
// thread's t_hookCalls stack. Per-kind counts, kept in step with the table, let callers skip all
// of this when no hook of a kind exists.
struct HookEntry {
  HHOOK id;
  HOOKPROC proc;
  int kind;
  DWORD thread;  // 0: every thread of the process
};

struct HookCall {
  int kind;
  std::vector<HookEntry> chain;  // newest first
};

// Arrays are indexed by kind + 1, so WH_MSGFILTER (-1) uses slot 0 and WH_MOUSE_LL (14) uses slot
// 15, the last of 16.
constexpr int kHookKinds = WH_MOUSE_LL + 2;  // WH_MSGFILTER (-1) .. WH_MOUSE_LL

std::mutex g_hookLock;
std::vector<HookEntry>& HookTable() {
  static auto* t = new std::vector<HookEntry>;
  return *t;
}
std::array<std::atomic<int>, kHookKinds> g_hookCounts{};
std::atomic<ULONG_PTR> g_nextHookId{0x4000};
thread_local std::vector<HookCall*> t_hookCalls;

bool HookKindValid(int kind) {
  switch (kind) {
    case WH_MSGFILTER: case WH_KEYBOARD: case WH_GETMESSAGE: case WH_CALLWNDPROC: case WH_CBT:
    case WH_MOUSE: case WH_CALLWNDPROCRET: case WH_KEYBOARD_LL: case WH_MOUSE_LL:
      return true;
    default:
      return false;
  }
}

// Takes the lock only for the lookup. The hook procedure runs after it is released, because it may
// call SetWindowsHookExW or UnhookWindowsHookEx, which lock the same non-recursive mutex.
bool HookRegistered(HHOOK id) {
  std::lock_guard g(g_hookLock);
  return std::any_of(HookTable().begin(), HookTable().end(), [&](const HookEntry& e) { return e.id == id; });
}

// Calls the first hook of call.chain at or after `from` that is still registered.
LRESULT HookCallFrom(HookCall& call, std::size_t from, int code, WPARAM wParam, LPARAM lParam) {
  for (std::size_t i = from; i < call.chain.size(); ++i) {
    if (!HookRegistered(call.chain[i].id)) continue;
    return call.chain[i].proc(code, wParam, lParam);
  }
  return 0;
}

}  // namespace

// The module argument is ignored. A low-level hook must name no thread, and a hook on another
// thread needs that thread to have a queue already.
HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  const bool lowLevel = idHook == WH_KEYBOARD_LL || idHook == WH_MOUSE_LL;
  const DWORD me = GetCurrentThreadId();
  if (!HookKindValid(idHook) || !lpfn || (lowLevel && dwThreadId != 0) ||
      (dwThreadId != 0 && dwThreadId != me && !win32::ThreadHasQueue(dwThreadId))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD thread = dwThreadId;
  // These two kinds are never process-wide here: thread 0 is narrowed to the installing thread
  // before the entry is stored.
  if (thread == 0 && (idHook == WH_CBT || idHook == WH_MSGFILTER)) thread = me;
  auto id = reinterpret_cast<HHOOK>(g_nextHookId.fetch_add(1));
  std::lock_guard g(g_hookLock);
  HookTable().push_back({id, lpfn, idHook, thread});
  ++g_hookCounts[static_cast<std::size_t>(idHook + 1)];
  return id;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  std::lock_guard g(g_hookLock);
  auto& t = HookTable();
  auto it = std::find_if(t.begin(), t.end(), [&](const HookEntry& e) { return e.id == hhk; });
  if (it == t.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The count must drop before the erase, which invalidates the iterator.
  --g_hookCounts[static_cast<std::size_t>(it->kind + 1)];
  t.erase(it);
  return TRUE;
}

// With a chain of C, B, A, a call with B's handle runs A, and a call with A's handle returns 0. An
// unknown handle also returns 0.
LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  // The innermost call of a chain holding hhk decides what comes next.
  for (auto it = t_hookCalls.rbegin(); it != t_hookCalls.rend(); ++it) {
    HookCall& call = **it;
    for (std::size_t i = 0; i < call.chain.size(); ++i)
      if (call.chain[i].id == hhk) return HookCallFrom(call, i + 1, nCode, wParam, lParam);
  }
  return 0;
}

BOOL CallMsgFilterW(LPMSG lpMsg, int nCode) {
  if (!lpMsg) return FALSE;
  return win32::user::CallHooks(WH_MSGFILTER, nCode, 0, reinterpret_cast<LPARAM>(lpMsg)) != 0;
}

namespace win32::user {

// Reads the count without the lock. It covers hooks of all threads, so true does not promise that
// one applies to the caller.
bool HooksInstalled(int kind) {
  return HookKindValid(kind) && g_hookCounts[static_cast<std::size_t>(kind + 1)].load() > 0;
}

LRESULT CallHooks(int kind, int code, WPARAM wParam, LPARAM lParam) {
  if (!HooksInstalled(kind)) return 0;
  HookCall call{kind, {}};
  {
    const DWORD me = GetCurrentThreadId();
    std::lock_guard g(g_hookLock);
    for (auto it = HookTable().rbegin(); it != HookTable().rend(); ++it)
      if (it->kind == kind && (it->thread == 0 || it->thread == me)) call.chain.push_back(*it);
  }
  if (call.chain.empty()) return 0;
  // The stack holds a pointer to the local call, so the entry must be popped before this function
  // returns.
  t_hookCalls.push_back(&call);
  const LRESULT r = HookCallFrom(call, 0, code, wParam, lParam);
  t_hookCalls.pop_back();
  return r;
}

bool CallCreateWindowHooks(HWND hwnd, CREATESTRUCTW* cs) {
  CBT_CREATEWNDW info{cs, HWND_TOP};
  return CallHooks(WH_CBT, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info)) != 0;
}

// The hooks only observe: their results are dropped and proc runs regardless. WH_CALLWNDPROCRET is
// tested after proc, so a hook installed during the call still sees the result.
LRESULT CallProcWithHooks(WNDPROC proc, HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, bool sameThread) {
  if (HooksInstalled(WH_CALLWNDPROC)) {
    CWPSTRUCT cwp{lParam, wParam, msg, hWnd};
    CallHooks(WH_CALLWNDPROC, HC_ACTION, sameThread ? 1 : 0, reinterpret_cast<LPARAM>(&cwp));
  }
  const LRESULT r = CallProcWide(proc, hWnd, msg, wParam, lParam);
  if (HooksInstalled(WH_CALLWNDPROCRET)) {
    CWPRETSTRUCT ret{r, lParam, wParam, msg, hWnd};
    CallHooks(WH_CALLWNDPROCRET, HC_ACTION, sameThread ? 1 : 0, reinterpret_cast<LPARAM>(&ret));
  }
  return r;
}

bool MessageRetrievedHooks(MSG* msg, bool removed) {
  const int code = removed ? HC_ACTION : HC_NOREMOVE;
  bool discard = false;
  if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && msg->message != WM_CHAR &&
      msg->message != WM_SYSCHAR && HooksInstalled(WH_KEYBOARD)) {
    discard = CallHooks(WH_KEYBOARD, code, msg->wParam, msg->lParam) != 0;
  } else if (((msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST) ||
              (msg->message >= WM_NCMOUSEMOVE && msg->message <= WM_NCMBUTTONDBLCLK)) &&
             HooksInstalled(WH_MOUSE)) {
    // Non-client mouse messages are numbered below WM_MOUSEFIRST and carry their hit-test code in
    // wParam.
    const bool nc = msg->message < WM_MOUSEFIRST;
    MOUSEHOOKSTRUCT mh{msg->pt, msg->hwnd, nc ? static_cast<UINT>(msg->wParam) : 1u /* HTCLIENT */, 0};
    discard = CallHooks(WH_MOUSE, code, msg->message, reinterpret_cast<LPARAM>(&mh)) != 0;
  }
  // Only a removed message can be discarded, and WH_GETMESSAGE hooks then never see it. A peeked
  // one stays whatever the hook answered.
  if (discard && removed) return true;
  if (HooksInstalled(WH_GETMESSAGE))
    CallHooks(WH_GETMESSAGE, code, removed ? PM_REMOVE : PM_NOREMOVE, reinterpret_cast<LPARAM>(msg));
  return false;
}

}  // namespace win32::user
