// Text objects under the GDI's fixed font metrics: word split, wrapping, alignment and
// justification, place-holder texts, fax text frame bars, field list records (read by the
// conversion library's reader and by Python struct) and the archive record.
#include "faxdoc/text_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "afx.h"
#include "faxdoc/fax_document.h"
#include "faxdoc/fax_view.h"
#include "faxview/settings.h"
#include "testing/dib_file.h"
#include "richcvl/text_pages.h"
#include "archive_bytes.h"
#include "testing/python_tool.h"
#include "testing/scratch_path.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"
#include "win32/utf.h"

namespace {

class TextObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = SetFixedFontMetrics(true); }
  void TearDown() override { SetFixedFontMetrics(previous_); }

  // A font of stored height -points; under fixed metrics its layout font is
  // H = trunc(points * 389 / 144 + 0.5) high and every character W = (H + 1) / 2 wide.
  static LOGFONTA Font(int points) {
    LOGFONTA f{};
    f.lfHeight = -points;
    f.lfWeight = 400;
    std::strcpy(f.lfFaceName, "Courier New");
    return f;
  }
  bool previous_ = false;
};

std::string Entries(const CDrawText& t) {
  std::string out;
  for (INT_PTR i = 0; i < t.words.GetSize(); ++i) {
    const TEXT_INFO& w = t.words[i];
    if (!out.empty()) out += ' ';
    out += w.isBreak ? "|" : w.isSpace ? "_" : "[" + t.text.substr(static_cast<size_t>(w.start), static_cast<size_t>(w.length)) + "]";
  }
  return out;
}

// x,y of every word (spaces and breaks left out).
std::string WordPlaces(const CDrawText& t) {
  std::string out;
  for (INT_PTR i = 0; i < t.words.GetSize(); ++i) {
    const TEXT_INFO& w = t.words[i];
    if (w.isBreak || w.isSpace) continue;
    if (!out.empty()) out += ' ';
    out += std::to_string(w.x) + "," + std::to_string(w.y);
  }
  return out;
}

TEST_F(TextObjectTest, SplitsWords) {
  const struct {
    const char* text;
    const char* entries;
  } cases[] = {
      {"a\r\nb", "[a] | [b]"},
      {"a  b", "[a] _ _ [b]"},
      {" a b", "[ a] _ [b]"},         // a blank at the start stays with the first word
      {"a\r\n b", "[a] | [ b]"},      // and so does one after a line break
      {"one two", "[one] _ [two]"},
      {"", ""},
  };
  for (const auto& c : cases) {
    CDrawText t(RECT{0, 0, 500, 100}, Font(4), 0, 0, c.text, 0);
    EXPECT_EQ(Entries(t), c.entries) << '"' << c.text << '"';
  }
}

TEST_F(TextObjectTest, WrapsAlignsAndJustifies) {
  // Points 4: H 11, W 6. Words of 10 and 8 characters are 60 and 48 wide, a space 6.
  const struct {
    const char* text;
    int width;
    UINT flags;
    const char* places;
  } cases[] = {
      {"aaaaaaaaaa bbbbbbbb", 100, 0, "0,0 0,11"},       // 60 + 6 + 48 >= 100: the second word wraps
      {"aaaaaaaaaa bbbbbbbb", 120, 0, "0,0 66,0"},       // 60 + 6 + 48 < 120
      {"aaaaaaaaaaaaaaaaaaaa b", 60, 0, "0,0 0,11"},     // a word wider than the rectangle stays on line 1
      {"aaaaaaaaaa", 100, CDrawText::alignCentre, "20,0"},
      {"aaaaaaaaaa", 100, CDrawText::alignRight, "40,0"},
      {"aaaaaaaaaa", 100, CDrawText::alignRight | CDrawText::alignCentre, "40,0"},
      // Two lines: "aa bb cc" ends at 48 of 60; its words move by 0, 6 and 12. The last line
      // and a line ended by a line break stay as they are.
      {"aa bb cc dd ee", 60, CDrawText::justify, "0,0 24,0 48,0 0,11 18,11"},
      {"aa bb\r\ncc dd", 60, CDrawText::justify, "0,0 18,0 0,11 18,11"},
  };
  for (const auto& c : cases) {
    const CDrawText t(RECT{0, 0, c.width, 100}, Font(4), 0, c.flags, c.text, 0);
    EXPECT_EQ(WordPlaces(t), c.places) << '"' << c.text << "\" in " << c.width;
  }
  CDrawText t(RECT{0, 0, 100, 100}, Font(4), 0, 0, "aaaaaaaaaa bbbbbbbb", 0);
  EXPECT_EQ(t.words[1].end, 60) << "the space ending a wrapped line takes no room";
  t.SetPosition(RECT{0, 0, 200, 100});
  EXPECT_EQ(WordPlaces(t), "0,0 66,0") << "a new rectangle lays the words out again";
}

