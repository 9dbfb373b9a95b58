/*
 * Drives a tooltip control with simulated mouse moves and a hand-set clock, then checks whether
 * its window is visible and which show and pop notifications reached the host. A test creates the
 * tip, registers a tool, moves the mouse onto it and calls Wait, which advances the clock and
 * pumps messages so that due timers run. TipCodes then reads the event log shared with the host
 * fixture. The tip handle is shared too: whoever destroys the window early must null it, because
 * TearDown destroys whatever it still holds.
 */
#include "win32/tooltip.h"

#include <string>

#include "control_host.h"
#include "win32/module.h"
#include "win32/resources.h"
#include "win32/tickclock.h"
#include "win32/scoped_window_dc.h"

namespace {

using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;

// The TTN codes are unsigned constants, while the event log is compared as int, so they are
// converted once here.
constexpr int kShow = static_cast<int>(TTN_SHOW);
constexpr int kPop = static_cast<int>(TTN_POP);

// A tooltip owned by the host with a rectangle tool at host (10,10)-(110,60), id 7, hooked
// (TTF_SUBCLASS) unless a test says otherwise. Initial delay 500 ms, auto-pop 5000 ms.
class TooltipTest : public HostTest {
 public:
  void SetUp() override {
    HostTest::SetUp();
    clock_ = std::make_unique<win32::ManualTickClock>();
  }
  void TearDown() override {
    // The tip goes before its owner, the host, and the clock is released last, after both windows
    // are gone.
    if (tip_) DestroyWindow(tip_);
    HostTest::TearDown();
    clock_.reset();
  }
  HWND MakeTip(DWORD style = TTS_ALWAYSTIP) {
    tip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | style, 0, 0, 0, 0, host_, nullptr,
                           nullptr, nullptr);
    EXPECT_NE(tip_, nullptr);
    return tip_;
  }
  // The pair of host window and id names the tool in later messages. The text pointer serves
  // several uses: a string, a buffer to fill, the callback marker or a resource number.
  TTTOOLINFOW Info(UINT flags, UINT_PTR id, LPWSTR text, RECT r = {10, 10, 110, 60}) const {
    TTTOOLINFOW ti{};
    ti.cbSize = sizeof ti;
    ti.uFlags = flags;
    ti.hwnd = host_;
    ti.uId = id;
    ti.rect = r;
    ti.lpszText = text;
    return ti;
  }
  void AddTool(UINT flags = TTF_SUBCLASS, LPWSTR text = const_cast<LPWSTR>(u"Send the message")) {
    TTTOOLINFOW ti = Info(flags, 7, text);
    // A failed ASSERT leaves this helper alone, not the calling test, which then runs on without a
    // tool.
    ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  }
  void Wait(ULONGLONG ms) {
    // The clock moves in one step and the queue is drained afterwards, so a timer that falls due
    // at exactly this time has been handled on return.
    clock_->Advance(ms);
    win32::PumpUntilIdle();
  }
  bool Shown() const { return IsWindowVisible(tip_) != FALSE; }
  // Filters by the current tip handle, so it has to be called before that handle is nulled.
  std::vector<int> TipCodes() const {
    std::vector<int> c;
    for (auto& e : Events())
      if (e.msg == WM_NOTIFY && e.from == tip_) c.push_back(e.code);
    return c;
  }
  std::unique_ptr<win32::ManualTickClock> clock_;
  HWND tip_ = nullptr;
};

// Both delays are tested on their last millisecond: 499 + 1 reaches the initial 500, and 4999 + 1
// reaches the auto-pop time of 5000.
TEST_F(TooltipTest, RestingOnAToolShowsTheTipAfterTheDelayAndPopsItLater) {
  MakeTip();
  AddTool();
  MoveTo({50, 30});
  Wait(499);
  EXPECT_FALSE(Shown());
  Wait(1);
  ASSERT_TRUE(Shown());
  EXPECT_EQ(TipCodes(), std::vector<int>{kShow});
  RECT r;
  GetWindowRect(tip_, &r);
  // The cursor rests at (50,30): the tip starts at its x and 20 pixels under its y.
  EXPECT_EQ(r.left, 50);
  EXPECT_EQ(r.top, 50) << "below the cursor";
  // The tip's text is painted in it.
  const win32::ScopedGetDC dc(tip_);
  // The three colour channels add up to 0 for black and 765 for white; a sum under 300 counts as
  // ink. Both loops stop at the first such pixel.
  bool dark = false;
  for (int x = 0; x < r.right - r.left && !dark; ++x)
    for (int y = 2; y < r.bottom - r.top - 2 && !dark; ++y) {
      const COLORREF c = GetPixel(dc.get(), x, y);
      dark = (c & 0xFF) + ((c >> 8) & 0xFF) + ((c >> 16) & 0xFF) < 300;
    }
  EXPECT_TRUE(dark);
  Wait(4999);
  EXPECT_TRUE(Shown());
  Wait(1);
  EXPECT_FALSE(Shown());
  EXPECT_EQ(TipCodes(), (std::vector<int>{kShow, kPop}));
  // Four initial delays pass here, so a tip that restarted its delay after popping would be back.
  Wait(2000);
  EXPECT_FALSE(Shown()) << "not again while the mouse stays";
}

