/*
 * Drives scroll bars, both child controls and bars in a window's frame, and compares what they
 * send, store and paint with expected values. Most tests inject mouse or key input, or send a
 * message directly, pump until the queue is idle, then read the global log that the host's window
 * procedure fills. The fixture gives each test a new host window at the screen origin, so points
 * can be written as plain numbers. The log is shared, so a test clears it just before the step it
 * measures. Repeat timing runs on a manual clock, which makes the expected message lists exact.
 */
#include "win32/scrollbar.h"

#include <gtest/gtest.h>

#include <vector>

#include "win32/controls.h"
#include "win32/gdi_bitmap.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/paint.h"
#include "win32/syscolor.h"
#include "win32/sysmetrics.h"
#include "win32/tickclock.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_window_dc.h"

namespace {

// One scroll message as it arrived, with wParam already split into request code and position. The
// defaulted comparison lets a test match a whole sequence at once, including who received it and
// which control it came from.
struct ScrollSeen {
  HWND to;
  UINT msg;
  WORD code;
  WORD pos;
  LPARAM from;
  bool operator==(const ScrollSeen&) const = default;
};
// Lives outside the fixture because the window procedure is a free function and has no fixture to
// reach.
std::vector<ScrollSeen> g_scrolls;

// Logs scroll messages and answers them without moving any bar, so a bar's stored position changes
// only when a test sets it.
LRESULT CALLBACK ScrollHostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (m == WM_HSCROLL || m == WM_VSCROLL) {
    g_scrolls.push_back({h, m, LOWORD(w), HIWORD(w), l});
    return 0;
  }
  return DefWindowProcW(h, m, w, l);
}

class ScrollBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    g_scrolls.clear();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ScrollHostProc;
    wc.lpszClassName = u"ScrollHost";
    ASSERT_NE(RegisterClassExW(&wc), 0);
    // A popup without a frame at the screen origin: client, window and screen coordinates agree.
    host_ = CreateWindowExW(0, u"ScrollHost", u"", WS_POPUP | WS_VISIBLE, 0, 0, 300, 300, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_NE(host_, nullptr);
  }
  void TearDown() override {
    // The window goes before its class, since a class cannot be unregistered while one of its
    // windows exists. The pump then drains what the destruction left behind.
    DestroyWindow(host_);
    UnregisterClassW(u"ScrollHost", nullptr);
    win32::PumpUntilIdle();
    win32::ResetInputState();
  }
  // A vertical control at x 10..26, y 10..126: arrows 10..26 and 110..126, track 26..110.
  HWND MakeVertical(int min, int max, UINT page, int pos) {
    // For a child window the menu argument is the control's id, here 7.
    HWND sb = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | SBS_VERT, 10, 10, 16, 116,
                              host_, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    // A non-fatal check, because the ASSERT macros need a function that returns void.
    EXPECT_NE(sb, nullptr);
    // SIF_ALL sets range, page and position in one call, so the position is clamped against the
    // new range and not the one the control started with.
    SCROLLINFO si{sizeof si, SIF_ALL, min, max, page, pos, 0};
    SetScrollInfo(sb, SB_CTL, &si, FALSE);
    return sb;
  }
  // Pumps before returning, so the log already holds the control's reaction when the caller looks
  // at it. The point is in screen coordinates, which equal the host's.
  static void Press(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(0, true, p));
    win32::PumpUntilIdle();
  }
  static void Release(POINT p) {
    ASSERT_TRUE(win32::InjectMouseButton(0, false, p));
    win32::PumpUntilIdle();
  }
  static void MoveTo(POINT p) {
    ASSERT_TRUE(win32::InjectMouseMove(p));
    win32::PumpUntilIdle();
  }
  // Reduces the log to its request codes, in order of arrival, for tests where the position and
  // sender are not the point.
  std::vector<WORD> Codes() const {
    std::vector<WORD> c;
    for (auto& s : g_scrolls) c.push_back(s.code);
    return c;
  }
  HWND host_ = nullptr;
};

