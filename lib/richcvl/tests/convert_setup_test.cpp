// The single-file conversion's dispatch by format codes and the counted preparation of coders
// and fonts.
#include <gtest/gtest.h>

#include <string>

#include "cheapcvl/cvl_status.h"
#include "cheapcvl/format_codes.h"
#include "fax_test_util.h"
#include "richcvl/convert_setup.h"
#include "richcvl/g3_codec.h"
#include "richcvl/text_fax.h"

namespace {

// Fonts are looked for in the empty scratch directory; what a conversion set up for the process
// (coder tables, text to fax) is released after each test.
class ConvertFile : public fax_test::ScratchDir {
 protected:
  void SetUp() override {
    ScratchDir::SetUp();
    cvl_SetDataDirectory(dir_.c_str());
  }
  void TearDown() override {
    CVL_ReleaseTextToFax();
    cvl_ReleaseFaxCoders();
    ScratchDir::TearDown();
  }
};

TEST_F(ConvertFile, CodesAndPairsWithoutAConverterAreRefused) {
  fax_test::WriteFile(Path("in"), "some text\r\n");
  struct Case {
    int from, to, status;
  } cases[] = {
      {38, 0, CVL_ERR_SOURCE_CODE},
      {-1, 0, CVL_ERR_SOURCE_CODE},
      {0, 40, CVL_ERR_TARGET_CODE},
      {CVL_FRM_PS, CVL_FRM_TXT, CVL_ERR_NO_MATCH},
      {CVL_FRM_AIFF, CVL_FRM_WAV, CVL_ERR_SOUND},
      {CVL_FRM_WAV, CVL_FRM_AU, CVL_ERR_SOUND},
      {CVL_FRM_PCM, CVL_FRM_WAV_16, CVL_ERR_NO_MATCH},
      {CVL_FRM_ASC, CVL_FRM_ASC, CVL_ERR_NO_MATCH},
      {CVL_FRM_TLX, CVL_FRM_PCM, CVL_ERR_NO_MATCH},  // no text to voice
      {CVL_FRM_MIT, CVL_FRM_TLX, CVL_ERR_NO_MATCH},
      {CVL_FRM_BINARY, CVL_FRM_TG4, CVL_ERR_NO_MATCH},
      {CVL_FRM_G721, CVL_FRM_WAV, CVL_ERR_NO_MATCH},
  };
  for (const Case& c : cases) {
    std::remove(Path("out").c_str());
    EXPECT_EQ(ConvertFileFormat(Path("in").c_str(), c.from, Path("out").c_str(), c.to, nullptr),
              c.status)
        << c.from << " -> " << c.to;
  }
  // A mask of two formats is no format.
  EXPECT_EQ(cvl_ConvertFile(Path("in").c_str(), CVL_MSK_ASC | CVL_MSK_TXT, Path("out").c_str(),
                            CVL_MSK_TXT, nullptr),
            CVL_ERR_SOURCE_CODE);
}

TEST_F(ConvertFile, PostScriptToBinaryIsAByteCopy) {
  std::string bytes = "%!PS-Adobe-3.0\n";
  for (int i = 0; i < 70000; ++i) bytes.push_back(static_cast<char>(i * 7));
  fax_test::WriteFile(Path("a.ps"), bytes);
  ASSERT_EQ(ConvertFileFormat(Path("a.ps").c_str(), CVL_FRM_PS, Path("a.bin").c_str(),
                              CVL_FRM_BINARY, nullptr),
            0);
  EXPECT_EQ(fax_test::ReadFile(Path("a.bin")), bytes);
  EXPECT_EQ(ConvertFileFormat(Path("none.ps").c_str(), CVL_FRM_PS, Path("b.bin").c_str(),
                              CVL_FRM_BINARY, nullptr),
            CVL_ERR_COPY);
}

TEST_F(ConvertFile, TextPairsGoThroughTheCodePageConverters) {
  fax_test::WriteFile(Path("oem.txt"), "Gr\x81\xE1" "e \x84\r\n");  // "Grüße ä" in code page 437
  ASSERT_EQ(ConvertFileFormat(Path("oem.txt").c_str(), CVL_FRM_ASC, Path("ansi.txt").c_str(),
                              CVL_FRM_TXT, nullptr),
            0);
  EXPECT_EQ(fax_test::ReadFile(Path("ansi.txt")), "Gr\xFC\xDF" "e \xE4\r\n");
  ASSERT_EQ(ConvertFileFormat(Path("ansi.txt").c_str(), CVL_FRM_TXT, Path("qp.txt").c_str(),
                              CVL_FRM_MIT, nullptr),
            0);
  if (!fax_test::HaveTool("/usr/bin/python3", "python3")) return;
  EXPECT_EQ(fax_test::Run("/usr/bin/python3 -c \"import quopri,sys;"
                          "sys.stdout.write(quopri.decodestring(open(sys.argv[1],'rb').read())"
                          ".decode('cp1252'))\" " + Path("qp.txt")),
            "Grüße ä\r\n");
}

TEST_F(ConvertFile, VoicePairsUseTheWaveConverters) {
  if (!fax_test::HaveTool("sox", "sox")) return;
  fax_test::Run("sox -n -r 8000 -c 1 -b 16 -e signed-integer " + Path("tone.wav") +
                " synth 0.5 sine 440");
  ASSERT_EQ(ConvertFileFormat(Path("tone.wav").c_str(), CVL_FRM_WAV_16, Path("a.wav").c_str(),
                              CVL_FRM_WAV_A, nullptr),
            0);
  EXPECT_EQ(fax_test::Run("soxi -e " + Path("a.wav")), "A-law\n");
  EXPECT_EQ(fax_test::Run("soxi -s " + Path("a.wav")), "4000\n");
  ASSERT_EQ(ConvertFileFormat(Path("a.wav").c_str(), CVL_FRM_WAV_A, Path("mu.wav").c_str(),
                              CVL_FRM_WAV_MU, nullptr),
            0);
  EXPECT_EQ(fax_test::Run("soxi -e " + Path("mu.wav")), "u-law\n");
}

// Text to a fax target: plain text takes the system-font pages of the fax file converter; a
// fax-logo request and telex take the bitmap-font renderer.
TEST_F(ConvertFile, TextToFaxChoosesTheRendererByOptions) {
  fax_test::WriteFile(Path("in.txt"), "A letter.\r\n");
  ASSERT_EQ(ConvertFileFormat(Path("in.txt").c_str(), CVL_FRM_ASC, Path("a.tif").c_str(),
                              CVL_FRM_TG4, nullptr),
            0);
  EXPECT_EQ(fax_test::ReadFile(Path("a.tif")).substr(0, 4), std::string("II*\0", 4));

  FaxLogoRequest logo;
  logo.path = nullptr;  // the renderer's logo loader refuses a request without a logo
  EXPECT_EQ(ConvertFileFormat(Path("in.txt").c_str(), CVL_FRM_ASC, Path("b.tif").c_str(),
                              CVL_FRM_TG4, &logo),
            CVL_ERR_OPEN);
  // Telex always takes the bitmap-font renderer, which has no fonts here.
  EXPECT_EQ(ConvertFileFormat(Path("in.txt").c_str(), CVL_FRM_TLX, Path("t.tif").c_str(),
                              CVL_FRM_TG4, nullptr),
            CVL_ERR_FONT_GROUP);
  // Conversion options are no logo request: still the system-font pages.
  CVL_CONVOPTIONS options;
  EXPECT_EQ(ConvertFileFormat(Path("in.txt").c_str(), CVL_FRM_AS7, Path("c.tif").c_str(),
                              CVL_FRM_TG3, &options),
            0);
}

TEST(ConvertPrepare, ItemsAreCountedPerUseAndReleasedInFull) {
  const int coders = FaxCoderUseCount();
  struct Case {
    int from, to;
    const char* items[2];
  } cases[] = {
      {CVL_FRM_FG3, CVL_FRM_FG4, {"g3dec", "g4enc"}},
      {CVL_FRM_FG4, CVL_FRM_FG3, {"g4dec", "g3enc"}},
      {CVL_FRM_FG4, CVL_FRM_BMP, {"g4dec", nullptr}},
      {CVL_FRM_DCX, CVL_FRM_PCL, {"g3enc", nullptr}},
      {CVL_FRM_BMP, CVL_FRM_FG4, {"g4enc", nullptr}},
      {CVL_FRM_AS7, CVL_FRM_DCX, {"oem", nullptr}},
      {CVL_FRM_TXT, CVL_FRM_TG4, {"ansi", nullptr}},
      {CVL_FRM_TLX, CVL_FRM_DCX, {"telexdcx", nullptr}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(cvl_PrepareConversion(c.from, c.to), 0);
    ASSERT_EQ(cvl_PrepareConversion(c.from, c.to), 0);
    for (const char* item : c.items)
      if (item) { EXPECT_EQ(cvl_PreparedUses(item), 2) << c.from << " -> " << c.to << " " << item; }
    cvl_ReleaseConversion(c.from, c.to);
    cvl_ReleaseConversion(c.from, c.to);
    for (const char* item : c.items)
      if (item) { EXPECT_EQ(cvl_PreparedUses(item), 0) << item; }
  }
  // Pairs that need nothing; an extra release changes nothing.
  EXPECT_EQ(cvl_PrepareConversion(CVL_FRM_PCM, CVL_FRM_WAV), 0);
  cvl_ReleaseConversion(CVL_FRM_FG3, CVL_FRM_FG4);
  EXPECT_EQ(cvl_PreparedUses("g3dec"), 0);
  EXPECT_EQ(FaxCoderUseCount(), coders);
}

TEST(ConvertSetup, ProcessValuesKeepTheirLimits) {
  EXPECT_TRUE(CVL_Initstandard());
  EXPECT_TRUE(cvl_FaxCodersLoaded());
  // A release is undone by the next standard initialisation.
  cvl_ReleaseFaxCoders();
  EXPECT_FALSE(cvl_FaxCodersLoaded());
  EXPECT_TRUE(CVL_Initstandard());
  EXPECT_TRUE(cvl_FaxCodersLoaded());
  EXPECT_EQ(cvl_DcxResolution(), 1);
  EXPECT_EQ(cvl_PictureWidth(), 800);
  const std::string before = cvl_DataDirectory();
  cvl_SetDataDirectory(std::string(510, 'd').c_str());
  EXPECT_EQ(cvl_DataDirectory(), before);
  cvl_SetDataDirectory("/opt/fonts");
  EXPECT_EQ(cvl_DataDirectory(), "/opt/fonts/");
  if (before.size() > 1) cvl_SetDataDirectory(before.substr(0, before.size() - 1).c_str());
  cvl_ReleaseFaxCoders();
  const std::uint8_t languages[9] = {1, 0, 1, 0, 0, 0, 0, 0, 1};
  cvl_SetLanguages(languages);
  EXPECT_EQ(cvl_LanguageCount(), 3);
  // Without the program, OCR stays off and adds no edge.
  cvl_SetOcr(true, "/nonexistent");
  EXPECT_FALSE(cvl_OcrEnabled());
}

}  // namespace
