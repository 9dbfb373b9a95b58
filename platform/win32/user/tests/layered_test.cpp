// Layered windows blended over what lies below them in the saved screen (checked with Pillow),
// and the small window states kept for callers: animation, flashing, refused session ends.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/python_tool.h"
#include "win32/gdi_objects.h"
#include "win32/input.h"
#include "win32/message.h"
#include "win32/syscolor.h"
#include "win32/sysmsg.h"
#include "win32/window.h"
#include "win32/windowpos.h"
#include "win32/scoped_gdi.h"

namespace {

LRESULT CALLBACK LayeredTestProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

class Layered : public ::testing::Test {
 protected:
  void SetUp() override {
    white_.reset(CreateSolidBrush(RGB(255, 255, 255)));
    orange_.reset(CreateSolidBrush(RGB(200, 40, 0)));
    for (auto [name, brush] : {std::pair{u"LayeredWhite", white_.get()}, std::pair{u"LayeredOrange", orange_.get()}}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = LayeredTestProc;
      wc.lpszClassName = name;
      wc.hbrBackground = brush;
      ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    below_ = CreateWindowExW(0, u"LayeredWhite", u"", WS_POPUP | WS_VISIBLE, 100, 100, 200, 200, nullptr, nullptr,
                             nullptr, nullptr);
    above_ = CreateWindowExW(WS_EX_LAYERED | WS_EX_TOPMOST, u"LayeredOrange", u"", WS_POPUP | WS_VISIBLE, 150, 150, 100,
                             100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(below_ && above_);
    png_ = (std::filesystem::temp_directory_path() / ("layered-" + std::to_string(::getpid()) + ".png")).string();
  }
  void TearDown() override {
    DestroyWindow(above_);
    DestroyWindow(below_);
    UnregisterClassW(u"LayeredWhite", nullptr);
    UnregisterClassW(u"LayeredOrange", nullptr);
    std::filesystem::remove(png_);
    win32::PumpUntilIdle();
  }
  // "r g b" of the saved screen's pixels at the points, as Pillow reads them.
  std::string PixelsAt(const std::string& points) const {
    return testing_support::RunPython("from PIL import Image\nim = Image.open('" + png_ +
                                      "').convert('RGB')\nprint(';'.join('%d %d %d' % im.getpixel(p) for p in [" +
                                      points + "]), end='')\n");
  }
  win32::ScopedGdiObject white_, orange_;  // the classes' backgrounds, freed after the classes
  HWND below_ = nullptr, above_ = nullptr;
  std::string png_;
};

TEST_F(Layered, ConstantAlphaBlendsOverTheWindowBelow) {
  COLORREF key = 0;
  BYTE alpha = 0;
  DWORD flags = 0;
  EXPECT_FALSE(GetLayeredWindowAttributes(above_, &key, &alpha, &flags));  // nothing set yet
  EXPECT_FALSE(SetLayeredWindowAttributes(below_, 0, 128, LWA_ALPHA));     // not layered
  ASSERT_TRUE(SetLayeredWindowAttributes(above_, 0, 128, LWA_ALPHA));
  ASSERT_TRUE(GetLayeredWindowAttributes(above_, &key, &alpha, &flags));
  EXPECT_EQ(alpha, 128);
  EXPECT_EQ(flags, LWA_ALPHA);
  win32::PumpUntilIdle();
  ASSERT_TRUE(win32::SaveScreenPng(nullptr, png_.c_str()));
  // Over white: 200*128/255 + 255*127/255 = 227.4, 40*128/255 + 127 = 147.1, 0 + 127 = 127.0.
  // Outside the layered window the white window and the desktop show as they are.
  const COLORREF desk = GetSysColor(COLOR_DESKTOP);
  EXPECT_EQ(PixelsAt("(200, 200), (120, 120), (10, 10)"),
            "227 147 127;255 255 255;" + std::to_string(GetRValue(desk)) + " " + std::to_string(GetGValue(desk)) + " " +
                std::to_string(GetBValue(desk)));

  // A colour key leaves the window's pixels of that colour out altogether.
  ASSERT_TRUE(SetLayeredWindowAttributes(above_, RGB(200, 40, 0), 255, LWA_COLORKEY));
  ASSERT_TRUE(win32::SaveScreenPng(nullptr, png_.c_str()));
  EXPECT_EQ(PixelsAt("(200, 200)"), "255 255 255");
}

TEST_F(Layered, AnimationFlashingAndSessionEnd) {
  EXPECT_FALSE(AnimateWindow(above_, 200, AW_BLEND | AW_ACTIVATE));  // already shown
  EXPECT_TRUE(AnimateWindow(above_, 200, AW_HIDE | AW_BLEND));
  EXPECT_FALSE(IsWindowVisible(above_));
  EXPECT_TRUE(AnimateWindow(above_, 200, AW_SLIDE | AW_VER_POSITIVE));
  EXPECT_TRUE(IsWindowVisible(above_));

  FLASHWINFO f{sizeof f, below_, FLASHW_ALL | FLASHW_TIMERNOFG, 3, 0};
  FlashWindowEx(&f);
  const auto flashes = win32::TakeFlashes();
  ASSERT_EQ(flashes.size(), 1u);
  EXPECT_EQ(flashes[0].hwnd, below_);
  EXPECT_EQ(flashes[0].flags, FLASHW_ALL | FLASHW_TIMERNOFG);
  EXPECT_TRUE(win32::TakeFlashes().empty());

  EXPECT_FALSE(ExitWindowsEx(EWX_SHUTDOWN | EWX_FORCE, 0x40000));
  EXPECT_EQ(GetLastError(), ERROR_PRIVILEGE_NOT_HELD);
  const auto exits = win32::TakeExitWindowsRequests();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0].flags, EWX_SHUTDOWN | EWX_FORCE);
}

}  // namespace
