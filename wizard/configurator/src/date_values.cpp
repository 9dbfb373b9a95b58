/*
 * Provides value types for a calendar date, a time of day, the two combined, and a length in
 * seconds. Text and struct tm input is split into numbers and passes range checks before it is
 * stored. The set and parse methods of the date and time types report bad input by returning
 * false, while constructors throw std::invalid_argument. The functions that read the clock catch
 * that exception and return a default value instead.
 */
#include "configurator/date_values.h"

#include <sstream>
#include <stdexcept>

namespace configurator::dates {

namespace {

// Three-way comparison that needs only operator<; the result is -1, 0 or 1.
template <class T>
int Compare(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Reads characters [from, from + count) of `text` as one decimal integer by stream extraction
// (leading blanks and a sign accepted, trailing characters ignored).
bool ReadInt(const std::string& text, std::size_t from, std::size_t count, int& out) {
  // substr throws when `from` lies past the end, so the parse methods check the length of the text
  // first.
  std::istringstream in(text.substr(from, count));
  return static_cast<bool>(in >> out);
}

// The runtime's breakdown of `now`; false when there is none.
bool Breakdown(std::time_t now, bool utc, std::tm& out) {
  return (utc ? gmtime_r(&now, &out) : localtime_r(&now, &out)) != nullptr;
}

}  // namespace

// ---- date --------------------------------------------------------------------------------------

bool date::InRange(int year, int month, int day) {
  // Each field is checked on its own; the day limit is 31 whatever the month.
  return year >= 1900 && year <= 2099 && month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

date::date(int year, int month, int day) {
  if (!set(year, month, day)) throw std::invalid_argument("date: invalid day, month or year");
}

date::date(const std::tm& tm) {
  // struct tm counts years from 1900 and months from 0, so 0 to 199 here means 1900 to 2099. A
  // tm_year of 124 with tm_mon 0 becomes January 2024. These limits match those of set, which is
  // why its result is not looked at below.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_year < 0 || tm.tm_year > 199)
    throw std::invalid_argument("date: invalid year, month or day in struct tm");
  set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

date::date(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("date: invalid date string specified");
}

// Does not pass on a failed breakdown or a year out of range: both end in a default-constructed
// date.
date date::todayUtc(std::time_t now) {
  std::tm tm{};
  try {
    if (Breakdown(now, true, tm)) return date(tm);
  } catch (const std::exception&) {
  }
  return date();
}

date date::todayLocal(std::time_t now) {
  std::tm tm{};
  try {
    if (Breakdown(now, false, tm)) return date(tm);
  } catch (const std::exception&) {
  }
  return date();
}

// All or nothing: when the check fails, the old date and its valid flag stay as they were.
bool date::set(int year, int month, int day) {
  if (!InRange(year, month, day)) return false;
  year_ = year;
  month_ = month;
  day_ = day;
  valid_ = true;
  return true;
}

// Unlike setMonth and setDay, this stores the year even when it is out of range and marks the date
// invalid. A later call with a good year can make it valid again.
bool date::setYear(int year) {
  year_ = year;
  valid_ = InRange(year_, month_, day_);
  return valid_;
}

// False has two meanings: the month was refused and nothing changed, or it was stored but another
// field is still out of range. setDay works the same way.
bool date::setMonth(int month) {
  if (month < 1 || month > 12) return false;
  month_ = month;
  valid_ = InRange(year_, month_, day_);
  return valid_;
}

bool date::setDay(int day) {
  if (day < 1 || day > 31) return false;
  day_ = day;
  valid_ = InRange(year_, month_, day_);
  return valid_;
}

// Takes exactly eight characters, year, month and day: "20240105" is 5 January 2024. Since ReadInt
// skips leading blanks, "2024 1 5" gives the same date.
bool date::parse(const std::string& text) {
  if (text.size() != 8) return false;
  int y = 0, m = 0, d = 0;
  if (!ReadInt(text, 0, 4, y) || !ReadInt(text, 4, 2, m) || !ReadInt(text, 6, 2, d)) return false;
  return set(y, m, d);
}

// The most significant field that differs decides. The valid flag plays no part.
int date::compare(const date& other) const {
  if (int c = Compare(year_, other.year_)) return c;
  if (int c = Compare(month_, other.month_)) return c;
  return Compare(day_, other.day_);
}

// ---- time --------------------------------------------------------------------------------------

bool time::InRange(int hour, int minute, int second) {
  // The cast turns a negative number into a very large one, so one comparison covers both ends: -1
  // becomes 4294967295 and fails the test against 23.
  return static_cast<unsigned>(hour) <= 23 && static_cast<unsigned>(minute) <= 59 &&
         static_cast<unsigned>(second) <= 59;
}

time::time(int hour, int minute, int second) {
  if (!set(hour, minute, second)) throw std::invalid_argument("time: invalid hour, minute or second");
}

// struct tm allows a tm_sec of 60 for a leap second; set refuses it, so this throws.
time::time(const std::tm& tm) {
  if (!set(tm.tm_hour, tm.tm_min, tm.tm_sec))
    throw std::invalid_argument("time: invalid hour, minute or second in struct tm");
}

time::time(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("time: invalid time string specified");
}

time time::nowUtc(std::time_t now) {
  std::tm tm{};
  try {
    if (Breakdown(now, true, tm)) return time(tm);
  } catch (const std::exception&) {
  }
  return time();
}

time time::nowLocal(std::time_t now) {
  std::tm tm{};
  try {
    if (Breakdown(now, false, tm)) return time(tm);
  } catch (const std::exception&) {
  }
  return time();
}

bool time::set(int hour, int minute, int second) {
  if (!InRange(hour, minute, second)) return false;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  valid_ = true;
  return true;
}

// Takes hours and minutes, with optional seconds: "0730" is 07:30:00 and "073015" is 07:30:15.
bool time::parse(const std::string& text) {
  if (text.size() != 4 && text.size() != 6) return false;
  int h = 0, m = 0, s = 0;
  if (text.size() == 6 && !ReadInt(text, 4, 2, s)) return false;
  if (!ReadInt(text, 2, 2, m) || !ReadInt(text, 0, 2, h)) return false;
  return set(h, m, s);
}

int time::compare(const time& other) const {
  if (int c = Compare(hour_, other.hour_)) return c;
  if (int c = Compare(minute_, other.minute_)) return c;
  return Compare(second_, other.second_);
}

// This time minus the other, with sign and without wrapping at midnight. 01:00:00 against 00:59:30
// gives (60 - 59) * 60 - 30 = 30; 00:10:00 against 23:50:00 gives -85200.
int time::secondsBetween(const time& other) const {
  return ((hour_ - other.hour_) * 60 + minute_ - other.minute_) * 60 + second_ - other.second_;
}

// ---- date_time ---------------------------------------------------------------------------------

date_time::date_time(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("date_time: invalid date_time string specified");
}

namespace {

// Takes date and time from a single breakdown, so the two halves belong to the same instant even
// around midnight.
date_time NowDateTime(std::time_t now, bool utc) {
  date_time result;
  std::tm tm{};
  if (!Breakdown(now, utc, tm)) return result;
  try {
    result.setDate(date(tm));
    result.setTime(time(tm));
  } catch (const std::exception&) {
    // time(tm) can throw after the date has been set; without this the result would keep a date
    // and no matching time.
    result.clear();
  }
  return result;
}

}  // namespace

date_time date_time::nowUtc(std::time_t now) { return NowDateTime(now, true); }
date_time date_time::nowLocal(std::time_t now) { return NowDateTime(now, false); }

// Both halves are built in locals first, so a bad time cannot leave a new date beside the old
// time.
bool date_time::set(int year, int month, int day, int hour, int minute, int second) {
  date d;
  time t;
  if (!d.set(year, month, day) || !t.set(hour, minute, second)) return false;
  date_ = d;
  time_ = t;
  return date_.valid();
}

bool date_time::parse(const std::string& text) {
  // Eight characters of date plus six or four of time: "202401050730" splits into "20240105" and
  // "0730".
  if (text.size() != 14 && text.size() != 12) return false;
  date d;
  time t;
  if (!d.parse(text.substr(0, 8)) || !t.parse(text.substr(8))) return false;
  date_ = d;
  time_ = t;
  return true;
}

// Undoes the offsets of struct tm. Weekday, day of the year and the daylight saving flag are not
// worked out and stay 0.
std::tm date_time::toTm() const {
  std::tm tm{};
  tm.tm_year = date_.year() - 1900;
  tm.tm_mon = date_.month() - 1;
  tm.tm_mday = date_.day();
  tm.tm_hour = time_.hour();
  tm.tm_min = time_.minute();
  tm.tm_sec = time_.second();
  return tm;
}

int date_time::compare(const date_time& other) const {
  if (int c = date_.compare(other.date_)) return c;
  return time_.compare(other.time_);
}

// ---- time_duration -----------------------------------------------------------------------------

time_duration::time_duration(int hours, int minutes, int seconds) { set(hours, minutes, seconds); }
time_duration::time_duration(int seconds) { set(seconds); }

time_duration::time_duration(const std::string& text) {
  std::istringstream in(text);
  long long value = 0;
  // Accepts -3 up to the largest int. Characters after the number are ignored.
  if (!(in >> value) || value < -3 || value > 0x7FFFFFFF) throw std::invalid_argument("time_duration: invalid argument");
  seconds_ = static_cast<int>(value);
}

void time_duration::set(int hours, int minutes, int seconds) {
  if (hours < 0 || minutes < 0 || seconds < 0) throw std::invalid_argument("time_duration::set: invalid argument");
  // Summed in long long because the product can exceed an int: 600000 hours are 2160000000
  // seconds, which the next line must see in full to refuse.
  const long long total = static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 + seconds;
  if (total > 0x7FFFFFFF) throw std::invalid_argument("time_duration::set: invalid argument");
  seconds_ = static_cast<int>(total);
}

void time_duration::set(int seconds) {
  // The numbers -3 to -1 can get in here and through the text constructor, but not through hours,
  // minutes and seconds.
  if (seconds < -3) throw std::invalid_argument("time_duration::set: invalid argument");
  seconds_ = seconds;
}

int time_duration::total_seconds() const {
  if (isSpecial()) throw std::logic_error("time_duration::total_seconds: special value not convertible");
  return seconds_;
}

// Compares the stored numbers directly, so it does not throw for special values as total_seconds
// does.
int time_duration::compare(const time_duration& other) const { return Compare(seconds_, other.seconds_); }

}  // namespace configurator::dates
