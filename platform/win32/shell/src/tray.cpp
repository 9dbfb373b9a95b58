// Notification-area icons: a list of icons by (window, id) with tips, states and balloons.
// Balloons time out on the tick clock; notices reach the icon's window as posted callback
// messages, sent after the list's lock is let go.
#include <algorithm>
#include <mutex>

#include "shell_internal.h"
#include "win32/message.h"
#include "win32/shell_model.h"
#include "win32/tickclock.h"
#include "win32/window.h"

namespace win32 {

namespace {

constexpr UINT kBalloonMinMs = 10000;
constexpr UINT kBalloonMaxMs = 30000;

struct TrayNotice {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

struct TrayState {
  std::mutex mu;
  std::vector<TrayIconInfo> icons;
  bool listening = false;
};

TrayState& Tray() {
  static TrayState* state = new TrayState;
  return *state;
}

TrayIconInfo* TrayFind(TrayState& s, HWND hwnd, UINT id) {
  for (TrayIconInfo& icon : s.icons)
    if (icon.hwnd == hwnd && icon.id == id) return &icon;
  return nullptr;
}

void TrayQueue(std::vector<TrayNotice>& out, const TrayIconInfo& icon, UINT notice, POINT pt = {}) {
  if (!icon.callbackMessage) return;
  if (icon.version >= NOTIFYICON_VERSION_4) {
    const WPARAM anchor = static_cast<WPARAM>(static_cast<WORD>(pt.x)) | (static_cast<WPARAM>(static_cast<WORD>(pt.y)) << 16);
    out.push_back({icon.hwnd, icon.callbackMessage, anchor,
                   static_cast<LPARAM>(static_cast<DWORD>(notice & 0xFFFF) | (static_cast<DWORD>(icon.id & 0xFFFF) << 16))});
  } else {
    out.push_back({icon.hwnd, icon.callbackMessage, static_cast<WPARAM>(icon.id), static_cast<LPARAM>(notice)});
  }
}

void TrayPost(const std::vector<TrayNotice>& notices) {
  for (const TrayNotice& n : notices) PostMessageW(n.hwnd, n.message, n.wParam, n.lParam);
}

constexpr LONG kTraySlot = 20;  // pixels between icon centres
constexpr LONG kTrayEndGap = 12;  // from the task bar's right end to the last icon's centre

void TrayExpireLocked(TrayState& s, std::vector<TrayNotice>& out) {
  const ULONGLONG now = TickClockNow();
  for (TrayIconInfo& icon : s.icons) {
    if (icon.hasBalloon && now >= icon.balloon.shownAt + icon.balloon.timeout) {
      icon.hasBalloon = false;
      icon.balloon = {};
      TrayQueue(out, icon, NIN_BALLOONTIMEOUT);
    }
  }
}

void TrayApply(TrayState& s, TrayIconInfo& icon, const NOTIFYICONDATAW& data, std::vector<TrayNotice>& out) {
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
  if (data.uFlags & NIF_TIP) icon.tip.assign(data.szTip, std::find(data.szTip, data.szTip + 128, u'\0'));
  if (data.uFlags & NIF_STATE) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
  if (data.uFlags & NIF_INFO) {
    std::u16string text(data.szInfo, std::find(data.szInfo, data.szInfo + 256, u'\0'));
    if (icon.hasBalloon) {
      icon.hasBalloon = false;
      icon.balloon = {};
      TrayQueue(out, icon, NIN_BALLOONHIDE);
    }
    if (!text.empty()) {
      icon.hasBalloon = true;
      icon.balloon.text = std::move(text);
      icon.balloon.title.assign(data.szInfoTitle, std::find(data.szInfoTitle, data.szInfoTitle + 64, u'\0'));
      icon.balloon.flags = data.dwInfoFlags;
      icon.balloon.timeout = std::clamp(data.uTimeout, kBalloonMinMs, kBalloonMaxMs);
      icon.balloon.shownAt = TickClockNow();
      TrayQueue(out, icon, NIN_BALLOONSHOW);
      if (!s.listening) {
        s.listening = true;
        AddTickClockListener([] { ExpireTrayBalloons(); });
      }
    }
  }
}

}  // namespace

std::vector<TrayIconInfo> TrayIcons() {
  ExpireTrayBalloons();
  TrayState& s = Tray();
  std::lock_guard lock(s.mu);
  // An icon whose window is gone goes too, as the task bar finds when it looks.
  std::erase_if(s.icons, [](const TrayIconInfo& icon) { return !IsWindow(icon.hwnd); });
  return s.icons;
}

bool TrayIconPosition(HWND hwnd, UINT id, POINT* where) {
  const RECT strip = shell::TaskbarRect();
  TrayState& s = Tray();
  std::lock_guard lock(s.mu);
  LONG slot = 0;
  for (const TrayIconInfo& icon : s.icons) {
    if (icon.state & NIS_HIDDEN) continue;
    if (icon.hwnd == hwnd && icon.id == id) {
      *where = {strip.right - kTrayEndGap - kTraySlot * slot, (strip.top + strip.bottom) / 2};
      return true;
    }
    ++slot;
  }
  return false;
}

bool SendTrayNotice(HWND hwnd, UINT id, UINT notice, POINT screen) {
  std::vector<TrayNotice> out;
  {
    TrayState& s = Tray();
    std::lock_guard lock(s.mu);
    const TrayIconInfo* icon = TrayFind(s, hwnd, id);
    if (!icon || !icon->callbackMessage) return false;
    TrayQueue(out, *icon, notice, screen);
  }
  TrayPost(out);
  return true;
}

bool ClickTrayBalloon(HWND hwnd, UINT id) {
  std::vector<TrayNotice> out;
  {
    TrayState& s = Tray();
    std::lock_guard lock(s.mu);
    TrayIconInfo* icon = TrayFind(s, hwnd, id);
    if (!icon || !icon->hasBalloon) return false;
    icon->hasBalloon = false;
    icon->balloon = {};
    TrayQueue(out, *icon, NIN_BALLOONUSERCLICK);
  }
  TrayPost(out);
  return true;
}

void ExpireTrayBalloons() {
  std::vector<TrayNotice> out;
  {
    TrayState& s = Tray();
    std::lock_guard lock(s.mu);
    TrayExpireLocked(s, out);
  }
  TrayPost(out);
}

namespace shell {
void ResetTray() {
  TrayState& s = Tray();
  std::lock_guard lock(s.mu);
  s.icons.clear();
}
}  // namespace shell

}  // namespace win32

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  using namespace win32;
  if (!lpData || lpData->cbSize != sizeof(NOTIFYICONDATAW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<TrayNotice> out;
  BOOL ok = TRUE;
  {
    TrayState& s = Tray();
    std::lock_guard lock(s.mu);
    TrayExpireLocked(s, out);
    TrayIconInfo* icon = TrayFind(s, lpData->hWnd, lpData->uID);
    switch (dwMessage) {
      case NIM_ADD:
        if (icon || !IsWindow(lpData->hWnd)) {
          ok = FALSE;
          break;
        }
        s.icons.push_back({});
        s.icons.back().hwnd = lpData->hWnd;
        s.icons.back().id = lpData->uID;
        TrayApply(s, s.icons.back(), *lpData, out);
        break;
      case NIM_MODIFY:
        if (icon) TrayApply(s, *icon, *lpData, out);
        else ok = FALSE;
        break;
      case NIM_DELETE:
        if (icon) s.icons.erase(s.icons.begin() + (icon - s.icons.data()));
        else ok = FALSE;
        break;
      case NIM_SETVERSION:
        if (icon && lpData->uVersion <= NOTIFYICON_VERSION_4) icon->version = lpData->uVersion;
        else ok = FALSE;
        break;
      case NIM_SETFOCUS:
        ok = icon != nullptr;
        break;
      default:
        ok = FALSE;
        break;
    }
  }
  TrayPost(out);
  if (ok && dwMessage != NIM_SETFOCUS) shell::InvalidateTaskbar();
  if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
  return ok;
}