TEST_F(TextObjectTest, DisplayFontFollowsTheScales) {
  CFaxDoc doc;
  doc.m_bAutoDelete = FALSE;
  CFaxView view;
  doc.AddView(&view);
  auto* t = new CDrawText(RECT{0, 0, 100, 40}, Font(10), 0, 0, "x", 0);
  doc.AddObject(t);
  const struct {
    BOOL logo;
    double zoom, sx, sy;
    LONG height, width;
  } cases[] = {
      {FALSE, 100, 0, 0, -27, 0},  // -trunc(10 x 389 / 144 + 0.5)
      {FALSE, 50, 0, 0, -14, 0},
      // A logo printed to fit: height from 200 dpi points times sy, width the average character
      // width (fixed metrics: (27 + 1) / 2 = 14) times sx.
      {TRUE, 0, 50, 100, -28, 7},
  };
  for (const auto& c : cases) {
    view.logoScaled = c.logo;
    view.zoomPercent = c.zoom;
    view.logoZoomX = c.sx;
    view.logoZoomY = c.sy;
    t->BuildDisplayFont();
    LOGFONTW lf{};
    ASSERT_TRUE(t->displayFont.GetLogFont(&lf));
    EXPECT_EQ(lf.lfHeight, c.height) << c.zoom << " " << c.sx;
    EXPECT_EQ(lf.lfWidth, c.width) << c.zoom << " " << c.sx;
  }
}

TEST_F(TextObjectTest, PlaceHolderFields) {
  EXPECT_EQ(CDrawText::PlaceHolderText("Date", 22), "{Date} ___ ___ ___");
  EXPECT_EQ(CDrawText::PlaceHolderText("Number of pages", 8), "{Number of pages} ___");
  const CDrawText field(RECT{0, 0, 400, 40}, Font(10), RGB(1, 2, 3), 0, "Date", 2, "DATE_SHORT", 22);
  EXPECT_EQ(field.shape, static_cast<UINT>(CDrawText::placeHolder));
  EXPECT_STREQ(field.fieldName, "DATE_SHORT");
  EXPECT_EQ(field.text, "{Date} ___ ___ ___");
  EXPECT_FALSE(field.IsKindOf(RUNTIME_CLASS(CDrawRect))) << "text objects are no kind of rectangle";
  EXPECT_TRUE(field.IsKindOf(RUNTIME_CLASS(CFaxObj)));
  EXPECT_EQ(field.HoverCursorId(), 13012u);
}

