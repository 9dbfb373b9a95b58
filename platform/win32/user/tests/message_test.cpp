/*
 * Checks the message queue of a thread: registered message names, posts to threads and windows,
 * filtered reads, WM_QUIT and sends that cross threads. Queues and windows belong to the thread
 * that creates them, so tests that need a fresh or foreign queue start a thread of their own.
 * Promises, events and joins fix the order of steps between threads before results are compared.
 * Window procedures here are plain functions or captureless lambdas, so they hand results out
 * through static variables.
 */
#include "win32/message.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "win32/handles.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/tickclock.h"
#include "win32/window.h"

namespace {

// A window class whose procedure records what it sees and answers WM_USER with wParam * 2.
thread_local std::vector<std::pair<HWND, UINT>>* t_log = nullptr;

LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (t_log && m != WM_NCCREATE && m != WM_CREATE && m != WM_GETTEXT && m != WM_SETTEXT &&
      m != WM_GETTEXTLENGTH)
    t_log->emplace_back(h, m);
  if (m == WM_USER) return static_cast<LRESULT>(w * 2);
  return DefWindowProcW(h, m, w, l);
}

// Keeps a window class registered for the lifetime of the object. Windows of the class must be
// destroyed first, since a class with live windows can't be unregistered. The name is kept as a
// pointer, so the string has to outlive the object; literals do.
struct TestClass {
  explicit TestClass(const char16_t* name, WNDPROC proc = RecordingProc) : name(name) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.lpszClassName = name;
    wc.cbWndExtra = sizeof(LONG_PTR);
    atom = RegisterClassExW(&wc);
  }
  ~TestClass() { UnregisterClassW(name, nullptr); }
  const char16_t* name;
  ATOM atom;
};

// The window belongs to the calling thread, and that thread has to pump its messages.
HWND MakeWindow(const char16_t* cls, HWND parent = nullptr, DWORD style = 0,
                const char16_t* title = u"") {
  return CreateWindowExW(0, cls, title, style, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
}

// A thread with a message queue running a GetMessage loop until WM_QUIT.
class PumpThread {
 public:
  // Blocks until the new thread has its queue and setup has run there, so tid and whatever setup
  // wrote can be read right after construction.
  explicit PumpThread(std::function<void()> setup = {}) {
    std::promise<DWORD> ready;
    auto f = ready.get_future();
    thread_ = std::thread([this, setup, &ready] {
      MSG m;
      // Forces the queue into existence before tid is published; a PostThreadMessageW to a thread
      // without one fails.
      PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);
      if (setup) setup();
      ready.set_value(win32::CurrentThreadId());
      // Testing for > 0 ends the loop on WM_QUIT (0) and also on an error (-1), which a plain
      // truth test would take for a message.
      while (GetMessageW(&m, nullptr, 0, 0) > 0) {
        // Messages posted to the thread have no window, so no procedure would see them; they are
        // recorded here instead.
        if (!m.hwnd) threadMessages.push_back(m.message);
        DispatchMessageW(&m);
      }
      exitCode = static_cast<int>(m.wParam);
    });
    tid = f.get();
  }
  ~PumpThread() { Stop(); }
  // WM_QUIT comes out after messages posted earlier, so those are still handled. A second call,
  // such as the destructor's after an explicit Stop, finds the thread already joined and returns.
  void Stop() {
    if (!thread_.joinable()) return;
    PostThreadMessageW(tid, WM_QUIT, 0, 0);
    thread_.join();
  }
  DWORD tid;
  // Filled by the pump thread without a lock; read it only after Stop has joined that thread.
  std::vector<UINT> threadMessages;
  int exitCode = -1;

 private:
  std::thread thread_;
};