// Each row starts with the mouse just arrived on the tool and the delay running. Rows that need a
// visible tip wait the 500 ms themselves. After a press, resting on the tool is not enough for a
// new tip: the mouse has to leave and enter again.
TEST_F(TooltipTest, WhatHidesOrHoldsBackTheTip) {
  struct Case {
    const char* what;
    std::function<void(TooltipTest&)> act;
    bool shown;
    std::vector<int> codes;
  } cases[] = {
      {"leaving the tool", [](TooltipTest& t) { t.Wait(500); MoveTo({200, 200}); }, false, {kShow, kPop}},
      {"leaving unseen", [](TooltipTest& t) { t.Wait(500); SetCursorPos(300, 250); t.Wait(100); }, false,
       {kShow, kPop}},
      {"a press", [](TooltipTest& t) { t.Wait(500); Click({50, 30}); t.Wait(1000); }, false, {kShow, kPop}},
      {"a press, then off and on again",
       [](TooltipTest& t) { t.Wait(500); Click({50, 30}); MoveTo({200, 200}); MoveTo({60, 30}); t.Wait(500); }, true,
       {kShow, kPop, kShow}},
      {"deactivated", [](TooltipTest& t) { SendMessageW(t.tip_, TTM_ACTIVATE, FALSE, 0); t.Wait(1000); }, false, {}},
      {"TTM_POP", [](TooltipTest& t) { t.Wait(500); SendMessageW(t.tip_, TTM_POP, 0, 0); }, false, {kShow, kPop}},
      {"shorter delay", [](TooltipTest& t) {
         SendMessageW(t.tip_, TTM_SETDELAYTIME, TTDT_INITIAL, 100);
         MoveTo({200, 200});  // the delay counts from entering the tool
         MoveTo({51, 30});
         // Far less than the default 500 ms, so a visible tip proves that the new delay is in
         // force.
         t.Wait(100);
       }, true, {kShow}},
  };
  for (const Case& c : cases) {
    // A new tip for every row keeps a deactivation or a changed delay from reaching the next one.
    MakeTip();
    AddTool();
    MoveTo({50, 30});
    Events().clear();
    c.act(*this);
    EXPECT_EQ(Shown(), c.shown) << c.what;
    EXPECT_EQ(TipCodes(), c.codes) << c.what;
    DestroyWindow(tip_);
    tip_ = nullptr;
    // Parks the mouse off the tool, so that the next row's move to (50,30) enters it afresh.
    MoveTo({300, 250});
    win32::PumpUntilIdle();
  }
}

TEST_F(TooltipTest, ToolsByWindowRelayAndCallbackText) {
  MakeTip();
  HWND button = Child(u"BuddyStandIn", 0, {200, 100, 300, 140}, 42);
  TTTOOLINFOW byWindow = Info(TTF_IDISHWND | TTF_SUBCLASS, reinterpret_cast<UINT_PTR>(button), LPSTR_TEXTCALLBACKW);
  ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&byWindow)));
  AddTool(0);  // a rectangle tool whose moves the host relays itself
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 2);

  std::vector<UINT_PTR> asked;
  // The handler holds a reference to the local list, which is why it is taken out again before the
  // test ends.
  NotifyAnswer() = [&](NMHDR* n) -> LRESULT {
    if (n->code == TTN_GETDISPINFOW) {
      asked.push_back(n->idFrom);
      auto* di = reinterpret_cast<NMTTDISPINFOW*>(n);
      // The 15 characters are copied without a terminator, so the text ends correctly only in a
      // buffer that arrives zeroed.
      std::u16string s = u"Dial the number";
      std::copy(s.begin(), s.end(), di->szText);
    }
    return 0;
  };
  MoveTo({250, 120});
  Wait(500);
  EXPECT_TRUE(Shown());
  ASSERT_FALSE(asked.empty());
  // With TTF_IDISHWND the tool's id is the window handle, not the child's control id 42.
  EXPECT_EQ(asked.back(), reinterpret_cast<UINT_PTR>(button));
  char16_t buf[80] = {};
  // The copy keeps the window and id that name the tool and swaps the callback marker for a
  // buffer. The answer, 15, is the text length without its terminator.
  TTTOOLINFOW q = byWindow;
  q.lpszText = buf;
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&q)), 15);
  EXPECT_EQ(std::u16string(buf), u"Dial the number");

  // The rectangle tool is not hooked: moves over it do nothing until relayed.
  MoveTo({50, 30});
  Wait(1000);
  EXPECT_FALSE(Shown());
  // The relayed move takes the place of the hook and starts the delay, so the tip still needs the
  // full 500 ms afterwards.
  MSG m{host_, WM_MOUSEMOVE, 0, MAKELPARAM(52, 30), 0, {52, 30}};
  SendMessageW(tip_, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&m));
  Wait(500);
  EXPECT_TRUE(Shown());
  NotifyAnswer() = nullptr;
}

