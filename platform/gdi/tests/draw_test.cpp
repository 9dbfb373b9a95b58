// Drawing primitives and block transfers, each checked by reading pixels back.
#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "gdi_fixture.h"

namespace {

// Draws on small white memory canvases and compares chosen pixels with expected colours. The
// simple primitives form a table of drawing callbacks with pixel probes, and one parameterised
// test runs each row on a canvas of its own, so a callback may leave pens, modes or colours
// changed. The block transfers have separate tests that copy between canvases and check what a
// raster operation, stretch mode or mask leaves behind. The last test needs no expected colours:
// it draws the same noise by two paths and compares the whole canvases.
struct Probe {
  int x, y;
  COLORREF color;
};

// The name becomes part of the gtest test name, so it must be unique and hold only letters, digits
// and underscores. Probes must lie within 0..39, the size of the canvas the test makes.
struct DrawCase {
  const char* name;
  std::function<void(HDC)> draw;
  std::vector<Probe> probes;
};

// Takes over pen and brush: both are gone when it returns, so callers pass freshly created ones. A
// stock brush may be passed too, as GDI's DeleteObject leaves stock objects alone.
void WithPenBrush(HDC dc, HPEN pen, HBRUSH brush, const std::function<void()>& f) {
  HGDIOBJ op = SelectObject(dc, pen), ob = SelectObject(dc, brush);
  f();
  // The old objects go back first, because GDI does not delete a pen or brush that is still
  // selected into a DC.
  SelectObject(dc, op);
  SelectObject(dc, ob);
  DeleteObject(pen);
  DeleteObject(brush);
}

// A 10x10 source on its own DC: left half black, right half red.
struct Source {
  Canvas c{10, 10};
  Source() {
    // Right and bottom edges are excluded, so the halves are columns 0..4 and 5..9 with no
    // overlap.
    RECT l{0, 0, 5, 10}, r{5, 0, 10, 10};
    FillRect(c.dc, &l, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HBRUSH red = CreateSolidBrush(kRed);
    FillRect(c.dc, &r, red);
    DeleteObject(red);
  }
};

// The table is built on the first call and lives until the program ends, so references to its rows
// stay valid. The GetSysColor values among the probes are read at that moment.
const std::vector<DrawCase>& Cases() {
  static const std::vector<DrawCase> cases = {
      {"LineExcludesEndPoint",
       [](HDC dc) {
         MoveToEx(dc, 2, 2, nullptr);
         // Covers x 2..11 and leaves the current position at (12, 2). The next line starts there
         // and paints that pixel, then stops at y 11, which leaves (12, 12) white.
         LineTo(dc, 12, 2);
         LineTo(dc, 12, 12);
       },
       {{2, 2, kBlack}, {11, 2, kBlack}, {12, 2, kBlack}, {12, 11, kBlack}, {12, 12, kWhite}, {13, 2, kWhite}}},
      {"DiagonalLine",
       [](HDC dc) {
         MoveToEx(dc, 0, 0, nullptr);
         LineTo(dc, 10, 10);
       },
       {{0, 0, kBlack}, {5, 5, kBlack}, {9, 9, kBlack}, {10, 10, kWhite}, {5, 6, kWhite}}},
      {"XorPenTwiceRestores",
       [](HDC dc) {
         // R2_NOT inverts what is on the canvas and ignores the pen's colour, so two passes over
         // row 5 cancel out while the single pass over row 6 stays black.
         SetROP2(dc, R2_NOT);
         for (int k = 0; k < 2; ++k) {
           // LineTo moves the current position to its end, so each pass has to go back to the
           // start.
           MoveToEx(dc, 0, 5, nullptr);
           LineTo(dc, 10, 5);
         }
         MoveToEx(dc, 0, 6, nullptr);
         LineTo(dc, 10, 6);
       },
       {{3, 5, kWhite}, {3, 6, kBlack}}},
      {"RectangleFrameAndInterior",
       [](HDC dc) {
         // The right and bottom edges are excluded: the frame runs over x 5..14 and y 5..11, with
         // (14, 11) as its last corner.
         WithPenBrush(dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue),
                      [&] { Rectangle(dc, 5, 5, 15, 12); });
       },
       {{5, 5, kRed}, {14, 11, kRed}, {14, 8, kRed}, {10, 8, kBlue}, {15, 8, kWhite}, {10, 12, kWhite}}},
      {"RectangleWithNullPenIsOnePixelSmaller",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(NULL_PEN));
         SelectObject(dc, GetStockObject(BLACK_BRUSH));
         // Without a pen the fill covers 0..8 rather than 0..9, so column 9 and row 9 stay white.
         Rectangle(dc, 0, 0, 10, 10);
       },
       {{0, 0, kBlack}, {8, 8, kBlack}, {9, 8, kWhite}, {8, 9, kWhite}}},
      {"WidePenInsideFrame",
       [](HDC dc) {
         // An inside-frame pen keeps its whole width within the rectangle: the left side takes x
         // 10..12 and the right side ends at 29, so 13 and 30 stay white.
         WithPenBrush(dc, CreatePen(PS_INSIDEFRAME, 3, kRed), static_cast<HBRUSH>(GetStockObject(NULL_BRUSH)),
                      [&] { Rectangle(dc, 10, 10, 30, 30); });
       },
       {{10, 10, kRed}, {12, 20, kRed}, {13, 20, kWhite}, {29, 29, kRed}, {30, 20, kWhite}, {20, 20, kWhite}}},
      {"EllipseFillAndOutline",
       [](HDC dc) {
         WithPenBrush(dc, CreatePen(PS_SOLID, 1, kRed), CreateSolidBrush(kBlue),
                      [&] { Ellipse(dc, 0, 0, 40, 20); });
       },
       {{20, 10, kBlue}, {0, 10, kRed}, {20, 0, kRed}, {1, 1, kWhite}, {38, 18, kWhite}, {20, 20, kWhite}}},
      {"RoundRectCornersStayClear",
       [](HDC dc) {
         // The last two arguments of RoundRect are the full width and height of the corner
         // ellipse, so each curve takes 8 pixels and the probes at 15 fall on straight sides.
         WithPenBrush(dc, CreatePen(PS_SOLID, 1, kBlack), CreateSolidBrush(kGreen),
                      [&] { RoundRect(dc, 0, 0, 30, 30, 16, 16); });
       },
       {{0, 0, kWhite}, {15, 15, kGreen}, {15, 0, kBlack}, {0, 15, kBlack}}},
      {"PolygonTriangle",
       [](HDC dc) {
         // Polygon closes the figure itself. The slanted side is x + y = 30, so (20, 5) with sum
         // 25 is inside and (25, 25) with sum 50 is outside.
         POINT pts[] = {{0, 0}, {30, 0}, {0, 30}};
         WithPenBrush(dc, CreatePen(PS_NULL, 1, 0), CreateSolidBrush(kBlue), [&] { Polygon(dc, pts, 3); });
       },
       {{5, 5, kBlue}, {20, 5, kBlue}, {25, 25, kWhite}, {5, 20, kBlue}}},
      {"HatchBrushTransparentBackground",
       [](HDC dc) {
         // Keeps the gaps between the hatch lines unpainted. The pattern repeats every 8 rows, so
         // the line in row 7 returns in row 15.
         SetBkMode(dc, TRANSPARENT);
         RECT r{0, 0, 16, 16};
         HBRUSH h = CreateHatchBrush(HS_HORIZONTAL, kRed);
         FillRect(dc, &r, h);
         DeleteObject(h);
       },
       {{3, 7, kRed}, {3, 15, kRed}, {3, 3, kWhite}}},
      {"FrameAndInvertRect",
       [](HDC dc) {
         RECT r{2, 2, 12, 12};
         FrameRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
         RECT i{4, 4, 6, 6};
         // Only the 2x2 square at 4..5 turns black; (6, 6) is just past its excluded corner.
         InvertRect(dc, &i);
       },
       {{2, 2, kBlack}, {11, 11, kBlack}, {3, 3, kWhite}, {4, 4, kBlack}, {6, 6, kWhite}}},
      {"FocusRectTwiceRestores",
       [](HDC dc) {
         RECT r{2, 2, 12, 12};
         DrawFocusRect(dc, &r);
         // The focus rectangle is drawn by XOR, so the same call a second time takes it away.
         DrawFocusRect(dc, &r);
       },
       {{2, 2, kWhite}, {3, 2, kWhite}, {2, 11, kWhite}}},
      {"FocusRectIsDotted",
       [](HDC dc) {
         RECT r{2, 2, 12, 12};
         DrawFocusRect(dc, &r);
       },
       {{2, 2, kBlack}, {3, 2, kWhite}, {4, 2, kBlack}, {5, 5, kWhite}}},
      {"SystemColourBrushValue",
       [](HDC dc) {
         RECT r{0, 0, 5, 5};
         // FillRect accepts a system colour index plus one in place of a brush handle; the one
         // added keeps index 0 apart from a null handle. There is no brush to delete.
         FillRect(dc, &r, reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNSHADOW + 1)));
       },
       {{2, 2, GetSysColor(COLOR_BTNSHADOW)}}},
      {"Draw3dRectAndSunkenEdge",
       [](HDC dc) {
         // The first colour takes the top and left sides, the second the bottom and right. The top
         // right corner (9, 0) belongs to the second.
         Draw3dRect(dc, RECT{0, 0, 10, 10}, kRed, kBlue);
         RECT e{20, 0, 30, 10};
         // The edge is two rings, the outer at 20 and 29 and the inner one pixel further in;
         // BF_MIDDLE fills what is left with the button face colour.
         DrawEdge(dc, &e, EDGE_SUNKEN, BF_RECT | BF_MIDDLE);
       },
       {{0, 0, kRed}, {0, 8, kRed}, {9, 0, kBlue}, {9, 9, kBlue}, {5, 5, kWhite},
        {20, 0, GetSysColor(COLOR_BTNSHADOW)}, {29, 9, GetSysColor(COLOR_BTNHIGHLIGHT)},
        {21, 1, GetSysColor(COLOR_3DDKSHADOW)}, {25, 5, GetSysColor(COLOR_BTNFACE)}}},
      {"HorizontalGradient",
       [](HDC dc) {
         // Vertex colours have 16 bits per channel, so 0xFF00 stands for 255. Column 11 is
         // excluded and column 10 must reach the full colour, so column 5 is 255 * 5 / 10 = 127.5,
         // expected as 128.
         TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {11, 5, 0xFF00, 0, 0xFF00, 0}};
         GRADIENT_RECT g{0, 1};
         GradientFill(dc, v, 2, &g, 1, GRADIENT_FILL_RECT_H);
       },
       {{0, 2, RGB(0, 0, 0)}, {10, 2, RGB(255, 0, 255)}, {5, 2, RGB(128, 0, 128)}, {11, 2, kWhite}}},
      {"PatBltPatInvertTwiceRestores",
       [](HDC dc) {
         SelectObject(dc, GetStockObject(GRAY_BRUSH));
         // PATINVERT XORs the brush into the canvas: white 255 with grey 128 gives 127, and a
         // second pass gives 255 again.
         PatBlt(dc, 0, 0, 10, 10, PATINVERT);
         PatBlt(dc, 0, 0, 10, 10, PATINVERT);
         PatBlt(dc, 10, 0, 10, 10, PATINVERT);
       },
       {{5, 5, kWhite}, {15, 5, RGB(127, 127, 127)}}},
      {"BlacknessWhitenessDstInvert",
       [](HDC dc) {
         PatBlt(dc, 0, 0, 10, 10, BLACKNESS);
         // Overlaps the black square in x 5..9, which turns white, and turns the white x 10..14
         // black.
         PatBlt(dc, 5, 0, 10, 10, DSTINVERT);
         PatBlt(dc, 20, 0, 5, 5, BLACKNESS);
         PatBlt(dc, 20, 0, 2, 2, WHITENESS);
       },
       {{2, 2, kBlack}, {7, 2, kWhite}, {12, 2, kBlack}, {21, 1, kWhite}, {23, 3, kBlack}}},
  };
  return cases;
}

