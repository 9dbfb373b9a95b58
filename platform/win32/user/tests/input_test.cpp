/*
 * Drives windows with injected mouse and keyboard input and checks which messages their procedures
 * receive, in what order, and where focus, activation, capture and cursor end up. The window
 * procedures append to the global log g_seen; a test clears the log once its windows exist,
 * injects input, pumps the queue and compares the log with an expected sequence. The fixture
 * resets the input state, registers the shared classes before a test and destroys the windows
 * after it. The last test starts a second thread with windows of its own and questions it through
 * sent messages, to see how AttachThreadInput joins and parts the two threads' input state.
 */
#include "win32/input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "win32/menu.h"
#include "win32/message.h"
#include "win32/thread.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// One logged message. The defaulted comparison lets whole logs be compared with a list of expected
// entries, so wp must hold only values a test can predict.
struct Seen {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  bool operator==(const Seen&) const = default;
};
std::vector<Seen> g_seen;

// Picks the messages TrackProc logs. Adding one here adds entries to the exact sequences the tests
// compare, so their expected lists would have to change as well.
bool Tracked(UINT m) {
  switch (m) {
    case WM_ACTIVATEAPP: case WM_NCACTIVATE: case WM_ACTIVATE: case WM_SETFOCUS:
    case WM_KILLFOCUS: case WM_MOUSEACTIVATE: case WM_LBUTTONDOWN: case WM_LBUTTONDBLCLK:
    case WM_LBUTTONUP: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN:
    case WM_SYSCHAR: case WM_CAPTURECHANGED: case WM_MOUSEMOVE: case WM_NCLBUTTONDOWN:
      return true;
    default:
      return false;
  }
}

// Logs before the default handling runs, so messages sent from inside that handling appear after
// the one that caused them. The wParam of the focus messages and of WM_MOUSEACTIVATE is a window
// handle and is logged as 0; the expected lists then need not name the other window.
LRESULT CALLBACK TrackProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (Tracked(m)) g_seen.push_back({h, m, m == WM_SETFOCUS || m == WM_KILLFOCUS || m == WM_MOUSEACTIVATE ? 0 : w});
  return DefWindowProcW(h, m, w, l);
}

// Takes the focus on a click, as an edit control does.
LRESULT CALLBACK EditLikeProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // The click is logged ahead of SetFocus, so the focus messages it causes follow it in the log.
  // Its wParam is logged as 0, unlike in TrackProc, where a press shows MK_LBUTTON.
  if (m == WM_LBUTTONDOWN) {
    g_seen.push_back({h, m, 0});
    SetFocus(h);
    return 0;
  }
  return TrackProc(h, m, w, l);
}

class Input : public ::testing::Test {
 protected:
  // The log is a global and outlives a test, so it is emptied here along with the input state.
  void SetUp() override {
    win32::ResetInputState();
    g_seen.clear();
    // Track and TrackNoDbl differ only in CS_DBLCLKS, without which a window gets a second
    // WM_LBUTTONDOWN instead of WM_LBUTTONDBLCLK.
    Register(u"Track", TrackProc, CS_DBLCLKS);
    Register(u"TrackNoDbl", TrackProc, 0);
    Register(u"EditLike", EditLikeProc, 0);
  }
  // Destroys the newest window first, so children and owned windows go before the windows they
  // depend on. IsWindow skips those a test has destroyed itself. The classes come after the
  // windows, because a class cannot be unregistered while a window of it exists.
  void TearDown() override {
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    for (auto* c : {u"Track", u"TrackNoDbl", u"EditLike"}) UnregisterClassW(c, nullptr);
    win32::PumpUntilIdle();
    win32::ResetInputState();
  }
  // A failed ASSERT leaves only this function, not the calling test. The I-beam class cursor is
  // what CaptureHitTestAndCursor expects to see over the client area.
  static void Register(const char16_t* name, WNDPROC proc, UINT style) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = style;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.hCursor = LoadCursorW(nullptr, IDC_IBEAM);
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  // Takes edges, not a size: {10, 10, 110, 40} makes a window of 100 by 30. For a child the menu
  // argument carries its id. The check is an EXPECT because gtest's ASSERT cannot be used in a
  // function that returns a value.
  HWND Make(const char16_t* cls, DWORD style, RECT r, HWND parent = nullptr, int id = 0) {
    HWND h = CreateWindowExW(0, cls, u"", style, r.left, r.top, r.right - r.left,
                             r.bottom - r.top, parent,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    made_.push_back(h);
    return h;
  }
  // Takes screen coordinates. The queue is pumped only after both the press and the release have
  // been injected.
  static void Click(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(0, true, p));
    ASSERT_TRUE(win32::InjectMouseButton(0, false, p));
    win32::PumpUntilIdle();
  }
  // Pumps after each press or release, because GetKeyState follows the key messages a thread has
  // taken from its queue, not the keys as they are injected.
  static void Key(int vk, bool down) {
    win32::InjectKey(vk, down);
    win32::PumpUntilIdle();
  }
  // Windows in the order they were made; may include handles that are already destroyed.
  std::vector<HWND> made_;
};

