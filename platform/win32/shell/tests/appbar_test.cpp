// Application bars docked to the screen edges: the work area they leave, the notices they get
// when another bar moves, one auto-hide bar per edge, and the task bar window.
#include <gtest/gtest.h>

#include <vector>

#include "ui_driver/driver.h"
#include "ui_driver/shell.h"
#include "win32/message.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"

namespace appbar_test {

constexpr UINT kBarMessage = WM_APP + 2;

std::vector<std::pair<HWND, WPARAM>>* g_barNotices = nullptr;

LRESULT CALLBACK BarWindowProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == kBarMessage) {
    g_barNotices->push_back({h, w});
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

std::vector<LONG> Sides(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

class AppBar : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetScreenModel();  // 1024 x 768, task bar 30 pixels at the bottom
    g_barNotices = &notices_;
    WNDCLASSW wc{};
    wc.lpfnWndProc = BarWindowProc;
    wc.lpszClassName = u"AppBarTestWindow";
    RegisterClassW(&wc);
  }
  void TearDown() override {
    for (HWND h : windows_) DestroyWindow(h);
    g_barNotices = nullptr;
    win32::ResetScreenModel();
  }
  HWND NewBar() {
    HWND h = CreateWindowExW(WS_EX_TOOLWINDOW, u"AppBarTestWindow", u"bar", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                             nullptr, nullptr);
    windows_.push_back(h);
    APPBARDATA abd = Data(h);
    EXPECT_TRUE(SHAppBarMessage(ABM_NEW, &abd));
    return h;
  }
  static APPBARDATA Data(HWND h, UINT edge = ABE_TOP, RECT rc = {}) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    abd.hWnd = h;
    abd.uCallbackMessage = kBarMessage;
    abd.uEdge = edge;
    abd.rc = rc;
    return abd;
  }
  // Docks as a bar does: the whole edge proposed, the shell's answer kept with the bar's
  // thickness from the answered side, then placed.
  static RECT Dock(HWND h, UINT edge, int thickness) {
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    APPBARDATA abd = Data(h, edge, RECT{0, 0, cx, cy});
    EXPECT_TRUE(SHAppBarMessage(ABM_QUERYPOS, &abd));
    switch (edge) {
      case ABE_TOP: abd.rc.bottom = abd.rc.top + thickness; break;
      case ABE_LEFT: abd.rc.right = abd.rc.left + thickness; break;
      case ABE_RIGHT: abd.rc.left = abd.rc.right - thickness; break;
      default: abd.rc.top = abd.rc.bottom - thickness; break;
    }
    EXPECT_TRUE(SHAppBarMessage(ABM_SETPOS, &abd));
    return abd.rc;
  }

  std::vector<std::pair<HWND, WPARAM>> notices_;
  std::vector<HWND> windows_;
  ui::Driver driver_;
  ui::Shell shell_{driver_};
};

TEST_F(AppBar, BarsOnTopAndLeftShrinkTheWorkAreaAndNotifyEachOther) {
  EXPECT_EQ(Sides(ui::Shell::WorkArea()), (std::vector<LONG>{0, 0, 1024, 738}));
  HWND top = NewBar();
  HWND left = NewBar();
  EXPECT_EQ(Sides(Dock(top, ABE_TOP, 40)), (std::vector<LONG>{0, 0, 1024, 40}));
  // The left bar keeps clear of the top bar and of the task bar.
  EXPECT_EQ(Sides(Dock(left, ABE_LEFT, 50)), (std::vector<LONG>{0, 40, 50, 738}));
  EXPECT_EQ(Sides(ui::Shell::WorkArea()), (std::vector<LONG>{50, 40, 1024, 738}));
  driver_.Pump();
  EXPECT_EQ(notices_, (std::vector<std::pair<HWND, WPARAM>>{{left, ABN_POSCHANGED}, {top, ABN_POSCHANGED}}));

  // The top bar grows: the other bar hears of it, and the same place again says nothing.
  notices_.clear();
  EXPECT_EQ(Sides(Dock(top, ABE_TOP, 60)), (std::vector<LONG>{0, 0, 1024, 60}));
  Dock(top, ABE_TOP, 60);
  driver_.Pump();
  EXPECT_EQ(notices_, (std::vector<std::pair<HWND, WPARAM>>{{left, ABN_POSCHANGED}}));
  EXPECT_EQ(Sides(Dock(left, ABE_LEFT, 50)), (std::vector<LONG>{0, 60, 50, 738}));
  EXPECT_EQ(Sides(ui::Shell::WorkArea()), (std::vector<LONG>{50, 60, 1024, 738}));

  // Removed bars give their strips back.
  APPBARDATA abd = Data(top);
  EXPECT_TRUE(SHAppBarMessage(ABM_REMOVE, &abd));
  EXPECT_EQ(Sides(ui::Shell::WorkArea()), (std::vector<LONG>{50, 0, 1024, 738}));
  abd = Data(left);
  EXPECT_TRUE(SHAppBarMessage(ABM_REMOVE, &abd));
  EXPECT_EQ(Sides(ui::Shell::WorkArea()), (std::vector<LONG>{0, 0, 1024, 738}));
  EXPECT_TRUE(shell_.AppBars().empty());
}

