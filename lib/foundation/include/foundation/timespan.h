// Vo::TimeSpan: a signed duration held as a count of microseconds together with its split into
// days, hours, minutes, seconds, milliseconds and microseconds.
#pragma once

#include <cstdint>

namespace Vo {

class TimeSpan {
 public:
  explicit TimeSpan(std::int64_t totalMicroseconds = 0);
  TimeSpan(const TimeSpan&) = default;
  TimeSpan& operator=(const TimeSpan&) = default;
  virtual ~TimeSpan() = default;

  int GetDays() const { return days_; }
  int GetHours() const { return hours_; }
  int GetMinutes() const { return minutes_; }
  int GetSeconds() const { return seconds_; }
  int GetMilliseconds() const { return milliseconds_; }
  int GetMicroseconds() const { return microseconds_; }
  std::int64_t GetTotalMicroseconds() const { return total_; }
  std::int64_t GetTotalMilliseconds() const { return total_ / 1000; }
  std::int64_t GetTotalSeconds() const { return total_ / 1000 / 1000; }

  void SetTotalMicroseconds(std::int64_t n);
  void SetTotalMilliseconds(std::int64_t n);
  void SetTotalSeconds(std::int64_t n);
  void SetTotalMinutes(int n);
  void SetTotalHours(int n);

  // Stores the components (hours modulo 24, minutes and seconds modulo 60, milli- and
  // microseconds modulo 1000, each keeping its sign; days as given; overflow is dropped, not
  // carried) and computes the total from them.
  void Set(int microseconds, int milliseconds, int seconds, int minutes, int hours, int days);

  bool operator==(const TimeSpan& o) const { return total_ == o.total_; }
  bool operator!=(const TimeSpan& o) const { return total_ != o.total_; }
  bool operator<(const TimeSpan& o) const { return total_ < o.total_; }
  bool operator<=(const TimeSpan& o) const { return total_ <= o.total_; }
  bool operator>(const TimeSpan& o) const { return total_ > o.total_; }
  bool operator>=(const TimeSpan& o) const { return total_ >= o.total_; }
  TimeSpan& operator+=(const TimeSpan& o);
  TimeSpan& operator-=(const TimeSpan& o);
  TimeSpan operator+(const TimeSpan& o) const { return TimeSpan(total_ + o.total_); }
  TimeSpan operator-(const TimeSpan& o) const { return TimeSpan(total_ - o.total_); }

 private:
  void Split();

  int days_ = 0;
  int hours_ = 0;
  int minutes_ = 0;
  int seconds_ = 0;
  int milliseconds_ = 0;
  int microseconds_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace Vo