// A white 32-bit surface the document paints on.
struct Surface {
  Surface(int w, int h) : width(w) {
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    dc.reset(CreateCompatibleDC(nullptr));
    bitmap.reset(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    old = SelectObject(dc.get(), bitmap.get());
    PatBlt(dc.get(), 0, 0, w, h, WHITENESS);
  }
  ~Surface() { SelectObject(dc.get(), old); }
  bool Black(int x, int y) const {
    GdiFlush();
    return (static_cast<const DWORD*>(bits)[y * width + x] & 0xFFFFFF) == 0;
  }
  void Paint(CFaxObj& o) {
    CDC wrapper;
    wrapper.Attach(dc.get());
    o.Paint(&wrapper);
    wrapper.Detach();
  }
  int width;
  void* bits = nullptr;
  win32::ScopedDC dc;
  win32::ScopedGdiObject bitmap;
  HGDIOBJ old = nullptr;
};

TEST_F(TextObjectTest, FaxTextFrameBars) {
  // The seven sample lines measured by the platform give the unit u and the line height h; at
  // 100 percent the bars are h / 2 high every h rows from h / 2 below the top (two gaps of h / 4),
  // run to the right edge rounded down to a multiple of u, and every second one is 4 u shorter.
  const LOGFONTA font = Font(8);
  const LOGFONTW layout = LogFontFromAnsi(CDrawText::ScaledFont(font, 1));
  const win32::ScopedDC measure(CreateCompatibleDC(nullptr));
  const win32::ScopedGdiObject f(CreateFontIndirectW(&layout));
  const win32::ScopedSelectObject selected(measure.get(), f.get());
  std::u16string sample;
  for (int i = 0; i < 7; ++i) sample += u"\u00D6y\n";
  RECT box{0, 0, 2000, 2000};
  DrawTextW(measure.get(), sample.c_str(), static_cast<int>(sample.size()), &box, DT_CALCRECT);
  const int u = box.right / 7, h = box.bottom / 7;
  ASSERT_GT(u, 0);
  const int gap = h / 4, bar = h / 2, top = 20, bottom = 20 + 6 * h + h / 2, right = 298 / u * u;

  CDrawText frame(RECT{10, top, 298, bottom}, font, 0, 0, "", 1);
  Surface s(320, bottom + 40);
  s.Paint(frame);
  for (int i = 0; i < 6; ++i) {
    const int y0 = top + gap + i * h + gap;
    EXPECT_FALSE(s.Black(100, y0 - 1)) << "above bar " << i;
    EXPECT_TRUE(s.Black(100, y0)) << "bar " << i;
    EXPECT_TRUE(s.Black(100, y0 + bar - 1)) << "bar " << i;
    EXPECT_FALSE(s.Black(100, y0 + bar)) << "below bar " << i;
    const int end = right - (i % 2 ? 4 * u : 0);
    EXPECT_TRUE(s.Black(end, y0)) << "end of bar " << i;
    EXPECT_FALSE(s.Black(end + 1, y0)) << "end of bar " << i;
  }
  EXPECT_FALSE(s.Black(100, top + gap + 6 * h + gap)) << "no bar that would pass the bottom";
}

TEST_F(TextObjectTest, ColouredTextOnATwoColourSurfaceIsGrey) {
  // The black pixels of a text painted in `colour` onto a white one-bit section.
  auto blackPixels = [](COLORREF colour) {
    constexpr int w = 240, h = 60, stride = (w + 31) / 32 * 4;
    struct {
      BITMAPINFOHEADER header;
      RGBQUAD colours[2];
    } info{{sizeof(BITMAPINFOHEADER), w, -h, 1, 1, BI_RGB, 0, 0, 0, 0, 0}, {{0, 0, 0, 0}, {255, 255, 255, 0}}};
    const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
    void* bits = nullptr;
    const win32::ScopedGdiObject section(
        CreateDIBSection(dc.get(), reinterpret_cast<const BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0));
    const win32::ScopedSelectObject selected(dc.get(), section.get());
    PatBlt(dc.get(), 0, 0, w, h, WHITENESS);
    CDrawText t(RECT{0, 0, w, h}, Font(14), colour, 0, "MMMM WWWW", 0);
    CDC wrapper;
    wrapper.Attach(dc.get());
    t.Paint(&wrapper);
    wrapper.Detach();
    GdiFlush();
    int black = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (!(static_cast<const BYTE*>(bits)[y * stride + x / 8] & (0x80 >> (x % 8)))) ++black;
    return black;
  };
  const int black = blackPixels(RGB(0, 0, 0));
  ASSERT_GT(black, 200);
  // A mid grey covers about half of the text's pixels, light yellow a few, white none.
  const int grey = blackPixels(RGB(128, 128, 128));
  EXPECT_GT(grey, black * 4 / 10);
  EXPECT_LT(grey, black * 6 / 10);
  const int yellow = blackPixels(RGB(255, 255, 0));
  EXPECT_GT(yellow, 0) << "a light text stays visible";
  EXPECT_LT(yellow, black * 2 / 10);
  EXPECT_EQ(blackPixels(RGB(255, 255, 255)), 0);

  // A surface of many colours shows the text in its own colour.
  Surface s(240, 60);
  CDrawText t(RECT{0, 0, 240, 60}, Font(14), RGB(128, 128, 128), 0, "MMMM WWWW", 0);
  s.Paint(t);
  GdiFlush();
  int inColour = 0, inBlack = 0;
  for (int i = 0; i < 240 * 60; ++i) {
    const DWORD p = static_cast<const DWORD*>(s.bits)[i] & 0xFFFFFF;
    inColour += p == 0x808080;
    inBlack += p == 0;
  }
  EXPECT_GT(inColour, black / 2);
  EXPECT_EQ(inBlack, 0);
}

TEST_F(TextObjectTest, StampWithAPicture) {
  const std::string png = testing_support::ScratchPath("stamp.png");
  testing_support::RunPython("from PIL import Image\nImage.new('RGB', (40, 20), (255, 0, 0)).save('" + png + "')\n");
  // Placed without a width: as wide as the picture, and taller by its height.
  CDrawText stamp(RECT{10, 10, 10, 40}, Font(4), 0, 0, "OK", 3, nullptr, 0, win32::Utf8ToUtf16(png).c_str());
  std::filesystem::remove(png);
  EXPECT_EQ(stamp.shape, static_cast<UINT>(CDrawText::stamp));
  EXPECT_EQ(stamp.position.right, 50);
  EXPECT_EQ(stamp.position.bottom, 60);
  Surface s(80, 80);
  s.Paint(stamp);
  GdiFlush();
  auto colour = [&s](int x, int y) { return static_cast<const DWORD*>(s.bits)[y * 80 + x] & 0xFFFFFF; };
  // Below the caption line (11 x 5 / 4 = 13 rows) the picture keeps its aspect ratio: 37 rows
  // leave room for 40 x 20 at factor 1.
  EXPECT_EQ(colour(30, 35), 0xFF0000u);
  EXPECT_EQ(colour(30, 22), 0xFFFFFFu) << "the caption's line stays clear of the picture";
  EXPECT_EQ(colour(30, 45), 0xFFFFFFu) << "below the picture";

  CDrawText missing(RECT{10, 10, 60, 40}, Font(4), 0, 0, "", 3, nullptr, 0, u"/no/such/picture.png");
  EXPECT_EQ(missing.position.bottom, 40) << "an unreadable picture is left out";
  Surface t(80, 80);
  t.Paint(missing);
  EXPECT_TRUE(t.Black(10, 10) || t.Black(11, 10)) << "the dotted frame of a stamp without a picture";
}

TEST_F(TextObjectTest, FieldListRecordsWhileRenderingForTheServer) {
  CFaxDoc doc;
  doc.m_bAutoDelete = FALSE;
  CFaxView view;
  doc.AddView(&view);
  view.zoomPercent = 200;
  auto* field = new CDrawText(RECT{100, 50, 10, 20}, Font(10), RGB(9, 8, 7), CDrawText::alignRight, "Date", 2,
                              "DATE_SHORT", 22);
  doc.AddObject(field);
  auto* frame = new CDrawText(RECT{0, 100, 300, 300}, Font(12), 0, 0, "", 1);
  doc.AddObject(frame);
  auto* plain = new CDrawText(RECT{0, 400, 300, 450}, Font(12), 0, 0, "not exported", 0);
  doc.AddObject(plain);

  const std::string path = testing_support::ScratchPath("fields.fpi");
  {
    CFile file(win32::Utf8ToUtf16(path).c_str(), CFile::modeCreate | CFile::modeWrite);
    CArchive ar(&file, CArchive::store);
    view.fieldArchive = &ar;
    Surface s(700, 1000);
    CDC wrapper;
    wrapper.Attach(s.dc.get());
    doc.Draw(&wrapper, nullptr);
    wrapper.Detach();
    view.fieldArchive = nullptr;
    ar.Close();
    EXPECT_FALSE(s.Black(150, 250)) << "frames are not painted while exporting";
  }
  std::vector<CvlFieldRecord> records;
  ASSERT_TRUE(cvl_ReadFieldList(path.c_str(), records));
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, 7);
  EXPECT_STREQ(records[0].fieldName, "DATE_SHORT");
  EXPECT_EQ(records[0].left, 20);
  EXPECT_EQ(records[0].right, 200) << "the normalised rectangle at the rendering's scale";
  EXPECT_EQ(records[1].kind, 5);
  EXPECT_EQ(records[1].font.lfHeight, -12) << "the font as stored";
  const std::string decoded = testing_support::RunPython(R"(
import struct
b = open(')" + path + R"(', 'rb').read()
print(len(b))
for o in range(0, len(b), 108):
    mark, kind, l, t, r, bot = struct.unpack_from('<HH4i', b, o)
    name = b[o + 20:o + 40].rstrip(b'\0').decode()
    colour, flags, height = struct.unpack_from('<IIi', b, o + 40)
    face = b[o + 48 + 28:o + 48 + 60].split(b'\0')[0].decode()
    print(mark, kind, l, t, r, bot, name, hex(colour), flags, height, face)
)");
  EXPECT_EQ(decoded,
            "216\n"
            "1 7 20 40 200 100 DATE_SHORT 0x70809 2 -10 Courier New\n"
            "1 5 0 200 600 600  0x0 0 -12 Courier New\n");
  std::filesystem::remove(path);

