// The text-to-fax renderer with synthetic fonts and logos: pages decoded by libtiff (PIL), netpbm
// and our readers carry glyph ink exactly in the computed cells; layout rules; telex; page caps.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "fax_test_util.h"
#include "richcvl/convert_setup.h"
#include "richcvl/dcx_file.h"
#include "richcvl/fax_convert.h"
#include "richcvl/nff_file.h"
#include "richcvl/text_fax.h"
#include "text_fax_fixtures.h"
#include "text_fax_internal.h"

namespace {

using text_fax_test::ExpectLines;
using text_fax_test::FontHeight;
using text_fax_test::ReadCells;

// The data files of this process, written and loaded once (fonts stay loaded).
const std::string& DataDir() {
  // The static initializer runs once per process, on the first call; the language makes later and
  // concurrent callers wait for that one result. A failure at any step yields an empty string,
  // which SetUp turns into a failed assertion.
  static const std::string dir = [] {
    std::string t = (std::filesystem::temp_directory_path() / "textfax-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so it needs the string's own writable
    // buffer. From here on t holds the real directory name, which the remover and the data
    // directory setting rely on.
    if (!mkdtemp(t.data())) return std::string();
    // A static object, so the directory outlives the tests and goes at process exit, also when
    // loading the fonts fails below. The error_code overload keeps remove_all from throwing out of
    // a destructor.
    static struct Remover {
      std::string path;
      ~Remover() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
      }
    } remover{t};
    text_fax_test::WriteDataFiles(t);
    cvl_SetTextToFaxDataDir(t.c_str());
    CVL_FILELIST missing;
    // The chain stops at the first non-zero code. The uses taken here are never given back by the
    // fixture, which is why the tests can expect use counts above zero.
    if (cvl_CheckTextToFaxFiles(missing) != 0 || cvl_LoadAnsiFonts() != 0 ||
        cvl_LoadLargeFonts() != 0 || cvl_LoadTelexFont() != 0)
      return std::string();
    return t;
  }();
  return dir;
}

class TextFaxTest : public fax_test::ScratchDir {
 protected:
  // The base set-up comes first because Path builds on its scratch directory. The files are
  // checked again after the directory is set, as some tests below leave a failed check of another
  // directory behind them.
  void SetUp() override {
    ScratchDir::SetUp();
    ASSERT_FALSE(DataDir().empty());
    // Another test may have pointed the renderer elsewhere.
    cvl_SetTextToFaxDataDir(DataDir().c_str());
    CVL_FILELIST missing;
    ASSERT_EQ(cvl_CheckTextToFaxFiles(missing), 0);
  }
  // Writes the text into the scratch directory and returns its path. Calling it again with the
  // same name, as the loops below do, replaces the source of the previous case.
  std::string Text(const std::string& name, const std::string& text) {
    fax_test::WriteFile(Path(name), text);
    return Path(name);
  }
};

// A page of fax width without ink. In these bitmaps a set bit is white and a cleared bit is black,
// with the leftmost pixel in the highest bit of each byte.
FaxPageBitmap WhitePage(int rows) {
  FaxPageBitmap p;
  p.Reset(1728, rows);
  return p;
}

// The first three members are arguments of the conversion. The rest is what must come out: the
// font name, its cell width, the top left corner of the first cell and the height of the page.
struct GlyphCase {
  int kind, layout, format;
  const char* cut;
  int width, x0, y0, rows;
};

// Ink exactly where the cells put it, judged by libtiff (through PIL) for TIFF, netpbm's
// g3topbm for the NFF page data and pcxtoppm for the DCX page.
TEST_F(TextFaxTest, GlyphInkAtComputedCells) {
  const std::vector<std::string> lines = {"Hello, World!", "xyz {~} 0123"};
  const std::string src = Text("t.txt", lines[0] + "\r\n" + lines[1]);
  // The rows column shows where a page ends with its text: two lines of 34 from row 34 end at 34 +
  // 2 * 34 = 102, two of 60 from row 60 at 180. The plain layout and the DCX target keep all 2304
  // rows.
  const GlyphCase cases[] = {
      {CVL_TEXT_ANSI, CVL_TEXTFAX_PLAIN, CVL_FRM_TG4, "18a", 18, 90, 68, 2304},
      {CVL_TEXT_OEM, CVL_TEXTFAX_PLAIN, CVL_FRM_TG3, "18", 18, 90, 68, 2304},
      {CVL_TEXT_ANSI, CVL_TEXTFAX_SMALL, CVL_FRM_TG3, "18a", 18, 54, 34, 102},
      {CVL_TEXT_ANSI, CVL_TEXTFAX_SMALL, CVL_FRM_FG3, "18a", 18, 54, 34, 102},
      {CVL_TEXT_OEM, CVL_TEXTFAX_LARGE, CVL_FRM_FG3, "32a", 32, 96, 60, 180},
      {CVL_TEXT_OEM, CVL_TEXTFAX_LARGE, CVL_FRM_DCX, "32a", 32, 96, 60, 2304},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.cut) + " layout " + std::to_string(c.layout) + " format " +
                 std::to_string(c.format));
    const std::string out = Path("out" + std::to_string(c.format));
    ASSERT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), c.kind, c.format, c.layout), 0);
    // The expected lines are drawn on a full page, which is then cut to the case's height. Height
    // and bits have to shrink together, since the comparison at the end covers the whole bitmap.
    FaxPageBitmap expected = WhitePage(2304);
    ExpectLines(expected, c.cut, c.width, c.x0, c.y0, lines);
    expected.height = c.rows;
    expected.bits.resize(expected.Stride() * c.rows);
    FaxPageBitmap got;
    if (c.format == CVL_FRM_TG3 || c.format == CVL_FRM_TG4) {
      const auto pages = fax_test::PilPages(out);
      ASSERT_EQ(pages.size(), 1u);
      got = pages[0];
    } else if (c.format == CVL_FRM_FG3) {
      // Without the tool the test ends at this case; the TIFF cases stand earlier in the table, so
      // they have been judged by then.
      if (!fax_test::HaveTool("g3topbm", "netpbm")) return;
      FaxNffReader nff;
      ASSERT_EQ(cvl_OpenReaderOnFile(nff, out), 0);
      ASSERT_EQ(nff.PageCount(), 1);
      const auto& b = nff.Bytes();
      EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "FX");
      EXPECT_EQ(win32::GetLe16(b.data() + 2), 200);
      EXPECT_EQ(win32::GetLe16(b.data() + 4), 3);
      EXPECT_EQ(b[6], 2);
      const NffPageRecord rec = nff.Record(0);
      EXPECT_EQ(rec.width, 1728);
      EXPECT_EQ(rec.height, c.rows);
      // The page data starts behind a table with room for 200 records even when there is one page:
      // 54 header bytes + 200 * 56 = 11254.
      EXPECT_EQ(rec.offset, 11254u);
      fax_test::WriteFile(Path("p.g3"), std::string(b.begin() + rec.offset,
                                                    b.begin() + rec.offset + rec.length));
      ASSERT_TRUE(fax_test::FromPbm(fax_test::Run("g3topbm " + Path("p.g3")), got));
    } else {
      if (!fax_test::HaveTool("pcxtoppm", "netpbm")) return;
      const std::string bytes = fax_test::ReadFile(out);
      // Guards the header read and the substr below, which would throw if the file were shorter
      // than 4096 bytes.
      ASSERT_GT(bytes.size(), 4096u);
      // The first table entry, at byte 4, points right behind the table: 4 + (1022 pages + closing
      // 0) * 4 = 4096. With a single page, everything from there to the end of the file is one PCX
      // picture.
      EXPECT_EQ(win32::GetLe32(reinterpret_cast<const std::uint8_t*>(bytes.data()) + 4), 4096u);
      fax_test::WriteFile(Path("p.pcx"), bytes.substr(4096));
      const std::string ppm = fax_test::Run("pcxtoppm " + Path("p.pcx"));
      const std::string head = "P6\n1728 2304\n255\n";
      // The exact header fixes both the page size and where the samples begin, which the pixel
      // index below depends on.
      ASSERT_EQ(ppm.substr(0, head.size()), head);
      got = WhitePage(2304);
      // Turns three bytes per pixel back into one bit, looking at the first sample alone, which is
      // enough for black and white. A black pixel at x = 10 clears bit 0x80 >> 2 = 0x20 of byte 1
      // in its row.
      for (int y = 0; y < 2304; ++y)
        for (int x = 0; x < 1728; ++x)
          if (ppm[head.size() + 3 * (static_cast<std::size_t>(y) * 1728 + x)] == 0)
            got.Row(y)[x >> 3] &= static_cast<std::uint8_t>(~(0x80u >> (x & 7)));
    }
    EXPECT_EQ(got, expected);
  }
}

