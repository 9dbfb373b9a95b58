/*
 * Checks the zone lookup, the Win32 conversion calls and the calendar tick arithmetic under them.
 * Each zone test gets a TIME_ZONE_INFORMATION, by IANA name, from the process settings or filled
 * by hand, and then reads its fields or converts times through it. An hourly comparison with
 * zoneinfo covers ordinary dates, while hand-built records and dates cover the limits. The process
 * zone and TZ are shared by the whole process, so the test that changes TZ puts it back at its
 * end.
 */
#include "win32/timezone.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "win32/calendar.h"
#include "win32/errors.h"
#include "testing/systemtime_text.h"
#include "testing/zoneinfo_reference.h"

namespace {

using testing_support::Make;
using testing_support::Text;

// Sydney's daylight time runs across New Year, so its rule has the daylight start later in the
// year than its end, the reverse of the other two.
const char* kZones[] = {"Europe/Berlin", "America/New_York", "Australia/Sydney"};

TEST(TimeZone, ConversionsAgreeWithZoneinfoEveryHourOf2024) {
  for (const char* zone : kZones) {
    SCOPED_TRACE(zone);
    TIME_ZONE_INFORMATION tzi;
    ASSERT_TRUE(win32::TimeZoneInformationForIana(zone, tzi));
    const auto to_local = zoneinfo_reference::Load(zone, 2024, "to_local");
    // 2024 is a leap year, so a full table has 366 * 24 = 8784 rows; a short or empty one stops
    // the test instead of passing with little compared.
    ASSERT_EQ(to_local.size(), 366u * 24) << "needs /usr/bin/python3 (Debian package python3)";
    int failures = 0;
    for (const auto& row : to_local) {
      const SYSTEMTIME utc = Make(row.in);
      SYSTEMTIME local{};
      ASSERT_TRUE(SystemTimeToTzSpecificLocalTime(&tzi, &utc, &local));
      // The count rises only on a mismatch, and the first four are printed. The local-to-UTC loop
      // continues the same count and prints while it is below ten.
      if (Text(local) != Text(Make(row.out)) && ++failures < 5)
        ADD_FAILURE() << "UTC " << Text(utc) << " -> " << Text(local) << ", zoneinfo "
                      << Text(Make(row.out));
    }
    const auto to_utc = zoneinfo_reference::Load(zone, 2024, "to_utc");
    ASSERT_EQ(to_utc.size(), 366u * 24);
    for (const auto& row : to_utc) {
      if (!row.flag) continue;  // the skipped hour: read as daylight time here, as standard there
      const SYSTEMTIME local = Make(row.in);
      SYSTEMTIME utc{};
      ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(&tzi, &local, &utc));
      if (Text(utc) != Text(Make(row.out)) && ++failures < 10)
        ADD_FAILURE() << "local " << Text(local) << " -> " << Text(utc) << ", zoneinfo "
                      << Text(Make(row.out));
    }
    EXPECT_EQ(failures, 0);
  }
}

TEST(TimeZone, RulesOfKnownZones) {
  TIME_ZONE_INFORMATION tzi;
  ASSERT_TRUE(win32::TimeZoneInformationForIana("Europe/Berlin", tzi));
  // Biases are minutes to add to local time to get UTC: -60 is UTC+1, and in summer -60 + -60 =
  // -120 is UTC+2.
  EXPECT_EQ(tzi.Bias, -60);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.wMonth, 3);
  // Day 5 in a yearly rule means the last such weekday of the month, not the fifth day.
  EXPECT_EQ(tzi.DaylightDate.wDay, 5);
  EXPECT_EQ(tzi.DaylightDate.wHour, 2);
  EXPECT_EQ(tzi.StandardDate.wMonth, 10);
  // Each change is given in the local time in force before it: 02:00 standard and 03:00 daylight
  // are both 01:00 UTC.
  EXPECT_EQ(tzi.StandardDate.wHour, 3);
  EXPECT_EQ(std::u16string(tzi.StandardName), u"W. Europe Standard Time");
  EXPECT_EQ(std::u16string(tzi.DaylightName), u"W. Europe Daylight Time");

  ASSERT_TRUE(win32::TimeZoneInformationForIana("Asia/Tokyo", tzi));
  EXPECT_EQ(tzi.Bias, -540);
  EXPECT_FALSE(win32::HasDaylightTime(tzi));

  // Winter is the saving time in tzdata's Dublin rule; Windows describes summer as daylight.
  ASSERT_TRUE(win32::TimeZoneInformationForIana("Europe/Dublin", tzi));
  EXPECT_EQ(tzi.Bias, 0);
  EXPECT_EQ(tzi.DaylightBias, -60);
  EXPECT_EQ(tzi.DaylightDate.wMonth, 3);

  EXPECT_FALSE(win32::TimeZoneInformationForIana("../../etc/passwd", tzi));
  EXPECT_FALSE(win32::TimeZoneInformationForIana("Nowhere/City", tzi));
  EXPECT_EQ(win32::IanaIdForWindowsId("Eastern Standard Time"), "America/New_York");
}