  // Without the archive a field paints its place-holder text (right-aligned here).
  Surface s(700, 200);
  view.zoomPercent = 100;
  field->SetPosition(RECT{0, 0, 600, 100});
  s.Paint(*field);
  GdiFlush();
  bool inked = false;
  for (int x = 0; x < 700 && !inked; ++x)
    for (int y = 0; y < 30 && !inked; ++y) inked = !((static_cast<const DWORD*>(s.bits)[y * 700 + x] & 0xFFFFFF) == 0xFFFFFF);
  EXPECT_TRUE(inked);
}

TEST_F(TextObjectTest, ArchiveRecord) {
  CDrawText t(RECT{1, 2, 300, 40}, Font(10), RGB(1, 2, 3), CDrawText::justify, "Hello world", 2, "FAXTEXT", 40);
  const std::vector<BYTE> bytes = StoreBytes(t);
  const std::string decoded = testing_support::RunPython(R"(
import struct, sys
b = sys.stdin.buffer.read()
shape, = struct.unpack_from('<H', b, 48)
o = 58
name = b[o:o + 20].rstrip(b'\0').decode()
colour, flags = struct.unpack_from('<II', b, o + 20)
height, = struct.unpack_from('<i', b, o + 28)
n, = struct.unpack_from('<I', b, o + 88)
print(len(b), shape, name, hex(colour), hex(flags), height, n, b[o + 92:o + 92 + n + 1])
)",
                                                                 std::string(bytes.begin(), bytes.end()));
  const std::string text = t.text;
  EXPECT_EQ(decoded, "188 7 FAXTEXT 0x30201 0x10000000 -10 " + std::to_string(text.size()) + " b'" + text + "\\x00'\n");

  CDrawText back;
  ASSERT_EQ(LoadCause(back, bytes), -1);
  EXPECT_EQ(back.text, text);
  EXPECT_STREQ(back.fieldName, "FAXTEXT");
  EXPECT_EQ(back.shape, static_cast<UINT>(CDrawText::placeHolder));
  EXPECT_EQ(Entries(back), Entries(t)) << "the words are split again after reading";

  CDrawText target;
  std::vector<BYTE> huge = bytes;
  huge[58 + 88 + 3] = 0x40;  // a length of a gigabyte
  EXPECT_EQ(LoadCause(target, huge), CArchiveException::badIndex);
  EXPECT_EQ(LoadCause(target, {bytes.begin(), bytes.end() - 2}), CArchiveException::endOfFile);
}

}  // namespace

