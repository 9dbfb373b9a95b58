// The common-control wrappers against the real controls: parameters in the order and packing
// each message documents (ranges, parts, packed positions) come back as set.
#include <gtest/gtest.h>

#include "afxcmn.h"
#include "ui_driver/driver.h"

namespace {

// Puts five common controls on one host window, one after another, and reads back through each
// wrapper what was set through it. The host comes first because every control is its child, and
// destroying it at the end takes the controls with it.
TEST(CommonControlWrappers, SetAndReadBackThroughTheirMessages) {
  ui::Driver driver;
  InitCommonControls();
  CWnd host;
  ASSERT_TRUE(host.CreateEx(0, nullptr, u"Host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr));

  CSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Create(WS_VISIBLE, CRect(0, 0, 20, 20), &host, 1));
  // UDM_SETRANGE packs the upper bound in the low word and the lower in the high word; reading
  // through the 32-bit form shows swapped words or a lost sign on -5.
  spin.SetRange(-5, 40);
  int lo = 0, hi = 0;
  spin.GetRange32(lo, hi);
  EXPECT_EQ(lo, -5);
  EXPECT_EQ(hi, 40);
  spin.SetPos(12);
  EXPECT_EQ(spin.GetPos(), 12);

  CSliderCtrl slider;
  ASSERT_TRUE(slider.Create(WS_VISIBLE, CRect(0, 30, 200, 60), &host, 2));
  slider.SetRange(10, 90, TRUE);
  slider.SetPos(95);
  EXPECT_EQ(slider.GetRangeMin(), 10);
  EXPECT_EQ(slider.GetPos(), 90);  // kept inside the range

  CProgressCtrl progress;
  ASSERT_TRUE(progress.Create(WS_VISIBLE, CRect(0, 70, 200, 90), &host, 3));
  progress.SetRange32(0, 240);
  progress.SetPos(100);
  // A relative move: 100 + 20 gives the 120 read below.
  progress.OffsetPos(20);
  progress.GetRange(lo, hi);
  EXPECT_EQ(hi, 240);
  EXPECT_EQ(progress.GetPos(), 120);

  CTabCtrl tabs;
  ASSERT_TRUE(tabs.Create(WS_VISIBLE, CRect(0, 100, 300, 150), &host, 4));
  tabs.InsertItem(0, u"Mail");
  tabs.InsertItem(1, u"Fax");
  tabs.SetCurSel(1);
  EXPECT_EQ(tabs.GetItemCount(), 2);
  EXPECT_EQ(tabs.GetCurSel(), 1);

  CStatusBarCtrl status;
  ASSERT_TRUE(status.Create(WS_VISIBLE, CRect(0, 0, 0, 0), &host, 59393));
  // Right edges, not widths; -1 runs the last part to the window's edge.
  int widths[] = {100, 200, -1};
  ASSERT_TRUE(status.SetParts(3, widths));
  ASSERT_TRUE(status.SetText(u"Ready", 1, 0));
  EXPECT_EQ(status.GetText(1), CString(u"Ready"));
  EXPECT_EQ(status.GetParts(0, nullptr), 3);
  host.DestroyWindow();
}

}  // namespace
