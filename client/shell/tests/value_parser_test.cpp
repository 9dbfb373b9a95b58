// Reply value lists: every value kind through one table, decimals in hundredths, prefix names,
// quoting and escapes (cross-checked with Python's escape decoder), the item splitter and the
// read-receipt mode in the test directory.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "client_shell/shell_session.h"
#include "client_shell/value_parser.h"
#include "cutil/text_buffer.h"
#include "directory_fixture.h"
#include "tpxclient/vo_ptime.h"

namespace {

// Target fields for one parse. All but `time` start with a non-default value, so that a reset by
// the parser shows as a change.
struct Reply {
  TextBuffer text{"old"};
  std::int8_t i8 = 9;
  std::int16_t i16 = 9;
  std::int32_t i32 = 9;
  char chars[6] = "xxxxx";
  std::optional<std::string> copy = "old";
  SmiDate date{1, 1, 1, 1, 1, 1, 1, 1};
  std::uint32_t u32 = 9;
  std::int32_t hundredths = 9;
  std::optional<VoPtime> time;
  std::int8_t flag1 = 9;
  std::int16_t flag2 = 9;
  std::int32_t flag4 = 9;
  std::int32_t untouched = 9;
};

// Sorted by name, as the binary search needs.
std::vector<ValueKey> TableFor(Reply& r) {
  // The keys hold addresses inside `r`, so it must outlive the table. The fourth column is a size
  // in bytes for CHARS and the three flags, and 0 for the other rows.
  return {
      {"BIN", 3, ValueKindBase(kValueInt8, kBaseBinary), 0, &r.i8},
      {"CHARS", 5, ValueKindBase(kValueChars), sizeof r.chars, r.chars},
      {"COPY", 4, ValueKindBase(kValueCopy), 0, &r.copy},
      {"DATE", 4, ValueKindBase(kValueDate), 0, &r.date},
      {"FLAGA", 5, ValueKindBase(kValueFlag), 1, &r.flag1},
      {"FLAGB", 5, ValueKindBase(kValueFlag), 2, &r.flag2},
      {"FLAGC", 5, ValueKindBase(kValueFlag), 4, &r.flag4},
      {"HEX", 3, ValueKindBase(kValueInt16, kBaseHex), 0, &r.i16},
      {"IGNORED", 7, ValueKindBase(kValueIgnored), 0, &r.untouched},
      {"KIND12", 6, 12, 0, &r.untouched},
      {"LENMS", 5, ValueKindBase(kValueInt32), 0, &r.i32},
      {"MONEY", 5, ValueKindBase(kValueHundredths), 0, &r.hundredths},
      {"OCT", 3, ValueKindBase(kValueUInt32, kBaseOctal), 0, &r.u32},
      {"POS", 3, ValueKindBase(kValueText), 0, &r.text},  // a prefix: matches POSMS
      {"TIME", 4, ValueKindBase(kValueTime), 0, &r.time},
  };
}

TEST(ValueList, EveryKindThroughOneTable) {
  Reply r;
  auto table = TableFor(r);
  // Fourteen names match: every row of the table except FLAGA. UNKNOWN has no row and adds nothing
  // to the count. Case does not matter, as posms and flagc show.
  const char* reply =
      "  posms=1500 LENMS=30000 BIN=101 HEX=ff OCT=17 CHARS=abcdefgh COPY='it''s' "
      "DATE= 3.04.26 12:34:56 TIME=\"x\" MONEY=1.5 FLAGB=0 flagc IGNORED=7 KIND12=1 UNKNOWN=5";
  // DATE's value ends at its blank: "3.04.26" alone is no date and leaves the reset record.
  EXPECT_EQ(14, ParseValueList(reply, table.data(), static_cast<int>(table.size())));
  EXPECT_STREQ("1500", r.text.c_str());
  EXPECT_EQ(30000, r.i32);
  // Each integer is read in the base of its key: 101 in binary is 5, ff in hex is 255, and 17 in
  // octal is 8 + 7 = 15.
  EXPECT_EQ(5, r.i8);
  EXPECT_EQ(255, r.i16);
  EXPECT_EQ(15u, r.u32);
  // Six bytes hold five characters and the terminator, so the rest of abcdefgh is cut.
  EXPECT_STREQ("abcde", r.chars);
  EXPECT_EQ("it", r.copy.value());  // unquoted up to the first closing apostrophe
  EXPECT_EQ(0, r.date.century);
  // TIME was counted as a match although x is no time; the target just stays empty.
  EXPECT_FALSE(r.time.has_value());
  EXPECT_EQ(150, r.hundredths);
  EXPECT_EQ(0, r.flag1);  // absent: reset
  EXPECT_EQ(1, r.flag2);  // the value text is ignored
  EXPECT_EQ(1, r.flag4);
  // IGNORED and kind 12 count as matches, yet neither the reset nor a value reaches their target.
  EXPECT_EQ(9, r.untouched);
}

TEST(ValueList, TwoNamesFillBothAndResetClearsTheRest) {
  // All three start at 7, so the 0 found in `other` must come from the reset.
  std::int32_t pos = 7, len = 7, other = 7;
  const ValueKey table[] = {{"LENMS", 5, kValueInt32, 0, &len},
                            {"OTHER", 5, kValueInt32, 0, &other},
                            {"POSMS", 5, kValueInt32, 0, &pos}};
  EXPECT_EQ(2, ParseValueList("POSMS=1500 LENMS=30000", table, 3));
  EXPECT_EQ(1500, pos);
  EXPECT_EQ(30000, len);
  EXPECT_EQ(0, other);
  // A list of nothing but blanks still resets the targets: `pos` falls from 1500 to 0.
  EXPECT_EQ(0, ParseValueList(" \t\r\n", table, 3));
  EXPECT_EQ(0, pos);
}

TEST(ValueList, DatesAndTimes) {
  Reply r;
  auto table = TableFor(r);
  // The quotes keep the blank between date and time inside the value. The day may be one digit
  // with a leading blank.
  EXPECT_EQ(2, ParseValueList("DATE=\" 3.04.26 12:34:56\" TIME=\"03.04.26 07:08\"", table.data(),
                              static_cast<int>(table.size())));
  // The two-digit year 26 is stored as century 20 and year 26.
  EXPECT_EQ(20, r.date.century);
  EXPECT_EQ(26, r.date.year);
  EXPECT_EQ(4, r.date.month);
  EXPECT_EQ(3, r.date.day);
  EXPECT_EQ(12, r.date.hour);
  EXPECT_EQ(34, r.date.minute);
  EXPECT_EQ(56, r.date.second);
  ASSERT_TRUE(r.time.has_value());
  // Seconds may be left out and then count as 0.
  EXPECT_EQ(boost::posix_time::ptime(boost::gregorian::date(2026, 4, 3), boost::posix_time::time_duration(7, 8, 0)),
            r.time->Instant());
  // An impossible day leaves the time empty instead of throwing out of the parser.
  EXPECT_EQ(1, ParseValueList("TIME=\"31.02.26 07:08\"", table.data(), static_cast<int>(table.size())));
  // The name still counts as a match, so the return value alone does not tell whether a time was
  // read.
  EXPECT_FALSE(r.time.has_value());
}

TEST(ValueList, HundredthsReadDecimals) {
  // Digits past the second decimal are cut, not rounded (1.555 gives 155), a comma works as the
  // decimal point, and a value too large for 32 bits stops at the maximum.
  struct Case {
    const char* text;
    std::int32_t value;
  } cases[] = {{"1.5", 150},  {"1.50", 150}, {"1,05", 105}, {"1.555", 155}, {"7", 700},
               {"-2.5", -250}, {".25", 25},  {"abc", 0},    {"", 0},        {"99999999999", 2147483647}};
  for (const Case& c : cases) {
    // Starts at 1, so that the 0 expected for "abc" and for an empty value proves that the target
    // was written.
    std::int32_t out = 1;
    const ValueKey table[] = {{"V", 1, kValueHundredths, 0, &out}};
    ParseValueList((std::string("V=") + c.text).c_str(), table, 1);
    EXPECT_EQ(c.value, out) << c.text;
  }
}

TEST(ValueList, QuotedValuesKeepBlanksAndEscapes) {
  TextBuffer a, b;
  const ValueKey table[] = {{"A", 1, kValueText, 0, &a}, {"B", 1, kValueText, 0, &b}};
  // No blank stands between the closing quote and B: the next name may begin right after a quoted
  // value.
  const std::string reply = "A=\"x \\\"y\\\" z\"B='q\\tr'";
  const std::string before = reply;
  EXPECT_EQ(2, ParseValueList(reply.c_str(), table, 2));
  EXPECT_STREQ("x \"y\" z", a.c_str());
  EXPECT_STREQ("q\tr", b.c_str());
  // The parser decodes into the targets and leaves the reply text as it was.
  EXPECT_EQ(before, reply);
  // An unterminated quote runs to the end.
  EXPECT_EQ(1, ParseValueList("A=\"open end", table, 2));
  EXPECT_STREQ("open end", a.c_str());
}

TEST(ValueArgs, ItemsWithoutReset) {
  TextBuffer name("keep");
  std::int32_t n = 4, flag = 0;
  const ValueKey table[] = {{"COUNT", 5, kValueInt32, 0, &n}, {"FLAG", 4, kValueFlag, 4, &flag},
                            {"NAME", 4, kValueText, 0, &name}};
  const std::string longValue(400, 'q');
  // A blank between the equals sign and the quote is skipped, and \x41 decodes to the A expected
  // at the end.
  const std::string quoted = "NAME= \"" + longValue + "\\x41\"";
  const char* items[] = {"COUNT=12", "FLAG", "other=1", quoted.c_str(), nullptr};
  const int matches = ParseValueArgs(items, table, 3);
  // COUNT, FLAG and NAME match; other=1 has no key and is passed over.
  EXPECT_EQ(3, matches);
  EXPECT_EQ(12, n);
  EXPECT_EQ(1, flag);
  EXPECT_EQ(longValue + "A", std::string(name.c_str()));  // longer than 256 and not cut
  const char* apostrophe[] = {"NAME='a b'", nullptr};
  ParseValueArgs(apostrophe, table, 3);
  // In items only double quotes are taken off. Apostrophes stay part of the value, unlike in
  // ParseValueList.
  EXPECT_STREQ("'a b'", name.c_str());
}

TEST(Unquote, BoundedAndPositioned) {
  // Room for three characters and the terminator. The returned position is still the one after the
  // closing quote, not the place where the copy was cut.
  char out[4];
  const char* text = "\"abcdef\" rest";
  const char* next = UnquoteValue(text, out, sizeof out, '"');
  EXPECT_STREQ("abc", out);
  EXPECT_STREQ(" rest", next);
  EXPECT_STREQ("", UnquoteValue("\"a\\", out, sizeof out, '"'));  // a lone backslash at the end
  EXPECT_STREQ("a", out);
  char wide[16];
  // \e gives 0x1b, the unknown \q gives a plain q, \x4 ends at the g, which is no hex digit, and
  // an octal escape takes at most three digits: \123 is 0x53, then comes a literal 4.
  UnquoteValue("'\\e\\q\\x4g\\1234'", wide, sizeof wide, '\'');
  // The literal is split before the 4 because a C++ hex escape would otherwise take it in as a
  // further digit.
  EXPECT_EQ(std::string("\x1bq\x04g\x53" "4"), wide);
}

// Random escaped texts decoded by us and by Python's codecs.escape_decode, over the escapes both
// read alike.
TEST(Unquote, AgreesWithPythonEscapeDecode) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/python3")) << "needs /usr/bin/python3";
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 random(75);
  // A to C are hex digits and may follow a \x escape, so the decoder has to stop after two.
  // Decimal digits are left out, so no plain character can lengthen a short octal escape.
  const std::string plain = "ABCXYZabcxyz !#$%&()*+,-./:;<=>?@[]^_{|}~";
  const char* simple[] = {"\\a", "\\b", "\\f", "\\n", "\\r", "\\t", "\\\\", "\\\"", "\\'"};
  std::vector<std::string> inputs;
  for (int i = 0; i < 300; ++i) {
    std::string s;
    const int parts = static_cast<int>(random() % 12);
    for (int k = 0; k < parts; ++k) {
      char buffer[8];
      switch (random() % 4) {
        case 0: s += plain[random() % plain.size()]; break;
        case 1: s += simple[random() % std::size(simple)]; break;
        // Values run from 1 to 255. A zero byte would end the decoded C string early in the
        // comparison below.
        case 2: std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(1 + random() % 255)); s += buffer; break;
        default: {
          const unsigned v = 1 + random() % 255;
          const int width = static_cast<int>(1 + random() % 3);
          // A value that does not fit the chosen width gets three digits: 100 with width 2 is not
          // below 64 and becomes \144, while 5 with width 2 becomes \05.
          if (v >= (1u << (3 * width))) std::snprintf(buffer, sizeof buffer, "\\%03o", v);
          else std::snprintf(buffer, sizeof buffer, "\\%0*o", width, v);
          s += buffer;
        }
      }
    }
    inputs.push_back(s);
  }
  const auto file = std::filesystem::temp_directory_path() / ("escapes_" + std::to_string(getpid()) + ".txt");
  {
    // The inner block closes the file, which flushes it before Python opens it.
    std::ofstream out(file);
    for (const auto& s : inputs) out << s << "\n";
  }
  // The slice [:-1] drops the empty piece after the last newline, while empty inputs keep their
  // line. Hex output lets decoded newlines and bytes above 0x7f travel one result per line.
  const std::string command =
      "/usr/bin/python3 -c 'import codecs, sys\n"
      "for line in open(sys.argv[1], \"rb\").read().split(b\"\\n\")[:-1]:\n"
      "    print(codecs.escape_decode(line)[0].hex())' " + file.string();
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  std::vector<std::string> expected;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe)) expected.emplace_back(line, std::strcspn(line, "\n"));
  pclose(pipe);
  // Removed before the size check, which would leave the test on a mismatch.
  std::filesystem::remove(file);
  ASSERT_EQ(inputs.size(), expected.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    char decoded[256];
    const std::string quoted = "\"" + inputs[i] + "\"";
    const char* next = UnquoteValue(quoted.c_str(), decoded, sizeof decoded, '"');
    // The decoder must stop exactly behind the closing quote; an escaped quote inside must not end
    // the value.
    EXPECT_EQ('\0', *next) << inputs[i];
    std::string hex;
    for (const char* p = decoded; *p; ++p) {
      char two[3];
      // Without the cast, a byte from 0x80 up would be sign-extended where char is signed and
      // would not print as two digits.
      std::snprintf(two, sizeof two, "%02x", static_cast<unsigned char>(*p));
      hex += two;
    }
    EXPECT_EQ(expected[i], hex) << inputs[i];
  }
}

