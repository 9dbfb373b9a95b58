/*
 * Value types for a calendar date, a time of day, both together, and a length of time in seconds.
 * The setters and parse functions of the first three report bad input by returning false, while
 * their constructors turn the same refusal into an exception; the duration throws in both cases.
 * date_time is built from a date and a time and leaves checking, parsing and comparing to them.
 * The functions that read the clock return a default value when it cannot be used.
 */
#include "uicommon/date_time_values.h"

#include <climits>
#include <sstream>
#include <stdexcept>

#include "win32/wallclock.h"

namespace Vo {
namespace {

// A non-zero result ends the comparison in the compare functions below, which go from the most to
// the least significant field.
int DtvSign(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Reads a decimal integer by stream extraction (leading blanks and a sign accepted).
bool DtvReadInt(const std::string& text, int& value) {
  std::istringstream in(text);
  in >> value;
  return !in.fail();
}

// The clock broken down as UTC or local time; false when that fails.
bool DtvNow(bool utc, std::tm& out) {
  const std::time_t now = win32::WallClockTime();
  // The _r functions fill the caller's structure instead of a shared static one, and return null
  // on failure.
  return (utc ? gmtime_r(&now, &out) : localtime_r(&now, &out)) != nullptr;
}

}  // namespace

// ---- date ----

bool date::inRange() const {
  // Each field is checked on its own; the upper limit for the day is 31 whatever the month.
  return year_ >= 1900 && year_ <= 2099 && month_ >= 1 && month_ <= 12 && day_ >= 1 && day_ <= 31;
}

date::date(int year, int month, int day) {
  if (!set(year, month, day)) throw std::invalid_argument("date: invalid day, month or year");
}

date::date(const std::tm& tm) {
  // The limits of inRange in struct tm terms: years count from 1900, so 0 to 199 means 1900 to
  // 2099, and months count from 0.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_year < 0 ||
      tm.tm_year > 199)
    throw std::invalid_argument("date: invalid year, month or day in struct tm");
  year_ = tm.tm_year + 1900;
  month_ = tm.tm_mon + 1;
  day_ = tm.tm_mday;
  valid_ = true;
}

date::date(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("date: invalid date string specified");
}

date date::todayUtc() {
  std::tm tm{};
  try {
    // The constructor throws for a clock outside 1900 to 2099; the catch turns that into the
    // default date.
    if (DtvNow(true, tm)) return date(tm);
  } catch (const std::exception&) {
  }
  return date();
}

date date::todayLocal() {
  std::tm tm{};
  try {
    if (DtvNow(false, tm)) return date(tm);
  } catch (const std::exception&) {
  }
  return date();
}

bool date::set(int year, int month, int day) {
  // The values are tried on a probe, so a refused date leaves this object unchanged.
  date probe;
  probe.year_ = year;
  probe.month_ = month;
  probe.day_ = day;
  if (!probe.inRange()) return false;
  year_ = year;
  month_ = month;
  day_ = day;
  valid_ = true;
  return true;
}

bool date::setYear(int year) {
  // Stored even when out of range, which makes the date invalid; setMonth and setDay refuse a bad
  // value before storing it.
  year_ = year;
  valid_ = inRange();
  return valid_;
}

bool date::setMonth(int month) {
  if (month < 1 || month > 12) return false;
  month_ = month;
  valid_ = inRange();
  // Tells whether the whole date is in range now, not just the month, so it can be false after an
  // accepted month.
  return valid_;
}

bool date::setDay(int day) {
  if (day < 1 || day > 31) return false;
  day_ = day;
  valid_ = inRange();
  return valid_;
}

bool date::parse(const std::string& text) {
  // The form is YYYYMMDD: "20240315" gives 2024, 3 and 15.
  if (text.size() != 8) return false;
  int y = 0, m = 0, d = 0;
  if (!DtvReadInt(text.substr(0, 4), y) || !DtvReadInt(text.substr(4, 2), m) ||
      !DtvReadInt(text.substr(6, 2), d))
    return false;
  return set(y, m, d);
}

int date::compare(const date& other) const {
  // Only the fields count; valid_ plays no part in the order.
  if (int c = DtvSign(year_, other.year_)) return c;
  if (int c = DtvSign(month_, other.month_)) return c;
  return DtvSign(day_, other.day_);
}

void date::clear() { *this = date(); }

// ---- time ----

time::time(int hour, int minute, int second) {
  if (!set(hour, minute, second)) throw std::invalid_argument("time: invalid hour, minute or second");
}

time::time(const std::tm& tm) {
  if (!set(tm.tm_hour, tm.tm_min, tm.tm_sec))
    throw std::invalid_argument("time: invalid hour, minute or second in struct tm");
}

time::time(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("time: invalid time string specified");
}

time time::nowUtc() {
  std::tm tm{};
  time t;
  // A refused set, for instance with a leap second of 60, leaves t at its default and throws
  // nothing.
  if (DtvNow(true, tm)) t.set(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return t;
}

time time::nowLocal() {
  std::tm tm{};
  time t;
  if (DtvNow(false, tm)) t.set(tm.tm_hour, tm.tm_min, tm.tm_sec);
  return t;
}

bool time::set(int hour, int minute, int second) {
  // Unsigned comparisons: negative values fail too.
  if (static_cast<unsigned>(hour) > 23 || static_cast<unsigned>(minute) > 59 ||
      static_cast<unsigned>(second) > 59)
    return false;
  hour_ = hour;
  minute_ = minute;
  second_ = second;
  valid_ = true;
  return true;
}

// The single setters pass the other two stored fields through set, so a refused value changes
// nothing and an accepted one marks the time valid.
bool time::setHour(int hour) { return set(hour, minute_, second_); }
bool time::setMinute(int minute) { return set(hour_, minute, second_); }
bool time::setSecond(int second) { return set(hour_, minute_, second); }

bool time::parse(const std::string& text) {
  // The form is HHMM or HHMMSS; without seconds s stays 0, so "0930" gives 09:30:00.
  if (text.size() != 4 && text.size() != 6) return false;
  int h = 0, m = 0, s = 0;
  if (text.size() == 6 && !DtvReadInt(text.substr(4, 2), s)) return false;
  if (!DtvReadInt(text.substr(2, 2), m) || !DtvReadInt(text.substr(0, 2), h)) return false;
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return false;
  return set(h, m, s);
}

int time::compare(const time& other) const {
  if (int c = DtvSign(hour_, other.hour_)) return c;
  if (int c = DtvSign(minute_, other.minute_)) return c;
  return DtvSign(second_, other.second_);
}

int time::secondsBetween(const time& other) const {
  // Signed, positive when this time is the later one: 10:00:00 against 09:58:30 gives (60 - 58) *
  // 60 - 30 = 90.
  return ((hour_ - other.hour_) * 60 + minute_ - other.minute_) * 60 + second_ - other.second_;
}

void time::clear() { *this = time(); }

// ---- date_time ----

date_time::date_time(const std::string& text) {
  if (!parse(text)) throw std::invalid_argument("date_time: invalid date_time string specified");
}

date_time date_time::nowUtc() {
  date_time dt;
  std::tm tm{};
  if (DtvNow(true, tm)) dt.set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return dt;
}

date_time date_time::nowLocal() {
  date_time dt;
  std::tm tm{};
  if (DtvNow(false, tm)) dt.set(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return dt;
}

bool date_time::set(int year, int month, int day, int hour, int minute, int second) {
  Vo::date d;
  Vo::time t;
  // Both parts are checked in locals first, so a bad time does not leave a new date beside the old
  // time.
  if (!d.set(year, month, day) || !t.set(hour, minute, second)) return false;
  date_ = d;
  time_ = t;
  return date_.valid();
}

bool date_time::parse(const std::string& text) {
  // Eight characters of date and four or six of time: "20240315093000" splits into "20240315" and
  // "093000".
  if (text.size() != 14 && text.size() != 12) return false;
  Vo::date d;
  Vo::time t;
  if (!d.parse(text.substr(0, 8)) || !t.parse(text.substr(8))) return false;
  date_ = d;
  time_ = t;
  return true;
}

std::tm date_time::toTm() const {
  // The weekday, day of the year and daylight-saving fields stay 0, as only the six fields below
  // are filled.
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

void date_time::clear() {
  date_.clear();
  time_.clear();
}

// ---- time_duration ----

time_duration::time_duration(int hours, int minutes, int seconds) { set(hours, minutes, seconds); }

time_duration::time_duration(int seconds) { set(seconds); }

time_duration::time_duration(const std::string& text) {
  std::istringstream in(text);
  int value = 0;
  in >> value;
  // The text is a plain count of seconds, not a clock form. Values from -3 to -1 are let through
  // here as in set(int).
  if (in.fail() || value < -3) throw std::invalid_argument("time_duration: invalid argument");
  seconds_ = value;
}

void time_duration::set(int hours, int minutes, int seconds) {
  // Summed in long long so that the limit test sees the true total: 600000 hours are 2160000000
  // seconds, which is more than an int holds.
  const long long total = static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 + seconds;
  if (hours < 0 || minutes < 0 || seconds < 0 || total > INT_MAX)
    throw std::invalid_argument("time_duration::set: invalid argument");
  seconds_ = static_cast<int>(total);
}

void time_duration::set(int seconds) {
  if (seconds < -3) throw std::invalid_argument("time_duration::set: invalid argument");
  seconds_ = seconds;
}

int time_duration::total_seconds() const {
  // Special values must not get into arithmetic as if they were seconds; callers test isSpecial
  // first.
  if (isSpecial()) throw std::logic_error("time_duration::total_seconds: special value not convertible");
  return seconds_;
}

// Compares the stored numbers, so a negative value sorts below a duration of zero.
int time_duration::compare(const time_duration& other) const { return DtvSign(seconds_, other.seconds_); }

}  // namespace Vo