// The text layout of the -2 preset (85 cells of 18 x 34 per line, 65 lines from (54, 34)).
TEST_F(TextFaxTest, TextLayoutRules) {
  // One line more than the 65 a page holds. Its last line end opens no further page, so the result
  // is 65 lines and then one.
  std::string sixtySix;
  for (int n = 0; n < 66; ++n) sixtySix += "L\n";
  std::vector<std::string> sixtyFive(65, "L");
  const std::string x = std::string(85, 'x');
  // The expectation is a list of pages, each a list of lines. For the 300 characters, the first
  // token of 250 fills 85 + 85 + 80 cells; the remaining 50 are a token of their own and do not
  // fit behind the 80, so they start a fourth line.
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::vector<std::string>> pages;
  } cases[] = {
      {"marker moves to the next area, on one area a new page", "abc <:>def ghi",
       {{"abc"}, {"def ghi"}}},
      {"a token is cut after 250 characters", std::string(300, 'x'),
       {{x, x, std::string(80, 'x'), std::string(50, 'x')}}},
      {"a long word continues on the next line", "ab " + std::string(100, 'y'),
       {{"ab", std::string(85, 'y'), std::string(15, 'y')}}},
      {"a word that fills the line drops its blank", x + " y", {{x, "y"}}},
      {"the blank fits behind a shorter word", std::string(84, 'x') + " yy",
       {{std::string(84, 'x'), "yy"}}},
      {"form feed starts a page", "a\fb", {{"a"}, {"b"}}},
      {"line ends CR LF, LF, CR", "a\r\nb\nc\rd", {{"a", "b", "c", "d"}}},
      {"a tab is four blanks", "a\tb", {{"a    b"}}},
      {"empty text gives one white page", "", {{}}},
      {"a full page pushes the next line over", sixtySix, {sixtyFive, {"L"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string src = Text("l.txt", c.text), out = Path("l.tif");
    ASSERT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4, CVL_TEXTFAX_SMALL), 0);
    const auto pages = text_fax_test::DecodePages(out, CVL_MSK_TG4);
    ASSERT_EQ(pages.size(), c.pages.size());
    // Reads one line beyond the expected ones, so that surplus text shows up as a difference; the
    // empty string added to the expectation stands for that line. A full page has no 66th line to
    // read, hence the limit of 65 on both sides.
    for (std::size_t p = 0; p < pages.size(); ++p) {
      std::vector<std::string> got;
      for (std::size_t l = 0; l <= c.pages[p].size() && l < 65; ++l)
        got.push_back(ReadCells(pages[p], "18a", 18, 54, 34 + 34 * static_cast<int>(l), 85));
      std::vector<std::string> want = c.pages[p];
      if (want.size() < 65) want.push_back("");
      EXPECT_EQ(got, want) << "page " << p;
    }
  }
}