// A quote among the separators groups text with blanks. Quotes around a whole item are removed,
// those inside one, as in k="v w", stay. A trailing separator adds no empty item.
TEST(SplitItems, Table) {
  struct Case {
    const char* text;
    const char* separators;
    int maximum;
    std::vector<std::string> items;
  } cases[] = {
      {"a;b; c", ";", 8, {"a", "b", "c"}},
      {"a;b;c", ";", 2, {"a", "b"}},
      {"  ", ";", 8, {}},
      {"\"x y\" z", " \"", 8, {"x y", "z"}},
      {"k=\"v w\" next", " \"", 8, {"k=\"v w\"", "next"}},
      {"\"open;end", ";\"", 8, {"open;end"}},
      {"a;", ";", 8, {"a"}},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // One slot more than the maximum, for the closing null. The slots start as a non-null address,
    // so the null found at items[n] must have been written by SplitItems.
    std::vector<char*> items(c.maximum + 1, reinterpret_cast<char*>(1));
    const int n = SplitItems(items.data(), c.maximum, text.data(), c.separators);
    std::vector<std::string> got(items.begin(), items.begin() + n);
    EXPECT_EQ(c.items, got) << c.text;
    EXPECT_EQ(nullptr, items[n]) << c.text;
  }
}

class ReadReceipt : public dba_test::DirectoryTest {
 protected:
  void SetUp() override {
    DirectoryTest::SetUp();
    connection_.SetDatabaseNames("SYS", "");
    ShellSession::Set(&connection_);
  }
  void TearDown() override {
    // Cleared while `connection_` still exists, so the session pointer does not outlast the
    // fixture.
    ShellSession::Set(nullptr);
    DirectoryTest::TearDown();
  }
  SettableShellSession connection_;
};

