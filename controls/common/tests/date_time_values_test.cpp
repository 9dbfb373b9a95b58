/*
 * Exercises the date, time, combined and duration value types: what their parsers accept, which
 * exception and text their constructors raise, and what setters leave behind after a refusal.
 * Parsers and setters report failure by their return value, while constructors throw for the same
 * bad input. Date checks cover ranges only, so 31 February counts as valid. A fixed clock makes
 * the readings of the current time predictable.
 */
#include "uicommon/date_time_values.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "win32/wallclock.h"

namespace {

// Each text goes through the three parsers, which tell their formats apart by length: 8 characters
// for a date, 4 or 6 for a time, 12 or 14 for both together. Lengths between these, such as 5 or
// 10, match none.
TEST(DateTimeValues, Parsing) {
  struct Case {
    const char* text;
    bool date, time, dateTime;
  } cases[] = {
      {"20260231", true, false, false},  // 31 February passes: not a calendar check
      {"18991231", false, false, false},
      {"20991231", true, false, false},
      {"21000101", false, false, false},
      {"2026 1 5", true, false, false},  // stream extraction takes the blanks
      {"2026-1-5", false, false, false},
      {"2026130a", false, false, false},
      {"1205", false, true, false},
      {"120559", false, true, false},
      {"2400", false, false, false},
      {"12-1", false, false, false},
      {"12345", false, false, false},
      {"202602281530", false, false, true},
      {"20260228153060", false, false, false},
      {"20260228235959", false, false, true},
      {"2026022815", false, false, false},
  };
  for (const auto& c : cases) {
    Vo::date d;
    Vo::time t;
    Vo::date_time dt;
    EXPECT_EQ(d.parse(c.text), c.date) << c.text;
    EXPECT_EQ(t.parse(c.text), c.time) << c.text;
    EXPECT_EQ(dt.parse(c.text), c.dateTime) << c.text;
  }
  // Twelve digits carry no seconds, which then become 0.
  Vo::date_time dt("202602281530");
  EXPECT_EQ(dt.getDate().day(), 28);
  EXPECT_EQ(dt.getTime().minute(), 30);
  EXPECT_EQ(dt.getTime().second(), 0);
  // Month 13 fails the date part, and the object keeps its earlier value.
  EXPECT_FALSE(dt.parse("20261301000000"));
  EXPECT_EQ(dt.getDate().month(), 2) << "a failed parse replaces nothing";
  const std::tm tm = dt.toTm();
  // struct tm counts years from 1900 and months from 0, so 2026 gives 126 and February gives 1.
  EXPECT_EQ(tm.tm_year, 126);
  EXPECT_EQ(tm.tm_mon, 1);
  EXPECT_EQ(tm.tm_hour, 15);
}

// Covers ranges, text and overflow. For example, 600000 hours are 2160000000 seconds, above the
// int limit of 2147483647, and must be refused instead of wrapping.
TEST(DateTimeValues, ExceptionTexts) {
  struct Case {
    // Wrapped in a function so that the constructor runs inside the try block of the loop, not
    // while the table is built.
    std::function<void()> make;
    const char* text;
    bool logic;  // std::logic_error rather than std::invalid_argument
  } cases[] = {
      {[] { Vo::date(2100, 1, 1); }, "date: invalid day, month or year", false},
      {[] { std::tm tm{}; tm.tm_mday = 0; Vo::date d(tm); }, "date: invalid year, month or day in struct tm", false},
      {[] { Vo::date d(std::string("2026")); }, "date: invalid date string specified", false},
      {[] { Vo::time(-1, 0, 0); }, "time: invalid hour, minute or second", false},
      {[] { std::tm tm{}; tm.tm_sec = 60; Vo::time t(tm); }, "time: invalid hour, minute or second in struct tm", false},
      {[] { Vo::time t(std::string("2500")); }, "time: invalid time string specified", false},
      {[] { Vo::date_time dt(std::string("x")); }, "date_time: invalid date_time string specified", false},
      {[] { Vo::time_duration(0, -1, 0); }, "time_duration::set: invalid argument", false},
      {[] { Vo::time_duration(-4); }, "time_duration::set: invalid argument", false},
      {[] { Vo::time_duration(600000, 0, 0); }, "time_duration::set: invalid argument", false},  // beyond an int
      {[] { Vo::time_duration d(std::string("-4")); }, "time_duration: invalid argument", false},
      {[] { Vo::time_duration d(std::string("abc")); }, "time_duration: invalid argument", false},
      {[] { Vo::time_duration(-2).total_seconds(); }, "time_duration::total_seconds: special value not convertible", true},
  };
  for (const auto& c : cases) {
    try {
      c.make();
      // Reached only when nothing was thrown; the loop goes on with the remaining cases.
      ADD_FAILURE() << "no exception: " << c.text;
    } catch (const std::invalid_argument& e) {
      EXPECT_FALSE(c.logic);
      EXPECT_STREQ(e.what(), c.text);
    } catch (const std::logic_error& e) {
      // std::invalid_argument derives from std::logic_error, so its handler has to come first;
      // this one then receives only other logic errors.
      EXPECT_TRUE(c.logic);
      EXPECT_STREQ(e.what(), c.text);
    }
  }
}

TEST(DateTimeValues, SettersRangesAndComparison) {
  Vo::date d(2026, 5, 31);
  // A refused month leaves the old one, unlike the year below.
  EXPECT_FALSE(d.setMonth(13));
  EXPECT_EQ(d.month(), 5);
  EXPECT_TRUE(d.setMonth(2)) << "31 February";
  EXPECT_FALSE(d.setYear(1899));
  EXPECT_EQ(d.year(), 1899) << "the year is stored even when out of range";
  EXPECT_FALSE(d.valid());
  // Storing a year in range makes the date valid again without touching the other fields.
  EXPECT_TRUE(d.setYear(2000));
  EXPECT_TRUE(d.valid());
  EXPECT_FALSE(d.setDay(0));
  // Setting the three fields together is all or nothing: the good year 2026 is not taken over with
  // month 0.
  EXPECT_FALSE(d.set(2026, 0, 1));
  EXPECT_EQ(d.year(), 2000);

  Vo::time t(10, 20, 30);
  EXPECT_FALSE(t.setHour(24));
  EXPECT_TRUE(t.setSecond(0));
  // The argument is subtracted from the object: 10:20:00 minus 11:00:00 is -2400 seconds.
  EXPECT_EQ(t.secondsBetween(Vo::time(11, 0, 0)), -2400);
  EXPECT_EQ(t.compare(Vo::time(10, 20, 0)), 0);
  EXPECT_EQ(Vo::date(2026, 1, 2).compare(Vo::date(2025, 12, 31)), 1);
  Vo::date_time a, b;
  a.set(2026, 1, 1, 0, 0, 1);
  b.set(2026, 1, 1, 0, 0, 2);
  EXPECT_EQ(a.compare(b), -1);
  // Hour 24 refuses the whole call, so the earlier second 1 remains.
  EXPECT_FALSE(a.set(2026, 1, 1, 24, 0, 0));
  EXPECT_EQ(a.getTime().second(), 1);

  Vo::time_duration dur(1, 2, 3);
  // 1 * 3600 + 2 * 60 + 3.
  EXPECT_EQ(dur.total_seconds(), 3723);
  EXPECT_FALSE(dur.isSpecial());
  dur.clear();
  EXPECT_TRUE(dur.isSpecial());
  // A cleared duration holds -1, one of the negative special values.
  EXPECT_EQ(dur.seconds(), -1);
  // Special values take part in comparison by their number, so -3 sorts below 0.
  EXPECT_EQ(Vo::time_duration(std::string("-3")).compare(Vo::time_duration(0)), -1);
  Vo::date cleared(2026, 1, 1);
  cleared.clear();
  EXPECT_FALSE(cleared.valid());
  EXPECT_EQ(cleared.year(), 0);
}

TEST(DateTimeValues, TheClockIsBrokenDownOnce) {
  // The last second of the last valid year, so a reading off by one would leave the range or show
  // another day.
  win32::FixedWallClock clock(4102444799);  // 2099-12-31 23:59:59 UTC
  const Vo::date_time now = Vo::date_time::nowUtc();
  EXPECT_EQ(now.getDate().year(), 2099);
  EXPECT_EQ(now.getTime().second(), 59);
  EXPECT_EQ(Vo::date::todayUtc().day(), 31);
  EXPECT_EQ(Vo::time::nowUtc().hour(), 23);
}

}  // namespace
