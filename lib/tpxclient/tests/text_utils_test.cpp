/*
 * Checks the text helpers: local time formatting and parsing, durations, keyword tables, character
 * escapes and encoded words in mail headers. The time cases share a fixture that pins the time
 * zone and the language of names, since both are process-wide and the expected texts depend on
 * them. The remaining cases call the helpers on literals, and one of them compares the header
 * decoder with Python's.
 */
#include "tpxclient/text_utils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "testing/python_tool.h"
#include "win32/wallclock.h"

namespace {

// Runs each case in Europe/Berlin with language 0, the German names, and puts the previous zone
// back afterwards. The zone has both a winter and a summer offset, which the season cases rely on.
class LocalTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because the setenv below may invalidate the pointer from getenv. The
    // flag tells an unset TZ from one set to an empty string, so that teardown can restore either.
    if (const char* tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    TimeText_SetLanguage(0);
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    // The C library is made to take up the restored zone at once; changing the environment alone
    // doesn't guarantee that.
    tzset();
    TimeText_SetLanguage(0);
  }
  // Takes the full year and a month from 1 to 12 and converts them to the offsets that tm uses.
  static std::time_t Local(int y, int mo, int d, int h, int mi, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // A value of -1 lets mktime find out whether summer time applies on that date, so July gets
    // +0200 and March 4 gets +0100.
    tm.tm_isdst = -1;
    return mktime(&tm);
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(LocalTime, FormatLanguage) {
  const std::time_t t = Local(2011, 3, 4, 10, 5, 7);
  char buf[128];
  // Without a format the default is used: day without padding, two-digit month and year, then
  // hours and minutes.
  EXPECT_STREQ(TimeText_Format(buf, sizeof buf, nullptr, t), "4.03.11 10:05");
  // %N is the upper-case month name. A width pads on the left, and with a minus sign on the right:
  // second 7 under %-3s becomes "7" and two blanks. What isn't a valid directive is copied
  // unchanged, which covers a minus without a width, an unknown letter, the widths 064 and 1234,
  // and a double percent sign.
  const struct {
    const char* format;
    const char* text;
  } cases[] = {
      {"%W, %D. %n %C%Y", "Freitag, 4. Maerz 2011"},
      {"%N|%-3s|%3D", "MAERZ|7  |  4"},
      {"%-s", "%-s"},
      {"%q%", "%q%"},
      {"%064D", "%064D"},
      {"%1234D", "%1234D"},
      {"%z", "+0100"},
      {"100%%", "100%%"},
  };
  for (const auto& c : cases) EXPECT_STREQ(TimeText_Format(buf, sizeof buf, c.format, t), c.text) << c.format;
  EXPECT_EQ(TimeText_SetLanguage(1), 0);
  EXPECT_STREQ(TimeText_Format(buf, sizeof buf, "%W %n", t), "Friday March");
  // An unknown language number returns -1 and leaves the current language in force, so the next
  // call still gives English.
  EXPECT_EQ(TimeText_SetLanguage(2), -1);
  EXPECT_STREQ(TimeText_Format(buf, sizeof buf, "%W", t), "Friday");
  EXPECT_STREQ(TimeText_Format(buf, sizeof buf, "%z", Local(2011, 7, 1, 12, 0)), "+0200");
}

TEST_F(LocalTime, FormatStopsAt96CharactersAndHonoursTheBuffer) {
  char buf[256];
  // The 200 characters would fit into the 256-byte buffer, so the cut at 96 comes from the
  // formatter's own limit.
  const std::string longFormat(200, 'x');
  TimeText_Format(buf, sizeof buf, longFormat.c_str(), 0);
  EXPECT_EQ(std::strlen(buf), 96u);
  char small[5];
  TimeText_Format(small, sizeof small, nullptr, Local(2011, 3, 4, 10, 5));
  // Five bytes leave room for four characters of "4.03.11 10:05" and the terminator.
  EXPECT_STREQ(small, "4.03");
  // With a null buffer of size 0 the call still returns the complete text.
  EXPECT_STREQ(TimeText_Format(nullptr, 0, "%h", Local(2011, 3, 4, 10, 5)), "10");
}

TEST_F(LocalTime, Parse) {
  std::tm tm{};
  // A two-digit year is placed in this century: 11 is read as 2011, which tm_year holds as 111.
  TimeText_Parse(&tm, "%D.%M.%Y", "04.03.11");
  EXPECT_EQ(tm.tm_mday, 4);
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_year, 111);
  // A day past the end of its month is moved back to the last one, so the leap year 2012 gives 29
  // and 2013 gives 28.
  TimeText_Parse(&tm, "%D.%M.%Y", "31.02.2012");
  EXPECT_EQ(tm.tm_mday, 29);
  EXPECT_EQ(tm.tm_year, 112);
  TimeText_Parse(&tm, "%D.%M.%Y", "31.02.2013");
  EXPECT_EQ(tm.tm_mday, 28);
  // Leading blanks are skipped, and the English month name is understood although the language for
  // output is German.
  TimeText_Parse(&tm, "%D. %n %Y %h:%m", "  4. March 2011 10:05");
  EXPECT_EQ(tm.tm_mon, 2);
  EXPECT_EQ(tm.tm_year, 111);
  EXPECT_EQ(tm.tm_hour, 10);
  EXPECT_EQ(tm.tm_min, 5);
  // With a separate century the year is 20 * 100 + 11 = 2011.
  TimeText_Parse(&tm, "%D.%M.%C/%Y", "4.3.20/11");
  EXPECT_EQ(tm.tm_year, 111);
  // A century beyond any calendar ends at the last year whose arithmetic stays defined.
  TimeText_Parse(&tm, "%D.%M.%C", "4.3.999999999999999999");
  EXPECT_EQ(tm.tm_year, std::numeric_limits<int>::max() - 1900);
  EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D.%M.%Y %h:%m", "04.03.2011 10:05"),
            Local(2011, 3, 4, 10, 5));
  // Zero is the failure result: for empty text, for day 0 and for an unknown month name.
  EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D.%M.%Y", ""), 0);
  EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D.%M.%Y", "00.03.2011"), 0);
  EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D %n %Y", "4 Foo 2011"), 0);
  EXPECT_EQ(TimeText_MonthFromName("dec"), 12);
  // Case doesn't matter in a month name, but the German "Maerz" is not recognized even while
  // German is the active language.
  EXPECT_EQ(TimeText_MonthFromName("Maerz"), 0);
  EXPECT_EQ(TimeText_StartOfDay(Local(2011, 3, 4, 10, 5)), Local(2011, 3, 4, 0, 0));
}

