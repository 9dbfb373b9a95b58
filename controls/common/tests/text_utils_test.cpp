/*
 * Checks the text helpers with tables of inputs and expected results: number parsing and padding,
 * bounded copies, address tests, key and case conversion, and the parts of a file name. Several
 * helpers exist for char and WCHAR and are called in both forms. Where a size is passed for a
 * buffer, it includes the terminator.
 */
#include "uicommon/text_utils.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(TextUtils, Numbers) {
  // Parsing skips leading blanks, takes a sign and stops at the first character that is no digit
  // of the base: -42a is -42 in decimal but -0x42a in hex. Values out of range are held at the
  // LONG limits.
  struct Case {
    const char* text;
    LONG decimal;
    LONG hex;
  } cases[] = {
      {" -42a", -42, -0x42a},
      {"abc", 0, 0xabc},
      {"xyz", 0, 0},
      {"  +17 3", 17, 0x17},
      {"- 5", -5, -5},
      {"12-3", 12, 0x12},
      {"0x1F", 0, 0x1F},
      {"0X0ff", 0, 0xff},
      {"1x2", 1, 0},           // an x after a non-zero digit
      {"", 0, 0},
      {"99999999999", INT32_MAX, INT32_MAX},
      {"-99999999999", INT32_MIN, INT32_MIN},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseDecimal(c.text), c.decimal) << c.text;
    EXPECT_EQ(ParseHex(c.text), c.hex) << c.text;
    const std::u16string wide(c.text, c.text + std::char_traits<char>::length(c.text));
    EXPECT_EQ(ParseDecimal(wide.c_str()), c.decimal) << c.text;
  }

  // A positive width pads with spaces, a negative one with zeros after the sign, which counts
  // towards the width: -5 and -42 give -0042. Longer numbers are not cut.
  struct Padded {
    int width;
    long number;
    const char* text;
  } padded[] = {{0, 42, "42"}, {5, 42, "   42"}, {-5, 42, "00042"}, {-5, -42, "-0042"},
                {2, 12345, "12345"}, {-1, 7, "7"}, {0, -3, "-3"}};
  for (const auto& p : padded) {
    char buf[16];
    EXPECT_EQ(FormatPaddedNumber(buf, sizeof buf, p.width, p.number), int(std::strlen(p.text)));
    EXPECT_STREQ(buf, p.text) << p.width << " " << p.number;
  }
  char tiny[3];
  EXPECT_EQ(FormatPaddedNumber(tiny, sizeof tiny, -5, 1), -1) << "does not fit: nothing half-written";
  EXPECT_STREQ(tiny, "");
}

TEST(TextUtils, Strings) {
  char buf[6];
  struct Copy {
    const char* text;
    std::size_t size;
    const char* result;
  } copies[] = {{"abc", 6, "abc"}, {"abcdef", 6, "abcde"}, {"abcde", 6, "abcde"}, {"ab", 1, ""}};
  for (const auto& c : copies) {
    EXPECT_STREQ(StrCopyTrunc(buf, c.text, c.size), c.result);
    EXPECT_STREQ(StrCopyN(buf, c.text, c.size), c.result);
  }
  buf[0] = 'Q';
  StrCopyN(buf, "xyz", 0);
  EXPECT_EQ(buf[0], 'Q') << "size 0 writes nothing";

  struct Address {
    const char* text;
    BOOL mail, web;
  } addresses[] = {
      {"a@b.de", TRUE, FALSE}, {"@b.de", FALSE, FALSE}, {"a.b@de", FALSE, FALSE},
      {"HTTP://WWW.x.org", FALSE, TRUE}, {"http://www2.x", FALSE, TRUE}, {"www.x", FALSE, TRUE},
      {"wWw2.y", FALSE, TRUE}, {"http://x.org", FALSE, FALSE}, {"www", FALSE, FALSE},
  };
  for (const auto& a : addresses) {
    EXPECT_EQ(IsEmailAddress(a.text), a.mail) << a.text;
    EXPECT_EQ(IsWebAddress(a.text), a.web) << a.text;
  }

  // The limit counts kept characters without the terminator, so 4 needs a buffer of 5. Blanks and
  // slashes are dropped before counting.
  char key[5];
  EXPECT_STREQ(StripToKey("a b/c\\déf", key, 4), "ABCD");
  WCHAR wkey[8];
  EXPECT_EQ(std::u16string(StripToKey(u"a b/é", wkey, 7)), u"ABÉ");
  EXPECT_EQ(ToUpperChar(u'ß'), u'ß');
  EXPECT_EQ(ToLowerChar(u'Ä'), u'ä');
  EXPECT_EQ(ToUpperChar('\xe4'), '\xc4') << "ANSI code page";

  EXPECT_EQ(FitString(u"abcdef", 3, u'*'), CString(u"abc"));
  EXPECT_EQ(FitString(u"ab", 5, u'.'), CString(u"ab..."));
}

TEST(TextUtils, FileNames) {
  // The functions differ in what ends a folder: FileNamePart stops at slash and backslash,
  // FileNameOnly at colon and backslash. FileExtensionPart takes what follows the last dot even in
  // a folder name, hence d\file, while FileExtension looks at the name alone.
  struct Case {
    const char16_t* path;
    const char16_t* part;    // FileNamePart
    const char16_t* only;    // FileNameOnly
    const char16_t* extPart; // FileExtensionPart
    const char16_t* title;
    const char16_t* ext;
  } cases[] = {
      {u"C:\\dir\\name.tar.gz", u"name.tar.gz", u"name.tar.gz", u"gz", u"name.tar", u"gz"},
      {u"C:name.txt", u"C:name.txt", u"name.txt", u"txt", u"C:name", u"txt"},
      {u"/usr/x/readme", u"readme", u"/usr/x/readme", u"", u"readme", u""},
      {u"dir.d\\file", u"file", u"file", u"d\\file", u"file", u""},
      {u"", u"", u"", u"", u"", u""},
  };
  for (const auto& c : cases) {
    WCHAR buf[64];
    EXPECT_EQ(std::u16string(FileNamePart(c.path)), c.part);
    EXPECT_EQ(std::u16string(FileNameOnly(buf, 64, c.path)), c.only);
    EXPECT_EQ(std::u16string(FileExtensionPart(buf, 64, c.path)), c.extPart);
    EXPECT_EQ(FileTitle(c.path), CString(c.title));
    EXPECT_EQ(FileExtension(c.path), CString(c.ext));
  }
  char small[4];
  EXPECT_STREQ(FileNameOnly(small, sizeof small, "C:\\long-name.txt"), "lon") << "cut, never overrun";
}

}  // namespace
