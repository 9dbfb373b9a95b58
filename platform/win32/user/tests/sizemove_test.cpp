// Moving and sizing a frame with the mouse and the keyboard, through injected input.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "win32/input.h"
#include "win32/menu.h"
#include "win32/message.h"
#include "win32/sysmetrics.h"
#include "win32/sysmsg.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// One logged message. The window procedure decides what goes into wp, so that entries can be
// compared with constants.
struct SizeMoveSeen {
  UINT msg;
  WPARAM wp;
  bool operator==(const SizeMoveSeen&) const = default;
};

std::vector<SizeMoveSeen> g_sizeMoveLog;
// When set, the handler rounds the proposed rectangle to tens. Keyboard and cross-thread tests
// turn it off to see the raw positions.
bool g_snap = true;
// A window that takes the capture at the next WM_MOVING or WM_SIZING; it works once and is then
// null again.
HWND g_captureThief = nullptr;
std::atomic<int> g_crossThreadCalls{0};

// Rounds a non-negative value to the nearest ten, halves upward: 123 gives 120, 117 gives 120 and
// 83 gives 80.
int Snap10(LONG v) { return static_cast<int>((v + 5) / 10 * 10); }

LRESULT CALLBACK SizeMoveProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case WM_SYSCOMMAND: case WM_ENTERSIZEMOVE: case WM_EXITSIZEMOVE: case WM_CAPTURECHANGED:
      // The low four bits of a system command carry extra data such as the hit code, so they are
      // masked off to compare with SC_MOVE or SC_SIZE. The other messages log 0. All of them go on
      // to DefWindowProcW, which runs the drag.
      g_sizeMoveLog.push_back({m, m == WM_SYSCOMMAND ? (w & 0xFFF0) : 0});
      break;
    case WM_GETMINMAXINFO: {
      g_sizeMoveLog.push_back({m, 0});
      auto* mmi = reinterpret_cast<MINMAXINFO*>(l);
      // These limits bound the drag: no smaller than 200 by 150, no larger than 600 by 500.
      mmi->ptMinTrackSize = {200, 150};
      mmi->ptMaxTrackSize = {600, 500};
      return 0;
    }
    case WM_MOVING: case WM_SIZING: {
      g_sizeMoveLog.push_back({m, w});
      // lParam points to the proposed window rectangle in screen coordinates. Changes made here
      // are used by the loop, which is how the snapping takes effect.
      auto* r = reinterpret_cast<RECT*>(l);
      if (g_snap) {
        // Keeps the size while moving; snaps every edge while sizing.
        const LONG cx = r->right - r->left, cy = r->bottom - r->top;
        r->left = Snap10(r->left);
        r->top = Snap10(r->top);
        if (m == WM_MOVING) {
          // Rebuilt from the snapped corner. Rounding the right and bottom edges on their own
          // could change the size during a plain move.
          r->right = r->left + cx;
          r->bottom = r->top + cy;
        } else {
          r->right = Snap10(r->right);
          r->bottom = Snap10(r->bottom);
        }
      }
      // The global is emptied before SetCapture runs, so further messages of the same drag cannot
      // take the capture a second time.
      if (g_captureThief) SetCapture(std::exchange(g_captureThief, nullptr));
      return TRUE;
    }
    // Sent from a second thread in one test; the sender checks the 42 to know that this handler
    // really answered.
    case WM_USER + 7:
      ++g_crossThreadCalls;
      return 42;
    default:
      break;
  }
  return DefWindowProcW(h, m, w, l);
}

