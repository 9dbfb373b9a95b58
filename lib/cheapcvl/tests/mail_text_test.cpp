/*
 * Checks how encoded mail text becomes ANSI text: Q escapes, charset conversion and Base64. The
 * conversion through a numbered code page works in place on the caller's buffer and returns the
 * new length. Python's codecs supply the expected text for charsets, so no tables are repeated
 * here. Code page 0 depends on a process-wide setting, which its test changes and puts back.
 */
#include "cheapcvl/mail_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "foundation/char_table.h"
#include "testing/python_tool.h"

namespace {

// Decodes with "=" as the escape sign and checks that the returned length matches the terminated
// text. outSize may be lowered to test truncation but must not exceed the 256 bytes of the local
// buffer.
std::string Q(const char* text, std::size_t outSize = 64) {
  char out[256];
  const std::size_t n = cvl_DecodeQ(text, std::strlen(text), out, outSize, '=');
  EXPECT_EQ(n, std::strlen(out));
  return out;
}

TEST(DecodeQ, EscapesBlanksAndControls) {
  EXPECT_EQ(Q("M=FCller_x"), "M\xfcller x");
  EXPECT_EQ(Q("a=3d=3Db"), "a==b");
  EXPECT_EQ(Q("a=00b"), "ab");     // a zero byte gives nothing
  EXPECT_EQ(Q("a=ZZb"), "ab");     // invalid digits consume three characters
  EXPECT_EQ(Q("a\tb\r\n"), "ab");  // control characters are dropped
  EXPECT_EQ(Q("abc="), "abc");
  EXPECT_EQ(Q("abcdef", 4), "abc");  // bounded by the output
  char out[8];
  // The length argument ends the input, not a terminator: two of six characters are read.
  EXPECT_EQ(cvl_DecodeQ("abcdef", 2, out, sizeof out, '='), 2u);
  EXPECT_STREQ(out, "ab");
  // The escape sign is a parameter, so the same decoder reads percent escapes.
  EXPECT_EQ(cvl_DecodeQ("a%41", 4, out, sizeof out, '%'), 2u);
  EXPECT_STREQ(out, "aA");
}

TEST(DecodeQ, Utf8BecomesCodePage1252) {
  char out[32];
  const char* text = "=C3=A9t=C3=A9_=E2=82=AC=D0=96";
  cvl_DecodeQUtf8(text, std::strlen(text), out, sizeof out, '=');
  EXPECT_STREQ(out, "\xe9t\xe9 \x80?");  // euro sign at 0x80; no Cyrillic in 1252
  cvl_DecodeQCharset("=C3=A9", 6, out, sizeof out, "UTF-8");
  EXPECT_STREQ(out, "\xe9");
  cvl_DecodeQCharset("=C3=A9", 6, out, sizeof out, "iso-8859-1");
  EXPECT_STREQ(out, "\xc3\xa9");
}

TEST(Charsets, TableAndConversionAsPythonCodecs) {
  EXPECT_EQ(cvl_CharsetCodePage("KOI8-R"), 20866u);
  EXPECT_EQ(cvl_CharsetCodePage("iso-8859-2"), 28592u);
  EXPECT_EQ(cvl_CharsetCodePage("ISO-8859-9"), 28599u);
  EXPECT_EQ(cvl_CharsetCodePage("utf-8"), 65001u);
  // 0 is returned for Latin-1 and for a missing name; cvl_ConvertToAnsi then goes by the current
  // setting.
  EXPECT_EQ(cvl_CharsetCodePage("iso-8859-1"), 0u);
  EXPECT_EQ(cvl_CharsetCodePage(nullptr), 0u);

  struct Case {
    unsigned codePage;
    const char* python;  // source codec, target codec
  };
  // The target depends on the source: Cyrillic goes to 1251, Turkish to 1254, the others to 1252.
  const Case cases[] = {{20866, "koi8_r cp1251"},
                        {28592, "iso8859_2 cp1252"},
                        {28599, "iso8859_9 cp1254"},
                        {65001, "utf_8 cp1252"}};
  for (const auto& c : cases) {
    std::string input;
    if (c.codePage == 65001) {
      // The last two characters do not exist in code page 1252, so both sides must produce a
      // question mark for them.
      input = "Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac \xd0\x96 \xc5\x81";
    } else {
      // The C1 range is left out: Windows maps the holes of its pages as U+0080..U+009F.
      for (int b = 0x20; b < 0x7F; ++b) input += static_cast<char>(b);
      for (int b = 0xA0; b < 0x100; ++b) input += static_cast<char>(b);
    }
    const std::string script = std::string("import sys\nsrc,dst='") + c.python + "'.split()\n" +
        "data=sys.stdin.buffer.read()\n"
        "sys.stdout.buffer.write(data.decode(src,'replace').encode(dst,'replace'))\n";
    const std::string expected = testing_support::RunPython(script, input);
    std::string buf = input;
    // The conversion is in place, so a zero byte is kept behind the text; the length passed on
    // does not include it.
    buf.push_back('\0');
    const std::size_t n = cvl_ConvertToAnsi(c.codePage, buf.data(), input.size());
    EXPECT_EQ(std::string(buf.data(), n), expected) << c.python;
  }
}

TEST(Charsets, CodePageZeroFollowsTheSetting) {
  char text[] = "\xe4";
  EXPECT_EQ(cvl_ConvertToAnsi(0, text, 1), 1u);
  EXPECT_STREQ(text, "\xe4");
  CharTable::SetOemConversionOff(20866);
  char koi[] = "\xc1";  // KOI8-R small a
  cvl_ConvertToAnsi(0, koi, 1);
  // The setting applies to the whole process, so it is reset right after the one call that needs
  // it.
  CharTable::SetOemConversionOff(0);
  EXPECT_STREQ(koi, "\xe0");  // Windows-1251 small a
}

TEST(CvlBase64, OverTheFoundationCoder) {
  std::string text;
  cvl_Base64Encode("abc", 3, text, false);
  EXPECT_EQ(text, "YWJj");
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(cvl_Base64Decode("YWI=", bytes), 2u);
  char out[2];
  // Three decoded bytes do not fit into two, and the result is 0 instead of a shortened text.
  EXPECT_EQ(cvl_Base64DecodeToMax("YWJj", out, sizeof out), 0u);
  EXPECT_EQ(cvl_Base64DecodeToMax("YWI=", out, sizeof out), 2u);
}

}  // namespace

