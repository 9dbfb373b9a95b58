// The documented order of the messages SetWindowPos, ShowWindow and the focus and activation
// calls send, one row each. Rows marked "choice:" are orders the documentation leaves open.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "win32/clipboard.h"
#include "win32/input.h"
#include "win32/scrollbar.h"
#include "win32/message.h"
#include "win32/window.h"
#include "win32/windowpos.h"

namespace {

// (window, message) as heard: 0 is the window the row acts on, 1 another window.
using Heard = std::pair<int, UINT>;

std::vector<std::pair<HWND, UINT>> g_heard;
bool g_ownChanged = false;  // WM_WINDOWPOSCHANGED handled without DefWindowProc
int g_forceCx = 0;          // WM_WINDOWPOSCHANGING rewrites the width
UINT g_addFlags = 0;        // WM_WINDOWPOSCHANGING adds these flags

// Only these messages are recorded. A row that expects another message cannot match until it is
// added here.
bool Interesting(UINT m) {
  switch (m) {
    case WM_WINDOWPOSCHANGING: case WM_WINDOWPOSCHANGED: case WM_NCCALCSIZE: case WM_MOVE: case WM_SIZE:
    case WM_SHOWWINDOW: case WM_ACTIVATEAPP: case WM_NCACTIVATE: case WM_ACTIVATE: case WM_SETFOCUS:
    case WM_KILLFOCUS: case WM_GETMINMAXINFO: case WM_CANCELMODE:
      return true;
    default:
      return false;
  }
}

// Records first, so a message is heard even where it is then swallowed. DefWindowProcW is what
// turns WM_WINDOWPOSCHANGED into WM_MOVE and WM_SIZE, so returning early suppresses both. Changes
// to the WINDOWPOS are made in place and used by the SetWindowPos under way.
LRESULT CALLBACK OrderProc(HWND h, UINT m, WPARAM w, LPARAM l) {
  if (Interesting(m)) g_heard.push_back({h, m});
  if (m == WM_WINDOWPOSCHANGED && g_ownChanged) return 0;
  if (m == WM_WINDOWPOSCHANGING && g_forceCx) {
    auto* wp = reinterpret_cast<WINDOWPOS*>(l);
    if (!(wp->flags & SWP_NOSIZE)) wp->cx = g_forceCx;
  }
  if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(l)->flags |= g_addFlags;
  return DefWindowProcW(h, m, w, l);
}

class WindowPosOrder : public ::testing::Test {
 protected:
  void SetUp() override {
    win32::ResetInputState();
    g_heard.clear();
    g_ownChanged = false;
    g_forceCx = 0;
    g_addFlags = 0;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OrderProc;
    wc.lpszClassName = u"OrderProbe";
    ASSERT_NE(RegisterClassExW(&wc), 0);
  }
  void TearDown() override {
    win32::PumpUntilIdle();
    UnregisterClassW(u"OrderProbe", nullptr);
    win32::ResetInputState();
  }
  static HWND Make(HWND parent, DWORD style, RECT r) {
    return CreateWindowExW(0, u"OrderProbe", u"", style, r.left, r.top, r.right - r.left, r.bottom - r.top, parent,
                           nullptr, nullptr, nullptr);
  }
};

TEST_F(WindowPosOrder, DocumentedBehaviour) {
  enum Kind { Child, Popup };
  using Act = std::function<LRESULT(HWND subject, HWND other)>;
  // One case: act runs on fresh windows, result is what it must return, and heard is the exact
  // list of messages, so an extra or missing one fails as well as a wrong order. LRESULT holds
  // yes/no answers and widths alike.
  struct Row {
    const char* what;
    Kind kind;
    bool shown;  // the subject starts visible
    Act act;
    LRESULT result;
    std::vector<Heard> heard;
  };
  constexpr UINT Changing = WM_WINDOWPOSCHANGING, Changed = WM_WINDOWPOSCHANGED, Calc = WM_NCCALCSIZE;
  // SWP_NOZORDER is added to whatever the row passes, because a null window to insert after would
  // otherwise mean HWND_TOP.
  auto pos = [](int x, int y, int cx, int cy, UINT flags) {
    return [=](HWND s, HWND) { return LRESULT{SetWindowPos(s, nullptr, x, y, cx, cy, flags | SWP_NOZORDER)}; };
  };
  // ShowWindow promises only zero or nonzero, so the answer is turned into 0 or 1 to compare with
  // TRUE.
  auto show = [](int cmd) { return [=](HWND s, HWND) { return LRESULT{ShowWindow(s, cmd) != FALSE}; }; };
  // A child subject starts at (10, 10) with a size of 50 by 40, so (5, 5) is a real move and 55 by
  // 45 a real size change. The lists depend on this, since WM_MOVE and WM_SIZE are sent for what
  // changes.
  const Row rows[] = {
      {"choice: moving and sizing: changing, WM_NCCALCSIZE, changed, then WM_MOVE before WM_SIZE", Child, true,
       pos(5, 5, 55, 45, 0), TRUE, {{0, Changing}, {0, Calc}, {0, Changed}, {0, WM_MOVE}, {0, WM_SIZE}}},
      {"a move alone sends no WM_NCCALCSIZE and no WM_SIZE", Child, true, pos(5, 5, 0, 0, SWP_NOSIZE), TRUE,
       {{0, Changing}, {0, Changed}, {0, WM_MOVE}}},
      {"a size alone sends no WM_MOVE", Child, true, pos(0, 0, 55, 45, SWP_NOMOVE), TRUE,
       {{0, Changing}, {0, Calc}, {0, Changed}, {0, WM_SIZE}}},
      {"SWP_NOSENDCHANGING sends no WM_WINDOWPOSCHANGING", Child, true, pos(5, 5, 0, 0, SWP_NOSIZE | SWP_NOSENDCHANGING),
       TRUE, {{0, Changed}, {0, WM_MOVE}}},
      {"SWP_FRAMECHANGED asks WM_NCCALCSIZE without a size change", Child, true,
       pos(0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED), TRUE, {{0, Changing}, {0, Calc}, {0, Changed}}},
      {"a WM_WINDOWPOSCHANGED handled without DefWindowProc gets no WM_MOVE or WM_SIZE", Child, true,
       [](HWND s, HWND) {
         // The switch is on only during the call under test, so creating and destroying the row's
         // windows is handled normally.
         g_ownChanged = true;
         const BOOL ok = SetWindowPos(s, nullptr, 5, 5, 55, 45, SWP_NOZORDER);
         g_ownChanged = false;
         return LRESULT{ok};
       },
       TRUE, {{0, Changing}, {0, Calc}, {0, Changed}}},
      {"WM_WINDOWPOSCHANGING may change the size asked for", Child, true,
       [](HWND s, HWND) {
         // The size asked for is the one the window already has, 50 by 40. The rewrite to 70 is
         // what makes it a size change, so WM_NCCALCSIZE and WM_SIZE follow.
         g_forceCx = 70;
         SetWindowPos(s, nullptr, 0, 0, 50, 40, SWP_NOMOVE | SWP_NOZORDER);
         g_forceCx = 0;
         RECT r{};
         GetWindowRect(s, &r);
         return LRESULT{r.right - r.left};
       },
       70, {{0, Changing}, {0, Calc}, {0, Changed}, {0, WM_SIZE}}},
      {"a sizing frame: WM_GETMINMAXINFO comes from WM_WINDOWPOSCHANGING's default handling (the new frame moves "
       "the client too)",
       Popup, true,
       [](HWND s, HWND) {
         // The style is added after creation, and the messages so far are dropped. The frame takes
         // effect at the SetWindowPos below, so WM_MOVE is heard in spite of SWP_NOMOVE.
         SetWindowLongW(s, GWL_STYLE, GetWindowLongW(s, GWL_STYLE) | WS_THICKFRAME);
         g_heard.clear();
         return LRESULT{SetWindowPos(s, nullptr, 0, 0, 150, 140, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE)};
       },
       TRUE, {{0, Changing}, {0, WM_GETMINMAXINFO}, {0, Calc}, {0, Changed}, {0, WM_MOVE}, {0, WM_SIZE}}},
      {"flags WM_WINDOWPOSCHANGING adds hold: SWP_NOSIZE keeps the size", Child, true,
       [](HWND s, HWND) {
         // 90 by 90 is asked for, but the added SWP_NOSIZE leaves the width at 50, and with no
         // size change neither WM_NCCALCSIZE nor WM_SIZE is sent.
         g_addFlags = SWP_NOSIZE;
         SetWindowPos(s, nullptr, 5, 5, 90, 90, SWP_NOZORDER);
         g_addFlags = 0;
         RECT r{};
         GetWindowRect(s, &r);
         return LRESULT{r.right - r.left};
       },
       50, {{0, Changing}, {0, Changed}, {0, WM_MOVE}}},
      {"EnableWindow FALSE sends WM_CANCELMODE to the window holding the capture, which lets it go", Child, true,
       [](HWND s, HWND) {
         SetCapture(s);
         g_heard.clear();
         EnableWindow(s, FALSE);
         return LRESULT{GetCapture() == nullptr};
       },
       TRUE, {{0, WM_CANCELMODE}}},
      {"ShowWindow of a hidden child: WM_SHOWWINDOW, changing, changed; it answers zero (was hidden)", Child, false,
       show(SW_SHOW), FALSE, {{0, WM_SHOWWINDOW}, {0, Changing}, {0, Changed}}},
      {"ShowWindow SW_HIDE: WM_SHOWWINDOW, changing, changed; it answers nonzero (was shown)", Child, true,
       show(SW_HIDE), TRUE, {{0, WM_SHOWWINDOW}, {0, Changing}, {0, Changed}}},
      {"choice: ShowWindow of a window already shown sends nothing", Child, true, show(SW_SHOW), TRUE, {}},
      {"SW_SHOWNA shows a popup without activating it", Popup, false, show(SW_SHOWNA), FALSE,
       {{0, WM_SHOWWINDOW}, {0, Changing}, {0, Changed}}},
      {"SetActiveWindow: the window losing activation hears WM_NCACTIVATE and WM_ACTIVATE before the one gaining it, "
       "then the focus moves (choice: the new window comes to the top first)",
       Popup, true,
       [](HWND s, HWND o) {
         // The other window is made active first, off the record. SetActiveWindow answers the
         // window that was active before, so getting o back proves that the activation went from
         // it to the subject.
         SetActiveWindow(o);
         g_heard.clear();
         return LRESULT{SetActiveWindow(s) == o};
       },
       TRUE,
       {{0, Changing}, {0, Changed}, {1, WM_NCACTIVATE}, {1, WM_ACTIVATE}, {0, WM_NCACTIVATE}, {0, WM_ACTIVATE}, {1, WM_KILLFOCUS},
        {0, WM_SETFOCUS}}},
      {"SetFocus: WM_KILLFOCUS to the window losing it, then WM_SETFOCUS; it answers the old focus", Child, true,
       [](HWND s, HWND o) {
         // Both are children of the same active popup, so the focus moves without any activation
         // messages.
         SetFocus(o);
         g_heard.clear();
         return LRESULT{SetFocus(s) == o};
       },
       TRUE, {{1, WM_KILLFOCUS}, {0, WM_SETFOCUS}}},
  };
  // Each row gets its own windows, so no position, style or disabled state carries over to the
  // next.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    HWND top = Make(nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 300, 200});
    ASSERT_NE(top, nullptr);
    const DWORD shown = r.shown ? WS_VISIBLE : 0;
    HWND subject = r.kind == Child ? Make(top, WS_CHILD | shown, {10, 10, 60, 50})
                                   : Make(nullptr, WS_POPUP | shown, {20, 20, 120, 120});
    HWND other = r.kind == Child ? Make(top, WS_CHILD | WS_VISIBLE, {100, 10, 150, 50})
                                 : Make(nullptr, WS_POPUP | WS_VISIBLE, {200, 20, 260, 120});
    // With top active, neither the subject nor the other window starts as the active one. Pumping
    // and clearing then leaves only the messages of act in the log.
    SetActiveWindow(top);
    win32::PumpUntilIdle();
    g_heard.clear();
    EXPECT_EQ(r.act(subject, other), r.result);
    std::vector<Heard> heard;
    // Handles differ from row to row, so they become 0 for the subject and 1 for the other window.
    // What top hears is left out, so the rows need not list it.
    for (auto [h, m] : g_heard)
      if (h == subject || h == other) heard.push_back({h == subject ? 0 : 1, m});
    EXPECT_EQ(heard, r.heard);
    DestroyWindow(other);
    DestroyWindow(subject);
    DestroyWindow(top);
    win32::PumpUntilIdle();
  }
}

