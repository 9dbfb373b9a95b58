#include "agenda/calendar_days.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "testing/python_tool.h"
#include "testing/run_command.h"
#include "win32/timezone.h"

namespace agenda {
namespace {

// Every month sheet of 1900 to 2100, one line per month: "year month" and the cells, a day of
// another month written as the negative of its day number.
std::string SheetDump() {
  std::ostringstream out;
  for (int year = 1900; year <= 2100; ++year) {
    for (int month = 1; month <= 12; ++month) {
      out << year << ' ' << month;
      for (const SheetDay& d : MonthSheetDays(year, month)) out << ' ' << (d.inMonth ? d.date.day : -d.date.day);
      out << '\n';
    }
  }
  return out.str();
}

// Python's calendar (Monday first) and Debian's ncal (today not highlighted) judge the sheets:
// the in-month days and the number of rows, the lead and following days by date arithmetic, and
// the cell counts 28, 35 and 42.
TEST(MonthSheet, EqualsPythonCalendarAndNcalFrom1900To2100) {
  const auto [rc, which] = testing_support::RunCommand("command -v ncal");
  ASSERT_EQ(rc, 0) << "ncal is missing: install the Debian package ncal";
  const std::string script = R"PY(
import sys, calendar, datetime, subprocess
bad = []
counts = set()
for line in sys.stdin:
    f = list(map(int, line.split()))
    y, m, cells = f[0], f[1], f[2:]
    weeks = calendar.monthcalendar(y, m)
    expect = [d for w in weeks for d in w]
    if [c if c > 0 else 0 for c in cells] != expect:
        bad.append(f"{y}-{m} calendar")
    first = datetime.date(y, m, 1)
    lead = first.weekday()
    for k, c in enumerate(cells):
        day = first + datetime.timedelta(days=k - lead)
        if abs(c) != day.day or (c > 0) != (day.month == m):
            bad.append(f"{y}-{m} cell {k}")
            break
    counts.add(len(cells))
    text = subprocess.run(["ncal", "-h", "-b", "-M", str(m), str(y)], capture_output=True, text=True,
                          check=True).stdout.splitlines()
    rows = []
    for row in text[2:]:
        if row.strip():
            rows.append([int(row[i:i + 2]) if row[i:i + 2].strip() else 0 for i in range(0, 20, 3)])
    if rows != weeks:
        bad.append(f"{y}-{m} ncal")
print(len(bad), sorted(counts), bad[:5])
)PY";
  EXPECT_EQ(testing_support::RunPython(script, SheetDump()), "0 [28, 35, 42] []\n");
}

TEST(MonthSheet, LeapYearsAndCellCounts) {
  struct Case {
    int year, month, days;
    std::size_t cells;
  } cases[] = {
      {2021, 2, 28, 28},  // 28 days from a Monday: four rows, no following days
      {2100, 2, 28, 28},  // not divisible by 400: no leap year
      {1900, 2, 28, 35},
      {2000, 2, 29, 35},  // divisible by 400
      {2024, 2, 29, 35},
      {2024, 9, 30, 42},  // from a Sunday: six lead days
      {2023, 10, 31, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month));
    EXPECT_EQ(DaysInMonth(c.year, c.month), c.days);
    const auto sheet = MonthSheetDays(c.year, c.month);
    EXPECT_EQ(sheet.size(), c.cells);
  }
}

TEST(CalendarSteps, MonthsCarryIntoYears) {
  EXPECT_EQ(AddMonths({2024, 12, 15}, 1), (CivilDate{2025, 1, 1}));
  EXPECT_EQ(AddMonths({2024, 1, 31}, -1), (CivilDate{2023, 12, 1}));
  EXPECT_EQ(AddMonths({2024, 11, 1}, 26), (CivilDate{2027, 1, 1}));
  EXPECT_EQ(MondayOfWeek({2024, 9, 1}), (CivilDate{2024, 8, 26}));  // a Sunday is the seventh day
  EXPECT_EQ(AddDays({2024, 2, 28}, 1), (CivilDate{2024, 2, 29}));
}

// Day steps are calendar steps: the midnights around the clock changes are 23 and 25 hours apart,
// as GNU date says for the zone.
TEST(CalendarSteps, LocalMidnightsAcrossClockChanges) {
  ASSERT_TRUE(win32::SetProcessTimeZone("Europe/Berlin"));
  for (const CivilDate day : {CivilDate{2024, 3, 30}, CivilDate{2024, 3, 31}, CivilDate{2024, 10, 27},
                              CivilDate{2024, 12, 31}}) {
    const CivilDate next = AddDays(day, 1);
    char command[160];
    std::snprintf(command, sizeof command, "TZ=Europe/Berlin date -d '%04d-%02d-%02d 00:00' +%%s", next.year,
                  next.month, next.day);
    const auto [rc, out] = testing_support::RunCommand(command);
    ASSERT_EQ(rc, 0);
    EXPECT_EQ(LocalMidnight(next), std::stoll(out));
    EXPECT_EQ(LocalDate(LocalMidnight(next)), next);
    EXPECT_TRUE(SameLocalDay(LocalMidnight(day), LocalMidnight(next) - 1));
  }
  EXPECT_EQ(LocalMidnight({2024, 4, 1}) - LocalMidnight({2024, 3, 31}), 23 * 3600);
  EXPECT_EQ(LocalMidnight({2024, 10, 28}) - LocalMidnight({2024, 10, 27}), 25 * 3600);
  win32::SetProcessTimeZone("");
}

}  // namespace
}  // namespace agenda
