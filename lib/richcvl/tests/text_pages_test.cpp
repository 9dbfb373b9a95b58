// System-font text pages (fixed font metrics, so line breaks are exact), the page-count painting
// from a logo's field list, header stamps and the fine-resolution re-write, judged with libtiff
// (PIL) and our readers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "fax_test_util.h"
#include "richcvl/fax_convert.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_pages.h"
#include "text_fax_fixtures.h"
#include "win32/gdi_text.h"

namespace {

bool Black(const FaxPageBitmap& p, int x, int y) { return !(p.Row(y)[x >> 3] & (0x80u >> (x & 7))); }

// Ink bounding box; right/bottom exclusive, all zero for a white page.
struct Box {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const Box&) const = default;
};
Box InkBox(const FaxPageBitmap& p, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
  if (x1 < 0) x1 = p.width;
  if (y1 < 0) y1 = p.height;
  Box b{x1, y1, 0, 0};
  bool any = false;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (Black(p, x, y)) {
        any = true;
        b = {std::min(b.left, x), std::min(b.top, y), std::max(b.right, x + 1), std::max(b.bottom, y + 1)};
      }
  return any ? b : Box{};
}

// Text lines with ink: the 30-row cells of the fixed-metrics 11-point font from row 185, looked
// at between cap height and baseline (descenders of the real face reach into the next cell).
int InkLines(const FaxPageBitmap& p) {
  int lines = 0;
  for (int l = 0; 185 + (l + 1) * 30 <= p.height; ++l)
    if (InkBox(p, 0, 185 + l * 30 + 8, p.width, 185 + l * 30 + 22).right) lines = l + 1;
  return lines;
}

class TextPagesTest : public fax_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    previous_ = SetFixedFontMetrics(true);
  }
  void TearDown() override {
    SetFixedFontMetrics(previous_);
    ScratchDir::TearDown();
  }
  static std::vector<FaxPageBitmap> Render(const std::string& text) {
    std::vector<FaxPageBitmap> pages;
    EXPECT_EQ(cvl_RenderText(text, 200, [&](const FaxPageBitmap& p) {
                pages.push_back(p);
                return 0;
              }),
              0);
    return pages;
  }
  // A multi-page TIFF of white pages in one coding.
  void WriteFax(const std::string& path, int pages, unsigned coding, int rows) {
    FaxTiffWriter w;
    ASSERT_EQ(w.Open(path), 0);
    for (int n = 0; n < pages; ++n) {
      FaxPageBitmap p;
      p.Reset(1728, rows);
      FaxCodedPage c;
      c.coding = static_cast<std::uint16_t>(coding);
      c.width = 1728;
      c.height = rows;
      c.resolution = cvl_IsNormalCoding(coding) ? 100 : 200;
      ASSERT_EQ(cvl_EncodeFaxPage(p, coding, c.data), 0);
      ASSERT_EQ(w.AppendPage(c), 0);
    }
    ASSERT_EQ(w.Close(), 0);
  }
  bool previous_ = false;
};