// Telex: 70 columns with the last one overwritten, CR, LF, ESC ... ESC skipped, an unclosed ESC
// ending the text, and the margin strip at bytes 4 and 204 of every row.
TEST_F(TextFaxTest, TelexLayout) {
  // X lands in the 70th column and Y and Z overwrite it. The literal is split before "cd" because
  // the hex escape would otherwise take in those two letters as digits.
  const std::string text = std::string(69, 'A') + "XYZ\r\nab\x1bhidden\x1b" "cd\nq\x1bnever closed\nlost";
  const std::string src = Text("t.tlx", text), out = Path("t.tif");
  ASSERT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_TELEX, CVL_FRM_TG4, 0), 0);
  const auto pages = text_fax_test::DecodePages(out, CVL_MSK_TG4);
  ASSERT_EQ(pages.size(), 1u);
  const FaxPageBitmap& p = pages[0];
  EXPECT_EQ(ReadCells(p, "tlx18", 18, 180, 68, 70), std::string(69, 'A') + "Z");
  EXPECT_EQ(ReadCells(p, "tlx18", 18, 180, 102, 70), "abcd");
  // The line feed before the q came without a carriage return, so the column stays at 4, behind
  // "abcd".
  EXPECT_EQ(ReadCells(p, "tlx18", 18, 180, 136, 70), "    q");
  EXPECT_EQ(ReadCells(p, "tlx18", 18, 180, 170, 70), "");
  // The strip repeats every 624 rows. Rows 623 and 624 sit on either side of the seam, and 2303 is
  // the last row of the page, row 2303 - 3 * 624 = 431 of the pattern.
  for (int y : {0, 623, 624, 2303})
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(p.Row(y)[4 + k], text_fax_test::StripByte(y % 624, k)) << y;
      EXPECT_EQ(p.Row(y)[204 + k], text_fax_test::StripByte(y % 624, k)) << y;
    }
  // 1728 / 18 cells: the line starting at 180 holds its 70 columns inside the page.
  EXPECT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_TELEX, CVL_FRM_BMP, 0), CVL_ERR_TARGET);
}

