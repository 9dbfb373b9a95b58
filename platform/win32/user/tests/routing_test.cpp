#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "win32/idle.h"
#include "win32/message.h"
#include "win32/notify.h"
#include "win32/postpayload.h"
#include "win32/scoped_generic.h"
#include "win32/synch.h"
#include "win32/window.h"

namespace {

constexpr UINT kTake = WM_APP + 1;     // the receiver takes the payload
constexpr UINT kIgnore = WM_APP + 2;   // the receiver leaves it
constexpr UINT kSelfDestroy = WM_APP + 3;

// Counts live payloads so that a leak or a double free shows.
struct Result {
  static inline int live = 0;
  std::u16string text;
  explicit Result(std::u16string t) : text(std::move(t)) { ++live; }
  ~Result() { --live; }
};

std::vector<std::u16string> g_taken;
std::vector<UINT> g_routed;
NMHDR g_lastNotify{};

LRESULT CALLBACK RouteProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  switch (m) {
    case kTake:
      if (auto p = win32::TakePostedPayload<Result>(l)) g_taken.push_back(p->text);
      return 0;
    case kSelfDestroy:
      DestroyWindow(h);
      // Everything after this sees a dead window and must fail quietly.
      EXPECT_FALSE(IsWindow(h));
      EXPECT_EQ(SendMessageW(h, kTake, 0, 0), 0);
      EXPECT_FALSE(PostMessageW(h, kTake, 0, 0));
      return 0;
    case WM_COMMAND:
      g_routed.push_back(HIWORD(w));
      return 0;
    case WM_NOTIFY:
      g_lastNotify = *reinterpret_cast<NMHDR*>(l);
      return 7;
    default:
      return DefWindowProcW(h, m, w, l);
  }
}

class Routing : public ::testing::Test {
 protected:
  void SetUp() override {
    g_taken.clear();
    g_routed.clear();
    Result::live = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = RouteProc;
    wc.lpszClassName = u"RouteClass";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    win32::PumpUntilIdle();
    EXPECT_EQ(win32::PendingPayloadCount(), 0u);
    EXPECT_EQ(Result::live, 0);
    UnregisterClassW(u"RouteClass", nullptr);
  }
  static HWND Make(HWND parent = nullptr, int id = 0) {
    return CreateWindowExW(0, u"RouteClass", u"", parent ? WS_CHILD : WS_POPUP, 0, 0, 10, 10,
                           parent, reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr,
                           nullptr);
  }
};

TEST_F(Routing, PayloadsAreTakenOrDestroyedNeverLost) {
  HWND w = Make();
  // Taken by the receiver.
  ASSERT_TRUE(win32::PostOwnedMessage(w, kTake, 0, std::make_unique<Result>(u"one")));
  // Not taken: destroyed after dispatch.
  ASSERT_TRUE(win32::PostOwnedMessage(w, kIgnore, 0, std::make_unique<Result>(u"two")));
  EXPECT_EQ(Result::live, 2);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_taken, std::vector<std::u16string>{u"one"});
  EXPECT_EQ(Result::live, 0);

  // The window goes before the message is handled: the payload goes with it.
  ASSERT_TRUE(win32::PostOwnedMessage(w, kTake, 0, std::make_unique<Result>(u"late")));
  DestroyWindow(w);
  EXPECT_EQ(Result::live, 0);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_taken.size(), 1u);

  // Posting to no window fails and destroys the payload at once.
  EXPECT_FALSE(win32::PostOwnedMessage(w, kTake, 0, std::make_unique<Result>(u"x")));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
  EXPECT_EQ(Result::live, 0);

  // A plain number in lParam is not a payload.
  EXPECT_EQ(win32::TakePostedPayload<Result>(12345), nullptr);
}