class SizeMove : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    g_sizeMoveLog.clear();
    g_snap = true;
    g_captureThief = nullptr;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = SizeMoveProc;
    wc.lpszClassName = u"SizeMoveFrame";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    frame_ = CreateWindowExW(0, u"SizeMoveFrame", u"Frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 400,
                             300, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(frame_, nullptr);
    // Makes the frame the target of injected keys, which the keyboard tests depend on.
    SetForegroundWindow(frame_);
    win32::PumpUntilIdle();
    // Creating the frame already asks for its size limits, and that entry must not appear in a
    // test's log.
    g_sizeMoveLog.clear();
  }
  void TearDown() override {
    DestroyWindow(frame_);
    UnregisterClassW(u"SizeMoveFrame", nullptr);
    win32::PumpUntilIdle();
    win32::ResetInputState();
  }
  RECT Rect() const {
    RECT r{};
    GetWindowRect(frame_, &r);
    return r;
  }
  // Press at `from`, move by (dx, dy) in two steps, release.
  static void MouseDrag(POINT from, int dx, int dy) {
    // The whole gesture is queued before anything is dispatched. The press enters a modal loop
    // inside the pump, and that loop needs the release already waiting; otherwise nothing would
    // end it and the pump would not return.
    win32::InjectMouseMove(from);
    ASSERT_TRUE(win32::InjectMouseButton(0, true, from));
    win32::InjectMouseMove({from.x + dx / 2, from.y + dy / 2});
    win32::InjectMouseMove({from.x + dx, from.y + dy});
    win32::InjectMouseButton(0, false, {from.x + dx, from.y + dy});
    win32::PumpUntilIdle();
  }
  // The log without the WM_GETMINMAXINFO that each resize asks for inside the loop.
  static std::vector<SizeMoveSeen> LoopLog() {
    std::vector<SizeMoveSeen> out;
    // Only size queries after the loop has begun are dropped. The one before WM_ENTERSIZEMOVE is
    // part of the expected order and stays.
    bool entered = false;
    for (const auto& s : g_sizeMoveLog) {
      if (entered && s.msg == WM_GETMINMAXINFO) continue;
      if (s.msg == WM_ENTERSIZEMOVE) entered = true;
      // Folds a run of equal move or size messages into one, so the result does not depend on how
      // many mouse steps the drag had. Since the queries between them are already gone, they do
      // not break a run.
      if (!out.empty() && out.back() == s && (s.msg == WM_MOVING || s.msg == WM_SIZING)) continue;
      out.push_back(s);
    }
    return out;
  }
  HWND frame_ = nullptr;
  // Time stands still unless a test advances it, so two clicks count as a double-click unless the
  // test separates them.
  win32::ManualTickClock clock_;
};

TEST_F(SizeMove, CaptionAndEveryBorderDragInTheDocumentedOrder) {
  struct Case {
    const char* what;
    POINT grab;  // offset from the window's top-left corner
    LRESULT hit;
    int dx, dy;
    RECT expected;
  };
  // The frame is 100,100-500,400; the handler snaps to 10 pixels; minimum 200x150.
  const Case cases[] = {
      {"caption", {200, 12}, HTCAPTION, 23, 17, {120, 120, 520, 420}},
      {"left", {1, 150}, HTLEFT, 23, 0, {120, 100, 500, 400}},
      {"right", {398, 150}, HTRIGHT, 23, 0, {100, 100, 520, 400}},
      {"top", {200, 1}, HTTOP, 0, -17, {100, 80, 500, 400}},
      {"bottom", {200, 298}, HTBOTTOM, 0, 27, {100, 100, 500, 430}},
      {"top-left", {1, 1}, HTTOPLEFT, -12, -12, {90, 90, 500, 400}},
      {"top-right", {398, 1}, HTTOPRIGHT, 12, 12, {100, 110, 510, 400}},
      {"bottom-left", {1, 298}, HTBOTTOMLEFT, 12, 12, {110, 100, 500, 410}},
      {"bottom-right", {398, 298}, HTBOTTOMRIGHT, -300, 250, {100, 100, 300, 600}},  // min width, max height
  };
  // In the caption row the corner goes to 123,117 and snaps to 120,120. In the bottom-right row
  // the width would be 100 and is raised to 200, while the height would be 550 and is cut to 500,
  // giving 300,600.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from the same rectangle, as the one before has moved or resized the frame.
    // The messages this causes are pumped and cleared before the drag.
    MoveWindow(frame_, 100, 100, 400, 300, TRUE);
    win32::PumpUntilIdle();
    g_sizeMoveLog.clear();
    const POINT grab{100 + c.grab.x, 100 + c.grab.y};
    // Confirms that the grab point lies on the intended part, so a wrong result later is not just
    // a missed border.
    EXPECT_EQ(SendMessageW(frame_, WM_NCHITTEST, 0, MAKELPARAM(grab.x, grab.y)), c.hit);
    MouseDrag(grab, c.dx, c.dy);
    const RECT r = Rect();
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.right, c.expected.right);
    EXPECT_EQ(r.bottom, c.expected.bottom);
    const bool moving = c.hit == HTCAPTION;
    // The hit codes from HTLEFT and the edge codes from WMSZ_LEFT run in the same order, so a
    // shift converts them: HTBOTTOM is 15, and 15 - 10 + 1 = 6 is WMSZ_BOTTOM.
    const std::vector<SizeMoveSeen> want{
        {WM_SYSCOMMAND, moving ? SC_MOVE : SC_SIZE},
        {WM_GETMINMAXINFO, 0},
        {WM_ENTERSIZEMOVE, 0},
        {moving ? WM_MOVING : WM_SIZING, moving ? 0 : static_cast<WPARAM>(c.hit - HTLEFT + WMSZ_LEFT)},
        {WM_CAPTURECHANGED, 0},
        {WM_EXITSIZEMOVE, 0}};
    EXPECT_EQ(LoopLog(), want);
    EXPECT_EQ(GetCapture(), nullptr);
  }
}

