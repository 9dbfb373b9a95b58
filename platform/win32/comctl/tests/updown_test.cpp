/*
 * Checks an up-down control through its window messages: how it joins and resizes a buddy, how
 * arrow clicks, held arrows and arrow keys move the position, and how the position travels to and
 * from the buddy's text. The fixture builds a buddy and up-down pair, and a test then drives it
 * with clicks, keys or direct messages. Results are read from the position, the buddy's text and
 * the recorded parent events. Repeats depend on a tick clock that a test moves by hand, followed
 * by pumping the message queue. A final table checks single messages one by one.
 */
#include "win32/updown.h"

#include <string>

#include "control_host.h"
#include "win32/tickclock.h"

namespace {

using ctltest::Event;
using ctltest::Events;
using ctltest::HostTest;
using ctltest::NotifyAnswer;

// The value of WM_VSCROLL: a vertical up-down reports its steps to the parent as scroll messages.
constexpr UINT kVScroll = 0x0115;

// A buddy at host (10,10)-(110,34) and an up-down made after it that adopts it and sits inside its
// right edge: the up arrow covers y 10..21, the down arrow y 22..33, at x 94..109.
class UpDownTest : public HostTest {
 protected:
  // The range must be set before the position, because a position outside the range is cut to its
  // end: with the default range of 100 to 0, a start of 12345 would end as 100. The event list is
  // emptied last, so that a test sees only what its own input causes.
  void Make(DWORD style, int min, int max, int pos) {
    buddy_ = Child(u"BuddyStandIn", 0, {10, 10, 110, 34}, 200);
    ud_ = Child(UPDOWN_CLASSW, UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | style, {0, 0, 16, 24}, 201);
    SendMessageW(ud_, UDM_SETRANGE32, static_cast<WPARAM>(min), max);
    SendMessageW(ud_, UDM_SETPOS32, 0, pos);
    Events().clear();
  }
  // The up-down goes first, while the buddy it is attached to still exists. A test that calls Make
  // again removes the old pair before, since Make overwrites both handles.
  void Remove() {
    DestroyWindow(ud_);
    DestroyWindow(buddy_);
  }
  std::u16string Text() const {
    char16_t buf[64] = {};
    GetWindowTextW(buddy_, buf, 64);
    return buf;
  }
  // Passes no error flag, so a buddy text that can't be read goes unnoticed here.
  int Pos() const { return static_cast<int>(SendMessageW(ud_, UDM_GETPOS32, 0, 0)); }
  HWND buddy_ = nullptr, ud_ = nullptr;
};

TEST_F(UpDownTest, AdoptsAndAlignsWithItsBuddy) {
  Make(0, 0, 10, 5);
  EXPECT_EQ(SendMessageW(ud_, UDM_GETBUDDY, 0, 0), reinterpret_cast<LRESULT>(buddy_));
  RECT b, u;
  GetWindowRect(buddy_, &b);
  GetWindowRect(ud_, &u);
  // The buddy gives up the 16 units the up-down needs: 110 - 16 = 94, where the up-down then
  // begins. GetWindowRect answers in screen coordinates, so these numbers count on the host's
  // client area starting at the screen's origin.
  EXPECT_EQ(b.right, 94);
  EXPECT_EQ(u.left, 94);
  EXPECT_EQ(u.right, 110);
  EXPECT_EQ(u.bottom - u.top, 24);
  EXPECT_EQ(Text(), u"5");
  Remove();
}

TEST_F(UpDownTest, ArrowsAskTheParentThenStep) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  // The expected events come from a function because the up-down's handle is known only once the
  // row's control has been made.
  struct Case {
    const char* what;
    DWORD style;
    int min, max, start;
    POINT at;
    std::function<LRESULT(NMHDR*)> answer;
    int pos;
    std::vector<Event> (*want)(HWND ud, int pos);
  };
  auto stepped = +[](HWND ud, int pos) {
    return std::vector<Event>{{WM_NOTIFY, static_cast<int>(UDN_DELTAPOS), 0, ud},
                              {kVScroll, 4 /*SB_THUMBPOSITION*/, pos, ud},
                              {kVScroll, 8 /*SB_ENDSCROLL*/, 0, ud}};
  };
  // A refused step sends no SB_THUMBPOSITION, but SB_ENDSCROLL still arrives. A step stopped at
  // the end of the range looks the same, so the parent is asked even when the position can't move.
  auto refused = +[](HWND ud, int) {
    return std::vector<Event>{{WM_NOTIFY, static_cast<int>(UDN_DELTAPOS), 0, ud}, {kVScroll, 8, 0, ud}};
  };
  const POINT up{100, 14}, down{100, 30};
  Case cases[] = {
      {"up", 0, 0, 10, 5, up, nullptr, 6, stepped},
      {"down", 0, 0, 10, 5, down, nullptr, 4, stepped},
      {"refused", 0, 0, 10, 5, up, [](NMHDR*) -> LRESULT { return 1; }, 5, refused},
      {"parent changes the step", 0, 0, 10, 5, up,
       [](NMHDR* n) -> LRESULT { reinterpret_cast<NMUPDOWN*>(n)->iDelta = 3; return 0; }, 8, stepped},
      {"at the maximum", 0, 0, 10, 10, up, nullptr, 10, refused},
      {"wraps", UDS_WRAP, 0, 10, 10, up, nullptr, 0, stepped},
      {"wraps below", UDS_WRAP, 0, 10, 0, down, nullptr, 10, stepped},
      {"reversed range: up goes toward the maximum", 0, 10, 0, 5, up, nullptr, 4, stepped},
  };
  for (const Case& c : cases) {
    Make(c.style, c.min, c.max, c.start);
    // Set after Make and cleared right after the click, so one row's answer can't reach the next
    // row.
    NotifyAnswer() = c.answer;
    Click(c.at);
    NotifyAnswer() = nullptr;
    EXPECT_EQ(Pos(), c.pos) << c.what;
    const std::string digits = std::to_string(c.pos);
    EXPECT_EQ(Text(), std::u16string(digits.begin(), digits.end())) << c.what;
    EXPECT_EQ(Events(), c.want(ud_, c.pos)) << c.what;
    Remove();
  }
}

