/*
 * Checks the conversions between the 8-byte SmiDate, SYSTEMTIME and seconds counted from 1601, and
 * then the daylight rules that lead from UTC to local time and back. The rules come from a
 * hand-filled TIME_ZONE_INFORMATION or from a named zone, and Python's zoneinfo supplies the
 * reference for each hour of 2024. The SYSTEMTIME initialisers put the weekday third, before the
 * day. In a transition rule with year 0, that day field is the week within the month, with 5
 * meaning the last.
 */
#include "tpxclient/smi_date.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "testing/systemtime_text.h"
#include "testing/zoneinfo_reference.h"

#include "smi_date_make.h"

namespace {

using testing_support::Make;
using testing_support::Text;

using tpx_test::Date;

TEST(SmiDate, Validity) {
  // The range starts with 1601. The marks c, d and e make an otherwise valid date fail, because
  // they stand for local time and this check is for UTC.
  const struct {
    SmiDate date;
    bool valid;
  } cases[] = {
      {Date(1600, 12, 31, 23, 59, 59), false}, {Date(1601, 1, 1), true},
      {Date(1900, 2, 29), false},              {Date(2000, 2, 29), true},
      {Date(2001, 4, 31), false},              {Date(2001, 4, 30, 24), false},
      {Date(2024, 1, 1, 0, 60), false},        {Date(2024, 1, 1, 0, 0, 0, 'c'), false},
      {Date(2024, 1, 1, 0, 0, 0, 'd'), false}, {Date(2024, 1, 1, 0, 0, 0, 'e'), false},
      {Date(2024, 0, 1), false},               {SmiDate{}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UTC_IsValid(c.date), c.valid)
        << int(c.date.century) << int(c.date.year) << "-" << int(c.date.month) << "-"
        << int(c.date.day) << " mark " << int(c.date.mark);
  }
}

TEST(SmiDate, SecondsAndSystemTime) {
  SYSTEMTIME st;
  const SmiDate d = Date(1999, 12, 31, 23, 59, 58, 'e');
  SmiDateToSystemTime(d, st);
  EXPECT_EQ(Text(st), "1999-12-31 23:59");
  // That day was a Friday, so the zero shows that the conversion leaves the weekday unset and
  // callers must not rely on it.
  EXPECT_EQ(st.wDayOfWeek, 0);
  SmiDate back{};
  // SYSTEMTIME has no place for the mark, so it is handed over separately on the way back.
  SmiDateFromSystemTime(st, back, 'e');
  EXPECT_EQ(0, memcmp(&back, &d, 8));

  std::int64_t seconds = -1;
  ASSERT_TRUE(SystemTimeToSeconds({1601, 1, 0, 1, 0, 0, 1, 999}, seconds));
  // Milliseconds are dropped, not rounded: 1.999 seconds count as 1.
  EXPECT_EQ(seconds, 1);
  ASSERT_TRUE(SystemTimeToSeconds({1970, 1, 0, 1, 0, 0, 0, 0}, seconds));
  EXPECT_EQ(seconds, 11644473600);
  EXPECT_FALSE(SystemTimeToSeconds({1600, 12, 0, 31, 0, 0, 0, 0}, seconds));
  EXPECT_FALSE(SystemTimeToSeconds({2023, 2, 0, 29, 0, 0, 0, 0}, seconds));
  ASSERT_TRUE(SecondsToSystemTime(11644473600 + 86400 * 59, st));
  // January and February 1970 have 31 + 28 = 59 days, so day 59 counted from zero is the first of
  // March.
  EXPECT_EQ(Text(st), "1970-03-01 00:00");
  EXPECT_FALSE(SecondsToSystemTime(-1, st));
}

TEST(SmiDate, CompareWithTransitionFindsTheRuleDay) {
  // Last Sunday of a 30-day month (April 2023: the 30th is a Sunday; June 2024: the 30th too;
  // September 2024: the 29th).
  const SYSTEMTIME last_sunday_2am{0, 9, 0, 5, 2, 0, 0, 0};
  // The result is 0 at the exact moment of the change, 1 after it and -1 before it, here down to
  // the last millisecond.
  EXPECT_EQ(CompareWithTransition({2024, 9, 0, 29, 2, 0, 0, 0}, last_sunday_2am), 0);
  EXPECT_EQ(CompareWithTransition({2024, 9, 0, 30, 0, 0, 0, 0}, last_sunday_2am), 1);
  EXPECT_EQ(CompareWithTransition({2024, 9, 0, 29, 1, 59, 59, 999}, last_sunday_2am), -1);
  // Second Sunday of March 2024 is the 10th; first Sunday of November 2024 the 3rd.
  EXPECT_EQ(CompareWithTransition({2024, 3, 0, 10, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}), 0);
  EXPECT_EQ(CompareWithTransition({2024, 11, 0, 3, 2, 0, 0, 0}, {0, 11, 0, 1, 2, 0, 0, 0}), 0);
  EXPECT_EQ(CompareWithTransition({2024, 2, 0, 28, 0, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}), -1);
  // Hour 25 is no valid time, and -2 keeps that case apart from the three orderings.
  EXPECT_EQ(CompareWithTransition({2024, 3, 0, 1, 25, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}), -2);
}

TEST(SmiDate, ZoneWithoutDaylightTime) {
  TIME_ZONE_INFORMATION zone{};
  zone.Bias = -540;
  zone.StandardBias = 30;  // unusual, shows which conversion uses it
  SYSTEMTIME utc{2024, 6, 0, 1, 0, 0, 0, 0}, local{};
  // A value that is neither 0 nor 1 shows that the call really writes the flag.
  BYTE daylight = 9;
  ASSERT_TRUE(UtcToLocalSystemTime(zone, utc, local, daylight));
  // Bias and StandardBias add up to -510 minutes, so local time is UTC plus 8:30.
  EXPECT_EQ(Text(local), "2024-06-01 08:30");
  EXPECT_EQ(daylight, 0);
  ASSERT_TRUE(LocalToUtcSystemTime(zone, {2024, 6, 0, 1, 9, 0, 0, 0}, utc, 'c'));
  // The way back uses Bias alone, nine hours, so the two directions differ when StandardBias is
  // not zero.
  EXPECT_EQ(Text(utc), "2024-06-01 00:00");
}

TEST(SmiDate, ConversionsAgreeWithZoneinfoEveryHourOf2024) {
  for (const char* name : {"Europe/Berlin", "America/New_York", "Australia/Sydney"}) {
    SCOPED_TRACE(name);
    TIME_ZONE_INFORMATION zone;
    ASSERT_TRUE(win32::TimeZoneInformationForIana(name, zone));
    int failures = 0;
    const auto to_local = zoneinfo_reference::Load(name, 2024, "to_local");
    ASSERT_EQ(to_local.size(), 366u * 24) << "needs /usr/bin/python3 (Debian package python3)";
    for (const auto& row : to_local) {
      SYSTEMTIME local{};
      BYTE daylight = 0;
      ASSERT_TRUE(UtcToLocalSystemTime(zone, Make(row.in), local, daylight));
      // The flag is compared along with the time, so a right hour reached with the wrong daylight
      // state also fails.
      if ((Text(local) != Text(Make(row.out)) || daylight != row.flag) && ++failures < 5)
        ADD_FAILURE() << "UTC " << Text(Make(row.in)) << " -> " << Text(local) << " daylight "
                      << int(daylight) << "; zoneinfo " << Text(Make(row.out)) << " " << row.flag;
    }
    const auto to_utc = zoneinfo_reference::Load(name, 2024, "to_utc");
    ASSERT_EQ(to_utc.size(), 366u * 24);
    for (const auto& row : to_utc) {
      SYSTEMTIME utc{};
      // With mark c the repeated autumn hour is read as daylight time, its first pass, which is
      // also what zoneinfo's fold 0 means.
      ASSERT_TRUE(LocalToUtcSystemTime(zone, Make(row.in), utc, 'c'));
      if (!row.flag) {
        // The skipped hour is read as daylight time: one hour earlier than zoneinfo's fold 0.
        SYSTEMTIME expected{};
        std::int64_t s;
        ASSERT_TRUE(SystemTimeToSeconds(Make(row.out), s));
        // For Berlin, 02:30 on 31 March does not exist. Fold 0 subtracts one hour and gives 01:30
        // UTC, while daylight time subtracts two and gives 00:30.
        ASSERT_TRUE(SecondsToSystemTime(s - 3600, expected));
        EXPECT_EQ(Text(utc), Text(expected)) << Text(Make(row.in));
        continue;
      }
      if (Text(utc) != Text(Make(row.out)) && ++failures < 10)
        ADD_FAILURE() << "local " << Text(Make(row.in)) << " -> " << Text(utc) << "; zoneinfo "
                      << Text(Make(row.out));
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST(SmiDate, MarksChooseTheBiasOfTheRepeatedHour) {
  TIME_ZONE_INFORMATION zone;
  ASSERT_TRUE(win32::TimeZoneInformationForIana("Europe/Berlin", zone));
  const SYSTEMTIME repeated{2024, 10, 0, 27, 2, 30, 0, 0};
  SYSTEMTIME utc;
  ASSERT_TRUE(LocalToUtcSystemTime(zone, repeated, utc, 'c'));
  // Daylight time is two hours ahead of UTC, so 02:30 becomes 00:30. Mark d selects standard time,
  // one hour ahead, and gives 01:30.
  EXPECT_EQ(Text(utc), "2024-10-27 00:30");
  ASSERT_TRUE(LocalToUtcSystemTime(zone, repeated, utc, 'e'));
  EXPECT_EQ(Text(utc), "2024-10-27 00:30");
  ASSERT_TRUE(LocalToUtcSystemTime(zone, repeated, utc, 'd'));
  EXPECT_EQ(Text(utc), "2024-10-27 01:30");
  // A southern zone is in daylight time in January.
  ASSERT_TRUE(win32::TimeZoneInformationForIana("Australia/Sydney", zone));
  SYSTEMTIME local;
  BYTE daylight = 0;
  ASSERT_TRUE(UtcToLocalSystemTime(zone, {2024, 1, 0, 15, 0, 0, 0, 0}, local, daylight));
  EXPECT_EQ(daylight, 1);
  EXPECT_EQ(Text(local), "2024-01-15 11:00");
}

}  // namespace
