/*
 * Implements the Windows time zone calls on top of tzdata, with ICU translating between IANA and
 * Windows zone names. The current zone is resolved anew on each request: first the zone set for
 * the process, then the TZ variable, then /etc/localtime, and finally UTC. The conversions work on
 * 64-bit tick counts: they find the year's two rule moments, decide whether daylight time applies,
 * and add or subtract the matching bias. Biases are minutes west of UTC, so UTC = local + bias.
 */
#include "win32/timezone.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <mutex>

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include "posix_tz.h"
#include "win32/calendar.h"
#include "win32/errors.h"

namespace win32 {
namespace {

// The configured zone of the process; guarded because any thread may read or set it.
std::mutex zone_mutex;
std::string configured_zone;

// Copies at most 31 characters and zeroes the rest, so the name is always terminated and no old
// text remains. The cast stops bytes from 0x80 up from being sign-extended.
void SetName(WCHAR (&dst)[32], const std::string& name) {
  std::size_t i = 0;
  for (; i < name.size() && i < 31; ++i) dst[i] = static_cast<unsigned char>(name[i]);
  for (; i < 32; ++i) dst[i] = 0;
}

// Replaces the last "Standard"; a name without it, such as "UTC", comes back unchanged.
std::string DaylightNameFor(const std::string& standard_name) {
  std::string name = standard_name;
  const std::size_t at = name.rfind("Standard");
  if (at != std::string::npos) name.replace(at, 8, "Daylight");
  return name;
}

// Parses before touching tzi, so a failure leaves the caller's record as it was. Without a Windows
// id, the abbreviations in the rule text serve as names.
bool FromPosix(const std::string& rule, const std::string& windows_id,
               TIME_ZONE_INFORMATION& tzi) {
  tz::PosixZone zone;
  if (!tz::ParsePosixTz(rule, zone)) return false;
  tzi = TIME_ZONE_INFORMATION{};
  tz::ToTimeZoneInformation(zone, tzi);
  if (!windows_id.empty()) {
    SetName(tzi.StandardName, windows_id);
    SetName(tzi.DaylightName, DaylightNameFor(windows_id));
  } else {
    SetName(tzi.StandardName, zone.std_name);
    SetName(tzi.DaylightName, zone.has_dst ? zone.dst_name : zone.std_name);
  }
  return true;
}

bool FromTzif(const std::filesystem::path& file, const std::string& iana,
              TIME_ZONE_INFORMATION& tzi) {
  const auto footer = tz::ReadTzifFooter(file);
  return footer && FromPosix(*footer, iana.empty() ? std::string() : WindowsIdForIanaId(iana), tzi);
}

// The IANA name that /etc/localtime links to, if any.
std::string LocaltimeName() {
  std::error_code ec;
  const auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (ec) return {};
  const std::string text = target.string();
  const std::size_t at = text.find("zoneinfo/");
  // Skips the 9 characters of "zoneinfo/": "/usr/share/zoneinfo/Europe/Berlin" gives
  // "Europe/Berlin".
  return at == std::string::npos ? std::string() : text.substr(at + 9);
}

void Utc(TIME_ZONE_INFORMATION& tzi) {
  tzi = TIME_ZONE_INFORMATION{};
  SetName(tzi.StandardName, "UTC");
  SetName(tzi.DaylightName, "UTC");
}

void CurrentZone(TIME_ZONE_INFORMATION& tzi) {
  std::string zone;
  {
    // Only the copy is made under the lock; the file reads below run without it.
    std::lock_guard<std::mutex> lock(zone_mutex);
    zone = configured_zone;
  }
  if (!zone.empty() && TimeZoneInformationForIana(zone, tzi)) return;
  const char* tz_env = std::getenv("TZ");
  if (tz_env && *tz_env) {
    std::string text = tz_env[0] == ':' ? tz_env + 1 : tz_env;
    if (!text.empty() && text.front() == '/') {
      if (FromTzif(text, {}, tzi)) return;
    } else if (TimeZoneInformationForIana(text, tzi) || FromPosix(text, {}, tzi)) {
      return;
    }
    Utc(tzi);  // what the C library assumes for a TZ it cannot read
    return;
  }
  const std::string name = LocaltimeName();
  // Going through the link's name yields Windows zone names; reading /etc/localtime directly
  // yields only abbreviations.
  if (!name.empty() && TimeZoneInformationForIana(name, tzi)) return;
  if (FromTzif("/etc/localtime", {}, tzi)) return;
  Utc(tzi);
}

// The moment of a recurring rule in a year, as local ticks on the clock the rule is given in.
std::int64_t RuleTicks(const SYSTEMTIME& rule, int year) {
  const int month = rule.wMonth;
  const int dim = calendar::DaysInMonth(year, month);
  const std::int64_t first = calendar::DaysFromCivil(year, month, 1);
  int day = 1 + (rule.wDayOfWeek - calendar::WeekdayOfDays(first) + 7) % 7;
  day += 7 * (std::max<int>(rule.wDay, 1) - 1);
  while (day > dim) day -= 7;  // week 5, or a week 4 that does not exist: the last one
  return (first + day - 1) * calendar::kTicksPerDay + rule.wHour * 3600 * calendar::kTicksPerSecond +
         rule.wMinute * calendar::kTicksPerMinute + rule.wSecond * calendar::kTicksPerSecond +
         rule.wMilliseconds * 10'000LL;
}

int YearOf(std::int64_t ticks) {
  SYSTEMTIME st{};
  // A bias can push a time below tick 0, which is then read as tick 0. Past the convertible range,
  // the last year a SYSTEMTIME allows is used.
  if (!calendar::FromTicks(ticks < 0 ? 0 : ticks, st)) return 30827;
  return st.wYear;
}

// Daylight time for a local time. Times in the skipped hour and in the repeated hour count as
// daylight time.
bool IsDaylightAtLocal(const TIME_ZONE_INFORMATION& tzi, std::int64_t local) {
  if (!HasDaylightTime(tzi)) return false;
  const int year = YearOf(local);
  const std::int64_t start = RuleTicks(tzi.DaylightDate, year);  // standard clock
  const std::int64_t end = RuleTicks(tzi.StandardDate, year);    // daylight clock
  // With the end earlier in the year than the start, as in southern zones, daylight time runs
  // across New Year and the test becomes an "or". For Berlin, 02:30 on the March change day is
  // past the 02:00 start, and 02:30 on the October one is before the 03:00 end, so both count as
  // daylight time.
  if (start < end) return local >= start && local < end;
  return local >= start || local < end;
}

// A bias and the standard or daylight bias added, in ticks. Summed in 64 bits: a zone record
// read from outside may hold any 32-bit values.
std::int64_t BiasTicks(LONG bias, LONG extra) {
  return (static_cast<std::int64_t>(bias) + extra) * calendar::kTicksPerMinute;
}

// A zone whose offsets all lie within a week of UTC. Real zones lie within a day; larger values
// come only from damaged records and would carry a time out of the tick range.
bool SaneBiases(const TIME_ZONE_INFORMATION& tzi) {
  constexpr std::int64_t kLimit = 7 * 24 * 60;
  // The zero entry checks Bias by itself; its cast gives the list a single element type.
  for (LONG extra : {LONG(0), tzi.StandardBias, tzi.DaylightBias}) {
    const std::int64_t minutes = static_cast<std::int64_t>(tzi.Bias) + extra;
    if (minutes < -kLimit || minutes > kLimit) return false;
  }
  return true;
}

// The caller supplies the storage for the current zone, so the returned reference is valid as long
// as both arguments are.
const TIME_ZONE_INFORMATION& OrCurrent(const TIME_ZONE_INFORMATION* tzi,
                                       TIME_ZONE_INFORMATION& current) {
  if (tzi) return *tzi;
  CurrentZone(current);
  return current;
}

}  // namespace

bool HasDaylightTime(const TIME_ZONE_INFORMATION& tzi) {
  return tzi.StandardDate.wMonth != 0 && tzi.DaylightDate.wMonth != 0;
}

bool IsDaylightAtUtc(const TIME_ZONE_INFORMATION& tzi, std::int64_t utc) {
  if (!HasDaylightTime(tzi) || !SaneBiases(tzi)) return false;
  const std::int64_t standard_bias = BiasTicks(tzi.Bias, tzi.StandardBias);
  const std::int64_t daylight_bias = BiasTicks(tzi.Bias, tzi.DaylightBias);
  // The year is taken from the standard clock, since the UTC year can differ around New Year.
  const int year = YearOf(utc - standard_bias);
  // Each rule moves to UTC with the bias in force just before it. Berlin starts at 02:00 - 60 min
  // = 01:00 UTC and ends at 03:00 - 120 min = 01:00 UTC, so here the repeated hour is unambiguous.
  const std::int64_t start = RuleTicks(tzi.DaylightDate, year) + standard_bias;
  const std::int64_t end = RuleTicks(tzi.StandardDate, year) + daylight_bias;
  if (start < end) return utc >= start && utc < end;
  return utc >= start || utc < end;
}

// Accepts an IANA name or, failing that, a Windows id, and stores the IANA form. A name that
// cannot be resolved leaves the previous setting in place; an empty one clears it, so TZ and
// /etc/localtime decide again.
bool SetProcessTimeZone(const std::string& zone) {
  std::string iana = zone;
  if (!zone.empty()) {
    TIME_ZONE_INFORMATION probe;
    if (!TimeZoneInformationForIana(iana, probe)) {
      iana = IanaIdForWindowsId(zone);
      if (iana.empty() || !TimeZoneInformationForIana(iana, probe)) return false;
    }
  }
  std::lock_guard<std::mutex> lock(zone_mutex);
  configured_zone = iana;
  return true;
}

bool TimeZoneInformationForIana(const std::string& iana, TIME_ZONE_INFORMATION& tzi) {
  const auto file = tz::ZoneFile(iana);
  return file && FromTzif(*file, iana, tzi);
}

// A null region asks ICU for the default zone of the Windows id. An unknown id or an ICU error
// gives an empty string.
std::string IanaIdForWindowsId(const std::string& windows_id) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getIDForWindowsID(icu::UnicodeString::fromUTF8(windows_id), nullptr, id, status);
  std::string out;
  if (U_SUCCESS(status)) id.toUTF8String(out);
  return out;
}

