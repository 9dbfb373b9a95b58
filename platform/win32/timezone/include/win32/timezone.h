// Time-zone information as Windows gives it (TIME_ZONE_INFORMATION with recurring transition
// rules, wDay 5 = last week) and the UTC <-> local conversions under such a rule. The zone of the
// process is the configured one (SetProcessTimeZone), else $TZ, else /etc/localtime; its rules
// come from tzdata (the POSIX rule at the end of each TZif file).
#pragma once

#include <cstdint>
#include <string>

#include "win32/types.h"

typedef struct _TIME_ZONE_INFORMATION {
  LONG Bias;  // minutes; UTC = local + Bias
  WCHAR StandardName[32];
  SYSTEMTIME StandardDate;
  LONG StandardBias;
  WCHAR DaylightName[32];
  SYSTEMTIME DaylightDate;
  LONG DaylightBias;
} TIME_ZONE_INFORMATION, *PTIME_ZONE_INFORMATION, *LPTIME_ZONE_INFORMATION;

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// The process's zone; the answer says whether standard or daylight time applies now
// (TIME_ZONE_ID_UNKNOWN for a zone without daylight time).
DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi);
// tzi null: the process's zone. False with ERROR_INVALID_PARAMETER for a time Windows refuses.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* utc,
                                     LPSYSTEMTIME local);
// A local time in the skipped hour or in the repeated hour is read as daylight time.
BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* local,
                                     LPSYSTEMTIME utc);

namespace win32 {

// Selects the process's zone by IANA id ("Europe/Berlin") or Windows id ("W. Europe Standard
// Time"); an empty text returns to $TZ. False (zone unchanged) for an unknown zone.
bool SetProcessTimeZone(const std::string& zone);

// The Windows form of an IANA zone's current rules; false for an unknown zone.
bool TimeZoneInformationForIana(const std::string& iana, TIME_ZONE_INFORMATION& tzi);

// Windows id <-> IANA id (ICU's mapping); empty when there is none.
std::string IanaIdForWindowsId(const std::string& windows_id);
std::string WindowsIdForIanaId(const std::string& iana);

// True when the zone observes daylight time at all (either rule month is set).
bool HasDaylightTime(const TIME_ZONE_INFORMATION& tzi);
// Daylight time in effect at this UTC instant (100-ns ticks since 1601).
bool IsDaylightAtUtc(const TIME_ZONE_INFORMATION& tzi, std::int64_t utc_ticks);

}  // namespace win32