TEST_F(TextPagesTest, PagesWrapAndBreak) {
  std::string hundred;
  for (int n = 0; n < 100; ++n) hundred += "line " + std::to_string(n) + "\r\n";
  struct Case {
    const char* what;
    std::string text;
    std::vector<int> lines;  // text lines with ink, per page
  } cases[] = {
      {"64 lines fill a page", hundred, {64, 36}},
      {"a form feed starts a page", "first\fsecond\nthird", {1, 2}},
      {"a closing form feed makes no page", "only\f", {1}},
      {"3000 characters without blanks become words of 80", std::string(3000, 'w'), {38}},
      {"an empty text is one white page", "", {0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto pages = Render(c.text);
    ASSERT_EQ(pages.size(), c.lines.size());
    for (std::size_t n = 0; n < pages.size(); ++n) {
      EXPECT_EQ(pages[n].width, 1728);
      EXPECT_EQ(pages[n].height, 2304);
      EXPECT_EQ(InkLines(pages[n]), c.lines[n]) << "page " << n;
      // Ink only inside the text rectangle (180..1548, 185..2129).
      const Box b = InkBox(pages[n]);
      if (c.lines[n]) {
        EXPECT_GE(b.left, 180);
        EXPECT_LE(b.right, 1548);
        EXPECT_GE(b.top, 185);
        EXPECT_LE(b.bottom, 2129);
      }
    }
  }
  // Tab stops every four cells of 15 pixels.
  const auto tabbed = Render("ab\tX");
  const Box x = InkBox(tabbed[0], 180 + 2 * 15, 185, 1728, 215);
  EXPECT_GE(x.left, 180 + 4 * 15);
  EXPECT_LT(x.left, 180 + 5 * 15);
  // The 80-character words: the first line ends within 80 cells of 15 pixels.
  const auto words = Render(std::string(3000, 'w'));
  EXPECT_LE(InkBox(words[0], 0, 185, 1728, 215).right, 180 + 80 * 15);
}

// A text file through the fax file converter into a G4 TIFF that libtiff reads.
TEST_F(TextPagesTest, TextSourceThroughFaxConverter) {
  std::string text;
  for (int n = 0; n < 70; ++n) text += "Zeile \x84\x94\x81 " + std::to_string(n) + "\r\n";
  fax_test::WriteFile(Path("a.asc"), text);
  CVL_FILELIST src = {cvl_MakeFileSpec(Path("a.asc").c_str(), "", CVL_MSK_ASC)};
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("a.tif").c_str(), "", CVL_MSK_TG4)};
  ASSERT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, nullptr, nullptr, true), 0);
  const auto pages = fax_test::PilPages(Path("a.tif"));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(InkLines(pages[0]), 64);
  EXPECT_EQ(InkLines(pages[1]), 6);
  const Box b = InkBox(pages[0]);
  EXPECT_TRUE(b.left >= 180 && b.right <= 1548 && b.top >= 185 && b.bottom <= 2129);
  // Rich text still has no page drawing.
  src[0].format = CVL_MSK_RTF;
  EXPECT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, nullptr, nullptr, true), CVL_ERR_NO_MATCH);
}

// The converter's text reader draws a page when it is asked for: whatever the order of asking,
// each page is the one the whole rendering makes; a page selection and a second source, which
// need the count or the first page beforehand, still get the right pages.
TEST_F(TextPagesTest, TextPagesDrawnOnDemandMatchTheWholeRendering) {
  std::string text;
  for (int n = 0; n < 150; ++n) text += "line " + std::to_string(n) + "\r\n";
  text += "\flast";  // 64 + 64 + 22 lines, then a page of its own
  fax_test::WriteFile(Path("s.txt"), text);
  std::vector<FaxCodedPage> whole;
  ASSERT_EQ(cvl_RenderTextFile(Path("s.txt").c_str(), false, whole), 0);
  ASSERT_EQ(whole.size(), 4u);

  CvlTextPageStream stream;
  EXPECT_EQ(stream.Open(Path("missing.txt").c_str(), false), CVL_ERR_READ);
  ASSERT_EQ(stream.Open(Path("s.txt").c_str(), false), 0);
  for (int index : {0, 1, 1, 3, 0, 2}) {
    FaxCodedPage page;
    ASSERT_EQ(stream.ReadPage(index, page), 0) << index;
    EXPECT_EQ(page.data, whole[static_cast<std::size_t>(index)].data) << index;
  }
  FaxCodedPage page;
  EXPECT_EQ(stream.ReadPage(4, page), CVL_ERR_READ);
  EXPECT_EQ(stream.PageCount(), 4);
  ASSERT_EQ(stream.ReadPage(1, page), 0);  // after counting to the end
  EXPECT_EQ(page.data, whole[1].data);

  // Pages 2, 4 and 5 of the two copies of the text: page 5 is the second copy's first page.
  CVL_FILELIST src = {cvl_MakeFileSpec(Path("s.txt").c_str(), "", CVL_MSK_TXT),
                      cvl_MakeFileSpec(Path("s.txt").c_str(), "", CVL_MSK_TXT)};
  CVL_FILELIST out = {cvl_MakeFileSpec(Path("sel.tif").c_str(), "", CVL_MSK_TG4)};
  ASSERT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, "2,4-5", nullptr, true), 0);
  const auto pages = fax_test::PilPages(Path("sel.tif"));
  ASSERT_EQ(pages.size(), 3u);
  for (const auto& [got, want] : {std::pair{0, 1}, {1, 3}, {2, 0}}) {
    FaxPageBitmap expected;
    ASSERT_EQ(cvl_DecodeCodedPage(whole[static_cast<std::size_t>(want)], expected), 0);
    EXPECT_TRUE(pages[static_cast<std::size_t>(got)] == expected) << got;
  }
  // A selection past the last page of both is refused.
  EXPECT_EQ(tif_Convert(src, out, nullptr, CVL_MSK_TG4, "9", nullptr, true), 79);
}

