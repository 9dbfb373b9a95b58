/*
 * Checks the height and the painted text of page headers and footers. Fixed font metrics make the
 * heights exact multiples of one line, so measuring and painting can be compared with the same
 * number. The placeholder expansion is tested by itself, and then again through a two-page PDF
 * whose text is read back page by page.
 */
#include "uicommon/header_footer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/root_fixture.h"
#include "testing/run_command.h"
#include "win32/gdi_dc.h"
#include "win32/gdi_print.h"
#include "win32/gdi_text.h"
#include "win32/scoped_gdi.h"

namespace {

// copy() adds no terminator, so the zero after each text must already be in the line. The 511
// limits how much of a line is written, but the number of lines is not checked here.
HeaderFooterInfo Block(int kind, std::initializer_list<const char16_t*> lines, int wrap) {
  HeaderFooterInfo info;
  info.kind = kind;
  info.wrapLine = wrap;
  for (const char16_t* l : lines) {
    std::u16string(l).copy(info.lines[info.lineCount], 511);
    ++info.lineCount;
  }
  return info;
}

class HeaderFooterTest : public testing_support::RootTest {
 protected:
  void SetUp() override {
    RootTest::SetUp();
    // The previous setting is kept and put back in TearDown, so later tests are not affected by
    // it.
    was_ = SetFixedFontMetrics(true);
  }
  void TearDown() override {
    SetFixedFontMetrics(was_);
    RootTest::TearDown();
  }
  bool was_ = false;
};

TEST_F(HeaderFooterTest, HeightsInLineHeights) {
  const win32::ScopedDC memory(CreateCompatibleDC(nullptr));
  const HDC dc = memory.get();
  const int dpiY = GetDeviceCaps(dc, LOGPIXELSY), dpiX = GetDeviceCaps(dc, LOGPIXELSX);
  const int line = 10 * dpiY / 72;  // fixed metrics: the cell height, no leading
  // At 96 dpi a line is 10 * 96 / 72 = 13 pixels high, and a line of text holds (300 - 24) / 7 =
  // 39 characters.
  const int chars = (300 - dpiX / 4) / ((line + 1) / 2);  // characters per text line at width 300
  const std::u16string word = u"abcd ";
  std::u16string twoLines, manyLines;
  while (static_cast<int>(twoLines.size()) < chars + 5) twoLines += word;
  while (static_cast<int>(manyLines.size()) < chars * 5) manyLines += word;
  // Three lines' worth of text without a space, so there is nowhere to wrap it.
  const std::u16string unbroken(static_cast<std::size_t>(chars * 3), u'x');

  struct Case {
    const char* what;
    HeaderFooterInfo info;
    // The rule counts as one line, so two text lines expect 3.
    int lines;  // expected height in line heights
  } cases[] = {
      {"footer: rule and one line", Block(0, {u"\1 \2"}, -1), 2},
      {"header: two lines and the rule", Block(1, {u"a", u"b"}, -1), 3},
      {"short wrap line takes one more", Block(1, {u"short"}, 0), 3},
      {"two wrapped lines take three", Block(1, {twoLines.c_str()}, 0), 4},
      {"long wrap line stops at three", Block(1, {manyLines.c_str()}, 0), 4},
      {"an unbroken word is cut with an ellipsis", Block(1, {unbroken.c_str()}, 0), 3},
      {"long line that may not wrap", Block(0, {manyLines.c_str(), u"x"}, -1), 3},
  };
  for (auto& c : cases) {
    EXPECT_EQ(MeasureHeaderFooter(c.info, dc, 300), c.lines * line) << c.what;
    // The rectangle has no height, so painting must work out its own and agree with the
    // measurement.
    const RECT r{0, 100, 300, 100};
    EXPECT_EQ(PaintHeaderFooter(c.info, dc, r, 3, 7, FALSE), c.lines * line) << c.what;
  }
  HeaderFooterInfo six = Block(1, {u"1", u"2", u"3", u"4"}, -1);
  // The count claims six, yet the result is four text lines plus the rule.
  six.lineCount = 6;
  EXPECT_EQ(MeasureHeaderFooter(six, dc, 300), 5 * line) << "at most four lines";

  struct Placeholder {
    const char16_t* line;
    int page, count;
    const char16_t* text;
  } placeholders[] = {{u"\1 \2", 3, 7, u"3 7"}, {u"Page \1 of \2", 12, 140, u"Page 12 of 140"}, {u"\2\2", 0, 5, u"55"}, {u"none", 1, 1, u"none"}};
  for (const auto& p : placeholders) {
    WCHAR out[64];
    ExpandPagePlaceholders(p.line, p.page, p.count, out, 64);
    EXPECT_EQ(std::u16string(out), p.text);
  }
}

TEST_F(HeaderFooterTest, TwoPrintedPagesCarryTheHeader) {
  // Real font metrics are used for the printed pages, as no exact height is compared here.
  SetFixedFontMetrics(false);
  win32::ScopedDC printer(CreateDCW(nullptr, u"PDF", nullptr, nullptr));
  const HDC dc = printer.get();
  ASSERT_NE(dc, nullptr);
  const std::string path = (root() / "pages.pdf").string();
  // Widening byte by byte is correct only for an ASCII path.
  const std::u16string wpath(path.begin(), path.end());
  DOCINFOW di{sizeof di, u"Header test", wpath.c_str(), nullptr, 0};
  ASSERT_GT(StartDocW(dc, &di), 0);
  const HeaderFooterInfo header = Block(1, {u"Quarterly fax report", u"Page \1 of \2"}, -1);
  const int width = GetDeviceCaps(dc, HORZRES);
  for (int page = 1; page <= 2; ++page) {
    StartPage(dc);
    const RECT r{100, 100, width - 100, 100};
    EXPECT_GT(PaintHeaderFooter(header, dc, r, page, 2, FALSE), 0);
    EndPage(dc);
  }
  EndDoc(dc);
  // The printer context is released before another program reads the finished file.
  printer.reset();
  ASSERT_EQ(access("/usr/bin/pdftotext", X_OK), 0) << "install the Debian package poppler-utils";
  for (int page = 1; page <= 2; ++page) {
    const std::string p = std::to_string(page);
    // Extracting one page at a time shows that each page carries its own number.
    auto [rc, text] = testing_support::RunCommand("/usr/bin/pdftotext -f " + p + " -l " + p + " '" + path + "' -");
    ASSERT_EQ(rc, 0);
    EXPECT_NE(text.find("Quarterly fax report"), std::string::npos) << text;
    EXPECT_NE(text.find("Page " + p + " of 2"), std::string::npos) << text;
  }
}

}  // namespace
