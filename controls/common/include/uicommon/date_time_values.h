// Value classes for calendar dates, times of day, date-times and durations in seconds, with range
// checks and construction from struct tm, from the clock (UTC or local) and from compact digit
// strings (YYYYMMDD, HHMM[SS], YYYYMMDDHHMM[SS]).
//
// A `date` is range-checked field by field only: it is NOT a calendar-valid date (31 February
// passes). Constructors throw std::invalid_argument on bad input; setters return false and
// change nothing.
#pragma once

#include <ctime>
#include <string>

namespace Vo {

class date {
 public:
  date() = default;
  date(int year, int month, int day);
  explicit date(const std::tm& tm);
  explicit date(const std::string& text);

  // Today from the clock; cleared (not valid) when the clock cannot be broken down.
  static date todayUtc();
  static date todayLocal();

  int year() const { return year_; }
  int month() const { return month_; }
  int day() const { return day_; }
  bool valid() const { return valid_; }

  bool set(int year, int month, int day);
  // Stores the year even when out of range; answers the whole invariant.
  bool setYear(int year);
  bool setMonth(int month);
  bool setDay(int day);
  bool parse(const std::string& text);
  int compare(const date& other) const;
  void clear();

 private:
  bool inRange() const;
  int year_ = 0, month_ = 0, day_ = 0;
  bool valid_ = false;
};

class time {
 public:
  time() = default;
  time(int hour, int minute, int second);
  explicit time(const std::tm& tm);
  explicit time(const std::string& text);

  static time nowUtc();
  static time nowLocal();

  int hour() const { return hour_; }
  int minute() const { return minute_; }
  int second() const { return second_; }
  bool valid() const { return valid_; }

  bool set(int hour, int minute, int second);
  bool setHour(int hour);
  bool setMinute(int minute);
  bool setSecond(int second);
  bool parse(const std::string& text);
  int compare(const time& other) const;
  int secondsBetween(const time& other) const;
  void clear();

 private:
  int hour_ = 0, minute_ = 0, second_ = 0;
  bool valid_ = false;
};

class date_time {
 public:
  date_time() = default;
  explicit date_time(const std::string& text);

  static date_time nowUtc();
  static date_time nowLocal();

  const Vo::date& getDate() const { return date_; }
  const Vo::time& getTime() const { return time_; }

  bool set(int year, int month, int day, int hour, int minute, int second);
  void setDate(const Vo::date& d) { date_ = d; }
  void setTime(const Vo::time& t) { time_ = t; }
  bool parse(const std::string& text);
  std::tm toTm() const;
  int compare(const date_time& other) const;
  void clear();

 private:
  Vo::date date_;
  Vo::time time_;
};

class time_duration {
 public:
  time_duration() = default;
  time_duration(int hours, int minutes, int seconds);
  explicit time_duration(int seconds);
  explicit time_duration(const std::string& text);

  void set(int hours, int minutes, int seconds);
  void set(int seconds);
  int seconds() const { return seconds_; }
  // -1, -2 and -3 are special values.
  bool isSpecial() const { return seconds_ < 0; }
  // Throws std::logic_error for a special value.
  int total_seconds() const;
  int compare(const time_duration& other) const;
  void clear() { seconds_ = -1; }

 private:
  int seconds_ = -1;
};

}  // namespace Vo
