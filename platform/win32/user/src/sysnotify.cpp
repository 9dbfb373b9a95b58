// Telling the windows about changes of the system (colours, settings, the display), window
// icons, and the small window states kept for callers: layered attributes, flashing, animation.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <mutex>
#include <vector>

#include "user_internal.h"
#include "window_table.h"
#include "win32/dialog.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/thread.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace win32::user {

// Carries system-wide changes to the windows and keeps small states that callers set or read back.
// A broadcast works from a copy of the top-level list, so no window lock is held while messages go
// out, and the hook for colour changes uses the same path. Layered state hangs on the window's
// table entry and is reached under WindowLock. Flash and exit requests are gathered in two lists
// under a mutex of their own until a caller takes them. DefaultSystemMessage is the link
// DefWindowProc uses for help, icon and system-change messages.
void BroadcastToTopLevel(UINT msg, WPARAM wParam, LPARAM lParam) {
  std::vector<HWND> tops;
  TopLevelWindows(tops);
  const DWORD me = win32::CurrentThreadId();
  for (HWND h : tops) {
    DWORD tid = 0;
    WNDPROC proc = nullptr;
    // The list is a copy, so a window may have been destroyed since, for instance by the handler
    // of an earlier send. Dead handles are skipped.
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
  // CreateWindowExW comes here for each new window, so the hook is set only once even when several
  // threads create windows at the same time.
  std::call_once(once, [] { win32::SetSysColorsChangedHandler(&SysNotifyColorsChanged); });
}

// True means the message is dealt with and *result is its answer; false lets DefWindowProcW go on
// to its own switch.
bool DefaultSystemMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  *result = 0;
  switch (msg) {
    case WM_KEYDOWN:
      // F1 alone asks the focus window for help; with a modifier it is an ordinary key.
      if (wParam != static_cast<WPARAM>(VK_F1) || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 ||
          GetKeyState(VK_MENU) < 0)
        return false;
      {
        POINT pt{};
        GetCursorPos(&pt);
        win32::SendHelpMessage(hWnd, pt);
      }
      return true;
    case WM_HELP: {
      // Unanswered help goes up: a child's to its parent, a top-level window's to its owner.
      const bool child = (GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD) != 0;
      HWND next = child ? GetParent(hWnd) : GetWindow(hWnd, GW_OWNER);
      if (next) *result = SendMessageW(next, WM_HELP, wParam, lParam);
      return true;
    }
    case WM_SETICON: {
      // ICON_SMALL is 0 and ICON_BIG is 1, so this bound keeps wParam usable as an index into
      // icons. ICON_SMALL2 (2) can be asked for but not set.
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
      // Only ICON_SMALL2 falls back to the big icon when no small one is set; an unknown kind
      // gives 0.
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

// Copies the whole state, picture included, under the lock, so the caller can read it afterwards
// without holding anything. A layered window that has no state yet gives layered = true with the
// defaults.
LayeredSnapshot LayeredOf(HWND hWnd) {
  std::lock_guard g(WindowLock());
  auto w = FindWin(hWnd);
  LayeredSnapshot out;
  if (!w || !(w->exStyle & WS_EX_LAYERED)) return out;
  out.layered = true;
  if (w->layered) out.state = *w->layered;
  return out;
}

}  // namespace win32::user

namespace win32 {

// The HELPINFO lives on this stack frame, so it has to be sent: a posted message would be read
// after the frame is gone.
LRESULT SendHelpMessage(HWND window, POINT screen, bool menuItem, int menuId) {
  HELPINFO info{};
  info.cbSize = sizeof info;
  info.iContextType = menuItem ? HELPINFO_MENUITEM : HELPINFO_WINDOW;
  info.iCtrlId = menuItem ? menuId : GetDlgCtrlID(window);
  info.hItemHandle = window;
  info.MousePos = screen;
  return SendMessageW(window, WM_HELP, 0, reinterpret_cast<LPARAM>(&info));
}

}  // namespace win32

namespace {

using win32::user::LayeredState;

std::mutex g_sysNotifyRecordLock;
std::vector<win32::FlashCall> g_flashes;
std::vector<win32::ExitWindowsCall> g_exitRequests;

// The window's layered state, made on first use; null (ERROR_INVALID_PARAMETER) unless the
// window is layered (lock held).
LayeredState* LayeredStateOf(HWND h) {
  auto w = win32::user::FindWinOrFail(h);
  if (!w) return nullptr;
  if (!(w->exStyle & WS_EX_LAYERED)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The pointer returned below belongs to the window's entry, so callers use it only while they
  // still hold the lock.
  if (!w->layered) w->layered = std::make_shared<LayeredState>();
  return w->layered.get();
}

}  // namespace

BOOL SetLayeredWindowAttributes(HWND hwnd, COLORREF crKey, BYTE bAlpha, DWORD dwFlags) {
  {
    std::lock_guard g(win32::user::WindowLock());
    LayeredState* l = LayeredStateOf(hwnd);
    if (!l) return FALSE;
    l->key = crKey;
    l->alpha = bAlpha;
    l->flags = dwFlags & (LWA_ALPHA | LWA_COLORKEY);
    l->attributesSet = true;
    // Plain attributes replace a picture given earlier by UpdateLayeredWindow.
    l->picture.clear();
  }
  win32::user::WindowGeometryChanged(hwnd);
  return TRUE;
}

BOOL GetLayeredWindowAttributes(HWND hwnd, COLORREF* pcrKey, BYTE* pbAlpha, DWORD* pdwFlags) {
  std::lock_guard g(win32::user::WindowLock());
  LayeredState* l = LayeredStateOf(hwnd);
  if (!l) return FALSE;
  if (!l->attributesSet) {  // only after SetLayeredWindowAttributes
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (pcrKey) *pcrKey = l->key;
  if (pbAlpha) *pbAlpha = l->alpha;
  if (pdwFlags) *pdwFlags = l->flags;
  return TRUE;
}

// Works in stages: check the window, move or size it, copy the source pixels, store the result.
// The lock is dropped in between, so the state is looked up again at the end, when the window may
// be gone.
BOOL UpdateLayeredWindow(HWND hWnd, HDC, POINT* pptDst, SIZE* psize, HDC hdcSrc, POINT* pptSrc, COLORREF crKey,
                         BLENDFUNCTION* pblend, DWORD dwFlags) {
  {
    std::lock_guard g(win32::user::WindowLock());
    if (!LayeredStateOf(hWnd)) return FALSE;
  }
  if (psize && (psize->cx <= 0 || psize->cy <= 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Whichever of position and size is missing comes from the current rectangle: a 200 by 100
  // window given only pptDst {50, 60} moves there and stays 200 by 100.
  if (pptDst || psize) {
    RECT r{};
    GetWindowRect(hWnd, &r);
    const POINT at = pptDst ? *pptDst : POINT{r.left, r.top};
    const SIZE size = psize ? *psize : SIZE{r.right - r.left, r.bottom - r.top};
    SetWindowPos(hWnd, nullptr, at.x, at.y, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
  }
  RECT r{};
  // Read again after the move, because the picture must fit the size the window really got, which
  // can differ from psize.
  GetWindowRect(hWnd, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<std::uint32_t> picture;
  if (hdcSrc) {
    // The source's pixels at pptSrc, as 32-bit BGRA rows from the top.
    HBITMAP bmp = static_cast<HBITMAP>(GetCurrentObject(hdcSrc, OBJ_BITMAP));
    BITMAP info{};
    if (!bmp || !GetObjectW(bmp, sizeof info, &info)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    std::vector<std::uint32_t> all(static_cast<std::size_t>(info.bmWidth) * static_cast<std::size_t>(info.bmHeight));
    BITMAPINFO bi{};
    // The negative height asks for rows from the top. Rows of 32-bit pixels need no padding, so
    // width times height elements hold the whole bitmap.
    bi.bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), info.bmWidth, -info.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    if (GetDIBits(hdcSrc, bmp, 0, static_cast<UINT>(info.bmHeight), all.data(), &bi, DIB_RGB_COLORS) == 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    const POINT from = pptSrc ? *pptSrc : POINT{0, 0};
    picture.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const int sx = from.x + x, sy = from.y + y;
        // Pixels outside the source stay 0. With from.x = -2 the first two columns stay 0 and x =
        // 2 reads source column 0.
        if (sx >= 0 && sy >= 0 && sx < info.bmWidth && sy < info.bmHeight)
          picture[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] =
              all[static_cast<std::size_t>(sy) * static_cast<std::size_t>(info.bmWidth) + static_cast<std::size_t>(sx)];
      }
  }
  {
    std::lock_guard g(win32::user::WindowLock());
    LayeredState* l = LayeredStateOf(hWnd);
    if (!l) return FALSE;
    // Makes GetLayeredWindowAttributes fail again until SetLayeredWindowAttributes is next called.
    l->attributesSet = false;
    l->key = crKey;
    l->alpha = pblend ? pblend->SourceConstantAlpha : 255;
    l->flags = ((dwFlags & ULW_COLORKEY) ? LWA_COLORKEY : 0) | ((dwFlags & ULW_ALPHA) ? LWA_ALPHA : 0);
    l->perPixelAlpha = (dwFlags & ULW_ALPHA) && pblend && (pblend->AlphaFormat & AC_SRC_ALPHA);
    // Without a source DC the earlier picture and its size stay, so a call can change the key or
    // alpha alone.
    if (hdcSrc) {
      l->picture = std::move(picture);
      l->width = w;
      l->height = h;
    }
  }
  return TRUE;
}

BOOL AnimateWindow(HWND hWnd, DWORD, DWORD dwFlags) {
  if (!IsWindow(hWnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const bool visible = (GetWindowLongW(hWnd, GWL_STYLE) & WS_VISIBLE) != 0;
  const bool hide = (dwFlags & AW_HIDE) != 0;
  // Hiding needs a visible window and showing a hidden one, so the two flags must be equal.
  // Showing a visible window compares true with false and fails.
  if (visible != hide) {  // already shown (or hidden)
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  ShowWindow(hWnd, hide ? SW_HIDE : (dwFlags & AW_ACTIVATE) ? SW_SHOW : SW_SHOWNA);
  return TRUE;
}

BOOL FlashWindowEx(PFLASHWINFO pfwi) {
  if (!pfwi || pfwi->cbSize != sizeof *pfwi || !IsWindow(pfwi->hwnd)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  {
    std::lock_guard g(g_sysNotifyRecordLock);
    g_flashes.push_back({pfwi->hwnd, pfwi->dwFlags, pfwi->uCount, pfwi->dwTimeout});
  }
  // The result tells whether the window is the calling thread's active one, not whether the
  // request was recorded.
  return GetActiveWindow() == pfwi->hwnd ? TRUE : FALSE;
}

BOOL FlashWindow(HWND hWnd, BOOL bInvert) {
  FLASHWINFO f{sizeof f, hWnd, bInvert ? FLASHW_CAPTION : FLASHW_STOP, 1, 0};
  return FlashWindowEx(&f);
}

// Each request is recorded and then refused with ERROR_PRIVILEGE_NOT_HELD; TakeExitWindowsRequests
// shows what was asked for.
BOOL ExitWindowsEx(UINT uFlags, DWORD dwReason) {
  {
    std::lock_guard g(g_sysNotifyRecordLock);
    g_exitRequests.push_back({uFlags, dwReason});
  }
  SetLastError(ERROR_PRIVILEGE_NOT_HELD);
  return FALSE;
}

std::vector<win32::FlashCall> win32::TakeFlashes() {
  std::lock_guard g(g_sysNotifyRecordLock);
  // Leaves an empty list behind, so each recorded call is handed out once.
  return std::exchange(g_flashes, {});
}

std::vector<win32::ExitWindowsCall> win32::TakeExitWindowsRequests() {
  std::lock_guard g(g_sysNotifyRecordLock);
  return std::exchange(g_exitRequests, {});
}
