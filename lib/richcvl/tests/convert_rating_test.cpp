// Rating documents and containers without converting, and list conversion by way of a container.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cheapcvl/format_codes.h"
#include "cheapcvl/pmf.h"
#include "fax_test_util.h"
#include "richcvl/convert_graph.h"
#include "richcvl/nff_file.h"

namespace {

// Checks the points from 0 to 100 that CVL_OptimalConversionGet gives a document or a container
// for a target, and then a list conversion that travels through a container. The fixture writes
// small text and fax files and packs them into PMF containers, which are closed before they are
// rated. Besides the points, the tests follow the chosen target, the error value and the path of
// the rated container, which is the input itself or one newly made from a single document.
class ConvertRating : public fax_test::ScratchDir {
 protected:
  std::string Template() const { return Path("r%d.tmp"); }
  CVL_FILESPEC Text(const std::string& file, std::uint32_t format = CVL_MSK_TXT) {
    fax_test::WriteFile(Path(file), "Some text\r\n");
    return cvl_MakeFileSpec(Path(file).c_str(), file.c_str(), format);
  }
  CVL_FILESPEC Fax(const std::string& file, unsigned seed) {
    EXPECT_EQ(fax_test::WriteFaxTiff(Path(file), {fax_test::MakeTestPage(1728, 200, seed)}, 4), 0);
    return cvl_MakeFileSpec(Path(file).c_str(), file.c_str(), CVL_MSK_TG3);
  }
  // An empty list gives a container without documents, which one of the rating cases needs. The
  // counter is raised first, so the names run c1.pmf, c2.pmf and so on, and no container
  // overwrites an earlier one in the same test.
  std::string Container(const CVL_FILELIST& files) {
    const std::string path = Path("c" + std::to_string(++containers_) + ".pmf");
    PMF_HANDLE_PTR h;
    EXPECT_EQ(PMF_Create(path.c_str(), h, false), 0);
    for (const CVL_FILESPEC& f : files) EXPECT_EQ(PMF_AddOriginalFile(*h, f), 0);
    EXPECT_EQ(PMF_Close(h), 0);
    return path;
  }
  int containers_ = 0;
};

TEST_F(ConvertRating, DocumentsAndContainersAreRatedWithoutConverting) {
  const CVL_FILESPEC text = Text("a.txt");
  std::uint32_t chosen = 0;
  // Starts at -1 so that the 0 expected below proves that the call wrote it.
  int error = -1;
  EXPECT_EQ(CVL_OptimalConversionGet(text.path, "a.txt", nullptr, nullptr, CVL_MSK_TXT, CVL_MSK_FG3,
                                     &chosen, &error, false),
            83);
  EXPECT_EQ(chosen, CVL_MSK_FG3);
  EXPECT_EQ(error, 0);
  // A mail target: at most 99, the chosen target carries the mail bit.
  EXPECT_EQ(CVL_OptimalConversionGet(text.path, "a.txt", nullptr, nullptr, CVL_MSK_TXT,
                                     CVL_MSK_TXT | CVL_MSK_EML, &chosen, &error, false),
            99);
  EXPECT_EQ(chosen, CVL_MSK_TXT | CVL_MSK_EML);

  fax_test::WriteFile(Path("e.bmp"), "BM");
  struct Case {
    CVL_FILELIST files;
    std::uint32_t target;
    int points;
  } cases[] = {
      {{text, Fax("b.tif", 1)}, CVL_MSK_FG3, 78},  // 0.83 x 0.95
      {{Fax("c.tif", 2)}, CVL_MSK_TG3, 99},        // 100 only for a container target
      {{Fax("d.tif", 3)}, CVL_MSK_TG3 | CVL_MSK_PMF, 100},
      {{cvl_MakeFileSpec(Path("e.bmp").c_str(), "e.bmp", CVL_MSK_BMP_COL)}, CVL_MSK_FG3, 0},
      {{}, CVL_MSK_FG3, 0},
  };
  // The first case multiplies its members' ratings: 0.83 for the text, as rated alone above, times
  // 0.95 for the fax is 0.7885, which gives 78 and not 79. A bitmap without a route to fax and an
  // empty container both rate 0.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string pmf = Container(cases[i].files);
    std::string rated;
    EXPECT_EQ(CVL_OptimalConversionGet(pmf.c_str(), "", &rated, Template().c_str(), CVL_MSK_PMF,
                                       cases[i].target, &chosen, &error, false),
              cases[i].points)
        << "case " << i;
    // A container given as input is rated in place, so the path handed back is the input and no
    // new one is made from the template.
    EXPECT_EQ(rated, pmf);
  }
  // A document is packed into a new container for the caller.
  std::string rated;
  EXPECT_EQ(CVL_OptimalConversionGet(text.path, "a.txt", &rated, Template().c_str(), CVL_MSK_TXT,
                                     CVL_MSK_FG4, &chosen, &error, false),
            85);
  // Here the input is a plain document, so the path must be a new container, which the code below
  // opens to find the document under its original name.
  EXPECT_NE(rated, text.path);
  PMF_HANDLE_PTR h;
  ASSERT_EQ(PMF_Open(rated.c_str(), h, false, false), 0);
  std::vector<std::vector<PMF_RECORD>> sets;
  ASSERT_EQ(PMF_ListRecords(*h, sets), 0);
  ASSERT_EQ(sets.size(), 1u);
  EXPECT_STREQ(sets[0][0].name, "a.txt");
  // An unreadable container is reported.
  fax_test::WriteFile(Path("bad.pmf"), "not a container");
  EXPECT_EQ(CVL_OptimalConversionGet(Path("bad.pmf").c_str(), "", nullptr, nullptr, CVL_MSK_PMF,
                                     CVL_MSK_FG3, &chosen, &error, false),
            0);
  // Zero points alone would not tell an unreadable container from an empty one, so the error value
  // has to report it.
  EXPECT_NE(error, 0);
}

TEST_F(ConvertRating, ListConversionThroughAContainerMergesFaxResults) {
  CVL_FILELIST results;
  std::vector<std::uint16_t> errors;
  ASSERT_EQ(cvl_XConvertPMF({Fax("a.tif", 1), Fax("b.tif", 2)}, results, CVL_MSK_FG4,
                            Template().c_str(), nullptr, &errors, false),
            0);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(errors.empty());
  // One page came from each source, so two pages in a single result show that both faxes were
  // merged.
  EXPECT_EQ(tif_CountNffPages(results[0].path), 2);
  // The container made on the way is gone.
  for (const auto& e : std::filesystem::directory_iterator(dir_))
    EXPECT_NE(e.path().extension(), ".PMF") << e.path();
}

}  // namespace