// Hiding the active window hands the activation on; a second window cannot open the clipboard
// while it is open; a scroll bar control with both arrows off is disabled.
TEST_F(WindowPosOrder, HidingDisablingAndTheClipboard) {
  HWND a = Make(nullptr, WS_POPUP | WS_VISIBLE, {0, 0, 100, 100});
  HWND b = Make(nullptr, WS_POPUP | WS_VISIBLE, {120, 0, 220, 100});
  SetActiveWindow(b);
  EXPECT_EQ(GetActiveWindow(), b);
  // Hiding b leaves a as the only visible window of this test, so the activation has just one
  // place to go.
  ShowWindow(b, SW_HIDE);
  EXPECT_EQ(GetActiveWindow(), a) << "the other window is activated";

  ASSERT_TRUE(OpenClipboard(a));
  EXPECT_TRUE(OpenClipboard(a)) << "the same window again";
  EXPECT_FALSE(OpenClipboard(b)) << "another window";
  // One close is enough after two opens by the same window: opening does not count up, and b can
  // open it straight away.
  EXPECT_TRUE(CloseClipboard());
  EXPECT_TRUE(OpenClipboard(b));
  EXPECT_TRUE(CloseClipboard());

  HWND bar = CreateWindowExW(0, u"ScrollBar", u"", WS_CHILD | WS_VISIBLE | SBS_HORZ, 0, 0, 80, 16, a, nullptr,
                             nullptr, nullptr);
  ASSERT_NE(bar, nullptr);
  EnableScrollBar(bar, SB_CTL, ESB_DISABLE_BOTH);
  EXPECT_FALSE(IsWindowEnabled(bar));
  EnableScrollBar(bar, SB_CTL, ESB_ENABLE_BOTH);
  EXPECT_TRUE(IsWindowEnabled(bar));
  DestroyWindow(b);
  DestroyWindow(a);
}

