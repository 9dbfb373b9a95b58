/*
 * Feeds mouse and keyboard input and TBM messages to trackbar controls and checks the resulting
 * position together with the scroll messages the parent receives. Most tests create a bar, set a
 * start position, clear the shared event log, act, and then compare position and log; the log must
 * be cleared after the setup, or focus and setup traffic would count. Where a button is held, a
 * manual clock decides when auto-repeat happens. The last test runs a table of message rows
 * through the host fixture's CheckTable.
 */
#include "win32/trackbar.h"

#include "control_host.h"
#include "win32/tickclock.h"

namespace {

using ctltest::Event;
using ctltest::Events;
using ctltest::HostTest;

// A horizontal trackbar at host (10,10)-(210,40): 0..100 spans thumb centres 13..187 in the control,
// so position p has its thumb centre at host x 23 + 174 p / 100; the thumb spans y 15..35.
class TrackbarTest : public HostTest {
 protected:
  // The rectangle matters: the click coordinates in the tests are host coordinates worked out from
  // it.
  HWND Make(DWORD style = 0) { return Child(TRACKBAR_CLASSW, style, {10, 10, 210, 40}); }
  static int Pos(HWND t) { return static_cast<int>(SendMessageW(t, TBM_GETPOS, 0, 0)); }
};

// Each input yields its own code followed by TB_ENDTRACK, even when the position cannot change, as
// with Left at 0. A page is 20, so Page Down from 90 would give 110 and stops at 100. Up lowers
// the value; TBS_DOWNISLEFT turns Down into a decrease as well.
TEST_F(TrackbarTest, InputMovesThePositionAndTellsTheParent) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  struct Case {
    const char* what;
    DWORD style;
    int start;
    std::function<void()> act;
    int pos;
    std::vector<int> codes;
  } cases[] = {
      {"click right of the thumb", 0, 0, [] { Click({150, 25}); }, 20, {TB_PAGEDOWN, TB_ENDTRACK}},
      {"click left of the thumb", 0, 50, [] { Click({30, 25}); }, 30, {TB_PAGEUP, TB_ENDTRACK}},
      {"right arrow", 0, 50, [] { Key(VK_RIGHT); }, 51, {TB_LINEDOWN, TB_ENDTRACK}},
      {"up arrow", 0, 50, [] { Key(VK_UP); }, 49, {TB_LINEUP, TB_ENDTRACK}},
      {"down is left", TBS_DOWNISLEFT, 50, [] { Key(VK_DOWN); }, 49, {TB_LINEUP, TB_ENDTRACK}},
      {"left arrow at the start", 0, 0, [] { Key(VK_LEFT); }, 0, {TB_LINEUP, TB_ENDTRACK}},
      {"page up", 0, 50, [] { Key(VK_PRIOR); }, 30, {TB_PAGEUP, TB_ENDTRACK}},
      {"page down near the end", 0, 90, [] { Key(VK_NEXT); }, 100, {TB_PAGEDOWN, TB_ENDTRACK}},
      {"home", 0, 50, [] { Key(VK_HOME); }, 0, {TB_TOP, TB_ENDTRACK}},
      {"end", 0, 50, [] { Key(VK_END); }, 100, {TB_BOTTOM, TB_ENDTRACK}},
  };
  for (const Case& c : cases) {
    HWND t = Make(c.style);
    // Position and focus are set before the log is cleared, so that what remains comes from the
    // input under test.
    SendMessageW(t, TBM_SETPOS, TRUE, c.start);
    SetFocus(t);
    Events().clear();
    c.act();
    EXPECT_EQ(Pos(t), c.pos) << c.what;
    EXPECT_EQ(Codes(), c.codes) << c.what;
    for (const Event& e : Events()) {
      // This is WM_HSCROLL, the message of a horizontal bar; its sender field has to name the
      // trackbar.
      EXPECT_EQ(e.msg, 0x0114u) << c.what;
      EXPECT_EQ(e.from, t);
    }
    DestroyWindow(t);
  }
}

