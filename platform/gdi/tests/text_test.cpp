// Fonts and text: fixed-metrics layout arithmetic of DrawText, and sane real metrics and ink.
#include <string>

#include "gdi_fixture.h"
#include "rect_util.h"

namespace {

class FixedMetrics : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetFixedFontMetrics(true); }
  void TearDown() override { SetFixedFontMetrics(previous_); }
  bool previous_ = false;
};

// A font of cell height 20: advance 10, ascent 16, descent 4 in the fixed mode.
HFONT Font20(const char16_t* face = u"Arial") {
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfWeight = FW_NORMAL;
  for (int i = 0; face[i]; ++i) lf.lfFaceName[i] = face[i];
  return CreateFontIndirectW(&lf);
}

TEST_F(FixedMetrics, MetricsAreTheDocumentedOnes) {
  Canvas c(10, 10);
  HFONT f = Font20();
  SelectObject(c.dc, f);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
  EXPECT_EQ(tm.tmHeight, 20);
  EXPECT_EQ(tm.tmAscent, 16);
  EXPECT_EQ(tm.tmDescent, 4);
  EXPECT_EQ(tm.tmAveCharWidth, 10);
  EXPECT_EQ(tm.tmInternalLeading, 0);
  SIZE sz;
  GetTextExtentPoint32W(c.dc, u"abcdé", 5, &sz);
  EXPECT_EQ(sz.cx, 50);
  EXPECT_EQ(sz.cy, 20);
  INT w[3];
  GetCharWidth32W(c.dc, 'i', 'k', w);
  EXPECT_EQ(w[0], 10);
  EXPECT_EQ(w[2], 10);
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(FixedMetrics, DrawTextLayout) {
  struct Case {
    const char16_t* text;
    LONG width;
    UINT flags;
    LONG right, bottom;  // the DT_CALCRECT rectangle from (0,0)
  } cases[] = {
      {u"abc", 100, DT_SINGLELINE, 30, 20},
      {u"hello world foo", 100, DT_WORDBREAK, 90, 40},       // "hello" / "world foo"
      {u"hello world", 110, DT_WORDBREAK, 110, 20},          // fits exactly
      {u"abcdefghijklmn op", 100, DT_WORDBREAK, 140, 40},    // a long word is not split
      {u"ab\ncde", 100, 0, 30, 40},                          // explicit line break
      {u"ab\r\ncde\r\nf", 100, 0, 30, 60},
      {u"ab\ncde", 100, DT_SINGLELINE, 50, 20},              // breaks ignored on one line
      {u"a\tb", 200, DT_EXPANDTABS | DT_SINGLELINE, 90, 20}, // tab stops every 8 characters
      {u"&File", 100, DT_SINGLELINE, 40, 20},                // the prefix is not shown
      {u"a&&b", 100, DT_SINGLELINE, 30, 20},                 // "&&" shows one '&'
      {u"&File", 100, DT_SINGLELINE | DT_NOPREFIX, 50, 20},
      {u"abcdefghijklmno", 100, DT_SINGLELINE | DT_END_ELLIPSIS, 100, 20},  // "abcdefg..."
      {u"C:\\dir\\subdir\\file.txt", 150, DT_SINGLELINE | DT_PATH_ELLIPSIS, 150, 20},
      {u"", 100, DT_SINGLELINE, 0, 0},
  };
  Canvas c(10, 10);
  HFONT f = Font20();
  SelectObject(c.dc, f);
  for (const Case& k : cases) {
    RECT r{0, 0, k.width, 0};
    UINT flags = k.flags | DT_CALCRECT;
    int h = DrawTextW(c.dc, k.text, -1, &r, flags);
    std::string name(k.text, k.text + std::char_traits<char16_t>::length(k.text));
    EXPECT_EQ(r.right, k.right) << name;
    EXPECT_EQ(r.bottom, k.bottom) << name;
    EXPECT_EQ(h, k.bottom) << name;
  }
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST_F(FixedMetrics, DrawingClipsAlignsAndUnderlinesTheMnemonic) {
  Canvas c(200, 60);
  HFONT f = Font20();
  SelectObject(c.dc, f);
  SetBkMode(c.dc, TRANSPARENT);
  // Right-aligned "&Ooo" in a 100-wide rectangle: text spans x 70..100, the first O is
  // underlined one pixel below the baseline (y 17).
  RECT r{0, 0, 100, 20};
  DrawTextW(c.dc, u"&Ooo", -1, &r, DT_SINGLELINE | DT_RIGHT);
  EXPECT_EQ(GetPixel(c.dc, 70, 17), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 79, 17), kBlack);
  EXPECT_EQ(GetPixel(c.dc, 69, 17), kWhite);
  EXPECT_EQ(GetPixel(c.dc, 85, 17), kWhite);
  // Word-broken text taller than its box is cut at the box, ending in "...".
  RECT box{0, 30, 100, 50};
  int h = DrawTextW(c.dc, u"one two three four five six", -1, &box, DT_WORDBREAK | DT_END_ELLIPSIS);
  EXPECT_EQ(h, 20);
  for (int x = 0; x < 200; ++x) EXPECT_EQ(GetPixel(c.dc, x, 55), kWhite) << x;  // nothing below
  SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(f);
}

TEST(RealFonts, MetricsAndInkAreSane) {
  ASSERT_FALSE(SetFixedFontMetrics(false));
  Canvas c(300, 60);
  struct Face {
    const char16_t* name;
    bool fixedPitch;
  } faces[] = {{u"Arial", false}, {u"Times New Roman", false}, {u"Courier New", true}, {u"MS Shell Dlg", false}};
  for (const Face& face : faces) {
    HFONT f = Font20(face.name);
    SelectObject(c.dc, f);
    TEXTMETRICW tm;
    GetTextMetricsW(c.dc, &tm);
    std::string n(face.name, face.name + std::char_traits<char16_t>::length(face.name));
    EXPECT_GE(tm.tmHeight, 21) << n;  // em 20 plus internal leading
    EXPECT_LE(tm.tmHeight, 26) << n;
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent) << n;
    EXPECT_GT(tm.tmAveCharWidth, 5) << n;
    EXPECT_LT(tm.tmAveCharWidth, 14) << n;
    INT wi, wm;
    GetCharWidth32W(c.dc, 'i', 'i', &wi);
    GetCharWidth32W(c.dc, 'm', 'm', &wm);
    EXPECT_EQ(wi == wm, face.fixedPitch) << n;
    // The ink of drawn text stays inside the rectangle DT_CALCRECT gives.
    RECT all{0, 0, 300, 60};
    FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT r{10, 10, 0, 0};
    DrawTextW(c.dc, u"Hg Wy", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    DrawTextW(c.dc, u"Hg Wy", -1, &r, DT_SINGLELINE | DT_NOCLIP);
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 300; ++x)
        if (GetPixel(c.dc, x, y) != kWhite) {
          POINT p{x, y};
          (Inside(r, p.x, p.y) ? inside : outside)++;
        }
    EXPECT_GT(inside, 30) << n;
    EXPECT_EQ(outside, 0) << n;
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
  }
}