// Children stack in creation order: each new one goes below its siblings, so GW_CHILD is the
// first made and the tab order of controls made in code follows creation; SetWindowPos moves one
// to the top, the bottom or just below a sibling.
TEST_F(WindowPosOrder, ChildrenStackInCreationOrderAndMoveAsAsked) {
  HWND top = Make(nullptr, WS_POPUP, {0, 0, 300, 200});
  HWND a = Make(top, WS_CHILD, {0, 0, 10, 10}), b = Make(top, WS_CHILD, {0, 0, 10, 10}),
       c = Make(top, WS_CHILD, {0, 0, 10, 10});
  // Walks from the topmost child down through the next siblings, so the first entry is the top of
  // the stack.
  auto order = [top] {
    std::vector<HWND> v;
    for (HWND h = GetWindow(top, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) v.push_back(h);
    return v;
  };
  EXPECT_EQ(order(), (std::vector<HWND>{a, b, c}));
  EXPECT_EQ(GetWindow(a, GW_HWNDLAST), c);
  // The moves build on each other, so the rows cannot be reordered: {a, b, c} becomes {c, a, b},
  // then {a, b, c}, then {a, c, b}, and last {c, b, a}. In the final row a goes below b, which is
  // the lowest by then.
  const struct {
    const char* what;
    HWND moved;
    HWND after;
    std::vector<HWND> want;
  } moves[] = {
      {"HWND_TOP", c, HWND_TOP, {c, a, b}},
      {"HWND_BOTTOM", c, HWND_BOTTOM, {a, b, c}},
      {"below a sibling", c, a, {a, c, b}},
      {"below the last", a, b, {c, b, a}},
  };
  for (const auto& m : moves) {
    // SWP_NOMOVE and SWP_NOSIZE keep the zeros from being applied, so only the stacking changes.
    EXPECT_TRUE(SetWindowPos(m.moved, m.after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE)) << m.what;
    EXPECT_EQ(order(), m.want) << m.what;
  }
  DestroyWindow(top);
}

}  // namespace
