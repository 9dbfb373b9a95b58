/*
 * Does the agenda's calendar arithmetic on plain year, month and day values and converts them to
 * and from time stamps. The arithmetic goes through std::chrono and knows no time zone, while
 * LocalMidnight and LocalDate use CTime and so follow the local zone. Dates passed in must be
 * valid calendar dates, as nothing here checks them.
 */
#include "agenda/calendar_days.h"

#include <chrono>

#include "afx.h"

namespace agenda {

namespace {

std::chrono::year_month_day ToChrono(const CivilDate& date) {
  return std::chrono::year{date.year} / std::chrono::month{static_cast<unsigned>(date.month)} /
         std::chrono::day{static_cast<unsigned>(date.day)};
}

CivilDate FromChrono(const std::chrono::year_month_day& ymd) {
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

}  // namespace

int DaysInMonth(int year, int month) {
  const auto last = std::chrono::year{year} / std::chrono::month{static_cast<unsigned>(month)} /
                    std::chrono::last;
  return static_cast<int>(static_cast<unsigned>(last.day()));
}

int WeekdayMondayFirst(const CivilDate& date) {
  return static_cast<int>(std::chrono::weekday{std::chrono::sys_days{ToChrono(date)}}.iso_encoding());
}

// Counting in sys_days carries over month ends, year ends and leap days; days may be negative.
CivilDate AddDays(const CivilDate& date, int days) {
  return FromChrono(std::chrono::sys_days{ToChrono(date)} + std::chrono::days{days});
}

// The result is the first of the month whatever the day was: 31 January plus one month gives 1
// February, so no invalid date can arise.
CivilDate AddMonths(const CivilDate& date, int months) {
  const auto first = std::chrono::year{date.year} / std::chrono::month{static_cast<unsigned>(date.month)} /
                     std::chrono::day{1};
  return FromChrono(first + std::chrono::months{months});
}

// Monday moves by 1 - 1 = 0 days and Sunday by 1 - 7 = -6.
CivilDate MondayOfWeek(const CivilDate& date) { return AddDays(date, 1 - WeekdayMondayFirst(date)); }

std::vector<SheetDay> MonthSheetDays(int year, int month) {
  const CivilDate first{year, month, 1};
  const int lead = WeekdayMondayFirst(first) - 1;
  const int length = DaysInMonth(year, month);
  const int needed = lead + length;
  // Whole weeks only: 30 days starting on a Saturday need 5 + 30 = 35 cells, 31 days need 36 and
  // so get 42. Four weeks suffice only for a 28-day February starting on a Monday.
  const int cells = needed <= 28 ? 28 : needed <= 35 ? 35 : 42;
  std::vector<SheetDay> days;
  days.reserve(cells);
  const CivilDate start = AddDays(first, -lead);
  for (int k = 0; k < cells; ++k) {
    const bool inMonth = k >= lead && k < needed;
    days.push_back({inMonth ? CivilDate{year, month, k - lead + 1} : AddDays(start, k), inMonth});
  }
  return days;
}

// Where clocks change, two midnights can lie 23 or 25 hours apart, so step between days with
// AddDays and not by adding 86400 seconds.
std::int64_t LocalMidnight(const CivilDate& date) {
  return CTime(date.year, date.month, date.day, 0, 0, 0).GetTime();
}

CivilDate LocalDate(std::int64_t time) {
  const CTime t(time);
  return {t.GetYear(), t.GetMonth(), t.GetDay()};
}

bool SameLocalDay(std::int64_t a, std::int64_t b) { return LocalDate(a) == LocalDate(b); }

}  // namespace agenda
