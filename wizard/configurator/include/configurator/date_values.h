// Value classes for calendar dates, times of day, combined date-times and durations in seconds,
// with range checks, construction from a broken-down `struct tm`, from the current clock and from
// compact digit strings (YYYYMMDD, HHMM[SS], YYYYMMDDHHMM[SS]).
#pragma once

#include <ctime>
#include <string>

namespace configurator::dates {

// A calendar date of the years 1900 to 2099. The day is not checked against the month.
class date {
 public:
  date() = default;
  date(int year, int month, int day);           // throws std::invalid_argument
  explicit date(const std::tm& tm);              // throws std::invalid_argument
  explicit date(const std::string& text);        // throws std::invalid_argument
  // Today by the clock `now` (default: the current time); cleared when there is no breakdown.
  static date todayUtc(std::time_t now = std::time(nullptr));
  static date todayLocal(std::time_t now = std::time(nullptr));

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }
  bool valid() const { return valid_; }

  bool set(int year, int month, int day);
  // Stores the year even when it is out of range; returns the validity of the whole date.
  bool setYear(int year);
  bool setMonth(int month);
  bool setDay(int day);
  bool parse(const std::string& text);
  int compare(const date& other) const;
  void clear() { *this = date(); }

 private:
  static bool InRange(int year, int month, int day);
  int year_ = 0, month_ = 0, day_ = 0;
  bool valid_ = false;
};

// A time of day, to the second.
class time {
 public:
  time() = default;
  time(int hour, int minute, int second);        // throws std::invalid_argument
  explicit time(const std::tm& tm);              // throws std::invalid_argument
  explicit time(const std::string& text);        // throws std::invalid_argument
  static time nowUtc(std::time_t now = std::time(nullptr));
  static time nowLocal(std::time_t now = std::time(nullptr));

  int hour() const { return hour_; }
  int minute() const { return minute_; }
  int second() const { return second_; }
  bool valid() const { return valid_; }

  bool set(int hour, int minute, int second);
  bool setHour(int hour) { return set(hour, minute_, second_); }
  bool setMinute(int minute) { return set(hour_, minute, second_); }
  bool setSecond(int second) { return set(hour_, minute_, second); }
  bool parse(const std::string& text);
  int compare(const time& other) const;
  int secondsBetween(const time& other) const;
  void clear() { *this = time(); }

 private:
  static bool InRange(int hour, int minute, int second);
  int hour_ = 0, minute_ = 0, second_ = 0;
  bool valid_ = false;
};

// A date and a time of day, each with its own validity.
class date_time {
 public:
  date_time() = default;
  explicit date_time(const std::string& text);   // throws std::invalid_argument
  static date_time nowUtc(std::time_t now = std::time(nullptr));
  static date_time nowLocal(std::time_t now = std::time(nullptr));

  const date& getDate() const { return date_; }
  const time& getTime() const { return time_; }

  bool set(int year, int month, int day, int hour, int minute, int second);
  void setDate(const date& d) { date_ = d; }
  void setTime(const time& t) { time_ = t; }
  bool parse(const std::string& text);
  std::tm toTm() const;
  int compare(const date_time& other) const;
  void clear() { *this = date_time(); }

 private:
  date date_;
  time time_;
};

// A count of seconds, or one of the special values -1, -2 and -3.
class time_duration {
 public:
  time_duration() = default;
  time_duration(int hours, int minutes, int seconds);  // throws std::invalid_argument
  explicit time_duration(int seconds);                  // throws std::invalid_argument
  explicit time_duration(const std::string& text);      // throws std::invalid_argument

  int seconds() const { return seconds_; }
  bool isSpecial() const { return seconds_ < 0; }
  void set(int hours, int minutes, int seconds);
  void set(int seconds);
  // Throws std::logic_error for a special value.
  int total_seconds() const;
  int compare(const time_duration& other) const;
  void clear() { seconds_ = -1; }

 private:
  int seconds_ = -1;
};

}  // namespace configurator::dates
