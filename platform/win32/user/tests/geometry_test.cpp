/*
 * Exercises window geometry through the Win32 API: frame and client rectangles, coordinate
 * mapping, move and size messages, z-order, hit testing, parenting, placement, properties and the
 * screen model, plus plain rectangle arithmetic. The window tests share a fixture that registers
 * one class whose procedure logs what it receives in a global list and can alter size negotiation
 * through two other globals. A test creates windows through the fixture, usually empties the log,
 * makes one call, then compares the logged messages and resulting rectangles with literal values.
 * Those literals rest on the metrics in force at that moment, so the screen model is reset around
 * each fixture test.
 */
#include "win32/windowpos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "win32/message.h"
#include "win32/rect.h"
#include "win32/sysmetrics.h"
#include "win32/window.h"

namespace {

// One logged call of the window procedure. For messages whose lParam is a pointer, the value is
// kept but not the structure, so the tests compare it with null and do not read through it later.
struct Msg {
  HWND hwnd;
  UINT msg;
  WPARAM wp;
  LPARAM lp;
};
std::vector<Msg> g_msgs;
// A zero x switches the override off, whatever y holds, because GeoProc tests x alone.
POINT g_minTrack{0, 0};
int g_forceWidth = 0;  // WM_WINDOWPOSCHANGING rewrites the width when set

// Logs first, then edits the request, then runs the default handling. The edits must come before
// DefWindowProcW: its WM_WINDOWPOSCHANGING handling asks for the tracking limits and should
// already see the rewritten width.
LRESULT CALLBACK GeoProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  g_msgs.push_back({h, m, w, l});
  if (m == WM_GETMINMAXINFO && g_minTrack.x)
    reinterpret_cast<MINMAXINFO*>(l)->ptMinTrackSize = g_minTrack;
  if (m == WM_WINDOWPOSCHANGING && g_forceWidth) {
    auto* wp = reinterpret_cast<WINDOWPOS*>(l);
    // With SWP_NOSIZE set, cx carries no request, so a pure move is left alone.
    if (!(wp->flags & SWP_NOSIZE)) wp->cx = g_forceWidth;
  }
  // The default result must be returned: creation goes on only if WM_NCCREATE yields nonzero, and
  // WM_CREATE must not yield -1.
  return DefWindowProcW(h, m, w, l);
}

// Returns the message ids in arrival order, oldest first. Filtering by handle keeps messages to
// parents or siblings out of the exact sequences the tests compare.
std::vector<UINT> MessagesOf(HWND h) {
  std::vector<UINT> r;
  for (auto& m : g_msgs)
    if (m.hwnd == h) r.push_back(m.msg);
  return r;
}

// Searches from the newest entry back and gives null when nothing matches. The pointer refers into
// g_msgs, so clearing the log or any further logged message can invalidate it; use it before the
// next window call.
const Msg* Last(HWND h, UINT msg) {
  for (auto it = g_msgs.rbegin(); it != g_msgs.rend(); ++it)
    if (it->hwnd == h && it->msg == msg) return &*it;
  return nullptr;
}

// Owns the window class and the windows made during a test. Globals outlive a fixture object, so
// SetUp has to clear them or one test's log and overrides would reach the next.
class Geometry : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetScreenModel();
    g_msgs.clear();
    g_minTrack = {0, 0};
    g_forceWidth = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = GeoProc;
    wc.lpszClassName = u"GeoClass";
    // A fatal failure here skips the test body, which could not create a window without the class.
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    // Newest first, so children go before the parents they were created under. The IsWindow check
    // passes over handles that a test has already destroyed.
    for (auto it = made_.rbegin(); it != made_.rend(); ++it)
      if (IsWindow(*it)) DestroyWindow(*it);
    // A class cannot be unregistered while windows of it still exist, so this must follow the loop
    // and also catches a leaked window.
    EXPECT_TRUE(UnregisterClassW(u"GeoClass", nullptr));
    win32::ResetScreenModel();
  }
  // Creates a GeoClass window and records it for TearDown. The id travels in the menu parameter,
  // which Windows reads as a child id only for WS_CHILD windows, so top-level callers leave it 0.
  // EXPECT is used because ASSERT cannot appear in a function that returns a value.
  HWND Make(DWORD style, int x, int y, int cx, int cy, HWND parent = nullptr, DWORD ex = 0,
            int id = 0) {
    HWND h = CreateWindowExW(ex, u"GeoClass", u"", style, x, y, cx, cy, parent,
                             reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    made_.push_back(h);
    return h;
  }
  std::vector<HWND> made_;
};