// Copies the log without one message. The tests use it to leave out WM_LBUTTONUP, which ends each
// click and says nothing about activation.
std::vector<Seen> Without(UINT drop) {
  std::vector<Seen> r;
  for (auto& s : g_seen)
    if (s.msg != drop) r.push_back(s);
  return r;
}

// Clicks into a's child, into b and back, then deactivates the application, comparing the full
// message order at each step.
TEST_F(Input, FocusAndActivationOrderAcrossTwoWindows) {
  const DWORD popup = WS_POPUP | WS_CAPTION | WS_VISIBLE;
  HWND a = Make(u"Track", popup, {0, 0, 200, 200});
  HWND e = Make(u"EditLike", WS_CHILD | WS_VISIBLE, {10, 10, 110, 40}, a, 100);
  HWND b = Make(u"Track", popup, {300, 0, 500, 200});
  // e starts at (10, 10) in a's client area, so it covers (13, 32) to (113, 62) on the screen and
  // the point (20, 40) falls inside it.
  POINT inEdit{20, 40};   // screen: a's client starts at (3, 22)
  POINT inB{400, 100};
  g_seen.clear();

  // Into a's edit: the application and a are activated, a takes the focus, the edit takes it.
  Click(inEdit);
  // The default handling of WM_MOUSEACTIVATE passes the question from e up to a. WM_ACTIVATEAPP
  // reaches both top-level windows, as the application was not active before. The default handling
  // of WM_ACTIVATE gives a the focus, and only then does the press reach e, which takes the focus
  // from a.
  const std::vector<Seen> first{
      {e, WM_MOUSEACTIVATE, 0},     {a, WM_MOUSEACTIVATE, 0},
      {a, WM_ACTIVATEAPP, TRUE},    {b, WM_ACTIVATEAPP, TRUE},
      {a, WM_NCACTIVATE, TRUE},     {a, WM_ACTIVATE, WA_CLICKACTIVE},
      {a, WM_SETFOCUS, 0},          {e, WM_LBUTTONDOWN, 0},
      {a, WM_KILLFOCUS, 0},         {e, WM_SETFOCUS, 0},
  };
  EXPECT_EQ(Without(WM_LBUTTONUP), first);
  EXPECT_EQ(GetFocus(), e);
  EXPECT_EQ(GetActiveWindow(), a);
  EXPECT_EQ(GetForegroundWindow(), a);

  // Into b: a is deactivated before b is activated; the edit loses the focus to b.
  g_seen.clear();
  Click(inB);
  // No WM_ACTIVATEAPP this time, since the activation stays within the application. The focus is
  // lost by e, which held it, although a is the window deactivated.
  const std::vector<Seen> second{
      {b, WM_MOUSEACTIVATE, 0},     {a, WM_NCACTIVATE, FALSE},
      {a, WM_ACTIVATE, WA_INACTIVE}, {b, WM_NCACTIVATE, TRUE},
      {b, WM_ACTIVATE, WA_CLICKACTIVE}, {e, WM_KILLFOCUS, 0},
      {b, WM_SETFOCUS, 0},          {b, WM_LBUTTONDOWN, MK_LBUTTON},
  };
  EXPECT_EQ(Without(WM_LBUTTONUP), second);

  // Back into the edit.
  g_seen.clear();
  Click(inEdit);
  // As in the first click, a holds the focus briefly between b and e.
  const std::vector<Seen> third{
      {e, WM_MOUSEACTIVATE, 0},     {a, WM_MOUSEACTIVATE, 0},
      {b, WM_NCACTIVATE, FALSE},    {b, WM_ACTIVATE, WA_INACTIVE},
      {a, WM_NCACTIVATE, TRUE},     {a, WM_ACTIVATE, WA_CLICKACTIVE},
      {b, WM_KILLFOCUS, 0},         {a, WM_SETFOCUS, 0},
      {e, WM_LBUTTONDOWN, 0},       {a, WM_KILLFOCUS, 0},
      {e, WM_SETFOCUS, 0},
  };
  EXPECT_EQ(Without(WM_LBUTTONUP), third);

  // The application losing activation.
  g_seen.clear();
  win32::DeactivateApplication();
  // The reverse of gaining activation: the active window is deactivated first, then both top-level
  // windows get WM_ACTIVATEAPP, and the focus goes last.
  const std::vector<Seen> away{
      {a, WM_NCACTIVATE, FALSE}, {a, WM_ACTIVATE, WA_INACTIVE}, {a, WM_ACTIVATEAPP, FALSE},
      {b, WM_ACTIVATEAPP, FALSE}, {e, WM_KILLFOCUS, 0},
  };
  EXPECT_EQ(g_seen, away);
  EXPECT_EQ(GetFocus(), nullptr);
}

