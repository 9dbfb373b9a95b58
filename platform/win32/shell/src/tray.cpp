// Notification-area icons: a list of icons by (window, id) with tips, states and balloons.
// Balloons time out on the tick clock; notices reach the icon's window as posted callback
// messages, sent after the list's lock is let go.
#include <algorithm>
#include <mutex>

#include "shell_internal.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/shell_model.h"
#include "win32/tickclock.h"
#include "win32/window.h"

namespace win32 {

namespace {

// Bounds for the time a balloon asks for: 0 becomes 10000 and 60000 becomes 30000.
constexpr UINT kBalloonMinMs = 10000;
constexpr UINT kBalloonMaxMs = 30000;

// The arguments of one PostMessageW call, gathered under the lock and posted after it.
struct TrayNotice {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};

// A change for the desktop's tray: the icon as it is after the change, and what changed.
struct TrayChangeNotice {
  // A copy, so it stays valid once the icon has left the list and the lock is free.
  TrayIconInfo icon;
  unsigned changes;
};

// mu guards icons and listening. The two locks are taken one after the other, not nested.
struct TrayState {
  std::mutex mu;
  std::vector<TrayIconInfo> icons;
  bool listening = false;
  std::mutex observerMu;  // guards observer only: it is called with neither lock held
  TrayObserver observer;
};

// Made on first use and never freed, so it can still be used while other statics are destroyed at
// exit.
TrayState& Tray() {
  static TrayState* state = new TrayState;
  return *state;
}

// Needs mu held. The pointer goes into the vector, so it is good only until an icon is added or
// erased, or the lock is let go.
TrayIconInfo* TrayFind(TrayState& s, HWND hwnd, UINT id) {
  for (TrayIconInfo& icon : s.icons)
    if (icon.hwnd == hwnd && icon.id == id) return &icon;
  return nullptr;
}

// Packs a notice the way the icon's version expects; an icon without a callback message gets none.
// In version 4, id 7 pressed at (1000, 753) gives wParam 0x02F103E8 (y high, x low) and lParam
// 0x00070000 | notice. Earlier versions get the bare id and the bare notice, without the point.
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

// The observer is copied under its lock and called outside it, so it may call back into the tray
// or replace itself without deadlock. A batch already under way still goes to the old one.
void TrayTell(TrayState& s, const std::vector<TrayChangeNotice>& changes) {
  if (changes.empty()) return;
  TrayObserver observer;
  {
    std::lock_guard lock(s.observerMu);
    observer = s.observer;
  }
  if (!observer) return;
  for (const TrayChangeNotice& c : changes) observer(c.icon, c.changes);
}

constexpr LONG kTraySlot = 20;  // pixels between icon centres
constexpr LONG kTrayEndGap = 12;  // from the task bar's right end to the last icon's centre

// The balloon goes with `notice` to the icon's window and word to the desktop's tray.
void TrayEndBalloon(TrayIconInfo& icon, UINT notice, std::vector<TrayNotice>& out,
                    std::vector<TrayChangeNotice>& changes) {
  // Cleared before the copy below is made, so the observer sees the icon without its balloon.
  icon.hasBalloon = false;
  icon.balloon = {};
  TrayQueue(out, icon, notice);
  changes.push_back({icon, kTrayBalloonGone});
}

// Needs mu held. A balloon shown at tick 5000 with a timeout of 10000 ends at tick 15000 exactly,
// not one later.
void TrayExpireLocked(TrayState& s, std::vector<TrayNotice>& out, std::vector<TrayChangeNotice>& changes) {
  const ULONGLONG now = TickClockNow();
  for (TrayIconInfo& icon : s.icons)
    if (icon.hasBalloon && now >= icon.balloon.shownAt + icon.balloon.timeout)
      TrayEndBalloon(icon, NIN_BALLOONTIMEOUT, out, changes);
}

// Needs mu held. Takes over just the fields whose flags are set and leaves the others as they
// were.
void TrayApply(TrayState& s, TrayIconInfo& icon, const NOTIFYICONDATAW& data, std::vector<TrayNotice>& out,
               std::vector<TrayChangeNotice>& changes) {
  if (data.uFlags & NIF_MESSAGE) icon.callbackMessage = data.uCallbackMessage;
  if (data.uFlags & NIF_ICON) icon.icon = data.hIcon;
  // The search stops at the array's end, so a tip that fills all 128 units without a terminator is
  // still read within bounds.
  if (data.uFlags & NIF_TIP) icon.tip.assign(data.szTip, std::find(data.szTip, data.szTip + 128, u'\0'));
  // Bits outside the mask keep their value: state 3 with mask 1 and new state 0 becomes 2.
  if (data.uFlags & NIF_STATE) icon.state = (icon.state & ~data.dwStateMask) | (data.dwState & data.dwStateMask);
  // Copied before the balloon part below, so this change still carries the earlier balloon, if
  // there was one.
  if (data.uFlags & (NIF_ICON | NIF_TIP | NIF_STATE)) changes.push_back({icon, kTrayIconChanged});
  if (data.uFlags & NIF_INFO) {
    std::u16string text(data.szInfo, std::find(data.szInfo, data.szInfo + 256, u'\0'));
    // The old balloon's hide goes out before the new one's show. Empty text therefore just takes
    // the balloon away, and does nothing when there is none.
    if (icon.hasBalloon) TrayEndBalloon(icon, NIN_BALLOONHIDE, out, changes);
    if (!text.empty()) {
      icon.hasBalloon = true;
      icon.balloon.text = std::move(text);
      icon.balloon.title.assign(data.szInfoTitle, std::find(data.szInfoTitle, data.szInfoTitle + 64, u'\0'));
      icon.balloon.flags = data.dwInfoFlags;
      icon.balloon.timeout = std::clamp(data.uTimeout, kBalloonMinMs, kBalloonMaxMs);
      icon.balloon.shownAt = TickClockNow();
      TrayQueue(out, icon, NIN_BALLOONSHOW);
      changes.push_back({icon, kTrayBalloonShown});
      // The listener is added with the first balloon and serves all later ones. The flag is not
      // cleared on reset, which would add a second listener.
      if (!s.listening) {
        s.listening = true;
        AddTickClockListener([] { ExpireTrayBalloons(); });
      }
    }
  }
}

}  // namespace

std::vector<TrayIconInfo> TrayIcons() {
  // Has to come before the lock below: it takes mu itself, and std::mutex cannot be locked twice
  // by one thread.
  ExpireTrayBalloons();
  TrayState& s = Tray();
  std::vector<TrayChangeNotice> changes;
  std::vector<TrayIconInfo> icons;
  {
    std::lock_guard lock(s.mu);
    // An icon whose window is gone goes too, as the task bar finds when it looks.
    std::erase_if(s.icons, [&](const TrayIconInfo& icon) {
      if (IsWindow(icon.hwnd)) return false;
      changes.push_back({icon, kTrayIconRemoved});
      return true;
    });
    icons = s.icons;
  }
  TrayTell(s, changes);
  return icons;
}

// Counts slots from the right over visible icons only. With a strip of (0, 738, 1024, 768) the
// first is at (1012, 753) and the second at (992, 753). A hidden icon takes no slot and gives
// false, leaving *where alone.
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

// Buttons are 0 left, 1 right and 2 middle, the order of the tables below. A right release on a
// version 4 icon queues WM_RBUTTONUP and then WM_CONTEXTMENU, posted in that order.
bool PressTrayIcon(HWND hwnd, UINT id, int button, bool down, bool doubleClick, POINT screen) {
  static constexpr UINT kDown[3] = {WM_LBUTTONDOWN, WM_RBUTTONDOWN, WM_MBUTTONDOWN};
  static constexpr UINT kDouble[3] = {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_MBUTTONDBLCLK};
  static constexpr UINT kUp[3] = {WM_LBUTTONUP, WM_RBUTTONUP, WM_MBUTTONUP};
  if (button < 0 || button > 2) return false;
  std::vector<TrayNotice> out;
  {
    TrayState& s = Tray();
    std::lock_guard lock(s.mu);
    const TrayIconInfo* icon = TrayFind(s, hwnd, id);
    if (!icon || !icon->callbackMessage) return false;
    TrayQueue(out, *icon, down ? (doubleClick ? kDouble : kDown)[button] : kUp[button], screen);
    // Version 4 icons also hear the selection and the context menu, after the button's release.
    if (!down && icon->version >= NOTIFYICON_VERSION_4 && !doubleClick) {
      if (button == 0) TrayQueue(out, *icon, NIN_SELECT, screen);
      if (button == 1) TrayQueue(out, *icon, WM_CONTEXTMENU, screen);
    }
  }
  TrayPost(out);
  return true;
}

namespace {
// False when the balloon is already gone, so when a click and a timeout meet, the first one alone
// sends its notice.
bool EndTrayBalloon(HWND hwnd, UINT id, UINT notice) {
  TrayState& s = Tray();
  std::vector<TrayNotice> out;
  std::vector<TrayChangeNotice> changes;
  {
    std::lock_guard lock(s.mu);
    TrayIconInfo* icon = TrayFind(s, hwnd, id);
    if (!icon || !icon->hasBalloon) return false;
    TrayEndBalloon(*icon, notice, out, changes);
  }
  TrayPost(out);
  TrayTell(s, changes);
  return true;
}
}  // namespace

bool ClickTrayBalloon(HWND hwnd, UINT id) { return EndTrayBalloon(hwnd, id, NIN_BALLOONUSERCLICK); }

bool TimeOutTrayBalloon(HWND hwnd, UINT id) { return EndTrayBalloon(hwnd, id, NIN_BALLOONTIMEOUT); }

void ExpireTrayBalloons() {
  TrayState& s = Tray();
  std::vector<TrayNotice> out;
  std::vector<TrayChangeNotice> changes;
  {
    std::lock_guard lock(s.mu);
    TrayExpireLocked(s, out, changes);
  }
  TrayPost(out);
  TrayTell(s, changes);
}

void SetTrayObserver(TrayObserver observer) {
  TrayState& s = Tray();
  std::vector<TrayChangeNotice> present;
  {
    std::lock_guard lock(s.observerMu);
    s.observer = std::move(observer);
    // An empty observer turns the telling off, so there is nobody to tell of the present icons.
    if (!s.observer) return;
  }
  {
    // Icons added before the observer came are told as new.
    std::lock_guard lock(s.mu);
    for (const TrayIconInfo& icon : s.icons)
      present.push_back({icon, kTrayIconChanged | (icon.hasBalloon ? kTrayBalloonShown : 0u)});
  }
  TrayTell(s, present);
}

namespace shell {
// The observer hears of each removal, but the icons' windows get no message. The observer itself
// stays set.
void ResetTray() {
  TrayState& s = Tray();
  std::vector<TrayChangeNotice> changes;
  {
    std::lock_guard lock(s.mu);
    for (const TrayIconInfo& icon : s.icons) changes.push_back({icon, kTrayIconRemoved});
    s.icons.clear();
  }
  TrayTell(s, changes);
}
}  // namespace shell

}  // namespace win32

