// The text routines: 64-bit printf formats through the platform's printf engine, the journal
// record conversion, code-page conversion, word arrays and the version query.
#include "dba/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/char_table.h"
#include "win32/crt_printf.h"
#include "win32/osversion.h"

namespace {

// Calls the format, journal, code-page, word-array, platform and fax page-size routines directly
// and compares their output with literal expected values. The cases need no directory and build
// their own input, such as whole journal records filled with one byte or eight-byte fax headers.
// They do not depend on each other, but the platform case replaces the reported Windows version
// while it runs and has to put it back at its end.
TEST(FormatToI64, RewritesLongLongConversionsAndPrintsThem) {
  struct Case {
    const char* format;
    const char* rewritten;
  } cases[] = {
      {"%lld", "%I64d"},
      {"id=%-+20lld!", "id=%-+20I64d!"},
      {"%015llu and %*llx", "%015I64u and %*I64x"},
      {"%.3lld", "%.3I64d"},
  };
  for (const auto& c : cases) {
    char out[64];
    ASSERT_TRUE(FormatToI64(out, sizeof out, c.format)) << c.format;
    EXPECT_STREQ(out, c.rewritten);
  }
  // Conversions without "ll", the escape and a format cut off at its end stay as they are (the
  // cut-off format wholly, also the complete conversions before the cut).
  for (const char* same : {"%ld %d", "100%% %s", "50%-10", "%", "%lld %ll", "%llu %-5"}) {
    char out[64];
    ASSERT_TRUE(FormatToI64(out, sizeof out, same));
    EXPECT_STREQ(out, same);
  }
  // The destination's size is respected.
  char small[5] = "xxxx";
  // "%I64d" needs five characters and a terminator, one more than the buffer holds. The routine
  // then fails and leaves an empty string, not a cut-off format that a printf call could misread.
  EXPECT_FALSE(FormatToI64(small, sizeof small, "%lld"));
  EXPECT_STREQ(small, "");

  // The modifier works with the platform's printf engine.
  char format[32], text[64];
  // The doubled percent signs survive this first pass, so a modifier of I64 yields "%I64d|%I64x"
  // as the format for the second.
  std::snprintf(format, sizeof format, "%%%sd|%%%sx", FormatI64Modifier(), FormatI64Modifier());
  _snprintf(text, sizeof text, format, static_cast<std::int64_t>(-1234567890123), static_cast<std::uint64_t>(0x1122334455667788ull));
  EXPECT_STREQ(text, "-1234567890123|1122334455667788");
}

TEST(JournalRecord, ConvertsOnlyItsTextFieldsBounded) {
  std::vector<std::uint8_t> record(kJournalRecordSize, 0x81);  // OEM u-umlaut everywhere
  JournalRecordOemToAnsi(record.data());
  // A 64-byte field: 63 converted characters and the terminator.
  EXPECT_EQ(record[36], 0xFC);
  // Offset 62 is the 63rd and last character kept. The terminator replaces the byte at offset 63,
  // although the input had none there.
  EXPECT_EQ(record[36 + 62], 0xFC);
  EXPECT_EQ(record[36 + 63], 0);
  EXPECT_EQ(record[796 + 78], 0xFC);  // 80-byte field
  EXPECT_EQ(record[796 + 79], 0);
  EXPECT_EQ(record[1360], 0x81);  // not marked: left alone
  EXPECT_EQ(record[0], 0x81);     // not a text field

  std::vector<std::uint8_t> marked(kJournalRecordSize, 0x81);
  // The mark is a 16-bit value, low byte first: 5915 is 0x171B, so 1356 gets 0x1B and 1357 gets
  // 0x17. With it the 256-byte field at 1360 is converted too, as 255 characters and a terminator.
  marked[1356] = 5915 & 0xFF;
  marked[1357] = 5915 >> 8;
  JournalRecordOemToAnsi(marked.data());
  EXPECT_EQ(marked[1360 + 254], 0xFC);
  EXPECT_EQ(marked[1360 + 255], 0);
  // The way back depends on the same mark, so the first conversion must have left bytes 1356 and
  // 1357 alone.
  JournalRecordAnsiToOem(marked.data());
  EXPECT_EQ(marked[1360], 0x81);
  EXPECT_EQ(marked[1268], 0x81);
}

TEST(ConvertCodePage, ThroughUtf16) {
  EXPECT_EQ(Utf8ToAnsi("J\xC3\xB6rg \xE2\x82\xAC"), "J\xF6rg \x80");
  // 65001 is the UTF-8 code page and 0 the system's ANSI code page.
  EXPECT_EQ(ConvertCodePage("J\xF6rg", 0, 65001), "J\xC3\xB6rg");
  EXPECT_EQ(ConvertCodePage("", 65001, 0), "");
  char oem[16];
  AnsiToOemN("\xE4\xF6\xFC", oem, 3);  // room for two characters
  EXPECT_STREQ(oem, "\x84\x94");
}

TEST(Words, FillCompareAndZeroTest) {
  std::uint32_t a[4], b[4];
  EXPECT_EQ(FillWords(a, 7, 4), 7u);
  FillWords(b, 7, 4);
  EXPECT_TRUE(EqualWords(a, b, 4));
  b[2] = 0x80000000u;  // compared unsigned
  // The first difference decides: at index 2, 7 is less than 2147483648. Read as signed, b[2]
  // would be negative and both results would swap sign.
  EXPECT_EQ(CompareWords(a, b, 4), -1);
  EXPECT_EQ(CompareWords(b, a, 4), 1);
  // With a count of 0 nothing is looked at, so the answer is true although the array holds sevens.
  EXPECT_TRUE(AllZeroWords(a, 0));
  FillWords(a, 0, 4);
  EXPECT_TRUE(AllZeroWords(a, 4));
  std::uint16_t s[3];
  EXPECT_EQ(FillShorts(s, 9, 3), 9);
  EXPECT_EQ(s[2], 9);
  char path[] = "a\\b\\c";
  EXPECT_STREQ(BackslashToSlash(path), "a/b/c");
}

TEST(Platform, VersionQueryFollowsTheReportedVersion) {
  struct Case {
    DWORD major, minor;
    bool later;
  } cases[] = {{5, 1, false}, {6, 0, false}, {6, 1, true}, {6, 2, true}, {6, 3, true}, {10, 0, true}};
  for (const auto& c : cases) {
    OSVERSIONINFOEXA v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = c.major;
    v.dwMinorVersion = c.minor;
    v.dwPlatformId = VER_PLATFORM_WIN32_NT;
    win32::SetReportedVersion(&v);
    // Both parts of the version count: 10.0 is later than 6.1 although its minor number is
    // smaller. An answer remembered from the first round, 5.1, would fail from 6.1 on.
    EXPECT_EQ(IsWindows61OrLater(), c.later) << c.major << "." << c.minor;
  }
  // Drops the pointer to v, which lived only inside the loop, and ends the override for later
  // cases.
  win32::SetReportedVersion(nullptr);
  EXPECT_FALSE(IsRunningOnWow64());
}

}  // namespace

