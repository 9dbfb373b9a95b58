// The driver's pointer gestures: moving and sizing a frame by its caption and borders, hover and
// leave, the wheel, deactivation, and a drag that holds still before it moves and drops on
// another window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "ui_driver/driver.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/sysmsg.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// Runs scripted pointer gestures against two windows and compares what their window procedure
// recorded with the expected sequence. GestureProc appends a short word to g_gestures for the
// messages it watches; both windows of the fixture share the procedure and the list, so an entry
// does not tell which window it came from. The fixture creates the windows, activates the frame
// and empties the list, then each test performs its gestures and reads the list, and the frame's
// rectangle where position matters.
std::vector<std::string> g_gestures;
constexpr UINT_PTR kHoldTimer = 7;

LRESULT CALLBACK GestureProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_ENTERSIZEMOVE:
      g_gestures.push_back("enter");
      // A drag that ends within 100 ms has its timer killed on exit and logs no tick, while the
      // 150 ms wait in the timer test is long enough for one.
      SetTimer(h, kHoldTimer, 100, nullptr);  // runs inside the loop
      break;
    case WM_EXITSIZEMOVE:
      g_gestures.push_back("exit");
      KillTimer(h, kHoldTimer);
      break;
    case WM_MOUSEMOVE: {
      TRACKMOUSEEVENT t{sizeof t, TME_HOVER | TME_LEAVE, h, HOVER_DEFAULT};
      TRACKMOUSEEVENT q{sizeof q, TME_QUERY, nullptr, 0};
      TrackMouseEvent(&q);
      // Tracking is requested only when the query shows another window, or none, being tracked,
      // since a new request on every move would start the hover time again.
      if (q.hwndTrack != h) TrackMouseEvent(&t);
      // The x counts from the client area's left edge: a press at 50 moved right by 20 logs drag
      // 70. Moves without capture are left out, so plain hovering adds no drag entries.
      if (GetCapture() == h) g_gestures.push_back("drag " + std::to_string(GET_X_LPARAM(l)));
      break;
    }
    case WM_MOUSEHOVER: g_gestures.push_back("hover"); return 0;
    case WM_MOUSELEAVE: g_gestures.push_back("leave"); return 0;
    // The wheel delta is signed, and without the cast to short a turn of -120 would read as 65416.
    case WM_MOUSEWHEEL: g_gestures.push_back("wheel " + std::to_string(static_cast<short>(HIWORD(w)))); return 0;
    case WM_ACTIVATEAPP: g_gestures.push_back(w ? "app on" : "app off"); break;
    case WM_LBUTTONDOWN:
      SetCapture(h);
      SetTimer(h, kHoldTimer, 300, nullptr);
      return 0;
    case WM_TIMER:
      if (w == kHoldTimer) {
        g_gestures.push_back("tick");
        // A timer repeats until it is killed, so stopping it here gives one tick for each hold.
        KillTimer(h, kHoldTimer);
      }
      return 0;
    case WM_LBUTTONUP: {
      POINT pt{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      // With capture the point stays relative to this window even when the pointer is over
      // another, and WindowFromPoint needs screen coordinates.
      ClientToScreen(h, &pt);
      ReleaseCapture();
      HWND target = WindowFromPoint(pt);
      // A release over no window counts as a drop here too.
      g_gestures.push_back(target && target != h ? "drop elsewhere" : "drop here");
      return 0;
    }
    default:
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

class Gestures : public ::testing::Test {
 protected:
  void SetUp() override {
    g_gestures.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GestureProc;
    wc.lpszClassName = u"GestureFrame";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    frame_ = CreateWindowExW(0, u"GestureFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                             nullptr, nullptr, nullptr, nullptr);
    other_ = CreateWindowExW(0, u"GestureFrame", u"Other", WS_POPUP | WS_VISIBLE, 600, 100, 100, 100, nullptr,
                             nullptr, nullptr, nullptr);
    ASSERT_TRUE(frame_ && other_);
    driver_.Activate(frame_);
    // Creation and activation can log entries of their own, such as app on, which would spoil
    // comparisons of the whole list.
    g_gestures.clear();
  }
  void TearDown() override {
    DestroyWindow(frame_);
    DestroyWindow(other_);
    driver_.Pump();
    // The class can be unregistered only once its windows are gone, so they are destroyed first.
    UnregisterClassW(u"GestureFrame", nullptr);
  }
  RECT Rect() const {
    RECT r{};
    GetWindowRect(frame_, &r);
    return r;
  }
  ui::Driver driver_;
  HWND frame_ = nullptr, other_ = nullptr;
};

TEST_F(Gestures, CaptionAndBorderDragsMoveAndSizeTheFrame) {
  driver_.DragCaption(frame_, 40, 30);
  EXPECT_EQ(Rect().left, 140);
  EXPECT_EQ(Rect().top, 130);
  EXPECT_EQ(g_gestures, (std::vector<std::string>{"enter", "exit"}));
  driver_.DragBorder(frame_, WMSZ_BOTTOMRIGHT, 50, 20);
  EXPECT_EQ(Rect().right, 140 + 350);
  EXPECT_EQ(Rect().bottom, 130 + 220);
  driver_.DragBorder(frame_, WMSZ_LEFT, -10, 0);
  EXPECT_EQ(Rect().left, 130);
  // Sizing by the left border keeps the right edge at 490, so the width becomes 360, the figure
  // the saved picture is checked for.
  EXPECT_EQ(Rect().right, 490);
  EXPECT_TRUE(driver_.TakeBeeps().empty());
  // The frame as it now looks (caption with its buttons), at its new size.
  const std::string png = (std::filesystem::temp_directory_path() / ("gestures-" + std::to_string(::getpid()) + ".png")).string();
  ASSERT_TRUE(driver_.SavePng(frame_, png));
  EXPECT_EQ(testing_support::RunPython("from PIL import Image\nprint('%dx%d' % Image.open('" + png + "').size, end='')\n"),
            "360x220");
  // The same part of the composed screen shows the same pixels (nothing covers the frame).
  const std::string screen = png + ".screen.png";
  const RECT r = Rect();
  ASSERT_TRUE(driver_.SaveScreenPng(screen, &r));
  EXPECT_EQ(testing_support::RunPython("from PIL import Image, ImageChops\na = Image.open('" + png + "').convert('RGB')\n"
                                       "b = Image.open('" + screen + "').convert('RGB')\n"
                                       "print(ImageChops.difference(a, b).getbbox(), end='')\n"),
            "None");
  std::filesystem::remove(png);
  std::filesystem::remove(screen);
}

TEST_F(Gestures, WaitsInsideTheMoveLoopLetItsTimersRun) {
  RECT r = Rect();
  const POINT grab{r.left + 100, r.top + 12};
  g_gestures.clear();
  // The points are absolute: the last lies 20 from the grab, so the frame ends at 120, not at 130.
  driver_.Drag(grab, {ui::Driver::DragTo({grab.x + 10, grab.y}), ui::Driver::DragWait(150),
                      ui::Driver::DragTo({grab.x + 20, grab.y})});
  EXPECT_EQ(g_gestures, (std::vector<std::string>{"enter", "tick", "exit"}));
  EXPECT_EQ(Rect().left, 120);
}

TEST_F(Gestures, HoldThenDragAndDropOnAnotherWindow) {
  const POINT from = ui::Driver::ScreenPoint(frame_, {50, 50});
  const POINT drop = ui::Driver::ScreenPoint(other_, {50, 50});
  driver_.Drag(from, {ui::Driver::DragWait(300), ui::Driver::DragTo({from.x + 20, from.y}), ui::Driver::DragTo(drop)});
  ASSERT_FALSE(g_gestures.empty());
  EXPECT_EQ(g_gestures.front(), "tick");  // the hold came before the first move
  EXPECT_EQ(g_gestures.back(), "drop elsewhere");
  EXPECT_NE(std::find(g_gestures.begin(), g_gestures.end(), "drag 70"), g_gestures.end());
}

TEST_F(Gestures, HoverLeaveWheelAndActivation) {
  driver_.Hover(ui::Driver::ScreenPoint(frame_, {30, 30}));
  EXPECT_EQ(g_gestures, (std::vector<std::string>{"hover"}));
  driver_.MoveTo(ui::Driver::ScreenPoint(other_, {10, 10}));
  EXPECT_EQ(g_gestures.back(), "leave");
  g_gestures.clear();
  driver_.Wheel(-WHEEL_DELTA, frame_);  // the pointer leaves the other window for the frame
  EXPECT_EQ(g_gestures, (std::vector<std::string>{"leave", "wheel -120"}));
  g_gestures.clear();
  driver_.Deactivate();
  EXPECT_EQ(GetActiveWindow(), nullptr);
  driver_.Activate(frame_);
  EXPECT_EQ(GetActiveWindow(), frame_);
  // Each top-level window of the thread hears of the switch.
  EXPECT_EQ(std::count(g_gestures.begin(), g_gestures.end(), "app off"), 2);
  EXPECT_EQ(std::count(g_gestures.begin(), g_gestures.end(), "app on"), 2);
}

}  // namespace
