// The about box through the test driver: the picture of each edition mode and colour depth, read
// back from the saved image by Python's imaging library against the bitmap files; the texts over
// it in their places; the doubled status-bar title font; moving it by a press on its surface.
#include "client_framework/about_dlg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "../res/framework_res.h"
#include "client_doubles/recording_services.h"
#include "client_framework/services.h"
#include "testing/python_tool.h"
#include "ui_driver/driver.h"
#include "win32/sysmetrics.h"

namespace {

namespace fs = std::filesystem;

// In window coordinates.
RECT RectInWindow(HWND window, HWND item) {
  // Both rectangles are on the screen, so the difference puts the window's top left corner at (0,
  // 0), which lets Judge use the result as pixel positions in the saved image.
  RECT w{}, r{};
  GetWindowRect(window, &w);
  GetWindowRect(item, &r);
  return {r.left - w.left, r.top - w.top, r.right - w.left, r.bottom - w.top};
}

// Judged by PIL on the saved image: "<same> <light> <total>" for the rectangle, where `same`
// counts the pixels equal to the bitmap's field colour (its pixel at 5,5) and `light` the nearly
// white ones; "corner ok" when the image's pixel at (5,5) is that colour.
std::string Judge(const std::string& png, const std::string& bmp, const RECT& r) {
  char program[1200];
  // The arguments follow the order of the script's placeholders: both paths, then rows, then
  // columns. Python's range leaves out its end, as a RECT does its right and bottom edge.
  std::snprintf(program, sizeof program,
                "from PIL import Image\n"
                "img = Image.open(\"%s\").convert(\"RGB\")\n"
                "field = Image.open(\"%s\").convert(\"RGB\").getpixel((5, 5))\n"
                "same = light = total = 0\n"
                "for y in range(%ld, %ld):\n"
                "  for x in range(%ld, %ld):\n"
                "    p = img.getpixel((x, y)); total += 1\n"
                "    same += p == field\n"
                "    light += min(p) > 200\n"
                "print(\"corner\", \"ok\" if img.getpixel((5, 5)) == field else img.getpixel((5, 5)), same, light, total)\n",
                png.c_str(), bmp.c_str(), static_cast<long>(r.top), static_cast<long>(r.bottom),
                static_cast<long>(r.left), static_cast<long>(r.right));
  std::string out = testing_support::RunPython(program);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

std::string BitmapFile(UINT id) {
  return std::string(VELDRA_SOURCE_DIR "/client/framework/res/about/about") + std::to_string(id) + ".bmp";
}

// Each case opens a fresh dialog with its own doubles. The handler given to ExpectDialog gathers
// rectangles and pixel counts while the box is up, and most checks follow once DoModal has
// returned.
TEST(AboutBox, PictureAndTextsFollowModeAndColourDepth) {
  ASSERT_TRUE(fs::exists("/usr/bin/python3")) << "install the Debian packages python3 and python3-pil";
  const struct {
    int mode;
    int colours;  // -1: more than 256
    UINT bitmap;
  } cases[] = {
      {0, -1, 17503}, {0, 256, 17504}, {1, -1, 17513}, {2, -1, 17518},
      {2, 256, 17517}, {3, -1, 17505}, {4, -1, 17515}, {4, 16, 17516},
  };
  // Filled by the first row, so that row has to stay ahead of modes 3 and 4, which compare against
  // it.
  RECT base[3] = {};  // the texts' places in mode 0
  RECT baseOk{};
  for (const auto& c : cases) {
    ui::Driver driver;
    doubles::RecordingSession session;
    doubles::RecordingApp app;
    session.editionMode = c.mode;
    app.screenColorCount = c.colours;
    // Declared after the doubles, so it is destroyed before the objects it points to.
    client::ScopedServices services(nullptr, &app, &session);
    const std::string png = VELDRA_BINARY_DIR "/client_framework_about_" + std::to_string(c.mode) + "_" +
                            std::to_string(c.bitmap) + ".png";
    RECT texts[3] = {}, ok{}, window{};
    std::string judged[3];
    driver.ExpectDialog(IDD_ABOUTBOX, [&](HWND d) {
      // WS_CAPTION joins WS_BORDER and WS_DLGFRAME, so a zero rules out either of them alone too.
      EXPECT_EQ(GetWindowLongW(d, GWL_STYLE) & WS_CAPTION, 0) << "no caption";
      GetWindowRect(d, &window);
      const int ids[3] = {IDC_ABOUT_TITLE, IDC_ABOUT_VERSION, IDC_ABOUT_LEGAL};
      for (int i = 0; i < 3; ++i) texts[i] = RectInWindow(d, GetDlgItem(d, ids[i]));
      ok = RectInWindow(d, GetDlgItem(d, IDOK));
      ASSERT_TRUE(driver.SavePng(d, png));
      for (int i = 0; i < 3; ++i) judged[i] = Judge(png, BitmapFile(c.bitmap), texts[i]);
      // Ends the modal loop, so it comes after everything that needs the live dialog.
      driver.Click(GetDlgItem(d, IDOK));
    });
    client::CAboutDlg dlg;
    dlg.m_strTitle = u"Zovaderoriviza";
    dlg.m_strVersion = u"Version 9.4.2";
    dlg.m_strLegal = u"All rights reserved.";
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.Mode(), c.mode);
    EXPECT_EQ(dlg.BitmapId(), c.bitmap);
    // 256 and 16 colours both pass false here; just -1 passes true.
    EXPECT_EQ(dlg.BitmapId(), client::CAboutDlg::BitmapFor(c.mode, c.colours == -1));
    // The picture fills the box and shows through each text's rectangle around its letters.
    for (int i = 0; i < 3; ++i) {
      int same = 0, light = 0, total = 0;
      char corner[16] = {};
      // A wrong corner pixel prints as a tuple with spaces, which stops the scan short of four
      // fields, so the raw text lands in the failure message.
      ASSERT_EQ(std::sscanf(judged[i].c_str(), "corner %15s %d %d %d", corner, &same, &light, &total), 4) << judged[i];
      EXPECT_STREQ(corner, "ok") << png;
      EXPECT_GT(light, 10) << png << " text " << i << ": letters drawn";
      // A text rectangle of 3000 pixels needs more than 1000 in the field colour; an opaque
      // background of another colour behind the letters would fall short.
      EXPECT_GT(same, total / 3) << png << " text " << i << ": the picture around them";
    }
    if (c.mode == 0 && c.colours == -1) {
      std::copy(std::begin(texts), std::end(texts), base);
      baseOk = ok;
    }
    if (c.mode == 4) {
      EXPECT_EQ(texts[0].top, base[0].top + 15);
      EXPECT_EQ(texts[1].top, base[1].top + 10);
      EXPECT_EQ(texts[2].top, base[2].top + 10);
    }
    if (c.mode == 3) {
      EXPECT_EQ(window.right - window.left, 640);
      EXPECT_EQ(window.bottom - window.top, 400);
      for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].left, base[i].left + 215);
        EXPECT_EQ(texts[i].top, base[i].top - 52);
      }
      EXPECT_EQ(ok.left, baseOk.left + 215);
      EXPECT_EQ(ok.top, baseOk.top - 45);
      // The box is centred across the screen: a width of 1920 gives a left edge of (1920 - 640) /
      // 2 = 640.
      EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - 640) / 2);
    }
  }
  // A mode that has no bitmap yields 0.
  EXPECT_EQ(client::CAboutDlg::BitmapFor(5, true), 0u);
}