namespace {

TEST(FaxPageSize, HeadersAndExplicitSizes) {
  // The format goes into byte 4, the size code into byte 6 and the landscape flag into byte 7.
  const auto fx = [](std::uint16_t format, std::uint8_t code, std::uint8_t landscape) {
    return std::vector<std::uint8_t>{'F', 'X', 0, 0, static_cast<std::uint8_t>(format), 0, code, landscape};
  };
  const std::vector<std::uint8_t> f4 = {'F', '4', 0, 0, 0, 2, 0, 0};
  const std::vector<std::uint8_t> other = {'P', 'K', 0, 0, 4, 0, 1, 0};
  struct Case {
    std::vector<std::uint8_t> header;
    std::uint16_t w, h;
    int result;
    std::uint32_t width, height;
  } cases[] = {
      {fx(4, 0, 0), 1728, 1100, 0, 1728, 2200},  // doubled lines
      {fx(5, 0, 0), 1728, 1100, 0, 1728, 1100},
      {fx(4, 0, 0), 699, 1100, 65, 0, 0},
      {fx(6, 0, 0), 1728, 1100, 65, 0, 0},
      {fx(3, 2, 0), 0, 0, 0, 1728, 2152},
      {fx(3, 2, 1), 0, 0, 0, 2152, 1728},
      {fx(3, 0, 0), 0, 0, 65, 0, 0},
      {f4, 0, 0, 0, 2074, 2912},
      {f4, 5501, 100, 65, 0, 0},
      {other, 0, 0, 65, 0, 0},
  };
  // Format 4 doubles an explicit height of 1100 to 2200, format 5 keeps it. Format 3 without an
  // explicit size takes it from the code, where 2 gives 1728 by 2152, and landscape swaps the two.
  for (const auto& c : cases) {
    // Starting from 1 shows that a refusal, result 65, sets both sizes to 0.
    std::uint32_t w = 1, h = 1;
    EXPECT_EQ(FaxPageSize(c.header.data(), c.header.size(), c.w, c.h, &w, &h), c.result);
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
  }
  const auto h2 = fx(2, 0, 0), h5 = fx(5, 0, 0);
  EXPECT_TRUE(FaxIsDoubleLine(h2.data(), h2.size()));
  EXPECT_FALSE(FaxIsDoubleLine(h5.data(), h5.size()));
  EXPECT_TRUE(FaxIsNotFormat45(h2.data(), h2.size()));
  EXPECT_FALSE(FaxIsNotFormat45(h5.data(), h5.size()));
  // Four bytes end just before the format byte. The size pointers are null here, so this refusal
  // must not write through them.
  EXPECT_EQ(FaxPageSize(h2.data(), 4, 0, 0, nullptr, nullptr), 65);  // too short to read
  // 1728 pixels at one bit each are 216 bytes a line, times 10 lines.
  EXPECT_EQ(BitmapByteSize(1728, 10), 2160);
  EXPECT_EQ(BitmapByteSize(0, 10), -1);
}

}  // namespace