TEST_F(ScrollBarTest, ValuesAreClampedAsDocumented) {
  HWND sb = MakeVertical(0, 0, 0, 0);
  struct Case {
    int min, max;
    UINT page;
    int pos;
    UINT wantPage;
    int wantPos;
  } cases[] = {
      {0, 100, 10, 50, 10, 50},
      {0, 100, 10, 95, 10, 91},     // the last page ends at max: pos <= max - page + 1
      {0, 100, 0, 150, 0, 100},     // no page: up to max
      {0, 100, 10, -5, 10, 0},
      {0, 9, 50, 3, 10, 0},         // page no larger than the range
      {-20, 20, 1, -30, 1, -20},
      {5, 5, 0, 9, 0, 5},
  };
  // The page is limited first and the position after it. For 0..9 with page 50 and position 3, the
  // page becomes 9 - 0 + 1 = 10, the last position is then 9 - 10 + 1 = 0, and so 3 turns into 0.
  for (const Case& c : cases) {
    SCROLLINFO si{sizeof si, SIF_ALL, c.min, c.max, c.page, c.pos, 0};
    // The return value is the position after clamping, not the one asked for.
    EXPECT_EQ(SetScrollInfo(sb, SB_CTL, &si, TRUE), c.wantPos) << c.min << ".." << c.max << " pos " << c.pos;
    SCROLLINFO got{sizeof got, SIF_ALL, 0, 0, 0, 0, 0};
    ASSERT_TRUE(GetScrollInfo(sb, SB_CTL, &got));
    EXPECT_EQ(got.nPage, c.wantPage);
    EXPECT_EQ(got.nPos, c.wantPos);
    // With no drag in progress the track position equals the stored position.
    EXPECT_EQ(got.nTrackPos, c.wantPos);
  }
  // The simpler calls and the messages see the same values.
  EXPECT_TRUE(SetScrollRange(sb, SB_CTL, 10, 40, FALSE));
  // The last row left position 5. The new range 10..40 lifted it to 10, which is the old position
  // returned here; 100 is then cut to 40, as the page is 0.
  EXPECT_EQ(SetScrollPos(sb, SB_CTL, 100, FALSE), 10);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 40);
  EXPECT_EQ(SendMessageW(sb, SBM_GETPOS, 0, 0), 40);
  int lo = 0, hi = 0;
  EXPECT_TRUE(GetScrollRange(sb, SB_CTL, &lo, &hi));
  EXPECT_EQ(lo, 10);
  EXPECT_EQ(hi, 40);
  // The span is 4000000000, more than the 2147483647 a LONG can hold. The call is refused and the
  // earlier position of 40 stays.
  EXPECT_FALSE(SetScrollRange(sb, SB_CTL, -2000000000, 2000000000, FALSE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_SCROLLBAR_RANGE);
  EXPECT_EQ(GetScrollPos(sb, SB_CTL), 40);
  // A null window with null data is answered with 0.
  EXPECT_EQ(SetScrollInfo(nullptr, SB_CTL, nullptr, FALSE), 0);
}