class Drawing : public ::testing::TestWithParam<size_t> {};

TEST_P(Drawing, PixelsReadBack) {
  const DrawCase& k = Cases()[GetParam()];
  Canvas c(40, 40);
  k.draw(c.dc);
  for (const Probe& p : k.probes)
    EXPECT_EQ(GetPixel(c.dc, p.x, p.y), p.color) << k.name << " at " << p.x << "," << p.y;
}

// The test parameter is an index into Cases(), and the last argument turns it into the row's name.
INSTANTIATE_TEST_SUITE_P(Cases, Drawing, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) { return std::string(Cases()[info.param].name); });

// Raster operations of BitBlt, each on a white/black destination with the black|red source.
TEST(Blit, RasterOperations) {
  struct Case {
    const char* name;
    DWORD rop;
    // Results per channel. SRCINVERT of red on white is 255^255, 0^255, 0^255, so (0, 255, 255).
    // SRCERASE is source AND NOT destination: nothing is left on white, the source itself on
    // black. MERGEPAINT is NOT source OR destination, so red on black gives (0, 255, 255).
    COLORREF onWhiteFromBlack, onWhiteFromRed, onBlackFromRed;
  } cases[] = {
      {"SRCCOPY", SRCCOPY, kBlack, kRed, kRed},
      {"SRCAND", SRCAND, kBlack, kRed, kBlack},
      {"SRCPAINT", SRCPAINT, kWhite, kWhite, kRed},
      {"SRCINVERT", SRCINVERT, kWhite, RGB(0, 255, 255), kRed},
      {"NOTSRCCOPY", NOTSRCCOPY, kWhite, RGB(0, 255, 255), RGB(0, 255, 255)},
      {"SRCERASE", SRCERASE, kBlack, kBlack, kRed},
      {"MERGEPAINT", MERGEPAINT, kWhite, kWhite, RGB(0, 255, 255)},
  };
  Source src;
  for (const Case& k : cases) {
    Canvas dst(20, 10);
    // Blackens the right half, so that one canvas shows the operation on both destinations: x 2
    // and 7 read black and red over white, x 17 reads red over black.
    PatBlt(dst.dc, 10, 0, 10, 10, BLACKNESS);
    BitBlt(dst.dc, 0, 0, 10, 10, src.c.dc, 0, 0, k.rop);
    BitBlt(dst.dc, 10, 0, 10, 10, src.c.dc, 0, 0, k.rop);
    EXPECT_EQ(GetPixel(dst.dc, 2, 2), k.onWhiteFromBlack) << k.name;
    EXPECT_EQ(GetPixel(dst.dc, 7, 2), k.onWhiteFromRed) << k.name;
    EXPECT_EQ(GetPixel(dst.dc, 17, 2), k.onBlackFromRed) << k.name;
  }
  // MERGECOPY: source AND the brush.
  Canvas dst(10, 10);
  HBRUSH blueish = CreateSolidBrush(RGB(255, 0, 255));
  SelectObject(dst.dc, blueish);
  BitBlt(dst.dc, 0, 0, 10, 10, src.c.dc, 0, 0, MERGECOPY);
  EXPECT_EQ(GetPixel(dst.dc, 7, 2), kRed);
  // Takes the brush out of the DC before it is deleted, since dst lives on until the end of the
  // test.
  SelectObject(dst.dc, GetStockObject(WHITE_BRUSH));
  DeleteObject(blueish);
}

