/*
 * Converts between SmiDate fields and a Boost time that carries a zone code. A SmiDate is taken as
 * it stands; only the second constructor can shift UTC to local time, and only when asked. The
 * arithmetic methods return new objects with the same zone.
 */
#include "tpxclient/vo_ptime.h"

#include <stdexcept>

#include <boost/date_time/c_local_time_adjustor.hpp>
#include <boost/date_time/local_time_adjustor.hpp>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_duration;
using us_dst = boost::date_time::us_dst_rules<boost::gregorian::date, time_duration, 120, 60>;

}  // namespace

// The mark goes through an unsigned byte, so a negative one becomes 128 to 255.
VoPtime::VoPtime(const SmiDate& date) : zone_(static_cast<std::uint8_t>(date.mark)) {
  const time_duration time_of_day(date.hour, date.minute, date.second);
  const boost::gregorian::date day(date.century * 100 + date.year, date.month, date.day);
  // Without this test, hour 25 would silently roll into the next day. Boost itself rejects an
  // impossible date.
  if (date.hour < 0 || date.hour > 23 || date.minute < 0 || date.minute > 59 || date.second < 0 ||
      date.second > 59)
    throw std::out_of_range("VoPtime::VoPtime Illegal time");
  instant_ = ptime(day, time_of_day);
}

VoPtime::VoPtime(const ptime& instant, std::uint32_t zone, bool convert)
    : instant_(instant), zone_(zone) {
  if (!convert) return;
  // Codes 0 and 1 are hour offsets with US daylight rules: under 1, 12:00 UTC becomes 13:00 in
  // January and 14:00 in July. The letters use the machine's own zone.
  switch (zone) {
    case 0:
      instant_ = boost::date_time::local_adjustor<ptime, 0, us_dst>::utc_to_local(instant);
      break;
    case 1:
      instant_ = boost::date_time::local_adjustor<ptime, 1, us_dst>::utc_to_local(instant);
      break;
    case 'c':
    case 'd':
    case 'e':
      instant_ = boost::date_time::c_local_adjustor<ptime>::utc_to_local(instant);
      break;
    default:
      throw std::out_of_range("VoPtime::VoPtime Unknown timezone");
  }
}

// The year 2024 is stored as 20 and 24; fractions of a second are dropped.
void VoPtime::ToSmiDate(SmiDate& date) const {
  const auto day = instant_.date();
  const time_duration time = instant_.time_of_day();
  const int year = day.year();
  date.century = static_cast<std::int8_t>(year / 100);
  date.year = static_cast<std::int8_t>(year % 100);
  date.month = static_cast<std::int8_t>(day.month().as_number());
  date.day = static_cast<std::int8_t>(day.day());
  date.hour = static_cast<std::int8_t>(time.hours());
  date.minute = static_cast<std::int8_t>(time.minutes());
  date.second = static_cast<std::int8_t>(time.seconds());
  date.mark = static_cast<std::int8_t>(zone_ & 0xFF);
}

VoPtime VoPtime::AddTime(const time_duration& duration) const {
  return VoPtime(instant_ + duration, zone_);
}

VoPtime VoPtime::AddDays(long days) const {
  return VoPtime(instant_ + boost::gregorian::days(days), zone_);
}