TEST_F(Routing, PayloadsOfAnEndingThreadsWindowsAreDestroyed) {
  HWND w = nullptr;
  win32::ScopedHandle ready(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  win32::ScopedHandle posted(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread t([&] {
    w = Make();
    SetEvent(ready.get());
    WaitForSingleObject(posted.get(), INFINITE);  // ends without handling its queue
  });
  WaitForSingleObject(ready.get(), INFINITE);
  ASSERT_TRUE(win32::PostOwnedMessage(w, kTake, 0, std::make_unique<Result>(u"orphan")));
  SetEvent(posted.get());
  t.join();
  EXPECT_EQ(Result::live, 0);
  EXPECT_FALSE(IsWindow(w));
  ready.reset();
}

TEST_F(Routing, CommandsNotificationsAndSelfDestruction) {
  HWND parent = Make();
  HWND child = Make(parent, 42);
  EXPECT_EQ(win32::SendCommandToParent(child, 5), 0);
  EXPECT_EQ(g_routed, std::vector<UINT>{5});
  NMHDR hdr{};
  EXPECT_EQ(win32::SendNotifyToParent(child, &hdr, NM_RCLICK), 7);
  EXPECT_EQ(g_lastNotify.hwndFrom, child);
  EXPECT_EQ(g_lastNotify.idFrom, 42u);
  EXPECT_EQ(g_lastNotify.code, NM_RCLICK);

  // A window destroying itself in a posted message, with more messages behind it.
  PostMessageW(child, kSelfDestroy, 0, 0);
  ASSERT_TRUE(win32::PostOwnedMessage(child, kTake, 0, std::make_unique<Result>(u"after")));
  win32::PumpUntilIdle();
  EXPECT_FALSE(IsWindow(child));
  EXPECT_TRUE(g_taken.empty());
  DestroyWindow(parent);
}

TEST_F(Routing, IdleHandlersRunWhenTheQueueEmpties) {
  HWND w = Make();
  std::vector<LONG> counts;
  bool posted = false;
  const UINT_PTR a = win32::AddIdleHandler([&](LONG count) {
    counts.push_back(count);
    if (!posted) PostMessageW(w, kIgnore, 0, 0);  // new work ends this idle period
    posted = true;
    return count < 2;
  });
  win32::PumpUntilIdle();
  // First period: count 0 posts; the message is handled; a new period runs 0, 1, 2.
  EXPECT_EQ(counts, (std::vector<LONG>{0, 0, 1, 2}));
  win32::RemoveIdleHandler(a);

  int passes = 0;
  const UINT_PTR greedy = win32::AddIdleHandler([&](LONG) {
    ++passes;
    return true;
  });
  EXPECT_EQ(win32::RunIdleHandlers(), 64);
  win32::RemoveIdleHandler(greedy);
  DestroyWindow(w);
}

}  // namespace

#include "win32/msgbox.h"
#include "win32/windowpos.h"

namespace {

TEST(MessageBoxes, AnsweredByTheAnswererWithTheOwnerDisabled) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"BoxOwner";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  HWND owner = CreateWindowExW(0, u"BoxOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               nullptr, nullptr);
  // Without an answerer: the default button, as Enter would press it.
  struct Default {
    UINT style;
    int answer;
  };
  for (const auto& d : {Default{MB_OK, IDOK}, Default{MB_YESNO, IDYES},
                        Default{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
                        Default{MB_OKCANCEL | MB_DEFBUTTON3, IDOK}})
    EXPECT_EQ(MessageBoxW(nullptr, u"t", u"c", d.style), d.answer) << d.style;

  std::vector<win32::MessageBoxCall> calls;
  bool ownerDisabled = false;
  win32::SetMessageBoxAnswerer([&](const win32::MessageBoxCall& c) {
    calls.push_back(c);
    ownerDisabled = !IsWindowEnabled(owner);
    return IDNO;
  });
  EXPECT_EQ(MessageBoxA(owner, "Delete the entry?", nullptr, MB_YESNO | MB_ICONQUESTION), IDNO);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].text, u"Delete the entry?");
  EXPECT_EQ(calls[0].caption, u"Error");
  EXPECT_EQ(calls[0].style, MB_YESNO | MB_ICONQUESTION);
  EXPECT_TRUE(ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(owner));
  // An answer the box does not offer is a failure, not a silent success.
  EXPECT_EQ(MessageBoxW(owner, u"t", u"c", MB_OK), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  win32::SetMessageBoxAnswerer(nullptr);
  DestroyWindow(owner);
  UnregisterClassW(u"BoxOwner", nullptr);
}

}  // namespace
