/*
 * Checks conversion between time_t and an eight-byte date record in both directions. The fixture
 * moves the process to Berlin time, so a mix-up of UTC and local time gives a wrong number even on
 * a machine that runs in UTC.
 */
#include "cutil/smi_date_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

// Runs the body with TZ set to a zone away from UTC, restoring it afterwards.
class SmiDateTime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer from getenv.
    if (const char* tz = std::getenv("TZ")) saved_ = tz, hadTz_ = true;
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
  void TearDown() override {
    if (hadTz_)
      setenv("TZ", saved_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(SmiDateTime, EpochGivesUtcRecord) {
  SmiDate d{};
  SmiDateFromTimeT(&d, 0);
  // The year is stored as two numbers, 19 and 70, followed by month, day, hour, minute, second and
  // mark.
  const std::int8_t expected[8] = {19, 70, 1, 1, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(&d, expected, 8), 0);
}

TEST_F(SmiDateTime, UtcRoundTripIsExact) {
  // The values include a leap day in a century year and the moment Berlin switches to summer time.
  for (std::time_t t : {std::time_t(0), std::time_t(951782400), std::time_t(1700000000),
                        std::time_t(1711846800)}) {
    SmiDate d{};
    SmiDateFromTimeT(&d, t);
    std::time_t back = 0;
    EXPECT_EQ(SmiDateToTimeT(&back, &d), t);
    EXPECT_EQ(back, t);
  }
}

TEST_F(SmiDateTime, LocalMarksReadLocalTime) {
  // 2023-01-15 12:00 local standard time in Berlin is 11:00 UTC.
  SmiDate d{20, 23, 1, 15, 12, 0, 0, kSmiDateLocal};
  // The time is also the return value, so the output pointer may be null.
  EXPECT_EQ(SmiDateToTimeT(nullptr, &d), std::time_t(1673780400));
  d.mark = kSmiDateLocalStandard;
  EXPECT_EQ(SmiDateToTimeT(nullptr, &d), std::time_t(1673780400));
}

TEST_F(SmiDateTime, UnusableRecordsGiveMinusOne) {
  // Starts at 5 so that the -1 written on failure can be seen.
  std::time_t out = 5;
  SmiDate empty{};
  EXPECT_EQ(SmiDateToTimeT(&out, &empty), -1);
  EXPECT_EQ(out, -1);
  SmiDate badMark{20, 23, 1, 1, 0, 0, 0, 'x'};
  EXPECT_EQ(SmiDateToTimeT(nullptr, &badMark), -1);
  SmiDate badMonth{20, 23, 13, 1, 0, 0, 0, 0};
  EXPECT_EQ(SmiDateToTimeT(nullptr, &badMonth), -1);
}

}  // namespace
