// System changes told to the windows, window icons, hook chains of every kind, the activity
// clock and mouse tracking.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "win32/gdi_objects.h"
#include "win32/hook.h"
#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// Equality is memberwise, so a test can compare the whole list of heard messages, handles and
// parameters included, with one EXPECT_EQ.
struct SysSeen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
  bool operator==(const SysSeen&) const = default;
};
std::vector<SysSeen> g_sysSeen;
std::vector<std::string> g_order;  // hooks and the window procedure, in the order they ran

// Records the system messages and still passes them to DefWindowProcW, so default handling goes on
// as usual. WM_USER alone ends here and answers twice its wParam, which gives the hooks a result
// to check: 21 comes back as 42.
LRESULT CALLBACK SysTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SYSCOLORCHANGE: case WM_SETTINGCHANGE: case WM_DISPLAYCHANGE: case WM_MOUSEHOVER:
    case WM_MOUSELEAVE: case WM_CONTEXTMENU:
      g_sysSeen.push_back({h, m, w, l});
      break;
    case WM_KEYDOWN:
      g_order.push_back("window " + std::to_string(w));
      break;
    case WM_USER:
      g_order.push_back("proc");
      return static_cast<LRESULT>(w * 2);
    default:
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

class SysMsg : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    g_sysSeen.clear();
    g_order.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SysTestProc;
    wc.lpszClassName = u"SysMsgTest";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    a_ = Make(WS_OVERLAPPED | WS_VISIBLE, {10, 10, 210, 210});
    b_ = Make(WS_POPUP | WS_VISIBLE, {300, 10, 500, 210});
    child_ = CreateWindowExW(0, u"SysMsgTest", u"", WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, a_, nullptr, nullptr,
                             nullptr);
    // Injected keys go to the focus window, so a_ must hold the foreground and the focus before a
    // test starts. The pump delivers what this set-up queued, and the second clear drops whatever
    // of it was recorded.
    SetForegroundWindow(a_);
    SetFocus(a_);
    win32::PumpUntilIdle();
    g_sysSeen.clear();
  }
  void TearDown() override {
    // Both windows go before the class does, because a class that still has windows cannot be
    // unregistered. child_ needs no call of its own: it is destroyed with its parent a_.
    DestroyWindow(a_);
    DestroyWindow(b_);
    UnregisterClassW(u"SysMsgTest", nullptr);
    win32::PumpUntilIdle();
    // Colours and screen size outlive the fixture, and a test here changes both, so they are put
    // back for the tests that follow.
    ResetSysColors();
    win32::ResetScreenModel();
    win32::ResetInputState();
  }
  static HWND Make(DWORD style, RECT r) {
    return CreateWindowExW(0, u"SysMsgTest", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                           nullptr, nullptr, nullptr, nullptr);
  }
  std::vector<HWND> Got(UINT msg) const {
    std::vector<HWND> out;
    for (const auto& s : g_sysSeen)
      if (s.msg == msg) out.push_back(s.hwnd);
    return out;
  }
  HWND a_ = nullptr, b_ = nullptr, child_ = nullptr;
  // As a member it exists before SetUp runs and until after TearDown, so a whole test runs under
  // the same hand-moved clock.
  win32::ManualTickClock clock_;
};