// "PAGES" place-holders get the total page count on the painted pages; a missing text
// definition ends the painting early without a failure, keeps the original and leaves no
// partial file.
TEST_F(TextPagesTest, PaintPageCounts) {
  std::filesystem::create_directories(Path("logos/dcx"));
  auto writeFpi = [&](const std::string& name) {
    CvlFieldRecord pages, other;
    pages.kind = 7;
    std::strcpy(pages.fieldName, "PAGES");
    pages.left = 1200, pages.top = 100, pages.right = 1400, pages.bottom = 160;
    pages.font.lfHeight = -12;
    other = pages;
    std::strcpy(other.fieldName, "NAME");
    other.top = 400, other.bottom = 460;
    std::string bytes(2 * CVL_FPI_RECORD_SIZE + 50, '\0');  // a partial record at the end
    cvl_PutFieldRecord(pages, reinterpret_cast<std::uint8_t*>(bytes.data()));
    cvl_PutFieldRecord(other, reinterpret_cast<std::uint8_t*>(bytes.data()) + CVL_FPI_RECORD_SIZE);
    fax_test::WriteFile(Path("logos/dcx/" + name), bytes);
  };
  writeFpi("first.200.fpi");
  writeFpi("other.200.fpi");
  const std::string first = Path("logos/first.lgo"), other = Path("logos/other.lgo");
  const std::string tmpl = Path("painted%d.tif");
  struct Case {
    int pages;
    std::uint8_t paintFirst, paintOthers;
  } cases[] = {{3, 1, 1}, {2, 0, 1}};
  Box boxes[2];
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pages);
    const std::string fax = Path("f" + std::to_string(c.pages) + ".tif");
    WriteFax(fax, c.pages, CVL_COD_G3_FINE, 2304);
    CVL_CONVOPTIONS opt;
    opt.firstPageLogo = first.c_str();
    opt.otherPagesLogo = other.c_str();
    opt.paintFirstPage = c.paintFirst;
    opt.paintOtherPages = c.paintOthers;
    std::string made;
    ASSERT_EQ(cvl_PaintPageCounts(fax.c_str(), tmpl.c_str(), made, &opt, CVL_MSK_TG3), 0);
    ASSERT_FALSE(made.empty());
    EXPECT_EQ(opt.currentPage, c.pages);
    const auto pages = fax_test::PilPages(made);
    ASSERT_EQ(pages.size(), static_cast<std::size_t>(c.pages));
    for (int n = 0; n < c.pages; ++n) {
      const Box b = InkBox(pages[n]);
      if (n == 0 && !c.paintFirst) {
        EXPECT_EQ(b, Box{});
        continue;
      }
      // Inside the place-holder moved down by 5, nothing for the other field.
      EXPECT_GE(b.left, 1200);
      EXPECT_LE(b.right, 1400);
      EXPECT_GE(b.top, 105);
      EXPECT_LE(b.bottom, 165);
    }
    boxes[c.pages - 2] = InkBox(pages[1]);
    std::filesystem::remove(made);
  }
  // "3" and "2" are different glyphs.
  EXPECT_NE(boxes[0], Box{});
  // The other-pages logo without a text definition: no painting, original kept, nothing left.
  std::filesystem::remove(Path("logos/dcx/other.200.fpi"));
  const std::string fax = Path("f3.tif"), before = fax_test::ReadFile(fax);
  CVL_CONVOPTIONS opt;
  opt.firstPageLogo = first.c_str();
  opt.otherPagesLogo = other.c_str();
  opt.paintFirstPage = opt.paintOtherPages = 1;
  std::string made = "stale";
  EXPECT_EQ(cvl_PaintPageCounts(fax.c_str(), tmpl.c_str(), made, &opt, CVL_MSK_TG3), 0);
  EXPECT_TRUE(made.empty());
  EXPECT_EQ(fax_test::ReadFile(fax), before);
  EXPECT_FALSE(std::filesystem::exists(Path("painted1.tif")));
  // Nothing to do: no paint flags, or not a fax.
  opt.paintFirstPage = opt.paintOtherPages = 0;
  EXPECT_EQ(cvl_PaintPageCounts(fax.c_str(), tmpl.c_str(), made, &opt, CVL_MSK_TG3), 0);
  EXPECT_TRUE(made.empty());
  opt.paintFirstPage = 1;
  fax_test::WriteFile(Path("t.txt"), "text");
  EXPECT_EQ(cvl_PaintPageCounts(Path("t.txt").c_str(), tmpl.c_str(), made, &opt, CVL_MSK_TG3), 0);
  EXPECT_TRUE(made.empty());
}