// FG3/FG4 stop at 200 pages and DCX at 1022 (its table keeps the closing 0); the file stays
// valid and the truncation is reported.
TEST_F(TextFaxTest, PageCaps) {
  // A text of form feeds alone gives one blank page per feed, as nothing follows the last one. So
  // 200 feeds fill the table exactly and still return 0, while 230 reach the cap.
  struct Case {
    int format;
    std::uint32_t mask;
    int feeds, pages, rc;
  } cases[] = {
      {CVL_FRM_FG3, CVL_MSK_FG3, 200, 200, 0},
      {CVL_FRM_FG3, CVL_MSK_FG3, 230, 200, CVL_ERR_TOO_MANY_PAGES},
      {CVL_FRM_FG4, CVL_MSK_FG4, 230, 200, CVL_ERR_TOO_MANY_PAGES},
      {CVL_FRM_DCX, CVL_MSK_DCX, 1030, 1022, CVL_ERR_TOO_MANY_PAGES},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string src = Text("f.txt", std::string(c.feeds, '\f')), out = Path("f.out");
    // The code is checked without stopping the test, because the file has to be readable even when
    // the conversion reports too many pages.
    EXPECT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_ANSI, c.format, CVL_TEXTFAX_LARGE), c.rc);
    FaxFileReader r;
    ASSERT_EQ(r.Open(out, c.mask), 0);
    EXPECT_EQ(r.PageCount(), c.pages);
    if (c.format == CVL_FRM_FG4) {
      const auto b = fax_test::ReadBytes(out);
      EXPECT_EQ(std::string(b.begin(), b.begin() + 2), "F4");
      EXPECT_EQ(win32::GetLe16(b.data() + 4), 256);
      EXPECT_EQ(b[6], 1);
      EXPECT_EQ(win32::GetLe16(b.data() + 8), 200);
      // The record of page 200 starts at 54 + 56 * 199 = 11198, the last place in the table, so
      // these reads show that the table is filled up to its end.
      EXPECT_EQ(win32::GetLe32(b.data() + 54 + 56 * 199 + 48), 9240u);
      EXPECT_EQ(win32::GetLe32(b.data() + 54 + 56 * 199 + 52), 13200u);
    }
    // Decoding the table is not enough: the last page kept must have its data in the file as well.
    FaxCodedPage last;
    EXPECT_EQ(r.ReadPage(c.pages - 1, last), 0);
  }
}

// An old logo: background, two text areas (the marker jumps between them), the page number and
// page total place-holders and a caller's value broken over two lines.
TEST_F(TextFaxTest, OldLogoFieldsAreasAndBackground) {
  using text_fax_test::LogoArea;
  using text_fax_test::LogoField;
  // Black on the left edge, the top edge and the bottom right corner. The three points probed
  // further down lie in one of these parts each, and the fields stay clear of all of them.
  auto frame = [](int x, int y) { return x < 8 || y < 4 || (x > 1600 && y > 2200); };
  // Name, cell width, columns, lines and top left corner. NAME has two lines of 10 cells; at cell
  // width 16 a line is 30 rows high, so its second line is read at 10 + 30 = 40.
  const std::vector<LogoField> fields = {
      {"PAGENUMBER", 18, 3, 1, 1400, 10}, {"PAGES", 20, 3, 1, 1500, 10},
      {"NAME", 16, 10, 2, 100, 10},       {"UNSET", 18, 10, 1, 100, 300},
  };
  // Both areas hold 10 cells by 2 lines: 10 * 18 by 2 * 34, and 10 * 20 by 2 * 38. The flag on the
  // second one selects the "20fa" font, where the field of the same width uses "20a".
  const std::vector<LogoArea> areas = {{54, 400, 54 + 180, 400 + 68, 18},
                                       {600, 1000, 600 + 200, 1000 + 76, 20, true}};
  const std::string logo = Path("l.lgo");
  fax_test::WriteFile(logo, text_fax_test::MakeLogo(3, fields, areas, 0, 0, 1728, 2304, frame));
  // The first pair with a field's name wins, so "second" must not appear. A pair without a field
  // is ignored, and the field UNSET, which has no pair, stays blank.
  const FaxLogoPair pairs[] = {{"OTHER", "x"}, {"NAME", "Jane Q Public"}, {"NAME", "second"}};
  FaxLogoRequest req;
  req.path = logo.c_str();
  req.pairs = pairs;
  req.pairCount = 3;
  // The form feed ends the page although the second area is in use, and the next page begins in
  // the first area again.
  const std::string src = Text("l.txt", "one <:>two three\fnext"), out = Path("l.tif");
  ASSERT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_ANSI, CVL_FRM_TG3, 0, &req), 0);
  const auto pages = fax_test::PilPages(out);
  ASSERT_EQ(pages.size(), 2u);
  for (int n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const FaxPageBitmap& p = pages[n];
    EXPECT_EQ(ReadCells(p, "18a", 18, 1400, 10, 3), "  " + std::to_string(n + 1));
    // The total already stands on page 1, so the number of pages has to be known before that page
    // is finished. Both numbers are set to the right in their three cells.
    EXPECT_EQ(ReadCells(p, "20a", 20, 1500, 10, 3), "  2");
    // The 13 characters of the value do not fit into 10 cells, so it breaks at the last blank that
    // does.
    EXPECT_EQ(ReadCells(p, "16a", 16, 100, 10, 10), "Jane Q");
    EXPECT_EQ(ReadCells(p, "16a", 16, 100, 40, 10), "Public");
    EXPECT_EQ(ReadCells(p, "18a", 18, 100, 300, 10), "");
    for (auto [x, y] : {std::pair{0, 1000}, {1000, 0}, {1700, 2300}})
      EXPECT_FALSE(p.Row(y)[x >> 3] & (0x80u >> (x & 7))) << x << "," << y;
  }
  EXPECT_EQ(ReadCells(pages[0], "18a", 18, 54, 400, 10), "one");
  EXPECT_EQ(ReadCells(pages[0], "20fa", 20, 600, 1000, 10), "two three");
  EXPECT_EQ(ReadCells(pages[1], "18a", 18, 54, 400, 10), "next");
}

