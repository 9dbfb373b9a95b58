// The drawing helpers: the visual-styles table with its checked call-throughs, the bevel lines
// read back from a bitmap's pixels, the screen clamp, the bar height and the font set.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "docking/dock_theme.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"
#include "win32/scoped_window_dc.h"
#include "win32/sysmetrics.h"

namespace {

std::string DockRectText(const RECT& r) {
  return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + ")";
}

TEST(DockTheme, WithoutTheLibrariesEveryCallFailsCleanly) {
  // No visual-styles or gradient library exists here, whatever the system version says.
  for (const auto& [nt, major, minor] : {std::tuple{true, 6u, 1u}, {true, 5u, 0u}, {false, 4u, 10u}}) {
    ThemeApi::LoadFor(nt, major, minor);
    const ThemeApi& api = ThemeApi::Get();
    EXPECT_EQ(api.bActive, 0);
    EXPECT_EQ(api.pfnOpenThemeData, nullptr);
    EXPECT_EQ(api.pfnGradientFill, nullptr);
  }
  EXPECT_EQ(ThemeApi::UpdateThemeActive(), 0);
  TRIVERTEX v[2]{};
  GRADIENT_RECT mesh{0, 1};
  EXPECT_FALSE(ThemeApi::GradientFill(nullptr, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
  EXPECT_EQ(ThemeApi::OpenThemeData(nullptr, u"Toolbar"), nullptr);
  EXPECT_EQ(ThemeApi::DrawThemeBackground(nullptr, nullptr, 0, 0, nullptr, nullptr), E_NOTIMPL);

  ThemeHandle handle;
  EXPECT_FALSE(handle.Open(nullptr, u"Toolbar"));
  EXPECT_TRUE(FAILED(handle.DrawBackground(nullptr, 0, 0, nullptr, nullptr)));
  handle.Close();  // harmless when never opened
  EXPECT_FALSE(handle.IsOpen());
  ThemeApi::Unload();
}

// A 10 x 10 bitmap filled white, with the bevel lines of flags drawn on it.
class EdgeCanvas {
 public:
  explicit EdgeCanvas(DWORD flags) {
    {
      const win32::ScopedGetDC screen(nullptr);
      dc_.Attach(::CreateCompatibleDC(screen.get()));
      bitmap_.reset(::CreateCompatibleBitmap(screen.get(), 10, 10));
    }
    with_bitmap_.emplace(dc_.m_hDC, bitmap_.get());
    const RECT all{0, 0, 10, 10};
    ::FillSolidRect(dc_.m_hDC, all, RGB(255, 255, 255));
    DrawEdges(&dc_, all, flags, FALSE);
  }
  COLORREF At(int x, int y) const { return ::GetPixel(dc_.m_hDC, x, y); }

 private:
  // Ends in this order: the bitmap is selected out and deleted, then the DC.
  CDC dc_;
  win32::ScopedGdiObject bitmap_;
  std::optional<win32::ScopedSelectObject> with_bitmap_;
};

TEST(DockTheme, DrawEdgesColoursEachEdgeByItsFirstBit) {
  const COLORREF face = ::GetSysColor(COLOR_BTNFACE);
  const COLORREF shadowMix = MixColors(face, ::GetSysColor(COLOR_BTNSHADOW));
  const COLORREF lightMix = MixColors(face, ::GetSysColor(COLOR_BTNHIGHLIGHT));
  const COLORREF frame = ::GetSysColor(COLOR_WINDOWFRAME);
  const COLORREF white = RGB(255, 255, 255);
  // Pixels in the middle of each edge: left (0,5), top (5,0), right (9,5), bottom (5,9).
  struct Case {
    DWORD flags;
    COLORREF left, top, right, bottom;
  };
  const Case cases[] = {
      {0xC3, shadowMix, shadowMix, lightMix, lightMix},
      {0x3C, frame, frame, face, face},
      {0x0111, shadowMix, white, white, white},  // the first bit wins
      {0x0700, lightMix, lightMix, shadowMix, white},
      {0x1000, white, white, white, frame},
      {0, white, white, white, white},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EdgeCanvas canvas(c.flags);
    EXPECT_EQ(canvas.At(0, 5), c.left);
    EXPECT_EQ(canvas.At(5, 0), c.top);
    EXPECT_EQ(canvas.At(9, 5), c.right);
    EXPECT_EQ(canvas.At(5, 9), c.bottom);
    EXPECT_EQ(canvas.At(5, 5), white);
  }
  // Order and extent: the right edge spans every row; top and bottom stop before it and are
  // drawn after the left edge, so they own the left corners.
  EdgeCanvas canvas(0xC3);
  EXPECT_EQ(canvas.At(9, 0), lightMix);
  EXPECT_EQ(canvas.At(9, 9), lightMix);
  EXPECT_EQ(canvas.At(0, 9), lightMix);
  EXPECT_EQ(canvas.At(0, 0), shadowMix);
}

TEST(DockTheme, MixAndBorderSizes) {
  EXPECT_EQ(MixColors(RGB(255, 1, 10), RGB(0, 2, 11)), RGB(127, 1, 10));  // rounded down
  EXPECT_EQ(DockRectText(EdgeBorderSizes(0)), "(0,0,0,0)");
  EXPECT_EQ(DockRectText(EdgeBorderSizes(0x1000 | 0x0010)), "(1,0,0,1)");
  EXPECT_EQ(DockRectText(EdgeBorderSizes(0x0FFF)), "(1,1,1,1)");
}

TEST(DockTheme, ClampRectToScreen) {
  win32::ResetScreenModel();
  win32::SetScreenSize(1024, 768);
  const int cx = ::GetSystemMetrics(SM_CXFULLSCREEN), cy = ::GetSystemMetrics(SM_CYFULLSCREEN);
  struct Case {
    RECT in, out;
    BOOL moved;
  };
  const Case cases[] = {
      {{-20, 10, 100, 50}, {0, 10, 120, 50}, TRUE},
      {{10, 10, 100, 50}, {10, 10, 100, 50}, FALSE},
      {{cx - 50, 0, cx + 50, 40}, {cx - 100, 0, cx, 40}, TRUE},
      {{-10, 0, cx + 100, 40}, {0, 0, cx, 40}, TRUE},  // wider than the screen: cut
      {{0, cy - 10, 50, cy + 30}, {0, cy - 40, 50, cy}, TRUE},
  };
  for (const Case& c : cases) {
    RECT r = c.in;
    EXPECT_EQ(ClampRectToScreen(r), c.moved) << DockRectText(c.in);
    EXPECT_EQ(DockRectText(r), DockRectText(c.out));
  }
  win32::ResetScreenModel();
}

TEST(DockTheme, BarHeightFromTheIconFont) {
  struct Case {
    LONG height;
    int bar;
  };
  for (const Case c : {Case{13, 19}, Case{16, 19}, Case{17, 20}, Case{20, 23}}) {
    TEXTMETRICW tm{};
    tm.tmHeight = c.height;
    EXPECT_EQ(BarHeightFromIconFont(&tm), c.bar) << c.height;
  }
  EXPECT_EQ(BarHeightFromIconFont(nullptr), 23);

  const bool fixed = SetFixedFontMetrics(true);
  SetBarHeight(0);
  EXPECT_EQ(GetBarHeight(), 19);  // the icon font is 11 pixels high
  SetBarHeight(31);               // the main frame's rebar height
  EXPECT_EQ(GetBarHeight(), 31);
  SetBarHeight(0);
  SetFixedFontMetrics(fixed);
}

TEST(DockTheme, FontSetFollowsTheNonClientMetrics) {
  const bool fixed = SetFixedFontMetrics(true);
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  ASSERT_TRUE(::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
  struct Case {
    LONG messageHeight;
    int lineHeight, charWidth;
    double scale;
  };
  for (const Case c : {Case{-11, 11, 6, 1.0}, Case{-22, 22, 11, 2.0}, Case{-10, 10, 5, 10.0 / 11.0}}) {
    metrics.lfMessageFont.lfHeight = c.messageHeight;
    DockFonts::Rebuild(metrics);
    const DockFonts& fonts = DockFonts::Get();
    EXPECT_EQ(fonts.nNormalLineHeight, c.lineHeight);
    EXPECT_EQ(fonts.nNormalLineHeight7, c.lineHeight + 7);
    EXPECT_EQ(fonts.nNormalCharWidth, c.charWidth);
    EXPECT_DOUBLE_EQ(fonts.dScale, c.scale);
    EXPECT_EQ(fonts.nSmallLineHeight, 11);
    EXPECT_EQ(fonts.nSmallCharWidth5, 6 / 5);
    EXPECT_EQ(fonts.nSpare, 17);
    LOGFONTW large{}, bold{};
    fonts.fontLarge.GetLogFont(&large);
    fonts.fontBold.GetLogFont(&bold);
    EXPECT_EQ(large.lfHeight, -17);
    EXPECT_EQ(large.lfQuality & 3, 3);
    EXPECT_EQ(bold.lfWeight, FW_HEAVY);
    EXPECT_EQ(bold.lfHeight, c.messageHeight);
  }
  DockFonts::Rebuild();
  SetFixedFontMetrics(fixed);
}

}  // namespace
