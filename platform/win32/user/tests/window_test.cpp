/*
 * Exercises the window layer: class registration, creation and destruction, lookup by name,
 * dispatch, subclassing, timers, and waits that end on a message or a kernel object. The window
 * tests share one class, whose procedure writes to a common log, and several read the log back for
 * order and counts. A test must destroy its windows before it ends, since the fixture then
 * unregisters the class and expects that to succeed. Worker threads stand in where the calling
 * thread matters, and they are joined before the test ends.
 */
#include "win32/window.h"

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "win32/handles.h"
#include "win32/message.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/tickclock.h"

namespace {

struct Event {
  HWND hwnd;
  UINT msg;
  bool operator==(const Event&) const = default;
};
std::vector<Event> g_log;

LRESULT CALLBACK LogProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_CREATE || m == WM_DESTROY || m == WM_NCDESTROY || m == WM_TIMER || m == WM_CLOSE ||
      m >= WM_USER)
    g_log.push_back({h, m});
  if (m == WM_CREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTW*>(l);
    // The creation parameter is kept as user data, so a test can read back the pointer it passed.
    // The value -1 is the switch that makes this procedure refuse, and CreateWindowExW then
    // returns null.
    SetWindowLongPtrW(h, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    if (cs->lpCreateParams == reinterpret_cast<void*>(-1)) return -1;  // refuse creation
  }
  if (m == WM_USER) return static_cast<LRESULT>(w + 1);
  return DefWindowProcW(h, m, w, l);
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_log.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = LogProc;
    wc.lpszClassName = u"TpxClassName";
    wc.cbWndExtra = 2 * sizeof(LONG_PTR);
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override { EXPECT_TRUE(UnregisterClassW(u"TpxClassName", nullptr)); }
  static HWND Make(HWND parent = nullptr, DWORD style = 0, void* param = nullptr,
                   const char16_t* title = u"") {
    return CreateWindowExW(0, u"TpxClassName", title, style, 0, 0, 0, 0, parent, nullptr,
                           nullptr, param);
  }
};

TEST_F(WindowTest, ClassesAndCreation) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = LogProc;
  wc.lpszClassName = u"tpxclassname";
  EXPECT_EQ(RegisterClassExW(&wc), 0);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

  int tag = 0;
  HWND h = Make(nullptr, 0, &tag, u"Main");
  ASSERT_TRUE(IsWindow(h));
  EXPECT_LE(reinterpret_cast<ULONG_PTR>(h), 0xFFFFFFFFu);
  EXPECT_EQ(GetWindowLongPtrW(h, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&tag));
  EXPECT_EQ(UnregisterClassW(u"TpxClassName", nullptr), FALSE);
  EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);

  // WM_CREATE returning -1 ends the window and gives no handle.
  g_log.clear();
  HWND refused = Make(nullptr, 0, reinterpret_cast<void*>(-1));
  EXPECT_EQ(refused, nullptr);
  // A refused creation still runs the full ending: WM_CREATE, WM_DESTROY, WM_NCDESTROY. The caller
  // got null, so the log is where the handle has to be read from.
  ASSERT_EQ(g_log.size(), 3u);
  EXPECT_EQ(g_log[1].msg, WM_DESTROY);
  EXPECT_EQ(g_log[2].msg, WM_NCDESTROY);
  EXPECT_FALSE(IsWindow(g_log[0].hwnd));
  DestroyWindow(h);
}