// A picture place-holder: a BMP scaled by one factor into its box (4 cells of 16 x 30 here:
// 8 x 4 pixels by 7.5), top row first whatever the file's row order and palette.
TEST_F(TextFaxTest, LogoPicturePlaceHolder) {
  using text_fax_test::LogoArea;
  using text_fax_test::LogoField;
  auto none = [](int, int) { return false; };
  // The pattern has to change when rows or colours are swapped. Rows 0 and 3 both have ink at 0, 3
  // and 6; the extra pixel at (7, 0) is what tells them apart.
  auto black = [](int x, int y) { return (x + 2 * y) % 3 == 0 || (x == 7 && y == 0); };
  const std::vector<LogoField> fields = {{"LOGO", 16, 4, 1, 500, 200, false, 1}};
  const std::vector<LogoArea> areas = {{54, 400, 400, 500, 18}};
  fax_test::WriteFile(Path("p.lgo"), text_fax_test::MakeLogo(3, fields, areas, 0, 0, 1728, 2304, none));
  const std::string lgo = Path("p.lgo"), src = Text("p.txt", "x");
  // Converts with the picture file as the place-holder's value.
  auto convert = [&](const std::string& bmp) {
    // The pair and the request only hold pointers, here into bmp and the local pair, which live
    // until the conversion returns.
    const FaxLogoPair pair{"LOGO", bmp.c_str()};
    FaxLogoRequest req;
    req.path = lgo.c_str();
    req.pairs = &pair;
    req.pairCount = 1;
    return cvl_TextToFax(src.c_str(), Path("p.tif").c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4, 0, &req);
  };
  // Each variant turns on one of the two file options; both must give the same picture on the
  // page.
  for (int variant = 0; variant < 2; ++variant) {
    SCOPED_TRACE(variant);
    const std::string bmp = Path("p" + std::to_string(variant) + ".bmp");
    fax_test::WriteFile(bmp, text_fax_test::MakeBmp(8, 4, black, variant == 0, variant == 1));
    ASSERT_EQ(convert(bmp), 0);
    const auto pages = text_fax_test::DecodePages(Path("p.tif"), CVL_MSK_TG4);
    ASSERT_EQ(pages.size(), 1u);
    // Exclusive ends of the scaled pixels, rounded down: 7.5, 15, 22.5 and 30 become 7, 15, 22 and
    // 30. The box is 64 x 30, so the height sets the factor, 30 / 4 = 7.5 against 64 / 8 = 8, and
    // the picture is 60 wide.
    const int rowEnds[] = {7, 15, 22, 30}, colEnds[] = {7, 15, 22, 30, 37, 45, 52, 60};
    // The window reaches past the box on all sides, so ink outside the picture fails too,
    // including the four columns of the box that the picture leaves free.
    for (int y = 190; y < 240; ++y)
      for (int x = 490; x < 570; ++x) {
        bool want = false;
        // Inside these bounds the offsets stay below 60 and 30, the last ends in the tables, so
        // both searches stop. For x = 507 the offset 7 is no longer below the first end, which
        // makes it source column 1.
        if (x >= 500 && x < 560 && y >= 200 && y < 230) {
          int sx = 0, sy = 0;
          while (x - 500 >= colEnds[sx]) ++sx;
          while (y - 200 >= rowEnds[sy]) ++sy;
          want = black(sx, sy);
        }
        ASSERT_EQ(!(pages[0].Row(y)[x >> 3] & (0x80u >> (x & 7))), want) << x << "," << y;
      }
  }
  // Only one-bit uncompressed pictures.
  fax_test::WriteFile(Path("c.bmp"), text_fax_test::MakeBmp(8, 4, black, false, false, 4));
  EXPECT_EQ(convert(Path("c.bmp")), 12);
}