TEST_F(SysMsg, SystemChangesReachEveryTopLevelWindow) {
  const INT index = COLOR_WINDOW;
  const COLORREF teal = RGB(0, 128, 128);
  // The brush is taken before the colour changes. Reading lbColor from the same handle afterwards
  // shows that the brush follows the system colour and need not be fetched again.
  HBRUSH brush = GetSysColorBrush(COLOR_WINDOW);
  ASSERT_TRUE(SetSysColors(1, &index, &teal));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), teal);
  LOGBRUSH lb{};
  ASSERT_EQ(GetObjectW(brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
  EXPECT_EQ(lb.lbColor, teal);
  auto got = Got(WM_SYSCOLORCHANGE);
  // The order in which the windows are told is left open, so both lists are sorted by handle. The
  // comparison still fails if child_ is told or if a window is told twice.
  std::sort(got.begin(), got.end());
  std::vector<HWND> tops{a_, b_};
  std::sort(tops.begin(), tops.end());
  EXPECT_EQ(got, tops);  // top-level windows only, each once

  RECT work{0, 0, 800, 570};
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, SPIF_SENDCHANGE));
  EXPECT_EQ(Got(WM_SETTINGCHANGE).size(), 2u);
  EXPECT_EQ(g_sysSeen.back().wp, static_cast<WPARAM>(SPI_SETWORKAREA));
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETWORKAREA, 0, &work, 0));  // not announced
  EXPECT_EQ(Got(WM_SETTINGCHANGE).size(), 2u);

  win32::SetScreenSize(1280, 1024);
  ASSERT_EQ(Got(WM_DISPLAYCHANGE).size(), 2u);
  EXPECT_EQ(g_sysSeen.back().lp, MAKELPARAM(1280, 1024));
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1280);

  BOOL gradient = FALSE;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETGRADIENTCAPTIONS, 0, &gradient, 0));
  EXPECT_TRUE(gradient);
  ICONMETRICSW im{};
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETICONMETRICS, 0, &im, 0));  // cbSize not set
  im.cbSize = sizeof im;
  EXPECT_TRUE(SystemParametersInfoW(SPI_GETICONMETRICS, 0, &im, 0));
  EXPECT_EQ(im.iHorzSpacing, GetSystemMetrics(SM_CXICONSPACING));
}

TEST_F(SysMsg, ContextMenuKeys) {
  for (auto keys : {std::vector<int>{VK_SHIFT, VK_F10}, std::vector<int>{VK_APPS}}) {
    for (int vk : keys) win32::InjectKey(vk, true);
    // Keys are released in reverse order: Shift down, F10 down, F10 up, Shift up. Shift is thus
    // held for the whole F10 press.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) win32::InjectKey(*it, false);
  }
  win32::PumpUntilIdle();
  // Both ask the focus window for its menu at no point (-1, -1).
  EXPECT_EQ(g_sysSeen, (std::vector<SysSeen>{{a_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(a_), MAKELPARAM(-1, -1)},
                                             {a_, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(a_), MAKELPARAM(-1, -1)}}));
}

