/*
 * Checks CTime and COleDateTime in the Berlin time zone, using Python's results for a table of
 * dates and fixed values for the edge cases. The table test sends the format codes and local times
 * to a Python script on standard input and reads back one line per time. Each line is split into a
 * Unix time, an automation DATE and formatted text, which are compared with both classes. The
 * fixture sets the zone before each test, because it is process-wide and the expected hours depend
 * on it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "afxdisp.h"
#include "mfc_test_util.h"
#include "testing/python_tool.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

// The process's zone for one test: Berlin, which has daylight time.
class TimeInBerlin : public ::testing::Test {
 protected:
  // A failed assertion here keeps the test body from running in the wrong zone.
  void SetUp() override { ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin")); }
  void TearDown() override { win32::SetProcessTimeZone(""); }
};

struct LocalFields {
  int y, mo, d, h, mi, s;
};

// Python's answers for local Berlin times: the Unix time, the strftime text of kCodes and the
// automation DATE of the same fields.
const char kTimeCodes[] = "%a %A %b %B %d %H %I %j %m %M %p %S %U %w %W %y %Y %x %X %u %e";

// The first input line holds the format codes and the others one local time each. A negative DATE
// keeps the whole day negative but counts its fraction forwards: 1899-12-29 06:00 is -0.75 days
// from the epoch, which splits into day -1 and fraction 0.25 and gives -1.25. The formatted text
// is printed last so that the first two bars are enough to split a line.
const char kPythonTimeScript[] = R"PY(
import sys, datetime, zoneinfo
zone = zoneinfo.ZoneInfo("Europe/Berlin")
codes = sys.stdin.readline().rstrip("\n")
epoch = datetime.datetime(1899, 12, 30)
for line in sys.stdin:
    y, mo, d, h, mi, s = map(int, line.split())
    local = datetime.datetime(y, mo, d, h, mi, s)
    stamp = int(local.replace(tzinfo=zone).timestamp())
    linear = (local - epoch).total_seconds() / 86400
    days = int(linear // 1)
    date = linear if linear >= 0 else days - (linear - days)
    print(stamp, repr(date), local.strftime(codes), sep="|")
)PY";

TEST_F(TimeInBerlin, CTimeAndDateAgreeWithPython) {
  // The first entry is Unix time 0, as Berlin was one hour ahead of UTC. 2038-01-19 04:14:08 is
  // 2147483648, one more than a signed 32-bit integer holds.
  const std::vector<LocalFields> cases = {
      {1970, 1, 1, 1, 0, 0},    {1999, 12, 31, 23, 59, 59}, {2000, 2, 29, 12, 34, 56}, {2024, 1, 7, 0, 0, 0},
      {2024, 10, 27, 2, 30, 0},  // the repeated hour: read as daylight time, as Python's first fold
      {2024, 7, 4, 13, 5, 9},   {2038, 1, 19, 4, 14, 8},    {2099, 12, 31, 23, 59, 59}, {2021, 1, 3, 9, 0, 0},
  };
  std::ostringstream input;
  input << kTimeCodes << "\n";
  for (const auto& c : cases) input << c.y << ' ' << c.mo << ' ' << c.d << ' ' << c.h << ' ' << c.mi << ' ' << c.s << "\n";
  std::istringstream out(testing_support::RunPython(kPythonTimeScript, input.str()));
  const CString codes(kTimeCodes);
  for (const auto& c : cases) {
    std::string line;
    // Stops the test if Python returned fewer lines than there are cases.
    ASSERT_TRUE(std::getline(out, line));
    const auto bar1 = line.find('|'), bar2 = line.find('|', bar1 + 1);
    const long long stamp = std::stoll(line.substr(0, bar1));
    const double date = std::stod(line.substr(bar1 + 1, bar2 - bar1 - 1));
    const CString text(line.substr(bar2 + 1).c_str());
    const std::string what = line.substr(bar2 + 1);

    const CTime t(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.GetTime(), stamp) << what;
    EXPECT_EQ(t.Format(codes), text);
    EXPECT_EQ(t.GetHour(), c.h) << what;

    const COleDateTime od(c.y, c.mo, c.d, c.h, c.mi, c.s);
    ASSERT_EQ(od.GetStatus(), COleDateTime::valid) << what;
    // The tolerance is in days, so 1e-9 is less than a tenth of a millisecond.
    EXPECT_NEAR(od.m_dt, date, 1e-9) << what;
    EXPECT_EQ(od.Format(codes), text);
    // The constructor from a Unix time must convert to local time to match the fields.
    EXPECT_EQ(COleDateTime(static_cast<std::time_t>(stamp)), od) << what;
  }
}

TEST_F(TimeInBerlin, DatesBeforeTheEpochDayAndArithmetic) {
  // Below zero the fraction counts forwards: -1.25 is 1899-12-29 06:00.
  const COleDateTime before(1899, 12, 29, 6, 0, 0);
  EXPECT_DOUBLE_EQ(before.m_dt, -1.25);
  // Six hours before midnight is 18:00 on the 29th, stored as -1.75. That number is smaller than
  // -1.25 although the moment is later, so comparison and subtraction must work on real elapsed
  // time, not on raw values.
  const COleDateTime evening = COleDateTime(1899, 12, 30, 0, 0, 0) - COleDateTimeSpan(0, 6, 0, 0);
  EXPECT_EQ(evening.GetDay(), 29);
  EXPECT_EQ(evening.GetHour(), 18);
  EXPECT_LT(before, evening);
  EXPECT_DOUBLE_EQ((evening - before).GetTotalHours(), 12);
  // 2000 is a leap year, so 29 February adds a day and the gap is 36 hours.
  const COleDateTimeSpan leap = COleDateTime(2000, 3, 1, 0, 0, 0) - COleDateTime(2000, 2, 28, 12, 0, 0);
  EXPECT_EQ(leap.GetDays(), 1);
  EXPECT_EQ(leap.GetHours(), 12);
  EXPECT_EQ(leap.Format(u"%D:%H:%M:%S"), u"1:12:00:00");

  const CTime start(2024, 3, 30, 12, 0, 0);
  // The span is exactly 24 hours, but the clock skips one hour in between, so noon becomes 13:00.
  const CTime next = start + CTimeSpan(1, 0, 0, 0);  // across the change to daylight time
  EXPECT_EQ(next.GetHour(), 13);
  EXPECT_EQ((next - start).GetTotalHours(), 24);
  EXPECT_EQ(CTime(2023, 2, 31, 0, 0, 0).Format(u"%Y-%m-%d"), u"2023-03-03");  // rolls over, as mktime
  // The zone name is taken from another time on the same day, so the check does not depend on how
  // the zone is named.
  EXPECT_EQ(CTime(1995, 3, 14, 12, 41, 29).Format(u"%c|%#c|%#x|%#d|%z|%Z"),
            u"03/14/95 12:41:29|Tuesday, March 14, 1995, 12:41:29|Tuesday, March 14, 1995|14|+0100|" +
                CString(CTime(1995, 3, 14, 0, 0, 0).Format(u"%Z")));
}

TEST_F(TimeInBerlin, InvalidNullAndParsedValues) {
  const COleDateTime bad(2023, 2, 29, 0, 0, 0);
  EXPECT_EQ(bad.GetStatus(), COleDateTime::invalid);
  EXPECT_EQ(bad.GetYear(), -1);
  EXPECT_EQ(bad.Format(), u"Invalid DateTime");
  COleDateTime none;
  none.SetStatus(COleDateTime::null);
  EXPECT_TRUE(none.Format().IsEmpty());
  // Arithmetic on a null date keeps the null status.
  EXPECT_EQ((none + COleDateTimeSpan(1.0)).GetStatus(), COleDateTime::null);
  EXPECT_EQ(COleDateTime(2958466.5).GetStatus(), COleDateTime::invalid);  // after 9999

  COleDateTime parsed;
  EXPECT_TRUE(parsed.ParseDateTime(u"7/4/2024 1:05:09 PM"));
  // The 1 PM text must become hour 13.
  EXPECT_EQ(parsed, COleDateTime(2024, 7, 4, 13, 5, 9));
  EXPECT_EQ(parsed.Format(), u"7/4/2024 1:05:09 PM");
  // A failed parse also replaces the earlier valid value with invalid status.
  EXPECT_FALSE(parsed.ParseDateTime(u"not a date"));
  EXPECT_EQ(parsed.GetStatus(), COleDateTime::invalid);

  const auto throwsInvalidArg = [](auto&& fn) { return mfc_test::Throws<CInvalidArgException>(fn); };
  // A month outside 1 to 12 is refused, unlike the day 31 in February that rolls over above. The
  // next line fails because its time lies before 1970.
  EXPECT_TRUE(throwsInvalidArg([] { CTime(2023, 13, 1, 0, 0, 0); }));
  EXPECT_TRUE(throwsInvalidArg([] { CTime(1969, 12, 31, 0, 0, 0); }));
  EXPECT_TRUE(throwsInvalidArg([] { CTime(2000, 1, 1, 0, 0, 0).Format(u"%Q"); }));
}

TEST_F(TimeInBerlin, CurrentTimeComesFromTheInjectedClock) {
  // Held in a named object so that the fixed time applies to both reads below. Berlin is two hours
  // ahead of UTC in July, so 11:05:09 becomes 13:05:09.
  const win32::FixedWallClock clock(1720091109);  // 2024-07-04 11:05:09 UTC
  EXPECT_EQ(CTime::GetCurrentTime().GetTime(), 1720091109);
  EXPECT_EQ(COleDateTime::GetCurrentTime(), COleDateTime(2024, 7, 4, 13, 5, 9));  // daylight time
}

}  // namespace
