// Conversion of document lists: text to fax judged by libtiff, merging of fax results, error
// faxes, skipped empty texts, alternatives and two-step routes.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/detect_format.h"
#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "fax_test_util.h"
#include "richcvl/convert_graph.h"
#include "richcvl/conv_options.h"
#include "richcvl/convert_setup.h"
#include "richcvl/fax_convert.h"
#include "richcvl/text_pages.h"

namespace {

// Runs cvl_XConvert on small documents written into a scratch directory and judges what comes
// back: return code, per-document error list, result format and name, and the files left on disk.
// The fixture's helpers write a file and wrap it in a CVL_FILESPEC with the format the test claims
// for it, so bytes and claimed format can differ on purpose. Result files are named from a "%d"
// template in the same directory, and Files() shows whether temporary ones remain. Page content is
// checked by decoding the result with PilPages and comparing bitmaps or measuring the ink with
// ListInkBox.
class ConvertList : public fax_test::ScratchDir {
 protected:
  std::string Template() const { return Path("c%d.tmp"); }
  // Writes the bytes under the scratch directory before describing them, so calling it again with
  // the same file name replaces the content. An empty name means that the document has no original
  // name.
  CVL_FILESPEC Doc(const std::string& file, const std::string& bytes, std::uint32_t format,
                   const char* name = "", std::uint32_t flags = 0) {
    fax_test::WriteFile(Path(file), bytes);
    return cvl_MakeFileSpec(Path(file).c_str(), name, format, flags);
  }
  // The seed selects the test page, so a test can recognise each fax again in a merged result. The
  // last argument of WriteFaxTiff is 4 for CVL_MSK_TG3 and 32 for another format, which keeps the
  // file's content in step with the format the spec claims.
  CVL_FILESPEC Fax(const std::string& file, unsigned seed, std::uint32_t format = CVL_MSK_TG3) {
    EXPECT_EQ(fax_test::WriteFaxTiff(Path(file), {fax_test::MakeTestPage(1728, 300, seed)},
                                     format == CVL_MSK_TG3 ? 4u : 32u),
              0);
    return cvl_MakeFileSpec(Path(file).c_str(), "", format);
  }
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    // Directory iteration has no defined order, so the names are sorted before a test compares
    // them with a fixed list.
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (e.path().extension() != ".py") names.push_back(e.path().filename().string());  // judges' scripts
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Black pixels' bounding box of a page (x0, y0, x1, y1); x0 > x1 when there is no ink.
std::array<int, 4> ListInkBox(const FaxPageBitmap& p) {
  // Starting at (width, height, -1, -1) lets the first black pixel set all four sides. A page
  // without ink keeps these values, which is how callers detect it: on a 1728-wide page x0 stays
  // 1728 and x1 stays -1.
  std::array<int, 4> box = {p.width, p.height, -1, -1};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      if (!(p.Row(y)[x >> 3] & (0x80u >> (x & 7)))) {
        box[0] = std::min(box[0], x);
        box[1] = std::min(box[1], y);
        box[2] = std::max(box[2], x);
        box[3] = std::max(box[3], y);
      }
  return box;
}

TEST_F(ConvertList, PlainTextBecomesATiffWithInkInsideTheTextRectangle) {
  const std::string text =
      "Dear customer,\r\n\r\nyour order 4711 has been shipped today.\r\n"
      "Kind regards\r\n";
  // The text is pure ASCII, so it reads the same in both text formats and one set of expectations
  // serves both passes.
  for (std::uint32_t format : {CVL_MSK_ASC, CVL_MSK_TXT}) {
    CVL_FILELIST results;
    std::vector<std::uint16_t> errors;
    const CVL_FILESPEC doc = Doc("letter.txt", text, format, "letter.txt");
    ASSERT_EQ(cvl_XConvert({doc}, results, CVL_MSK_TG4, Template().c_str(), nullptr, &errors), 0);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(results[0].format, CVL_MSK_TG4);
    EXPECT_STREQ(results[0].name, "letter.tif");
    EXPECT_EQ(cvl_GetFileFormat(results[0].path), CVL_MSK_TG4);
    const auto pages = fax_test::PilPages(results[0].path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 1728);
    // The text rectangle at 200 dpi: margins of 180 pixels, 5 rows lower.
    const auto box = ListInkBox(pages[0]);
    // An empty page would pass the lower bounds below, because its x0 and y0 are the page size, so
    // ink has to be proved first.
    ASSERT_LE(box[0], box[2]) << "no ink";
    // With a width of 1728 the ink must lie between columns 180 and 1728 - 180 = 1548. The rows
    // run from 180 + 5 = 185 to 2304 - 180 + 5 = 2129.
    EXPECT_GE(box[0], 180);
    EXPECT_LE(box[2], 1728 - 180);
    EXPECT_GE(box[1], 185);
    EXPECT_LE(box[3], 2304 - 180 + 5);
    std::remove(results[0].path);
  }
}

TEST_F(ConvertList, FaxResultsOfOneFormatMergeIntoOneFaxAfterTheOthers) {
  const CVL_FILESPEC note = Doc("note.txt", "see the pages\r\n", CVL_MSK_TXT);
  // The faxes carry seeds 1, 2 and 3 in list order, which the page comparison below uses to prove
  // that merging keeps the order.
  const CVL_FILELIST sources = {note, Fax("a.tif", 1), Fax("b.tif", 2), Fax("c.tif", 3)};
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  // The target mask allows both fax and text. The note already has an allowed format and comes
  // back under its own path, while the three faxes become one new entry behind it.
  ASSERT_EQ(cvl_XConvert(sources, results, CVL_MSK_TG3 | CVL_MSK_TXT, Template().c_str(), nullptr,
                         &errors),
            0);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_STREQ(results[0].path, note.path);
  EXPECT_EQ(results[1].format, CVL_MSK_TG3);
  if (!fax_test::HaveTool("tiffinfo", "libtiff-tools")) return;
  // grep -c counts the matching lines, one for each page's directory in the TIFF, and its output
  // ends with a newline, hence "3\n".
  EXPECT_EQ(fax_test::Run("tiffinfo " + std::string(results[1].path) +
                          " | grep -c 'TIFF Directory'"),
            "3\n");
  const auto pages = fax_test::PilPages(results[1].path);
  ASSERT_EQ(pages.size(), 3u);
  // Page i was drawn with seed i + 1, so a swapped or repeated page fails here even though the
  // page count is right.
  for (unsigned i = 0; i < 3; ++i)
    EXPECT_EQ(pages[i].bits, fax_test::MakeTestPage(1728, 300, i + 1).bits) << "page " << i;
  // The caller's own files are not the library's to delete.
  for (const CVL_FILESPEC& s : sources) EXPECT_TRUE(std::filesystem::exists(s.path)) << s.path;
}

TEST_F(ConvertList, AnUnconvertibleDocumentBecomesAnErrorFaxNamingIt) {
  // Must come before the conversions: the page.html case claims to be ASC text and becomes an
  // error fax only because its extension is listed as binary.
  cvl_SetBinaryExtensions("html");
  struct Case {
    CVL_FILESPEC doc;
    std::string shown;
  } cases[] = {
      {Doc("q.bin", std::string("\x01\x02\x03", 3), CVL_MSK_BIN, "quarterly.xyz"), "quarterly.xyz"},
      // Text named as a binary type is binary.
      {Doc("page.html", "<html>hi</html>", CVL_MSK_ASC, "page.html"), "page.html"},
      // Without an original name the path's file name is shown.
      {Doc("plan.bmp", "BM", CVL_MSK_BMP_COL), "plan.bmp"},
  };
  for (const Case& c : cases) {
    CVL_FILELIST results;
    std::vector<std::uint16_t> errors;
    // The call still returns 0, because an error fax is a result. The failure shows only as
    // CVL_ERR_ERROR_FAX in the error list. With both fax formats allowed, the error fax is TG4.
    ASSERT_EQ(cvl_XConvert({c.doc}, results, CVL_MSK_TG4 | CVL_MSK_TG3, Template().c_str(),
                           nullptr, &errors),
              0);
    EXPECT_EQ(errors, std::vector<std::uint16_t>{CVL_ERR_ERROR_FAX});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].format, CVL_MSK_TG4);
    // The fax shows exactly the message about this file, drawn as text pages are drawn.
    const std::string message =
        "The file '" + c.shown + "' could not be converted to fax\n\nDie Datei '" + c.shown +
        "' konnte nicht nach Fax konvertiert werden\n\nHet bestand '" + c.shown +
        "' kon niet naar het fax formaat omgezet worden";
    std::vector<FaxPageBitmap> expected;
    // The expected pages come from the same text renderer at 200 dpi, so the comparison covers the
    // wording and the file name and does not depend on a stored image. The callback copies each
    // page and returns 0.
    ASSERT_EQ(cvl_RenderText(message, 200,
                             [&](const FaxPageBitmap& p) {
                               expected.push_back(p);
                               return 0;
                             }),
              0);
    const auto pages = fax_test::PilPages(results[0].path);
    ASSERT_EQ(pages.size(), expected.size());
    // FirstDifferentRow gives -1 when the bitmaps have no differing row. The page counts were
    // compared before, so index 0 exists on both sides if the message rendered at all.
    EXPECT_EQ(fax_test::FirstDifferentRow(pages[0], expected[0]), -1) << c.shown;
    std::remove(results[0].path);
  }
  // The text file behind the error fax is gone; only the documents remain.
  EXPECT_EQ(Files(), (std::vector<std::string>{"page.html", "plan.bmp", "q.bin"}));
}