TEST_F(ReadReceipt, WrittenAndReadBack) {
  Put("SYS", "USER", "ALICE", "NAME", "Alice");
  int mode = -1;
  // The user has a record but no stored mode, which is reported as a failure and not as mode 0.
  EXPECT_FALSE(GetReadReceiptMode("ALICE", mode));
  EXPECT_TRUE(SetReadReceiptMode("ALICE", 2));
  EXPECT_TRUE(GetReadReceiptMode("ALICE", mode));
  EXPECT_EQ(2, mode);
  // Storing the same mode again may cost just one request, the read that finds it unchanged.
  const std::size_t requests = dba_test::Sent().size();
  EXPECT_TRUE(SetReadReceiptMode("ALICE", 2));  // already stored: read, no write
  EXPECT_EQ(requests + 1, dba_test::Sent().size());
  EXPECT_TRUE(SetReadReceiptMode("ALICE", 0));
  EXPECT_TRUE(GetReadReceiptMode("ALICE", mode));
  EXPECT_EQ(0, mode);
  EXPECT_FALSE(SetReadReceiptMode("ALICE", 3));
  EXPECT_FALSE(SetReadReceiptMode("", 1));
  EXPECT_FALSE(GetReadReceiptMode("", mode));
}

TEST_F(ReadReceipt, OnlyOneDigitUpToTwoIsAMode) {
  for (const char* stored : {"3", "12", "", "x"}) {
    Put("SYS", "USER", "BOB", "READRCPT_MODE", stored);
    int mode = 7;
    EXPECT_FALSE(GetReadReceiptMode("BOB", mode)) << stored;
    // A rejected value leaves the caller's variable alone.
    EXPECT_EQ(7, mode);
  }
}

}  // namespace
