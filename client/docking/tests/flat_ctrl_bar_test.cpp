// The tab strip: its layout under the fixed metrics, the selection notice, and tearing a tab out
// by holding it and moving, driven as a user would.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "docking/dock_messages.h"
#include "docking/dock_theme.h"
#include "docking/flat_ctrl_bar.h"
#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/gdi_text.h"
#include "win32/sysmetrics.h"
#include "win32/scoped_window_dc.h"

namespace {

// A plain window that records what the strip tells it.
class CStripHost : public CWnd {
 public:
  std::vector<UINT> notices;  // TCN_* codes
  std::vector<std::pair<WPARAM, LPARAM>> squeezes;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
    if (message == WM_NOTIFY) notices.push_back(reinterpret_cast<NMHDR*>(lParam)->code);
    if (message == DockMessages::Squeeze()) squeezes.emplace_back(wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

class FlatCtrlBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixed_ = SetFixedFontMetrics(true);
    // Message font 10 high: 5 pixels a character, so 8 characters are 40 pixels, 12 are 60.
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    metrics.lfMessageFont.lfHeight = -10;
    DockFonts::Rebuild(metrics);
    ASSERT_TRUE(host.CreateEx(0, AfxRegisterWndClass(0), u"Strip host", WS_POPUP | WS_VISIBLE,
                              CRect(100, 100, 500, 200), nullptr, 0));
    ASSERT_TRUE(strip.Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 14), &host, 777));
  }
  void TearDown() override {
    if (host.m_hWnd) host.DestroyWindow();
    DockFonts::Rebuild();
    SetFixedFontMetrics(fixed_);
  }
  void Resize(int width) { strip.SetWindowPos(nullptr, 0, 0, width, 14, SWP_NOZORDER | SWP_NOMOVE); }
  std::string Spans() const {
    std::string s;
    for (int i = 0; i < strip.GetTabCount(); ++i)
      s += (i ? " " : "") + std::to_string(strip.GetTab(i).rc.left) + "-" + std::to_string(strip.GetTab(i).rc.right);
    return s;
  }

  ui::Driver driver;
  CStripHost host;
  CFlatCtrlBar strip;
  bool fixed_ = false;
};

TEST_F(FlatCtrlBarTest, TabsShrinkInThreeStepsAsTheStripNarrows) {
  strip.InsertTab(0, u"Contacts");      // 40 pixels
  strip.InsertTab(1, u"Journal list");  // 60 pixels
  struct Case {
    int width;
    const char* spans;
  };
  const Case cases[] = {
      {200, "6-61 61-136"},  // natural widths 55 and 75
      {142, "6-61 61-136"},  // exactly the natural sum + 12
      {141, "6-57 57-135"},  // 51, and the other by the factor: trunc(71 * 78 / 71) = 78
      {120, "6-57 57-114"},  // 51, and trunc(71 * (120 - 40 - 23) / 71) = 57
      {92, "6-57 57-86"},    // the narrowest text times the count + 12: still compressed
      {91, "6-45 45-84"},    // below it: (91 - 12) / 2 each
  };
  for (const Case& c : cases) {
    Resize(c.width);
    EXPECT_EQ(Spans(), c.spans) << c.width;
  }
  for (int i = 0; i < strip.GetTabCount(); ++i) EXPECT_EQ(strip.GetTab(i).rc.bottom, 14);

  strip.InsertTab(2, u"Agenda");
  Resize(20);
  EXPECT_EQ(Spans(), "6-8 8-10 10-12");  // (20 - 12) / 3
}

TEST_F(FlatCtrlBarTest, SelectionNoticeOnlyOnAChange) {
  strip.InsertTab(0, u"One");
  strip.InsertTab(1, u"Two");
  EXPECT_EQ(strip.GetCurSel(), -1);
  strip.SetCurSel(1);
  strip.SetCurSel(1);
  strip.SetCurSel(0);
  EXPECT_EQ(host.notices, (std::vector<UINT>{TCN_SELCHANGE, TCN_SELCHANGE}));
  EXPECT_EQ(strip.GetCurSel(), 0);
  bool thrown = false;
  try {
    strip.SetCurSel(2);
  } catch (CInvalidArgException* e) {
    e->Delete();
    thrown = true;
  }
  EXPECT_TRUE(thrown);
  EXPECT_EQ(strip.GetCurSel(), 0);  // nothing changed
  strip.DeleteTab(5);               // out of range: ignored
  EXPECT_EQ(strip.GetTabCount(), 2);
}

TEST_F(FlatCtrlBarTest, HoldingATabOver300msThenMovingAsksToTearItOut) {
  strip.InsertTab(0, u"Contacts");
  strip.InsertTab(1, u"Journal list");
  const POINT onSecond = ui::Driver::ScreenPoint(strip.m_hWnd, {70, 5});
  const POINT away = ui::Driver::ScreenPoint(strip.m_hWnd, {80, -40});

  // A quick pull only selects.
  driver.Drag(onSecond, {ui::Driver::DragWait(300), ui::Driver::DragTo(away)});
  driver.Pump();
  EXPECT_EQ(strip.GetCurSel(), 1);
  EXPECT_TRUE(host.squeezes.empty());

  const POINT onFirst = ui::Driver::ScreenPoint(strip.m_hWnd, {20, 6});
  driver.Drag(onFirst, {ui::Driver::DragWait(301), ui::Driver::DragTo(away)});
  driver.Pump();
  EXPECT_EQ(strip.GetCurSel(), 0);
  ASSERT_EQ(host.squeezes.size(), 1u);
  EXPECT_EQ(host.squeezes[0].first, 0u);
  EXPECT_EQ(host.squeezes[0].second, MAKELPARAM(20, 6));
  EXPECT_EQ(::GetCapture(), nullptr);
  EXPECT_EQ(strip.m_nPressed, -1);
}

TEST_F(FlatCtrlBarTest, PaintsTheSelectedTabOpenTowardsTheFrame) {
  strip.InsertTab(0, u"Contacts");
  strip.InsertTab(1, u"Journal list");
  strip.SetCurSel(1);
  strip.UpdateWindow();
  ASSERT_TRUE(driver.SavePng(host.m_hWnd, VELDRA_BINARY_DIR "/client_docking_tab_strip.png"));
  const win32::ScopedGetDC dc_owner(strip.m_hWnd);
  const HDC dc = dc_owner.get();
  const COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  EXPECT_EQ(::GetPixel(dc, 2, 0), shadow);                          // the line left of the tabs
  EXPECT_EQ(::GetPixel(dc, 100, 0), ::GetSysColor(COLOR_WINDOW));   // open top of the selected tab
  EXPECT_EQ(::GetPixel(dc, 30, 6), ::GetSysColor(COLOR_BTNFACE));   // inside the other tab
  EXPECT_EQ(::GetPixel(dc, 180, 0), shadow);                        // the line right of them
}

}  // namespace