TEST_F(TextFaxTest, BadLogosAndArguments) {
  using text_fax_test::LogoArea;
  auto none = [](int, int) { return false; };
  const std::vector<LogoArea> one = {{54, 400, 400, 500, 18}};
  const std::string good = text_fax_test::MakeLogo(3, {}, one, 0, 0, 1728, 250, none);
  // The first two bad files differ from the good one in a single byte, and the good one is
  // converted last, so each refusal comes from that change alone.
  std::string version4 = good, planes2 = good, noAreas = text_fax_test::MakeLogo(3, {}, {}, 0, 0, 1728, 250, none);
  version4[4] = 4;
  planes2[20 + 8] = 2;
  struct Case {
    const char* what;
    std::string bytes;
    int rc;
  } cases[] = {
      {"version 4", version4, CVL_ERR_LOGO_VERSION},
      {"two planes", planes2, CVL_ERR_READ},
      {"cut short", good.substr(0, 40), CVL_ERR_READ},
      {"no text area", noAreas, 12},
      {"good", good, 0},
  };
  const std::string src = Text("b.txt", "text");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fax_test::WriteFile(Path("b.lgo"), c.bytes);
    FaxLogoRequest req;
    const std::string lgo = Path("b.lgo");
    req.path = lgo.c_str();
    EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4, 0, &req), c.rc);
  }
  FaxLogoRequest missing;
  // An empty path in a request counts as a logo that cannot be opened, unlike a call without a
  // request, which converts without a logo.
  missing.path = "";
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), 1, CVL_FRM_TG4, 0, &missing), CVL_ERR_OPEN);
  const std::string nowhere = Path("none.lgo");
  missing.path = nowhere.c_str();
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), 1, CVL_FRM_TG4, 0, &missing), CVL_ERR_OPEN);
  // The kinds in use are 0 to 2 and the layouts 0, -1 and -2, so 3 and -3 are the first values
  // outside. An unsupported target format has a different code.
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), 3, CVL_FRM_TG4, 0), CVL_ERR_NO_MATCH);
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), 1, CVL_FRM_TG4, -3), CVL_ERR_NO_MATCH);
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), 1, CVL_FRM_PCL, 0), CVL_ERR_TARGET);
}

TEST_F(TextFaxTest, FontFilesAndCounts) {
  // Sizes just outside the accepted range, a file cut by 100 bytes at its end, and the largest
  // accepted size, 80 x 100.
  struct Case {
    int width, height;
    std::size_t cut;
    int rc;
  } cases[] = {{81, 34, 0, CVL_ERR_FONT_SIZE}, {15, 34, 0, CVL_ERR_FONT_SIZE},
               {18, 101, 0, CVL_ERR_FONT_SIZE}, {18, 19, 0, CVL_ERR_FONT_SIZE},
               {18, 34, 100, CVL_ERR_READ},     {80, 100, 0, 0}};
  for (const auto& c : cases) {
    text_fax_test::WriteFont(Path("f.fnt"), c.width, c.height, 1);
    if (c.cut) std::filesystem::resize_file(Path("f.fnt"), std::filesystem::file_size(Path("f.fnt")) - c.cut);
    FaxFont font;
    EXPECT_EQ(cvl_LoadFaxFontFile(Path("f.fnt"), font), c.rc) << c.width << "x" << c.height;
  }
  // A second load only counts; the release gives the use back.
  const int before = cvl_TextFaxFontUseCount("18a");
  ASSERT_EQ(cvl_LoadAnsiFonts(), 0);
  EXPECT_EQ(cvl_TextFaxFontUseCount("18a"), before + 1);
  cvl_ReleaseAnsiFonts();
  EXPECT_EQ(cvl_TextFaxFontUseCount("18a"), before);
  // An unknown name gives -1, which keeps it apart from a known font that is not in use.
  EXPECT_EQ(cvl_TextFaxFontUseCount("99"), -1);
  // The large group is shared: another holder's release leaves it to the fixture, which holds it.
  const int large = cvl_TextFaxFontUseCount("48a");
  ASSERT_GT(large, 0);
  ASSERT_EQ(cvl_LoadLargeFonts(), 0);
  cvl_ReleaseLargeFonts();
  EXPECT_EQ(cvl_TextFaxFontUseCount("48a"), large);
  // A data directory without the files lists all 29 of them.
  cvl_SetTextToFaxDataDir(dir_.c_str());
  CVL_FILELIST missing;
  EXPECT_EQ(cvl_CheckTextToFaxFiles(missing), CVL_ERR_FILES_MISSING);
  // The directory is set back before the next assertion, which would leave the test at once if the
  // count were wrong. The two indexes then pin the order of the list.
  cvl_SetTextToFaxDataDir(DataDir().c_str());
  ASSERT_EQ(missing.size(), 29u);
  EXPECT_EQ(std::string(missing[6].path), dir_ + "/kvlu18a.fnt");
  EXPECT_EQ(std::string(missing[28].path), dir_ + "/ph_germ.dat");
}

