/*
 * Pins down the text and return values that the printf family gives for Microsoft-style formats. A
 * table of directives runs through FormatText in narrow and UTF-16 form. A second test calls the
 * buffer functions directly and checks the characters left behind as well as the result. Narrow
 * results are compared as code page 1252 bytes, wide ones after conversion to UTF-8, so the same é
 * is expected as one byte in some rows and as a two-byte sequence in others.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>

#include "win32/crt_printf.h"
#include "win32/utf.h"

namespace {

using win32::FormatText;

// The call is kept in a lambda because the rows differ in format width and argument types, yet
// have to fit in one array.
struct Case {
  const char* expected;
  std::function<std::string()> run;
};

std::string W(const std::u16string& s) { return win32::Utf16ToUtf8(s); }

// In these rows %s follows the width of the format, %S takes the opposite width, and h, l or w
// fixes the width whatever the format is. An h on an integer keeps the low 16 bits: 0x1FFFF prints
// as 65535 with %hu, and 0xFFFF as -1 with %hd.
TEST(Printf, MicrosoftDirectiveTable) {
  const char16_t* wide = u"w\u00E9de";
  const char* narrow = "n\xE9rrow";  // é in code page 1252
  // "\xE9" "de" is written in two pieces because a hex escape swallows all hex digits after it,
  // and d and e are hex digits. The lambdas capture by reference, so they must run while wide and
  // narrow are in scope.
  const Case cases[] = {
      // String width by format width and size prefix.
      {"[n\xE9rrow]", [&] { return FormatText("[%s]", narrow); }},
      {"[w\xE9" "de]", [&] { return FormatText("[%S]", wide); }},
      {"[w\xE9" "de]", [&] { return FormatText("[%ls]", wide); }},
      {"[w\xE9" "de]", [&] { return FormatText("[%ws]", wide); }},
      {"[n\xE9rrow]", [&] { return FormatText("[%hs]", narrow); }},
      {"[w\u00E9de]", [&] { return W(FormatText(u"[%s]", wide)); }},
      {"[n\u00E9rrow]", [&] { return W(FormatText(u"[%S]", narrow)); }},
      {"[n\u00E9rrow]", [&] { return W(FormatText(u"[%hs]", narrow)); }},
      {"[w\u00E9de]", [&] { return W(FormatText(u"[%ls]", wide)); }},
      {"[(null)]", [&] { return FormatText("[%s]", static_cast<const char*>(nullptr)); }},
      {"[(null)]", [&] { return W(FormatText(u"[%s]", static_cast<const char16_t*>(nullptr))); }},
      // Characters.
      {"xy\xE9", [&] { return FormatText("%c%C%C", 'x', u'y', u'\u00E9'); }},
      {"xy", [&] { return W(FormatText(u"%c%C", u'x', 'y')); }},
      {"?", [&] { return FormatText("%C", u'\u4E2D'); }},
      // Integer sizes.
      {"-9223372036854775807", [&] { return FormatText("%I64d", INT64_C(-9223372036854775807)); }},
      {"18446744073709551615", [&] { return FormatText("%I64u", UINT64_MAX); }},
      {"ffffffffffff", [&] { return FormatText("%I64x", UINT64_C(0xFFFFFFFFFFFF)); }},
      {"4294967295", [&] { return FormatText("%I32u", 0xFFFFFFFFu); }},
      {"-1", [&] { return FormatText("%ld", -1); }},
      {"12345678901", [&] { return FormatText("%lld", 12345678901LL); }},
      {"65535 -1", [&] { return FormatText("%hu %hd", 0x1FFFF, 0xFFFF); }},
      {"123456789012", [&] { return FormatText("%Iu", static_cast<std::size_t>(123456789012ULL)); }},
      // Width, precision and flags.
      {"[   42]", [&] { return FormatText("[%5d]", 42); }},
      {"[42   ]", [&] { return FormatText("[%-5d]", 42); }},
      {"[00042]", [&] { return FormatText("[%05d]", 42); }},
      {"[-0042]", [&] { return FormatText("[%05d]", -42); }},
      {"[  042]", [&] { return FormatText("[%5.3d]", 42); }},
      {"[+42  42]", [&] { return FormatText("[%+d % d]", 42, 42); }},
      {"[0x2a 0X2A 052]", [&] { return FormatText("[%#x %#X %#o]", 42, 42, 42); }},
      {"[]", [&] { return FormatText("[%.0d]", 0); }},
      {"[   ab]", [&] { return FormatText("[%*.*s]", 5, 2, "abc"); }},
      {"[ab   ]", [&] { return FormatText("[%*s]", -5, "ab"); }},
      {"[000ab]", [&] { return FormatText("[%05s]", "ab"); }},
      {"[100%]", [&] { return FormatText("[%d%%]", 100); }},
      // Pointers and floating point.
      {"00000000DEADBEEF", [&] { return FormatText("%p", reinterpret_cast<void*>(0xDEADBEEF)); }},
      {"3.141593 3.14 3.1416E+00", [&] { return FormatText("%f %.2f %.4E", 3.14159265, 3.14159265, 3.14159265); }},
      {"1.000000e+00 1e+10 0.0001 100000", [&] { return FormatText("%e %g %g %g", 1.0, 1e10, 1e-4, 1e5); }},
      {"[  -1.50] [-1.500]", [&] { return FormatText("[%7.2f] [%-6.3f]", -1.5, -1.5); }},
      {"inf -inf", [&] { return FormatText("%f %f", 1.0 / 0.0, -1.0 / 0.0); }},
      {"1. 2.00000", [&] { return FormatText("%#.0f %#g", 1.0, 2.0); }},
      {"0.500000", [&] { return W(FormatText(u"%f", 0.5)); }},
  };
  // The std::string on the right makes this a comparison of contents, not of pointers.
  for (const Case& c : cases) EXPECT_EQ(c.expected, c.run());
}

// The result depends on how the text length compares with count: shorter gives the length and a
// terminator, equal gives the length without a terminator, longer gives -1 with the first count
// characters stored.
TEST(Printf, BoundedFormsReportTruncation) {
  char buf[8];
  // The Z filling shows which characters were written; a stray terminator after the fourth
  // character would show up in "1234ZZZZ".
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(3, _snprintf(buf, sizeof buf, "%s", "abc"));
  EXPECT_STREQ("abc", buf);

  // Exactly count characters: no terminator, count returned.
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(4, _snprintf(buf, 4, "%d", 1234));
  // The length is passed explicitly because the buffer holds no terminator to stop at.
  EXPECT_EQ(std::string("1234ZZZZ"), std::string(buf, 8));

  // Longer: count characters, no terminator, -1.
  std::memset(buf, 'Z', sizeof buf);
  EXPECT_EQ(-1, _snprintf(buf, 4, "%d", 123456));
  EXPECT_EQ(std::string("1234ZZZZ"), std::string(buf, 8));

  // Here count is in char16_t units, not bytes: three are stored and the fourth keeps its Z.
  char16_t wbuf[4] = {u'Z', u'Z', u'Z', u'Z'};
  EXPECT_EQ(-1, _snwprintf(wbuf, 3, u"%s", u"wxyz"));
  EXPECT_EQ(std::u16string(u"wxyZ"), std::u16string(wbuf, 4));
  // A null buffer with count 0 asks for the length, so the answer is 4 and not -1.
  EXPECT_EQ(4, _snwprintf(nullptr, 0, u"%s", u"wxyz"));

  // Widths and precisions far beyond the buffer fill it and stop there.
  struct Huge {
    const char* format;
    const char* expect;
  } huge[] = {
      {"%999999999d", "        "},
      {"%-999999999d|", "7       "},
      {"%.999999999d", "00000000"},
      {"%0999999999d", "00000000"},
      {"ab%*s", "ab      "},
  };
  // Eight characters of a text of about a billion are kept. Right-aligned, the 7 lies far behind
  // the padding and only blanks appear; left-aligned, it comes first and blanks follow.
  for (const auto& c : huge) {
    std::memset(buf, 'Z', sizeof buf);
    // The variable arguments have to match the directives: a format with * takes an int width and
    // then a string, the others take a single int.
    int r = std::string(c.format).find('*') != std::string::npos
                ? _snprintf(buf, sizeof buf, c.format, 999999999, "x")
                : _snprintf(buf, sizeof buf, c.format, 7);
    EXPECT_EQ(-1, r) << c.format;
    EXPECT_EQ(std::string(c.expect), std::string(buf, 8)) << c.format;
  }

  // Counts without storing anything: "00007" has 5 characters.
  EXPECT_EQ(5, _scprintf("%05d", 7));
  char16_t big[32];
  // This form takes no count, so the buffer must have room for the 7 characters and the
  // terminator. In a wide format %S reads the narrow "ab".
  EXPECT_EQ(7, _swprintf(big, u"%S-%d", "ab", 1234));
  EXPECT_EQ(std::u16string(u"ab-1234"), std::u16string(big));
}

// No argument is passed, so the directive must be copied with its percent sign and without
// fetching one.
TEST(Printf, UnknownDirectiveIsCopied) {
  EXPECT_EQ("a %y b", FormatText("a %y b"));
}

}  // namespace