TEST(TimeZone, ProcessZoneFollowsConfigurationThenTz) {
  const char* old = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer from getenv; afterwards old serves only
  // to tell a set TZ from an unset one.
  const std::string saved = old ? old : "";
  setenv("TZ", "America/New_York", 1);
  TIME_ZONE_INFORMATION tzi;
  const DWORD state = GetTimeZoneInformation(&tzi);
  EXPECT_EQ(tzi.Bias, 300);
  // Either state is right, since it depends on the day the test runs; Bias stays 300 in both
  // seasons.
  EXPECT_TRUE(state == TIME_ZONE_ID_STANDARD || state == TIME_ZONE_ID_DAYLIGHT);

  ASSERT_TRUE(win32::SetProcessTimeZone("Tokyo Standard Time"));
  // TZ still names New York here, so -540 shows that the configured zone wins. Tokyo has no
  // daylight time, hence the UNKNOWN state.
  EXPECT_EQ(GetTimeZoneInformation(&tzi), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tzi.Bias, -540);
  EXPECT_FALSE(win32::SetProcessTimeZone("No Such Zone"));
  ASSERT_TRUE(win32::SetProcessTimeZone(""));

  // POSIX offsets count westward as positive, so -3:30 lies east of UTC: 3 * 60 + 30 = 210
  // minutes, a Bias of -210.
  setenv("TZ", "<+0330>-3:30", 1);
  GetTimeZoneInformation(&tzi);
  EXPECT_EQ(tzi.Bias, -210);
  if (old) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
}

TEST(Calendar, TicksRoundTripAndRefuseBadDates) {
  SYSTEMTIME st{1601, 1, 0, 1, 0, 0, 0, 0};
  // Starts at -1 so that the expected 0 must have been written by the call.
  std::int64_t ticks = -1;
  ASSERT_TRUE(win32::calendar::ToTicks(st, ticks));
  EXPECT_EQ(ticks, 0);
  SYSTEMTIME back{};
  ASSERT_TRUE(win32::calendar::FromTicks(ticks, back));
  EXPECT_EQ(back.wDayOfWeek, 1);  // a Monday
  // In turn: a year before the first tick, a February 29 in a century year not divisible by 400,
  // month 13, April 31, hour 24 and millisecond 1000.
  const SYSTEMTIME bad[] = {{1600, 12, 0, 31, 0, 0, 0, 0}, {1900, 2, 0, 29, 0, 0, 0, 0},
                            {2001, 13, 0, 1, 0, 0, 0, 0},  {2001, 4, 0, 31, 0, 0, 0, 0},
                            {2001, 4, 0, 1, 24, 0, 0, 0},  {2001, 4, 0, 1, 0, 0, 0, 1000}};
  for (const auto& b : bad) EXPECT_FALSE(win32::calendar::ToTicks(b, ticks)) << Text(b);
  EXPECT_TRUE(win32::calendar::ToTicks({2000, 2, 0, 29, 0, 0, 0, 0}, ticks));
  EXPECT_FALSE(win32::calendar::FromTicks(-1, back));
}

TEST(TimeZone, RecordsWithBiasesBeyondAWeekAreRefused) {
  // A zone record read from the registry may hold any 32-bit values; far offsets would carry a
  // time out of the tick range. Such records convert nothing; real ones convert at the range's ends.
  struct Case {
    // A week is 7 * 24 * 60 = 10080 minutes. The third case exceeds it only with the daylight bias
    // added, -10081, yet must be refused for winter dates too.
    LONG bias, standard, daylight;
    bool converts;
  } cases[] = {{0x7FFFFFF0, 0x7FFFFFF0, 0x40000000, false},
               {LONG(-0x7FFFFFFF - 1), LONG(-0x7FFFFFFF - 1), 0, false},
               {-7 * 24 * 60, 0, -1, false},
               {-14 * 60, 0, -60, true},
               {12 * 60, 0, -60, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bias);
    TIME_ZONE_INFORMATION tzi{};
    tzi.Bias = c.bias;
    tzi.StandardBias = c.standard;
    tzi.DaylightBias = c.daylight;
    tzi.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    tzi.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    // January 2 leaves room below: with a bias of -840, local midnight becomes 10:00 UTC on
    // January 1, 1601, still at or after tick 0.
    for (const SYSTEMTIME& when : {SYSTEMTIME{2024, 7, 0, 1, 12, 0, 0, 0}, SYSTEMTIME{30000, 12, 0, 31, 12, 0, 0, 0},
                                   SYSTEMTIME{1601, 1, 0, 2, 0, 0, 0, 0}}) {
      SYSTEMTIME out{};
      EXPECT_EQ(bool(SystemTimeToTzSpecificLocalTime(&tzi, &when, &out)), c.converts) << when.wYear;
      EXPECT_EQ(bool(TzSpecificLocalTimeToSystemTime(&tzi, &when, &out)), c.converts) << when.wYear;
      if (!c.converts) { EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)); }
      std::int64_t ticks = 0;
      ASSERT_TRUE(win32::calendar::ToTicks(when, ticks));
      win32::IsDaylightAtUtc(tzi, ticks);  // defined for any record
    }
  }
}

}  // namespace
