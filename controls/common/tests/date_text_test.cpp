/*
 * Checks the conversion of times to display text, to SmiDate records and to automation dates.
 * Python serves as the independent reference: a script prints one line per case, the test reads it
 * back and compares it with the C++ result, and a row count guards against output that is short or
 * missing. The tests of display text and local times run in a fixture that fixes the time zone and
 * thread locale, and some also fix the clock. The automation date tests need neither, because
 * those values carry no zone.
 */
#include "uicommon/date_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "testing/python_tool.h"
#include "win32/locale.h"
#include "win32/utf.h"
#include "win32/wallclock.h"

namespace {

// Sets Berlin time and the en-US locale for each test and restores what the process had before.
class DateTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The value is copied because setenv may invalidate the pointer from getenv. The flag keeps an
    // unset variable apart from an empty one.
    if (const char* old = std::getenv("TZ")) oldTz_ = old, hadTz_ = true;
    setenv("TZ", "Europe/Berlin", 1);
    // The C library takes up the changed variable here; TearDown needs the same call after
    // restoring it.
    tzset();
    oldLocale_ = GetThreadLocale();
    SetThreadLocale(1033);
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", oldTz_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    SetThreadLocale(oldLocale_);
  }
  std::string oldTz_;
  bool hadTz_ = false;
  LCID oldLocale_ = 0;
};

// Python's zoneinfo works out the calendar facts (days and midnight-to-midnight hours between
// the two local dates, across the spring change of 2026) and the en-US texts.
constexpr char kRelativeDates[] = R"PY(
import datetime as d, zoneinfo
z = zoneinfo.ZoneInfo("Europe/Berlin")
now = d.datetime(2026, 3, 30, 10, 0, tzinfo=z)
cases = [d.datetime(2026, 3, 30, 8, 0), d.datetime(2026, 3, 29, 15, 30), d.datetime(2026, 3, 31, 9, 15),
         d.datetime(2026, 3, 27, 9, 0), d.datetime(2026, 3, 24, 23, 59), d.datetime(2026, 3, 23, 12, 0),
         d.datetime(2026, 4, 4, 18, 45), d.datetime(2026, 4, 6, 7, 5), d.datetime(2025, 12, 24, 0, 0)]
def clock(t): return t.strftime("%I:%M %p").lstrip("0")
for t in cases:
    t = t.replace(tzinfo=z)
    days = (now.date() - t.date()).days
    m0 = lambda x: x.replace(hour=0, minute=0).timestamp()
    hours = round((m0(now) - m0(t)) / 3600)
    short = "%d/%d/%d" % (t.month, t.day, t.year)
    for mode in (0, 1, 2):
        if mode == 0 or days > 6 or days < -6:
            text = short + ", " + clock(t)
        elif abs(hours) <= 22:
            text = clock(t)
        elif abs(hours) <= 25:
            text = (("Yesterday" if hours > 0 else "Tomorrow") + ", " if mode == 1 else t.strftime("%a ")) + clock(t)
        else:
            text = (t.strftime("%A, ") if mode == 1 else t.strftime("%a ")) + clock(t)
        print("%d|%d|%d|%s" % (int(now.timestamp()), int(t.timestamp()), mode, text))
)PY";

TEST_F(DateTextTest, RelativeDatesAgreeWithPython) {
  std::istringstream lines(testing_support::RunPython(kRelativeDates));
  std::string line;
  int count = 0;
  bool sawYesterday = false;
  while (std::getline(lines, line)) {
    long long now = 0, when = 0;
    int mode = 0;
    char text[128] = {};
    // The width 127 leaves room for the terminator in text, and the last field runs to the line
    // end because it contains blanks and commas.
    ASSERT_EQ(std::sscanf(line.c_str(), "%lld|%lld|%d|%127[^\n]", &now, &when, &mode, text), 4) << line;
    // The current time comes from the script, so both sides measure the distance from the same
    // moment. It must be set before the formatting call.
    win32::FixedWallClock clock(static_cast<std::time_t>(now));
    CString got;
    FormatRelativeDate(CTime(when), got, mode);
    EXPECT_EQ(win32::Utf16ToUtf8(got.Str()), text) << line;
    // Remembers whether the "Yesterday" wording came up at all, so the table can't lose that case
    // unnoticed.
    sawYesterday |= std::string(text).rfind("Yesterday, ", 0) == 0;
    ++count;
  }
  // Nine dates in three modes each.
  EXPECT_EQ(count, 27);
  EXPECT_TRUE(sawYesterday) << "yesterday afternoon across the 23-hour day";

  win32::FixedWallClock clock(1774857600);  // 2026-03-30 10:00 in Berlin
  // Room for five characters and the terminator, so "10:00 AM" is cut to "10:00".
  WCHAR small[6];
  FormatDateText(CTime(1774857600), small, 6, 1);
  EXPECT_EQ(std::u16string(small), u"10:00");
}