TEST_F(WindowTest, TextVisibilityAndLookup) {
  HWND top = Make(nullptr, 0, nullptr, u"Veldra");
  HWND msgOnly = Make(HWND_MESSAGE, 0, nullptr, u"Hidden");
  HWND child = Make(top, WS_CHILD, nullptr, u"Child");
  // The three windows share this class, but only top is found: child is not top-level and msgOnly
  // sits under HWND_MESSAGE.
  EXPECT_EQ(FindWindowW(u"TpxClassName", nullptr), top);
  EXPECT_EQ(FindWindowW(nullptr, u"Veldra"), top);
  EXPECT_EQ(FindWindowA("TPXCLASSNAME", "Veldra"), top);
  EXPECT_EQ(FindWindowW(nullptr, u"Hidden"), nullptr);  // message-only windows are not listed
  EXPECT_EQ(FindWindowExW(HWND_MESSAGE, nullptr, nullptr, u"Hidden"), msgOnly);
  EXPECT_EQ(FindWindowExW(top, nullptr, u"TpxClassName", nullptr), child);
  EXPECT_EQ(GetParent(child), top);
  EXPECT_TRUE(IsChild(top, child));

  EXPECT_TRUE(SetWindowTextA(top, "Veldra 2"));
  char16_t buf[6];
  // The size counts the terminator, so a buffer of 6 takes 5 of the 8 characters in "Veldra 2".
  EXPECT_EQ(GetWindowTextW(top, buf, 6), 5);
  EXPECT_EQ(std::u16string(buf), u"Veldr");
  char abuf[32];
  EXPECT_EQ(GetWindowTextA(top, abuf, sizeof abuf), 8);
  EXPECT_STREQ(abuf, "Veldra 2");

  // ShowWindow answers whether the window was shown before. IsWindowVisible needs the window and
  // its parents to be shown, so child stays invisible after top is shown, and becomes invisible
  // again once top is hidden.
  EXPECT_FALSE(IsWindowVisible(child));
  EXPECT_FALSE(ShowWindow(top, SW_SHOW));
  EXPECT_FALSE(IsWindowVisible(child));
  ShowWindow(child, SW_SHOW);
  EXPECT_TRUE(IsWindowVisible(child));
  EXPECT_TRUE(ShowWindow(top, SW_SHOWMINIMIZED));
  EXPECT_TRUE(IsIconic(top));
  ShowWindow(top, SW_HIDE);
  EXPECT_FALSE(IsWindowVisible(child));

  EXPECT_EQ(GetWindowLongPtrW(top, 1000), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_INDEX);
  // The class reserves two LONG_PTR slots per window, and this is the second. The answer is the
  // slot's previous value, 0, while the offset 1000 above lies outside both.
  EXPECT_EQ(SetWindowLongPtrW(top, sizeof(LONG_PTR), 77), 0);
  EXPECT_EQ(GetWindowLongPtrW(top, sizeof(LONG_PTR)), 77);
  DestroyWindow(top);
  DestroyWindow(msgOnly);
  EXPECT_FALSE(IsWindow(child));
}

WNDPROC g_oldProc;
// WM_USER goes on to the old procedure and gets 1000 added: 1 becomes 2 there and 1002 here.
// WM_USER + 1 is answered without it, so 5 can only come from this function.
LRESULT CALLBACK Subclass(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_USER) return 1000 + CallWindowProcW(g_oldProc, h, m, w, l);
  if (m == WM_USER + 1) return 5;
  return CallWindowProcW(g_oldProc, h, m, w, l);
}