TEST_F(ScrollBarTest, MouseOnTheControlSendsScrollRequestsToTheParent) {
  win32::ManualTickClock clock;  // the tick clock stands still: no repeat between press and release
  // Range 0..100, page 20: the thumb is 84*20/101 = 16 px; at pos 0 it covers 26..42.
  struct Case {
    const char* what;
    int pos;
    POINT at;
    std::vector<WORD> codes;
  } cases[] = {
      {"up arrow", 50, {18, 15}, {SB_LINEUP, SB_ENDSCROLL}},
      {"down arrow", 0, {18, 120}, {SB_LINEDOWN, SB_ENDSCROLL}},
      {"track below the thumb", 0, {18, 80}, {SB_PAGEDOWN, SB_ENDSCROLL}},
      {"track above the thumb", 81, {18, 40}, {SB_PAGEUP, SB_ENDSCROLL}},
      {"outside the bar", 0, {40, 80}, {}},
  };
  // The last position is 100 - 20 + 1 = 81, where the thumb covers 94..110, so a click at y 40
  // lies above it. At position 0 the thumb ends at 42, so y 80 lies below it.
  for (const Case& c : cases) {
    HWND sb = MakeVertical(0, 100, 20, c.pos);
    // Drops whatever creating and setting up the control may have logged, so only the click
    // counts.
    g_scrolls.clear();
    Press(c.at);
    Release(c.at);
    EXPECT_EQ(Codes(), c.codes) << c.what;
    // A control reports to its parent and names itself in lParam, which is how a parent with
    // several bars tells them apart.
    for (auto& s : g_scrolls) {
      EXPECT_EQ(s.to, host_);
      EXPECT_EQ(s.msg, static_cast<UINT>(WM_VSCROLL));
      EXPECT_EQ(s.from, reinterpret_cast<LPARAM>(sb));
    }
    EXPECT_EQ(GetScrollPos(sb, SB_CTL), c.pos) << "the bar leaves its position to the receiver";
    // The release must also give up the mouse capture, or later clicks would still go to this
    // control.
    EXPECT_EQ(GetCapture(), nullptr);
    DestroyWindow(sb);
  }
}

TEST_F(ScrollBarTest, HoldingAnArrowRepeatsOnTheTickClock) {
  win32::ManualTickClock clock;
  HWND sb = MakeVertical(0, 100, 20, 0);
  Press({18, 120});
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEDOWN}));
  // The press acts at once. At 150 ticks nothing more has come; the next two steps reach 200 and
  // 250 and together bring two repeats.
  clock.Advance(150);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_scrolls.size(), 1u) << "no repeat before the first delay";
  clock.Advance(50);
  win32::PumpUntilIdle();
  clock.Advance(50);
  win32::PumpUntilIdle();
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN}));
  // Moved off the arrow, the repeat pauses; the release ends the action.
  MoveTo({60, 120});
  // Time passes while the pointer is off the arrow, yet the list below gains no line request, only
  // the end message from the release.
  clock.Advance(50);
  win32::PumpUntilIdle();
  Release({60, 120});
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEDOWN, SB_LINEDOWN, SB_LINEDOWN, SB_ENDSCROLL}));
  // A long wait after the release shows that no repeat is still pending.
  clock.Advance(500);
  win32::PumpUntilIdle();
  EXPECT_EQ(g_scrolls.size(), 4u);
  DestroyWindow(sb);
}

TEST_F(ScrollBarTest, DraggingTheThumbTracksThenSetsThePosition) {
  HWND sb = MakeVertical(0, 100, 20, 0);  // thumb 26..42, room 68 px for 81 steps
  Press({18, 30});
  MoveTo({18, 64});  // 34 px down: half of the room
  // Read in the middle of the drag: the track position follows the mouse, while the stored
  // position stays at 0 because the host never sets it.
  SCROLLINFO si{sizeof si, SIF_TRACKPOS | SIF_POS, 0, 0, 0, 0, 0};
  GetScrollInfo(sb, SB_CTL, &si);
  EXPECT_EQ(si.nTrackPos, 41);  // round(34 * 81 / 68)
  EXPECT_EQ(si.nPos, 0);
  MoveTo({18, 500});  // far below: clamped to the end
  Release({18, 500});
  // The press itself reports a track position of 0. The far move is limited to 68 px, which gives
  // 81, and the release reports that value before the end message, whose position is 0.
  const std::vector<ScrollSeen> want{
      {host_, WM_VSCROLL, SB_THUMBTRACK, 0, reinterpret_cast<LPARAM>(sb)},
      {host_, WM_VSCROLL, SB_THUMBTRACK, 41, reinterpret_cast<LPARAM>(sb)},
      {host_, WM_VSCROLL, SB_THUMBTRACK, 81, reinterpret_cast<LPARAM>(sb)},
      {host_, WM_VSCROLL, SB_THUMBPOSITION, 81, reinterpret_cast<LPARAM>(sb)},
      {host_, WM_VSCROLL, SB_ENDSCROLL, 0, reinterpret_cast<LPARAM>(sb)},
  };
  EXPECT_EQ(g_scrolls, want);
  DestroyWindow(sb);
}