std::string WindowsIdForIanaId(const std::string& iana) {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString id;
  icu::TimeZone::getWindowsID(icu::UnicodeString::fromUTF8(iana), id, status);
  std::string out;
  if (U_SUCCESS(status)) id.toUTF8String(out);
  return out;
}

}  // namespace win32


DWORD GetTimeZoneInformation(LPTIME_ZONE_INFORMATION tzi) {
  if (!tzi) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return TIME_ZONE_ID_INVALID;
  }
  win32::CurrentZone(*tzi);
  if (!win32::HasDaylightTime(*tzi)) return TIME_ZONE_ID_UNKNOWN;
  // Shifts Unix seconds to the epoch of the tick count before scaling.
  const std::int64_t now =
      (static_cast<std::int64_t>(std::time(nullptr)) + win32::calendar::kUnixEpochSeconds) *
      win32::calendar::kTicksPerSecond;
  return win32::IsDaylightAtUtc(*tzi, now) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

// A null tzi means the current zone. The input is read completely before the output is written, so
// both pointers may name the same record. Berlin in summer has bias -60 - 60 = -120, and
// subtracting it puts local time two hours ahead.
BOOL SystemTimeToTzSpecificLocalTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* utc,
                                     LPSYSTEMTIME local) {
  std::int64_t ticks;
  if (!utc || !local || !win32::calendar::ToTicks(*utc, ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TIME_ZONE_INFORMATION current;
  const auto& zone = win32::OrCurrent(tzi, current);
  if (!win32::SaneBiases(zone)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::int64_t bias = win32::BiasTicks(
      zone.Bias, win32::IsDaylightAtUtc(zone, ticks) ? zone.DaylightBias : zone.StandardBias);
  if (!win32::calendar::FromTicks(ticks - bias, *local)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL TzSpecificLocalTimeToSystemTime(const TIME_ZONE_INFORMATION* tzi, const SYSTEMTIME* local,
                                     LPSYSTEMTIME utc) {
  std::int64_t ticks;
  if (!utc || !local || !win32::calendar::ToTicks(*local, ticks)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  TIME_ZONE_INFORMATION current;
  const auto& zone = win32::OrCurrent(tzi, current);
  if (!win32::SaneBiases(zone)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A skipped hour does not survive a round trip: 02:30 on Berlin's March change day counts as
  // daylight time and becomes 00:30 UTC, which converts back to 01:30.
  const std::int64_t bias = win32::BiasTicks(
      zone.Bias, win32::IsDaylightAtLocal(zone, ticks) ? zone.DaylightBias : zone.StandardBias);
  if (!win32::calendar::FromTicks(ticks + bias, *utc)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
