// The process-wide catalog of time zones: each Windows zone of the registry's "Time Zones"
// database under the numeric zone id that the directory stores in a user's or group's TIMEZONE
// entry, the system's zone, the directory's time-zones setting, and conversion of date records
// between UTC and the local time of a zone id. Built once, on first use; safe from any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "foundation/smi_date.h"
#include "win32/timezone.h"

// Special zone ids.
inline constexpr std::int32_t UTC_INVALID_ZONE = -1;
inline constexpr std::int32_t UTC_SYSTEM_DEFAULT_ZONE = -2;
inline constexpr std::int32_t UTC_GROUP_DEFAULT_ZONE = -3;
inline constexpr std::int32_t UTC_CURRENT_SYSTEM_ZONE = -4;

bool UTC_Init();
bool UTC_EnsureInit();
std::int32_t UTC_GetSystemTimeZone();

bool UTC_TimeZonesEnabled();
bool UTC_EnableTimeZones();
bool UTC_DisableTimeZones();

std::int32_t UTC_ReadUserTimeZone(const char* user);
std::int32_t UTC_ReadGroupTimeZone(const char* group);
std::int32_t UTC_GetUserTimeZone(const char* user);
bool UTC_SetUserTimeZone(const char* user, std::int32_t zone);
bool UTC_SetGroupTimeZone(const char* group, std::int32_t zone);

std::string UTC_GetTimeZoneName(std::int32_t zone);
using UTC_EnumProc = bool (*)(std::int32_t zone, const char* display_name, void* user_value);
int UTC_EnumTimeZones(UTC_EnumProc callback, void* user_value);
bool UTC_GetOlsonName(std::int32_t zone, std::string& olson);
std::int32_t UTC_GetTimeZoneByOlsonName(const char* olson);

// UTC record (mark 0) to local time of the zone: mark 'e' in daylight time, 'd' otherwise.
bool UTC_ToLocal(std::int32_t zone, const SmiDate& utc, SmiDate& local);
// Local record (mark 'c', 'd' or 'e') to UTC (mark 0).
bool UTC_FromLocal(std::int32_t zone, const SmiDate& local, SmiDate& utc);
bool UTC_IsValidLocal(std::int32_t zone, const SmiDate& date);

// The zone information of a catalog zone; false when it is not in the catalog.
bool UTC_GetZoneInformation(std::int32_t zone, TIME_ZONE_INFORMATION& tzi);

// The clock of the date functions and of the time-zones setting's age test (seconds since
// 1970); null: the system's.
void UTC_SetClock(std::function<std::time_t()> clock);
std::time_t UTC_ClockNow();