TEST_F(TextPagesTest, FieldListReadsWholeRecordsUpTo300) {
  std::string bytes(301 * CVL_FPI_RECORD_SIZE + 7, '\0');
  for (int n = 0; n < 301; ++n) {
    CvlFieldRecord r;
    r.kind = n % 2 ? 5 : 7;
    r.left = n;
    r.bottom = -n;
    std::snprintf(r.fieldName, sizeof r.fieldName, "F%d", n);
    r.font.lfHeight = -n;
    std::strcpy(r.font.lfFaceName, "Arial");
    cvl_PutFieldRecord(r, reinterpret_cast<std::uint8_t*>(bytes.data()) + n * CVL_FPI_RECORD_SIZE);
  }
  fax_test::WriteFile(Path("x.fpi"), bytes);
  std::vector<CvlFieldRecord> records;
  ASSERT_TRUE(cvl_ReadFieldList(Path("x.fpi").c_str(), records));
  ASSERT_EQ(records.size(), 300u);
  EXPECT_EQ(records[299].left, 299);
  EXPECT_EQ(records[299].bottom, -299);
  EXPECT_EQ(records[299].kind, 5);
  EXPECT_STREQ(records[299].fieldName, "F299");
  EXPECT_EQ(records[299].font.lfHeight, -299);
  EXPECT_STREQ(records[299].font.lfFaceName, "Arial");
  EXPECT_FALSE(cvl_ReadFieldList(Path("none.fpi").c_str(), records));
}

