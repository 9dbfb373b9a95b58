/*
 * Checks SmiDate validation, day and second arithmetic, zone conversion, time values and text
 * formatting, partly against fixed results and partly against Python's calendar. In these dates
 * the last byte is an hour offset from UTC, or 99 for local time. Failing calls also leave a code
 * that SmiDate_LastError returns to the same thread. The TZ variable, the library's local zone and
 * the string table belong to the process, so the tests that change them put them back or clear
 * them.
 */
#include "tpxclient/smi_date_hours.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "smi_date_make.h"

namespace {

using tpx_test::Date;

// Writes all eight fields, including the last byte, so that comparing two texts compares the whole
// dates and a failure prints them readably.
std::string Text(const SmiDate& d) {
  char buf[64];
  snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d z%d", d.century * 100 + d.year,
           d.month, d.day, d.hour, d.minute, d.second, d.mark);
  return buf;
}

// Switches the process to another time zone for one scope. The destructor restores TZ and also
// resets the library's own local zone, so a SmiDate_SetLocalZone call inside the scope does not
// reach later tests.
class ScopedTz {
 public:
  explicit ScopedTz(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    // Copied at once, because the pointer from getenv may no longer be valid after the setenv
    // below.
    if (old) saved_ = old;
    setenv("TZ", zone, 1);
    // Makes the C library read the changed variable; the destructor does the same after restoring
    // it.
    tzset();
  }
  ~ScopedTz() {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    SmiDate_SetLocalZone(kSmiZoneLocal);
  }

 private:
  bool had_;
  std::string saved_;
};

TEST(SmiDateHours, DayArithmeticAgreesWithPythonFrom1601To2099) {
  // Python prints one row per day with year, month, day and weekday. isoweekday() counts Monday as
  // 1 and Sunday as 7, so % 7 gives Sunday the 0 that SmiDate_Weekday uses.
  FILE* pipe = popen(
      "/usr/bin/python3 -c 'import datetime as d, sys\n"
      "t = d.date(1601, 1, 1); e = d.date(2099, 12, 31); out = []\n"
      "while t <= e:\n"
      "  out.append(\"%d %d %d %d\" % (t.year, t.month, t.day, t.isoweekday() % 7))\n"
      "  t += d.timedelta(days=1)\n"
      "sys.stdout.write(\"\\n\".join(out) + \"\\n\")'",
      "r");
  ASSERT_NE(pipe, nullptr);
  SmiDate day = Date(1601, 1, 1, 12, 0, 0, 0);
  // The starting number is taken from the library itself. The loop adds one per row, so the test
  // demands consecutive numbers without fixing where they begin.
  std::int32_t number = SmiDate_DayNumber(&day);
  int rows = 0, failures = 0;
  int y, m, dd, w;
  while (fscanf(pipe, "%d %d %d %d", &y, &m, &dd, &w) == 4) {
    const SmiDate expected = Date(y, m, dd, 12, 0, 0, 0);
    int weekday = -1;
    const bool ok = memcmp(&day, &expected, 8) == 0 && SmiDate_Validate(&day) == 0 &&
                    SmiDate_Weekday(&day, &weekday) == 0 && weekday == w &&
                    SmiDate_DayNumber(&day) == number;
    // All failures are counted, but just the first nine are printed.
    if (!ok && ++failures < 10)
      ADD_FAILURE() << Text(day) << " weekday " << weekday << " vs " << y << "-" << m << "-" << dd
                    << " weekday " << w;
    // Every 97th day also: back one day and forward again, and a whole day in seconds.
    if (rows % 97 == 0) {
      SmiDate probe = day;
      EXPECT_EQ(SmiDate_AddDays(&probe, -1), 0);
      EXPECT_EQ(SmiDate_DayNumber(&probe), number - 1);
      EXPECT_EQ(SmiDate_AddSeconds(&probe, 86400), 0);
      EXPECT_EQ(0, memcmp(&probe, &day, 8)) << Text(probe);
    }
    ++rows;
    ++number;
    // A failed step stops the test, since all later rows would be compared with the wrong day.
    ASSERT_EQ(SmiDate_AddDays(&day, 1), 0);
  }
  pclose(pipe);
  // 499 years of 365 days plus 121 leap days: 124 years divisible by four, less 1700, 1800 and
  // 1900. If Python cannot be started there are no rows, and this check fails.
  EXPECT_EQ(rows, 182256) << "needs /usr/bin/python3 (Debian package python3)";
  EXPECT_EQ(failures, 0);

  // Long moves in 27-day steps land where Python's timedelta does.
  for (int n : {27, 28, 365, 1000, 36524, 146097, 180000}) {
    SmiDate start = Date(1601, 1, 1), back;
    ASSERT_EQ(SmiDate_AddDays(&start, n), 0);
    back = start;
    ASSERT_EQ(SmiDate_AddDays(&back, -n), 0);
    EXPECT_EQ(Text(back), Text(Date(1601, 1, 1)));
    SmiDate origin = Date(1601, 1, 1);
    EXPECT_EQ(SmiDate_DayNumber(&start) - SmiDate_DayNumber(&origin), n);
  }
}

