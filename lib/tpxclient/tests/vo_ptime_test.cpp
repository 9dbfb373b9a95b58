/*
 * Tests date arithmetic, range checks and zone conversion of VoPtime. Dates enter and leave as
 * eight-byte SmiDate records, which are compared bytewise; the zone tests pass a ptime, a selector
 * and a flag that asks for conversion.
 */
#include "tpxclient/vo_ptime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Splits the year into century and rest, so 2024 is stored as 20 and 24.
SmiDate Date(int year, int month, int day, int h = 0, int m = 0, int s = 0, int mark = 0) {
  return SmiDate{std::int8_t(year / 100), std::int8_t(year % 100), std::int8_t(month),
                 std::int8_t(day),        std::int8_t(h),          std::int8_t(m),
                 std::int8_t(s),          std::int8_t(mark)};
}

TEST(VoPtime, RecordsAndChecks) {
  EXPECT_THROW(VoPtime(Date(2024, 4, 31)), boost::gregorian::bad_day_of_month);
  EXPECT_THROW(VoPtime(Date(2024, 13, 1)), boost::gregorian::bad_month);
  try {
    VoPtime(Date(2024, 4, 30, 24));
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "VoPtime::VoPtime Illegal time");
  }
  // Going back 86400 seconds from 1 March 2000 must give 29 February, as 2000 is a leap year, and
  // the mark 'e' must survive.
  const SmiDate in = Date(2000, 3, 1, 0, 0, 0, 'e');
  SmiDate out{};
  VoPtime(in).AddTime(boost::posix_time::seconds(-86400)).ToSmiDate(out);
  const SmiDate expected = Date(2000, 2, 29, 0, 0, 0, 'e');
  EXPECT_EQ(0, memcmp(&out, &expected, 8));
  VoPtime(Date(1999, 12, 31, 23, 59, 59)).AddDays(1).ToSmiDate(out);
  const SmiDate next = Date(2000, 1, 1, 23, 59, 59);
  EXPECT_EQ(0, memcmp(&out, &next, 8));
  // Boost counts weekdays from Sunday as 0, and 1 January 2024 was a Monday.
  EXPECT_EQ(VoPtime(Date(2024, 1, 1)).Date().day_of_week().as_number(), 1);
}

TEST(VoPtime, ZoneSelectors) {
  const ptime summer = time_from_string("2024-07-01 12:00:00");
  const ptime winter = time_from_string("2006-03-20 12:00:00");  // before the 2007 US change
  EXPECT_EQ(VoPtime(summer, 0, true).Instant(), time_from_string("2024-07-01 13:00:00"));
  EXPECT_EQ(VoPtime(summer, 1, true).Instant(), time_from_string("2024-07-01 14:00:00"));
  EXPECT_EQ(VoPtime(winter, 0, true).Instant(), winter);
  // Without conversion the unknown selector 2 is just kept; with it, the constructor throws.
  EXPECT_EQ(VoPtime(summer, 2, false).Zone(), 2u);
  try {
    VoPtime(summer, 2, true);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "VoPtime::VoPtime Unknown timezone");
  }

  const char* old = std::getenv("TZ");
  // Copied because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(VoPtime(summer, 'c', true).Instant(), time_from_string("2024-07-01 14:00:00"));
  EXPECT_THROW(VoPtime(time_from_string("1969-12-31 00:00:00"), 'c', true), std::out_of_range);
  // The zone is process-wide, so it is put back for later tests, or removed if it was unset.
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