TEST(Blit, StretchModes) {
  // A 4x1 source: black, white, black, white, shrunk to 2x1 and stretched to 8x1.
  Canvas src(4, 1);
  SetPixel(src.dc, 0, 0, kBlack);
  SetPixel(src.dc, 2, 0, kBlack);
  struct Case {
    // Each target pixel stands for one black and one white source pixel. BLACKONWHITE ANDs them to
    // black, WHITEONBLACK ORs them to white, HALFTONE averages 127.5, expected as 128, and
    // COLORONCOLOR is expected to keep the first of the pair.
    int mode;
    COLORREF expect;
  } cases[] = {{BLACKONWHITE, kBlack}, {WHITEONBLACK, kWhite}, {HALFTONE, RGB(128, 128, 128)}, {COLORONCOLOR, kBlack}};
  for (const Case& k : cases) {
    Canvas dst(8, 1);
    SetStretchBltMode(dst.dc, k.mode);
    StretchBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), k.expect) << k.mode;
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), k.expect) << k.mode;
  }
  Canvas big(8, 1);
  // Doubling gives each source pixel two columns: source 0 fills x 0..1 and source 1 fills x 2..3.
  StretchBlt(big.dc, 0, 0, 8, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
  EXPECT_EQ(GetPixel(big.dc, 1, 0), kBlack);
  EXPECT_EQ(GetPixel(big.dc, 2, 0), kWhite);
  // Negative width mirrors.
  Canvas mirror(4, 1);
  StretchBlt(mirror.dc, 4, 0, -4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);  // covers x 0..3
  // Source column 0, black, has landed on x 3, and column 3, white, on x 0.
  EXPECT_EQ(GetPixel(mirror.dc, 3, 0), kBlack);
  EXPECT_EQ(GetPixel(mirror.dc, 0, 0), kWhite);
}

