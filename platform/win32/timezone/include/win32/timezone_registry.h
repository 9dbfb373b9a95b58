// The "Time Zones" database of the registry: one key per Windows zone id under kTimeZonesKey in
// HKLM, with the values "Display", "TZI", "Std" and "Dlt", generated from tzdata for every Windows
// zone id that ICU knows.
#pragma once

#include <cstdint>
#include <vector>

#include "win32/timezone.h"

namespace win32 {

inline constexpr const char16_t* kTimeZonesKey =
    u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

// Writes the database into HKLM when it is not there yet; readers call it before their first
// look. False when the registry cannot be written.
bool EnsureTimeZoneDatabase();

// The 44-byte "TZI" value: Bias, StandardBias, DaylightBias (LONG), StandardDate, DaylightDate
// (SYSTEMTIME), little-endian.
std::vector<std::uint8_t> EncodeTzi(const TIME_ZONE_INFORMATION& tzi);
bool DecodeTzi(const std::uint8_t* data, std::size_t size, TIME_ZONE_INFORMATION& tzi);

}  // namespace win32
