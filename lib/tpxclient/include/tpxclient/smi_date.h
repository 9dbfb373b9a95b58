// The 8-byte date record of directory entries, SMI objects and interface records, its validity,
// its SYSTEMTIME and seconds forms, and UTC <-> local conversion under one Windows zone rule.
#pragma once

#include <cstdint>

#include "foundation/smi_date.h"
#include "win32/timezone.h"
#include "win32/types.h"

bool UTC_IsValid(const SmiDate& date);
int UTC_DaysInMonth(int century, int year, int month);

void SmiDateToSystemTime(const SmiDate& date, SYSTEMTIME& st);
void SmiDateFromSystemTime(const SYSTEMTIME& st, SmiDate& date, std::int8_t mark);

// Seconds since 1601-01-01 00:00:00; false for a date Windows refuses.
bool SystemTimeToSeconds(const SYSTEMTIME& st, std::int64_t& seconds);
bool SecondsToSystemTime(std::int64_t seconds, SYSTEMTIME& st);

// -1 / 0 / 1: the date-time before, at or after the rule's moment in its year and month; -2 when
// a date cannot be formed.
int CompareWithTransition(const SYSTEMTIME& when, const SYSTEMTIME& rule);

bool GetLocalBias(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& local, LONG& bias);
bool LocalToUtcSystemTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& local,
                          SYSTEMTIME& utc, std::int8_t mark);
bool UtcToLocalSystemTime(const TIME_ZONE_INFORMATION& zone, const SYSTEMTIME& utc,
                          SYSTEMTIME& local, BYTE& daylight);