TEST(Blit, MonochromeConversionsAndMasks) {
  // Colour -> monochrome: the source DC's background colour becomes white, the rest black.
  Source src;
  HDC monoDc = CreateCompatibleDC(nullptr);
  HBITMAP mono = CreateBitmap(10, 10, 1, 1, nullptr);
  SelectObject(monoDc, mono);
  SetBkColor(src.c.dc, kRed);
  // Fills the whole bitmap, which CreateBitmap left without defined contents. The result, left
  // half black and right half white, also serves as the source and the mask further down.
  BitBlt(monoDc, 0, 0, 10, 10, src.c.dc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(monoDc, 7, 2), kWhite);
  EXPECT_EQ(GetPixel(monoDc, 2, 2), kBlack);
  // Monochrome -> colour: black takes the text colour, white the background colour.
  Canvas dst(10, 10);
  SetTextColor(dst.dc, kBlue);
  SetBkColor(dst.dc, kGreen);
  BitBlt(dst.dc, 0, 0, 10, 10, monoDc, 0, 0, SRCCOPY);
  EXPECT_EQ(GetPixel(dst.dc, 2, 2), kBlue);
  EXPECT_EQ(GetPixel(dst.dc, 7, 2), kGreen);
  // TransparentBlt leaves the pixels of the transparent colour.
  Canvas t(10, 10);
  TransparentBlt(t.dc, 0, 0, 10, 10, src.c.dc, 0, 0, 10, 10, kRed);
  EXPECT_EQ(GetPixel(t.dc, 2, 2), kBlack);
  EXPECT_EQ(GetPixel(t.dc, 7, 2), kWhite);
  // MaskBlt: source where the mask is white, destination kept where black.
  Canvas m(10, 10);
  // MAKEROP4 takes the operation for white mask pixels first and the one for black pixels second.
  MaskBlt(m.dc, 0, 0, 10, 10, src.c.dc, 0, 0, mono, 0, 0, MAKEROP4(SRCCOPY, 0x00AA0029));
  EXPECT_EQ(GetPixel(m.dc, 7, 2), kRed);
  EXPECT_EQ(GetPixel(m.dc, 2, 2), kWhite);
  // The DC goes first because mono is still selected into it.
  DeleteDC(monoDc);
  DeleteObject(mono);
}

}  // namespace