TEST_F(Input, DestroyingOrDisablingMovesFocusAndActivation) {
  HWND owner = Make(u"Track", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND dlg = Make(u"Track", WS_POPUP | WS_VISIBLE, {10, 10, 90, 90}, owner);
  HWND child = Make(u"Track", WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, dlg, 1);
  // Focusing a child activates its top-level window, here dlg.
  SetFocus(child);
  EXPECT_EQ(GetActiveWindow(), dlg);
  // Disabling dlg takes the focus away even though its child holds it, not dlg itself.
  EnableWindow(dlg, FALSE);
  EXPECT_EQ(GetFocus(), nullptr);
  EnableWindow(dlg, TRUE);
  // The focus is empty after the disabling, so it is set again to give the destruction something
  // to move.
  SetFocus(child);
  DestroyWindow(dlg);
  EXPECT_EQ(GetActiveWindow(), owner);
  EXPECT_EQ(GetFocus(), owner);

  // A click on a disabled window (as under a modal dialog) beeps and goes nowhere.
  EnableWindow(owner, FALSE);
  g_seen.clear();
  // Empties the list of beeps, so the check below sees only the one from the click.
  win32::TakeBeeps();
  Click({50, 50});
  EXPECT_EQ(win32::TakeBeeps(), std::vector<UINT>{MB_OK});
  EXPECT_TRUE(Without(WM_LBUTTONUP).empty());
}

// Plays a table of clicks at set times and places and checks whether each press arrives as a
// single or a double click.
TEST_F(Input, DoubleClickFollowsTheClockAndTheClass) {
  // Time moves only by Advance, so the gaps between clicks don't depend on how fast the test runs.
  win32::ManualTickClock clock;
  HWND dbl = Make(u"Track", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND plain = Make(u"TrackNoDbl", WS_POPUP | WS_VISIBLE, {200, 0, 300, 100});
  // advance is the time in milliseconds that passes before the click; expect is the message its
  // press must give.
  struct Step {
    POINT at;
    ULONGLONG advance;
    UINT expect;
  };
  // The second click comes 300 ms later and (1, 2) pixels away, so it is a double click. The
  // fourth comes 501 ms after the third, past the default 500. The fifth is quick enough but 7
  // pixels to the side.
  const Step steps[] = {
      {{50, 50}, 0, WM_LBUTTONDOWN},   {{51, 52}, 300, WM_LBUTTONDBLCLK},
      {{51, 52}, 100, WM_LBUTTONDOWN},  // a third click starts over
      {{51, 52}, 501, WM_LBUTTONDOWN},  // too late
      {{58, 52}, 100, WM_LBUTTONDOWN},  // too far
      {{250, 50}, 1000, WM_LBUTTONDOWN}, {{250, 50}, 100, WM_LBUTTONDOWN},  // no CS_DBLCLKS
  };
  for (const auto& s : steps) {
    clock.Advance(s.advance);
    g_seen.clear();
    Click(s.at);
    auto seen = Without(WM_LBUTTONUP);
    ASSERT_FALSE(seen.empty());
    // Compares the last entry, because a click that activates the window logs the activation
    // messages ahead of the press.
    EXPECT_EQ(seen.back().msg, s.expect) << s.at.x << "," << s.at.y;
  }
  (void)dbl;
  (void)plain;
}

// Checks the characters made from keys with Shift, Ctrl and Alt, and the key state seen in
// between.
TEST_F(Input, KeysCharactersAndKeyState) {
  HWND w = Make(u"Track", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  SetFocus(w);
  g_seen.clear();
  Key('A', true);
  Key('A', false);
  Key(VK_SHIFT, true);
  Key('A', true);
  // The sign bit of the result means the key is down, hence the test for a negative value.
  EXPECT_TRUE(GetKeyState(VK_SHIFT) < 0);
  Key('A', false);
  Key('1', true);
  Key(VK_SHIFT, false);
  EXPECT_FALSE(GetKeyState(VK_SHIFT) < 0);
  Key(VK_CONTROL, true);
  Key('C', true);
  Key(VK_CONTROL, false);
  Key(VK_MENU, true);
  Key('F', true);
  Key(VK_MENU, false);
  std::u16string chars;
  std::vector<UINT> sys;
  for (auto& s : g_seen) {
    if (s.msg == WM_CHAR) chars += static_cast<char16_t>(s.wp);
    if (s.msg == WM_SYSCHAR || s.msg == WM_SYSKEYDOWN) sys.push_back(s.msg);
  }
  // A alone gives "a", Shift+A "A", Shift+1 "!" and Ctrl+C the control character 3. Alt+F adds
  // nothing here, because its character comes as WM_SYSCHAR.
  EXPECT_EQ(chars, std::u16string(u"aA!\x03"));
  EXPECT_EQ(sys, (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR}));
  // Caps lock toggles with each press.
  Key(VK_CAPITAL, true);
  Key(VK_CAPITAL, false);
  // The low bit is the toggle state: the press set it and the release leaves it set.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1);
  EXPECT_EQ(GetAsyncKeyState(VK_CAPITAL), 0);
}

// The system keys go to the focus window; its default handling of a released Alt (alone) or of
// an Alt mnemonic gives it WM_SYSCOMMAND SC_KEYMENU, which a child's default handling passes to
// the top-level window.
LRESULT CALLBACK SysKeyProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_SYSKEYDOWN || m == WM_SYSKEYUP || m == WM_SYSCHAR) g_seen.push_back({h, m, w});
  // Packs command and character into one value. The low four bits of the command are used by the
  // system and masked off; the character from lParam goes above bit 16, so Alt+F gives 0x66F100.
  if (m == WM_SYSCOMMAND) g_seen.push_back({h, m, (w & 0xFFF0) | static_cast<WPARAM>(l & 0xFF) << 16});
  return DefWindowProcW(h, m, w, l);
}

