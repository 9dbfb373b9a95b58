// VoPtime: an instant with microsecond resolution plus the mark byte of the date record it came
// from, for instant arithmetic on SmiDate records (Boost.Date_Time underneath).
#pragma once

#include <cstdint>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tpxclient/smi_date.h"

class VoPtime {
 public:
  // Boost's date exceptions for an impossible date; std::out_of_range "VoPtime::VoPtime Illegal
  // time" for an impossible time of day. No zone conversion.
  explicit VoPtime(const SmiDate& date);
  // With convert set, the instant (taken as UTC) becomes local time of the selected zone:
  // 0 or 1 = UTC+0 / UTC+1 with US daylight rules, 'c'/'d'/'e' = the machine's local time;
  // any other selector throws std::out_of_range "VoPtime::VoPtime Unknown timezone".
  VoPtime(const boost::posix_time::ptime& instant, std::uint32_t zone, bool convert);

  void ToSmiDate(SmiDate& date) const;
  VoPtime AddTime(const boost::posix_time::time_duration& duration) const;
  VoPtime AddDays(long days) const;
  boost::gregorian::date Date() const { return instant_.date(); }

  const boost::posix_time::ptime& Instant() const { return instant_; }
  std::uint32_t Zone() const { return zone_; }

 private:
  VoPtime(const boost::posix_time::ptime& instant, std::uint32_t zone)
      : instant_(instant), zone_(zone) {}

  boost::posix_time::ptime instant_;
  std::uint32_t zone_;
};