TEST_F(ConvertList, EmptyTextsAreSkippedAndAnAllSkippedListAnswers128) {
  // Twenty blanks and bare line ends both count as empty, although neither file has zero length.
  const CVL_FILESPEC blank = Doc("blank.txt", std::string(20, ' '), CVL_MSK_TXT);
  const CVL_FILESPEC lines = Doc("lines.txt", "\r\n\r\n", CVL_MSK_ASC);
  for (const CVL_FILELIST& list : {CVL_FILELIST{blank}, CVL_FILELIST{blank, lines}}) {
    CVL_FILELIST results;
    std::vector<std::uint16_t> errors;
    EXPECT_EQ(cvl_XConvert(list, results, CVL_MSK_TG4, Template().c_str(), nullptr, &errors),
              CVL_ERR_ALL_SKIPPED);
    EXPECT_TRUE(results.empty());
  }
  // With a real document beside it only the empty text is left out.
  CVL_FILELIST results;
  // The fax already has the target format, so the single result is the caller's own file and not a
  // copy. Passing no error list is allowed here.
  ASSERT_EQ(cvl_XConvert({blank, Fax("a.tif", 1, CVL_MSK_TG4)}, results, CVL_MSK_TG4,
                         Template().c_str(), nullptr, nullptr),
            0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_STREQ(results[0].path, Path("a.tif").c_str());
  // A text target keeps it.
  results.clear();
  // Skipping depends on the target: the blank text that a fax target leaves out is delivered as
  // one result when the target is text.
  ASSERT_EQ(cvl_XConvert({blank}, results, CVL_MSK_ASC, Template().c_str(), nullptr, nullptr), 0);
  EXPECT_EQ(results.size(), 1u);
}

TEST_F(ConvertList, AlternativesYieldOneRepresentation) {
  // Only the first of the two documents carries the alternative flag, and that is enough to tie it
  // to the one that follows it in the list.
  const CVL_FILESPEC text = Doc("body.txt", "Hello\r\n", CVL_MSK_TXT, "body.txt", PMF_FLAG_ALTERNATIVE);
  const CVL_FILESPEC fax = Fax("body.tif", 5, CVL_MSK_TG4);
  const CVL_FILESPEC grey = Doc("body.bmp", "BM", CVL_MSK_BMP_COL);
  struct Case {
    CVL_FILELIST list;
    const void* options;
    std::string chosen;  // path of the taken document, "" for a converted one
    std::uint32_t format;
  } cases[] = {
      {{text, fax}, nullptr, fax.path, CVL_MSK_TG4},  // a member that is already a fax wins
      {{text, grey}, nullptr, "", CVL_MSK_TG4},       // the one with points
  };
  // In case 0 the fax is returned under its own path without a conversion. In case 1 the bitmap
  // cannot reach TG4, so the text is converted and its name changes from body.txt to body.tif.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    CVL_FILELIST results;
    std::vector<std::uint16_t> errors;
    ASSERT_EQ(cvl_XConvert(cases[i].list, results, CVL_MSK_TG4, Template().c_str(),
                           cases[i].options, &errors),
              0)
        << "case " << i;
    ASSERT_EQ(results.size(), 1u) << "case " << i;
    EXPECT_TRUE(errors.empty()) << "case " << i;
    EXPECT_EQ(results[0].format, cases[i].format);
    // The chosen document stands alone in the results, so the flag that tied it to a neighbour
    // must be cleared.
    EXPECT_EQ(results[0].flags & PMF_FLAG_ALTERNATIVE, 0u);
    if (!cases[i].chosen.empty()) EXPECT_EQ(results[0].path, cases[i].chosen);
    else EXPECT_STREQ(results[0].name, "body.tif");
  }
}