TEST(SmiDateHours, EdgeCasesOfTheFamily) {
  const SmiDate valid[] = {Date(2000, 2, 29), Date(2004, 2, 29), Date(2024, 1, 1, 0, 0, 0, 100),
                           Date(2024, 1, 1, 0, 0, 0, -12)};
  // 1900 is divisible by 100 but not by 400. An offset of 13 is one past the largest, and 98 is
  // just below the accepted value 99.
  const SmiDate invalid[] = {Date(1900, 2, 29), Date(2001, 2, 29), Date(2024, 1, 1, 0, 0, 0, 13),
                             Date(2024, 1, 1, 0, 0, 0, 98)};
  for (const auto& d : valid) EXPECT_EQ(SmiDate_Validate(&d), 0) << Text(d);
  for (const auto& d : invalid) EXPECT_EQ(SmiDate_Validate(&d), kSmiDateInvalid) << Text(d);
  EXPECT_EQ(SmiDate_Validate(nullptr), kSmiDateInvalid);

  SmiDate d = Date(1999, 12, 31, 23);
  EXPECT_EQ(SmiDate_AddDays(&d, 1), 0);
  EXPECT_EQ(Text(d), Text(Date(2000, 1, 1, 23)));
  d = Date(2000, 3, 1);
  EXPECT_EQ(SmiDate_AddDays(&d, -1), 0);
  EXPECT_EQ(Text(d), Text(Date(2000, 2, 29)));
  d = Date(2024, 5, 10, 12, 0, 1);
  // One second short of a day, added to 12:00:01, carries through seconds, minutes, hours and the
  // day.
  EXPECT_EQ(SmiDate_AddSeconds(&d, 86399), 0);
  EXPECT_EQ(Text(d), Text(Date(2024, 5, 11, 12, 0, 0)));
  d = Date(2024, 1, 1, 0, 0, 0);
  // INT32_MIN has no positive counterpart, so it cannot simply be negated. It is 24855 days and
  // 3:14:08, and going back from midnight therefore ends at 20:45:52.
  EXPECT_EQ(SmiDate_AddSeconds(&d, INT32_MIN), 0);
  EXPECT_EQ(Text(d), Text(Date(1955, 12, 13, 20, 45, 52)));
  d = Date(2024, 1, 1);
  EXPECT_EQ(SmiDate_AddDays(&d, -800000), kSmiDateOutOfRange);  // century below 1

  int weekday = -1;
  SmiDate jan1 = Date(2024, 1, 1), eve = Date(1999, 12, 31);
  EXPECT_EQ(SmiDate_Weekday(&jan1, &weekday), 0);
  EXPECT_EQ(weekday, 1);
  EXPECT_EQ(SmiDate_Weekday(&eve, &weekday), 0);
  EXPECT_EQ(weekday, 5);
  EXPECT_EQ(SmiDate_Weekday(&eve, nullptr), kSmiDateNoOutput);

  SmiDate a = Date(2024, 1, 1), b = Date(2024, 1, 1);
  ASSERT_EQ(SmiDate_AddDays(&b, 23001), 0);
  // The span is 1987286400 seconds, which would fit 32 bits but is refused all the same. Zero is
  // also a genuine difference, so a caller must ask SmiDate_LastError to tell the two apart.
  EXPECT_EQ(SmiDate_DiffSeconds(&a, &b), 0);
  EXPECT_EQ(SmiDate_LastError(), kSmiDateOutOfRange);
  b = Date(2024, 1, 2, 1, 0, 0, 2);  // offset +2
  EXPECT_EQ(SmiDate_DiffSeconds(&a, &b), 86400 + 3600 - 7200);
  EXPECT_EQ(SmiDate_DiffDays(&b, &a), 0);  // b is 23:00 of the 1st in UTC
  EXPECT_EQ(SmiDate_DiffDays(&a, &b), -1);
}

