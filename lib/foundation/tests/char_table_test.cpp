/*
 * Checks the byte tables that convert text between code page 850 (OEM) and code page 1252 (ANSI),
 * first against Python's codecs and then through the conversion functions. Conversion can be
 * switched off through a static setting, so the test that does this must set it back to 0 before
 * it ends. The remaining tests cover upper-casing of OEM text, folding to seven bits and the
 * exchange of spaces for the byte 0x7F.
 */
#include "foundation/char_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "testing/python_tool.h"

namespace {

// Python's view of both tables: for each byte the converted byte, or -1 where the codecs have no
// exact pair (those bytes get best-fit substitutes here, which Python does not know).
std::vector<int> PythonTable(const char* from, const char* to) {
  const std::string script = std::string(
      "import sys\n"
      "out=[]\n"
      "for b in range(256):\n"
      "    try: out.append(str(bytes([b]).decode('") + from + "').encode('" + to + "')[0]))\n" +
      "    except UnicodeError: out.append('-1')\n"
      "print(' '.join(out))\n";
  std::vector<int> table;
  const std::string text = testing_support::RunPython(script);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t used = 0;
    table.push_back(std::stoi(text.substr(pos), &used));
    // The separators after each number are skipped here so that the final newline never reaches
    // std::stoi, which throws on text without digits.
    pos += used;
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\n')) ++pos;
  }
  return table;
}

TEST(CharTable, AgreesWithPythonCodecsExceptTheOverrides) {
  const auto oemToAnsi = PythonTable("cp850", "cp1252");
  const auto ansiToOem = PythonTable("cp1252", "cp850");
  // The loop below indexes up to 255, so a short table from a failed Python run has to stop the
  // test here.
  ASSERT_EQ(oemToAnsi.size(), 256u);
  ASSERT_EQ(ansiToOem.size(), 256u);
  const unsigned char* o2a = CharTable::OemToAnsiTable();
  const unsigned char* a2o = CharTable::AnsiToOemTable();
  for (int b = 0; b < 256; ++b) {
    // The bytes skipped in both directions are the override pairs 0x80 with 0xFE and 0xB3 with
    // 0xFF, which are checked after the loop.
    if (b != 0xFE && b != 0xFF && oemToAnsi[b] >= 0) {
      EXPECT_EQ(o2a[b], oemToAnsi[b]) << "OEM " << b;
    }
    if (b != 0x80 && b != 0xB3 && ansiToOem[b] >= 0) {
      EXPECT_EQ(a2o[b], ansiToOem[b]) << "ANSI " << b;
    }
  }
  // Python also converts OEM 0xFC to ANSI 0xB3, and the loop demands that too. OEM 0xFC therefore
  // does not survive a round trip: it becomes 0xB3 and comes back as 0xFF.
  EXPECT_EQ(a2o[0xB3], 0xFF);
  EXPECT_EQ(o2a[0xFF], 0xB3);
  EXPECT_EQ(a2o[0x80], 0xFE);
  EXPECT_EQ(o2a[0xFE], 0x80);
  // Best fit where 1252 has no such character: box drawing, typographic marks.
  EXPECT_EQ(o2a[0xC4], '-');  // light horizontal
  EXPECT_EQ(o2a[0xC5], '+');  // light cross
  EXPECT_EQ(a2o[0x93], '"');  // left double quotation mark
  EXPECT_EQ(a2o[0x8A], 'S');  // S with caron
}

TEST(CharTable, ConversionForms) {
  char text[] = "\xc4rger";
  CharTable::AnsiToOemInPlace(text);
  EXPECT_EQ(static_cast<unsigned char>(text[0]), 0x8E);
  CharTable::OemToAnsiInPlace(text);
  EXPECT_STREQ(text, "\xc4rger");

  const char withZero[4] = {'\x8e', '\0', '\x81', 'x'};
  char out[4];
  // The form with a length converts past an embedded zero: the bytes behind it are still handled.
  CharTable::OemToAnsiBytes(withZero, out, 4);
  EXPECT_EQ(std::memcmp(out, "\xc4\0\xfcx", 4), 0);

  char bounded[4];
  // The size includes the terminator, so a buffer of 4 takes three converted bytes and the fourth
  // input byte is dropped.
  CharTable::OemToAnsiN("\x8e\x81\x94\x84", bounded, sizeof bounded);
  EXPECT_STREQ(bounded, "\xc4\xfc\xf6");
}

TEST(CharTable, SwitchTurnsConversionIntoCopy) {
  CharTable::SetOemConversionOff(1);
  EXPECT_EQ(CharTable::IsOemConversionOff(), 1);
  char out[8];
  EXPECT_STREQ(CharTable::AnsiToOem("\xc4x", out), "\xc4x");
  std::memset(out, 'z', sizeof out);
  // With conversion off, the text ends at its terminator and the rest of the count is filled with
  // zeros: a, b and three zeros make 5. The last three bytes keep their 'z'.
  CharTable::AnsiToOemBytes("ab", out, 5);
  EXPECT_EQ(std::memcmp(out, "ab\0\0\0zzz", 8), 0);
  char same[] = "\xc4";
  CharTable::AnsiToOemInPlace(same);
  EXPECT_STREQ(same, "\xc4");
  CharTable::SetOemConversionOff(0);
  CharTable::AnsiToOemInPlace(same);
  EXPECT_STREQ(same, "\x8e");
}

TEST(CharTable, ConcurrentFirstUseSeesCompleteTables) {
  std::vector<std::thread> threads;
  std::vector<int> seen(8);
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      char t[] = "\xc4";
      CharTable::AnsiToOemInPlace(t);
      // Each thread writes its own element, and the results are read only after the joins, so no
      // lock is needed.
      seen[i] = static_cast<unsigned char>(t[0]);
    });
  for (auto& t : threads) t.join();
  for (int v : seen) EXPECT_EQ(v, 0x8E);
}

TEST(OemStrUpper, FixedTable) {
  char oem[] = "m\x81ller \x84\x86\x87\x94\x82\xa4";
  OemStrUpper(oem);
  EXPECT_STREQ(oem, "M\x9aLLER \x8e\x8f\x80\x99\x90\xa5");
  char ansi[] = "\xe4";
  // This byte is a lower-case letter in code page 1252, but the OEM table leaves it alone, so the
  // function does not suit ANSI text.
  OemStrUpper(ansi);
  EXPECT_STREQ(ansi, "\xe4");
}

TEST(CharToSevenBit, Folding) {
  EXPECT_EQ(CharToSevenBit(0xE9), 'e');
  EXPECT_EQ(CharToSevenBit(0xDF), 'B');
  EXPECT_EQ(CharToSevenBit(0xA9), ' ');
  EXPECT_EQ(CharToSevenBit('q'), 'q');
  EXPECT_EQ(CharToSevenBit(0xF7), '%');
  EXPECT_EQ(CharToSevenBit(0xD8), '0');
  EXPECT_EQ(CharToSevenBit(0xFF), 'y');
}

TEST(SpacesToDel, BothWays) {
  char t[] = "a b";
  EXPECT_EQ(SpacesToDel(t), 1);
  // The literal is split because 'b' is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_STREQ(t, "a\x7f" "b");
  DelToSpaces(t);
  EXPECT_STREQ(t, "a b");
  std::string s = " x ";
  SpacesToDel(s);
  EXPECT_EQ(s, "\x7fx\x7f");
  DelToSpaces(s);
  EXPECT_EQ(s, " x ");
}

}  // namespace
