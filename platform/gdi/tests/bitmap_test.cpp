// DIB sections and DIB transfer at every depth.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gdi_fixture.h"

TEST(Dib, RoundTripAtEachDepth) {
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    Canvas c(13, 5, bpp);  // odd width: rows are padded
    SetPixel(c.dc, 0, 0, kBlack);
    SetPixel(c.dc, 12, 4, kBlack);
    SetPixel(c.dc, 5, 2, RGB(250, 250, 250));  // near white: maps to white on palette depths
    EXPECT_EQ(GetPixel(c.dc, 0, 0), kBlack) << bpp;
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kWhite) << bpp;
    // The caller's bits are bottom-up: pixel (0,0) is in the last row.
    int stride = ((13 * bpp + 31) / 32) * 4;
    const auto* bits = static_cast<const unsigned char*>(c.bits);
    unsigned char firstByteOfTopRow = bits[4 * stride];
    EXPECT_EQ(firstByteOfTopRow & (0xFF << (8 - std::min(bpp, 8))) & 0xFF, 0) << bpp;
    // GetDIBits at the same depth gives the same rows.
    std::vector<unsigned char> buf(stride * 5 + 16);
    BITMAPINFO* bi = Canvas::Info(13, 5, bpp);
    HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    SelectObject(c.dc, c.old);  // as on Windows, read bitmaps that are not selected
    ASSERT_EQ(GetDIBits(screen, c.bmp, 0, 5, buf.data(), bi, DIB_RGB_COLORS), 5) << bpp;
    EXPECT_EQ(std::memcmp(buf.data(), c.bits, stride * 5), 0) << bpp;
    // Writing the caller's bits directly shows through GDI.
    std::vector<unsigned char> black(stride * 5, 0);
    if (bpp <= 8) {  // colour index 0 is black in the grey table
      std::memcpy(c.bits, black.data(), black.size());
    } else {
      std::memcpy(c.bits, black.data(), black.size());
    }
    SelectObject(c.dc, c.bmp);
    EXPECT_EQ(GetPixel(c.dc, 1, 0), kBlack) << bpp;
    DeleteDC(screen);
  }
}

TEST(Dib, SetDIBitsAndStretchDIBitsFromMonochromeDib) {
  // A 1-bpp DIB 8x2: bottom row all black (bits 0), top row alternate.
  unsigned char buf[sizeof(BITMAPINFOHEADER) + 8];
  auto* bi = reinterpret_cast<BITMAPINFO*>(buf);
  bi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), 8, 2, 1, 1, BI_RGB, 0, 0, 0, 0, 0};
  bi->bmiColors[0] = RGBQUAD{0, 0, 0, 0};
  reinterpret_cast<RGBQUAD*>(bi->bmiColors)[1] = RGBQUAD{255, 255, 255, 0};
  unsigned char bits[8] = {0x00, 0, 0, 0, 0xAA, 0, 0, 0};
  Canvas c(8, 2);
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 8, 2, 0, 0, 8, 2, bits, bi, DIB_RGB_COLORS, SRCCOPY), 2);
  EXPECT_EQ(GetPixel(c.dc, 0, 0), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 1, 0), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 0, 1), kBlack);
  HBITMAP b = CreateCompatibleBitmap(c.dc, 8, 2);
  EXPECT_EQ(SetDIBits(c.dc, b, 0, 2, bits, bi, DIB_RGB_COLORS), 2);
  HDC mem = CreateCompatibleDC(c.dc);
  SelectObject(mem, b);
  EXPECT_EQ(GetPixel(mem, 2, 0), kWhite);
  EXPECT_EQ(GetPixel(mem, 3, 0), kBlack);
  DeleteDC(mem);
  DeleteObject(b);
  // Malformed headers are refused.
  bi->bmiHeader.biBitCount = 3;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 8, 2, 0, 0, 8, 2, bits, bi, DIB_RGB_COLORS, SRCCOPY), 0);
  bi->bmiHeader.biBitCount = 1;
  bi->bmiHeader.biWidth = 1 << 30;
  EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 8, 2, 0, 0, 8, 2, bits, bi, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(Dib, GetDIBitsHeaderThenRows) {
  Canvas c(16, 4);
  SetPixel(c.dc, 3, 0, kRed);
  SelectObject(c.dc, c.old);
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  unsigned char buf[sizeof(BITMAPINFOHEADER) + 256 * 4] = {};
  auto* bi = reinterpret_cast<BITMAPINFO*>(buf);
  bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  ASSERT_TRUE(GetDIBits(screen, c.bmp, 0, 0, nullptr, bi, DIB_RGB_COLORS));
  EXPECT_EQ(bi->bmiHeader.biWidth, 16);
  EXPECT_EQ(bi->bmiHeader.biHeight, 4);
  EXPECT_EQ(bi->bmiHeader.biBitCount, 32);
  // Ask for 24 bpp top-down.
  bi->bmiHeader.biBitCount = 24;
  bi->bmiHeader.biHeight = -4;
  std::vector<unsigned char> rows(48 * 4);
  ASSERT_EQ(GetDIBits(screen, c.bmp, 0, 4, rows.data(), bi, DIB_RGB_COLORS), 4);
  EXPECT_EQ(rows[3 * 3 + 2], 255);  // red byte of pixel (3,0)
  EXPECT_EQ(rows[3 * 3 + 0], 0);
  EXPECT_EQ(rows[3 * 4 + 0], 255);  // (4,0) white
  DeleteDC(screen);
}

