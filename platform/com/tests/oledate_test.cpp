// The automation DATE against Python's datetime.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

#include "com/oleauto.h"
#include "testing/python_tool.h"

namespace {

// Python computes the same mapping from the calendar: whole days from 1899-12-30 and the time of
// day as a fraction that counts forward from that day's midnight, also before the epoch.
constexpr const char* kOleDateReference = R"(
import sys, math
from datetime import date, datetime, time, timedelta
EPOCH = date(1899, 12, 30)
for line in sys.stdin:
    parts = line.split()
    if not parts:
        continue
    if parts[0] == 'to':
        y, mo, d, h, mi, s = map(int, parts[1:])
        days = (date(y, mo, d) - EPOCH).days
        frac = (h * 3600 + mi * 60 + s) / 86400.0
        v = days + frac if days >= 0 else days - frac
        print('%.17g' % v)
    else:
        v = float(parts[1])
        whole = math.trunc(v)
        secs = round(abs(v - whole) * 86400)
        dt = datetime.combine(EPOCH + timedelta(days=whole), time()) + timedelta(seconds=secs)
        print('%04d-%02d-%02d %02d:%02d:%02d %d' % (dt.year, dt.month, dt.day, dt.hour, dt.minute,
                                                   dt.second, dt.isoweekday() % 7))
)";

// Sends all cases to one Python run, the calendar moments first and the serial values after them.
// Python prints one line per case, so the two checking loops must read the answers in that same
// order. Before the epoch the fraction still counts forward: 1899-12-29 18:00 is day -1 with 0.75,
// written -1.75.
TEST(OleDate, MatchesPythonInBothDirections) {
  struct Moment {
    WORD y, mo, d, h, mi, s;
  } moments[] = {
      {1899, 12, 30, 0, 0, 0}, {1899, 12, 29, 6, 0, 0}, {1899, 12, 29, 18, 0, 0}, {1900, 1, 1, 0, 0, 0},
      {1900, 3, 1, 12, 30, 0}, {1800, 2, 28, 23, 59, 59}, {100, 1, 1, 0, 0, 0},   {2000, 2, 29, 12, 0, 0},
      {2038, 1, 19, 3, 14, 8}, {9999, 12, 31, 23, 59, 59}, {1970, 1, 1, 0, 0, 1},  {1899, 12, 31, 0, 0, 1},
  };
  // Besides the two ends of the range, these hit the rounding: 0.999999 of a day is 86399.9
  // seconds, which rounds to 86400 and carries into the next midnight.
  const double values[] = {0.0,    -0.5,       -1.25,        1.75,          36526.5,       -657434.0,
                           2958465.99998842, 0.999999,  -1.999999,   45000.123456, 25569.0000115741, -36522.75};

  std::ostringstream input;
  for (const Moment& m : moments) input << "to " << m.y << ' ' << m.mo << ' ' << m.d << ' ' << m.h << ' ' << m.mi << ' ' << m.s << '\n';
  char buf[64];
  for (double v : values) {
    // Seventeen significant digits bring a double back unchanged, so Python works on exactly the
    // same value.
    std::snprintf(buf, sizeof buf, "from %.17g\n", v);
    input << buf;
  }
  std::istringstream expected(testing_support::RunPython(kOleDateReference, input.str()));

  for (const Moment& m : moments) {
    // The third field is the weekday, which is left at 0 for the conversion.
    SYSTEMTIME st{m.y, m.mo, 0, m.d, m.h, m.mi, m.s, 0};
    DATE d = 0;
    ASSERT_TRUE(SystemTimeToVariantTime(&st, &d));
    std::string line;
    std::getline(expected, line);
    // The tolerance of 1e-9 day is under 0.1 millisecond, far less than one second, so a wrong
    // second cannot pass.
    EXPECT_NEAR(d, std::stod(line), 1e-9) << m.y << '-' << m.mo << '-' << m.d;
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(d, &back));
    EXPECT_EQ((std::array<WORD, 6>{back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond}),
              (std::array<WORD, 6>{m.y, m.mo, m.d, m.h, m.mi, m.s}));
  }
  for (double v : values) {
    SYSTEMTIME st{};
    ASSERT_TRUE(VariantTimeToSystemTime(v, &st)) << v;
    // The layout must match the Python print character by character; there isoweekday() % 7 turns
    // Sunday's 7 into the 0 that wDayOfWeek uses.
    std::snprintf(buf, sizeof buf, "%04u-%02u-%02u %02u:%02u:%02u %u", st.wYear, st.wMonth, st.wDay, st.wHour,
                  st.wMinute, st.wSecond, st.wDayOfWeek);
    std::string line;
    std::getline(expected, line);
    EXPECT_EQ(buf, line) << v;
  }
}

TEST(OleDate, RejectsInvalidFieldsAndRange) {
  // Each entry has one thing wrong: a year just outside 100 to 9999, 29 February in a common year,
  // month 13, day 0, hour 24, minute 60 or second 60.
  SYSTEMTIME bad[] = {
      {99, 12, 0, 31, 0, 0, 0, 0},  {10000, 1, 0, 1, 0, 0, 0, 0}, {2001, 2, 0, 29, 0, 0, 0, 0},
      {2000, 13, 0, 1, 0, 0, 0, 0}, {2000, 1, 0, 0, 0, 0, 0, 0},  {2000, 1, 0, 1, 24, 0, 0, 0},
      {2000, 1, 0, 1, 0, 60, 0, 0}, {2000, 1, 0, 1, 0, 0, 60, 0},
  };
  // The 123 is a marker: a rejected date must leave the output as it was.
  DATE d = 123;
  for (const SYSTEMTIME& st : bad) EXPECT_FALSE(SystemTimeToVariantTime(&st, &d)) << st.wYear << '-' << st.wMonth;
  EXPECT_EQ(d, 123);
  SYSTEMTIME st{};
  // The first two lie one day outside the range. The third is inside it but rounds up to midnight
  // of a day in year 10000.
  for (double v : {-657435.0, 2958466.0, 2958465.999999999, double(NAN), double(INFINITY)})
    EXPECT_FALSE(VariantTimeToSystemTime(v, &st)) << v;
}

}  // namespace