TEST_F(ScrollBarTest, DisabledArrowsAndDisabledControlIgnoreClicks) {
  HWND sb = MakeVertical(0, 100, 20, 50);
  EXPECT_TRUE(EnableScrollBar(sb, SB_CTL, ESB_DISABLE_DOWN));
  // The answer is TRUE only when the arrow state changes, so repeating the same request gives
  // FALSE.
  EXPECT_FALSE(EnableScrollBar(sb, SB_CTL, ESB_DISABLE_DOWN)) << "already so";
  Press({18, 120});
  Release({18, 120});
  Press({18, 15});
  Release({18, 15});
  // Four mouse events went in, but the disabled down arrow stayed silent; the up arrow still works
  // on its own.
  EXPECT_EQ(Codes(), (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL}));
  g_scrolls.clear();
  EnableWindow(sb, FALSE);
  Press({18, 15});
  Release({18, 15});
  EXPECT_TRUE(g_scrolls.empty());
  DestroyWindow(sb);
}

TEST_F(ScrollBarTest, KeysOnAFocusedControl) {
  HWND sb = MakeVertical(0, 100, 20, 50);
  // Injected keys go to the window with the focus, so without this the control would hear nothing.
  SetFocus(sb);
  EXPECT_EQ(SendMessageW(sb, WM_GETDLGCODE, 0, 0) & 0x0001, 1) << "wants the arrow keys";
  struct Case {
    int vk;
    WORD code;
  } cases[] = {{VK_UP, SB_LINEUP}, {VK_RIGHT, SB_LINEDOWN}, {VK_PRIOR, SB_PAGEUP},
               {VK_NEXT, SB_PAGEDOWN}, {VK_HOME, SB_TOP},   {VK_END, SB_BOTTOM}};
  for (const Case& c : cases) {
    g_scrolls.clear();
    // Key down produces the request and key up produces SB_ENDSCROLL, hence two codes per key. The
    // right arrow counts as a line down even on a vertical bar.
    win32::InjectKey(c.vk, true);
    win32::InjectKey(c.vk, false);
    win32::PumpUntilIdle();
    EXPECT_EQ(Codes(), (std::vector<WORD>{c.code, SB_ENDSCROLL})) << c.vk;
  }
  DestroyWindow(sb);
}

TEST_F(ScrollBarTest, WindowBarsShowHideAndScrollTheWindowItself) {
  HWND w = CreateWindowExW(0, u"ScrollHost", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 50, 50, 200, 150, host_,
                           nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  RECT cr;
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 200 - bar);
  // Starts at -1 so that a call which wrote nothing could not pass as a real range.
  int lo = -1, hi = -1;
  GetScrollRange(w, SB_VERT, &lo, &hi);
  EXPECT_EQ(hi, 100) << "a window bar starts with 0..100";

  // Nothing to scroll: the bar goes and the client area widens; with DISABLENOSCROLL it stays.
  SCROLLINFO si{sizeof si, SIF_RANGE | SIF_PAGE, 0, 99, 100, 0, 0};
  // The range 0..99 holds 100 units and the page is 100, so 0 is the only position and the bar is
  // not needed.
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.right, 200);
  si.fMask |= SIF_DISABLENOSCROLL;
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_VSCROLL);
  g_scrolls.clear();
  // The child spans 50..250 by 50..200 on the screen, so this point, 242,190, is 8 px from its
  // right edge and 10 px from its bottom.
  Press({50 + 200 - 8, 50 + 140});  // the (disabled) down arrow
  Release({50 + 200 - 8, 50 + 140});
  EXPECT_TRUE(g_scrolls.empty());

  // A range again: enabled; a click on the down arrow scrolls the window itself (lParam 0).
  si = {sizeof si, SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL, 0, 299, 100, 0, 0};
  // Now positions run to 299 - 100 + 1 = 200, so there is something to scroll and the arrows work
  // again.
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  Press({50 + 200 - 8, 50 + 140});
  Release({50 + 200 - 8, 50 + 140});
  const std::vector<ScrollSeen> want{{w, WM_VSCROLL, SB_LINEDOWN, 0, 0}, {w, WM_VSCROLL, SB_ENDSCROLL, 0, 0}};
  EXPECT_EQ(g_scrolls, want);

  ShowScrollBar(w, SB_HORZ, TRUE);
  EXPECT_TRUE(GetWindowLongW(w, GWL_STYLE) & WS_HSCROLL);
  GetClientRect(w, &cr);
  EXPECT_EQ(cr.bottom, 150 - GetSystemMetrics(SM_CYHSCROLL));
  // SB_BOTH removes the two bars in one call, and both style bits must go with them.
  ShowScrollBar(w, SB_BOTH, FALSE);
  EXPECT_FALSE(GetWindowLongW(w, GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL));
  DestroyWindow(w);
}