TEST(AboutBox, TitleInTheDoubledStatusFontAndMovedByItsSurface) {
  ui::Driver driver;
  NONCLIENTMETRICSW metrics{};
  // The call reads the size field to know which layout the caller has, so it must be set first.
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  RECT before{}, after{};
  driver.ExpectDialog(IDD_ABOUTBOX, [&](HWND d) {
    LOGFONTW font{};
    const auto h = reinterpret_cast<HFONT>(SendDlgItemMessageW(d, IDC_ABOUT_TITLE, WM_GETFONT, 0, 0));
    ASSERT_TRUE(h);
    GetObjectW(h, sizeof font, &font);
    // Doubling keeps the sign, which selects character height rather than cell height: -12 becomes
    // -24.
    EXPECT_EQ(font.lfHeight, metrics.lfStatusFont.lfHeight * 2);
    EXPECT_EQ(font.lfWeight, 700);
    EXPECT_EQ(font.lfOutPrecision, OUT_TT_ONLY_PRECIS);
    // As strings the arrays are compared by content and not by address.
    EXPECT_EQ(std::u16string(font.lfFaceName), std::u16string(metrics.lfStatusFont.lfFaceName));
    EXPECT_NE(SendDlgItemMessageW(d, IDC_ABOUT_VERSION, WM_GETFONT, 0, 0), reinterpret_cast<LRESULT>(h));

    GetWindowRect(d, &before);
    const POINT from = ui::Driver::ScreenPoint(d, {200, 20});  // on the picture, no control there
    // Both points are offsets from the start, not from each other, so the window should end 37
    // right and 21 down, not 47 and 26.
    driver.Drag(from, {ui::Driver::DragTo({from.x + 10, from.y + 5}), ui::Driver::DragTo({from.x + 37, from.y + 21})});
    GetWindowRect(d, &after);
    driver.Click(GetDlgItem(d, IDOK));
  });
  client::CAboutDlg dlg;
  dlg.m_nMode = 0;
  dlg.m_strTitle = u"Zovaderoriviza";
  EXPECT_EQ(dlg.DoModal(), IDOK);
  EXPECT_EQ(after.left - before.left, 37);
  EXPECT_EQ(after.top - before.top, 21);
  EXPECT_EQ(after.right - after.left, before.right - before.left);
}

}  // namespace
