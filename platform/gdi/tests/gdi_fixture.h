// A memory DC on a white 32-bpp DIB section, released at the end of the test.
#pragma once

#include <gtest/gtest.h>

#include "win32/wingdi.h"

class Canvas {
 public:
  Canvas(int w, int h, int bpp = 32) {
    dc = CreateCompatibleDC(nullptr);
    BITMAPINFO* bi = Info(w, h, bpp);
    bmp = CreateDIBSection(dc, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bmp);
    RECT r{0, 0, w, h};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
  }
  // A BITMAPINFO with a grey-scale colour table for <= 8 bpp (entry 0 black, last white).
  static BITMAPINFO* Info(int w, int h, int bpp) {
    static thread_local unsigned char buf[sizeof(BITMAPINFOHEADER) + 256 * 4];
    auto* bi = reinterpret_cast<BITMAPINFO*>(buf);
    bi->bmiHeader = BITMAPINFOHEADER{sizeof(BITMAPINFOHEADER), w, h, 1, WORD(bpp), BI_RGB, 0, 0, 0, 0, 0};
    if (bpp <= 8) {
      int n = 1 << bpp;
      for (int i = 0; i < n; ++i) {
        BYTE v = BYTE(i * 255 / (n - 1));
        bi->bmiColors[i] = RGBQUAD{v, v, v, 0};
      }
    }
    return bi;
  }
  HDC dc;
  HBITMAP bmp;
  HGDIOBJ old;
  void* bits = nullptr;
};

inline constexpr COLORREF kWhite = RGB(255, 255, 255), kBlack = RGB(0, 0, 0), kRed = RGB(255, 0, 0),
                          kBlue = RGB(0, 0, 255), kGreen = RGB(0, 255, 0);