TEST_F(UpDownTest, TheDeltaNotificationCarriesPositionAndStep) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  Make(0, 0, 10, 5);
  NMUPDOWN seen{};
  NotifyAnswer() = [&](NMHDR* n) -> LRESULT {
    // The structure belongs to the sender and is copied while the notification is being handled.
    seen = *reinterpret_cast<NMUPDOWN*>(n);
    return 0;
  };
  Click({100, 30});
  EXPECT_EQ(seen.hdr.idFrom, 201u);
  // The notification comes before the step: iPos is still 5, and 5 - 1 = 4 would be the new
  // position.
  EXPECT_EQ(seen.iPos, 5);
  EXPECT_EQ(seen.iDelta, -1);
  Remove();
}

TEST_F(UpDownTest, ArrowKeysInTheBuddy) {
  Make(UDS_ARROWKEYS, 0, 10, 5);
  SetFocus(buddy_);
  Key(VK_UP);
  Key(VK_UP);
  Key(VK_DOWN);
  // 5 goes to 6, 7 and back to 6. Each press gives the same three events as a click: the question,
  // SB_THUMBPOSITION (4) and SB_ENDSCROLL (8).
  EXPECT_EQ(Pos(), 6);
  EXPECT_EQ(Codes(), (std::vector<int>{static_cast<int>(UDN_DELTAPOS), 4, 8, static_cast<int>(UDN_DELTAPOS), 4, 8,
                                       static_cast<int>(UDN_DELTAPOS), 4, 8}));
  // Other keys still reach the buddy; unbuddying gives its procedure back.
  DestroyWindow(ud_);
  EXPECT_NE(GetWindowLongPtrW(buddy_, GWLP_WNDPROC), 0);
  Events().clear();
  Key(VK_UP);
  EXPECT_TRUE(Events().empty());
  DestroyWindow(buddy_);
}

// The buddy subclassed after the up-down hooked it (as a framework does), then given up and taken
// again: the arrow keys step once per press and the buddy's procedure chain calls no one twice.
TEST_F(UpDownTest, ABuddySubclassedLaterCanBeTakenAgain) {
  Make(UDS_ARROWKEYS, 0, 10, 5);
  // Static because a lambda used as a window procedure can't capture locals.
  static WNDPROC below = nullptr;
  static int calls = 0;
  calls = 0;
  below = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
      buddy_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        if (++calls > 1000) return 0;  // a loop: stop it, the expectation below fails
        return CallWindowProcW(below, h, m, w, l);
      })));
  HWND other = Child(u"BuddyStandIn", 0, {10, 50, 110, 74}, 202);
  // The test's procedure now sits above the up-down's hook. If taking the buddy back made the hook
  // call the test's procedure next, while that one still calls the hook through `below`, the two
  // would call each other without end.
  SendMessageW(ud_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(other), 0);
  SendMessageW(ud_, UDM_SETBUDDY, reinterpret_cast<WPARAM>(buddy_), 0);
  SetFocus(buddy_);
  // Counts only the key press, not the messages of the buddy and focus changes.
  calls = 0;
  Key(VK_UP);
  EXPECT_LT(calls, 10) << "the chain calls itself";
  // One step from 5; a hook installed twice could step to 7.
  EXPECT_EQ(Pos(), 6);
  DestroyWindow(ud_);
  DestroyWindow(other);
  DestroyWindow(buddy_);
}