// Fonts loaded from one data directory are not served once another is set, and a text-to-fax
// set-up that found no files takes nothing, so that its release gives back none of the uses of
// the fonts loaded before.
TEST_F(TextFaxTest, FontsBelongToTheirDataDirectory) {
  const std::string src = Text("t.txt", "Hello\r\n");
  // Taken before the directory changes, to be compared after the set-up and release below.
  const int coders = FaxCoderUseCount();
  const int uses = cvl_TextFaxFontUseCount("18a");
  ASSERT_GT(uses, 0);
  cvl_SetTextToFaxDataDir(dir_.c_str());
  CVL_FILELIST missing;
  EXPECT_EQ(cvl_CheckTextToFaxFiles(missing), CVL_ERR_FILES_MISSING);
  // The font is still loaded, but lookups refuse it while another directory is set.
  EXPECT_EQ(cvl_TextFaxFont("18a"), nullptr);
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("a.tif").c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4,
                          CVL_TEXTFAX_PLAIN, nullptr),
            CVL_ERR_FONT_GROUP);
  EXPECT_TRUE(CVL_InitTextToFax());
  // The release runs with the first directory active again, where its fonts count. If the failed
  // set-up had not been remembered as taking nothing, the use count of "18a" would drop below its
  // earlier value here.
  cvl_SetTextToFaxDataDir(DataDir().c_str());
  ASSERT_EQ(cvl_CheckTextToFaxFiles(missing), 0);
  CVL_ReleaseTextToFax();
  EXPECT_EQ(cvl_TextFaxFontUseCount("18a"), uses);
  EXPECT_GT(cvl_TextFaxFontUseCount("tlx"), 0);
  EXPECT_EQ(FaxCoderUseCount(), coders);
  EXPECT_NE(cvl_TextFaxFont("18a"), nullptr);
  EXPECT_EQ(cvl_TextToFax(src.c_str(), Path("b.tif").c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4,
                          CVL_TEXTFAX_PLAIN, nullptr),
            0);
}

TEST(TextFaxLayout, SetLayoutLimits) {
  // Arguments first, then the expected values in pixels. Zeros give the defaults: with cell 16
  // there are 1728 / 16 - 12 = 96 columns and 76 - 4 = 72 lines. Too small a size is raised to 20
  // cells by 12 lines and the start pulled back to fit: 86 - 20 = 66 and 60 - 12 = 48 for cell 20.
  // Too large a size is cut at the page edge: 96 - 10 = 86 columns.
  struct Case {
    const char* face;
    int cell, left, top, width, height;
    int w, h, leftPx, topPx, widthPx, heightPx;
  } cases[] = {
      {"", 0, 0, 0, 0, 0, 18, 34, 90, 68, 84 * 18, 63 * 34},
      {"Courier New", 16, 0, 0, 0, 0, 16, 30, 80, 60, 96 * 16, 72 * 30},
      {"Arial", 20, 100, 100, 5, 5, 20, 38, 66 * 20, 48 * 38, 20 * 20, 12 * 38},
      {"", 19, 10, 10, 200, 200, 18, 34, 180, 340, 86 * 18, 57 * 34},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CVL_SetTextToFaxLayout(c.face, c.cell, false, c.left, c.top, c.width, c.height, false), c.h);
    const TextFaxPlainLayout l = cvl_TextFaxPlainLayout();
    EXPECT_EQ((std::vector<int>{l.cellWidth, l.lineHeight, l.left, l.top, l.width, l.height}),
              (std::vector<int>{c.w, c.h, c.leftPx, c.topPx, c.widthPx, c.heightPx}))
        << c.face << " " << c.cell;
  }
  // The layout is shared by the whole process, and the other plain layout tests count on the
  // default start at (90, 68).
  CVL_SetTextToFaxLayout("", 0, false, 0, 0, 0, 0, false);
}