TEST_F(DateTextTest, SmiDateConversions) {
  // The clock matters for the records below whose year is replaced by the current one.
  win32::FixedWallClock clock(1774857600);  // in 2026
  SmiDate rec{};
  const CTime summer(2041, 7, 14, 23, 5, 9);  // past 2038, in daylight-saving time
  // The return value is the time itself in epoch seconds, besides the filled record.
  EXPECT_EQ(TimeToSmiDate(summer, &rec), summer.GetTime());
  // The year is split in two: 2041 is century 20 and year 41.
  EXPECT_EQ(rec.century, 20);
  EXPECT_EQ(rec.year, 41);
  EXPECT_EQ(rec.month, 7);
  EXPECT_EQ(rec.day, 14);
  EXPECT_EQ(rec.hour, 23);
  EXPECT_EQ(rec.minute, 5);
  EXPECT_EQ(rec.second, 9);
  EXPECT_EQ(rec.mark, 0);
  CTime back;
  EXPECT_TRUE(SmiDateToTime(back, &rec));
  EXPECT_EQ(back, summer);

  struct Case {
    SmiDate in;
    // The conversion corrects the record it is given, so the corrected form is part of the result.
    SmiDate fixed;  // the record afterwards
  } cases[] = {
      {{19, 80, 5, 6, 7, 8, 9, 0}, {20, 26, 5, 6, 7, 8, 9, 0}},    // 1980: this year
      {{20, 99, 12, 31, 0, 0, 0, 0}, {20, 99, 12, 31, 0, 0, 0, 0}},  // the last year kept
      {{21, 0, 1, 1, 0, 0, 0, 0}, {20, 26, 1, 1, 0, 0, 0, 0}},       // 2100: this year
      {{19, 90, 13, 0, 12, 0, 0, 0}, {19, 90, 1, 1, 12, 0, 0, 0}},   // month and day to 1
  };
  for (auto& c : cases) {
    // Works on a copy because the call may rewrite it.
    SmiDate r = c.in;
    EXPECT_TRUE(SmiDateToTime(back, &r));
    // Compares the whole record, so a field changed by mistake shows up as well.
    EXPECT_EQ(0, std::memcmp(&r, &c.fixed, sizeof r)) << int(c.in.century) << int(c.in.year);
    // For the 1980 record this is 20 * 100 + 26 = 2026.
    EXPECT_EQ(back.GetYear(), c.fixed.century * 100 + c.fixed.year);
  }
  // Unlike a bad month or day, hour 24 and minute 60 are not corrected but raise an exception.
  for (SmiDate bad : {SmiDate{20, 30, 1, 1, 24, 0, 0, 0}, SmiDate{20, 30, 1, 1, 0, 60, 0, 0}}) {
    bool thrown = false;
    try {
      SmiDateToTime(back, &bad);
    } catch (CInvalidArgException* e) {
      thrown = true;
      // The exception is caught by pointer, so the handler has to release it.
      e->Delete();
    }
    EXPECT_TRUE(thrown);
  }
}

// Python's zoneinfo gives the local fields of instants up to 2099 (past 2038, both sides of the
// daylight-saving changes); the record and back must agree with it.
TEST_F(DateTextTest, SmiDatesAgreeWithPythonUpTo2099) {
  // The two instants on 29 March 2026 are one second apart, 01:59:59 at UTC+1 and 03:00:00 at
  // UTC+2. The 2038 instant is the first second beyond a signed 32-bit count.
  const std::string script = R"PY(
import datetime as d, zoneinfo
z = zoneinfo.ZoneInfo("Europe/Berlin")
for t in [d.datetime(1990, 1, 1, 0, 0, 0), d.datetime(2026, 3, 29, 1, 59, 59), d.datetime(2026, 3, 29, 3, 0, 0),
          d.datetime(2038, 1, 19, 4, 14, 8), d.datetime(2061, 7, 28, 12, 30, 45), d.datetime(2099, 12, 31, 23, 59, 59)]:
    print(int(t.replace(tzinfo=z).timestamp()), t.year // 100, t.year % 100, t.month, t.day, t.hour, t.minute, t.second)
)PY";
  std::istringstream lines(testing_support::RunPython(script));
  long long epoch = 0;
  int f[7];
  int rows = 0;
  // Stops at the end of the output or at a row that does not parse; the row count below tells
  // these apart.
  while (lines >> epoch >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6]) {
    SmiDate rec{};
    EXPECT_EQ(TimeToSmiDate(CTime(epoch), &rec), epoch);
    const int got[7] = {rec.century, rec.year, rec.month, rec.day, rec.hour, rec.minute, rec.second};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], f[i]) << epoch << " field " << i;
    CTime back;
    ASSERT_TRUE(SmiDateToTime(back, &rec));
    // The way back must find the right offset again, since the record holds only local fields.
    EXPECT_EQ(back.GetTime(), epoch);
    ++rows;
  }
  EXPECT_EQ(rows, 6);
}

}  // namespace

