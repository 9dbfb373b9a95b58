/*
 * Holds a signed duration both as a total in microseconds and as separate fields from days down to
 * microseconds. Setting the total, or adding and subtracting spans, recomputes the fields through
 * Split, while Set computes the total from the fields.
 */
#include "foundation/timespan.h"

namespace Vo {
namespace {
constexpr std::int64_t kDay = 86400000000LL;
constexpr std::int64_t kHour = 3600000000LL;
constexpr std::int64_t kMinute = 60000000LL;
constexpr std::int64_t kSecond = 1000000LL;
}  // namespace

TimeSpan::TimeSpan(std::int64_t totalMicroseconds) : total_(totalMicroseconds) { Split(); }

// Each step divides the remainder of the step before: 90061000000 gives 1 day, 1 hour, 1 minute
// and 1 second. Division truncates toward zero and remainders keep the sign, so minus 90 seconds
// becomes -1 minute and -30 seconds.
void TimeSpan::Split() {
  const std::int64_t t = total_;
  days_ = static_cast<int>(static_cast<double>(t) / static_cast<double>(kDay));
  const std::int64_t r1 = t % kDay;
  hours_ = static_cast<int>(static_cast<double>(r1) / static_cast<double>(kHour));
  const std::int64_t r2 = r1 % kHour;
  minutes_ = static_cast<int>(r2 / kMinute);
  const std::int64_t r3 = r2 % kMinute;
  seconds_ = static_cast<int>(r3 / kSecond);
  const std::int64_t r4 = r3 % kSecond;
  milliseconds_ = static_cast<int>(r4 / 1000);
  microseconds_ = static_cast<int>(r4 % 1000);
}

void TimeSpan::SetTotalMicroseconds(std::int64_t n) {
  total_ = n;
  Split();
}
void TimeSpan::SetTotalMilliseconds(std::int64_t n) { SetTotalMicroseconds(n * 1000); }
void TimeSpan::SetTotalSeconds(std::int64_t n) { SetTotalMicroseconds(n * kSecond); }
void TimeSpan::SetTotalMinutes(int n) { SetTotalMicroseconds(static_cast<std::int64_t>(n) * kMinute); }
void TimeSpan::SetTotalHours(int n) { SetTotalMicroseconds(static_cast<std::int64_t>(n) * kHour); }

// Excess in a field below days is dropped, not carried: 90 seconds are stored as 30 and the
// minutes stay as given. The total is built from the reduced fields, so both forms agree.
void TimeSpan::Set(int microseconds, int milliseconds, int seconds, int minutes, int hours,
                   int days) {
  days_ = days;
  hours_ = hours % 24;
  minutes_ = minutes % 60;
  seconds_ = seconds % 60;
  milliseconds_ = milliseconds % 1000;
  microseconds_ = microseconds % 1000;
  // days * 24 + hours is kept in 64 bits so that a large day count cannot overflow.
  const std::int64_t dayHours = static_cast<std::int64_t>(days_) * 24 + hours_;
  const double total =
      ((((static_cast<double>(dayHours) * 60 + minutes_) * 60 + seconds_) * 1000 + milliseconds_) *
           1000 +
       microseconds_);
  total_ = static_cast<std::int64_t>(total);
}

// Working on totals makes carries come out right: 50 s plus 20 s gives 1 minute and 10 seconds.
TimeSpan& TimeSpan::operator+=(const TimeSpan& o) {
  SetTotalMicroseconds(total_ + o.total_);
  return *this;
}

TimeSpan& TimeSpan::operator-=(const TimeSpan& o) {
  SetTotalMicroseconds(total_ - o.total_);
  return *this;
}

}  // namespace Vo
