// A top-level host window for control tests: a frameless popup at the screen origin (so client,
// window and screen coordinates agree) that records the scroll messages and notifications its
// children send, and lets a test answer WM_NOTIFY.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <vector>

#include "win32/commctrl.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_text.h"
#include "win32/gdi_objects.h"
#include "win32/rect.h"
#include "win32/imagelist.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"

namespace ctltest {

struct Event {
  UINT msg;       // WM_HSCROLL, WM_VSCROLL (0x114/0x115), WM_NOTIFY or WM_COMMAND
  int code;       // scroll code, notification code or command code
  int pos;        // high word of a scroll message
  HWND from;
  bool operator==(const Event&) const = default;
};

inline bool SameRect(RECT a, RECT b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

inline std::vector<Event>& Events() {
  static std::vector<Event> e;
  return e;
}
// Answers WM_NOTIFY when set (after recording it).
inline std::function<LRESULT(NMHDR*)>& NotifyAnswer() {
  static std::function<LRESULT(NMHDR*)> f;
  return f;
}

inline LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case 0x0114:
    case 0x0115:
      Events().push_back({m, LOWORD(w), static_cast<short>(HIWORD(w)), reinterpret_cast<HWND>(l)});
      return 0;
    case WM_NOTIFY: {
      auto* n = reinterpret_cast<NMHDR*>(l);
      Events().push_back({m, static_cast<int>(n->code), 0, n->hwndFrom});
      return NotifyAnswer() ? NotifyAnswer()(n) : 0;
    }
    case 0x002B: {  // WM_DRAWITEM: item id and data (laid out as DRAWITEMSTRUCT)
      struct Dis { UINT type, id, item, action, state; HWND from; HDC dc; RECT r; ULONG_PTR data; };
      const auto* d = reinterpret_cast<const Dis*>(l);
      Events().push_back({m, static_cast<int>(d->item), static_cast<int>(d->data), d->from});
      return TRUE;
    }
    case WM_COMMAND:
      Events().push_back({m, HIWORD(w), 0, reinterpret_cast<HWND>(l)});
      return 0;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

// A table of documented behaviour: each row starts a fresh control (its style, then setup),
// sends one message or makes one gesture (act), and checks the value it returns, the state
// after it as the answers to messages, and the events the host heard (notification, command
// and scroll codes), in order. A row whose `what` starts with "choice:" is behaviour the
// documentation leaves open and we chose.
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
  std::vector<UINT> codes;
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

class HostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    Events().clear();
    NotifyAnswer() = nullptr;
    const INITCOMMONCONTROLSEX icc{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES | ICC_DATE_CLASSES};
    ASSERT_TRUE(InitCommonControlsEx(&icc));
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = HostProc;
    wc.lpszClassName = u"CtlTestHost";
    RegisterClassExW(&wc);
    // A plain window holding a text, standing in for the edit or static a control is paired with.
    wc.lpfnWndProc = DefWindowProcW;
    wc.lpszClassName = u"BuddyStandIn";
    RegisterClassExW(&wc);
    host_ = CreateWindowExW(0, u"CtlTestHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    DestroyWindow(host_);
    UnregisterClassW(u"CtlTestHost", nullptr);
    UnregisterClassW(u"BuddyStandIn", nullptr);
    NotifyAnswer() = nullptr;
    win32::PumpUntilIdle();
    win32::ResetInputState();
  }
  HWND Child(const char16_t* cls, DWORD style, RECT r, int id = 100, const char16_t* text = u"") {
    HWND h = CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, host_, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                             nullptr);
    EXPECT_NE(h, nullptr);
    return h;
  }
  static void Press(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(0, true, p));
    win32::PumpUntilIdle();
  }
  static void Release(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(0, false, p));
    win32::PumpUntilIdle();
  }
  static void Click(POINT p) {
    Press(p);
    Release(p);
  }
  static void MoveTo(POINT p) {
    ASSERT_TRUE(win32::InjectMouseMove(p));
    win32::PumpUntilIdle();
  }
  static void Key(int vk) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    win32::PumpUntilIdle();
  }
  // Events reduced to their codes.
  static std::vector<int> Codes() {
    std::vector<int> c;
    for (auto& e : Events()) c.push_back(e.code);
    return c;
  }
  // Whether the backing bitmap shows a pixel darker than mid grey inside r (host coordinates).
  bool DarkIn(RECT r) const {
    const win32::ScopedGetDC dc(host_);
    bool dark = false;
    for (int y = r.top; y < r.bottom && !dark; ++y)
      for (int x = r.left; x < r.right && !dark; ++x) {
        const COLORREF c = GetPixel(dc.get(), x, y);
        dark = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 3 * 100;
      }
    return dark;
  }
  COLORREF PixelAt(int x, int y) const {
    const COLORREF c = GetPixel(win32::ScopedGetDC(host_).get(), x, y);
    return c;
  }
  // Fixed metrics: a 16-pixel font whose characters are 8 pixels wide, so that layouts follow
  // from the text lengths alone.
  HFONT FixedFont() {
    if (!fixedFont_) {
      oldFixed_ = SetFixedFontMetrics(true);
      fixedFont_.reset(CreateFontW(-16, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, u"Arial"));
    }
    return fixedFont_.get();
  }
  void UseFixedFont(HWND h) { SendMessageW(h, 0x0030 /*WM_SETFONT*/, reinterpret_cast<WPARAM>(FixedFont()), TRUE); }
  ~HostTest() override {
    if (fixedFont_) {
      fixedFont_.reset();
      SetFixedFontMetrics(oldFixed_);
    }
  }
  // Runs each row on a control made by make(style), destroyed after the row.
  // keep, when given, picks the codes the rows speak of (drawing and display-text requests are
  // noise to most of them).
  static void CheckTable(std::span<const Behaviour> rows, const std::function<HWND(DWORD)>& make,
                         const std::function<bool(UINT)>& keep = nullptr) {
    for (const Behaviour& b : rows) {
      SCOPED_TRACE(b.what);
      HWND h = make(b.style);
      ASSERT_NE(h, nullptr);
      if (b.setup) b.setup(h);
      win32::PumpUntilIdle();
      Events().clear();
      EXPECT_EQ(b.act(h), b.result);
      win32::PumpUntilIdle();
      for (const Ask& a : b.after)
        EXPECT_EQ(SendMessageW(h, a.msg, a.w, a.l), a.want) << "asking " << a.msg << " " << a.w;
      std::vector<UINT> codes;
      for (int c : Codes())
        if (!keep || keep(static_cast<UINT>(c))) codes.push_back(static_cast<UINT>(c));
      EXPECT_EQ(codes, b.codes);
      DestroyWindow(h);
      win32::PumpUntilIdle();
      Events().clear();
    }
  }
  HWND host_ = nullptr;
  win32::ScopedGdiObject fixedFont_;
  bool oldFixed_ = false;
};

}  // namespace ctltest