TEST(Base64Forms, BoundedBuffersAndText) {
  std::uint8_t fits[3], small[2];
  EXPECT_EQ(cvl_Base64DecodeTo("YWJj", fits), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(fits), 3), "abc");
  EXPECT_EQ(cvl_Base64DecodeTo("YWJj", small), 0u);  // does not fit: nothing copied
  char out[16];
  // Four digits and the terminator need exactly 5 bytes; with 4 the call fails and leaves an empty
  // string.
  EXPECT_TRUE(cvl_Base64EncodeTo("abc", 3, out, 5, false));
  EXPECT_STREQ(out, "YWJj");
  EXPECT_FALSE(cvl_Base64EncodeTo("abc", 3, out, 4, false));
  EXPECT_STREQ(out, "");
  EXPECT_EQ(cvl_Base64DecodeText("  YWJjAAA=", out, sizeof out), 3u);  // trailing NULs dropped
  EXPECT_STREQ(out, "abc");
  // Unlike the bounded forms above, this one shortens: 4 bytes hold three characters and the
  // terminator.
  EXPECT_EQ(cvl_Base64DecodeText("YWJjZGVm", out, 4), 3u);
  EXPECT_STREQ(out, "abc");
}

namespace {

// The fixed forms between ANSI (code page 1252 here), UTF-8 and UTF-16, against Python's codecs.
TEST(Charsets, FixedFormsAgreeWithPython) {
  // 0x80 and 0x97 are the euro sign and the long dash in code page 1252 but control codes in
  // Latin-1, so merely widening the bytes would fail.
  const std::string ansi = "Gr\xfc\xdf" "e \x80 \x97";
  const std::string utf8 = testing_support::RunPython(
      "import sys\nsys.stdout.buffer.write(sys.stdin.buffer.read().decode('cp1252').encode('utf-8'))\n",
      ansi);
  EXPECT_EQ(cvl_AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(cvl_Utf8ToAnsi(utf8), ansi);
  EXPECT_EQ(cvl_AnsiToWide(ansi), u"Gr\u00fc\u00dfe \u20ac \u2014");
  EXPECT_EQ(cvl_WideToAnsi(u"Gr\u00fc\u00dfe \u20ac \u2014"), ansi);
  EXPECT_EQ(cvl_WideToAnsi(u"\u4e2d"), "?");  // no ANSI character for it
  EXPECT_EQ(cvl_Utf8ToAnsi(""), "");
}

}  // namespace
