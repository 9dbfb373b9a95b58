/*
 * Covers the names around documents: format masks with their codes and names, file names taken
 * from outside, counted and temporary names, and encoded words in mail headers. Formats are bits
 * of a mask, and the table checks go from mask to code or name and back. The file name tests
 * create files in a scratch folder first, because an existing file is what makes the counter move
 * on. The folder for temporary files is a shared setting, which its test resets at the end. Header
 * words are compared with Python's mail decoder in both directions.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "cheapcvl/file_names.h"
#include "cheapcvl/format_codes.h"
#include "cheapcvl/mail_text.h"
#include "cheapcvl/safe_names.h"
#include "pmf_test_util.h"
#include "testing/python_tool.h"

namespace {

TEST(FormatCodes, TableTranslations) {
  EXPECT_EQ(cvl_FormatExtension(0x00040020), std::string("pmf"));
  // 0x30 joins the two bits of Fax (G3) and Fax (G4): the pair has no extension, which gives an
  // empty string, but it does have a code, 38.
  EXPECT_EQ(cvl_FormatExtension(0x00000030), std::string(""));
  EXPECT_EQ(cvl_FormatMaskToCode(0x00000030), 38);
  EXPECT_EQ(cvl_FormatMaskToCode(0x00000100), 24);
  // 0x100 is the fallback for codes that name no single format, so -1, 1000 and the pair code 38
  // end there as well; 38 does not lead back to 0x30.
  for (int code : {24, 3, 8, 13, 38, -1, 1000}) EXPECT_EQ(cvl_FormatCodeToMask(code), 0x100u);
  EXPECT_EQ(cvl_FormatMaskByName("fax (g3)"), 0x10u);
  EXPECT_EQ(cvl_FormatMaskByName("fg3"), 0x10u);
  EXPECT_EQ(cvl_FormatMaskByName("Tiff"), 0u);
  // Row order is neither bit nor code order.
  EXPECT_EQ(cvl_FormatMaskByRow(27), 0x20000000u);
  EXPECT_EQ(cvl_FormatMaskToCode(0x20000000u), 35);
  EXPECT_EQ(cvl_FormatMaskByRow(28), 0x10000000u);
  EXPECT_EQ(cvl_FormatMaskByRow(31), 0u);
  // Going back from code and from long name to the mask fails if two rows share either of them.
  for (unsigned row = 0; row < CVL_FORMAT_ROWS; ++row) {
    const std::uint32_t mask = cvl_FormatMaskByRow(row);
    EXPECT_EQ(cvl_FormatCodeToMask(cvl_FormatMaskToCode(mask)), mask) << row;
    EXPECT_EQ(cvl_FormatMaskByName(cvl_FormatLongName(mask)), mask) << row;
  }
}

TEST(FormatCodes, NameListsStopBeforeTheBufferSize) {
  char buf[64];
  // "FG3,FG4" has 7 characters and would fit 8 bytes with its terminator, yet it is written from
  // size 9 on. By the same rule "FG3" is refused at size 4, which leaves an empty string and
  // returns false.
  EXPECT_TRUE(cvl_FormatShortNames(CVL_GRP_FAX_TARGETS, buf, 9));
  EXPECT_STREQ(buf, "FG3,FG4");
  EXPECT_TRUE(cvl_FormatShortNames(CVL_GRP_FAX_TARGETS, buf, 8));
  EXPECT_STREQ(buf, "FG3");
  EXPECT_FALSE(cvl_FormatShortNames(CVL_GRP_FAX_TARGETS, buf, 4));
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(cvl_FormatShortNames(CVL_GRP_FAX_TARGETS, nullptr, 9));
  EXPECT_FALSE(cvl_FormatShortNames(0, buf, sizeof buf));
  char all[512];
  EXPECT_TRUE(cvl_FormatLongNames(0x00000030, all));
  EXPECT_STREQ(all, "Fax (G3), Fax (G4)");
  EXPECT_TRUE(cvl_FormatShortNames(0xFFFFFFFF, all));
  EXPECT_EQ(std::string(all).substr(0, 12), "PMF,EML,TLX,");
  EXPECT_EQ(cvl_ParseFormatList("FG3, TG3"), 0x04000010u);
  // One unknown name voids the whole list instead of being skipped.
  EXPECT_EQ(cvl_ParseFormatList("FG3;XYZ"), 0u);
  // The star leaves out bits 17 and 18 (0x00060000), which TRANSPORT includes.
  EXPECT_EQ(cvl_ParseFormatList("*"), 0xFFF9FFFFu);
  EXPECT_EQ(cvl_ParseFormatList("TRANSPORT"), 0xFFFFFFFFu);
}

TEST(SafeNames, OutsideNamesStayInsideTheirFolder) {
  // Both kinds of slash and a drive letter cut off what precedes them, control characters vanish,
  // and trailing dots and blanks go. Windows device names get an underscore even when an extension
  // follows. Percent signs stay as they are, so the result must not be used as a format string.
  struct {
    const char* in;
    const char* out;  // null: refused
  } cases[] = {
      {"report.doc", "report.doc"},  {"../../etc/passwd", "passwd"},
      {"..\\..\\x.exe", "x.exe"},    {"C:evil.txt", "evil.txt"},
      {"..", nullptr},               {".", nullptr},
      {"", nullptr},                 {"dir/", nullptr},
      {"a\r\nb\x01.txt", "ab.txt"},  {"CON", "_CON"},
      {"com1.txt", "_com1.txt"},     {"name. . ", "name"},
      {"%s%n.txt", "%s%n.txt"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(cvl_SafeFileName(c.in, out), c.out != nullptr) << c.in;
    EXPECT_EQ(out, c.out ? c.out : "") << c.in;
  }
  std::string longName(300, 'n');
  std::string out;
  ASSERT_TRUE(cvl_SafeFileName((longName + ".pdf").c_str(), out));
  // Of 304 characters 200 remain. The stem is shortened to 196 so that the extension survives.
  EXPECT_EQ(out.size(), 200u);
  EXPECT_EQ(out.substr(196), ".pdf");
  EXPECT_TRUE(cvl_SafePathInFolder("/tmp/x", "../y", out));
  EXPECT_EQ(out, "/tmp/x/y");
}

class FileNames : public ScratchDir {};

TEST_F(FileNames, TemplatesKeepTheirCounterAndTakeTheExtension) {
  std::string out;
  // An extension of up to seven characters is replaced, one of eight counts as part of the name
  // and stays. A template without an extension gets none, and a null extension means "bin".
  struct {
    const char* tmpl;
    const char* ext;
    const char* expected;
  } cases[] = {
      {"p%d.tmp", "tif", "p3.tif"},
      {"p%d.1234567", "tif", "p3.tif"},
      {"p%d.12345678", "tif", "p3.12345678"},
      {"p%d", "tif", "p3"},
      {"p%d.tmp", nullptr, "p3.bin"},
      {"d.x/n%d", "tif", "d.x/n3"},        // a dot in the folder is no extension
      {"n.%d", "tif", "n.3.tif"},           // the counter in the extension stays
      {"%s%x%d.tmp", "tif", "%s%x3.tif"},  // nothing but "%d" is a format
  };
  std::filesystem::create_directory(Path("d.x"));
  for (const auto& c : cases) {
    ASSERT_TRUE(CVL_GetFilename(out, Path(c.tmpl).c_str(), c.ext, 3)) << c.tmpl;
    EXPECT_EQ(out, Path(c.expected)) << c.tmpl;
  }
  Write("q5.bin", "");
  // q5.bin exists, so the counter starts at 5 and moves on to 6.
  ASSERT_TRUE(CVL_GetFilename(out, Path("q%d.tmp").c_str(), nullptr, 5));
  EXPECT_EQ(out, Path("q6.bin"));
  // Without "%d" there is no place for a counter, so the template is refused.
  EXPECT_FALSE(CVL_GetFilename(out, Path("nothing.tmp").c_str(), "x", 0));
  EXPECT_FALSE(CVL_GetFilename(out, nullptr, "x", 0));
}

// Temporary names: "cvl", a unique part and the extension in the set temporary folder; each call
// creates its own file; a name that cannot be made is refused.
TEST_F(FileNames, TemporaryNamesAreCreatedUnique) {
  CVL_SetTempPath(dir_.c_str(), "abc");
  std::string a, b;
  ASSERT_TRUE(cvl_MakeTempFilename(a, "ASC"));
  ASSERT_TRUE(cvl_MakeTempFilename(b, "ASC"));
  EXPECT_NE(a, b);
  for (const std::string& n : {a, b}) {
    // Searching backwards from position 0 can match only there, which makes this a test for the
    // start of the string.
    EXPECT_EQ(n.rfind(dir_ + "/cvl", 0), 0u) << n;
    EXPECT_EQ(n.substr(n.size() - 4), ".ASC");
    EXPECT_TRUE(std::filesystem::exists(n));
  }
  char buffer[260];
  ASSERT_TRUE(cvl_GetTempFileName(buffer));
  EXPECT_EQ(std::string(buffer).rfind(dir_ + "/abc", 0), 0u) << buffer;
  // The slash would lead out of the temporary folder. The refusal also clears the name left from
  // the earlier call.
  EXPECT_FALSE(cvl_MakeTempFilename(a, "../x"));
  EXPECT_TRUE(a.empty());
  CVL_SetTempPath("/nonexistent/cvl", nullptr);
  EXPECT_FALSE(cvl_MakeTempFilename(a, "txt"));
  EXPECT_FALSE(cvl_GetTempFileName(buffer));
  // Back to the defaults, otherwise later calls in this process would still look for the
  // nonexistent folder.
  CVL_SetTempPath(nullptr, nullptr);
}

TEST_F(FileNames, BestNameKeepsTheOriginal) {
  std::string out;
  // The template supplies the folder here; its own name pattern is used when no original name is
  // given. On a clash the number goes between stem and extension.
  ASSERT_TRUE(CVL_GetBestFilename("report.doc", 0x100, out, Path("x%d.tmp").c_str(), 0));
  EXPECT_EQ(out, Path("report.doc"));
  Write("report.doc", "");
  ASSERT_TRUE(CVL_GetBestFilename("report.doc", 0x100, out, Path("x%d.tmp").c_str(), 0));
  EXPECT_EQ(out, Path("report0.doc"));
  ASSERT_TRUE(CVL_GetBestFilename(nullptr, CVL_MSK_FG3, out, Path("x%d.tmp").c_str(), 0));
  EXPECT_EQ(out, Path("x0.fg3"));
  ASSERT_TRUE(CVL_GetBestFilename("..\\..\\%n%d.doc", 0x100, out, Path("x%d.tmp").c_str(), 0));
  EXPECT_EQ(out, Path("%n%d.doc"));
  Write("%n%d.doc", "");
  // "%n%d" comes from outside and is literal text: the 0 is appended after it and does not replace
  // the "%d".
  ASSERT_TRUE(CVL_GetBestFilename("..\\..\\%n%d.doc", 0x100, out, Path("x%d.tmp").c_str(), 0));
  EXPECT_EQ(out, Path("%n%d0.doc"));
  std::string name = "fax";
  cvl_SetExtensionForFormat(name, CVL_MSK_TG4);
  EXPECT_EQ(name, "fax.tif");
  name = "a<b>.1st";
  cvl_SetExtensionForFormat(name, CVL_MSK_TXT);
  EXPECT_EQ(name, "a_b_.txt");
  name = "x.dat";
  // The binary format has an empty extension, so the dot remains at the end.
  cvl_SetExtensionForFormat(name, CVL_MSK_BIN);
  EXPECT_EQ(name, "x.");
}

TEST(HeaderWords, EncodedWordsDecodeWithPython) {
  const char* texts[] = {"Gr\xFC\xDF" "e an alle", "Gr\xFC\xDF" "e", "plain text",
                         "\xE4\xF6\xFC\xC4\xD6\xDC\xDF",
                         "A long subject with umlauts \xE4\xF6\xFC that must be folded over "
                         "several lines because it is longer than one line \xE9",
                         "=?ISO-8859-1?Q?x?=\r\nBcc: victim@example.com"};
  std::string script = "import sys\nfrom email.header import decode_header\n"
                       "for line in sys.stdin.buffer.read().split(b'\\0')[:-1]:\n"
                       "    out = b''\n"
                       "    for part, cs in decode_header(line.decode('ascii')):\n"
                       "        out += part if isinstance(part, bytes) else part.encode('latin-1')\n"
                       "    sys.stdout.buffer.write(out + b'\\0')\n";
  std::string input, expected;
  for (const char* t : texts) {
    char out[1024];
    // The returned pointer marks the end of the text, which gives its length. Zero bytes separate
    // the samples because folded ones contain line breaks themselves.
    char* end = cvl_EncodeHeaderWord(t, out, sizeof out, CVL_HEADER_FOLD);
    EXPECT_EQ(std::strpbrk(out, "\r\n") == nullptr || std::strstr(out, "\r\n\t") != nullptr,
              true);
    input.append(out, end - out);
    input += '\0';
    // The already encoded text is copied without its line break, so no header line is added.
    expected += (std::strncmp(t, "=?", 2) == 0 ? "xBcc: victim@example.com" : std::string(t));
    expected += '\0';
  }
  EXPECT_EQ(testing_support::RunPython(script, input), expected);
  char out[128];
  cvl_EncodeHeaderWord("Gr\xFC\xDF" "e an alle", out, sizeof out, 0);
  // The shorter encoding is used: 17 characters against 20 in Base64 here, while the single word
  // below takes 9 against 8 and becomes Base64.
  EXPECT_STREQ(out, "=?ISO-8859-1?Q?Gr=FC=DFe_an_alle?=");
  cvl_EncodeHeaderWord("Gr\xFC\xDF" "e", out, sizeof out, 0);
  EXPECT_STREQ(out, "=?ISO-8859-1?B?R3L832U=?=");
  // Injected header lines never survive a copy.
  cvl_EncodeHeaderWord("=?iso-8859-1?q?x?=\r\nBcc: a@b", out, sizeof out, 0);
  EXPECT_STREQ(out, "=?iso-8859-1?q?x?=Bcc: a@b");
  // Folded lines stay below 76 characters.
  char folded[1024];
  cvl_EncodeHeaderWord(std::string(200, '\xE4').c_str(), folded, sizeof folded, 0);
  cvl_EncodeHeaderWord(texts[4], folded, sizeof folded, CVL_HEADER_FOLD);
  // Walks from break to break; the last line has none and is measured up to the terminator. The
  // tab that opens a continued line counts too.
  for (const char* line = folded; line;) {
    const char* next = std::strstr(line, "\r\n");
    EXPECT_LE((next ? next - line : std::strlen(line)), 75u);
    line = next ? next + 2 : nullptr;
  }
}

TEST(HeaderWords, OurDecoderAgreesWithPython) {
  const char* words[] = {"Gr=FC=DFe_an_alle", "caf=C3=A9_=E2=82=AC", "=C3=A9t=C3=A9"};
  for (const char* w : words) {
    const bool utf8 = std::strstr(w, "=C3") || std::strstr(w, "=E2");
    const std::string header =
        std::string("=?") + (utf8 ? "utf-8" : "iso-8859-1") + "?Q?" + w + "?=";
    // Python's result is encoded as code page 1252 because that is what our decoder returns for
    // either charset.
    const std::string script =
        "import sys\nfrom email.header import decode_header\n"
        "b, cs = decode_header(sys.stdin.read())[0]\n"
        "sys.stdout.buffer.write(b.decode(cs).encode('cp1252', 'replace'))\n";
    char out[128];
    const std::size_t n = cvl_DecodeQCharset(w, std::strlen(w), out, sizeof out,
                                             utf8 ? "utf-8" : "iso-8859-1");
    EXPECT_EQ(std::string(out, n), testing_support::RunPython(script, header)) << w;
  }
  char out[16];
  cvl_DecodeQUtf8("=C3=A9", 6, out, sizeof out, '=');
  EXPECT_STREQ(out, "\xE9");
}

TEST(BitReversal, TableAndBuffer) {
  EXPECT_EQ(cvl_ReverseBits(0x01), 0x80);
  EXPECT_EQ(cvl_ReverseBits(0xF0), 0x0F);
  // Bits are mirrored within their byte, while the bytes keep their order.
  std::uint8_t b[] = {0x01, 0x02, 0xC0};
  cvl_ReverseBitsInPlace(b, 3);
  EXPECT_EQ(b[0], 0x80);
  EXPECT_EQ(b[1], 0x40);
  EXPECT_EQ(b[2], 0x03);
}

}  // namespace
