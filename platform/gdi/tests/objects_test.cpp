// Objects, selection rules, saved states, mapping modes, regions and clipping.
#include <gtest/gtest.h>

#include "gdi_fixture.h"
#include "rect_util.h"

TEST(GdiObjects, SelectReturnsPreviousAndDeleteOfSelectedIsRefused) {
  Canvas c(10, 10);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ oldPen = SelectObject(c.dc, red);
  EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
  // While the pen is selected the delete must fail and leave it intact, because the next line
  // still expects to get the same handle back. Selecting the old pen is what releases it.
  EXPECT_FALSE(DeleteObject(red));  // still selected
  EXPECT_EQ(SelectObject(c.dc, oldPen), red);
  EXPECT_TRUE(DeleteObject(red));
  EXPECT_FALSE(DeleteObject(red));  // gone
  // The call reports success although nothing is destroyed, so the type query below has to find
  // the brush alive.
  EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));  // stock objects are never deleted
  EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), DWORD(OBJ_BRUSH));

  // A bitmap lives in one memory DC at a time.
  HDC other = CreateCompatibleDC(nullptr);
  // The canvas already holds this bitmap in its own device context, so a second one gets null.
  EXPECT_EQ(SelectObject(other, c.bmp), nullptr);
  DeleteDC(other);
  EXPECT_FALSE(DeleteObject(c.bmp));
}

TEST(GdiObjects, HandlesFitIn32BitsAndLeakNothing) {
  // The count is taken before the inner scope opens, so the canvas's own objects must be gone
  // again by the closing brace along with the brush.
  size_t before = GdiObjectCount();
  {
    Canvas c(4, 4);
    HBRUSH b = CreateHatchBrush(HS_CROSS, kBlue);
    EXPECT_LE(reinterpret_cast<uintptr_t>(b), 0xFFFFFFFFu);
    EXPECT_LE(reinterpret_cast<uintptr_t>(c.dc), 0xFFFFFFFFu);
    DeleteObject(b);
  }
  EXPECT_EQ(GdiObjectCount(), before);
  EXPECT_EQ(CreateHatchBrush(99, kBlue), nullptr);
}

// A new memory device context starts with a one-bit bitmap selected, and a compatible bitmap
// copies that depth. Colour needs the screen's device context as the model.
TEST(GdiObjects, CompatibleBitmapOfFreshMemoryDcIsMonochrome) {
  HDC mem = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);
  HDC screen = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  HBITMAP colour = CreateCompatibleBitmap(screen, 8, 8);
  BITMAP bm{};
  ASSERT_EQ(GetObject(mono, sizeof bm, &bm), int(sizeof bm));
  EXPECT_EQ(bm.bmBitsPixel, 1);
  GetObject(colour, sizeof bm, &bm);
  EXPECT_EQ(bm.bmBitsPixel, 32);
  EXPECT_EQ(GetDeviceCaps(screen, NUMCOLORS), -1);
  EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
  DeleteObject(mono);
  DeleteObject(colour);
  DeleteDC(screen);
  DeleteDC(mem);
}

TEST(GdiDc, SaveAndRestoreStates) {
  Canvas c(4, 4);
  SetTextColor(c.dc, kRed);
  HBRUSH blue = CreateSolidBrush(kBlue);
  // The first saved level holds red text and MM_TEXT. The second, saved below, holds green text,
  // the blue brush and MM_TWIPS.
  int first = SaveDC(c.dc);
  SelectObject(c.dc, blue);
  SetTextColor(c.dc, kGreen);
  SetMapMode(c.dc, MM_TWIPS);
  int second = SaveDC(c.dc);
  EXPECT_EQ(second, first + 1);
  SetTextColor(c.dc, kBlack);
  // A negative argument counts back from the newest saved state, while a positive one names a
  // level returned by SaveDC. Both forms are used here.
  EXPECT_TRUE(RestoreDC(c.dc, -1));
  EXPECT_EQ(GetTextColor(c.dc), kGreen);
  EXPECT_FALSE(DeleteObject(blue));  // selected, and held by the saved state
  // This also brings back the brush selected before the blue one, which is why the delete at the
  // end can succeed.
  EXPECT_TRUE(RestoreDC(c.dc, first));
  EXPECT_EQ(GetTextColor(c.dc), kRed);
  EXPECT_EQ(GetMapMode(c.dc), MM_TEXT);
  EXPECT_FALSE(RestoreDC(c.dc, first));  // already popped
  EXPECT_TRUE(DeleteObject(blue));
}