TEST_F(ScrollBarTest, ThumbIsPaintedWhereThePositionPutsIt) {
  HWND sb = MakeVertical(0, 100, 20, 81);  // at the end: thumb 94..110
  // Lets the control paint before its pixels are read.
  win32::PumpUntilIdle();
  win32::ScopedGetDC sb_dc(sb);
  const HDC dc = sb_dc.get();
  // The thumb's raised edge leaves a dark line at its bottom; there is none where a thumb at the
  // start would end.
  auto dark = [&](int y) { COLORREF c = GetPixel(dc, 8, y); return GetRValue(c) + GetGValue(c) + GetBValue(c) < 300; };
  EXPECT_TRUE(dark(109));
  EXPECT_FALSE(dark(41));
  EXPECT_EQ(GetPixel(dc, 8, 102), GetSysColor(COLOR_BTNFACE));
  // Gives the device context back while its window still exists.
  sb_dc.reset();
  DestroyWindow(sb);
}

TEST_F(ScrollBarTest, WindowBarsArePaintedBesideTheClientArea) {
  HWND w = CreateWindowExW(0, u"ScrollHost", u"", WS_CHILD | WS_VISIBLE | WS_VSCROLL, 50, 50, 200, 150, host_,
                           nullptr, nullptr, nullptr);
  SCROLLINFO si{sizeof si, SIF_ALL, 0, 99, 10, 0, 0};
  SetScrollInfo(w, SB_VERT, &si, TRUE);
  UpdateWindow(host_);
  win32::PumpUntilIdle();
  // Taken from the host, because the bar lies in the child's frame, which a client device context
  // of the child would not cover. All coordinates below are therefore the host's.
  win32::ScopedGetDC host_dc(host_);
  const HDC dc = host_dc.get();
  // Looks for one nearly black pixel in a rectangle whose right and bottom limits are excluded.
  // The three colour parts must add up to less than 150 out of 765.
  auto darkIn = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const COLORREF c = GetPixel(dc, x, y);
        if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 150) return true;
      }
    return false;
  };
  const int bar = GetSystemMetrics(SM_CXVSCROLL);
  // The arrows' glyphs in the bar's top and bottom squares; none in the track between them.
  EXPECT_TRUE(darkIn(250 - bar + 3, 53, 247, 50 + bar - 3));
  // The 3 px inset on each side keeps the button's own edge lines out of the search, so only the
  // glyph can match.
  EXPECT_TRUE(darkIn(250 - bar + 3, 200 - bar + 3, 247, 197));
  // Starts 20 px below the top arrow to pass the thumb at position 0. With a bar of 16 px the
  // track is 118 px and a page of 10 in 100 takes about 11 of them.
  EXPECT_FALSE(darkIn(250 - bar + 3, 50 + bar + 20, 247, 200 - bar - 5));
  host_dc.reset();
  DestroyWindow(w);
}