TEST_F(SizeMove, EscapeAndLostCaptureRestoreTheStartRectangle) {
  win32::InjectMouseMove({300, 112});
  ASSERT_TRUE(win32::InjectMouseButton(0, true, {300, 112}));
  win32::InjectMouseMove({350, 162});
  win32::InjectKey(VK_ESCAPE, true);
  win32::InjectKey(VK_ESCAPE, false);
  win32::InjectMouseMove({380, 192});  // after the loop: an ordinary move
  win32::InjectMouseButton(0, false, {380, 192});
  win32::PumpUntilIdle();
  EXPECT_EQ(Rect().left, 100);
  EXPECT_EQ(Rect().top, 100);
  ASSERT_FALSE(g_sizeMoveLog.empty());
  EXPECT_EQ(g_sizeMoveLog.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
  // Proves that the drag had started; without it, an unmoved frame would pass the checks above for
  // the wrong reason.
  EXPECT_NE(std::find(g_sizeMoveLog.begin(), g_sizeMoveLog.end(), SizeMoveSeen{WM_MOVING, 0}), g_sizeMoveLog.end());

  // Another window takes the capture during the drag: the loop ends and the frame goes back.
  HWND other = CreateWindowExW(0, u"SizeMoveFrame", u"Other", WS_POPUP | WS_VISIBLE, 700, 500, 50, 50, nullptr,
                               nullptr, nullptr, nullptr);
  g_captureThief = other;
  g_sizeMoveLog.clear();
  // The first WM_SIZING hands the capture to the other window, so the border's new place is
  // discarded and 100..500 returns.
  MouseDrag({1 + 100, 150}, -40, 0);  // the left border
  EXPECT_EQ(Rect().left, 100);
  EXPECT_EQ(Rect().right, 500);
  EXPECT_EQ(g_sizeMoveLog.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
  // Comes after the log check, because the other window shares the same procedure and its
  // WM_CAPTURECHANGED would become the last entry.
  ReleaseCapture();
  DestroyWindow(other);
}

TEST_F(SizeMove, KeyboardMoveAndSizeByArrowsThenEnter) {
  // An arrow key moves by 8 px, which snapping would hide: two to the right give 116, one down
  // gives 108.
  g_snap = false;
  PostMessageW(frame_, WM_SYSCOMMAND, SC_MOVE, 0);
  for (int vk : {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
  }
  win32::PumpUntilIdle();
  EXPECT_EQ(Rect().left, 116);
  EXPECT_EQ(Rect().top, 108);
  EXPECT_EQ(Rect().right - Rect().left, 400);
  EXPECT_EQ(g_sizeMoveLog.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));

  // Sizing: the first arrow picks the edge (and moves it), Esc puts everything back.
  PostMessageW(frame_, WM_SYSCOMMAND, SC_SIZE, 0);
  // The first Left picks the left edge and moves it to 108, the second to 100, and Enter keeps it.
  // The right edge stays at 116 + 400 = 516.
  for (int vk : {VK_LEFT, VK_LEFT, VK_RETURN}) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
  }
  PostMessageW(frame_, WM_SYSCOMMAND, SC_SIZE, 0);
  // Down moves the bottom edge, then Esc restores it to 108 + 300 = 408 without undoing the
  // earlier, accepted resize.
  for (int vk : {VK_DOWN, VK_ESCAPE}) {
    win32::InjectKey(vk, true);
    win32::InjectKey(vk, false);
  }
  win32::PumpUntilIdle();
  EXPECT_EQ(Rect().left, 100);
  EXPECT_EQ(Rect().right, 516);
  EXPECT_EQ(Rect().bottom, 408);
}

TEST_F(SizeMove, CaptionButtonsAndDoubleClick) {
  RECT wr = Rect();
  // Left to right along the caption's middle: system menu, caption, minimize, maximize, close.
  const LONG y = wr.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
  // The buttons are measured from the inner side of the right border, so the points follow the
  // system metrics and not fixed pixels.
  const LONG right = wr.right - GetSystemMetrics(SM_CXFRAME);
  const LONG bw = GetSystemMetrics(SM_CXSIZE) - 2;
  struct HitCase {
    LONG x;
    LRESULT hit;
  };
  for (const HitCase& c : {HitCase{wr.left + 8, HTSYSMENU}, HitCase{wr.left + 100, HTCAPTION},
                           HitCase{right - 4 - 2 * bw - 2 - bw / 2, HTMINBUTTON},
                           HitCase{right - 4 - bw - 2 - bw / 2, HTMAXBUTTON}, HitCase{right - 2 - bw / 2, HTCLOSE}}) {
    EXPECT_EQ(SendMessageW(frame_, WM_NCHITTEST, 0, MAKELPARAM(c.x, y)), c.hit) << c.x;
  }
  // A press on maximize released elsewhere does nothing; released on it, the frame maximizes.
  const POINT maxButton{right - 4 - bw - 2 - bw / 2, y};
  // A button acts on the release and only if the pointer is still over it.
  win32::InjectMouseButton(0, true, maxButton);
  win32::InjectMouseButton(0, false, {wr.left + 100, y});
  win32::PumpUntilIdle();
  EXPECT_FALSE(IsZoomed(frame_));
  clock_.Advance(1000);  // no double-click
  win32::InjectMouseButton(0, true, maxButton);
  win32::InjectMouseButton(0, false, maxButton);
  win32::PumpUntilIdle();
  EXPECT_TRUE(IsZoomed(frame_));
  // A maximized frame does not move by its caption; a double-click on it restores.
  clock_.Advance(1000);
  // A drag of zero length is a single click: it leaves the frame maximized and serves as the first
  // half of the double-click. The clock was advanced before it so that it does not pair with the
  // click on the button.
  MouseDrag({300, 10}, 0, 0);
  EXPECT_TRUE(IsZoomed(frame_));
  // No time has passed since the last click at this point, so this press completes the
  // double-click.
  win32::InjectMouseButton(0, true, {300, 10});
  win32::InjectMouseButton(0, false, {300, 10});
  win32::PumpUntilIdle();
  EXPECT_FALSE(IsZoomed(frame_));
  EXPECT_EQ(Rect().left, 100);
}

// A borderless window that moves itself when its client area is dragged.
LRESULT CALLBACK SelfMovingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_LBUTTONDOWN) {
    // HTCAPTION in the low bits marks a move begun with the mouse on the caption. The call returns
    // only when the drag is over.
    SendMessageW(h, WM_SYSCOMMAND, SC_MOVE | static_cast<WPARAM>(HTCAPTION), 0);
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

TEST_F(SizeMove, ClientDragStartedByTheWindowItself) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = SelfMovingProc;
  wc.lpszClassName = u"SelfMoving";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND pad = CreateWindowExW(0, u"SelfMoving", u"", WS_POPUP | WS_VISIBLE, 600, 400, 100, 80, nullptr, nullptr,
                             nullptr, nullptr);
  // The popup has no border, so the point is in its client area. Its procedure does not snap, and
  // the result is exactly 600 - 30 and 400 + 25.
  MouseDrag({650, 440}, -30, 25);
  RECT r{};
  GetWindowRect(pad, &r);
  EXPECT_EQ(r.left, 570);
  EXPECT_EQ(r.top, 425);
  DestroyWindow(pad);
  UnregisterClassW(u"SelfMoving", nullptr);
}

