/*
 * Converts between time_t and a date split into century, year of the century, month, day, time and
 * a mark for its time base. Dates are written in UTC only, while reading accepts UTC and three
 * kinds of local time. The year 2024 is stored as 20 and 24, and comes back as 20 * 100 + 24 -
 * 1900 = 124 for std::tm.
 */
#include "cutil/smi_date_time.h"

#include <cstring>

void SmiDateFromTimeT(SmiDate* date, std::time_t value) {
  if (!date) return;
  std::tm tm{};
  if (!gmtime_r(&value, &tm)) {
    // A century of 0 is refused by SmiDateToTimeT, so this date converts back to -1.
    std::memset(date, 0, sizeof *date);
    return;
  }
  const int year = tm.tm_year + 1900;
  date->century = static_cast<std::int8_t>(year / 100);
  date->year = static_cast<std::int8_t>(year % 100);
  date->month = static_cast<std::int8_t>(tm.tm_mon + 1);
  date->day = static_cast<std::int8_t>(tm.tm_mday);
  date->hour = static_cast<std::int8_t>(tm.tm_hour);
  date->minute = static_cast<std::int8_t>(tm.tm_min);
  date->second = static_cast<std::int8_t>(tm.tm_sec);
  date->mark = kSmiDateUtc;
}

std::time_t SmiDateToTimeT(std::time_t* value, const SmiDate* date) {
  std::time_t result = -1;
  // Days are checked only up to 31, so 31 April passes and timegm or mktime turns it into 1 May.
  if (date && date->century > 0 && date->year >= 0 && date->month >= 1 && date->month <= 12 &&
      date->day >= 1 && date->day <= 31 && date->hour >= 0 && date->hour <= 23 &&
      date->minute >= 0 && date->minute <= 59 && date->second >= 0 && date->second <= 60) {
    std::tm tm{};
    tm.tm_year = date->century * 100 + date->year - 1900;
    tm.tm_mon = date->month - 1;
    tm.tm_mday = date->day;
    tm.tm_hour = date->hour;
    tm.tm_min = date->minute;
    tm.tm_sec = date->second;
    switch (date->mark) {
      case kSmiDateUtc:
        result = timegm(&tm);
        break;
      case kSmiDateLocal:
        // With -1, mktime itself decides whether daylight saving applies.
        tm.tm_isdst = -1;
        result = mktime(&tm);
        break;
      case kSmiDateLocalStandard:
        tm.tm_isdst = 0;
        result = mktime(&tm);
        break;
      case kSmiDateLocalDaylight:
        tm.tm_isdst = 1;
        result = mktime(&tm);
        break;
      default:
        break;
    }
  }
  if (value) *value = result;
  return result;
}