TEST_F(Input, AltKeysGoToTheFocusAndTheMenuKeyToTheTopLevelWindow) {
  // This class is not one TearDown knows, so the test destroys its windows and unregisters it at
  // the end.
  Register(u"SysKeys", SysKeyProc, 0);
  HWND top = Make(u"SysKeys", WS_POPUP | WS_VISIBLE, {0, 0, 200, 100});
  HWND child = Make(u"SysKeys", WS_CHILD | WS_VISIBLE, {10, 10, 100, 40}, top, 1);
  const WPARAM menu = static_cast<WPARAM>(VK_MENU), keyMenu = SC_KEYMENU;
  // mnemonic lists the keys pressed and released while Alt is held. Alt alone sends the menu
  // command on its release, with no character. With F it is sent on WM_SYSCHAR, and the later
  // release of Alt sends none.
  const struct {
    const char* name;
    std::vector<int> mnemonic;
    std::vector<Seen> seen;
  } cases[] = {
      {"Alt alone",
       {},
       {{child, WM_SYSKEYDOWN, menu},
        {child, WM_SYSKEYUP, menu},
        {child, WM_SYSCOMMAND, keyMenu},
        {top, WM_SYSCOMMAND, keyMenu}}},
      {"Alt+F",
       {'F'},
       {{child, WM_SYSKEYDOWN, menu},
        {child, WM_SYSKEYDOWN, 'F'},
        {child, WM_SYSCHAR, 'f'},
        {child, WM_SYSCOMMAND, keyMenu | (WPARAM{'f'} << 16)},
        {top, WM_SYSCOMMAND, keyMenu | (WPARAM{'f'} << 16)},
        {child, WM_SYSKEYUP, 'F'},
        {child, WM_SYSKEYUP, menu}}},
  };
  for (const auto& c : cases) {
    SetFocus(child);
    g_seen.clear();
    Key(VK_MENU, true);
    for (int vk : c.mnemonic) {
      Key(vk, true);
      Key(vk, false);
    }
    Key(VK_MENU, false);
    EXPECT_EQ(g_seen, c.seen) << c.name;
    // Drops beeps left by the round, so they don't carry over into a later check.
    win32::TakeBeeps();
  }
  DestroyWindow(top);
  UnregisterClassW(u"SysKeys", nullptr);
}