TEST_F(ConvertList, TwoStepRoutesLeaveNoIntermediateFile) {
  // Quoted-printable text reaches FG3 through ANSI text.
  const CVL_FILESPEC mit = Doc("mail.txt", "Gr=FC=DFe aus K=F6ln\r\n", CVL_MSK_MIT, "mail.txt");
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  ASSERT_EQ(cvl_XConvert({mit}, results, CVL_MSK_FG3, Template().c_str(), nullptr, &errors), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(cvl_GetFileFormat(results[0].path), CVL_MSK_FG3);
  // Files() is sorted, so the result has to come before "mail.txt" here. It does because the
  // template's names start with "c". A third entry would be the intermediate text left behind.
  EXPECT_EQ(Files(), (std::vector<std::string>{
                         std::filesystem::path(results[0].path).filename().string(), "mail.txt"}));
}

TEST_F(ConvertList, UnconvertibleToANonFaxTargetIsReported) {
  const CVL_FILESPEC grey = Doc("a.bmp", "BM", CVL_MSK_BMP_COL);
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  // The answer depends on the error list. With one, both the call and the list report
  // CVL_ERR_NO_MATCH; without one, the same conversion returns CVL_ERR_TARGET_CODE. A text target
  // gets no error fax.
  EXPECT_EQ(cvl_XConvert({grey}, results, CVL_MSK_TXT, Template().c_str(), nullptr, &errors),
            CVL_ERR_NO_MATCH);
  EXPECT_EQ(errors, std::vector<std::uint16_t>{CVL_ERR_NO_MATCH});
  EXPECT_EQ(cvl_XConvert({grey}, results, CVL_MSK_TXT, Template().c_str(), nullptr, nullptr),
            CVL_ERR_TARGET_CODE);
  EXPECT_TRUE(results.empty());
  // A template without "%d" names nothing.
  const CVL_FILESPEC text = Doc("b.txt", "x\r\n", CVL_MSK_TXT);
  EXPECT_EQ(cvl_XConvert({text}, results, CVL_MSK_FG3, Path("fixed.tmp").c_str(), nullptr, &errors),
            CVL_ERR_TEMPLATE);
}

TEST_F(ConvertList, AFirstPageLogoPutsACoverPageBeforeAFaxDocument) {
  const CVL_FILESPEC fax = Fax("doc.tif", 7, CVL_MSK_TG4);
  fax_test::WriteFile(Path("logo.lgo"), "logo");
  CVL_CONVOPTIONS options;
  // The options hold a bare pointer, so the path needs a named string that lives until the
  // conversion has returned. A temporary would leave the pointer dangling.
  const std::string logo = Path("logo.lgo");
  options.firstPageLogo = logo.c_str();
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  ASSERT_EQ(cvl_XConvert({fax}, results, CVL_MSK_TG4, Template().c_str(), &options, &errors), 0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(errors.empty());
  const auto pages = fax_test::PilPages(results[0].path);
  ASSERT_EQ(pages.size(), 2u);
  const auto cover = ListInkBox(pages[0]);
  // ListInkBox keeps its start values on a blank page, so x0 is the page width and x1 is -1.
  EXPECT_GT(cover[0], cover[2]) << "the cover page of one blank has no ink";
  EXPECT_EQ(pages[1].bits, fax_test::MakeTestPage(1728, 300, 7).bits);
  // The cover's text file is gone and the document is the caller's.
  EXPECT_TRUE(std::filesystem::exists(fax.path));
  EXPECT_EQ(Files().size(), 3u) << "doc.tif, logo.lgo and the result";
}

TEST_F(ConvertList, TheMailOperationsConverterIsTheListConversion) {
  const CVL_FILESPEC fax = Fax("a.tif", 4, CVL_MSK_TG3);
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  // Takes the same arguments as cvl_XConvert. A TG3 to FG4 conversion forces real work, since a
  // source already in the target format could simply be handed back.
  ASSERT_EQ(cvl_DefaultConverter().XConvert({fax}, results, CVL_MSK_FG4, Template().c_str(),
                                            nullptr, &errors),
            0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(cvl_GetFileFormat(results[0].path), CVL_MSK_FG4);
}

}  // namespace
