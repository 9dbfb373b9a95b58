// The 8-byte date record that directory entries, SMI objects and interface records carry:
// century, year within the century, month, day, hour, minute, second (each a signed byte) and a
// mark that says how to read them (0 UTC; 'c', 'd', 'e' local time). Century 0 means no date.
#pragma once

#include <cstdint>

struct SmiDate {
  std::int8_t century;
  std::int8_t year;
  std::int8_t month;
  std::int8_t day;
  std::int8_t hour;
  std::int8_t minute;
  std::int8_t second;
  std::int8_t mark;
};
static_assert(sizeof(SmiDate) == 8, "SmiDate is an 8-byte record");

inline constexpr std::int8_t kSmiDateUtc = 0;
inline constexpr std::int8_t kSmiDateLocal = 'c';
inline constexpr std::int8_t kSmiDateLocalStandard = 'd';
inline constexpr std::int8_t kSmiDateLocalDaylight = 'e';