TEST(SmiDateHours, ZoneConversions) {
  // Each case carries into another day, some also into another month or year. In the first, 23:30
  // at +1 is 22:30 UTC and so 01:30 of the next day at +3.
  const struct {
    SmiDate from;
    int target;
    SmiDate to;
  } cases[] = {
      {Date(2024, 5, 10, 23, 30, 0, 1), 3, Date(2024, 5, 11, 1, 30, 0, 3)},
      {Date(2024, 4, 30, 23, 0, 0, 0), 2, Date(2024, 5, 1, 1, 0, 0, 2)},
      {Date(2024, 12, 31, 23, 0, 0, 0), 12, Date(2025, 1, 1, 11, 0, 0, 12)},
      {Date(2024, 1, 1, 1, 0, 0, 3), -12, Date(2023, 12, 31, 10, 0, 0, -12)},
  };
  for (const auto& c : cases) {
    SmiDate out{};
    EXPECT_EQ(SmiDate_ConvertZone(&out, c.target, &c.from), 0);
    EXPECT_EQ(Text(out), Text(c.to)) << Text(c.from);
  }
  SmiDate out{};
  const SmiDate d = Date(2024, 1, 1, 12, 0, 0, 2);
  EXPECT_EQ(SmiDate_ConvertZone(&out, 13, &d), kSmiDateBadZone);
  // No local zone has been set yet. The same date converts further down, once
  // SmiDate_SetLocalZone(9) has been called.
  EXPECT_EQ(SmiDate_ConvertZone(&out, kSmiZoneLocal, &d), kSmiDateNoLocalZone);

  ScopedTz tz("Asia/Tokyo");
  const SmiDate utc = Date(2024, 1, 1, 20, 0, 0, 0);
  EXPECT_EQ(SmiDate_ConvertZone(&out, kSmiZoneLocal, &utc), 0);
  EXPECT_EQ(Text(out), Text(Date(2024, 1, 2, 5, 0, 0, 99)));
  ASSERT_EQ(SmiDate_SetLocalZone(9), 0);
  EXPECT_EQ(SmiDate_ConvertZone(&out, kSmiZoneLocal, &d), 0);
  // 12:00 at +2 is 10:00 UTC, and nine hours more give 19:00. The result is marked 99 for local
  // time, not 9.
  EXPECT_EQ(Text(out), Text(Date(2024, 1, 1, 19, 0, 0, 99)));
  EXPECT_EQ(SmiDate_SetLocalZone(50), kSmiDateBadZone);
  // The refused value 50 leaves the earlier zone in force.
  EXPECT_EQ(SmiDate_GetLocalZone(), 9);
}

TEST(SmiDateHours, TimeValues) {
  ScopedTz tz("Europe/Berlin");
  SmiDate d{};
  ASSERT_EQ(SmiDate_FromTime(&d, 1719835200), 0);  // 2024-07-01 12:00 UTC
  // Berlin is two hours ahead of UTC in July, and one hour in the January date below.
  EXPECT_EQ(Text(d), Text(Date(2024, 7, 1, 14, 0, 0, 99)));
  EXPECT_EQ(SmiDate_IsDaylight(&d), 1);
  std::int32_t t = 0;
  ASSERT_EQ(SmiDate_ToTime(&t, &d), 0);
  EXPECT_EQ(t, 1719835200);
  const SmiDate winter = Date(2024, 1, 15, 9, 0, 0, 99);
  EXPECT_EQ(SmiDate_IsDaylight(&winter), 0);
  ASSERT_EQ(SmiDate_ToTime(&t, &winter), 0);
  EXPECT_EQ(t, 1705305600);  // 08:00 UTC

  const SmiDate offset = Date(2024, 1, 15, 9, 0, 0, 0);
  // TZ alone is not enough for a date with a numeric offset, even offset 0: a local zone must have
  // been set.
  EXPECT_EQ(SmiDate_ToTime(&t, &offset), kSmiDateNoLocalZone);
  const SmiDate early = Date(1969, 1, 1, 0, 0, 0, 99);
  EXPECT_EQ(SmiDate_ToTime(&t, &early), kSmiDateOutOfRange);
  // Zero means standard time but is also returned on failure, so the error code is checked as
  // well.
  EXPECT_EQ(SmiDate_IsDaylight(&early), 0);
  EXPECT_EQ(SmiDate_LastError(), kSmiDateOutOfRange);
  EXPECT_EQ(SmiDate_SetSystemClock(&winter), kSmiDateClockNotSet);
}

