// The viewer's host window as a person sees it: a two-page G4 fax made by tiffcp opens with the
// viewing toolbar over the page, whose ink shows inside the view (pixels read from the window's
// PNG by Pillow); the toolbar's next-page button turns to the second page; --edit offers the
// editing toolbar.
#include <gtest/gtest.h>

#include <string>

#include "faxview_control/host_window.h"
#include "faxview_control_fixture.h"
#include "ui_driver/driver.h"

namespace {

// Dark pixels of the PNG inside the rectangle (window coordinates), counted by Pillow.
int DarkPixels(const std::string& png, const CRect& r) {
  const std::string out = testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + png + R"(').convert('L').crop(()" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
                                                     std::to_string(r.right) + ", " + std::to_string(r.bottom) + R"())
print(sum(1 for v in im.getdata() if v < 64))
)");
  return std::stoi(out);
}

CRect InWindow(HWND window, HWND child) {
  CRect w, c;
  ::GetWindowRect(window, &w);
  ::GetWindowRect(child, &c);
  c.OffsetRect(-w.left, -w.top);
  return c;
}

TEST_F(FaxviewControlTest, HostWindowShowsTheFaxPageWithItsToolbar) {
  ui::Driver driver;
  MakeTiff("two-g4.tif", "-c g4");
  auto* host = new CFaxViewerHostWnd;
  ASSERT_TRUE(host->CreateHost(CRect(0, 0, 640, 520)));
  host->OpenFax(Windows("two-g4.tif").c_str(), FALSE);
  host->ShowWindow(SW_SHOWNORMAL);
  CVantorelFaxviewCtrl* ctl = host->Control();
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(ui::Driver::Text(host->m_hWnd), u"Vantorel Fax View - two-g4.tif");
  ASSERT_EQ(ctl->GetDocument()->pageCount, 2);
  CFaxOcxFrame* frame = ctl->GetFaxFrame();
  EXPECT_EQ(frame->m_wndToolBar.GetToolBarCtrl().GetButtonCount(), 15);
  driver.Advance(CActiveXDocControl::kIdlePeriod);  // the toolbar's buttons take their state

  const std::string png = Native("host.png");
  ASSERT_TRUE(driver.SavePng(host->m_hWnd, png));
  const CRect view = InWindow(host->m_hWnd, ctl->GetFaxView()->m_hWnd);
  const CRect bar = InWindow(host->m_hWnd, frame->m_wndToolBar.m_hWnd);
  EXPECT_GT(view.Height(), 200);
  EXPECT_LE(bar.bottom, view.top);
  // Page 1's bar (600 x 20 page pixels) in black inside the view, at the view's zoom, besides
  // the page's outline.
  const double zoom = ctl->GetFaxView()->zoomPercent / 100.0;
  const int bar1 = static_cast<int>(600 * zoom * 20 * zoom);
  const int ink = DarkPixels(png, view);
  EXPECT_GT(ink, bar1 * 9 / 10) << "zoom " << zoom;
  // The toolbar shows its pictures.
  EXPECT_GT(DarkPixels(png, bar), 50);

  // Next page by the toolbar: the second page's bar is twice as high.
  CToolBarCtrl& buttons = frame->m_wndToolBar.GetToolBarCtrl();
  CRect next;
  buttons.GetItemRect(buttons.CommandToIndex(13172), &next);
  driver.Click(ui::Driver::ScreenPoint(buttons.m_hWnd, next.CenterPoint()));
  EXPECT_EQ(ctl->GetDocument()->currentPage, 1);
  driver.Pump();
  ASSERT_TRUE(driver.SavePng(host->m_hWnd, Native("host-page2.png")));
  const int more = DarkPixels(Native("host-page2.png"), view) - ink;
  EXPECT_GT(more, bar1 * 9 / 10);
  EXPECT_LT(more, bar1 * 11 / 10);

  // Editing mode from the start.
  host->OpenFax(Windows("two-g4.tif").c_str(), TRUE);
  EXPECT_EQ(buttons.GetButtonCount(), 33);
  host->DestroyWindow();
}

}  // namespace