TEST_F(TooltipTest, ToolAdministration) {
  MakeTip();
  // A size below the first version's is taken; a tool without a window only where it needs none.
  TTTOOLINFOW small = Info(0, 1, const_cast<LPWSTR>(u"x"));
  small.cbSize = 8;
  EXPECT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&small)));
  TTTOOLINFOW windowless = Info(TTF_TRACK | TTF_ABSOLUTE, 2, const_cast<LPWSTR>(u"Tracking"));
  windowless.hwnd = nullptr;
  EXPECT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&windowless)));
  TTTOOLINFOW asks = Info(0, 3, LPSTR_TEXTCALLBACKW);
  asks.hwnd = nullptr;
  EXPECT_FALSE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&asks))) << "no window to ask";
  TTTOOLINFOW hooks = Info(TTF_SUBCLASS, 4, const_cast<LPWSTR>(u"x"));
  hooks.hwnd = nullptr;
  EXPECT_FALSE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&hooks))) << "no window to hook";
  // The two refused tools leave no trace in the count.
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 2);
  SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&small));
  SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&windowless));
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 0);
  // Read before the first hooked tool is added: the earlier ones had no TTF_SUBCLASS, so this is
  // the host's own procedure.
  const WNDPROC hostProc = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(host_, GWLP_WNDPROC));
  AddTool();
  EXPECT_NE(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(host_, GWLP_WNDPROC)), hostProc);

  TTTOOLINFOW ti = Info(0, 7, const_cast<LPWSTR>(u"Reply to all"));
  SendMessageW(tip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  char16_t buf[80] = {};
  ti.lpszText = buf;
  SendMessageW(tip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"Reply to all");
  ti.lpszText = buf;
  // A capacity of 6 includes the terminator, which leaves room for the five characters of "Reply".
  SendMessageW(tip_, TTM_GETTEXTW, 6, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"Reply");

  TTTOOLINFOW got{};
  got.cbSize = sizeof got;
  char16_t text[80] = {};
  got.lpszText = text;
  EXPECT_TRUE(SendMessageW(tip_, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&got)));
  EXPECT_EQ(got.uId, 7u);
  EXPECT_EQ(std::u16string(text), u"Reply to all");
  EXPECT_EQ(got.rect.right, 110);
  // Tools are enumerated from zero; with one tool left, index 1 is past the end.
  EXPECT_FALSE(SendMessageW(tip_, TTM_ENUMTOOLSW, 1, reinterpret_cast<LPARAM>(&got)));

  TTHITTESTINFOW hit{host_, {50, 30}, {}};
  hit.ti.cbSize = sizeof hit.ti;
  EXPECT_TRUE(SendMessageW(tip_, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)));
  ti = Info(0, 7, nullptr, {200, 200, 250, 250});
  SendMessageW(tip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_FALSE(SendMessageW(tip_, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)));
  hit.pt = {210, 210};
  EXPECT_TRUE(SendMessageW(tip_, TTM_HITTESTW, 0, reinterpret_cast<LPARAM>(&hit)));

  EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 5000);
  // The automatic setting derives all three times from one number: 200 initial, ten times that
  // (2000) for auto-pop and a fifth (40) for reshow.
  SendMessageW(tip_, TTM_SETDELAYTIME, TTDT_AUTOMATIC, 200);
  EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_INITIAL, 0), 200);
  EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 2000);
  EXPECT_EQ(SendMessageW(tip_, TTM_GETDELAYTIME, TTDT_RESHOW, 0), 40);

  // The record now has no text and another rectangle, yet window and id suffice to find the tool.
  // Removing the last hooked one gives the host its old procedure back.
  SendMessageW(tip_, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(SendMessageW(tip_, TTM_GETTOOLCOUNT, 0, 0), 0);
  EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(host_, GWLP_WNDPROC)), hostProc) << "unhooked";
}