TEST_F(LocalTime, ParseFillsTodayAndKeepsTheParsedDatesSeason) {
  // Today in winter and in summer, parsed dates in the other season and in the same one.
  for (const std::time_t today : {Local(2026, 12, 17, 9, 0), Local(2027, 7, 15, 12, 0)}) {
    // Fixes today's date for one pass. If the parser kept today's summer time flag, 12:00 in July
    // read in December would be taken as winter time and come out an hour late.
    win32::FixedWallClock clock(today);
    char when[32];
    TimeText_Format(when, sizeof when, "%D.%M.%C%Y", today);
    EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D.%M.%Y %h:%m", "15.07.2027 12:00"), Local(2027, 7, 15, 12, 0)) << when;
    EXPECT_EQ(TimeText_ParseToTime(nullptr, "%D.%M.%Y %h:%m", "17.12.2026 09:30"), Local(2026, 12, 17, 9, 30)) << when;
    // Day, month and year not in the text are today's.
    std::tm tm{};
    // The text holds only a time, so the date has to come from the fixed clock.
    TimeText_Parse(&tm, "%h:%m", "10:30");
    std::tm now{};
    localtime_r(&today, &now);
    EXPECT_EQ(std::vector<int>({tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min}),
              std::vector<int>({now.tm_year, now.tm_mon, now.tm_mday, 10, 30})) << when;
    EXPECT_EQ(TimeText_ParseToTime(nullptr, "%h:%m", "10:30"),
              Local(now.tm_year + 1900, now.tm_mon + 1, now.tm_mday, 10, 30)) << when;
    TimeText_Parse(&tm, "%Y", "2011");
    EXPECT_EQ(tm.tm_year, 111) << when;
  }
}

TEST(Duration, ParseSplitFormat) {
  // One day, 2 hours, 3 minutes and 4 seconds make 86400 + 7200 + 180 + 4 = 93784.
  EXPECT_EQ(Duration_Parse("1.02:03:04"), 93784);
  EXPECT_EQ(Duration_Parse("02:03"), 7380);
  // The dot marks the number before it as days. A bare number with neither dot nor colon gives 0.
  EXPECT_EQ(Duration_Parse("3."), 3 * 86400);
  EXPECT_EQ(Duration_Parse("12"), 0);
  // Beyond the range of long, a duration ends at its limit.
  EXPECT_EQ(Duration_Parse("99999999999999999999.0:0"), std::numeric_limits<long>::max());
  EXPECT_EQ(Duration_Parse("1:9223372036854775807:45"), std::numeric_limits<long>::max());
  EXPECT_EQ(Duration_Parse("-9999999999999999999."), std::numeric_limits<long>::min());
  char buf[32];
  EXPECT_STREQ(Duration_Format(buf, sizeof buf, 93784), "1.02:03:04");
  // The day part is left out when it is zero, and the first hour digit is then not padded: 3723 =
  // 3600 + 2 * 60 + 3.
  EXPECT_STREQ(Duration_Format(buf, sizeof buf, 3723), "1:02:03");
  unsigned d, h;
  // Parts whose pointer is null are skipped.
  Duration_Split(&d, &h, nullptr, nullptr, 93784);
  EXPECT_EQ(d, 1u);
  EXPECT_EQ(h, 2u);
  EXPECT_STREQ(SkipBlanks(" \t\r\nx"), "x");
}

