// What the dialog and control tests share: a parent that records the notifications of its
// controls, a small edit-like stand-in class, and input helpers that drive the injection API
// and pump the way a modeless dialog's message loop does (through IsDialogMessage).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "win32/button.h"
#include "win32/dialog.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/modal.h"
#include "win32/paint.h"
#include "win32/rect.h"
#include "win32/static.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/wingdi.h"
#include "win32/scoped_window_dc.h"

namespace dlgtest {

// A notification a parent heard: WM_COMMAND (id, code) or WM_DRAWITEM (id, item state).
struct Heard {
  UINT msg;
  int id;
  UINT code;
  bool operator==(const Heard&) const = default;
};

inline std::vector<Heard>& HeardLog() {
  static std::vector<Heard> log;
  return log;
}

inline LRESULT CALLBACK RecordingParentProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_COMMAND) HeardLog().push_back({m, LOWORD(w), HIWORD(w)});
  if (m == WM_ENTERIDLE) {
    // A parent told to end the dialog that keeps it waiting does so once the dialog is idle.
    HeardLog().push_back({m, 0, static_cast<UINT>(w)});
    if (const LONG_PTR end = GetWindowLongPtrW(h, GWLP_USERDATA)) EndDialog(reinterpret_cast<HWND>(l), end);
    return 0;
  }
  if (m >= WM_CTLCOLORMSGBOX && m <= WM_CTLCOLORSTATIC) {
    // A parent that paints its controls' backgrounds with the brush kept in its "CtlBrush".
    if (HANDLE b = GetPropW(h, u"CtlBrush")) return reinterpret_cast<LRESULT>(b);
  }
  if (m == WM_DRAWITEM) {
    const auto* dis = reinterpret_cast<const DRAWITEMSTRUCT*>(l);
    HeardLog().push_back({m, static_cast<int>(dis->CtlID), dis->itemState});
    FillRect(dis->hDC, &dis->rcItem, GetSysColorBrush(COLOR_HIGHLIGHT));
    return TRUE;
  }
  return DefWindowProcW(h, m, w, l);
}

// Edit-like stand-in: takes characters, selects all on EM_SETSEL(0, -1), focuses on a click.
// GWLP_USERDATA counts the select-all requests.
inline LRESULT CALLBACK StandInEditProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_GETDLGCODE:
      return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case 0x00B1:  // EM_SETSEL
      if (w == 0 && l == -1) SetWindowLongPtrW(h, GWLP_USERDATA, GetWindowLongPtrW(h, GWLP_USERDATA) + 1);
      return 0;
    case WM_CHAR: {
      WCHAR buf[256];
      int n = GetWindowTextW(h, buf, 255);
      if (n < 254) {
        buf[n] = static_cast<WCHAR>(w);
        buf[n + 1] = 0;
        SetWindowTextW(h, buf);
      }
      return 0;
    }
    case WM_LBUTTONDOWN:
      SetFocus(h);
      return 0;
    case WM_SETTEXT:
      InvalidateRect(h, nullptr, TRUE);
      return DefWindowProcW(h, m, w, l);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(h, &ps);
      RECT r;
      GetClientRect(h, &r);
      FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
      WCHAR buf[256];
      const int n = GetWindowTextW(h, buf, 256);
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, buf, n, &r, DT_SINGLELINE | DT_LEFT | DT_VCENTER);
      EndPaint(h, &ps);
      return 0;
    }
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

class DialogFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_ = std::make_unique<win32::ManualTickClock>();
    win32::ResetInputState();
    (void)win32::TakeBeeps();
    HeardLog().clear();
    for (auto [name, proc] : {std::pair{u"RecordingParent", &RecordingParentProc},
                              std::pair{u"StandInEdit", &StandInEditProc}}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.style = CS_DBLCLKS;
      wc.lpfnWndProc = proc;
      wc.lpszClassName = name;
      wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<LONG_PTR>(COLOR_BTNFACE + 1));
      ASSERT_NE(RegisterClassExW(&wc), 0);
    }
  }
  void TearDown() override {
    win32::SetModalDialogHook({});
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    win32::PumpUntilIdle();
    UnregisterClassW(u"RecordingParent", nullptr);
    UnregisterClassW(u"StandInEdit", nullptr);
    win32::ResetInputState();
    clock_.reset();
  }

  HWND MakeParent(int x = 50, int y = 50, int cx = 400, int cy = 300) {
    HWND h = CreateWindowExW(0, u"RecordingParent", u"Parent", WS_OVERLAPPEDWINDOW | WS_VISIBLE, x,
                             y, cx, cy, nullptr, nullptr, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    made_.push_back(h);
    return h;
  }
  HWND Keep(HWND h) {
    made_.push_back(h);
    return h;
  }

  // Pumps as a modeless dialog's loop does.
  static void Pump(HWND dlg) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      if (dlg && IsWindow(dlg) && IsDialogMessageW(dlg, &m)) continue;
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
  }
  static void Key(int vk, HWND dlg = nullptr) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    Pump(dlg);
  }
  static void Chord(int modifier, int vk, HWND dlg = nullptr) {
    win32::InjectKey(modifier, true);
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
    win32::InjectKey(modifier, false);
    Pump(dlg);
  }
  static POINT CentreOf(HWND h) {
    RECT r;
    GetWindowRect(h, &r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  static void Click(POINT at, HWND dlg = nullptr) {
    win32::InjectMouseButton(0, true, at);
    win32::InjectMouseButton(0, false, at);
    Pump(dlg);
  }

  std::vector<HWND> made_;
  std::unique_ptr<win32::ManualTickClock> clock_;  // double-clicks by the test's time only
};

// Counts dark (text-like) pixels in part (client coordinates of the control) of what the
// control shows, read from the backing bitmap of its top-level window.
inline int DarkPixelsIn(HWND control, RECT part) {
  HWND top = GetAncestor(control, GA_ROOT);
  POINT o{part.left, part.top};
  MapWindowPoints(control, top, &o, 1);
  const win32::ScopedGetDC dc(top, GetDCEx(top, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE));
  int dark = 0;
  for (int y = 0; y < part.bottom - part.top; ++y)
    for (int x = 0; x < part.right - part.left; ++x) {
      const COLORREF c = GetPixel(dc.get(), o.x + x, o.y + y);
      if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 200) ++dark;
    }
  return dark;
}

// A pixel of the window's client area as shown.
inline COLORREF ShownPixelOf(HWND h, int x, int y) {
  const COLORREF c = GetPixel(win32::ScopedGetDC(h, GetDCEx(h, nullptr, DCX_CACHE | DCX_LOCKWINDOWUPDATE)).get(), x, y);
  return c;
}

// The client rectangle shrunk by inset on every side.
inline RECT InnerRect(HWND h, int inset) {
  RECT r;
  GetClientRect(h, &r);
  InflateRect(&r, -inset, -inset);
  return r;
}

}  // namespace dlgtest
