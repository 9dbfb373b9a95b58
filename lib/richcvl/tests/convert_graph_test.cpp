// The points matrix and its route search, list rating and the empty-text test.
#include <gtest/gtest.h>

#include <string>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "fax_test_util.h"
#include "richcvl/convert_graph.h"
#include "richcvl/convert_setup.h"

namespace {

// The points functions take matrix rows while the format constants are bit masks, so each mask
// goes through here first. cvl_BestConversion takes the masks themselves.
int GraphRow(std::uint32_t mask) { return cvl_FormatRow(mask); }

// A one-step route scores the product of its two edges divided by 100, with the fraction cut off:
// 90 x 83 / 100 = 74.7 counts as 74.
TEST(ConvertGraph, RoutesTakeTheBestDirectOrOneStepPath) {
  struct Case {
    std::uint32_t from, to;
    int points;
    std::uint32_t via;  // 0: direct (or nothing)
  } cases[] = {
      {CVL_MSK_ASC, CVL_MSK_TG4, 85, 0},
      {CVL_MSK_TLX, CVL_MSK_TG4, 60, 0},
      // TXT (90 x 83 / 100 = 74) beats ASC (60 x 83 / 100 = 49).
      {CVL_MSK_MIT, CVL_MSK_FG3, 74, CVL_MSK_TXT},
      {CVL_MSK_FG3, CVL_MSK_BMP_COL, 30, 0},
      {CVL_MSK_BMP_COL, CVL_MSK_FG3, 0, 0},  // a dead end
      {CVL_MSK_BMP_COL, CVL_MSK_BMP_COL, 100, 0},
      {CVL_MSK_PCM, CVL_MSK_WAV_16, 92, CVL_MSK_WAV},
      // Equal routes through FG3 and FG4 (90 x 95 / 100 = 85): the first row in table order.
      {CVL_MSK_TIF, CVL_MSK_DCX, 85, CVL_MSK_FG3},
      {CVL_MSK_MIT, CVL_MSK_TG4, 76, CVL_MSK_TXT},
      {CVL_MSK_RTF, CVL_MSK_TXT, 80, CVL_MSK_MIT},
      {CVL_MSK_BIN, CVL_MSK_FG3, 0, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value other than -1, so a direct or dead-end case passes only if the call itself
    // writes -1.
    int via = 7;
    EXPECT_EQ(cvl_ConversionPoints(GraphRow(c.from), GraphRow(c.to), &via), c.points)
        << std::hex << c.from << " -> " << c.to;
    EXPECT_EQ(via, c.via ? GraphRow(c.via) : -1) << std::hex << c.from << " -> " << c.to;
  }
  // Routes of three steps are never taken: TIF -> FG3 -> JPG -> BIN.
  EXPECT_EQ(cvl_ConversionPoints(GraphRow(CVL_MSK_TIF), GraphRow(CVL_MSK_JPG), nullptr), 27);
  // TIF reaches JPG with 27 and JPG reaches BIN with 98, so chaining them would give 26. Zero
  // shows that the search stops after one intermediate format.
  EXPECT_EQ(cvl_ConversionPoints(GraphRow(CVL_MSK_TIF), GraphRow(CVL_MSK_BIN), nullptr), 0);
}

// s, t and via are reused from call to call, so each check reads what the latest call wrote and
// must stay directly behind it.
TEST(ConvertGraph, BestConversionOverSetsPrefersTheFirstOfEqualPairs) {
  std::uint32_t s = 0, t = 0;
  int via = 0;
  // FG4 (row 6) and TG4 (row 26) both give 85: the earlier row wins.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_ASC, CVL_GRP_FAX_TARGETS, &s, &t, &via, "a.txt"), 85);
  EXPECT_EQ(s, CVL_MSK_ASC);
  EXPECT_EQ(t, CVL_MSK_FG4);
  EXPECT_EQ(via, -1);
  // Of two sources the better pair is chosen.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_MIT | CVL_MSK_TXT, CVL_MSK_FG3, &s, &t, &via, nullptr), 83);
  EXPECT_EQ(s, CVL_MSK_TXT);
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_MIT, CVL_MSK_FG3 | CVL_MSK_EML, &s, &t, &via, nullptr), 74);
  EXPECT_EQ(via, GraphRow(CVL_MSK_TXT));
  // Without a route the outputs are reset: via still held the TXT row from the call before and
  // must come back as -1.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_BMP_COL, CVL_GRP_FAX_TARGETS, &s, &t, &via, nullptr), 0);
  EXPECT_EQ(t, 0u);
  EXPECT_EQ(via, -1);
  // A mail source is never searched: all its bits in the target or nothing.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_EML, CVL_MSK_EML | CVL_MSK_FG3, &s, &t, &via, nullptr), 100);
  // A mail match hands back the whole target set, not a single chosen bit.
  EXPECT_EQ(t, CVL_MSK_EML | CVL_MSK_FG3);
  // The TXT bit is not in the target, so the result is 0 even though the EML bit alone would
  // match.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_EML | CVL_MSK_TXT, CVL_MSK_EML, &s, &t, &via, nullptr), 0);
}

