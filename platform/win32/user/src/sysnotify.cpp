// Telling the windows about changes of the system (colours, settings, the display), window
// icons, and the small window states kept for callers: layered attributes, flashing, animation.
#include <algorithm>
#include <mutex>
#include <vector>

#include "user_internal.h"
#include "window_table.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::user {

void BroadcastToTopLevel(UINT msg, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> tops;
  TopLevelWindows(tops);
  const DWORD me = win32::CurrentThreadId();
  for (HWND h : tops) {
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    if (!WindowTarget(h, &tid, &proc)) continue;
    // Windows of other threads get it posted, so a thread that is not pumping holds nobody up
    // (lParam is 0 or points at static text).
    if (tid == me) SendMessageW(h, msg, wParam, lParam);
    else PostMessageW(h, msg, wParam, lParam);
  }
}

namespace {

void SysNotifyColorsChanged() { BroadcastToTopLevel(WM_SYSCOLORCHANGE, 0, 0); }

}  // namespace

void EnsureSystemNotifications() {
  static std::once_flag once;
  std::call_once(once, [] { win32::SetSysColorsChangedHandler(&SysNotifyColorsChanged); });
}

bool DefaultSystemMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_SETICON: {
      if (wParam > ICON_BIG) return true;
      std::lock_guard g(WindowLock());
      auto w = FindWinOrFail(hWnd);
      if (!w) return true;
      *result = reinterpret_cast<LRESULT>(std::exchange(w->icons[wParam], reinterpret_cast<HICON>(lParam)));
      return true;
    }
    case WM_GETICON: {
      std::lock_guard g(WindowLock());
      auto w = FindWinOrFail(hWnd);
      if (!w) return true;
      HICON icon = nullptr;
      if (wParam == ICON_BIG) icon = w->icons[ICON_BIG];
      else if (wParam == ICON_SMALL) icon = w->icons[ICON_SMALL];
      else if (wParam == ICON_SMALL2) icon = w->icons[ICON_SMALL] ? w->icons[ICON_SMALL] : w->icons[ICON_BIG];
      *result = reinterpret_cast<LRESULT>(icon);
      return true;
    }
    case WM_SYSCOLORCHANGE: case WM_SETTINGCHANGE: case WM_DISPLAYCHANGE: case WM_THEMECHANGED:
      return true;
    default:
      return false;
  }
}

}  // namespace win32::user