namespace {

// Pixel (x, y) (top-down) of bottom-up DIB bits as its raw value.
unsigned RawPixel(const unsigned char* bits, int w, int h, int bpp, int x, int y) {
  const int stride = ((w * bpp + 31) / 32) * 4;
  const unsigned char* row = bits + (h - 1 - y) * stride;
  if (bpp < 8) return (row[x * bpp / 8] >> (8 - bpp - x * bpp % 8)) & ((1u << bpp) - 1);
  unsigned v = 0;
  for (int k = 0; k < bpp / 8; ++k) v |= unsigned(row[x * bpp / 8 + k]) << (8 * k);
  return bpp == 32 ? v & 0xFFFFFF : v;
}

}  // namespace

// A fill of an unaligned rectangle leaves every bit around it as the caller wrote it, and its
// pixels take the colour the format holds nearest to the brush's (grey table: nearest level).
TEST(Dib, FillChangesOnlyItsRectangleAtEachDepth) {
  constexpr int kW = 37, kH = 6;
  const RECT r{3, 1, 30, 5};
  for (int bpp : {1, 4, 8, 16, 24, 32}) {
    Canvas c(kW, kH, bpp);
    const int stride = ((kW * bpp + 31) / 32) * 4;
    std::vector<unsigned char> before(size_t(stride) * kH);
    for (size_t i = 0; i < before.size(); ++i) before[i] = static_cast<unsigned char>(i * 37 + 11);
    std::memcpy(c.bits, before.data(), before.size());
    HBRUSH grey = CreateSolidBrush(RGB(100, 100, 100));
    FillRect(c.dc, &r, grey);
    DeleteObject(grey);
    int level = 100;
    if (bpp <= 8) {
      const int n = (1 << bpp) - 1;
      int best = 0;
      for (int i = 0; i <= n; ++i)
        if (std::abs(i * 255 / n - 100) < std::abs(best * 255 / n - 100)) best = i;
      level = best * 255 / n;
    } else if (bpp == 16) {
      level = (100 >> 3) * 255 / 31;
    }
    const auto* after = static_cast<const unsigned char*>(c.bits);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
          EXPECT_EQ(GetPixel(c.dc, x, y), RGB(level, level, level)) << bpp << " at " << x << "," << y;
        else
          EXPECT_EQ(RawPixel(after, kW, kH, bpp, x, y), RawPixel(before.data(), kW, kH, bpp, x, y))
              << bpp << " at " << x << "," << y;
      }
  }
}