// The order of calls matters: the first direct lookup must come before any search, because
// searching drops the fax printing edges from the shared matrix.
TEST(ConvertGraph, FaxPrintingEdgesNeverTakePartInASearch) {
  cvl_SetFaxPrinting(true);
  EXPECT_EQ(cvl_DirectPoints(GraphRow(CVL_MSK_BIN), GraphRow(CVL_MSK_TG4)), 93);
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_BIN, CVL_GRP_FAX_TARGETS, nullptr, nullptr, nullptr, nullptr), 0);
  // JPG has an edge to BIN, so a fax printing edge out of BIN could open a one-step route here if
  // it were still in force.
  EXPECT_EQ(cvl_BestConversion(CVL_MSK_JPG, CVL_MSK_TG3, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(cvl_DirectPoints(GraphRow(CVL_MSK_BIN), GraphRow(CVL_MSK_TG4)), 0);
  EXPECT_EQ(cvl_DirectPoints(GraphRow(CVL_MSK_JPG), GraphRow(CVL_MSK_BIN)), 98);  // an initial edge stays
}

// Entries multiply like route steps, 83 x 95 / 100 = 78, so one unconvertible entry makes the list
// 0. The alternative flag sits on the first of a pair, and either one may then be the convertible
// one. An empty list gives 0, not 100.
TEST(ConvertGraph, ListPointsMultiplyAndPassOverUnconvertibleAlternatives) {
  const auto entry = [](std::uint32_t format, std::uint32_t flags, const char* name = "") {
    return cvl_MakeFileSpec("x", name, format, flags);
  };
  struct Case {
    CVL_FILELIST files;
    std::uint32_t targets;
    // Decides whether the PS entry named Offer.PDF and the mail attachment can count for a BIN
    // target. With it set, the PDF leaves the 83 of TXT unchanged; without it, the list falls to
    // 0.
    bool whole;
    int points;
  } cases[] = {
      {{}, CVL_MSK_FG3, false, 0},
      {{entry(CVL_MSK_TXT, PMF_FLAG_ALTERNATIVE), entry(CVL_MSK_BMP_COL, 0)}, CVL_MSK_FG3, false, 83},
      {{entry(CVL_MSK_TXT, 0), entry(CVL_MSK_BMP_COL, 0)}, CVL_MSK_FG3, false, 0},
      {{entry(CVL_MSK_BMP_COL, PMF_FLAG_ALTERNATIVE), entry(CVL_MSK_TXT, 0)}, CVL_MSK_FG3, false, 83},
      {{entry(CVL_MSK_ASC, 0), entry(CVL_MSK_TG3, 0)}, CVL_MSK_FG3, false, 78},  // 0.83 x 0.95
      {{entry(CVL_MSK_TXT, 0), entry(CVL_MSK_PS, 0, "Offer.PDF")}, CVL_MSK_FG3 | CVL_MSK_BIN, true, 83},
      {{entry(CVL_MSK_TXT, 0), entry(CVL_MSK_PS, 0, "Offer.PDF")}, CVL_MSK_FG3 | CVL_MSK_BIN, false, 0},
      {{entry(CVL_MSK_EML, PMF_FLAG_ATTACHMENT)}, CVL_MSK_BIN, true, 100},
      {{entry(CVL_MSK_EML, 0)}, CVL_MSK_BIN, true, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(cvl_ListPoints(cases[i].files, cases[i].targets, cases[i].whole), cases[i].points)
        << "case " << i;
}

class ConvertNoText : public fax_test::ScratchDir {};

// Length is judged as well as content: 36 blanks are too long to count as empty. Byte 0xA0, the
// no-break space of Latin-1, is a blank for TXT but not for ASC.
TEST_F(ConvertNoText, OnlyShortFilesOfLineEndsAndBlanksAreEmpty) {
  struct Case {
    std::string bytes;
    std::uint32_t format;
    bool empty;
  } cases[] = {
      {std::string(20, ' '), CVL_MSK_TXT, true},
      {"", CVL_MSK_ASC, true},
      {"\r\n\r\n   \n", CVL_MSK_ASC, true},
      {std::string(10, ' ') + "x", CVL_MSK_ASC, true},  // only the first ten count
      {"  \r\n x", CVL_MSK_ASC, false},
      {std::string(36, ' '), CVL_MSK_ASC, false},
      {"\xA0\xA0 ", CVL_MSK_TXT, true},
      {"\xA0\xA0 ", CVL_MSK_ASC, false},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string p = Path("t" + std::to_string(i));
    fax_test::WriteFile(p, cases[i].bytes);
    EXPECT_EQ(cvl_NoTextData(p.c_str(), cases[i].format), cases[i].empty) << "case " << i;
  }
  // A file that can't be opened is not reported as empty, so false does not prove that text was
  // found.
  EXPECT_FALSE(cvl_NoTextData(Path("missing").c_str(), CVL_MSK_ASC));
}

// An ending of four letters counts as an extension, one of five or more does not, so replacing
// .longext appends instead. A dot in a directory name is ignored.
TEST(ConvertNames, ExtensionHelpers) {
  EXPECT_EQ(cvl_GetExtension("a/b.report.tiff"), "tiff");
  EXPECT_EQ(cvl_GetExtension("a.jpeg2"), "");
  EXPECT_EQ(cvl_ReplaceExtension("dir.x/letter.html", "fg3"), "dir.x/letter.fg3");
  EXPECT_EQ(cvl_ReplaceExtension("dir.x/letter", "fg3"), "dir.x/letter.fg3");
  EXPECT_EQ(cvl_ReplaceExtension("a.longext", "tif"), "a.longext.tif");
  // Both slash kinds count and the last one wins, here the backslash at index 6.
  EXPECT_EQ(cvl_LastSeparator("c:\\a/b\\c"), 6u);
  EXPECT_EQ(cvl_LastSeparator("plain"), std::string::npos);
}

}  // namespace