TEST(Messages, RegisteredMessagesByName) {
  const UINT a = RegisterWindowMessageW(u"VELDRA!");
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // Names match without regard to case, and the W and A functions share one set of names.
  EXPECT_EQ(a, RegisterWindowMessageW(u"veldra!"));
  EXPECT_EQ(a, RegisterWindowMessageA("Veldra!"));
  const UINT b = RegisterWindowMessageW(u"VELDRAJOURNAL!");
  const UINT c = RegisterWindowMessageW(u"TRAY_COMMUNICATIONS");
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessageW(u""), 0u);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Messages, PostThreadMessageNeedsAQueue) {
  std::promise<DWORD> tidP;
  std::promise<void> done;
  std::thread t([&] {
    tidP.set_value(win32::CurrentThreadId());
    // Waiting on a future makes no message call, so the thread stays alive but without a queue.
    done.get_future().wait();
  });
  const DWORD tid = tidP.get_future().get();
  EXPECT_FALSE(win32::ThreadHasQueue(tid));
  EXPECT_FALSE(PostThreadMessageW(tid, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_THREAD_ID);
  done.set_value();
  t.join();

  PumpThread p;
  EXPECT_TRUE(PostThreadMessageW(p.tid, WM_APP + 3, 0, 0));
  p.Stop();
  EXPECT_EQ(p.threadMessages, std::vector<UINT>{WM_APP + 3});
  EXPECT_FALSE(win32::ThreadHasQueue(p.tid));  // the queue ends with its thread
}

TEST(Messages, QuitEndsTheLoopAfterPostedMessages) {
  std::thread([] {
    PostMessageW(nullptr, WM_USER + 1, 1, 2);
    // Raises a quit flag rather than queuing a message: WM_QUIT appears only once no posted
    // message is left, so WM_USER + 2, posted afterwards, is still seen first.
    PostQuitMessage(7);
    PostThreadMessageW(win32::CurrentThreadId(), WM_USER + 2, 0, 0);
    MSG m;
    std::vector<UINT> seen;
    BOOL r;
    while ((r = GetMessageW(&m, nullptr, 0, 0)) > 0) seen.push_back(m.message);
    EXPECT_EQ(r, FALSE);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
  }).join();
}

TEST(Messages, FiltersAndPeekWithoutRemoving) {
  std::thread([] {
    TestClass cls(u"FilterClass");
    HWND a = MakeWindow(u"FilterClass");
    PostMessageW(a, WM_USER + 5, 0, 0);
    PostMessageW(nullptr, WM_USER + 6, 0, 0);
    MSG m;
    // The filter passes over the older WM_USER + 5 and leaves both messages queued.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 6, WM_USER + 6, PM_NOREMOVE));
    EXPECT_EQ(m.message, WM_USER + 6u);
    ASSERT_TRUE(PeekMessageW(&m, reinterpret_cast<HWND>(-1), 0, 0, PM_REMOVE));  // thread only
    EXPECT_EQ(m.message, WM_USER + 6u);
    ASSERT_TRUE(PeekMessageW(&m, a, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, WM_USER + 5u);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(a);
    EXPECT_EQ(GetMessageW(&m, a, 0, 0), -1);  // a window that is gone
  }).join();
}

// Main thread sends to a window of another thread, whose procedure sends back to a window of
// the main thread while the main thread waits.
TEST(Messages, CrossThreadSendWaitsAndHandlesSendsBack) {
  static HWND s_mainWindow;
  static DWORD s_mainTid;
  static DWORD s_sendBackTid;
  TestClass mainCls(u"SendMain", [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER + 1) {
      s_sendBackTid = win32::CurrentThreadId();
      return 100 + static_cast<LRESULT>(w);
    }
    return DefWindowProcW(h, m, w, l);
  });
  TestClass otherCls(u"SendOther", [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == WM_USER) return SendMessageW(s_mainWindow, WM_USER + 1, w, 0) * 2;
    return DefWindowProcW(h, m, w, l);
  });
  s_mainWindow = MakeWindow(u"SendMain");
  s_mainTid = win32::CurrentThreadId();
  HWND other = nullptr;
  PumpThread p([&] { other = MakeWindow(u"SendOther"); });
  EXPECT_EQ(GetWindowThreadProcessId(other, nullptr), p.tid);
  // The other thread's procedure sends 5 back, the main window answers 100 + 5 = 105, and doubling
  // that gives 210.
  EXPECT_EQ(SendMessageW(other, WM_USER, 5, 0), 210);
  EXPECT_EQ(s_sendBackTid, s_mainTid);  // handled on the waiting thread

  // A thread that does not pump: the send times out.
  win32::ScopedHandle go(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HWND stuck = nullptr;
  std::promise<void> made;
  std::thread t([&] {
    stuck = MakeWindow(u"SendOther");
    made.set_value();
    // This wait doesn't dispatch sent messages, so the send to this window can't be answered
    // before its 30 ms run out.
    WaitForSingleObject(go.get(), INFINITE);
    win32::PumpUntilIdle();
  });
  made.get_future().wait();
  DWORD_PTR r = 1;
  EXPECT_EQ(SendMessageTimeoutW(stuck, WM_USER, 1, 0, SMTO_NORMAL, 30, &r), 0);
  EXPECT_EQ(GetLastError(), ERROR_TIMEOUT);
  SetEvent(go.get());
  t.join();
  go.reset();
  EXPECT_FALSE(IsWindow(stuck));  // windows end with their thread
  p.Stop();
  DestroyWindow(s_mainWindow);
}

TEST(Messages, SentMessagesComeBeforePostedOnes) {
  static std::vector<UINT> s_order;
  // The static vector outlives the test, so a repeated run in the same process would otherwise
  // start with old entries.
  s_order.clear();
  TestClass cls(u"OrderClass", [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m >= WM_USER) s_order.push_back(m);
    return DefWindowProcW(h, m, w, l);
  });
  HWND w = nullptr;
  std::promise<void> made;
  std::thread t([&] {
    w = MakeWindow(u"OrderClass");
    made.set_value();
    // Pump only once the sent message is queued behind the posted one.
    while (!(GetQueueStatus(QS_SENDMESSAGE) & QS_SENDMESSAGE)) std::this_thread::yield();
    MSG m;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) DispatchMessageW(&m);
    DestroyWindow(w);
  });
  made.get_future().wait();
  const DWORD tid = GetWindowThreadProcessId(w, nullptr);
  PostMessageW(w, WM_USER + 2, 0, 0);
  // The join returns only after the window's thread has handled the send, so the WM_QUIT below
  // can't end its loop too early.
  std::thread([&] { SendMessageW(w, WM_USER + 1, 0, 0); }).join();
  PostThreadMessageW(tid, WM_QUIT, 0, 0);
  t.join();
  EXPECT_EQ(s_order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
}

}  // namespace