// StretchDIBits shrinking with HALFTONE reads the DIB's rows as it goes; its pixels must equal
// those of the general path (StretchBlt from a DIB section holding the same bits).
TEST(Blit, HalftoneShrinkOfADibEqualsTheBitmapPath) {
  struct Case {
    int bpp, w, h;          // source DIB (top-down unless bottomUp)
    bool bottomUp;
    int xs, ys, ws, hs;     // source rectangle in the DIB's own coordinates
    int xd, yd, wd, hd;     // destination
    bool clip, viewport;
  } cases[] = {
      {1, 173, 40, false, 0, 0, 173, 40, 0, 0, 86, 20, false, false},   // a fax strip at 50 %
      {1, 173, 40, true, 0, 0, 173, 40, 3, 2, 61, 13, false, false},    // uneven blocks, bottom-up
      {8, 90, 30, false, 5, 4, 70, 20, 1, 1, 23, 9, true, false},       // clipped destination
      {24, 64, 16, false, 0, 0, 64, 16, 0, 0, 20, 40, false, true},     // narrower, taller
      {8, 50, 50, false, 40, 40, 20, 20, 0, 0, 7, 7, false, false},     // source past the DIB's edge
  };
  // A fixed start gives the same noise on every run. The sequence runs on from case to case, so a
  // new row changes the bits of the rows after it.
  unsigned seed = 7;
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.bpp << " bpp " << k.w << "x" << k.h << " -> " << k.wd << "x" << k.hd);
    // DIB rows are padded to 4 bytes: 173 pixels at 1 bpp need (173 + 31) / 32 = 6 words, or 24
    // bytes.
    const int stride = ((k.w * k.bpp + 31) / 32) * 4;
    std::vector<unsigned char> bits(size_t(stride) * k.h);
    for (auto& b : bits) b = static_cast<unsigned char>((seed = seed * 1103515245 + 12345) >> 16);
    // A negative height marks a top-down DIB.
    BITMAPINFO* info = Canvas::Info(k.w, k.bottomUp ? k.h : -k.h, k.bpp);
    // Info returns one buffer per thread, and the Canvas constructor fills it again, so the header
    // and colour table must be copied before the canvases below are made.
    std::vector<unsigned char> infoCopy(reinterpret_cast<unsigned char*>(info),
                                        reinterpret_cast<unsigned char*>(info) + sizeof(BITMAPINFOHEADER) + 256 * 4);
    auto* bi = reinterpret_cast<BITMAPINFO*>(infoCopy.data());

    Canvas direct(100, 50), general(100, 50);
    // Both canvases get the same mode, clip and origin, so a difference can come only from the
    // drawing path.
    for (Canvas* c : {&direct, &general}) {
      SetStretchBltMode(c->dc, HALFTONE);
      if (k.clip) IntersectClipRect(c->dc, 3, 2, 15, 7);
      if (k.viewport) SetViewportOrgEx(c->dc, 4, 3, nullptr);
    }
    // The expected return is the DIB's full height even when fewer rows are used: 30 for the case
    // that reads 20 rows.
    ASSERT_EQ(StretchDIBits(direct.dc, k.xd, k.yd, k.wd, k.hd, k.xs, k.ys, k.ws, k.hs, bits.data(), bi,
                            DIB_RGB_COLORS, SRCCOPY),
              k.h);

    HDC srcDc = CreateCompatibleDC(nullptr);
    void* sectionBits = nullptr;
    HBITMAP section = CreateDIBSection(srcDc, bi, DIB_RGB_COLORS, &sectionBits, nullptr, 0);
    // The section is made from the same header, so its row order and padding match and the bits
    // can be copied in one piece.
    std::memcpy(sectionBits, bits.data(), bits.size());
    HGDIOBJ old = SelectObject(srcDc, section);
    const int topRow = k.bottomUp ? k.h - k.ys - k.hs : k.ys;  // DC coordinates count from the top
    ASSERT_TRUE(StretchBlt(general.dc, k.xd, k.yd, k.wd, k.hd, srcDc, k.xs, topRow, k.ws, k.hs, SRCCOPY));
    SelectObject(srcDc, old);
    DeleteObject(section);
    DeleteDC(srcDc);

    // Compares all of both canvases, so a pixel that just one path paints outside the target fails
    // as well.
    ASSERT_EQ(std::memcmp(direct.bits, general.bits, size_t(100) * 50 * 4), 0);
    const auto* px = static_cast<const std::uint32_t*>(direct.bits);
    // Two blank canvases would also be equal, so more than 10 pixels must differ from white. The
    // mask drops the fourth byte, which holds no colour.
    EXPECT_GT(std::count_if(px, px + 100 * 50, [](std::uint32_t p) { return (p & 0xFFFFFF) != 0xFFFFFF; }), 10);
  }
}
