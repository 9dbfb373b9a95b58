// The date-time edit and the spin as windows, driven through the UI test driver: typed digits
// and arrow keys reach the mask and the parent hears of each change; a buddy edit's text reaches
// the parent as a spin notification.
#include "agentpanel/owner_drawn_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "ui_driver/driver.h"
#include "win32/commctrl.h"
#include "win32/syscolor.h"
#include "win32/gdi_bitmap.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_draw.h"
#include "win32/gdi_objects.h"
#include "win32/imagelist.h"
#include "win32/paint.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/sysmetrics.h"
#include "win32/edit.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/tabctrl.h"
#include "win32/updown.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "saved_picture.h"

namespace agentpanel {
namespace {

// The parent records the date-time notices and the spin notifications it receives.
struct OwnerParent {
  static inline std::vector<std::pair<WPARAM, LPARAM>> notices;
  static inline std::vector<int> positions;
  static inline std::vector<int> pages;  // the tab's selection at each TCN_SELCHANGE
  static inline CLBSpinButtonCtrl* spin = nullptr;

  static LRESULT CALLBACK Proc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == CDateTimeEdit::Message()) notices.emplace_back(w, l);
    if (m == WM_NOTIFY && reinterpret_cast<const NMHDR*>(l)->code == TCN_SELCHANGE) {
      pages.push_back(static_cast<int>(
          SendMessageW(reinterpret_cast<const NMHDR*>(l)->hwndFrom, TCM_GETCURSEL, 0, 0)));
      return 0;
    }
    if (m == WM_NOTIFY) {
      const auto* n = reinterpret_cast<const NMUPDOWN*>(l);
      if (n->hdr.code == UDN_DELTAPOS) {
        positions.push_back(n->iPos);
        return spin ? spin->OnDeltaPos(*n) : 0;
      }
    }
    return DefWindowProcA(h, m, w, l);
  }
  static HWND Make() {
    static const bool registered = [] {
      WNDCLASSEXA wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = "VeldraOwnerDrawnParent";
      return RegisterClassExA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    notices.clear();
    positions.clear();
    pages.clear();
    return CreateWindowExA(0, "VeldraOwnerDrawnParent", "Reschedule", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                           10, 10, 300, 120, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST(OwnerDrawnWindows, DateTimeEditTypesThroughItsMask) {
  ui::Driver driver;
  HWND parent = OwnerParent::Make();
  HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 200, 22,
                              parent, reinterpret_cast<HMENU>(1119), nullptr, nullptr);
  CDateTimeEdit dates(kDateTimeEditMask, [] { return COleDateTime(2026, 6, 15, 8, 0, 0); });
  ASSERT_TRUE(dates.Attach(edit));
  EXPECT_EQ(ui::Driver::Text(edit), u"06/15/2026 08:00:00");
  dates.SetValue(COleDateTime(2023, 2, 28, 10, 0, 0));
  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 3, 3);
  driver.Pump();
  OwnerParent::notices.clear();

  driver.Type(u"3");  // day 38 -> 31: no 31 February; the caret moves on
  EXPECT_EQ(ui::Driver::Text(edit), u"02/28/2023 10:00:00");
  EXPECT_TRUE(OwnerParent::notices.empty());
  SendMessageA(edit, EM_SETSEL, 0, 0);
  driver.Type(u"3");  // month 32 -> 12
  EXPECT_EQ(ui::Driver::Text(edit), u"12/28/2023 10:00:00");
  ASSERT_EQ(OwnerParent::notices.size(), 1u);
  EXPECT_EQ(OwnerParent::notices[0], (std::pair<WPARAM, LPARAM>{1, 0}));
  DWORD start = 0;
  SendMessageA(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
  EXPECT_EQ(start, 1u);

  SendMessageA(edit, EM_SETSEL, 4, 4);
  driver.Press(VK_UP);  // day 29
  driver.Press(VK_DELETE);  // swallowed
  EXPECT_EQ(ui::Driver::Text(edit), u"12/29/2023 10:00:00");
  EXPECT_EQ(dates.GetValue(), COleDateTime(2023, 12, 29, 10, 0, 0));
  dates.Detach();
  DestroyWindow(parent);
}

TEST(OwnerDrawnWindows, SpinReportsTheBuddyText) {
  ui::Driver driver;
  InitCommonControls();
  HWND parent = OwnerParent::Make();
  HWND edit = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 10, 80, 22,
                              parent, reinterpret_cast<HMENU>(1054), nullptr, nullptr);
  HWND updown = CreateUpDownControl(WS_CHILD | WS_VISIBLE | UDS_ALIGNRIGHT, 0, 0, 16, 22, parent,
                                    1083, nullptr, edit, 5000, 0, 10);
  ASSERT_NE(updown, nullptr);
  CLBSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Attach(updown));
  OwnerParent::spin = &spin;
  EXPECT_TRUE(spin.Hooked());
  EXPECT_EQ(spin.Position().Position(), 10);

  SetFocus(edit);
  SendMessageA(edit, EM_SETSEL, 0, -1);
  driver.Type(u"1");  // "1" replaces the text
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"\u00A0" u"000"));
  driver.Pump();
  ASSERT_FALSE(OwnerParent::positions.empty());
  EXPECT_EQ(OwnerParent::positions.back(), 1000);
  EXPECT_EQ(spin.Position().Position(), 1000);

  // A new buddy: the old edit is let go, the new one reports.
  HWND other = CreateWindowExA(0, "Edit", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 10, 40, 80, 22,
                               parent, reinterpret_cast<HMENU>(1055), nullptr, nullptr);
  SendMessageW(updown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(other), 0);
  OwnerParent::positions.clear();
  SendMessageW(edit, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"5"));
  EXPECT_TRUE(OwnerParent::positions.empty());
  SendMessageW(other, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"42"));
  ASSERT_FALSE(OwnerParent::positions.empty());
  EXPECT_EQ(OwnerParent::positions.back(), 42);
  EXPECT_EQ(GetWindow(other, GW_HWNDNEXT), updown);  // directly behind its buddy

  spin.Detach();
  OwnerParent::positions.clear();
  SendMessageW(other, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(u"7"));
  driver.Pump();
  EXPECT_TRUE(OwnerParent::positions.empty());  // no hook once detached
  OwnerParent::spin = nullptr;
  DestroyWindow(parent);
}