BOOL Shell_NotifyIconW(DWORD dwMessage, PNOTIFYICONDATAW lpData) {
  using namespace win32;
  // The size must match exactly; a shorter form of the structure is refused.
  if (!lpData || lpData->cbSize != sizeof(NOTIFYICONDATAW)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::vector<TrayNotice> out;
  std::vector<TrayChangeNotice> changes;
  TrayState& s = Tray();
  BOOL ok = TRUE;
  {
    std::lock_guard lock(s.mu);
    // Overdue balloons end first, so a change that replaces one reports a timeout for it and not a
    // hide.
    TrayExpireLocked(s, out, changes);
    TrayIconInfo* icon = TrayFind(s, lpData->hWnd, lpData->uID);
    switch (dwMessage) {
      case NIM_ADD:
        // One icon per window and id: adding it again fails and leaves the first unchanged.
        if (icon || !IsWindow(lpData->hWnd)) {
          ok = FALSE;
          break;
        }
        s.icons.push_back({});
        s.icons.back().hwnd = lpData->hWnd;
        s.icons.back().id = lpData->uID;
        TrayApply(s, s.icons.back(), *lpData, out, changes);
        // A new icon is told to the desktop's tray even when it came with nothing to show yet.
        if (!(lpData->uFlags & (NIF_ICON | NIF_TIP | NIF_STATE))) changes.insert(changes.begin(), {s.icons.back(), kTrayIconChanged});
        break;
      case NIM_MODIFY:
        if (icon) TrayApply(s, *icon, *lpData, out, changes);
        else ok = FALSE;
        break;
      case NIM_DELETE:
        if (icon) {
          // Copied before the erase, which makes the pointer invalid.
          changes.push_back({*icon, kTrayIconRemoved});
          s.icons.erase(s.icons.begin() + (icon - s.icons.data()));
        } else {
          ok = FALSE;
        }
        break;
      case NIM_SETVERSION:
        // Affects how later notices are packed; those already queued keep their layout.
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
  // Done even when the call failed, since balloons may have expired above.
  TrayPost(out);
  TrayTell(s, changes);
  // Moving the focus changes nothing in the list, so it needs no repaint.
  if (ok && dwMessage != NIM_SETFOCUS) shell::InvalidateTaskbar();
  if (!ok) SetLastError(ERROR_INVALID_PARAMETER);
  return ok;
}