TEST(GdiDc, MappingModes) {
  Canvas c(200, 200);
  // The device values assume 96 pixels per inch: 1440 twips, 100 hundredths of an inch and 254
  // tenths of a millimetre are one inch each, so all give 96. Outside MM_TEXT a negative logical y
  // lies below the origin.
  struct Case {
    int mode;
    POINT logical;
    POINT device;
  } cases[] = {
      {MM_TEXT, {10, 20}, {10, 20}},
      {MM_LOENGLISH, {100, -100}, {96, 96}},  // 1 inch, y up
      {MM_TWIPS, {1440, -720}, {96, 48}},
      {MM_LOMETRIC, {254, 0}, {96, 0}},
  };
  for (const Case& k : cases) {
    SetMapMode(c.dc, k.mode);
    POINT p = k.logical;
    LPtoDP(c.dc, &p, 1);
    EXPECT_EQ(p.x, k.device.x) << k.mode;
    EXPECT_EQ(p.y, k.device.y) << k.mode;
    DPtoLP(c.dc, &p, 1);
    EXPECT_EQ(p.x, k.logical.x) << k.mode;
  }
  // The mode is set first because the fixed modes ignore calls that change the extents.
  SetMapMode(c.dc, MM_ANISOTROPIC);
  SetWindowExtEx(c.dc, 100, 100, nullptr);
  SetViewportExtEx(c.dc, 200, 50, nullptr);
  SetWindowOrgEx(c.dc, 10, 0, nullptr);
  SetViewportOrgEx(c.dc, 5, 5, nullptr);
  // x is (60 - 10) * 200 / 100 + 5 = 105, and y is 40 * 50 / 100 + 5 = 25.
  POINT p{60, 40};
  LPtoDP(c.dc, &p, 1);
  EXPECT_EQ(p.x, 105);
  EXPECT_EQ(p.y, 25);
  // Drawing follows the mapping.
  RECT r{10, 0, 20, 20};
  // In device pixels this fills x from 5 to 25 and y from 5 to 15, right and bottom edges
  // excluded.
  FillRect(c.dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // GetPixel takes logical coordinates too, so the mapping is reset to make the probes below plain
  // device pixels.
  SetMapMode(c.dc, MM_TEXT);
  SetViewportOrgEx(c.dc, 0, 0, nullptr);
  SetWindowOrgEx(c.dc, 0, 0, nullptr);
  EXPECT_EQ(GetPixel(c.dc, 5, 5), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 24, 14), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 25, 5), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 5, 15), kWhite);
}

TEST(GdiRegion, CombineAndQuery) {
  // CombineRgn writes into an existing region, so d is created empty just to receive the results.
  HRGN a = CreateRectRgn(0, 0, 10, 10), b = CreateRectRgn(5, 5, 15, 15), d = CreateRectRgn(0, 0, 0, 0);
  // For RGN_OR the outside point (12, 12) would not do, as it lies in b; (12, 2) is inside the
  // bounding box but in neither square.
  struct Case {
    int mode;
    int complexity;
    RECT box;
    POINT in, out;
  } cases[] = {
      {RGN_AND, SIMPLEREGION, {5, 5, 10, 10}, {7, 7}, {2, 2}},
      {RGN_OR, COMPLEXREGION, {0, 0, 15, 15}, {12, 12}, {12, 2}},
      {RGN_XOR, COMPLEXREGION, {0, 0, 15, 15}, {2, 2}, {7, 7}},
      {RGN_DIFF, COMPLEXREGION, {0, 0, 10, 10}, {2, 2}, {7, 7}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.complexity) << k.mode;
    RECT box;
    GetRgnBox(d, &box);
    EXPECT_TRUE(SameRect(box, k.box)) << k.mode;
    EXPECT_TRUE(PtInRegion(d, k.in.x, k.in.y)) << k.mode;
    EXPECT_FALSE(PtInRegion(d, k.out.x, k.out.y)) << k.mode;
  }
  // A region equal to its own union with a subset.
  HRGN u = CreateRectRgn(0, 0, 0, 0);
  // This relies on RGN_DIFF being the last row: d still holds a without b, a subset of a.
  CombineRgn(u, a, d, RGN_OR);
  EXPECT_TRUE(EqualRgn(u, a));
  HRGN e = CreateEllipticRgn(0, 0, 20, 10);
  EXPECT_TRUE(PtInRegion(e, 10, 5));
  EXPECT_FALSE(PtInRegion(e, 0, 0));
  POINT tri[] = {{0, 0}, {20, 0}, {0, 20}};
  HRGN t = CreatePolygonRgn(tri, 3, ALTERNATE);
  EXPECT_TRUE(PtInRegion(t, 2, 2));
  EXPECT_FALSE(PtInRegion(t, 15, 15));
  // The sloping side runs along x + y = 20, so the probe, starting at 14 + 14 = 28, misses the
  // triangle although it overlaps its bounding box.
  RECT probe{14, 14, 30, 30};
  EXPECT_FALSE(RectInRegion(t, &probe));
  for (HRGN h : {a, b, d, u, e, t}) DeleteObject(h);
}

TEST(GdiRegion, ClippingLimitsDrawing) {
  Canvas c(20, 20);
  HRGN clip = CreateRectRgn(5, 5, 10, 10);
  EXPECT_EQ(SelectClipRgn(c.dc, clip), SIMPLEREGION);
  // Punching out the single pixel (7, 7) makes the region complex but leaves its bounding box
  // unchanged.
  ExcludeClipRect(c.dc, 7, 7, 8, 8);
  RECT all{0, 0, 20, 20};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
  RECT want{5, 5, 10, 10};
  EXPECT_TRUE(SameRect(box, want));
  // The clip is removed before probing, since pixels outside it could not be read back.
  SelectClipRgn(c.dc, nullptr);
  EXPECT_EQ(GetPixel(c.dc, 5, 5), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 9, 9), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 7, 7), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 4, 5), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 10, 9), kWhite);
  DeleteObject(clip);
}