// A landscape plain layout draws across a 2304 x 1728 page and turns it into a portrait one: the
// first line (top left, from (90, 68)) ends up along the right edge, read downwards.
TEST_F(TextFaxTest, LandscapePlainLayout) {
  CVL_SetTextToFaxLayout("", 18, false, 0, 0, 0, 0, true);
  const std::string src = Text("w.txt", "Wide"), out = Path("w.tif");
  // The code is kept and the layout reset before the assertion, so a failed conversion does not
  // leave landscape on for later tests.
  const int rc = cvl_TextToFax(src.c_str(), out.c_str(), CVL_TEXT_ANSI, CVL_FRM_TG4, 0);
  CVL_SetTextToFaxLayout("", 0, false, 0, 0, 0, 0, false);
  ASSERT_EQ(rc, 0);
  const auto pages = text_fax_test::DecodePages(out, CVL_MSK_TG4);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 1728);
  EXPECT_EQ(pages[0].height, 2304);
  FaxPageBitmap wide;
  wide.Reset(2304, 1728);
  ExpectLines(wide, "18a", 18, 90, 68, {"Wide"});
  // Source (x, y) lands at (1727 - y, x).
  for (int y = 0; y < 1728; y += 7)
    for (int x = 0; x < 2304; x += 3) {
      // The corner of the first cell, (90, 68), lands at (1727 - 68, 90) = (1659, 90). The steps
      // of 7 and 3 sample the page, which still gives several points in each 18 x 34 cell.
      const bool black = !(wide.Row(y)[x >> 3] & (0x80u >> (x & 7)));
      const int tx = 1727 - y, ty = x;
      ASSERT_EQ(black, !(pages[0].Row(ty)[tx >> 3] & (0x80u >> (tx & 7)))) << x << "," << y;
    }
}

// Conversions on eight threads at once give the same files as one after another.
TEST_F(TextFaxTest, ParallelConversionsMatchSequential) {
  // Mixes the three kinds, the three layouts and five formats, so that jobs with different fonts
  // and coders overlap.
  struct Job {
    int kind, layout, format;
  } jobs[] = {{1, 0, CVL_FRM_TG4}, {0, -1, CVL_FRM_FG3}, {1, -2, CVL_FRM_DCX}, {2, 0, CVL_FRM_TG3},
              {1, -2, CVL_FRM_FG4}, {0, 0, CVL_FRM_TG3}, {2, 0, CVL_FRM_FG3}, {1, -1, CVL_FRM_TG4}};
  std::string text;
  // 120 lines are more than the 65 of the small layout's page, so the jobs with a layout of 0 to
  // -2 for kinds 0 and 1 run over several pages.
  for (int n = 0; n < 120; ++n) text += "line " + std::to_string(n) + " of the parallel text\r\n";
  const std::string src = Text("p.txt", text);
  std::vector<std::string> sequential;
  for (int n = 0; n < 8; ++n) {
    const std::string out = Path("s" + std::to_string(n));
    ASSERT_EQ(cvl_TextToFax(src.c_str(), out.c_str(), jobs[n].kind, jobs[n].format, jobs[n].layout), 0);
    sequential.push_back(fax_test::ReadFile(out));
  }
  // Starts at -1, so a result that was never stored cannot pass as success. Each thread writes its
  // own element, which needs no lock.
  std::vector<int> rc(8, -1);
  std::vector<std::thread> threads;
  // The job number is captured by value because the loop goes on changing n; everything else is
  // captured by reference and stays alive until the joins.
  for (int n = 0; n < 8; ++n)
    threads.emplace_back([&, n] {
      rc[n] = cvl_TextToFax(src.c_str(), Path("p" + std::to_string(n)).c_str(), jobs[n].kind,
                            jobs[n].format, jobs[n].layout);
    });
  // The results and files may be read only after all threads have ended; the checks run on this
  // thread.
  for (auto& t : threads) t.join();
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(rc[n], 0);
    EXPECT_EQ(fax_test::ReadFile(Path("p" + std::to_string(n))), sequential[n]) << n;
  }
}

}  // namespace
