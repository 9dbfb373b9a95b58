/*
 * Checks the code page tables and the conversions built on them. The tables are compared with two
 * independent sources, Python's codecs and a fresh run of the table generator, both started
 * through a shell. The remaining tests call the Win32 conversion functions with short literals and
 * check lengths, characters and last-error values. The ANSI code page is process-wide state, so a
 * test that changes it uses the fixture that restores 1252.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "win32/codepage.h"
#include "win32/errors.h"

namespace {

// Python's decoding of every byte of codec: one code point per byte, -1 where the codec
// leaves the byte undefined.
std::vector<long> PythonTable(const std::string& codec) {
  // Standard error is merged into the output on purpose: a Python traceback is not a number, so
  // parsing stops there and the table comes out short, which the caller's check for 256 entries
  // reports.
  std::string cmd =
      "/usr/bin/python3 -c \"import sys\n"
      "for b in range(256):\n"
      "    try: print(ord(bytes([b]).decode('" + codec + "')))\n"
      "    except UnicodeDecodeError: print(-1)\" 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  // An empty table also fails the caller's size check, so a failed start needs no separate signal.
  if (!p) return {};
  std::string out;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  std::vector<long> table;
  std::istringstream in(out);
  long v;
  while (in >> v) table.push_back(v);
  return table;
}

// Fixture for tests that switch the ANSI page. The reset runs even when an ASSERT leaves the test
// early, so later tests that expect 1252 are not affected.
class AnsiPage : public ::testing::Test {
 protected:
  void TearDown() override { win32::SetAnsiCodePage(1252); }
};

TEST(CodePage, TablesAgreeWithPythonCodecs) {
  ASSERT_EQ(0, access("/usr/bin/python3", X_OK)) << "needs /usr/bin/python3 (Debian package python3)";
  const std::pair<UINT, const char*> pages[] = {
      {1252, "cp1252"},     {850, "cp850"},         {437, "cp437"},         {852, "cp852"},
      {866, "cp866"},       {1250, "cp1250"},       {1251, "cp1251"},       {1253, "cp1253"},
      {1254, "cp1254"},     {1257, "cp1257"},       {20866, "koi8_r"},      {28591, "latin_1"},
      {28592, "iso8859_2"}, {28595, "iso8859_5"},   {28597, "iso8859_7"},   {28599, "iso8859_9"},
      {28605, "iso8859_15"}};
  for (auto [cp, codec] : pages) {
    std::vector<long> py = PythonTable(codec);
    // Must hold before the loop indexes py by byte value; it also catches a codec name Python does
    // not know.
    ASSERT_EQ(256u, py.size()) << codec;
    const char16_t* table = win32::SingleByteTable(cp);
    ASSERT_NE(nullptr, table);
    int undefined = 0;
    for (int b = 0; b < 256; ++b) {
      if (py[b] < 0) {
        // Windows maps the holes to the control character of the same value.
        ++undefined;
        EXPECT_EQ(b, table[b]) << codec << " byte " << b;
        continue;
      }
      EXPECT_EQ(py[b], table[b]) << codec << " byte " << b;
      // Every defined byte converts back to itself.
      EXPECT_EQ(b, win32::SingleByteFromWide(cp, table[b])) << codec << " byte " << b;
    }
    // Python leaves 0x81, 0x8D, 0x8F, 0x90 and 0x9D undefined in cp1252. The exact count proves
    // that the branch for holes really ran.
    if (cp == 1252) {
      EXPECT_EQ(5, undefined);
    }
    if (cp == 850) {
      EXPECT_EQ(0, undefined);
    }
  }
}

// The committed tables are what the generator writes today.
TEST(CodePage, CommittedTablesMatchTheGenerator) {
  ASSERT_EQ(0, access("/usr/bin/python3", X_OK)) << "needs /usr/bin/python3 (Debian package python3)";
  std::string dir = VELDRA_SOURCE_DIR "/platform/win32/text";
  std::string cmd = "cd " + dir + "/tools && /usr/bin/python3 gen_codepage_tables.py";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(nullptr, p);
  std::string generated;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) generated.append(buf, n);
  // A generator that stopped with an error is reported here, before its partial output is
  // compared. Its standard error is not captured, so warnings cannot get into the compared text.
  ASSERT_EQ(0, pclose(p));
  std::ifstream in(dir + "/src/codepage_tables.cpp", std::ios::binary);
  std::string committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Compares inside EXPECT_TRUE so that a mismatch prints the hint below and not two whole source
  // files.
  EXPECT_TRUE(generated == committed)
      << "run tools/gen_codepage_tables.py > ../src/codepage_tables.cpp";
}

TEST(CodePage, DefaultsAndSetter) {
  EXPECT_EQ(1252u, GetACP());
  EXPECT_EQ(850u, GetOEMCP());
  // A rejected page must leave the current one in place, which the next line confirms.
  EXPECT_FALSE(win32::SetAnsiCodePage(12345));
  EXPECT_EQ(1252u, GetACP());
  EXPECT_TRUE(IsValidCodePage(CP_UTF8));
  EXPECT_FALSE(IsValidCodePage(42));
}

TEST_F(AnsiPage, ConfiguredPageIsUsedForCpAcp) {
  ASSERT_TRUE(win32::SetAnsiCodePage(1251));
  char16_t w[2] = {};
  // Byte 0xC0 tells the two pages apart: it is U+0410 in 1251 and U+00C0 in 1252.
  ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "\xC0", 1, w, 2));
  EXPECT_EQ(u'\u0410', w[0]);  // Cyrillic A
  ASSERT_TRUE(win32::SetAnsiCodePage(1252));
  ASSERT_EQ(1, MultiByteToWideChar(CP_ACP, 0, "\xC0", 1, w, 2));
  EXPECT_EQ(u'\u00C0', w[0]);
}

TEST(CodePage, MultiByteToWideCharSizesAndErrors) {
  // Size probe with -1 counts the terminator.
  EXPECT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "\x80\x81x", -1, nullptr, 0));
  char16_t w[8];
  ASSERT_EQ(4, MultiByteToWideChar(CP_ACP, 0, "\x80\x81x", -1, w, 8));
  EXPECT_EQ(std::u16string(u"\u20AC\u0081x"), std::u16string(w));

  // Clears the last error so that a value left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abcdef", 6, w, 3));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
  // A length of 0 is an error; only -1 asks the function to measure the string itself.
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, "abc", 0, w, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(0, MultiByteToWideChar(CP_ACP, 0, nullptr, 3, w, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  EXPECT_EQ(0, MultiByteToWideChar(4711, 0, "abc", 3, w, 3));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());

  // OEM 850: 0x81 is u with diaeresis.
  ASSERT_EQ(1, MultiByteToWideChar(CP_OEMCP, 0, "\x81", 1, w, 8));
  EXPECT_EQ(u'\u00FC', w[0]);
}

TEST(CodePage, WideCharToMultiByteDefaultCharacter) {
  const char16_t* text = u"a\u20AC\u4E2D\U0001F600b";  // a, euro, CJK, emoji (pair), b
  BOOL used = TRUE;
  char out[16] = {};
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, out, sizeof out, nullptr, &used);
  // Counts a, 0x80 for the euro, one ? for the CJK character, one ? for the whole surrogate pair,
  // b and the terminator.
  ASSERT_EQ(6, n);
  EXPECT_STREQ("a\x80??b", out);
  EXPECT_TRUE(used);

  // Starts as TRUE so that the FALSE expected below can only come from the call.
  used = TRUE;
  EXPECT_EQ(2, WideCharToMultiByte(CP_ACP, 0, u"\u00E9", -1, out, sizeof out, nullptr, &used));
  EXPECT_EQ('\xE9', out[0]);
  EXPECT_FALSE(used);

  // With an explicit length of 1 no terminator is counted, and the caller's default character
  // replaces the question mark.
  EXPECT_EQ(1, WideCharToMultiByte(CP_ACP, 0, u"\u4E2D", 1, out, sizeof out, "#", nullptr));
  EXPECT_EQ('#', out[0]);

  // The probe and a short buffer.
  EXPECT_EQ(6, WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr));
  SetLastError(0);
  EXPECT_EQ(0, WideCharToMultiByte(CP_ACP, 0, text, -1, out, 2, nullptr, nullptr));
  EXPECT_EQ(ERROR_INSUFFICIENT_BUFFER, GetLastError());
}

TEST(CodePage, Utf8) {
  char16_t w[8];
  // Two bytes give one unit and four bytes give a surrogate pair, so 6 bytes become 3 units.
  ASSERT_EQ(3, MultiByteToWideChar(CP_UTF8, 0, "\xC3\xA4\xF0\x9F\x98\x80", 6, w, 8));
  EXPECT_EQ(std::u16string(u"\u00E4\U0001F600"), std::u16string(w, 3));
  // Invalid bytes become U+FFFD, or fail when asked.
  ASSERT_EQ(2, MultiByteToWideChar(CP_UTF8, 0, "\xFFx", 2, w, 8));
  EXPECT_EQ(u'\uFFFD', w[0]);
  EXPECT_EQ(0, MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "\xFFx", 2, w, 8));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());

  char out[16];
  ASSERT_EQ(6, WideCharToMultiByte(CP_UTF8, 0, u"\u00E4\U0001F600", 3, out, 16, nullptr, nullptr));
  EXPECT_EQ(std::string("\xC3\xA4\xF0\x9F\x98\x80"), std::string(out, 6));
  BOOL used;
  // UTF-8 refuses the used-default pointer, even for text that converts without loss.
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, 0, u"x", 1, out, 16, nullptr, &used));
  EXPECT_EQ(ERROR_INVALID_PARAMETER, GetLastError());
  // A high surrogate without its partner has no UTF-8 form, and the flag turns this into a
  // failure.
  EXPECT_EQ(0, WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, out, 16,
                                   nullptr, nullptr));
  EXPECT_EQ(ERROR_NO_UNICODE_TRANSLATION, GetLastError());
}

}  // namespace
