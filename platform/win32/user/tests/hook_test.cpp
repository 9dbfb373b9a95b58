// Window hooks: the creation hook sees a new window before its first message and can refuse it;
// the message filter hook gets a modal dialog loop's messages before the dialog does.
#include "win32/hook.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/dialog.h"
#include "win32/message.h"
#include "win32/thread.h"
#include "win32/window.h"

namespace {

std::vector<UINT> g_hookLog;
HHOOK g_cbt = nullptr;
bool g_refuse = false;

LRESULT CALLBACK HookTestProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_NCCREATE || m == WM_CREATE) g_hookLog.push_back(m);
  return DefWindowProcW(h, m, w, l);
}

LRESULT CALLBACK HookTestCbt(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_CREATEWND) {
    g_hookLog.push_back(0xC0DE);
    // The window exists already: its procedure can be replaced before any message.
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(w)));
    EXPECT_NE(reinterpret_cast<CBT_CREATEWND*>(l)->lpcs, nullptr);
    if (g_refuse) return 1;
  }
  return CallNextHookEx(g_cbt, code, w, l);
}

TEST(WindowHooks, CreationHookRunsFirstAndMayRefuse) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = HookTestProc;
  wc.lpszClassName = u"HookTestClass";
  ASSERT_NE(RegisterClassW(&wc), 0);
  g_cbt = SetWindowsHookExW(WH_CBT, HookTestCbt, nullptr, 0);
  ASSERT_NE(g_cbt, nullptr);
  g_hookLog.clear();
  HWND h = CreateWindowExW(0, u"HookTestClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(g_hookLog, (std::vector<UINT>{0xC0DE, WM_NCCREATE, WM_CREATE}));
  DestroyWindow(h);

  g_refuse = true;
  g_hookLog.clear();
  EXPECT_EQ(CreateWindowExW(0, u"HookTestClass", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(g_hookLog, (std::vector<UINT>{0xC0DE}));
  g_refuse = false;
  EXPECT_TRUE(UnhookWindowsHookEx(g_cbt));
  EXPECT_FALSE(UnhookWindowsHookEx(g_cbt));
  EXPECT_EQ(SetWindowsHookExW(99, HookTestCbt, nullptr, 0), nullptr);
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD_LL, HookTestCbt, nullptr, GetCurrentThreadId()), nullptr);  // global only
  UnregisterClassW(u"HookTestClass", nullptr);
}

HHOOK g_filter = nullptr;
int g_filtered = 0;

LRESULT CALLBACK HookTestFilter(int code, WPARAM w, LPARAM l) {
  auto* msg = reinterpret_cast<MSG*>(l);
  if (code == static_cast<int>(MSGF_DIALOGBOX) && msg->message == WM_APP + 1) {
    ++g_filtered;
    EndDialog(msg->hwnd, 33);  // taken: the dialog itself never sees it
    return TRUE;
  }
  return CallNextHookEx(g_filter, code, w, l);
}

INT_PTR CALLBACK HookTestDlgProc(HWND d, UINT m, WPARAM, LPARAM) {
  if (m == WM_INITDIALOG) {
    PostMessageW(d, WM_APP + 1, 0, 0);
    return TRUE;
  }
  if (m == WM_APP + 1) EndDialog(d, 44);
  return FALSE;
}

TEST(WindowHooks, MessageFilterSeesTheModalLoopsMessagesFirst) {
  // An empty DIALOG template: style, extended style, no items, position and size, no menu,
  // default class, no title.
  alignas(4) WORD tmpl[] = {LOWORD(WS_POPUP), HIWORD(WS_POPUP), 0, 0, 0, 0, 0, 100, 50, 0, 0, 0};
  g_filter = SetWindowsHookExW(WH_MSGFILTER, HookTestFilter, nullptr, 0);
  ASSERT_NE(g_filter, nullptr);
  g_filtered = 0;
  EXPECT_EQ(DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATE>(tmpl), nullptr, HookTestDlgProc, 0), 33);
  EXPECT_EQ(g_filtered, 1);
  UnhookWindowsHookEx(g_filter);
}

}  // namespace