TEST_F(TextPagesTest, StampPageHeaders) {
  struct Case {
    unsigned coding;
    int rows, strip;
    bool draw;
  } cases[] = {{CVL_COD_G3_FINE, 2304, 30, true}, {CVL_COD_G3_NORMAL, 1152, 15, true},
               {CVL_COD_G4, 2304, 30, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.coding);
    WriteFax(Path("s.tif"), 2, c.coding, c.rows);
    ASSERT_EQ(cvl_StampPageHeaders(Path("s.tif").c_str(), "Fax %1/%2", Path("o.tif").c_str(), c.draw,
                                   nullptr, 1),
              0);
    const auto pages = text_fax_test::DecodePages(Path("o.tif"), CVL_MSK_TG3);
    ASSERT_EQ(pages.size(), 2u);
    for (const auto& p : pages) {
      EXPECT_EQ(p.height, c.rows + c.strip);
      const Box b = InkBox(p);
      if (!c.draw) {
        EXPECT_EQ(b, Box{});
        continue;
      }
      EXPECT_GE(b.left, 80);
      EXPECT_LE(b.bottom, c.strip);
      EXPECT_GT(b.right - b.left, 50);  // "Fax 1/2": seven cells
    }
    if (c.draw) { EXPECT_EQ(fax_test::Run("tiffinfo " + Path("o.tif") + " | grep -c 'Page Number'"), "2\n"); }
  }
}

TEST_F(TextPagesTest, PatchNormalResolutionTiffs) {
  WriteFax(Path("n.tif"), 2, CVL_COD_G3_NORMAL, 1152);
  WriteFax(Path("f.tif"), 1, CVL_COD_G3_FINE, 2304);
  CVL_FILELIST files = {cvl_MakeFileSpec(Path("n.tif").c_str(), "", CVL_MSK_TG3),
                        cvl_MakeFileSpec(Path("f.tif").c_str(), "", CVL_MSK_TG3),
                        cvl_MakeFileSpec(Path("x.txt").c_str(), "", CVL_MSK_TXT)};
  EXPECT_EQ(cvl_PatchTiffsForNotes(files, Path("fine%d.tif").c_str()), 1);
  EXPECT_FALSE(std::filesystem::exists(Path("n.tif")));
  EXPECT_EQ(std::string(files[0].path), Path("fine1.tif"));
  EXPECT_EQ(std::string(files[1].path), Path("f.tif"));
  int resolution = 0;
  ASSERT_EQ(tif_GetResolution(files[0].path, &resolution), 0);
  EXPECT_EQ(resolution, 200);
  const auto pages = fax_test::PilPages(files[0].path);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].height, 2304);
}

}  // namespace

namespace {

// Text sources converted on several threads at once give the files of one after another.
TEST_F(TextPagesTest, ParallelTextSourcesMatchSequential) {
  const std::uint32_t targets[] = {CVL_MSK_TG4, CVL_MSK_TG3, CVL_MSK_FG3, CVL_MSK_DCX};
  std::string text;
  for (int n = 0; n < 90; ++n) text += "Satz " + std::to_string(n) + " mit\tTab und Text\r\n";
  fax_test::WriteFile(Path("p.txt"), text);
  auto convert = [&](int n, const std::string& out) {
    CVL_FILELIST src = {cvl_MakeFileSpec(Path("p.txt").c_str(), "", n % 2 ? CVL_MSK_ASC : CVL_MSK_TXT)};
    CVL_FILELIST dst = {cvl_MakeFileSpec(out.c_str(), "", targets[n % 4])};
    return tif_Convert(src, dst, nullptr, targets[n % 4], nullptr, nullptr, true);
  };
  std::vector<std::string> sequential;
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(convert(n, Path("s" + std::to_string(n))), 0);
    sequential.push_back(fax_test::ReadFile(Path("s" + std::to_string(n))));
  }
  std::vector<int> rc(8, -1);
  std::vector<std::thread> threads;
  for (int n = 0; n < 8; ++n)
    threads.emplace_back([&, n] { rc[n] = convert(n, Path("p" + std::to_string(n))); });
  for (auto& t : threads) t.join();
  for (int n = 0; n < 8; ++n) {
    EXPECT_EQ(rc[n], 0);
    EXPECT_EQ(fax_test::ReadFile(Path("p" + std::to_string(n))), sequential[n % 4]) << n;
  }
}

}  // namespace