TEST_F(AppBar, OneAutoHideBarPerEdge) {
  HWND first = NewBar();
  HWND second = NewBar();
  APPBARDATA abd = Data(first, ABE_LEFT);
  abd.lParam = TRUE;
  EXPECT_TRUE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));
  abd.hWnd = second;
  EXPECT_FALSE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));  // the edge has one
  EXPECT_EQ(reinterpret_cast<HWND>(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &abd)), first);
  abd.uEdge = ABE_RIGHT;
  EXPECT_TRUE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));
  EXPECT_EQ(reinterpret_cast<HWND>(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &abd)), second);

  // Only the holder lets the edge go; then another may take it.
  abd = Data(second, ABE_LEFT);
  abd.lParam = FALSE;
  EXPECT_FALSE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));
  abd.hWnd = first;
  EXPECT_TRUE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));
  EXPECT_EQ(SHAppBarMessage(ABM_GETAUTOHIDEBAR, &abd), 0u);
  abd = Data(second, ABE_LEFT);
  abd.lParam = TRUE;
  EXPECT_TRUE(SHAppBarMessage(ABM_SETAUTOHIDEBAR, &abd));  // free again
}

TEST_F(AppBar, TaskbarIsAWindowOnTheScreenAndStateChangesReachBars) {
  APPBARDATA abd = Data(nullptr);
  ASSERT_TRUE(SHAppBarMessage(ABM_GETTASKBARPOS, &abd));
  EXPECT_EQ(Sides(abd.rc), (std::vector<LONG>{0, 738, 1024, 768}));
  EXPECT_EQ(abd.uEdge, ABE_BOTTOM);
  EXPECT_EQ(abd.hWnd, FindWindowW(u"Shell_TrayWnd", nullptr));
  EXPECT_EQ(driver_.TopLevelByClass(u"Shell_TrayWnd"), abd.hWnd);

  HWND bar = NewBar();
  EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &abd), ABS_ALWAYSONTOP);
  abd.lParam = ABS_AUTOHIDE | ABS_ALWAYSONTOP;
  EXPECT_TRUE(SHAppBarMessage(ABM_SETSTATE, &abd));
  EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &abd), ABS_AUTOHIDE | ABS_ALWAYSONTOP);
  driver_.Pump();
  EXPECT_EQ(notices_, (std::vector<std::pair<HWND, WPARAM>>{{bar, ABN_STATECHANGE}}));

  // A second ABM_NEW of the same window, or of no window, is refused.
  abd = Data(bar);
  EXPECT_FALSE(SHAppBarMessage(ABM_NEW, &abd));
  abd.hWnd = nullptr;
  EXPECT_FALSE(SHAppBarMessage(ABM_NEW, &abd));
  abd.cbSize = 8;
  EXPECT_EQ(SHAppBarMessage(ABM_GETSTATE, &abd), 0u);
}

}  // namespace appbar_test
