// A parent window that records what its controls tell it, and user input for control tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "win32/clipboard.h"
#include "win32/controls.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_text.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace ctltest {

struct Note {
  UINT msg;  // WM_COMMAND (code is the notification) or WM_CTLCOLOR*
  WORD code;
  bool operator==(const Note&) const = default;
};

inline std::vector<Note> g_notes;
// Owner-draw and compare answers, set by a test.
inline std::function<LRESULT(UINT, WPARAM, LPARAM)> g_ownerHook;
// Called for each WM_COMMAND after it is recorded.
inline std::function<void(WPARAM, LPARAM)> g_commandHook;

inline LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_COMMAND:
      g_notes.push_back({m, HIWORD(w)});
      if (g_commandHook) g_commandHook(w, l);
      return 0;
    case WM_NOTIFY:
      g_notes.push_back({m, LOWORD(reinterpret_cast<const NMHDR*>(l)->code)});
      return 0;
    case WM_CTLCOLOREDIT: case WM_CTLCOLORSTATIC: case WM_CTLCOLORLISTBOX:
      g_notes.push_back({m, 0});
      return 0;
    case WM_DRAWITEM: case WM_MEASUREITEM: case WM_COMPAREITEM: case WM_DELETEITEM:
    case WM_VKEYTOITEM: case WM_CHARTOITEM:
      if (g_ownerHook) return g_ownerHook(m, w, l);
      return m == WM_VKEYTOITEM || m == WM_CHARTOITEM ? -1 : 0;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

// Only the notifications (WM_COMMAND codes), in order.
inline std::vector<WORD> Codes() {
  std::vector<WORD> v;
  for (auto& n : g_notes)
    if (n.msg == WM_COMMAND) v.push_back(n.code);
  return v;
}

// A table of documented behaviour: each row starts a fresh control (its style, then setup),
// sends one message or makes one gesture (act), and checks the value it returns, the state
// after it as the answers to messages, and the notifications it sent, in order. A row whose
// `what` starts with "choice:" is behaviour the documentation leaves open and we chose.
using Act = std::function<LRESULT(HWND)>;
struct Ask {
  UINT msg;
  WPARAM w;
  LPARAM l;
  LRESULT want;
};
struct Behaviour {
  const char* what;
  DWORD style;
  Act setup;  // may be empty
  Act act;
  LRESULT result;
  std::vector<Ask> after;
  std::vector<WORD> codes;  // WM_COMMAND codes (or WM_NOTIFY codes) in order
};

inline Act Send(UINT m, WPARAM w = 0, LPARAM l = 0) {
  return [=](HWND h) { return SendMessageW(h, m, w, l); };
}
// Several acts in turn; the last one's value.
inline Act Then(std::vector<Act> acts) {
  return [acts = std::move(acts)](HWND h) {
    LRESULT r = 0;
    for (const auto& a : acts) r = a(h);
    return r;
  };
}

class ControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    win32::ResetClipboard();
    fixedWas_ = SetFixedFontMetrics(true);
    g_notes.clear();
    g_ownerHook = nullptr;
    g_commandHook = nullptr;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"CtlHost";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    host_ = CreateWindowExW(0, u"CtlHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                            nullptr, nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
    SetForegroundWindow(host_);
    win32::PumpUntilIdle();
  }
  void TearDown() override {
    DestroyWindow(host_);
    UnregisterClassW(u"CtlHost", nullptr);
    win32::PumpUntilIdle();
    g_ownerHook = nullptr;
    g_commandHook = nullptr;
    win32::ResetClipboard();
    win32::ResetInputState();
    SetFixedFontMetrics(fixedWas_);
  }
  HWND Child(const char16_t* cls, DWORD style, RECT r, const char16_t* text = u"", int id = 100) {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top,
                             r.right - r.left, r.bottom - r.top, host_,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    win32::PumpUntilIdle();
    return h;
  }
  static void Key(int vk, bool down) {
    win32::InjectKey(vk, down);
    win32::PumpUntilIdle();
  }
  // A key with modifiers held: "^" Ctrl, "+" Shift, "%" Alt.
  static void Press(int vk, const char* mods = "") {
    std::string m(mods);
    auto hold = [&](bool down) {
      if (m.find('^') != std::string::npos) win32::InjectKey(VK_CONTROL, down);
      if (m.find('+') != std::string::npos) win32::InjectKey(VK_SHIFT, down);
      if (m.find('%') != std::string::npos) win32::InjectKey(VK_MENU, down);
    };
    hold(true);
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    hold(false);
    win32::PumpUntilIdle();
  }
  // Letters, digits and spaces as typed on the keyboard.
  static void Type(std::u16string_view s) {
    for (char16_t c : s) {
      if (c >= u'a' && c <= u'z') Press('A' + (c - u'a'));
      else if (c >= u'A' && c <= u'Z') Press(c, "+");
      else if (c >= u'0' && c <= u'9') Press(c);
      else if (c == u' ') Press(VK_SPACE);
      else ADD_FAILURE() << "cannot type " << static_cast<int>(c);
    }
  }
  static POINT OnScreen(HWND h, int x, int y) {
    POINT p{x, y};
    ClientToScreen(h, &p);
    return p;
  }
  static void Click(HWND h, int x, int y, bool shift = false) {
    if (shift) win32::InjectKey(VK_SHIFT, true);
    win32::InjectMouseButton(0, true, OnScreen(h, x, y));
    win32::InjectMouseButton(0, false, OnScreen(h, x, y));
    if (shift) win32::InjectKey(VK_SHIFT, false);
    win32::PumpUntilIdle();
  }
  static void Drag(HWND h, POINT from, POINT to) {
    win32::InjectMouseButton(0, true, OnScreen(h, from.x, from.y));
    win32::InjectMouseMove(OnScreen(h, to.x, to.y));
    win32::InjectMouseButton(0, false, OnScreen(h, to.x, to.y));
    win32::PumpUntilIdle();
  }
  static std::u16string Text(HWND h) {
    std::u16string s(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, u'\0');
    s.resize(static_cast<std::size_t>(GetWindowTextW(h, s.data(), static_cast<int>(s.size()))));
    return s;
  }
  static COLORREF PixelOf(HWND h, int x, int y) {
    COLORREF c = GetPixel(win32::ScopedGetDC(h, GetDCEx(h, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE)).get(), x, y);
    return c;
  }
  // Pixels inside r darker than mid grey (text drawn there).
  static int DarkPixels(HWND h, RECT r) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        const COLORREF c = PixelOf(h, x, y);
        if ((c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 0x60) ++n;
      }
    return n;
  }
  static int PixelsOf(HWND h, RECT r, COLORREF color) {
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) n += PixelOf(h, x, y) == color;
    return n;
  }
  // Runs each row on a control made by make(style), destroyed after the row.
  void CheckTable(std::span<const Behaviour> rows, const std::function<HWND(DWORD)>& make) {
    for (const Behaviour& b : rows) {
      SCOPED_TRACE(b.what);
      HWND h = make(b.style);
      ASSERT_NE(h, nullptr);
      if (b.setup) b.setup(h);
      win32::PumpUntilIdle();
      g_notes.clear();
      EXPECT_EQ(b.act(h), b.result);
      win32::PumpUntilIdle();
      for (const Ask& a : b.after)
        EXPECT_EQ(SendMessageW(h, a.msg, a.w, a.l), a.want) << "asking " << a.msg << " " << a.w;
      std::vector<WORD> codes;
      for (auto& n : g_notes)
        if (n.msg == WM_COMMAND || n.msg == WM_NOTIFY) codes.push_back(n.code);
      EXPECT_EQ(codes, b.codes);
      DestroyWindow(h);
      win32::PumpUntilIdle();
      g_notes.clear();
    }
  }
  HWND host_{};
  bool fixedWas_ = false;
};

}  // namespace ctltest