TEST_F(SysMsg, WindowIcons) {
  const auto big = reinterpret_cast<HICON>(0x1234), small = reinterpret_cast<HICON>(0x5678);
  EXPECT_EQ(SendMessageW(a_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
  EXPECT_EQ(SendMessageW(a_, WM_GETICON, ICON_SMALL, 0), 0);
  EXPECT_EQ(SendMessageW(a_, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(big));  // falls back
  EXPECT_EQ(SendMessageW(a_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
  // WM_SETICON answers the icon it replaces in that slot, and 0 as the new icon empties it.
  // ICON_SMALL2 then finds the small icon, where before it had only the big one.
  EXPECT_EQ(SendMessageW(a_, WM_SETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));  // the old one back
  EXPECT_EQ(SendMessageW(a_, WM_GETICON, ICON_SMALL2, 0), reinterpret_cast<LRESULT>(small));
}

HHOOK g_llOld = nullptr, g_llNew = nullptr;
bool g_llSwallow = false;

// A hook is a plain function, so it finds its own handle in a global. The Q test ignores w, so
// press and release are both swallowed, but only the press is logged. Returning 1 without
// CallNextHookEx ends the chain here.
LRESULT CALLBACK OlderKeyboardHook(int code, WPARAM w, LPARAM l) {
  const auto* k = reinterpret_cast<const KBDLLHOOKSTRUCT*>(l);
  if (w == WM_KEYDOWN) g_order.push_back("older " + std::to_string(k->vkCode));
  if (g_llSwallow && k->vkCode == 'Q') return 1;
  return CallNextHookEx(g_llOld, code, w, l);
}

// Unhooks itself on its first call, then passes the event on.
LRESULT CALLBACK SelfRemovingHook(int code, WPARAM w, LPARAM l) {
  if (w == WM_KEYDOWN) g_order.push_back("newer");
  // The handle is already removed when it is passed to CallNextHookEx, yet the older hook must
  // still get this event. "newer" therefore appears once, for A, followed by "older 65".
  EXPECT_TRUE(UnhookWindowsHookEx(g_llNew));
  return CallNextHookEx(g_llNew, code, w, l);
}

TEST_F(SysMsg, LowLevelKeyboardHooksSeeKeysFirstAndMayUnhookWhileCalled) {
  // The hook installed last is called first, so the self-removing one must be installed second to
  // stand ahead of the older one.
  g_llOld = SetWindowsHookExW(WH_KEYBOARD_LL, OlderKeyboardHook, nullptr, 0);
  g_llNew = SetWindowsHookExW(WH_KEYBOARD_LL, SelfRemovingHook, nullptr, 0);
  ASSERT_TRUE(g_llOld && g_llNew);
  win32::InjectKey('A', true);
  win32::InjectKey('A', false);
  win32::InjectKey('B', true);
  win32::InjectKey('B', false);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_order, (std::vector<std::string>{"newer", "older 65", "older 66", "window 65", "window 66"}));

  // A hook that returns nonzero keeps the key from every window.
  g_order.clear();
  g_llSwallow = true;
  win32::InjectKey('Q', true);
  win32::InjectKey('Q', false);
  win32::PumpUntilIdle();
  g_llSwallow = false;
  EXPECT_EQ(g_order, (std::vector<std::string>{"older 81"}));
  EXPECT_TRUE(UnhookWindowsHookEx(g_llOld));
  EXPECT_FALSE(UnhookWindowsHookEx(g_llNew));
}

HHOOK g_cwp = nullptr, g_cwpRet = nullptr, g_getMsg = nullptr, g_kbd = nullptr;

LRESULT CALLBACK CallWndHook(int code, WPARAM w, LPARAM l) {
  const auto* c = reinterpret_cast<const CWPSTRUCT*>(l);
  if (c->message == WM_USER) g_order.push_back("before " + std::to_string(c->wParam));
  return CallNextHookEx(g_cwp, code, w, l);
}
LRESULT CALLBACK CallWndRetHook(int code, WPARAM w, LPARAM l) {
  const auto* c = reinterpret_cast<const CWPRETSTRUCT*>(l);
  if (c->message == WM_USER) g_order.push_back("after " + std::to_string(c->lResult));
  return CallNextHookEx(g_cwpRet, code, w, l);
}
LRESULT CALLBACK GetMessageHook(int code, WPARAM w, LPARAM l) {
  auto* m = reinterpret_cast<MSG*>(l);
  // Only the key press is rewritten. X is 88 and Y is 89, so the window reports "window 89".
  if (m->message == WM_KEYDOWN && m->wParam == 'X') m->wParam = 'Y';  // the hook may change it
  return CallNextHookEx(g_getMsg, code, w, l);
}
LRESULT CALLBACK KeyboardHook(int code, WPARAM w, LPARAM l) {
  // w is the virtual key for press and release alike, so neither of them reaches the window.
  if (code == HC_ACTION && w == 'Z') return 1;  // discarded
  return CallNextHookEx(g_kbd, code, w, l);
}

TEST_F(SysMsg, WindowProcedureAndRetrievalHooks) {
  g_cwp = SetWindowsHookExW(WH_CALLWNDPROC, CallWndHook, nullptr, GetWindowThreadProcessId(a_, nullptr));
  g_cwpRet = SetWindowsHookExW(WH_CALLWNDPROCRET, CallWndRetHook, nullptr, 0);
  g_getMsg = SetWindowsHookExW(WH_GETMESSAGE, GetMessageHook, nullptr, 0);
  g_kbd = SetWindowsHookExW(WH_KEYBOARD, KeyboardHook, nullptr, 0);
  // A message sent within one thread runs at once, without a pump: the first hook sees wParam 21,
  // the procedure doubles it, and the second hook sees lResult 42.
  EXPECT_EQ(SendMessageW(a_, WM_USER, 21, 0), 42);
  for (int vk : {'X', 'Z', 'C'}) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
  }
  win32::PumpUntilIdle();
  EXPECT_EQ(g_order, (std::vector<std::string>{"before 21", "proc", "after 42", "window 89", "window 67"}));
  for (HHOOK h : {g_cwp, g_cwpRet, g_getMsg, g_kbd}) EXPECT_TRUE(UnhookWindowsHookEx(h));
}

TEST_F(SysMsg, LastInputFollowsInputOnly) {
  LASTINPUTINFO li{};
  EXPECT_FALSE(GetLastInputInfo(&li));  // cbSize not set
  li.cbSize = sizeof li;
  clock_.Advance(500);
  win32::InjectKey('A', true);
  // The time is read before any pump, so it must be stamped at injection and not at delivery.
  ASSERT_TRUE(GetLastInputInfo(&li));
  const DWORD keyTime = li.dwTime;
  EXPECT_EQ(keyTime, static_cast<DWORD>(clock_.Now()));
  clock_.Advance(1000);
  // The clock has moved on by 1000, but posted and sent messages are not input, so the stamp must
  // stay where the key left it.
  PostMessageW(a_, WM_USER, 1, 0);
  SendMessageW(a_, WM_USER, 1, 0);
  win32::PumpUntilIdle();
  ASSERT_TRUE(GetLastInputInfo(&li));
  EXPECT_EQ(li.dwTime, keyTime);
  win32::InjectMouseMove({50, 50});
  ASSERT_TRUE(GetLastInputInfo(&li));
  EXPECT_EQ(li.dwTime, keyTime + 1000);
  win32::InjectKey('A', false);
  win32::PumpUntilIdle();
}

TEST_F(SysMsg, HoverAndLeaveOnTheTickClock) {
  win32::InjectMouseMove({100, 100});
  win32::PumpUntilIdle();
  // HOVER_DEFAULT takes the system's hover time. The steps below pin it down: 300 after the
  // restart gives no hover, 300 + 100 = 400 does. Without the restart, the 300 + 300 = 600 passed
  // by then would already have reported one.
  TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, a_, HOVER_DEFAULT};
  ASSERT_TRUE(TrackMouseEvent(&t));
  clock_.Advance(300);
  win32::PumpUntilIdle();
  win32::InjectMouseMove({130, 100});  // out of the hover rectangle: the time starts again
  clock_.Advance(300);
  win32::PumpUntilIdle();
  EXPECT_TRUE(Got(WM_MOUSEHOVER).empty());
  clock_.Advance(100);
  win32::PumpUntilIdle();
  ASSERT_EQ(Got(WM_MOUSEHOVER), std::vector<HWND>{a_});
  EXPECT_EQ(g_sysSeen.back().lp, MAKELPARAM(130 - 10, 100 - 10));  // client coordinates (no frame)
  // The hover is reported once; the leave is still tracked.
  clock_.Advance(1000);
  win32::PumpUntilIdle();
  EXPECT_EQ(Got(WM_MOUSEHOVER).size(), 1u);
  win32::InjectMouseMove({350, 100});  // over the other window
  win32::PumpUntilIdle();
  EXPECT_EQ(Got(WM_MOUSELEAVE), std::vector<HWND>{a_});
  // Asked for while the pointer is elsewhere, the leave comes at once.
  ASSERT_TRUE(TrackMouseEvent(&t));
  win32::PumpUntilIdle();
  EXPECT_EQ(Got(WM_MOUSELEAVE).size(), 2u);
}

}  // namespace