// The spin paints its own arrows: the arrow of a reached limit is drawn disabled (no text-coloured
// pixels in its half of the saved picture), both are enabled inside the range; clicks on the
// arrows move the position through the parent's notifications.
TEST(OwnerDrawnWindows, SpinPaintsTheArrowOfAReachedLimitDisabled) {
  ui::Driver driver;
  InitCommonControls();
  HWND parent = OwnerParent::Make();
  HWND updown = CreateUpDownControl(WS_CHILD | WS_VISIBLE, 120, 10, 20, 40, parent, 1083, nullptr,
                                    nullptr, 2, 0, 0);
  ASSERT_NE(updown, nullptr);
  CLBSpinButtonCtrl spin;
  ASSERT_TRUE(spin.Attach(updown));
  OwnerParent::spin = &spin;
  // Text-coloured pixels in the upper and the lower half of the spin.
  auto arrows = [&] {
    driver.Pump();
    RECT r{};
    GetWindowRect(updown, &r);
    RECT upper = r, lower = r;
    upper.bottom = lower.top = (r.top + r.bottom) / 2;
    auto dark = [&](const RECT& part) {
      const std::vector<COLORREF> px = testing::SavedPixels(driver, parent, part);
      return px.empty() ? -1 : static_cast<int>(std::count(px.begin(), px.end(), GetSysColor(COLOR_BTNTEXT)));
    };
    return std::pair{dark(upper), dark(lower)};
  };
  RECT r{};
  GetClientRect(updown, &r);
  const POINT up{r.right / 2, r.bottom / 4}, down{r.right / 2, r.bottom * 3 / 4};
  auto [top, bottom] = arrows();  // at the lower limit
  EXPECT_GT(top, 0);
  EXPECT_EQ(bottom, 0);
  driver.Click(ui::Driver::ScreenPoint(updown, up));
  EXPECT_EQ(spin.Position().Position(), 1);
  std::tie(top, bottom) = arrows();
  EXPECT_GT(top, 0);
  EXPECT_GT(bottom, 0);
  driver.Click(ui::Driver::ScreenPoint(updown, up));
  EXPECT_EQ(spin.Position().Position(), 2);
  std::tie(top, bottom) = arrows();  // at the upper limit
  EXPECT_EQ(top, 0);
  EXPECT_GT(bottom, 0);
  driver.Click(ui::Driver::ScreenPoint(updown, down));
  EXPECT_EQ(spin.Position().Position(), 1);
  spin.Detach();
  OwnerParent::spin = nullptr;
  DestroyWindow(parent);
}

