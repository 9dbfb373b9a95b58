// Exact Gregorian calendar arithmetic on SYSTEMTIME: 100-ns ticks since 1601-01-01 (the file-time
// scale), with the checks Windows applies (years 1601-30827, real days, hours 0-23, ...).
#pragma once

#include <cstdint>

#include "win32/types.h"

namespace win32::calendar {

inline constexpr std::int64_t kTicksPerSecond = 10'000'000;
inline constexpr std::int64_t kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr std::int64_t kTicksPerDay = 86'400 * kTicksPerSecond;
// Seconds between 1601-01-01 and 1970-01-01.
inline constexpr std::int64_t kUnixEpochSeconds = 11'644'473'600;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);  // 0 for a month outside 1..12
// Days since 1601-01-01 of a proleptic Gregorian date (no range check).
std::int64_t DaysFromCivil(int year, int month, int day);
// 0 = Sunday.
int WeekdayOfDays(std::int64_t days);

// False when the fields do not name a moment Windows accepts; wDayOfWeek is ignored.
bool ToTicks(const SYSTEMTIME& st, std::int64_t& ticks);
// False for ticks below 0 or beyond year 30827; sets wDayOfWeek.
bool FromTicks(std::int64_t ticks, SYSTEMTIME& st);

}  // namespace win32::calendar