// The documented scroll bar control behaviour, one row each: a vertical control over 0..100
// with a page of 10 at position 50 unless the row says otherwise. Where the SBM_SETPOS and
// SBM_SETRANGE pages give two answers (the old position, or the current one), the control
// answers the old position, as SetScrollPos and SetScrollRange document.
TEST_F(ScrollBarTest, DocumentedBehaviour) {
  struct Row {
    const char* what;
    UINT msg;
    WPARAM w;
    LPARAM l;
    LRESULT result;
    int posAfter;
    std::vector<WORD> codes;  // WM_VSCROLL codes the parent heard
  };
  // The mask has no SIF_PAGE, so the page of 10 stays. The last position becomes 20 - 10 + 1 = 11,
  // and the 5 asked for fits.
  SCROLLINFO narrow{sizeof(SCROLLINFO), SIF_RANGE | SIF_POS, 0, 20, 0, 5, 0};
  SCROLLINFO none{sizeof(SCROLLINFO), 0, 0, 0, 0, 0, 0};
  // Clamped values use the page of 10: a position of 200 ends at 100 - 10 + 1 = 91, and a range of
  // 0..30 pulls 50 down to 30 - 10 + 1 = 21. Key down and key up are separate rows, so each lists
  // just its own code.
  const Row rows[] = {
      {"SBM_GETPOS", SBM_GETPOS, 0, 0, 50, 50, {}},
      {"SBM_SETPOS answers the old position", SBM_SETPOS, 20, FALSE, 50, 20, {}},
      {"SBM_SETPOS past the end stops where the last page begins", SBM_SETPOS, 200, FALSE, 50, 91, {}},
      {"SBM_SETPOS before the start stops at the minimum", SBM_SETPOS, static_cast<WPARAM>(-7), FALSE, 50, 0, {}},
      {"SBM_SETRANGE moves the position into the new range", SBM_SETRANGE, 0, 30, 50, 21, {}},
      {"SBM_SETRANGE wider than MAXLONG fails", SBM_SETRANGE, static_cast<WPARAM>(-2000000000), 2000000000, FALSE, 50,
       {}},
      {"SBM_GETRANGE answers 0", SBM_GETRANGE, 0, 0, 0, 50, {}},
      {"SBM_SETSCROLLINFO answers the new position", SBM_SETSCROLLINFO, FALSE, reinterpret_cast<LPARAM>(&narrow), 5, 5,
       {}},
      {"SBM_GETSCROLLINFO asking for nothing answers FALSE", SBM_GETSCROLLINFO, 0, reinterpret_cast<LPARAM>(&none),
       FALSE, 50, {}},
      {"SBM_ENABLE_ARROWS answers TRUE when the arrows change", SBM_ENABLE_ARROWS, ESB_DISABLE_BOTH, 0, TRUE, 50, {}},
      {"SBM_ENABLE_ARROWS answers FALSE when they are already so", SBM_ENABLE_ARROWS, ESB_ENABLE_BOTH, 0, FALSE, 50,
       {}},
      {"WM_GETDLGCODE asks for the arrow keys", WM_GETDLGCODE, 0, 0, DLGC_WANTARROWS, 50, {}},
      {"Down asks the parent for SB_LINEDOWN, then SB_ENDSCROLL; the position is the parent's to set", WM_KEYDOWN,
       VK_DOWN, 0, 0, 50, {SB_LINEDOWN}},
      {"End asks for SB_BOTTOM", WM_KEYDOWN, VK_END, 0, 0, 50, {SB_BOTTOM}},
      {"releasing the key ends the scroll: SB_ENDSCROLL", WM_KEYUP, VK_DOWN, 0, 0, 50, {SB_ENDSCROLL}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A new control for each row keeps one row's range, position or disabled arrows out of the
    // next.
    HWND sb = MakeVertical(0, 100, 10, 50);
    g_scrolls.clear();
    EXPECT_EQ(SendMessageW(sb, r.msg, r.w, r.l), r.result);
    win32::PumpUntilIdle();
    EXPECT_EQ(SendMessageW(sb, SBM_GETPOS, 0, 0), r.posAfter);
    EXPECT_EQ(Codes(), r.codes);
    DestroyWindow(sb);
  }
}

}  // namespace
