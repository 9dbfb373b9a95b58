// Calendar arithmetic of the agenda: civil dates with Gregorian month lengths, weekdays counted
// from Monday, steps by days and months, the days of a month sheet (lead days of the preceding
// month, the month, following days up to 28, 35 or 42 cells), and the local midnight of a date
// in the process's time zone. The view, the day columns and the month control share these.
#pragma once

#include <cstdint>
#include <vector>

namespace agenda {

struct CivilDate {
  int year = 1970;
  int month = 1;  // 1 ... 12
  int day = 1;    // 1 ... 31
  friend bool operator==(const CivilDate&, const CivilDate&) = default;
};

// Days of the month (Gregorian: 1900 and 2100 are no leap years, 2000 is).
int DaysInMonth(int year, int month);
// 1 = Monday ... 7 = Sunday.
int WeekdayMondayFirst(const CivilDate& date);
CivilDate AddDays(const CivilDate& date, int days);
// The 1st of the month `months` calendar months after (before, when negative) the date's month.
CivilDate AddMonths(const CivilDate& date, int months);
// The Monday of the week (Monday to Sunday) that holds the date.
CivilDate MondayOfWeek(const CivilDate& date);

// One cell of a month sheet.
struct SheetDay {
  CivilDate date;
  bool inMonth = false;
};
// The cells of the month's sheet: the lead days from the Monday of the week of the 1st, the
// month's days, then following days up to 35 cells when more than 28 were needed, or up to 42
// when more than 35 were needed.
std::vector<SheetDay> MonthSheetDays(int year, int month);

// 00:00 of the date in the process's time zone (the platform's zone), as seconds since 1970.
// Throws CInvalidArgException for a date local time conversion cannot handle (before 1970).
std::int64_t LocalMidnight(const CivilDate& date);
// The local calendar date of a time.
CivilDate LocalDate(std::int64_t time);
bool SameLocalDay(std::int64_t a, std::int64_t b);

}  // namespace agenda
