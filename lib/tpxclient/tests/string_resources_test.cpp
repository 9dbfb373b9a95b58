/*
 * Checks how strings are loaded from the main module's string table, with and without an explicit
 * language. The fixture fills that process-wide table before each case and empties it afterwards,
 * so a case may clear or extend it freely. Text is registered as UTF-16 and compared as bytes of
 * the ANSI code page.
 */
#include "tpxclient/string_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "win32/resources.h"

namespace {

class HostStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    // Strings another test of this process registered must not answer here.
    win32::ClearStrings(win32::MainModule());
    win32::RegisterStrings(win32::MainModule(), {{24992, 0x0407, u"Montag"},
                                                 {24995, 0x0407, u"Gr\u00FC\u00DFe \u20AC"},
                                                 {24992, 0x0409, u"Monday"},
                                                 {1000, 0x0409, u"Service provider started"}});
  }
  void TearDown() override { win32::ClearStrings(win32::MainModule()); }
};

TEST_F(HostStrings, LoadstringThrowsOnlyWhenAsked) {
  EXPECT_EQ(loadstring(1000), "Service provider started");
  EXPECT_EQ(loadstring(1001), "");
  try {
    loadstring(1001, true);
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "resource not found in loadstring()");
  }
}

TEST_F(HostStrings, ByLanguageWithNeutralFallbackAndBoundedCopy) {
  char buf[16];
  std::memset(buf, 'Z', sizeof buf);
  ASSERT_TRUE(LoadStringByLanguage(0x0407, 24995, buf, sizeof buf));
  EXPECT_STREQ(buf, "Gr\xFC\xDF" "e \x80");  // ANSI code page
  // The rest of the buffer is filled with zeros, not just ended by one; the 'Z' fill above would
  // show any byte left untouched.
  for (size_t i = std::strlen(buf); i < sizeof buf; ++i) EXPECT_EQ(buf[i], 0) << i;
  // The size counts the terminator, so 4 bytes hold "Mon" and a zero.
  ASSERT_TRUE(LoadStringByLanguage(0x0407, 24992, buf, 4));
  EXPECT_STREQ(buf, "Mon");
  ASSERT_TRUE(LoadStringByLanguage(0x0407, 24993, buf, sizeof buf));  // block there, entry empty
  EXPECT_STREQ(buf, "");
  EXPECT_FALSE(LoadStringByLanguage(0x040C, 24992, buf, sizeof buf));  // no French, no neutral
  win32::RegisterStrings(win32::MainModule(), {{24992, 0x0000, u"neutral"}});
  ASSERT_TRUE(LoadStringByLanguage(0x040C, 24992, buf, sizeof buf));
  EXPECT_STREQ(buf, "neutral");
}

// Windows stores strings in blocks of 16 ids, numbered id / 16 + 1. For 24992 that is 1562 + 1 =
// 1563, so one string with that id makes the block exist for its language.
TEST_F(HostStrings, ChooseStringLanguageProbesBlock1563) {
  EXPECT_EQ(ChooseStringLanguage(0x0407), 0x0407);
  EXPECT_EQ(ChooseStringLanguage(0x040C), 0x0800);  // the system default (0x0409) has it
  // With only the German string left, neither French nor the system default has the block, and the
  // result is 0.
  win32::ClearStrings(win32::MainModule());
  win32::RegisterStrings(win32::MainModule(), {{24992, 0x0407, u"Montag"}});
  EXPECT_EQ(ChooseStringLanguage(0x040C), 0);
}

}  // namespace