// Each entry holds the word, its length and its code; the length must be kept in step with the
// word. Code 0xFFFF makes a search return the entry's index instead, which is 2 for GET and so
// happens to equal DELETE's code.
const KeywordEntry kTable[] = {
    {"ALL", 3, 1}, {"DELETE", 6, 2}, {"GET", 3, 0xFFFF}, {"PUT", 3, 4},
};
constexpr std::size_t kCount = sizeof kTable / sizeof kTable[0];

TEST(Keyword, SearchesAndCursors) {
  EXPECT_EQ(Keyword_FindCode(kTable, kCount, "DELETE x"), 2);
  EXPECT_EQ(Keyword_FindCode(kTable, kCount, "delete"), kKeywordNone);
  EXPECT_EQ(Keyword_FindCodeNoCase(kTable, kCount, "delete"), 2);
  EXPECT_EQ(Keyword_FindCode(kTable, kCount, nullptr), kKeywordNone);
  // An exact search needs the whole text to match, while the searches above accept a keyword
  // followed by more text.
  EXPECT_EQ(Keyword_FindExact(kTable, kCount, "PUTS"), nullptr);
  EXPECT_NE(Keyword_FindExactNoCase(kTable, kCount, "put"), nullptr);
  const KeywordValueEntry values[] = {{"one", 1}, {"two", 2}};
  EXPECT_EQ(Keyword_FindValueNoCase(values, 2, "TWO"), 2u);
  EXPECT_EQ(Keyword_FindValueNoCase(values, 2, "three"), 0xFFFFu);

  // Consume moves the cursor just past the keyword and needs no separator after it.
  const char* cursor = "PUTfile";
  EXPECT_EQ(Keyword_Consume(kTable, kCount, &cursor), 4);
  EXPECT_STREQ(cursor, "file");
  cursor = "put";
  EXPECT_EQ(Keyword_ConsumeNoCase(kTable, kCount, &cursor), 4);
  EXPECT_STREQ(cursor, "");

  cursor = "  get  the rest";
  EXPECT_EQ(Keyword_Scan(kTable, kCount, &cursor), 2);  // code 0xFFFF: its index
  EXPECT_STREQ(cursor, "the rest");
  // Scan accepts DELETE at the start of a longer word and then passes over the rest of that word,
  // so the cursor stops at the semicolon.
  cursor = "deleted;x";
  EXPECT_EQ(Keyword_Scan(kTable, kCount, &cursor), 2);
  EXPECT_STREQ(cursor, ";x");
  cursor = "ALL";
  EXPECT_EQ(Keyword_Scan(kTable, kCount, &cursor), 1);
  EXPECT_STREQ(cursor, "");
  cursor = "none";
  EXPECT_EQ(Keyword_Scan(kTable, kCount, &cursor), kKeywordNone);
}

TEST(Escapes, WriteReadAndNumbers) {
  char buf[16];
  char* p = buf;
  EXPECT_EQ(Escape_Write(&p, 16, '\n'), 2);
  EXPECT_EQ(Escape_Write(&p, 16, 0xFF), 4);
  // An escape that doesn't fit is not written at all: the result is 0 and the pointer stays put,
  // so the terminator below lands right after the first two escapes.
  EXPECT_EQ(Escape_Write(&p, 1, 0x01), 0);
  *p = '\0';
  EXPECT_STREQ(buf, "\\n\\377");

  // The text begins after the backslash. Octal takes at most three digits, so "7777" leaves a 7,
  // and "101" is 64 + 1 = 65. A letter without a special meaning stands for itself.
  const struct {
    const char* text;
    int value;
    const char* rest;
  } reads[] = {{"n", 10, ""}, {"e", 27, ""}, {"x41z", 0x41, "z"}, {"x4", 4, ""},
               {"101x", 65, "x"}, {"7777", 0777, "7"}, {"q", 'q', ""}};
  for (const auto& r : reads) {
    const char* c = r.text;
    EXPECT_EQ(Escape_Read(&c), r.value) << r.text;
    EXPECT_STREQ(c, r.rest) << r.text;
  }
  const char* h = "1aFg";
  EXPECT_EQ(ReadHex(&h), 0x1AFu);
  EXPECT_STREQ(h, "g");
  h = "1aF";
  // The digit limit stops the read after "1a", although F is a hex digit too.
  EXPECT_EQ(ReadHexDigits(&h, 2), 0x1Au);
  const char* d = "129x";
  EXPECT_EQ(ReadDecimal(&d), 129u);
  const char* o = "178";
  // The 8 is no octal digit and ends the number at 1 * 8 + 7 = 15.
  EXPECT_EQ(ReadOctal(&o), 15u);
  EXPECT_EQ(HexDigitValue('g'), 255);
}