// Text drawn again on one DC lands where the DC says now: after its clip, its font or its
// bitmap changed.
TEST(RealFonts, TextFollowsTheDcsClipFontAndBitmap) {
  ASSERT_FALSE(SetFixedFontMetrics(false));
  Canvas c(200, 60);
  SetBkMode(c.dc, TRANSPARENT);
  const auto ink = [&](LONG left, LONG top, LONG right, LONG bottom) {
    int n = 0;
    for (LONG y = top; y < bottom; ++y)
      for (LONG x = left; x < right; ++x) n += GetPixel(c.dc, x, y) != kWhite;
    return n;
  };
  const std::u16string line(30, u'M');
  TextOutW(c.dc, 0, 0, line.c_str(), int(line.size()));
  ASSERT_GT(ink(150, 0, 200, 20), 0);
  IntersectClipRect(c.dc, 60, 20, 120, 60);
  TextOutW(c.dc, 0, 20, line.c_str(), int(line.size()));
  SelectClipRgn(c.dc, nullptr);  // GetPixel reads inside the clip only
  EXPECT_EQ(ink(0, 20, 60, 40), 0);
  EXPECT_GT(ink(60, 20, 120, 40), 0);
  EXPECT_EQ(ink(120, 20, 200, 40), 0);
  LOGFONTW lf{};
  lf.lfHeight = -30;
  for (int i = 0; u"Arial"[i]; ++i) lf.lfFaceName[i] = u"Arial"[i];
  HFONT big = CreateFontIndirectW(&lf);
  HGDIOBJ oldFont = SelectObject(c.dc, big);
  TextOutW(c.dc, 0, 40, u"M", 1);
  EXPECT_GT(ink(0, 52, 20, 60), 0);  // below where the default font's glyphs end
  SelectObject(c.dc, oldFont);
  // Another bitmap: the text goes there, the first one keeps what it had.
  HBITMAP other = CreateCompatibleBitmap(c.dc, 200, 60);
  SelectObject(c.dc, other);
  RECT all{0, 0, 200, 60};
  FillRect(c.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  TextOutW(c.dc, 0, 20, line.c_str(), int(line.size()));
  EXPECT_GT(ink(150, 20, 200, 40), 0);
  SelectObject(c.dc, c.bmp);
  EXPECT_EQ(ink(120, 20, 200, 40), 0);
  DeleteObject(other);
  DeleteObject(big);
}

TEST(RealFonts, EnumerationListsTheSubstitutedFaces) {
  HDC dc = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  struct Seen {
    bool arial = false, liberationMono = false, arialCyrillic = false;
  } seen;
  EnumFontFamiliesExW(
      dc, &lf,
      [](const LOGFONTW* l, const TEXTMETRICW*, DWORD type, LPARAM p) -> int {
        auto* s = reinterpret_cast<Seen*>(p);
        std::u16string face(l->lfFaceName);
        if (face == u"Arial") {
          s->arial = true;
          if (l->lfCharSet == RUSSIAN_CHARSET) s->arialCyrillic = true;
        }
        if (face == u"Liberation Mono") s->liberationMono = (l->lfPitchAndFamily & 3) == FIXED_PITCH;
        EXPECT_EQ(type, TRUETYPE_FONTTYPE);
        return 1;
      },
      reinterpret_cast<LPARAM>(&seen), 0);
  EXPECT_TRUE(seen.arial);
  EXPECT_TRUE(seen.arialCyrillic);
  EXPECT_TRUE(seen.liberationMono);
  DeleteDC(dc);
}

TEST(SystemColours, ChangeableAndResettable) {
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  HBRUSH b = GetSysColorBrush(COLOR_BTNFACE);
  INT idx = COLOR_BTNFACE;
  COLORREF red = kRed;
  SetSysColors(1, &idx, &red);
  Canvas c(4, 4);
  RECT r{0, 0, 4, 4};
  FillRect(c.dc, &r, b);
  EXPECT_EQ(GetPixel(c.dc, 1, 1), kRed);
  ResetSysColors();
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), face);
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
}

}  // namespace
