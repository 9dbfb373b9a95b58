// The RTF tooltip as a user meets it: its size and place on the screen, when it closes on the
// virtual clock, and what its owner hears.
#include "telephony_ui/tooltip_rtf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../res/telephony_ui_res.h"
#include "ui_driver/driver.h"
#include "win32/sysmetrics.h"

namespace telephony {
namespace {

// A plain top-level window that records the tooltip's messages.
struct Owner {
  // The window procedure is static and has no Owner to write to, so the list is shared by the
  // whole process. It outlives each Owner, which is why the constructor empties it.
  static std::vector<std::pair<UINT, WPARAM>>& Heard() {
    static std::vector<std::pair<UINT, WPARAM>> heard;
    return heard;
  }
  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    // Only the message and its WPARAM are kept. The LPARAM of a WM_NOTIFY points to a structure
    // that is valid only while the message is being handled.
    if (m == WM_TOOLTIP_DESTROYED || m == WM_NOTIFY) Heard().push_back({m, w});
    return ::DefWindowProcW(h, m, w, l);
  }
  Owner() {
    // The static initialiser runs once per process; registering the same class name again for the
    // next Owner would fail.
    static const bool registered = [] {
      WNDCLASSW wc{};
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"TooltipOwnerTest";
      return ::RegisterClassW(&wc) != 0;
    }();
    (void)registered;
    Heard().clear();
    hwnd = ::CreateWindowExW(0, u"TooltipOwnerTest", u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr,
                             nullptr, nullptr, nullptr);
    wnd.Attach(hwnd);
  }
  ~Owner() {
    // Detaching first leaves the handle to this destructor alone, so the CWnd member no longer
    // holds a window when it is destroyed in turn.
    wnd.Detach();
    ::DestroyWindow(hwnd);
  }
  HWND hwnd;
  CWnd wnd;
};

// The text goes in unescaped, so a brace or backslash in it would act as RTF. The blank after
// \fs16 (8 point) ends the control word and is not text, so character positions count from the
// first character of the argument.
std::string Document(const std::string& text) {
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\fs16 " + text + "}";
}

// The tooltip that counts what its layout did: resize requests and moves of the window.
class CountingTooltip : public CTooltipRtf {
 public:
  std::vector<char> steps;  // 'r' a resize request, 'm' the window moved
 protected:
  // Each step is recorded before the base class handles the message, so the list keeps the order
  // of arrival even if handling one message triggers another.
  LRESULT WindowProc(UINT message, WPARAM wp, LPARAM lp) override {
    if (message == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == EN_REQUESTRESIZE) steps.push_back('r');
    if (message == WM_MOVE)
      steps.push_back('m');
    return CTooltipRtf::WindowProc(message, wp, lp);
  }
};

RECT WindowRect(HWND h) {
  RECT r;
  ::GetWindowRect(h, &r);
  return r;
}

TEST(TooltipRtf, SizesToItsTextWrapsWideTextAndKeepsInsideTheScreen) {
  ui::Driver driver;
  Owner owner;
  const int screenW = ::GetSystemMetrics(SM_CXSCREEN), screenH = ::GetSystemMetrics(SM_CYSCREEN);
  const std::string wide(120, 'w');
  const struct {
    std::string text;
    POINT at;
    UINT icon;
    std::vector<char> steps;
    int left, top;  // expected; -1 right/bottom clamp, -2 as asked
    int textLeft;
  } cases[] = {
      {"short", {100, 100}, 0, {'r', 'm'}, -2, -2, 7},
      {"short", {100, 100}, IDI_NOTICE_ONLINE, {'r', 'm'}, -2, -2, 39},
      {wide, {100, 100}, 0, {'r', 'r', 'm'}, -2, -2, 7},  // cut to 240, moved after the second request
      {"short", {-40, -40}, 0, {'r', 'm'}, 8, 8, 7},
      {"short", {0, 0}, 0, {'r', 'm'}, 8, 8, 7},
      {"short", {screenW - 5, screenH - 5}, 0, {'r', 'm'}, -1, -1, 7},
  };
  for (const auto& c : cases) {
    CountingTooltip tip;
    ASSERT_TRUE(tip.Show(Document(c.text), c.at, &owner.wnd, 1, false, 0, c.icon, false));
    // Makes the rich edit control send EN_REQUESTRESIZE to its parent, which is the notification
    // recorded as 'r'.
    tip.Edit().SendMessage(EM_REQUESTRESIZE);
    driver.Pump();
    // The layout after creation: requests until the window is placed (its first move is its
    // creation).
    std::vector<char> layout(tip.steps.begin() + 1, tip.steps.end());
    // Keeps everything up to and including the first move: r r m r becomes r r m. Without a move
    // the resize appends a zero character, so the comparison fails.
    layout.resize(std::find(layout.begin(), layout.end(), 'm') - layout.begin() + 1);
    EXPECT_EQ(layout, c.steps) << c.text.size() << " at " << c.at.x;
    const RECT r = WindowRect(tip.m_hWnd);
    const RECT e = WindowRect(tip.Edit().m_hWnd);
    // An icon widens the limit by 32, the same amount by which it shifts the text from 7 to 39.
    EXPECT_LE(r.right - r.left, 2 * kTooltipMargin + kTooltipMaxTextWidth + (c.icon ? 32 : 0));
    if (c.text == wide) {
      EXPECT_EQ(e.right - e.left, kTooltipMaxTextWidth);
    }
    // For a clamped edge the expected place depends on the measured size: on a screen 1920 wide, a
    // tooltip 100 wide must start at 1920 - 8 - 100 = 1812.
    EXPECT_EQ(r.left, c.left == -2 ? c.at.x : c.left == -1 ? screenW - 8 - (r.right - r.left) : c.left);
    EXPECT_EQ(r.top, c.top == -2 ? c.at.y : c.top == -1 ? screenH - 8 - (r.bottom - r.top) : c.top);
    EXPECT_EQ(e.left - r.left, c.textLeft);
    if (c.icon) {
      driver.SavePng(tip.m_hWnd, VELDRA_BINARY_DIR "/client_telephony_tooltip_icon.png");
    }
  }
}