namespace {

// A stationery page of every object family painted at 50 percent, saved as PNG for a look and
// judged by Pillow at a few points.
TEST_F(TextObjectTest, StationeryPageAtHalfZoom) {
  CFaxDoc doc;
  doc.m_bAutoDelete = FALSE;
  CFaxView view;
  doc.AddView(&view);
  view.zoomPercent = 50;
  LOGFONTA font = Font(14);
  std::strcpy(font.lfFaceName, "Arial");
  auto add = [&doc](CFaxObj* o) { doc.AddObject(o); };
  add(new CDrawRect(RECT{40, 40, 760, 120}, TRUE, RGB(0, 0, 0), 4, TRUE, RGB(220, 220, 255), 4));
  add(new CDrawText(RECT{60, 50, 740, 110}, font, RGB(0, 0, 128), CDrawText::alignCentre, "Fax cover page", 0));
  add(new CDrawRect(RECT{40, 160, 300, 300}, TRUE, RGB(0, 0, 0), 2, TRUE, RGB(255, 0, 0), 2));  // ellipse
  auto* arrow = new CDrawRect(RECT{340, 230, 560, 230});
  arrow->shape = CDrawRect::arrow;
  arrow->pen.lopnWidth = {4, 4};
  arrow->pen.lopnColor = arrow->brush.lbColor = RGB(0, 0, 0);
  add(arrow);
  auto* poly = new CDrawPoly(RECT{0, 0, 0, 0});
  add(poly);
  for (POINT p : {POINT{600, 160}, POINT{760, 200}, POINT{700, 300}, POINT{620, 280}}) poly->AddPoint(p);
  poly->pen.lopnWidth = {3, 3};
  add(new CDrawText(RECT{40, 340, 760, 380}, font, 0, 0, "Recipient", 2, "DBR_NAME", 40));
  add(new CDrawText(RECT{40, 400, 760, 600}, font, 0, 0, "", 1));
  add(new CDrawText(RECT{40, 620, 760, 760}, font, 0, CDrawText::justify,
                    "Please find the documents attached. Call us when anything is missing or unclear.", 0));

  const int w = 400, h = 400;
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  const win32::ScopedDC dc(CreateCompatibleDC(nullptr));
  const win32::ScopedGdiObject surface(CreateDIBSection(dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  ASSERT_NE(bits, nullptr);
  {
    const win32::ScopedSelectObject selected(dc.get(), surface.get());
    PatBlt(dc.get(), 0, 0, w, h, WHITENESS);
    CDC wrapper;
    wrapper.Attach(dc.get());
    doc.Draw(&wrapper, &view);
    wrapper.Detach();
    GdiFlush();
  }
  std::vector<BYTE> block(sizeof(BITMAPINFOHEADER) + static_cast<size_t>(w) * h * 4);
  std::memcpy(block.data(), &info.bmiHeader, sizeof(BITMAPINFOHEADER));
  std::memcpy(block.data() + sizeof(BITMAPINFOHEADER), bits, static_cast<size_t>(w) * h * 4);
  const std::string bmp = testing_support::WriteDibFile(block.data(), "stationery-page");
  const std::string png = testing_support::ScratchPath("stationery-page.png");
  const std::string judged = testing_support::RunPython(R"(
from PIL import Image
im = Image.open(')" + bmp + R"(').convert('RGB')
im.save(')" + png + R"(')
ink = lambda box: sum(1 for p in im.crop(box).getdata() if p != (255, 255, 255))
print(im.getpixel((85, 115)), im.getpixel((25, 40)), im.getpixel((170, 115)), im.getpixel((335, 115)))
print(ink((30, 25, 370, 55)) > 50, ink((20, 170, 380, 190)) > 50, ink((20, 310, 380, 380)) > 200)
)");
  std::filesystem::remove(bmp);
  // Ellipse centre red, the frame's fill, the arrow's shaft black, inside the polygon white;
  // the title, the field's place-holder and the justified text all put ink on the page.
  EXPECT_EQ(judged, "(255, 0, 0) (220, 220, 255) (0, 0, 0) (255, 255, 255)\nTrue True True\n") << png;
}

}  // namespace