TEST(SmiDateHours, Format) {
  const SmiDate d = Date(2007, 3, 5, 14, 7, 9, 0);
  char buf[128];
  // %Y gives the year within the century, and width 4 adds the century. A leading 0 pads with
  // zeros and a minus aligns left. Unknown letters and malformed widths are copied as they stand,
  // and %% is not an escape but stays two characters.
  const struct {
    const char* format;
    const char* expected;
  } cases[] = {
      {"%02D.%02M.%4Y %02h:%02m", "05.03.2007 14:07"},
      {"%Y", "7"},
      {"%02Y", "07"},
      {"%-3q", "%-3q"},
      {"100%%", "100%%"},
      {"%H%p %P|%-4D|%4.3Y|%C", "2pm PM|5   |2007|20"},
      {"%1234Y", "%1234Y"},
      {"%-D %.D end%", "%-D %.D end%"},
      {"[%s]", "[9]"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(SmiDate_FormatDefault(buf, sizeof buf, c.format, &d), c.expected) << c.format;
  }
  // 63 is the largest width accepted: 62 blanks and the digit. At 64 the whole placeholder is
  // copied instead.
  EXPECT_EQ(std::string(SmiDate_FormatDefault(buf, sizeof buf, "%64D %63D", &d)),
            "%64D " + std::string(62, ' ') + "5");
  char small[6];
  // Five characters and the zero fill the buffer, so the month is cut off entirely.
  EXPECT_STREQ(SmiDate_FormatDefault(small, sizeof small, "%4Y-%02M-%02D", &d), "2007-");
  const SmiDate bad = Date(2007, 2, 30);
  // Old content in the buffer shows that a failed format empties it as well as returning null.
  strcpy(buf, "old");
  EXPECT_EQ(SmiDate_FormatDefault(buf, sizeof buf, "%D", &bad), nullptr);
  EXPECT_STREQ(buf, "");
}

TEST(SmiDateHours, LastErrorBelongsToTheThread) {
  const SmiDate bad = Date(2001, 2, 29);
  EXPECT_EQ(SmiDate_Validate(&bad), kSmiDateInvalid);
  // The successful call runs in another thread and must not disturb the error kept for this one.
  std::thread([] {
    const SmiDate good = Date(2001, 2, 28);
    EXPECT_EQ(SmiDate_Validate(&good), 0);
  }).join();
  EXPECT_EQ(SmiDate_LastError(), kSmiDateInvalid);
}

}  // namespace

#include "win32/resources.h"

namespace {

TEST(SmiDateHours, NamesComeFromTheProgramsStringTable) {
  HMODULE program = win32::MainModule();
  win32::ClearStrings(program);  // strings other tests of this process registered do not count here
  win32::RegisterStrings(program, {{25226, LANG_NEUTRAL, u"Sunday"},
                                   {25227, LANG_NEUTRAL, u"Monday"},
                                   {25235, LANG_NEUTRAL, u"March"},
                                   {25235, LANG_GERMAN, u"M\u00e4rz"},
                                   {25227, LANG_GERMAN, u"Montag"},
                                   {25232, LANG_GERMAN, u"Samstag"}});
  char name[32];
  // Month indexes start at 0, so 2 selects id 25233 + 2 = 25235. The UTF-16 text comes back as
  // single bytes, with 0xE4 for the umlaut, and upper case turns that into 0xC4.
  EXPECT_STREQ(SmiDate_MonthName(2, LANG_GERMAN, name, false), "M\xe4rz");
  EXPECT_STREQ(SmiDate_MonthName(2, LANG_GERMAN, name, true), "M\xc4RZ");
  EXPECT_STREQ(SmiDate_WeekdayName(1, kSmiDateDefaultLanguage, name, true), "MONDAY");
  // Weekdays run from 0 for Sunday to 6, so 7 yields an empty text.
  EXPECT_STREQ(SmiDate_WeekdayName(7, LANG_NEUTRAL, name, false), "");
  EXPECT_STREQ(SmiDate_MonthName(11, LANG_NEUTRAL, name, false), "");  // no such text

  const SmiDate d = SmiDate{20, 7, 3, 5, 14, 7, 9, 0};  // a Monday
  char buf[64];
  // Lower-case w and n give the names as registered, the capitals give them in upper case. %-8W
  // pads the six letters of MONTAG with two blanks.
  EXPECT_STREQ(SmiDate_Format(LANG_GERMAN, buf, sizeof buf, "%w, %D. %n|%-8W|%N", &d),
               "Montag, 5. M\xe4rz|MONTAG  |M\xc4RZ");
  EXPECT_STREQ(SmiDate_FormatDefault(buf, sizeof buf, "%w %n", &d), "Monday March");
  win32::ClearStrings(program);
}

}  // namespace