std::vector<int> g_fade_alphas;
BOOL RecordingUpdateLayered(HWND h, HDC dst, POINT* at, SIZE* size, HDC src, POINT* from,
                            COLORREF key, BLENDFUNCTION* blend, DWORD flags) {
  g_fade_alphas.push_back(blend->SourceConstantAlpha);
  return UpdateLayeredWindow(h, dst, at, size, src, from, key, blend, flags);
}

// The fade runs on the clock in steps of 20 every 16 ms, outlives the window it copies and goes
// by itself; without layered windows nothing is shown.
TEST(OwnerDrawnWindows, FadeRunsOnTheClockAndOutlivesItsWindow) {
  ui::Driver driver;
  HWND source = OwnerParent::Make();
  driver.Pump();
  g_fade_alphas.clear();
  CFaderWnd* fade = CFaderWnd::Create(source, 200, 255, 20, &RecordingUpdateLayered);
  ASSERT_NE(fade, nullptr);
  const HWND h = fade->Handle();
  EXPECT_NE(GetWindowLongW(h, GWL_EXSTYLE) & static_cast<LONG>(WS_EX_LAYERED), 0);
  DestroyWindow(source);
  for (int i = 0; i < 12; ++i) driver.Advance(16);
  ASSERT_EQ(g_fade_alphas.size(), 13u);
  EXPECT_EQ(g_fade_alphas[1], 235);
  EXPECT_EQ(g_fade_alphas.back(), 15);
  EXPECT_TRUE(IsWindow(h));
  driver.Advance(16);
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(g_fade_alphas.size(), 13u);

  HWND other = OwnerParent::Make();
  EXPECT_EQ(CFaderWnd::Create(other, 200, 255, 20, nullptr), nullptr);
  DestroyWindow(other);
}