TEST_F(UpDownTest, BuddyTextFormsAndParsing) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  Make(0, 0, 100000, 12345);
  EXPECT_EQ(Text(), u"12,345");
  EXPECT_EQ(SendMessageW(ud_, UDM_SETBASE, 16, 0), 10);
  // 12345 is 3 * 4096 + 3 * 16 + 9, so 0x3039. Changing the base rewrites the buddy's text at
  // once.
  EXPECT_EQ(Text(), u"0x3039");
  EXPECT_EQ(SendMessageW(ud_, UDM_SETBASE, 8, 0), 0) << "only 10 and 16";
  // Back to decimal, as "abc" below would be a valid number in base 16.
  SendMessageW(ud_, UDM_SETBASE, 10, 0);
  // What the user typed is the position the next step starts from.
  SetWindowTextW(buddy_, u"42");
  EXPECT_EQ(LOWORD(SendMessageW(ud_, UDM_GETPOS, 0, 0)), 42);
  EXPECT_EQ(HIWORD(SendMessageW(ud_, UDM_GETPOS, 0, 0)), 0);
  Click({100, 14});
  EXPECT_EQ(Text(), u"43");
  SetWindowTextW(buddy_, u"abc");
  BOOL error = FALSE;
  // Unreadable text leaves the last good position, 43, as the answer and sets the error flag.
  EXPECT_EQ(SendMessageW(ud_, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&error)), 43);
  EXPECT_TRUE(error);
  Remove();
  Make(UDS_NOTHOUSANDS, 0, 100000, 12345);
  EXPECT_EQ(Text(), u"12345");
  Remove();
  // Default range: 100 down to 0.
  HWND plain = Child(UPDOWN_CLASSW, 0, {200, 10, 216, 34}, 300);
  EXPECT_EQ(SendMessageW(plain, UDM_GETRANGE, 0, 0), MAKELONG(0, 100));
  // 150 lies beyond the minimum of 100 and is cut to it; the answer is the old position, 0.
  EXPECT_EQ(SendMessageW(plain, UDM_SETPOS, 0, MAKELPARAM(150, 0)), 0);
  EXPECT_EQ(LOWORD(SendMessageW(plain, UDM_GETPOS, 0, 0)), 100);
}

TEST_F(UpDownTest, HoldingAnArrowRepeatsAndAccelerates) {
  win32::ManualTickClock clock;
  Make(0, 0, 1000, 0);
  // Pairs of seconds held and step: 1 at first, 10 once the arrow has been down for a second.
  UDACCEL accel[] = {{0, 1}, {1, 10}};
  EXPECT_TRUE(SendMessageW(ud_, UDM_SETACCEL, 2, reinterpret_cast<LPARAM>(accel)));
  Press({100, 14});
  EXPECT_EQ(Pos(), 1);
  clock.Advance(400);
  win32::PumpUntilIdle();
  EXPECT_EQ(Pos(), 2);
  // Five repeats at 500 to 900 ms add 1 each, 2 to 7, and the one at 1000 ms adds 10, giving 17.
  // Pumping after each 100 ms lets every repeat be handled at its own time.
  for (int i = 0; i < 6; ++i) {  // held 500 .. 1000 ms
    clock.Advance(100);
    win32::PumpUntilIdle();
  }
  EXPECT_EQ(Pos(), 17);
  Release({100, 14});
  clock.Advance(1000);
  win32::PumpUntilIdle();
  EXPECT_EQ(Pos(), 17);
  Remove();
}