// The rectangle starts zeroed, so a failed query records a failure and still returns defined
// values.
RECT WinRect(HWND h) {
  RECT r{};
  EXPECT_TRUE(GetWindowRect(h, &r));
  return r;
}
RECT Client(HWND h) {
  RECT r{};
  EXPECT_TRUE(GetClientRect(h, &r));
  return r;
}
bool Same(const RECT& a, const RECT& b) { return EqualRect(&a, &b) != FALSE; }

TEST_F(Geometry, FrameCaptionAndCoordinateMapping) {
  // A sizable captioned frame: 4-px frame, 19-px caption; a child with a 1-px border.
  HWND top = Make(WS_OVERLAPPEDWINDOW, 100, 50, 400, 300);
  EXPECT_TRUE(Same(WinRect(top), RECT{100, 50, 500, 350}));
  // 400 - 2*4 = 392 wide and 300 - 2*4 - 19 = 273 high. AdjustWindowRectEx below must undo exactly
  // this.
  EXPECT_TRUE(Same(Client(top), RECT{0, 0, 392, 273}));
  RECT adjusted{0, 0, 392, 273};
  AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
  EXPECT_EQ(adjusted.right - adjusted.left, 400);
  EXPECT_EQ(adjusted.bottom - adjusted.top, 300);
  // Creation order: min/max query, non-client create and size, create, size, move.
  const std::vector<UINT> created{WM_GETMINMAXINFO, WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE,
                                  WM_SIZE, WM_MOVE};
  // The expected list is a named vector because the preprocessor would split a bare braced list at
  // its commas into extra macro arguments.
  EXPECT_EQ(MessagesOf(top), created);

  HWND child = Make(WS_CHILD | WS_BORDER | WS_VISIBLE, 10, 20, 50, 30, top, 0, 7);
  // The parent's client origin is (100+4, 50+4+19) = (104, 73); adding the child's (10, 20) gives
  // (114, 93). The child's own 1-px border then puts its client origin at (115, 94).
  EXPECT_TRUE(Same(WinRect(child), RECT{114, 93, 164, 123}));
  EXPECT_TRUE(Same(Client(child), RECT{0, 0, 48, 28}));
  POINT p{0, 0};
  ASSERT_TRUE(ClientToScreen(child, &p));
  EXPECT_EQ(p.x, 115);
  EXPECT_EQ(p.y, 94);
  ASSERT_TRUE(ScreenToClient(top, &p));
  EXPECT_EQ(p.x, 11);
  EXPECT_EQ(p.y, 21);
  POINT pts[2] = {{0, 0}, {5, 5}};
  // The return value packs the applied shift, x in the low word and y in the high word: 11 and 21,
  // so the point (5, 5) gets x = 16.
  const int off = MapWindowPoints(child, top, pts, 2);
  EXPECT_EQ(LOWORD(static_cast<DWORD>(off)), 11);
  EXPECT_EQ(HIWORD(static_cast<DWORD>(off)), 21);
  EXPECT_EQ(pts[1].x, 16);
  // Zero is also a valid result when two origins coincide, so the last error is what tells failure
  // apart.
  EXPECT_EQ(MapWindowPoints(nullptr, reinterpret_cast<HWND>(0x7FFF0000), pts, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

TEST_F(Geometry, SetWindowPosMessagesTrackingSizesAndFlags) {
  HWND top = Make(WS_OVERLAPPEDWINDOW, 0, 0, 300, 200);
  // Drops the creation messages, which would otherwise lead the sequence compared below.
  g_msgs.clear();
  ASSERT_TRUE(MoveWindow(top, 10, 20, 320, 240, TRUE));
  // The tracking limits are asked by WM_WINDOWPOSCHANGING's default handling.
  const std::vector<UINT> moved{WM_WINDOWPOSCHANGING, WM_GETMINMAXINFO, WM_NCCALCSIZE,
                                WM_WINDOWPOSCHANGED, WM_MOVE, WM_SIZE};
  EXPECT_EQ(MessagesOf(top), moved);
  // WM_SIZE carries the client size, not the window size: 320 - 8 = 312 and 240 - 8 - 19 = 213.
  EXPECT_EQ(Last(top, WM_SIZE)->lp, MAKELPARAM(312, 213));
  EXPECT_EQ(Last(top, WM_MOVE)->lp, MAKELPARAM(14, 43));  // client origin on the screen

  // A pure move: no size query, no WM_NCCALCSIZE, no WM_SIZE.
  g_msgs.clear();
  SetWindowPos(top, nullptr, 30, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  const std::vector<UINT> moveOnly{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_MOVE};
  EXPECT_EQ(MessagesOf(top), moveOnly);
  EXPECT_TRUE(Same(WinRect(top), RECT{30, 30, 350, 270}));

  // Minimum tracking size from WM_GETMINMAXINFO; WM_WINDOWPOSCHANGING may rewrite the request.
  g_minTrack = {300, 300};
  // The requested 100 x 100 is raised to the 300 x 300 minimum, so the edges land at 30 + 300 =
  // 330.
  SetWindowPos(top, nullptr, 0, 0, 100, 100, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(Same(WinRect(top), RECT{30, 30, 330, 330}));
  g_forceWidth = 500;
  // The width 400 is replaced by 500 in GeoProc while the height 400 stands; both exceed the
  // minimum, giving 30 + 500 = 530 and 30 + 400 = 430.
  SetWindowPos(top, nullptr, 0, 0, 400, 400, SWP_NOMOVE | SWP_NOZORDER);
  EXPECT_TRUE(Same(WinRect(top), RECT{30, 30, 530, 430}));
  g_forceWidth = 0;
  g_minTrack = {0, 0};

  // Show and hide through SetWindowPos; SWP_NOSENDCHANGING skips the query.
  g_msgs.clear();
  SetWindowPos(top, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | SWP_NOSENDCHANGING);
  EXPECT_TRUE(IsWindowVisible(top));
  EXPECT_EQ(MessagesOf(top), std::vector<UINT>{WM_WINDOWPOSCHANGED});
  EXPECT_NE(Last(top, WM_WINDOWPOSCHANGED)->lp, 0);
  SetWindowPos(top, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW);
  EXPECT_FALSE(IsWindowVisible(top));

  // SWP_NOZORDER is left out on purpose: with it the insert-after handle would be ignored and the
  // bad value would not matter.
  EXPECT_FALSE(SetWindowPos(top, reinterpret_cast<HWND>(0x7FFF0000), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
}

// Lists the given windows in top-level z-order, topmost first. EnumWindows may also report windows
// the test did not make, so those are filtered out, which keeps the order of the rest. Windows
// that are currently children are not enumerated and so drop out too.
std::vector<HWND> Ours(const std::vector<HWND>& mine) {
  std::vector<HWND> all;
  // The lambda captures nothing so that it can convert to a plain callback pointer; the vector
  // travels through the lParam instead.
  EnumWindows([](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&all));
  std::erase_if(all, [&](HWND h) { return std::find(mine.begin(), mine.end(), h) == mine.end(); });
  return all;
}

TEST_F(Geometry, ZOrderWithTopmostBandAndEnumeration) {
  HWND a = Make(WS_POPUP, 0, 0, 10, 10);
  HWND b = Make(WS_POPUP, 0, 0, 10, 10);
  HWND c = Make(WS_POPUP, 0, 0, 10, 10);
  const std::vector<HWND> mine{a, b, c};
  struct Step {
    HWND win;
    HWND after;
    std::vector<HWND> order;
  };
  // The steps build on one another: each row starts from the order the previous one left, so
  // inserting or moving a row changes what later rows must expect.
  const Step steps[] = {
      {nullptr, nullptr, {c, b, a}},        // newest first
      {a, HWND_TOPMOST, {a, c, b}},
      {b, HWND_TOP, {a, b, c}},             // HWND_TOP stays below the topmost band
      {c, a, {a, c, b}},                    // after a topmost window: top of the normal band
      {a, HWND_NOTOPMOST, {a, c, b}},       // leaves the band, at the top of the normal one
      {a, HWND_BOTTOM, {c, b, a}},
      {c, b, {b, c, a}},
  };
  for (const auto& s : steps) {
    // The first row has no window to move and just checks the order left by creation.
    if (s.win) {
      ASSERT_TRUE(SetWindowPos(s.win, s.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    }
    EXPECT_EQ(Ours(mine), s.order);
  }
  SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);
  SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_FALSE(GetWindowLongW(a, GWL_EXSTYLE) & WS_EX_TOPMOST);

  // Children: z-order walk, and descendants each followed by their own.
  HWND k1 = Make(WS_CHILD, 0, 0, 5, 5, a);
  HWND k2 = Make(WS_CHILD, 0, 0, 5, 5, a);
  HWND g1 = Make(WS_CHILD, 0, 0, 5, 5, k2);
  EXPECT_EQ(GetWindow(a, GW_CHILD), k1) << "a new child goes below its siblings";
  EXPECT_EQ(GetWindow(k1, GW_HWNDNEXT), k2);
  EXPECT_EQ(GetWindow(k2, GW_HWNDNEXT), nullptr);
  EXPECT_EQ(GetWindow(k2, GW_HWNDPREV), k1);
  EXPECT_EQ(GetWindow(k1, GW_HWNDLAST), k2);
  std::vector<HWND> desc;
  EnumChildWindows(a, [](HWND h, LPARAM l) -> BOOL {
    reinterpret_cast<std::vector<HWND>*>(l)->push_back(h);
    return TRUE;
  }, reinterpret_cast<LPARAM>(&desc));
  // The extra parentheses keep the macro from splitting the braced list at its commas.
  EXPECT_EQ(desc, (std::vector<HWND>{k1, k2, g1}));
  SetWindowPos(k1, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_EQ(GetWindow(a, GW_CHILD), k2);
}

TEST_F(Geometry, PointLookupSkipsHiddenAndDisabledChildren) {
  HWND top = Make(WS_POPUP | WS_VISIBLE, 100, 100, 200, 200);
  // On screen this covers 120 to 170 on both axes, under covers 110 to 160 and inner 120 to 130,
  // so (125, 125) lies in all three and (135, 135) in the first two siblings.
  HWND over = Make(WS_CHILD | WS_VISIBLE, 20, 20, 50, 50, top, 0, 2);  // created first: on top
  HWND under = Make(WS_CHILD | WS_VISIBLE, 10, 10, 50, 50, top, 0, 1);
  HWND inner = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, over, 0, 3);
  EXPECT_EQ(WindowFromPoint({125, 125}), inner);
  EXPECT_EQ(WindowFromPoint({135, 135}), over);
  EXPECT_EQ(WindowFromPoint({112, 112}), under);
  EXPECT_EQ(WindowFromPoint({250, 250}), top);

  g_msgs.clear();
  EXPECT_FALSE(EnableWindow(over, FALSE));  // was enabled
  EXPECT_EQ(Last(over, WM_ENABLE)->wp, static_cast<WPARAM>(FALSE));
  EXPECT_TRUE(EnableWindow(over, FALSE));   // already disabled, no message
  // One message for two calls shows that the second EnableWindow sent nothing.
  EXPECT_EQ(MessagesOf(over).size(), 1u);
  EXPECT_FALSE(IsWindowEnabled(over));
  EXPECT_EQ(WindowFromPoint({125, 125}), under);  // the disabled window is passed over
  // 165 is past the end of under at 160, so with over disabled only the parent is left.
  EXPECT_EQ(WindowFromPoint({165, 165}), top);
  ShowWindow(under, SW_HIDE);
  EXPECT_EQ(WindowFromPoint({135, 135}), top);
  EXPECT_EQ(WindowFromPoint({99, 99}), nullptr);

  // These lookups take client coordinates of the parent and stop at direct children: (25, 25) also
  // lies in inner, yet over is returned.
  EXPECT_EQ(ChildWindowFromPoint(top, {25, 25}), over);  // all children count
  // The disabled sibling is skipped but the hidden one still counts; adding CWP_SKIPINVISIBLE
  // below removes that too and leaves the parent itself.
  EXPECT_EQ(ChildWindowFromPointEx(top, {35, 35}, CWP_SKIPDISABLED), under);
  EXPECT_EQ(ChildWindowFromPointEx(top, {35, 35}, CWP_SKIPDISABLED | CWP_SKIPINVISIBLE), top);
  EXPECT_EQ(ChildWindowFromPoint(top, {-1, 5}), nullptr);
}

TEST_F(Geometry, ParentsAncestorsAndParentNotify) {
  HWND frame = Make(WS_POPUP, 0, 0, 300, 300);
  HWND panel = Make(WS_CHILD, 10, 10, 100, 100, frame, 0, 5);
  g_msgs.clear();
  HWND leaf = Make(WS_CHILD, 1, 1, 10, 10, panel, 0, 9);
  // Notification climbs to every ancestor.
  ASSERT_NE(Last(panel, WM_PARENTNOTIFY), nullptr);
  // The low word holds the event and the high word the child id given to Make.
  EXPECT_EQ(Last(panel, WM_PARENTNOTIFY)->wp, MAKEWPARAM(WM_CREATE, 9));
  EXPECT_EQ(Last(frame, WM_PARENTNOTIFY)->lp, reinterpret_cast<LPARAM>(leaf));
  g_msgs.clear();
  HWND quiet = Make(WS_CHILD, 1, 1, 10, 10, panel, WS_EX_NOPARENTNOTIFY, 10);
  EXPECT_EQ(Last(panel, WM_PARENTNOTIFY), nullptr);
  g_msgs.clear();
  DestroyWindow(leaf);
  EXPECT_EQ(Last(panel, WM_PARENTNOTIFY)->wp, MAKEWPARAM(WM_DESTROY, 9));

  EXPECT_EQ(GetAncestor(quiet, GA_PARENT), panel);
  EXPECT_EQ(GetAncestor(quiet, GA_ROOT), frame);
  EXPECT_EQ(GetAncestor(frame, GA_PARENT), GetDesktopWindow());

  // To the desktop (floating) and back; a window cannot go under its own descendant.
  EXPECT_EQ(SetParent(panel, nullptr), frame);
  EXPECT_EQ(GetAncestor(panel, GA_ROOT), panel);
  EXPECT_FALSE(IsChild(frame, quiet));
  EXPECT_EQ(Ours({frame, panel}).front(), panel);
  EXPECT_EQ(SetParent(panel, frame), GetDesktopWindow());
  EXPECT_TRUE(IsChild(frame, quiet));
  // Once it is a child again, panel no longer shows up among top-level windows.
  EXPECT_EQ(Ours({frame, panel}), std::vector<HWND>{frame});
  EXPECT_EQ(SetParent(frame, quiet), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Geometry, StyleChangesTakeEffectOnFrameChanged) {
  HWND w = Make(WS_POPUP | WS_CAPTION, 0, 0, 200, 100);
  // A caption without a sizing border has a 3-px frame: 200 - 6 = 194 and 100 - 6 - 19 = 75.
  EXPECT_TRUE(Same(Client(w), RECT{0, 0, 194, 75}));
  g_msgs.clear();
  SetWindowLongW(w, GWL_STYLE, WS_POPUP | WS_BORDER);
  const std::vector<UINT> styled{WM_STYLECHANGING, WM_STYLECHANGED};
  EXPECT_EQ(MessagesOf(w), styled);
  EXPECT_EQ(reinterpret_cast<STYLESTRUCT*>(Last(w, WM_STYLECHANGED)->lp) != nullptr, true);
  EXPECT_TRUE(Same(Client(w), RECT{0, 0, 194, 75}));  // not until the frame is recalculated
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  // Now a 1-px border and no caption: 200 - 2 = 198 and 100 - 2 = 98. The client edge added next
  // takes 2 px more per side, giving 194 x 94.
  EXPECT_TRUE(Same(Client(w), RECT{0, 0, 198, 98}));
  SetWindowLongW(w, GWL_EXSTYLE, WS_EX_CLIENTEDGE);
  SetWindowPos(w, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  EXPECT_TRUE(Same(Client(w), RECT{0, 0, 194, 94}));
}

TEST_F(Geometry, PlacementMaximizeMinimizeRestore) {
  RECT work{0, 40, 800, 600};
  // The work area starts at y = 40 so that screen and work-area coordinates differ and a mix-up
  // would show.
  win32::SetWorkArea(work);
  HWND w = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 60, 300, 200);
  g_msgs.clear();
  ShowWindow(w, SW_SHOWMAXIMIZED);
  EXPECT_TRUE(IsZoomed(w));
  EXPECT_TRUE(Same(WinRect(w), RECT{-4, 36, 804, 604}));  // the frame lies past the work area
  EXPECT_EQ(Last(w, WM_SIZE)->wp, SIZE_MAXIMIZED);
  WINDOWPLACEMENT p{};
  p.length = sizeof p;
  ASSERT_TRUE(GetWindowPlacement(w, &p));
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The origin (0, 40) is subtracted from the normal rectangle: top 60 - 40 = 20, bottom 260 - 40
  // = 220. SetWindowPlacement below adds it back, turning top 10 into 50.
  EXPECT_TRUE(Same(p.rcNormalPosition, RECT{50, 20, 350, 220}));  // work-area coordinates

  ShowWindow(w, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(w));
  EXPECT_FALSE(IsZoomed(w));
  ASSERT_TRUE(GetWindowPlacement(w, &p));
  EXPECT_EQ(p.flags, WPF_RESTORETOMAXIMIZED);
  ShowWindow(w, SW_RESTORE);
  EXPECT_TRUE(Same(WinRect(w), RECT{50, 60, 350, 260}));
  EXPECT_EQ(Last(w, WM_SIZE)->wp, SIZE_RESTORED);

  // A saved placement restores the window; a wrong length is refused.
  WINDOWPLACEMENT saved{};
  saved.length = sizeof saved;
  saved.showCmd = SW_SHOWNORMAL;
  saved.rcNormalPosition = {10, 10, 410, 310};
  ASSERT_TRUE(SetWindowPlacement(w, &saved));
  EXPECT_TRUE(Same(WinRect(w), RECT{10, 50, 410, 350}));
  saved.length = 40;
  EXPECT_FALSE(SetWindowPlacement(w, &saved));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST_F(Geometry, Properties) {
  HWND w = Make(WS_POPUP, 0, 0, 1, 1);
  HANDLE v = reinterpret_cast<HANDLE>(0x1234);
  EXPECT_TRUE(SetPropW(w, u"Vantorel.Dnx.Proc", v));
  // Names match without regard to case, and the ANSI and wide calls reach the same entry.
  EXPECT_EQ(GetPropW(w, u"vantorel.dnx.proc"), v);
  EXPECT_EQ(GetPropA(w, "VANTOREL.DNX.PROC"), v);
  EXPECT_TRUE(SetPropW(w, MAKEINTATOM(0xC123), v));
  EXPECT_EQ(GetPropW(w, MAKEINTATOM(0xC123)), v);
  // 49443 is 0xC123 in decimal, the atom stored just above.
  EXPECT_EQ(GetPropW(w, u"#49443"), nullptr);  // an atom is not a name
  EXPECT_EQ(RemovePropW(w, u"Vantorel.Dnx.Proc"), v);
  EXPECT_EQ(GetPropW(w, u"Vantorel.Dnx.Proc"), nullptr);
  EXPECT_FALSE(SetPropW(reinterpret_cast<HWND>(0x7FFF0000), u"x", v));
}

TEST_F(Geometry, ScreenModelDrivesMetricsAndFrames) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
  RECT work{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
  EXPECT_TRUE(Same(work, RECT{0, 0, 1024, 738}));
  EXPECT_EQ(GetSystemMetrics(SM_CXFULLSCREEN), 1024);
  // Work-area height less one caption, 738 - 19 = 719.
  EXPECT_EQ(GetSystemMetrics(SM_CYFULLSCREEN), 738 - 19);

  win32::SetScreenSize(1600, 1200);
  win32::SetSystemMetric(SM_CYCAPTION, 30);
  win32::SetSystemMetric(SM_CXDRAG, 10);
  // 1600 + 8, the same 8 px that a sizable frame takes from a window's width.
  EXPECT_EQ(GetSystemMetrics(SM_CXMAXTRACK), 1608);
  EXPECT_EQ(GetSystemMetrics(SM_CXDRAG), 10);
  HWND w = Make(WS_POPUP | WS_CAPTION, 0, 0, 200, 100);
  // Windows created after the change use the new caption: 100 - 6 - 30 = 64.
  EXPECT_TRUE(Same(Client(w), RECT{0, 0, 194, 64}));

  NONCLIENTMETRICSW ncm{};
  ncm.cbSize = sizeof ncm;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 0, &ncm, 0));
  // One less than SM_CYCAPTION, which was set to 30 above.
  EXPECT_EQ(ncm.iCaptionHeight, 29);
  EXPECT_EQ(ncm.lfCaptionFont.lfWeight, 700);
  EXPECT_EQ(std::u16string(ncm.lfMessageFont.lfFaceName), u"Tahoma");
  ncm.cbSize = 12;
  EXPECT_FALSE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, 0, &ncm, 0));
  win32::ResetScreenModel();
  EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 19);
}

TEST(Rects, Arithmetic) {
  struct Case {
    RECT a, b, inter, uni, sub;
  };
  // Subtraction trims only when the rest is still a rectangle: the corner overlap in row one
  // leaves a whole, while the full-width strip in row three moves the top to 4. Union is the
  // bounding box, but an empty input is ignored, so the last row gives b itself and not {0, 0, 3,
  // 3}.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 15, 15}, {5, 5, 10, 10}, {0, 0, 15, 15}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {20, 20, 30, 30}, {0, 0, 0, 0}, {0, 0, 30, 30}, {0, 0, 10, 10}},
      {{0, 0, 10, 10}, {0, 0, 10, 4}, {0, 0, 10, 4}, {0, 0, 10, 10}, {0, 4, 10, 10}},
      {{0, 0, 10, 10}, {-5, -5, 20, 20}, {0, 0, 10, 10}, {-5, -5, 20, 20}, {0, 0, 0, 0}},
      {{0, 0, 0, 0}, {1, 1, 3, 3}, {0, 0, 0, 0}, {1, 1, 3, 3}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    // Left uninitialized because the calls write a result even when it is empty, as zeros.
    RECT r;
    IntersectRect(&r, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&r, &c.inter));
    UnionRect(&r, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&r, &c.uni));
    SubtractRect(&r, &c.a, &c.b);
    EXPECT_TRUE(EqualRect(&r, &c.sub));
  }
  RECT r{0, 0, 10, 10};
  // The left and top edges belong to the rectangle.
  EXPECT_TRUE(PtInRect(&r, {0, 0}));
  EXPECT_FALSE(PtInRect(&r, {10, 5}));  // right edge exclusive
}

}  // namespace
