#include "win32/oem_ansi.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(OemToChar, WesternPagesWithBestFit) {
  char out[16];
  ASSERT_TRUE(OemToCharA("\x8e\x99\x9a\xe1", out));
  EXPECT_STREQ(out, "\xc4\xd6\xdc\xdf");  // Ä Ö Ü ß
  ASSERT_TRUE(CharToOemA("\xc4\xd6\xdc\xdf", out));
  EXPECT_STREQ(out, "\x8e\x99\x9a\xe1");
  // Box drawing has no 1252 form: lines and corners get their ASCII look-alikes.
  ASSERT_TRUE(OemToCharA("\xda\xc4\xbf\xcd\xba\xc9", out));
  EXPECT_STREQ(out, "+-+=\xa6+");
  ASSERT_TRUE(OemToCharA("\xd5", out));  // dotless i
  EXPECT_STREQ(out, "i");
  // Typographic marks of 1252 that 850 lacks.
  ASSERT_TRUE(CharToOemA("\x84\x85\x96\x99\x9c", out));
  EXPECT_STREQ(out, "\".-To");
}

TEST(OemToChar, CountedFormsConvertInPlaceAndZeros) {
  char buf[4] = {'\x81', '\0', '\x84', 'x'};
  ASSERT_TRUE(OemToCharBuffA(buf, buf, 4));
  EXPECT_EQ(std::memcmp(buf, "\xfc\0\xe4x", 4), 0);
  ASSERT_TRUE(CharToOemBuffA(buf, buf, 4));
  EXPECT_EQ(std::memcmp(buf, "\x81\0\x84x", 4), 0);
  EXPECT_FALSE(OemToCharBuffA(nullptr, buf, 1));
}

}  // namespace