// The documented up-down behaviour, one row each (a fresh control without a buddy unless the row
// gives it one).
TEST_F(UpDownTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // The rows share this buddy. Its text "x" is no number, which the two error rows need; they
  // stand before the last row, which writes 42 into it.
  HWND buddy = Child(u"BuddyStandIn", 0, {200, 10, 260, 34}, 300, u"x");
  const auto buddyValue = reinterpret_cast<LPARAM>(buddy);
  // Turns the error flag into -999, so that a failed read can't be mistaken for a position.
  auto pos32 = [](HWND u) {
    BOOL failed = FALSE;
    const LRESULT p = SendMessageW(u, UDM_GETPOS32, 0, reinterpret_cast<LPARAM>(&failed));
    return failed ? LRESULT{-999} : p;
  };
  const ctltest::Behaviour rows[] = {
      {"the range is 100 (minimum) to 0 (maximum) at first: UDM_GETRANGE packs maximum low, minimum high", 0, {},
       Send(UDM_GETRANGE), MAKELONG(0, 100), {}, {}},
      {"UDM_SETRANGE packs maximum low, minimum high too", 0, {}, Send(UDM_SETRANGE, 0, MAKELPARAM(50, 10)), 0,
       {{UDM_GETRANGE, 0, 0, MAKELONG(50, 10)}}, {}},
      {"UDM_SETPOS answers the old position", 0, Then({Send(UDM_SETRANGE, 0, MAKELPARAM(100, 0)), Send(UDM_SETPOS, 0, 30)}),
       Send(UDM_SETPOS, 0, 40), 30, {{UDM_GETPOS, 0, 0, 40}}, {}},
      {"UDM_SETPOS32 answers the old position", 0, Then({Send(UDM_SETRANGE32, 0, 1000), Send(UDM_SETPOS32, 0, 300)}),
       Send(UDM_SETPOS32, 0, 700), 300, {{UDM_GETPOS32, 0, 0, 700}}, {}},
      {"UDM_SETPOS32 past the range stops at its end", 0, Send(UDM_SETRANGE32, 0, 10), Send(UDM_SETPOS32, 0, 50), 0,
       {{UDM_GETPOS32, 0, 0, 10}}, {}},
      {"UDM_SETRANGE32 is read back by UDM_GETRANGE32", 0, {},
       Then({Send(UDM_SETRANGE32, static_cast<WPARAM>(-5), 70000),
             [](HWND u) {
               // A negative end and one above 65535 show that both survive at full width, which
               // the packed 16-bit range message couldn't carry.
               int lo = 0, hi = 0;
               SendMessageW(u, UDM_GETRANGE32, reinterpret_cast<WPARAM>(&lo), reinterpret_cast<LPARAM>(&hi));
               return LRESULT{lo == -5 && hi == 70000};
             }}),
       1, {}, {}},
      {"UDM_SETBASE answers the old base, 10 at first", 0, {}, Send(UDM_SETBASE, 16), 10, {{UDM_GETBASE, 0, 0, 16}}, {}},
      {"UDM_SETBASE of a base other than 10 or 16 answers 0 and changes nothing", 0, {}, Send(UDM_SETBASE, 7), 0,
       {{UDM_GETBASE, 0, 0, 10}}, {}},
      {"UDM_SETBUDDY answers the old buddy, none at first", 0, {}, Send(UDM_SETBUDDY, buddyValue), 0,
       {{UDM_GETBUDDY, 0, 0, buddyValue}}, {}},
      {"UDM_GETPOS32 with a buddy whose text is no number reports the error", UDS_SETBUDDYINT,
       Send(UDM_SETBUDDY, buddyValue), pos32, -999, {}, {}},
      {"UDM_GETPOS with a buddy whose text is no number sets the high word", UDS_SETBUDDYINT,
       Send(UDM_SETBUDDY, buddyValue), [](HWND u) { return LRESULT{HIWORD(SendMessageW(u, UDM_GETPOS, 0, 0)) != 0}; },
       1, {}, {}},
      {"UDS_SETBUDDYINT writes the position into the buddy", UDS_SETBUDDYINT,
       Then({Send(UDM_SETBUDDY, buddyValue), Send(UDM_SETRANGE32, 0, 100)}),
       Then({Send(UDM_SETPOS32, 0, 42), [&](HWND) { return LRESULT{GetWindowTextLengthW(buddy)}; }}), 2, {}, {}},
  };
  CheckTable(rows, [&](DWORD style) { return Child(UPDOWN_CLASSW, style, {300, 10, 316, 34}, 301); });
  DestroyWindow(buddy);
}

}  // namespace