TEST_F(Input, CaptureHitTestAndCursor) {
  HWND w = Make(u"Track", WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_THICKFRAME, {100, 100, 300, 300});
  struct Hit {
    POINT pt;
    LRESULT code;
  };
  // Points are screen coordinates. The window covers 100 up to but not including 300 each way, so
  // x = 299 is its last column.
  const Hit hits[] = {{{150, 150}, HTCLIENT},   {{150, 110}, HTCAPTION}, {{101, 101}, HTTOPLEFT},
                      {{299, 200}, HTRIGHT},    {{200, 298}, HTBOTTOM},  {{50, 50}, HTNOWHERE}};
  for (const auto& h : hits)
    EXPECT_EQ(SendMessageW(w, WM_NCHITTEST, 0, MAKELPARAM(h.pt.x, h.pt.y)), h.code) << h.pt.x;

  // A click on the caption is a non-client message with the hit code (which starts a move).
  g_seen.clear();
  Click({150, 110});
  const auto seen = Without(WM_LBUTTONUP);
  // Searches the log instead of comparing it whole, since the click also logs activation messages.
  EXPECT_NE(std::find(seen.begin(), seen.end(), Seen{w, WM_NCLBUTTONDOWN, static_cast<WPARAM>(HTCAPTION)}), seen.end());

  // With the capture, the mouse goes to the window wherever it is, in its client coordinates.
  SetCapture(w);
  g_seen.clear();
  ASSERT_TRUE(win32::InjectMouseMove({10, 10}));
  MSG m{};
  // The move is taken from the queue but not dispatched, so it never reaches TrackProc and the log
  // below holds only the capture change.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(m.hwnd, w);
  // The client area starts at 104, the window's left edge plus a border of 4, so x is -94.
  // GET_X_LPARAM keeps the sign; LOWORD would give 65442.
  EXPECT_EQ(GET_X_LPARAM(m.lParam), 10 - 104);
  EXPECT_EQ(GetMessagePos(), MAKELONG(10, 10));
  ReleaseCapture();
  EXPECT_EQ(g_seen, (std::vector<Seen>{{w, WM_CAPTURECHANGED, 0}}));
  EXPECT_EQ(GetCapture(), nullptr);

  // The class cursor is set over the client area.
  SetCursor(nullptr);
  // The queue is not pumped before the check: the cursor has to be set by the time the injection
  // returns.
  win32::InjectMouseMove({150, 150});
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_IBEAM));
  // Without this, the check above would also pass if both shapes shared one handle.
  EXPECT_NE(LoadCursorW(nullptr, IDC_ARROW), LoadCursorW(nullptr, IDC_IBEAM));
  // The sizing border shows the arrow of its direction, the caption the arrow.
  const std::pair<POINT, LPCWSTR> shapes[] = {{{101, 101}, IDC_SIZENWSE}, {{299, 200}, IDC_SIZEWE},
                                              {{200, 298}, IDC_SIZENS}, {{150, 110}, IDC_ARROW}};
  for (const auto& [pt, shape] : shapes) {
    // Cleared each round, so the cursor from the round before cannot satisfy the check.
    SetCursor(nullptr);
    win32::InjectMouseMove(pt);
    EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, shape)) << pt.x << "," << pt.y;
  }
  win32::PumpUntilIdle();
}

}  // namespace

namespace {

constexpr UINT kAskFocus = WM_APP + 1;   // answered by the window's thread: its focus
constexpr UINT kAskActive = WM_APP + 2;  // and its active window

// A window of another thread that answers what that thread sees.
LRESULT CALLBACK OtherThreadProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  // A message sent from another thread runs here on the window's own thread, so GetFocus and
  // GetActiveWindow, which answer for the calling thread, report that thread's view.
  if (m == kAskFocus) return reinterpret_cast<LRESULT>(GetFocus());
  if (m == kAskActive) return reinterpret_cast<LRESULT>(GetActiveWindow());
  return DefWindowProcW(h, m, w, l);
}