TEST(TooltipRtf, ClosesOnTheClockAsTheMouseMoves) {
  enum Mode { kMove, kHover, kHoverDropDown };
  const struct {
    Mode mode;
    int dx;  // cursor offset from where the tooltip opened (kMove) or from its right edge
    bool open;
  } cases[] = {
      {kMove, 3, true}, {kMove, 4, false},
      {kHover, 25, true}, {kHover, 26, false},
      {kHoverDropDown, 400, true},  // an open drop-down among its controls keeps it
  };
  for (const auto& c : cases) {
    ui::Driver driver;
    Owner owner;
    // The cursor is placed before Show because the kMove offsets are measured from this point: x
    // 203 keeps the tooltip open, x 204 closes it.
    driver.MoveTo({200, 200});
    CTooltipRtf tip;
    ASSERT_TRUE(tip.Show(Document("presence"), {190, 190}, &owner.wnd, 1, c.mode == kMove, 500, 0, false));
    CComboBox combo;
    if (c.mode == kHoverDropDown) {
      combo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, CRect(0, 0, 100, 200), &owner.wnd, 4712);
      combo.AddString(u"GUI");
      tip.AddControl(&combo);
    }
    tip.Edit().SendMessage(EM_REQUESTRESIZE);
    driver.Pump();
    if (c.mode == kHoverDropDown) {
      combo.SetFocus();
      combo.ShowDropDown(TRUE);
    }
    // Read after the pump, since the hover cases measure from the right edge of the finished
    // layout.
    const RECT r = WindowRect(tip.m_hWnd);
    const HWND tipWindow = tip.m_hWnd;
    // The right edge of a window rectangle is exclusive, so right - 1 is the last column inside
    // and dx counts pixels beyond it.
    driver.MoveTo(c.mode == kMove ? POINT{200 + c.dx, 200} : POINT{r.right - 1 + c.dx, r.top + 5});
    driver.Advance(500);
    EXPECT_EQ(::IsWindow(tip.m_hWnd) != FALSE, c.open) << c.mode << " " << c.dx;
    // The cursor stays 400 pixels away while the list closes, so the tooltip closing now shows
    // that the open list alone was holding it.
    if (c.mode == kHoverDropDown) {
      combo.ShowDropDown(FALSE);
      driver.Advance(500);
      EXPECT_FALSE(::IsWindow(tip.m_hWnd));
    }
    if (!c.open) {
      ASSERT_EQ(Owner::Heard().size(), 1u);
      EXPECT_EQ(Owner::Heard()[0].first, WM_TOOLTIP_DESTROYED);
      EXPECT_EQ(Owner::Heard()[0].second, reinterpret_cast<WPARAM>(tipWindow));
    }
  }
}

TEST(TooltipRtf, OnlyItsOwnLinksReachTheOwnerAndAClickOnTextCloses) {
  ui::Driver driver;
  Owner owner;
  CTooltipRtf tip;
  ASSERT_TRUE(tip.Show(Document("Phone: 4711 see http://x.example/ mail: a@b.example"), {100, 100}, &owner.wnd,
                       1711, false, 0, 0, false));
  EXPECT_FALSE(tip.MakeLink(u"Fax:", u"4711"));  // prefix missing: nothing changes
  EXPECT_TRUE(tip.MakeLink(u"Phone:", u"4711"));
  EXPECT_TRUE(tip.MakeLink(u"", u"a@b.example"));
  tip.Edit().SendMessage(EM_REQUESTRESIZE);
  driver.Pump();
  const HWND tipWindow = tip.m_hWnd;
  // Converts a character position to a screen point at the moment of the click. The small offset
  // moves from the character's top left corner into its body.
  auto pointOf = [&](long position) {
    const CPoint p = tip.Edit().PosFromChar(static_cast<UINT>(position));
    return ui::Driver::ScreenPoint(tip.Edit().m_hWnd, {p.x + 2, p.y + 4});
  };
  driver.Click(pointOf(7));  // "4711"
  // "Phone: 4711 see " is 16 characters long, so position 20 is the colon of "http:".
  driver.Click(pointOf(20));  // the detected URL: not passed on
  ASSERT_EQ(Owner::Heard().size(), 1u);
  EXPECT_EQ(Owner::Heard()[0], std::make_pair(static_cast<UINT>(WM_NOTIFY), static_cast<WPARAM>(1711)));
  EXPECT_TRUE(::IsWindow(tipWindow));
  // The saved handle is needed from here on, because this click destroys the window and the owner
  // is told its old handle.
  driver.Click(pointOf(1));  // plain text
  EXPECT_FALSE(::IsWindow(tipWindow));
  ASSERT_EQ(Owner::Heard().size(), 2u);
  EXPECT_EQ(Owner::Heard()[1], std::make_pair(WM_TOOLTIP_DESTROYED, reinterpret_cast<WPARAM>(tipWindow)));
}

}  // namespace
}  // namespace telephony