// Points to the test's own thread object, so the procedure can start the thread and the test can
// join it.
std::thread* g_sizeMoveSender = nullptr;

// Once the loop has begun, another thread sends to the frame, then finishes the drag.
LRESULT CALLBACK SenderStartingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_ENTERSIZEMOVE) {
    *g_sizeMoveSender = std::thread([h] {
      // Blocks until the frame's thread handles the message. If the loop did not serve sent
      // messages while waiting, the release below would never be injected and the drag would not
      // end.
      const LRESULT r = SendMessageW(h, WM_USER + 7, 0, 0);
      EXPECT_EQ(r, 42);
      win32::InjectMouseMove({330, 142});
      win32::InjectMouseButton(0, false, {330, 142});
    });
  }
  return SizeMoveProc(h, m, w, l);
}

// A message sent from another thread while the loop waits for input is handled inside it.
TEST_F(SizeMove, CrossThreadSendDuringTheLoop) {
  g_snap = false;
  std::thread sender;
  win32::InjectMouseMove({300, 112});
  ASSERT_TRUE(win32::InjectMouseButton(0, true, {300, 112}));
  win32::InjectMouseMove({310, 122});
  g_sizeMoveSender = &sender;
  // Installed before the pump, so the new procedure is in place when the queued press starts the
  // loop.
  SetWindowLongPtrW(frame_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SenderStartingProc));
  // Returns only after the second thread's release has ended the loop.
  win32::PumpUntilIdle();
  // A thread object that is still joinable ends the program when destroyed, so it is joined before
  // it goes out of scope.
  sender.join();
  win32::PumpUntilIdle();
  EXPECT_EQ(g_crossThreadCalls.load(), 1);
  // The last mouse position is 30 px right of and below the press at 300,112, so the frame moves
  // from 100 to 130 both ways.
  EXPECT_EQ(Rect().left, 130);
  EXPECT_EQ(Rect().top, 130);
  EXPECT_EQ(g_sizeMoveLog.back().msg, static_cast<UINT>(WM_EXITSIZEMOVE));
}

}  // namespace