// Builds the result from the returned end pointer rather than from the terminator. The size is
// that of the whole output, terminator included, so size 4 yields at most three characters.
std::string Decode(const std::string& text, std::size_t size = 512) {
  std::vector<char> out(size);
  char* end = MimeDecodeWords(text.c_str(), out.data(), out.size());
  return std::string(out.data(), end);
}

TEST(MimeDecodeWords, Basics) {
  EXPECT_EQ(Decode("=?iso-8859-1?Q?M=FCller?="), "M\xfcller");
  // An encoded word without its closing mark is dropped, but the text before it stays.
  EXPECT_EQ(Decode("before =?iso-8859-1?Q?M=FCller"), "before ");
  EXPECT_EQ(Decode("a = b =? c"), "a = b =? c");
  EXPECT_EQ(Decode("tab\there"), "tabhere");
  // The base64 text holds the UTF-8 bytes C3 A9, which become the single byte E9 in the code page.
  EXPECT_EQ(Decode("=?utf-8?b?w6k=?="), "\xe9");
  // The output bounds everything: Q words, B words and plain text.
  EXPECT_EQ(Decode("=?iso-8859-1?Q?abcdefgh?=", 4), "abc");
  // A base64 word that doesn't fit is left out as a whole, whereas the quoted word above is cut:
  // after "x" and the terminator 4 bytes remain for the 6 of "abcdef".
  EXPECT_EQ(Decode("x=?iso-8859-1?B?YWJjZGVm?=", 6), "x");
  EXPECT_EQ(Decode("plain text", 6), "plain");
}

// Encoded words in several charsets and both encodings, each checked against Python's
// email.header.decode_header, with the text then put into the code page that this library uses
// for the charset.
TEST(MimeDecodeWords, AgreesWithPythonEmailHeader) {
  const std::vector<std::string> corpus = {
      "=?iso-8859-1?Q?M=FCller?=",
      "=?ISO-8859-1?q?Gr=FC=DFe_an_alle?=",
      "=?iso-8859-1?B?R3L832U=?=",
      "=?utf-8?Q?caf=C3=A9_cr=C3=A8me?=",
      "=?UTF-8?B?4oKsIDEwMCBHcsO8w59l?=",
      "=?utf-8?q?=E2=82=AC?=",
      "=?koi8-r?B?8NLJ18XU?=",
      "=?KOI8-R?Q?=F0=D2=C9=D7=C5=D4?=",
      "=?iso-8859-2?Q?=A3=F3d=BC?=",
      "=?iso-8859-2?B?obPm6g==?=",
      "=?iso-8859-9?Q?=DE=FE=DD=FD=D0=F0?=",
      "Re: =?utf-8?Q?=C3=BCber?= alles",
      "plain ascii header",
  };
  std::string input;
  for (const auto& c : corpus) input += c + "\n";
  // Charsets missing from the target table, such as iso-8859-1, keep their raw bytes. The others
  // are converted, with a question mark for what the target can't express: the iso-8859-2 bytes A3
  // F3 64 BC become 3F F3 64 3F. The output is hex, one line per header, so that arbitrary bytes
  // survive the trip through standard output.
  const std::string script =
      "import sys\n"
      "from email.header import decode_header\n"
      "target={'koi8-r':'cp1251','iso-8859-2':'cp1252','iso-8859-9':'cp1254','utf-8':'cp1252'}\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    if not line: continue\n"
      "    out=b''\n"
      "    for data,cs in decode_header(line):\n"
      "        if isinstance(data,str): data=data.encode('latin-1')\n"
      "        if cs and cs.lower() in target:\n"
      "            data=data.decode(cs).encode(target[cs.lower()],'replace')\n"
      "        out+=data\n"
      "    sys.stdout.write(out.hex()+'\\n')\n";
  const std::string expected = testing_support::RunPython(script, input);
  std::size_t pos = 0;
  for (const auto& c : corpus) {
    const auto end = expected.find('\n', pos);
    // Stops the case if Python returned fewer lines than there are headers; the positions below
    // would be meaningless then.
    ASSERT_NE(end, std::string::npos);
    std::string bytes;
    // Turns each pair of hex digits into one byte; pos then moves past the line break to the next
    // header's result.
    for (std::size_t i = pos; i + 1 < end; i += 2)
      bytes += static_cast<char>(std::stoi(expected.substr(i, 2), nullptr, 16));
    pos = end + 1;
    EXPECT_EQ(Decode(c), bytes) << c;
  }
}

}  // namespace
