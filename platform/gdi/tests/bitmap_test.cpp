// DIB sections and DIB transfer at every depth.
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