// Hatch and pattern brushes give the same pixels through FillRect (row at a time) and through
// PatBlt (the raster operation per pixel), with a brush origin that is not a multiple of 8.
TEST(Dib, BrushFillsAgreeWithPatBlt) {
  const WORD pattern[8] = {0x81, 0x42, 0x24, 0x18, 0x0F, 0xF0, 0x33, 0xCC};
  HBITMAP tile = CreateBitmap(8, 8, 1, 1, pattern);
  const HBRUSH brushes[] = {CreateHatchBrush(HS_DIAGCROSS, kRed), CreateHatchBrush(HS_FDIAGONAL, kBlue),
                            CreatePatternBrush(tile)};
  for (int bpp : {1, 8, 32})
    for (HBRUSH b : brushes) {
      Canvas fill(29, 13, bpp), blt(29, 13, bpp);
      for (HDC dc : {fill.dc, blt.dc}) {
        SetBrushOrgEx(dc, 3, 5, nullptr);
        SetBkColor(dc, kGreen);
        SetTextColor(dc, kBlue);
      }
      const RECT r{1, 2, 27, 12};
      FillRect(fill.dc, &r, b);
      HGDIOBJ old = SelectObject(blt.dc, b);
      PatBlt(blt.dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
      SelectObject(blt.dc, old);
      const int stride = ((29 * bpp + 31) / 32) * 4;
      EXPECT_EQ(std::memcmp(fill.bits, blt.bits, size_t(stride) * 13), 0) << bpp;
    }
  for (HBRUSH b : brushes) DeleteObject(b);
  DeleteObject(tile);
}

TEST(Dib, SourceCopiesMatchTheGeneralOperation) {
  // A plain source copy takes a row path of its own; P | S with a black brush takes the general
  // per-pixel operation and must leave the same pixels, for every geometry and depth.
  constexpr int kW = 37, kH = 23;
  for (int bpp : {1, 4, 8, 32}) {
    BITMAPINFO* bi = Canvas::Info(kW, kH, bpp);
    std::vector<unsigned char> info(reinterpret_cast<unsigned char*>(bi),
                                    reinterpret_cast<unsigned char*>(bi) + sizeof(BITMAPINFOHEADER) + 256 * 4);
    const int stride = ((kW * bpp + 31) / 32) * 4;
    std::vector<unsigned char> bits(stride * kH);
    unsigned seed = 7;
    for (auto& b : bits) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 16);
    const struct {
      int x, y, w, h, sx, sy, sw, sh, mode;
    } cases[] = {
        {0, 0, kW, kH, 0, 0, kW, kH, BLACKONWHITE},          // 1:1
        {3, 2, 20, 15, 5, 4, 20, 15, BLACKONWHITE},          // part of the source, offset
        {0, 0, 61, 40, 0, 0, kW, kH, BLACKONWHITE},          // stretched
        {60, 39, -61, -40, 0, 0, kW, kH, BLACKONWHITE},      // mirrored both ways
        {0, 0, 20, 11, 0, 0, kW, kH, COLORONCOLOR},          // shrunk without blocks
        {-5, -3, 50, 30, 30, 20, 20, 10, BLACKONWHITE},      // clipped, reaching outside the source
        {10, 10, 30, 20, 0, 0, -kW, kH, BLACKONWHITE},       // mirrored source
    };
    for (const auto& c : cases) {
      Canvas a(64, 48), b(64, 48);
      for (Canvas* canvas : {&a, &b}) {
        SetStretchBltMode(canvas->dc, c.mode);
        RECT r{0, 0, 64, 48};
        FillRect(canvas->dc, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
        SelectObject(canvas->dc, GetStockObject(BLACK_BRUSH));
      }
      auto* header = reinterpret_cast<BITMAPINFO*>(info.data());
      StretchDIBits(a.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, bits.data(), header, DIB_RGB_COLORS, SRCCOPY);
      StretchDIBits(b.dc, c.x, c.y, c.w, c.h, c.sx, c.sy, c.sw, c.sh, bits.data(), header, DIB_RGB_COLORS,
                    0x00FC008A);  // P | S
      GdiFlush();
      EXPECT_EQ(std::memcmp(a.bits, b.bits, 64 * 48 * 4), 0) << bpp << " bpp, case at " << c.x << "," << c.y;
    }
    Canvas a(64, 48), b(64, 48);
    SelectObject(b.dc, GetStockObject(BLACK_BRUSH));
    SetDIBitsToDevice(a.dc, 4, 5, kW, kH, 0, 0, 0, kH, bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()),
                      DIB_RGB_COLORS);
    StretchDIBits(b.dc, 4, 5, kW, kH, 0, 0, kW, kH, bits.data(), reinterpret_cast<BITMAPINFO*>(info.data()),
                  DIB_RGB_COLORS, 0x00FC008A);
    GdiFlush();
    EXPECT_EQ(std::memcmp(a.bits, b.bits, 64 * 48 * 4), 0) << bpp << " bpp, SetDIBitsToDevice";
  }
}
