// POSIX TZ rule texts ("CET-1CEST,M3.5.0,M10.5.0/3") and the TZif files of tzdata that end with
// one; turned into the Windows form of a zone.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "win32/timezone.h"

namespace win32::tz {

struct PosixRule {
  int month = 0, week = 0, weekday = 0;  // Mm.w.d
  int time = 7200;                       // seconds after local midnight; may be <0 or >=24h
};

struct PosixZone {
  std::string std_name, dst_name;
  int std_offset = 0;  // seconds west of UTC (the POSIX sign)
  int dst_offset = 0;
  bool has_dst = false;
  PosixRule start, end;  // start of daylight time (standard clock), its end (daylight clock)
};

// False for a text outside the supported form (day-of-year rules Jn and n are not supported).
bool ParsePosixTz(const std::string& text, PosixZone& zone);

// The rule line at the end of a TZif file (version 2 or later); nullopt when absent.
std::optional<std::string> ReadTzifFooter(const std::filesystem::path& file);

// The file of an IANA id under tzdata ($TZDIR or /usr/share/zoneinfo); nullopt for a name that
// is not a plain relative zone name or has no file.
std::optional<std::filesystem::path> ZoneFile(const std::string& iana);

// Fills the biases and rules; names are left to the caller.
void ToTimeZoneInformation(const PosixZone& zone, TIME_ZONE_INFORMATION& tzi);

}  // namespace win32::tz