// Selecting a page by program reaches the owner as a click does.
TEST(OwnerDrawnWindows, TabSelectionByProgramNotifiesTheOwner) {
  ui::Driver driver;
  InitCommonControls();
  HWND parent = OwnerParent::Make();
  HWND tab = CreateWindowExW(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 0, 0, 280, 80, parent,
                             reinterpret_cast<HMENU>(1068), nullptr, nullptr);
  ASSERT_NE(tab, nullptr);
  const char16_t* names[] = {u"General", u"Active Call", u"Campaign Items"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<LPWSTR>(names[i]);
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  CLBTabCtrl tabs;
  ASSERT_TRUE(tabs.Attach(tab));
  EXPECT_EQ(tabs.Selected(), 0);
  SendMessageW(tab, TCM_SETCURSEL, 2, 0);
  EXPECT_EQ(OwnerParent::pages, std::vector<int>{2});
  EXPECT_EQ(tabs.Selected(), 2);
  tabs.Detach();
  SendMessageW(tab, TCM_SETCURSEL, 1, 0);  // the plain control tells nobody
  EXPECT_EQ(OwnerParent::pages, std::vector<int>{2});
  DestroyWindow(parent);
}

// The tab drawn by itself in the menu font, read back from the saved picture: the raised
// selected tab follows the selection at once, an item's image sits 5 pixels in and 3 down, and
// the control's arrows are taken over while the tabs do not fit.
TEST(OwnerDrawnWindows, TabPaintsItsStripInTheMenuFont) {
  ui::Driver driver;
  InitCommonControls();
  HWND parent = OwnerParent::Make();
  SetWindowPos(parent, nullptr, 0, 0, 420, 160, SWP_NOMOVE | SWP_NOZORDER);
  HWND tab = CreateWindowExW(0, WC_TABCONTROL, u"", WS_CHILD | WS_VISIBLE, 0, 0, 380, 100, parent,
                             reinterpret_cast<HMENU>(1068), nullptr, nullptr);
  const char16_t* names[] = {u"General", u"Active Call", u"Campaign Items"};
  for (int i = 0; i < 3; ++i) {
    TCITEMW item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<LPWSTR>(names[i]);
    item.iImage = i == 1 ? 0 : -1;
    SendMessageW(tab, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  // One red 8 x 8 image for "Active Call".
  HIMAGELIST images = ImageList_Create(8, 8, ILC_COLOR24, 1, 0);
  win32::ScopedGdiObject red, brush;
  {
    const win32::ScopedGetDC screen(nullptr);
    red.reset(CreateCompatibleBitmap(screen.get(), 8, 8));
    const win32::ScopedDC mem(CreateCompatibleDC(screen.get()));
    const win32::ScopedSelectObject with_red(mem.get(), red.get());
    const RECT square{0, 0, 8, 8};
    brush.reset(CreateSolidBrush(RGB(255, 0, 0)));
    FillRect(mem.get(), &square, brush.get());
  }
  ASSERT_EQ(ImageList_Add(images, red.get(), nullptr), 0);
  SendMessageW(tab, TCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(images));

  CLBTabCtrl tabs;
  ASSERT_TRUE(tabs.Attach(tab));
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  LOGFONTW used{};
  ASSERT_NE(tabs.Font(), nullptr);
  EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0)), tabs.Font());
  ASSERT_GT(GetObjectW(tabs.Font(), sizeof used, &used), 0);
  EXPECT_EQ(used.lfHeight, metrics.lfMenuFont.lfHeight);
  EXPECT_EQ(std::u16string(used.lfFaceName), std::u16string(metrics.lfMenuFont.lfFaceName));
  EXPECT_EQ(tabs.Arrows(), nullptr) << "the tabs fit";
  driver.Pump();

  auto item = [&](int i) {
    RECT r{};
    SendMessageW(tab, TCM_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
    MapWindowPoints(tab, nullptr, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  auto pixel = [&](int x, int y) {
    const std::vector<COLORREF> p = testing::SavedPixels(driver, parent, RECT{x, y, x + 1, y + 1});
    return p.empty() ? CLR_INVALID : p[0];
  };
  const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT), face = GetSysColor(COLOR_BTNFACE);
  // The selected tab's top edge is two pixels above the others'.
  auto raised = [&](int i) {
    const RECT r = item(i);
    return pixel((r.left + r.right) / 2, r.top - 2) == light;
  };
  EXPECT_TRUE(raised(0));
  EXPECT_FALSE(raised(1));
  EXPECT_EQ(pixel(item(1).left + 5 + 4, item(1).top + 3 + 4), RGB(255, 0, 0)) << "the image";
  EXPECT_EQ(pixel(item(0).left + 5 + 4, item(0).top + 3 + 4) == RGB(255, 0, 0), false);
  SendMessageW(tab, TCM_SETCURSEL, 2, 0);
  EXPECT_TRUE(raised(2)) << "the strip is drawn at once";
  EXPECT_FALSE(raised(0));
  EXPECT_EQ(pixel((item(0).left + item(0).right) / 2, item(0).top - 2), face);

  // Too narrow: the control's arrows appear and are taken over; wide again, they go.
  SetWindowPos(tab, nullptr, 0, 0, 150, 100, SWP_NOMOVE | SWP_NOZORDER);
  driver.Pump();
  ASSERT_NE(tabs.Arrows(), nullptr);
  EXPECT_EQ(tabs.Arrows(), FindWindowExW(tab, nullptr, UPDOWN_CLASSW, nullptr));
  SetWindowPos(tab, nullptr, 0, 0, 380, 100, SWP_NOMOVE | SWP_NOZORDER);
  driver.Pump();
  EXPECT_EQ(tabs.Arrows(), nullptr);
  const HFONT menu_font = tabs.Font();
  tabs.Detach();
  EXPECT_NE(reinterpret_cast<HFONT>(SendMessageW(tab, WM_GETFONT, 0, 0)), menu_font) << "handed back";
  DestroyWindow(parent);
  ImageList_Destroy(images);
}

}  // namespace
}  // namespace agentpanel