// Python's datetime gives the automation value of each instant: whole days from 1899-12-30, the
// time of day added, and for days before the epoch the fraction still counting forward (so
// 1899-12-29 06:00 is -1.25, not -0.75).
TEST(OleDateTest, RecordsAndDatesAgreeWithPython) {
  // repr prints enough digits to read the same double back, so the comparison loses nothing on the
  // way.
  const std::string script = R"PY(
import datetime as d
epoch = d.datetime(1899, 12, 30)
for t in [d.datetime(1899, 12, 30), d.datetime(1899, 12, 29, 6, 0, 0), d.datetime(100, 1, 1),
          d.datetime(1900, 2, 28, 23, 59, 59), d.datetime(2000, 2, 29, 12, 0, 0),
          d.datetime(2026, 12, 28, 3, 22, 43), d.datetime(9999, 12, 31, 23, 59, 59)]:
    days = (t.date() - epoch.date()).days
    frac = (t.hour * 3600 + t.minute * 60 + t.second) / 86400
    print(repr(days + frac if days >= 0 else days - frac), t.year // 100, t.year % 100, t.month, t.day, t.hour, t.minute, t.second)
)PY";
  std::istringstream lines(testing_support::RunPython(script));
  double value = 0;
  int f[7];
  int rows = 0;
  while (lines >> value >> f[0] >> f[1] >> f[2] >> f[3] >> f[4] >> f[5] >> f[6]) {
    // The mark goes in as 1 and must not affect the date; the record coming back has mark 0.
    const SmiDate rec{static_cast<std::int8_t>(f[0]), static_cast<std::int8_t>(f[1]),
                      static_cast<std::int8_t>(f[2]), static_cast<std::int8_t>(f[3]),
                      static_cast<std::int8_t>(f[4]), static_cast<std::int8_t>(f[5]),
                      static_cast<std::int8_t>(f[6]), 1};
    // A value outside the expected results, so a call that succeeds without writing is noticed.
    DATE date = -999;
    ASSERT_TRUE(SmiDateToOleDate(rec, date)) << value;
    EXPECT_NEAR(date, value, 1e-9);
    // Half a second off the exact value still gives the same record back.
    SmiDate back{};
    // Before the epoch a later time of day makes the value smaller, so the 0.4 seconds are
    // subtracted there: -1.25 becomes about -1.2500046, still 06:00:00 when rounded.
    ASSERT_TRUE(OleDateToSmiDate(value + (value < 0 ? -0.4 : 0.4) / 86400, back)) << value;
    const int got[8] = {back.century, back.year, back.month, back.day, back.hour, back.minute, back.second, back.mark};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(got[i], f[i]) << value << " field " << i;
    EXPECT_EQ(got[7], 0);
    ++rows;
  }
  EXPECT_EQ(rows, 7);
}

// These conversions correct nothing: month 13, which SmiDateToTime turns into 1, is refused here.
TEST(OleDateTest, FieldsOutsideTheCalendarAreRefusedAndLeaveTheOutput) {
  struct Case {
    SmiDate rec;
    const char* why;
  } cases[] = {
      {{20, 23, 2, 29, 0, 0, 0, 0}, "29 February of a common year"},
      {{20, 26, 13, 1, 0, 0, 0, 0}, "month 13"},
      {{20, 26, 1, 1, 24, 0, 0, 0}, "hour 24"},
      {{20, 26, 1, 1, 12, -1, 0, 0}, "negative minute"},
      {{0, 99, 12, 31, 0, 0, 0, 0}, "year 99"},
      {{100, 0, 1, 1, 0, 0, 0, 0}, "year 10000"},
  };
  for (const Case& c : cases) {
    // Any write to the output on failure would replace this value.
    DATE date = 42.5;
    EXPECT_FALSE(SmiDateToOleDate(c.rec, date)) << c.why;
    EXPECT_EQ(date, 42.5) << c.why;
  }
  // The first value is the day after 9999-12-31 and the second the day before 0100-01-01, each one
  // step outside the range; the third is not a number.
  for (const DATE bad : {2958466.0, -657435.0, std::nan("")}) {
    // Distinct values in the fields make a write visible; the first and last are checked.
    SmiDate rec{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(OleDateToSmiDate(bad, rec)) << bad;
    EXPECT_EQ(rec.century, 1);
    EXPECT_EQ(rec.mark, 8);
  }
}
