// The thread's WH_CBT and WH_MSGFILTER hook chains.
#include "win32/hook.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "win32/errors.h"
#include "win32/thread.h"

namespace {

struct CbtHookEntry {
  HHOOK id;
  HOOKPROC proc;
  int kind;  // WH_CBT or WH_MSGFILTER
};

thread_local std::vector<CbtHookEntry> t_cbtHooks;  // newest last
std::atomic<ULONG_PTR> g_nextCbtHookId{0x4000};

// Calls the next hook of `kind` older than `after` (or the newest when null).
LRESULT CbtHookCallFrom(int kind, HHOOK after, int code, WPARAM wParam, LPARAM lParam) {
  std::size_t i = t_cbtHooks.size();
  if (after) {
    auto it = std::find_if(t_cbtHooks.begin(), t_cbtHooks.end(), [&](const CbtHookEntry& e) { return e.id == after; });
    if (it == t_cbtHooks.end()) return 0;
    i = static_cast<std::size_t>(it - t_cbtHooks.begin());
  }
  while (i > 0 && t_cbtHooks[i - 1].kind != kind) --i;
  if (i == 0) return 0;
  const CbtHookEntry next = t_cbtHooks[i - 1];
  return next.proc(code, wParam, lParam);
}

int CbtHookKindOf(HHOOK h) {
  for (const auto& e : t_cbtHooks)
    if (e.id == h) return e.kind;
  return 0;
}

}  // namespace

HHOOK SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId) {
  if ((idHook != WH_CBT && idHook != WH_MSGFILTER) || !lpfn || (dwThreadId != 0 && dwThreadId != GetCurrentThreadId())) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto id = reinterpret_cast<HHOOK>(g_nextCbtHookId.fetch_add(1));
  t_cbtHooks.push_back({id, lpfn, idHook});
  return id;
}

BOOL UnhookWindowsHookEx(HHOOK hhk) {
  auto it = std::find_if(t_cbtHooks.begin(), t_cbtHooks.end(), [&](const CbtHookEntry& e) { return e.id == hhk; });
  if (it == t_cbtHooks.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  t_cbtHooks.erase(it);
  return TRUE;
}

LRESULT CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam) {
  const int kind = CbtHookKindOf(hhk);
  return kind ? CbtHookCallFrom(kind, hhk, nCode, wParam, lParam) : 0;
}

BOOL CallMsgFilterW(LPMSG lpMsg, int nCode) {
  if (!lpMsg || t_cbtHooks.empty()) return FALSE;
  return CbtHookCallFrom(WH_MSGFILTER, nullptr, nCode, 0, reinterpret_cast<LPARAM>(lpMsg)) != 0;
}

namespace win32::user {

bool CallCreateWindowHooks(HWND hwnd, CREATESTRUCTW* cs) {
  if (t_cbtHooks.empty()) return false;
  CBT_CREATEWNDW info{cs, HWND_TOP};
  return CbtHookCallFrom(WH_CBT, nullptr, HCBT_CREATEWND, reinterpret_cast<WPARAM>(hwnd), reinterpret_cast<LPARAM>(&info)) != 0;
}

}  // namespace win32::user