TEST_F(TrackbarTest, VerticalTrackbarsScrollVertically) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  HWND t = Child(TRACKBAR_CLASSW, TBS_VERT, {10, 10, 40, 210});
  SetFocus(t);
  Key(VK_DOWN);
  Click({25, 150});  // below the thumb
  // One line from Down and one page of 20 from the click: 0 + 1 + 20.
  EXPECT_EQ(Pos(t), 21);
  // The third field is the position carried in the message. It stays 0 for line, page and end
  // codes, and is filled in for the thumb codes of a drag.
  const std::vector<Event> want{{0x0115, TB_LINEDOWN, 0, t}, {0x0115, TB_ENDTRACK, 0, t},
                                {0x0115, TB_PAGEDOWN, 0, t}, {0x0115, TB_ENDTRACK, 0, t}};
  EXPECT_EQ(Events(), want);
  RECT thumb{};
  SendMessageW(t, TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
  EXPECT_GT(thumb.bottom - thumb.top, 0);
  EXPECT_LT(thumb.bottom - thumb.top, thumb.right - thumb.left) << "the thumb lies across a vertical channel";
}

TEST_F(TrackbarTest, DraggingTheThumb) {
  HWND t = Make();
  // At position 0 the thumb centre lies at host x 23, so the press takes hold of the thumb instead
  // of paging.
  Press({23, 25});
  EXPECT_EQ(GetFocus(), t);
  MoveTo({110, 25});  // 87 px of 174: the middle
  EXPECT_EQ(Pos(t), 50);
  // Far outside the bar: the moves still arrive because the mouse is captured, and the position
  // stops at 100.
  MoveTo({500, 25});
  Release({500, 25});
  // One TB_THUMBTRACK per move, then the final position once more on release, then the end. The
  // press itself sends nothing.
  const std::vector<Event> want{{0x0114, TB_THUMBTRACK, 50, t},
                                {0x0114, TB_THUMBTRACK, 100, t},
                                {0x0114, TB_THUMBPOSITION, 100, t},
                                {0x0114, TB_ENDTRACK, 0, t}};
  EXPECT_EQ(Events(), want);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(TrackbarTest, HoldingBesideTheThumbPagesUntilItArrives) {
  win32::ManualTickClock clock;
  HWND t = Make();
  // At position 100 the thumb centre is at x 197, so the thumb then covers x 200 and the paging
  // has arrived.
  Press({200, 25});
  for (int i = 0; i < 20; ++i) {
    // The press pages once at once; the longer first step covers the wait before repeats begin,
    // the 50 ms steps the repeats. Twenty rounds are far more than the four repeats needed from 20
    // to 100, so any paging past arrival would show as extra codes.
    clock.Advance(i == 0 ? 200 : 50);
    win32::PumpUntilIdle();
  }
  Release({200, 25});
  EXPECT_EQ(Pos(t), 100);
  EXPECT_EQ(Codes(), (std::vector<int>{TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN, TB_PAGEDOWN,
                                       TB_ENDTRACK}));
}

TEST_F(TrackbarTest, RangeSizesTicksSelectionAndBuddies) {
  HWND t = Make(TBS_AUTOTICKS | TBS_ENABLESELRANGE);
  SendMessageW(t, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
  // Both ends count: a tick at every unit of 0..10 makes 11, and every fifth unit makes 3 (0, 5
  // and 10).
  EXPECT_EQ(SendMessageW(t, TBM_GETNUMTICS, 0, 0), 11);
  SendMessageW(t, TBM_SETTICFREQ, 5, 0);
  EXPECT_EQ(SendMessageW(t, TBM_GETNUMTICS, 0, 0), 3);
  EXPECT_TRUE(SendMessageW(t, TBM_SETTIC, 0, 7));
  EXPECT_FALSE(SendMessageW(t, TBM_SETTIC, 0, 11));
  EXPECT_EQ(SendMessageW(t, TBM_GETNUMTICS, 0, 0), 4);
  // TBM_GETTIC and the tick array leave out the two end ticks, so index 0 is 5, index 1 is 7 and
  // index 2 does not exist, although the count is 4.
  EXPECT_EQ(SendMessageW(t, TBM_GETTIC, 1, 0), 7);
  EXPECT_EQ(SendMessageW(t, TBM_GETTIC, 2, 0), -1);
  // The pointer leads into the control's own array, so its entries are read before the ticks are
  // cleared.
  const auto* ticks = reinterpret_cast<const DWORD*>(SendMessageW(t, TBM_GETPTICS, 0, 0));
  ASSERT_NE(ticks, nullptr);
  EXPECT_EQ(ticks[0], 5u);
  EXPECT_EQ(ticks[1], 7u);
  EXPECT_LT(SendMessageW(t, TBM_GETTICPOS, 0, 0), SendMessageW(t, TBM_GETTICPOS, 1, 0));
  SendMessageW(t, TBM_CLEARTICS, FALSE, 0);
  // Clearing removes the inner ticks; the first and last remain.
  EXPECT_EQ(SendMessageW(t, TBM_GETNUMTICS, 0, 0), 2);

  SendMessageW(t, TBM_SETPOS, TRUE, 40);
  EXPECT_EQ(Pos(t), 10) << "clamped to the range";
  SendMessageW(t, TBM_SETRANGEMAX, TRUE, 5);
  EXPECT_EQ(Pos(t), 5);
  // A page size that was never set follows the range: a fifth of 0..5 is 1.
  EXPECT_EQ(SendMessageW(t, TBM_SETPAGESIZE, 0, 3), 1);
  EXPECT_EQ(SendMessageW(t, TBM_SETLINESIZE, 0, 2), 1);
  EXPECT_EQ(SendMessageW(t, TBM_GETLINESIZE, 0, 0), 2);
  SendMessageW(t, TBM_SETSEL, FALSE, MAKELPARAM(1, 4));
  EXPECT_EQ(SendMessageW(t, TBM_GETSELSTART, 0, 0), 1);
  EXPECT_EQ(SendMessageW(t, TBM_GETSELEND, 0, 0), 4);
  SendMessageW(t, TBM_CLEARSEL, FALSE, 0);
  EXPECT_EQ(SendMessageW(t, TBM_GETSELEND, 0, 0), 0);

  HWND nt = Child(TRACKBAR_CLASSW, TBS_NOTICKS, {10, 50, 210, 80}, 101);
  EXPECT_EQ(SendMessageW(nt, TBM_GETNUMTICS, 0, 0), 0);

  // Buddies sit at the ends: left of a horizontal trackbar, and right of it.
  HWND left = Child(u"BuddyStandIn", 0, {0, 0, 30, 20}, 102);
  HWND right = Child(u"BuddyStandIn", 0, {0, 0, 40, 20}, 103);
  // The bar is 30 high and the buddies 20, so they are centred at 100 + (30 - 20) / 2 = 105. The
  // left one ends where the bar begins, and the right one begins where it ends.
  HWND h = Child(TRACKBAR_CLASSW, 0, {100, 100, 300, 130}, 104);
  {
    // TRUE picks the left buddy and FALSE the right one. The answer is the previous buddy, here
    // none.
    EXPECT_EQ(SendMessageW(h, TBM_SETBUDDY, TRUE, reinterpret_cast<LPARAM>(left)), 0);
    SendMessageW(h, TBM_SETBUDDY, FALSE, reinterpret_cast<LPARAM>(right));
    RECT lr, rr;
    GetWindowRect(left, &lr);
    GetWindowRect(right, &rr);
    EXPECT_EQ(lr.right, 100);
    EXPECT_EQ(lr.top, 105);
    EXPECT_EQ(rr.left, 300);
    EXPECT_EQ(SendMessageW(h, TBM_GETBUDDY, TRUE, 0), reinterpret_cast<LRESULT>(left));
  }
}

// The documented trackbar behaviour, one row each (a fresh bar: 0..100 at 0, focused).
TEST_F(TrackbarTest, DocumentedBehaviour) {
  using ctltest::Send;
  using ctltest::Then;
  // Wraps a key press as a row action; it has no message result, so it returns 0 and the rows
  // expect 0.
  auto key = [](int vk) { return [=](HWND) { Key(vk); return LRESULT{0}; }; };
  // A row reads: name, style, setup step, action, expected answer, queries to send afterwards with
  // their expected answers, and the codes the parent must have received.
  const ctltest::Behaviour rows[] = {
      {"the range is 0..100 at first", 0, {}, Send(TBM_GETRANGEMIN), 0, {{TBM_GETRANGEMAX, 0, 0, 100}}, {}},
      {"the line size is 1 at first", 0, {}, Send(TBM_GETLINESIZE), 1, {}, {}},
      {"the page size is a fifth of the range at first", 0, {}, Send(TBM_GETPAGESIZE), 20, {}, {}},
      {"TBM_SETPAGESIZE answers the old page size", 0, {}, Send(TBM_SETPAGESIZE, 0, 7), 20,
       {{TBM_GETPAGESIZE, 0, 0, 7}}, {}},
      {"TBM_SETLINESIZE answers the old line size", 0, {}, Send(TBM_SETLINESIZE, 0, 3), 1,
       {{TBM_GETLINESIZE, 0, 0, 3}}, {}},
      {"TBM_SETPOS moves the slider without telling the parent", 0, {}, Send(TBM_SETPOS, TRUE, 40), 0,
       {{TBM_GETPOS, 0, 0, 40}}, {}},
      {"TBM_SETPOS past the maximum stops there", 0, {}, Send(TBM_SETPOS, TRUE, 400), 0, {{TBM_GETPOS, 0, 0, 100}}, {}},
      {"TBM_SETRANGE moves a position outside it to its nearest end", 0, Send(TBM_SETPOS, TRUE, 80),
       Send(TBM_SETRANGE, TRUE, MAKELPARAM(0, 50)), 0, {{TBM_GETPOS, 0, 0, 50}, {TBM_GETRANGEMAX, 0, 0, 50}}, {}},
      {"TBM_SETRANGEMIN moves a position below it up", 0, Send(TBM_SETPOS, TRUE, 5), Send(TBM_SETRANGEMIN, TRUE, 10), 0,
       {{TBM_GETPOS, 0, 0, 10}, {TBM_GETRANGEMIN, 0, 0, 10}}, {}},
      {"TBM_SETSEL sets the selection range", TBS_ENABLESELRANGE, {}, Send(TBM_SETSEL, TRUE, MAKELPARAM(20, 40)), 0,
       {{TBM_GETSELSTART, 0, 0, 20}, {TBM_GETSELEND, 0, 0, 40}}, {}},
      {"TBM_CLEARSEL clears it", TBS_ENABLESELRANGE, Send(TBM_SETSEL, TRUE, MAKELPARAM(20, 40)), Send(TBM_CLEARSEL, TRUE),
       0, {{TBM_GETSELSTART, 0, 0, 0}, {TBM_GETSELEND, 0, 0, 0}}, {}},
      {"TBM_GETNUMTICS under TBS_NOTICKS is 0", TBS_NOTICKS, {}, Send(TBM_GETNUMTICS), 0, {}, {}},
      {"TBM_GETNUMTICS without tick marks set counts the first and last", 0, {}, Send(TBM_GETNUMTICS), 2, {}, {}},
      {"TBM_SETTIC inside the range answers TRUE and adds a tick", 0, {}, Send(TBM_SETTIC, 0, 50), TRUE,
       {{TBM_GETNUMTICS, 0, 0, 3}, {TBM_GETTIC, 0, 0, 50}}, {}},
      {"TBM_SETTIC outside the range answers FALSE", 0, {}, Send(TBM_SETTIC, 0, 500), FALSE, {{TBM_GETNUMTICS, 0, 0, 2}},
       {}},
      {"TBM_GETTIC of no tick is -1", 0, {}, Send(TBM_GETTIC, 3), -1, {}, {}},
      {"Right moves a line: TB_LINEDOWN, then TB_ENDTRACK", 0, {}, key(VK_RIGHT), 0, {{TBM_GETPOS, 0, 0, 1}},
       {TB_LINEDOWN, TB_ENDTRACK}},
      {"Page Down moves a page: TB_PAGEDOWN, TB_ENDTRACK", 0, {}, key(VK_NEXT), 0, {{TBM_GETPOS, 0, 0, 20}},
       {TB_PAGEDOWN, TB_ENDTRACK}},
      {"End moves to the maximum: TB_BOTTOM, TB_ENDTRACK", 0, {}, key(VK_END), 0, {{TBM_GETPOS, 0, 0, 100}},
       {TB_BOTTOM, TB_ENDTRACK}},
      {"a vertical bar reports by WM_VSCROLL", TBS_VERT, {}, key(VK_DOWN), 0, {{TBM_GETPOS, 0, 0, 1}},
       {TB_LINEDOWN, TB_ENDTRACK}},
      {"WM_GETDLGCODE asks for the arrows", 0, {}, Send(WM_GETDLGCODE), 0x0001 /*DLGC_WANTARROWS*/, {}, {}},
  };
  // The maker gives the bar the focus because the key rows send their input to whichever window
  // has it.
  CheckTable(rows, [&](DWORD style) {
    HWND t = Make(style);
    SetFocus(t);
    return t;
  });
}

}  // namespace
