/*
 * Goes through the date and time value types in tables of good and bad input, checking both the
 * result and that a refusal changes nothing. Objects start from a known value before a parse or
 * setter, so a partial write would show. Constructors are run through a helper that turns an
 * exception into its text. Readings of the clock follow another rule: a moment outside the valid
 * years gives cleared values, not an exception.
 */
#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "uicommon/date_time_values.h"
#include "win32/wallclock.h"

namespace Vo {
namespace {

// Runs f and returns the text of the exception it raised. An empty string means nothing was
// thrown, which fails the comparisons here because each expects a text.
template <class F>
std::string ThrownText(F f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(DateValueTables, DateRangesAndParsing) {
  struct Case {
    std::string text;
    bool ok;
    int y, m, d;
  };
  const Case cases[] = {
      {"20070229", true, 2007, 2, 29},  // the day is not compared with the month
      {"20991231", true, 2099, 12, 31},
      {"21000101", false, 0, 0, 0},
      {"18991231", false, 0, 0, 0},
      {"2007022", false, 0, 0, 0},      // seven characters
      {"2007A129", false, 0, 0, 0},     // letters in the month
      {"20071301", false, 0, 0, 0},
      {"20070100", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The starting date differs from the table's good dates, so an accepted text must really be
    // stored.
    date d(2001, 1, 1);
    EXPECT_EQ(d.parse(c.text), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(d.year(), c.y);
      EXPECT_EQ(d.month(), c.m);
      EXPECT_EQ(d.day(), c.d);
      EXPECT_TRUE(d.valid());
    } else {
      EXPECT_EQ(d.compare(date(2001, 1, 1)), 0) << c.text << " changed the date";
      // The same text the parser refuses with false makes the constructor throw.
      EXPECT_EQ(ThrownText([&] { date{c.text}; }), "date: invalid date string specified");
    }
  }
  EXPECT_TRUE(date(2001, 2, 31).valid());
  EXPECT_EQ(ThrownText([] { date(2100, 1, 1); }), "date: invalid day, month or year");
  EXPECT_EQ(ThrownText([] { date(1899, 12, 31); }), "date: invalid day, month or year");
  std::tm tm{};
  // Counted from 1900, this is 2100, the first year past the range; the month stays 0, which is
  // January.
  tm.tm_year = 200;
  tm.tm_mday = 1;
  // The braces create a temporary. With parentheses, the statement would declare a new variable
  // named tm.
  EXPECT_EQ(ThrownText([&] { date{tm}; }), "date: invalid year, month or day in struct tm");
}

TEST(DateValueTables, DateSettersKeepOrRefuse) {
  date d(2000, 5, 6);
  EXPECT_FALSE(d.setMonth(13));
  EXPECT_EQ(d.month(), 5);
  EXPECT_FALSE(d.setDay(0));
  EXPECT_EQ(d.day(), 6);
  EXPECT_FALSE(d.setYear(2100));  // stored anyway, and the date is no longer valid
  EXPECT_EQ(d.year(), 2100);
  EXPECT_FALSE(d.valid());
  // Only the year was out of range, so a good one is enough to restore the date.
  EXPECT_TRUE(d.setYear(2001));
  EXPECT_FALSE(d.set(2001, 0, 1));
  // The refused set with month 0 changed no field.
  EXPECT_EQ(d.compare(date(2001, 5, 6)), 0);
  EXPECT_EQ(date(2001, 5, 6).compare(date(2001, 5, 7)), -1);
  EXPECT_EQ(date(2002, 1, 1).compare(date(2001, 12, 31)), 1);
  d.clear();
  EXPECT_FALSE(d.valid());
  EXPECT_EQ(d.year(), 0);
}

TEST(DateValueTables, TimeParsing) {
  struct Case {
    std::string text;
    bool ok;
    int h, m, s;
  };
  const Case cases[] = {
      {"0930", true, 9, 30, 0}, {"235959", true, 23, 59, 59}, {"093075", false, 0, 0, 0},
      {"2400", false, 0, 0, 0}, {"0960", false, 0, 0, 0},     {"09300", false, 0, 0, 0},
      {"x930", false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The known value a refused text must leave in place.
    time t(1, 2, 3);
    EXPECT_EQ(t.parse(c.text), c.ok) << c.text;
    if (c.ok) {
      // Four digits set the seconds to 0, so the 3 from the starting value must not survive
      // "0930".
      EXPECT_EQ(t.compare(time(c.h, c.m, c.s)), 0) << c.text;
    } else {
      EXPECT_EQ(t.compare(time(1, 2, 3)), 0) << c.text << " changed the time";
      EXPECT_EQ(ThrownText([&] { time{c.text}; }), "time: invalid time string specified");
    }
  }
  EXPECT_EQ(ThrownText([] { time(-1, 0, 0); }), "time: invalid hour, minute or second");
  time t(10, 0, 0);
  EXPECT_FALSE(t.setMinute(60));
  EXPECT_TRUE(t.setSecond(5));
  // From 9:59:00 to 10:00:05 is 65 seconds, positive when the object is the later time; swapping
  // the two turns the sign.
  EXPECT_EQ(t.secondsBetween(time(9, 59, 0)), 65);
  EXPECT_EQ(time(9, 59, 0).secondsBetween(t), -65);
}

TEST(DateValueTables, DateTimeParseAndTm) {
  date_time dt;
  ASSERT_TRUE(dt.parse("200701311230"));
  EXPECT_EQ(dt.getDate().compare(date(2007, 1, 31)), 0);
  EXPECT_EQ(dt.getTime().compare(time(12, 30, 0)), 0);
  EXPECT_FALSE(dt.parse("2007013112301"));       // 13 characters
  // The date part, 31 February, would pass by itself, but minute 60 fails. Both parts have to be
  // checked before either is stored.
  EXPECT_FALSE(dt.parse("20070231126000"));      // a bad time keeps the date too
  EXPECT_EQ(dt.compare(date_time("20070131123000")), 0);
  const std::tm tm = dt.toTm();
  EXPECT_EQ(tm.tm_year, 107);
  EXPECT_EQ(tm.tm_mon, 0);
  EXPECT_EQ(tm.tm_mday, 31);
  EXPECT_EQ(tm.tm_hour, 12);
  EXPECT_EQ(tm.tm_min, 30);
  EXPECT_EQ(dt.compare(date_time("20070131123001")), -1);
  // A setter call with hour 24 is refused just as the parser refuses such text.
  EXPECT_FALSE(dt.set(2007, 1, 31, 24, 0, 0));
  EXPECT_EQ(ThrownText([] { date_time("2007"); }), "date_time: invalid date_time string specified");
}

TEST(DateValueTables, ClockConstructorsTakeTheirBreakdownAndNeverThrow) {
  // 2007-01-31 12:30:15 UTC; the local breakdown depends on the zone, so only the UTC one is
  // compared field by field.
  {
    // The fixed clock is confined to this block, so it ends before the next one is set up.
    win32::FixedWallClock clock(1170246615);
    const date_time utc = date_time::nowUtc();
    EXPECT_EQ(utc.compare(date_time("20070131123015")), 0);
    EXPECT_EQ(date::todayUtc().compare(date(2007, 1, 31)), 0);
    EXPECT_EQ(time::nowUtc().compare(time(12, 30, 15)), 0);
    // In any zone this moment falls in early 2007 or close to it, so validity can be checked
    // without knowing the zone.
    EXPECT_TRUE(date::todayLocal().valid());
  }
  // A year past 2099 has a breakdown but no valid date: cleared, not thrown.
  win32::FixedWallClock late(4102444800);  // 2100-01-01 UTC
  EXPECT_FALSE(date::todayUtc().valid());
  EXPECT_FALSE(date_time::nowUtc().getDate().valid());
  // Midnight would be a legal time by itself, but it is cleared together with the date that is out
  // of range.
  EXPECT_FALSE(date_time::nowUtc().getTime().valid());
}

TEST(DateValueTables, Durations) {
  EXPECT_EQ(time_duration(1, 2, 3).total_seconds(), 3723);
  // Leading blanks are skipped when the number is read.
  EXPECT_EQ(time_duration(std::string("  42")).total_seconds(), 42);
  // The lowest special value accepted; -4 is refused below. Special values can be stored and
  // compared but not converted to seconds.
  const time_duration special(-3);
  EXPECT_TRUE(special.isSpecial());
  EXPECT_EQ(ThrownText([&] { (void)special.total_seconds(); }),
            "time_duration::total_seconds: special value not convertible");
  struct Bad {
    const char* what;
    std::string expected;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*make)();
  };
  const Bad bad[] = {
      {"negative part", "time_duration::set: invalid argument", [] { time_duration(0, -1, 0); }},
      {"below -3", "time_duration::set: invalid argument", [] { time_duration(-4); }},
      {"overflowing hours", "time_duration::set: invalid argument", [] { time_duration(INT_MAX, 0, 0); }},
      {"text not a number", "time_duration: invalid argument", [] { time_duration(std::string("abc")); }},
      {"text below -3", "time_duration: invalid argument", [] { time_duration(std::string("-4")); }},
  };
  // Bad numbers and bad text give different messages, even for the same value -4.
  for (const Bad& b : bad) EXPECT_EQ(ThrownText(b.make), b.expected) << b.what;
  time_duration d(5);
  d.clear();
  EXPECT_EQ(d.seconds(), -1);
  EXPECT_EQ(time_duration(3).compare(time_duration(4)), -1);
}

}  // namespace
}  // namespace Vo