TEST_F(TooltipTest, TextFromAStringResource) {
  MakeTip();
  const HMODULE self = GetModuleHandleW(nullptr);
  win32::RegisterStrings(self, {{501, GetUserDefaultLangID(), u"From the string table"}});
  // A text pointer whose value fits in 16 bits is read as a string resource number, looked up in
  // the module given by hinst.
  TTTOOLINFOW ti = Info(0, 9, reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(501)));
  ti.hinst = self;
  ASSERT_TRUE(SendMessageW(tip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti)));
  char16_t buf[80] = {};
  ti.lpszText = buf;
  SendMessageW(tip_, TTM_GETTEXTW, 80, reinterpret_cast<LPARAM>(&ti));
  EXPECT_EQ(std::u16string(buf), u"From the string table");
  win32::ClearStrings(self);
}

TEST_F(TooltipTest, MaximumWidthWrapsTheText) {
  MakeTip();
  AddTool(TTF_SUBCLASS, const_cast<LPWSTR>(u"A rather long explanation of what this button does"));
  UseFixedFont(tip_);
  MoveTo({50, 30});
  Wait(500);
  RECT one;
  GetWindowRect(tip_, &one);
  // One 16-pixel line plus 10 pixels around the text makes 26. The 50 characters take 400 pixels
  // at 8 each, so under a 120-pixel limit they need at least three lines, or 58 pixels.
  EXPECT_EQ(one.bottom - one.top, 16 + 2 * 4 + 2);
  EXPECT_EQ(SendMessageW(tip_, TTM_SETMAXTIPWIDTH, 0, 120), -1);
  SendMessageW(tip_, TTM_UPDATE, 0, 0);
  RECT wrapped;
  GetWindowRect(tip_, &wrapped);
  EXPECT_LE(wrapped.right - wrapped.left, 120 + 2 * 4 + 2);
  EXPECT_GE(wrapped.bottom - wrapped.top, 3 * 16 + 2 * 4 + 2);
}

// Whatever style it is made with, a tooltip is a tool window popup.
TEST_F(TooltipTest, TheCreationStyleIsNormalised) {
  // Created directly, because MakeTip would supply WS_POPUP itself.
  tip_ = CreateWindowExW(0, TOOLTIPS_CLASSW, nullptr, 0, 0, 0, 0, 0, host_, nullptr, nullptr, nullptr);
  ASSERT_NE(tip_, nullptr);
  EXPECT_TRUE(GetWindowLongW(tip_, GWL_STYLE) & WS_POPUP);
  EXPECT_TRUE(GetWindowLongW(tip_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW);
}

// Without TTS_NOPREFIX a tab ends the tip's text (a menu-like "Save\tCtrl+S" shows "Save").
TEST_F(TooltipTest, ATabEndsTheTextUnlessNoPrefix) {
  for (const DWORD style : {DWORD{TTS_ALWAYSTIP}, DWORD{TTS_ALWAYSTIP | TTS_NOPREFIX}}) {
    MakeTip(style);
    AddTool(TTF_SUBCLASS, const_cast<LPWSTR>(u"Save\tCtrl+S"));
    UseFixedFont(tip_);
    MoveTo({50, 30});
    Wait(500);
    RECT r;
    GetWindowRect(tip_, &r);
    // Takes off the same 10 pixels around the text. "Save" alone is 4 x 8 = 32 wide; with the rest
    // kept it must be wider.
    const int text = r.right - r.left - 2 * 4 - 2;
    if (style & TTS_NOPREFIX) {
      EXPECT_GT(text, 4 * 8) << "the whole text";
    } else {
      EXPECT_EQ(text, 4 * 8) << "Save alone";
    }
    MoveTo({300, 250});
    win32::PumpUntilIdle();
    DestroyWindow(tip_);
    tip_ = nullptr;
  }
}

TEST_F(TooltipTest, WithoutAlwaysTipOnlyTheActiveApplicationGetsTips) {
  MakeTip(0);
  AddTool();
  MoveTo({50, 30});
  Wait(500);
  EXPECT_FALSE(Shown());
  SetActiveWindow(host_);
  // The first rest on the tool has used up its delay, so the mouse leaves and enters again once
  // the host is active.
  MoveTo({200, 200});
  MoveTo({50, 30});
  Wait(500);
  EXPECT_TRUE(Shown());
}

}  // namespace