TEST_F(WindowTest, DispatchAndSubclassing) {
  HWND h = Make();
  EXPECT_EQ(SendMessageW(h, WM_USER, 1, 0), 2);
  g_oldProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass)));
  EXPECT_EQ(g_oldProc, LogProc);
  EXPECT_EQ(SendMessageW(h, WM_USER, 1, 0), 1002);
  PostMessageW(h, WM_USER + 1, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageW(&m), 5);

  // A window of another thread may not be subclassed from here.
  std::thread([h] {
    // The last error is kept per thread, so it has to be checked inside the thread that made the
    // call.
    EXPECT_EQ(SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(LogProc)), 0);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DestroyWindow(h));
  }).join();

  // WM_CLOSE through the default procedure destroys the window.
  SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_oldProc));
  SendMessageW(h, WM_CLOSE, 0, 0);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SendMessageW(h, WM_USER, 1, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(WindowTest, DestroyOrder) {
  HWND parent = Make();
  HWND child = Make(parent, WS_CHILD);
  HWND grandchild = Make(child, WS_CHILD);
  HWND owned = Make(parent);  // owned popup: destroyed before its owner
  SetTimer(parent, 1, 100, nullptr);
  g_log.clear();
  ASSERT_TRUE(DestroyWindow(parent));
  // The owned window is finished first. After that WM_DESTROY travels from the parent down and
  // WM_NCDESTROY from the grandchild back up, so a parent still has its children when it hears
  // WM_DESTROY.
  const std::vector<Event> expected{
      {owned, WM_DESTROY},        {owned, WM_NCDESTROY},    {parent, WM_DESTROY},
      {child, WM_DESTROY},        {grandchild, WM_DESTROY}, {grandchild, WM_NCDESTROY},
      {child, WM_NCDESTROY},      {parent, WM_NCDESTROY}};
  EXPECT_EQ(g_log, expected);
  for (HWND h : {parent, child, grandchild, owned}) EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(KillTimer(parent, 1));  // timers go with the window
}

TEST_F(WindowTest, TimersOnAnAdvancedClock) {
  win32::ManualTickClock clock;
  HWND h = Make();
  ASSERT_EQ(SetTimer(h, 42, 1000, nullptr), 42u);
  static int s_threadTicks;
  s_threadTicks = 0;
  // Without a window the system picks the id, so the returned one is needed for KillTimer. A
  // callback cannot capture, hence the static counter, which is zeroed because it outlives a
  // single run of the test.
  const UINT_PTR tid = SetTimer(nullptr, 0, 250, [](HWND, UINT, UINT_PTR, DWORD) { ++s_threadTicks; });
  ASSERT_NE(tid, 0u);
  auto timerMessages = [] {
    g_log.clear();
    win32::PumpUntilIdle();
    int n = 0;
    for (auto& e : g_log) n += e.msg == WM_TIMER;
    return n;
  };
  EXPECT_EQ(timerMessages(), 0);
  clock.Advance(999);
  EXPECT_EQ(timerMessages(), 0);
  EXPECT_EQ(s_threadTicks, 1);  // one tick for several missed periods
  // Now 1000 is reached and the window timer is due. The 250 timer fired at 999 and counts its
  // next period from there, to 1249, so it stays quiet; that is why its total is only 2 after the
  // long jump.
  clock.Advance(1);
  EXPECT_EQ(timerMessages(), 1);
  clock.Advance(10000);  // missed periods are not caught up
  EXPECT_EQ(timerMessages(), 1);
  EXPECT_EQ(s_threadTicks, 2);

  // WM_TIMER waits behind posted messages.
  clock.Advance(1000);
  PostMessageW(h, WM_USER + 9, 0, 0);
  MSG m;
  ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 9u);
  // The 250 timer is due as well, so the filter on h makes sure that the window's timer is the one
  // taken.
  ASSERT_TRUE(PeekMessageW(&m, h, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 42u);

  EXPECT_TRUE(KillTimer(h, 42));
  EXPECT_TRUE(KillTimer(nullptr, tid));
  clock.Advance(5000);
  EXPECT_EQ(timerMessages(), 0);
  DestroyWindow(h);
}

TEST_F(WindowTest, BlockedLoopWakesWhenTheClockIsAdvanced) {
  win32::ManualTickClock clock;
  std::promise<DWORD> ready;
  std::thread t([&] {
    HWND h = Make();
    SetTimer(h, 42, 1000, nullptr);
    // Signalled only after SetTimer. If the clock were advanced earlier, the timer would fall due
    // 1000 after that, and GetMessageW would go on waiting.
    ready.set_value(win32::CurrentThreadId());
    MSG m;
    ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.hwnd, h);
    DestroyWindow(h);
  });
  ready.get_future().wait();
  clock.Advance(1000);
  t.join();
}

TEST_F(WindowTest, TimerOnTheRealClock) {
  // A new thread starts with an empty queue, so the first message should be this timer's. Just the
  // lower bound is checked, since a busy machine may deliver it late.
  std::thread([] {
    const ULONGLONG start = win32::TickClockNow();
    const UINT_PTR id = SetTimer(nullptr, 0, 20, nullptr);
    MSG m;
    ASSERT_GT(GetMessageW(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.message, WM_TIMER);
    EXPECT_EQ(m.wParam, id);
    EXPECT_GE(win32::TickClockNow() - start, 20u);
    KillTimer(nullptr, id);
  }).join();
}

TEST(MsgWait, WakesOnKernelObjectAndOnInput) {
  // Auto-reset and not signalled: the wait that it ends also resets it, so the last wait can end
  // only on the posted message.
  win32::ScopedHandle ev(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  std::promise<DWORD> ready;
  std::promise<void> go1, go2;
  std::thread t([&] {
    HANDLE waited = ev.get();
    MSG m;
    // Peeking makes sure the thread has a message queue before the main thread posts to it.
    PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
    ready.set_value(win32::CurrentThreadId());
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &waited, FALSE, 0, QS_ALLINPUT), WAIT_TIMEOUT);
    // The promises hold the main thread back, so the event is set after the timeout check, and the
    // message is posted after the event has ended its wait.
    go1.set_value();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &waited, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    go2.set_value();
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &waited, FALSE, INFINITE, QS_POSTMESSAGE), WAIT_OBJECT_0 + 1);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 4);
  });
  const DWORD tid = ready.get_future().get();
  go1.get_future().wait();
  SetEvent(ev.get());
  go2.get_future().wait();
  PostThreadMessageW(tid, WM_USER + 4, 0, 0);
  t.join();
  ev.reset();
  HANDLE bad = reinterpret_cast<HANDLE>(0x7777);
  EXPECT_EQ(MsgWaitForMultipleObjects(1, &bad, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
}

}  // namespace