// A thread with a top-level window and two children, the first focused, pumping until quit.
struct WindowThread {
  // Written by the new thread before it signals ready and read by the test's thread only after the
  // wait.
  HWND top = nullptr, first = nullptr, second = nullptr;
  DWORD id = 0;
  std::thread thread;
  // Returns only when the windows exist and the focus is set. That wait also keeps ready, captured
  // by reference, alive until the thread has signalled.
  WindowThread() {
    std::promise<void> ready;
    thread = std::thread([this, &ready] {
      top = CreateWindowExW(0, u"OtherThread", u"", WS_POPUP | WS_VISIBLE, 200, 0, 100, 100, nullptr, nullptr,
                            nullptr, nullptr);
      first = CreateWindowExW(0, u"OtherThread", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr,
                              nullptr);
      second = CreateWindowExW(0, u"OtherThread", u"", WS_CHILD | WS_VISIBLE, 0, 20, 10, 10, top, nullptr,
                               nullptr, nullptr);
      SetFocus(first);
      id = GetCurrentThreadId();
      ready.set_value();
      MSG msg;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      // A window can only be destroyed by the thread that created it, so this happens here and not
      // in the destructor. The children go with it.
      DestroyWindow(top);
    });
    ready.get_future().wait();
  }
  // WM_QUIT ends the loop, as GetMessageW then returns 0, and the join waits for the windows to be
  // destroyed.
  ~WindowThread() {
    PostThreadMessageW(id, WM_QUIT, 0, 0);
    thread.join();
  }
  // Blocks until the other thread answers, so it works only while that thread pumps messages.
  HWND Focus() const { return reinterpret_cast<HWND>(SendMessageW(top, kAskFocus, 0, 0)); }
  HWND Active() const { return reinterpret_cast<HWND>(SendMessageW(top, kAskActive, 0, 0)); }
};

}  // namespace

TEST_F(Input, AttachedThreadsShareFocusAndActivationUntilDetached) {
  Register(u"OtherThread", OtherThreadProc, 0);
  const DWORD me = GetCurrentThreadId();
  {
    // The inner block ends this thread, and with it its windows, before the class is unregistered
    // below.
    WindowThread other;
    // Apart, this thread sees none of the other's focus and may not move it.
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(SetFocus(other.second), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(other.Focus(), other.first);

    // Wrong calls: a thread to itself, a thread without a queue, a detach of threads never attached.
    struct Bad {
      DWORD a, b;
      BOOL attach;
    };
    for (const Bad& c : {Bad{me, me, TRUE}, Bad{me, 0x7FFFFFF0u, TRUE}, Bad{me, other.id, FALSE}}) {
      // Cleared each time, so an error code left by an earlier call cannot pass for this one's.
      SetLastError(0);
      EXPECT_FALSE(AttachThreadInput(c.a, c.b, c.attach)) << c.b << " " << c.attach;
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }

    ASSERT_TRUE(AttachThreadInput(me, other.id, TRUE));
    EXPECT_EQ(GetFocus(), other.first);
    EXPECT_EQ(GetActiveWindow(), other.top);
    // Either thread moves the shared focus: to the other thread's window, then to one of ours.
    EXPECT_EQ(SetFocus(other.second), other.first);
    EXPECT_EQ(other.Focus(), other.second);
    HWND mine = Make(u"Track", WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
    SetFocus(mine);
    EXPECT_EQ(other.Focus(), mine);
    EXPECT_EQ(other.Active(), mine);

    // Apart again, each side keeps only its own windows.
    ASSERT_TRUE(AttachThreadInput(me, other.id, FALSE));
    // The shared focus was on mine, which belongs to this thread. The other side is left with
    // neither focus nor active window; its earlier ones are not restored.
    EXPECT_EQ(GetFocus(), mine);
    EXPECT_EQ(GetActiveWindow(), mine);
    EXPECT_EQ(other.Focus(), nullptr);
    EXPECT_EQ(other.Active(), nullptr);
    // Fails because the pair is no longer attached.
    EXPECT_FALSE(AttachThreadInput(other.id, me, FALSE));
  }
  UnregisterClassW(u"OtherThread", nullptr);
}
