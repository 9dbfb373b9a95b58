// Date functions and the directory's date texts.
#include "dba/date_texts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/timezone_catalog.h"
#include "tpxclient/smi_date.h"
#include "win32/datefmt.h"
#include "win32/systime.h"

namespace {

// The span is 134774 days of 86400 seconds. UTC_FromTime adds it to turn a 1970 count into a 1601
// count, and UTC_ToTime takes it off again.
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600LL;
// Byte offsets of the eight-byte dates inside a record. The last date ends at byte 1051, so both
// record conversions below need a buffer of at least 1052 bytes.
constexpr std::size_t kRecordDateOffsets[] = {12, 20, 28, 764, 772, 780, 788, 956, 1044};

// Seconds since 1601 of the record's fields, whatever its mark; false for an impossible date.
bool DateSeconds(const SmiDate& d, std::int64_t& seconds) {
  // The copy is marked UTC so that the mark plays no part in the validity check; the caller's date
  // keeps its own mark.
  SmiDate utc = d;
  utc.mark = kSmiDateUtc;
  if (!UTC_IsValid(utc)) return false;
  SYSTEMTIME st{};
  SmiDateToSystemTime(utc, st);
  return SystemTimeToSeconds(st, seconds);
}

// The mark is stored beside the fields without applying a zone offset. If the seconds can't be
// turned into a SYSTEMTIME, d stays as it was.
bool DateFromSeconds(std::int64_t seconds, std::int8_t mark, SmiDate& d) {
  SYSTEMTIME st{};
  if (!SecondsToSystemTime(seconds, st)) return false;
  SmiDateFromSystemTime(st, d, mark);
  return true;
}

// One signed byte per field, from century to mark. WriteRecordDate uses the same order, and the
// in-place conversions depend on the two agreeing.
SmiDate ReadRecordDate(const std::uint8_t* p) {
  return SmiDate{static_cast<std::int8_t>(p[0]), static_cast<std::int8_t>(p[1]), static_cast<std::int8_t>(p[2]),
                 static_cast<std::int8_t>(p[3]), static_cast<std::int8_t>(p[4]), static_cast<std::int8_t>(p[5]),
                 static_cast<std::int8_t>(p[6]), static_cast<std::int8_t>(p[7])};
}

void WriteRecordDate(std::uint8_t* p, const SmiDate& d) {
  const std::int8_t f[8] = {d.century, d.year, d.month, d.day, d.hour, d.minute, d.second, d.mark};
  for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(f[i]);
}

// Splits the year into two bytes, 2024 becoming 20 and 24. The mark decides whether the fields
// count as local or UTC, and no range is checked here.
SmiDate LocalFields(int year, int month, int day, int hour, int minute, int second, std::int8_t mark) {
  return SmiDate{static_cast<std::int8_t>(year / 100), static_cast<std::int8_t>(year % 100),
                 static_cast<std::int8_t>(month), static_cast<std::int8_t>(day), static_cast<std::int8_t>(hour),
                 static_cast<std::int8_t>(minute), static_cast<std::int8_t>(second), mark};
}

std::string SettingsDomainOfSystem() {
  const char* system = DBA_GetSystemName();
  return std::string(system ? system : "") + "/$SYSTEM";
}

}  // namespace

bool UTC_Now(SmiDate& date) { return UTC_FromTime(static_cast<std::int32_t>(UTC_ClockNow()), date); }

// The current time is taken in UTC first and then moved into the zone, after the default-zone
// marker has been replaced by the system's real zone.
bool UTC_LocalNow(std::int32_t zone, SmiDate& date) {
  if (!UTC_EnsureInit()) return false;
  if (zone == UTC_SYSTEM_DEFAULT_ZONE) zone = UTC_GetSystemTimeZone();
  SmiDate now{};
  return UTC_Now(now) && UTC_ToLocal(zone, now, date);
}

// Accepts dates marked UTC; with another mark, seconds is left untouched. The last second before
// 1970 stores -1 and still returns false, so a caller must look at the result and not just at the
// number.
bool UTC_ToTime(const SmiDate& date, std::int32_t& seconds) {
  if (date.mark != kSmiDateUtc) return false;
  seconds = 0;
  std::int64_t s = 0;
  if (!DateSeconds(date, s)) return false;
  seconds = static_cast<std::int32_t>(s - kSecondsFrom1601To1970);
  return s - kSecondsFrom1601To1970 >= 0;
}

bool UTC_FromTime(std::int32_t seconds, SmiDate& date) {
  SmiDate d{};
  // The constant is 64 bits wide, so the sum is computed in 64 bits and can't overflow for any
  // 32-bit input; 0 gives 1 January 1970.
  if (!DateFromSeconds(seconds + kSecondsFrom1601To1970, kSmiDateUtc, d)) return false;
  date = d;
  return true;
}

// Moves the fields as plain calendar time and keeps the mark, so a local date ignores zone changes
// here. Date is assigned last and stays unchanged when either conversion fails.
bool UTC_AddSeconds(SmiDate& date, std::int64_t seconds) {
  std::int64_t s = 0;
  SmiDate d{};
  if (!DateSeconds(date, s) || !DateFromSeconds(s + seconds, date.mark, d)) return false;
  date = d;
  return true;
}

// The day count is widened before multiplying, because from 24856 days on the product no longer
// fits in 32 bits.
bool UTC_AddDays(SmiDate& date, std::int32_t days) { return UTC_AddSeconds(date, std::int64_t{days} * 86400); }

// Goes through UTC so that the seconds are real elapsed time. If the zone's offset changes in
// between, the local clock time shifts by that change, which UTC_AddSeconds on the local fields
// would not show.
bool UTC_AddSecondsLocal(std::int32_t zone, SmiDate& date, std::int64_t seconds) {
  if (!UTC_EnsureInit()) return false;
  SmiDate utc{};
  return UTC_FromLocal(zone, date, utc) && UTC_AddSeconds(utc, seconds) && UTC_ToLocal(zone, utc, date);
}

bool UTC_AddDaysLocal(std::int32_t zone, SmiDate& date, std::int32_t days) {
  return UTC_AddSecondsLocal(zone, date, std::int64_t{days} * 86400);
}

// The result is second minus first, positive when second is later. Marks are ignored, so both
// dates should be in the same zone; UTC_DiffLocal converts them first for dates that are not.
bool UTC_Diff(const SmiDate& first, const SmiDate& second, std::int64_t& seconds) {
  std::int64_t a = 0, b = 0;
  if (!DateSeconds(first, a) || !DateSeconds(second, b)) return false;
  seconds = b - a;
  return true;
}

// Returns 0 for equal dates and also for an impossible one; UTC_Diff tells the two cases apart.
std::int64_t UTC_DiffSeconds(const SmiDate& first, const SmiDate& second) {
  std::int64_t s = 0;
  return UTC_Diff(first, second, s) ? s : 0;
}

// The division drops the remainder toward zero, so 7199 seconds give 1 hour and -3599 give 0.
std::int64_t UTC_DiffHours(const SmiDate& first, const SmiDate& second) { return UTC_DiffSeconds(first, second) / 3600; }

// Clearing the times makes this count calendar days, not spans of 24 hours: from 23:59 to 00:01 on
// the next day is 1, though two minutes passed.
std::int32_t UTC_DiffDays(const SmiDate& first, const SmiDate& second) {
  SmiDate a = first, b = second;
  a.hour = a.minute = a.second = 0;
  b.hour = b.minute = b.second = 0;
  std::int64_t s = 0;
  return UTC_Diff(a, b, s) ? static_cast<std::int32_t>(s / 86400) : 0;
}

bool UTC_DiffLocal(std::int32_t zone_a, const SmiDate& a, std::int32_t zone_b, const SmiDate& b, std::int64_t& seconds) {
  if (!UTC_EnsureInit()) return false;
  SmiDate ua{}, ub{};
  return UTC_FromLocal(zone_a, a, ua) && UTC_FromLocal(zone_b, b, ub) && UTC_Diff(ua, ub, seconds);
}

// Sunday is 0 and an impossible date gives -1. For 7 January 1601 six whole days have passed, and
// (6 + 1) % 7 gives 0, a Sunday.
int UTC_DayOfWeek(const SmiDate& date) {
  std::int64_t s = 0;
  if (!DateSeconds(date, s)) return -1;
  // 1 January 1601 was a Monday.
  return static_cast<int>((s / 86400 + 1) % 7);
}

bool UTC_ParseText(const char* text, SmiDate& date) {
  // Five characters are the least that lets text[2] and text[4] be looked at below.
  if (!text || std::strlen(text) < 5) return false;
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  // This form must be tried first: it also has a dot at index 4, and would otherwise reach the
  // branch that expects a dash after the day and fail there.
  if (std::strstr(text, "UTC")) {
    if (std::sscanf(text, "%4d.%2d.%2d %2d:%2d:%2d UTC", &y, &mo, &d, &h, &mi, &s) != 6) return false;
    date = LocalFields(y, mo, d, h, mi, s, kSmiDateUtc);
    return true;
  }
  // The position of the first separator picks the layout, for example "15.11.2024 14.30",
  // "14:30:15 15.11.2024", "2024.11.15-14:30:15" or "2024-11-15-14-30". The layouts without
  // seconds leave them at 0.
  if (text[2] == '.') {
    if (std::sscanf(text, "%2d.%2d.%4d %2d.%2d", &d, &mo, &y, &h, &mi) != 5) return false;
  } else if (text[2] == ':') {
    if (std::sscanf(text, "%2d:%2d:%2d %2d.%2d.%d", &h, &mi, &s, &d, &mo, &y) != 6) return false;
    // Two-digit years are split at 50: 49 becomes 2049 and 50 becomes 1950.
    if (y < 100) y += y < 50 ? 2000 : 1900;
  } else if (text[4] == '.') {
    if (std::sscanf(text, "%4d.%2d.%2d-%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return false;
  } else if (text[4] == '-') {
    if (std::sscanf(text, "%4d-%2d-%2d-%2d-%2d", &y, &mo, &d, &h, &mi) != 5) return false;
  } else {
    return false;
  }
  // The four layouts without "UTC" hold system local time and are converted here, so a successful
  // parse yields UTC whichever layout was read.
  return UTC_FromLocal(UTC_GetSystemTimeZone(), LocalFields(y, mo, d, h, mi, s, kSmiDateLocal), date);
}

bool UTC_FormatEntry(const SmiDate& date, const char* key, char* text, std::size_t size) {
  if (date.mark != kSmiDateUtc || !text || size == 0) return false;
  const SmiDate& u = date;
  // With time zones enabled the key has no influence: the text is UTC and carries the suffix by
  // which UTC_ParseText recognises it.
  if (UTC_TimeZonesEnabled()) {
    std::snprintf(text, size, "%02d%02d.%02d.%02d %02d:%02d:%02d UTC", u.century, u.year, u.month, u.day, u.hour,
                  u.minute, u.second);
    return true;
  }
  SmiDate l{};
  if (!UTC_ToLocal(UTC_GetSystemTimeZone(), date, l)) return false;
  const std::string k = key ? key : "";
  // The key picks the local layout, and the separators must stay as they are because UTC_ParseText
  // tells layouts apart by them. CREATEDON and the two VM_ keys drop the seconds, which therefore
  // read back as 0.
  if (k == "CREATEDON")
    std::snprintf(text, size, "%02d.%02d.%02d%02d %02d.%02d", l.day, l.month, l.century, l.year, l.hour, l.minute);
  else if (k == "VM_LAST_LOGIN" || k == "VM_PIN_UPDATED")
    std::snprintf(text, size, "%02d%02d-%02d-%02d-%02d-%02d", l.century, l.year, l.month, l.day, l.hour, l.minute);
  else if (k == "LOGIN_STAT")
    std::snprintf(text, size, "%2d:%2d:%2d %2d.%2d.%2d%2d", l.hour, l.minute, l.second, l.day, l.month, l.century,
                  l.year);
  else
    std::snprintf(text, size, "%02d%02d.%02d.%02d-%02d:%02d:%02d", l.century, l.year, l.month, l.day, l.hour,
                  l.minute, l.second);
  return true;
}

// A missing entry and an unreadable text both return false. An empty value fails as well, being
// shorter than the five characters the parser needs.
bool UTC_ReadDateEntry(const char* domain, const char* klass, const char* class_value, const char* key, SmiDate& date) {
  if (!UTC_EnsureInit()) return false;
  char value[64] = {};
  if (!DBA_DCorrelReadEntry(domain, klass, class_value, key, value, nullptr, 0)) return false;
  return UTC_ParseText(value, date);
}

bool UTC_WriteDateEntry(const char* domain, const char* klass, const char* class_value, const char* key,
                        const SmiDate& date) {
  if (!UTC_EnsureInit()) return false;
  char text[64] = {};
  // The key names the entry and also selects its text layout, so changing a key can change the
  // stored format. A date not marked UTC is refused before anything is written.
  return UTC_FormatEntry(date, key, text, sizeof text) && DBA_DCorrelWriteEntry(domain, klass, class_value, key, text);
}

// Splits "count, time, text" at the first two commas, so later commas stay in the text. "5,
// 14:30:15 15.11.2024, PC7" returns 5 and hands out the time and "PC7". A value without a comma
// counts as one login and is read as a time altogether. The text buffer must hold 64 bytes.
std::int32_t UTC_ReadLoginStat(const char* user, SmiDate* date, char* text) {
  if (!UTC_EnsureInit() || !user) return 0;
  char value[64] = {};
  const char* system = DBA_GetSystemName();
  if (!DBA_DCorrelReadEntry(system, "USER", user, "LOGIN_STAT", value, nullptr, 0) || !value[0]) return 0;
  const std::string v = value;
  const auto c1 = v.find(',');
  std::int32_t count = 1;
  std::string when = v, rest;
  if (c1 != std::string::npos) {
    count = static_cast<std::int32_t>(std::strtol(v.substr(0, c1).c_str(), nullptr, 10));
    std::size_t from = c1 + 1;
    // The blank that UTC_UpdateLoginStat writes after the comma has to go, since the parser finds
    // the layout by fixed character positions.
    if (from < v.size() && v[from] == ' ') ++from;
    const auto c2 = v.find(',', from);
    when = v.substr(from, c2 == std::string::npos ? std::string::npos : c2 - from);
    if (c2 != std::string::npos) {
      std::size_t at = c2 + 1;
      if (at < v.size() && v[at] == ' ') ++at;
      rest = v.substr(at);
    }
  }
  if (date) UTC_ParseText(when.c_str(), *date);
  if (text) std::snprintf(text, 64, "%s", rest.c_str());
  return count;
}

bool UTC_UpdateLoginStat(const char* user, const char* text) {
  if (!UTC_EnsureInit() || !user) return false;
  // A user without an entry reads as 0, so the first update stores a count of 1.
  const std::int32_t count = UTC_ReadLoginStat(user, nullptr, nullptr);
  SmiDate now{};
  char when[64] = {};
  if (!UTC_Now(now) || !UTC_FormatEntry(now, "LOGIN_STAT", when, sizeof when)) return false;
  // The directory's value field holds 63 characters: a longer text is cut there.
  char value[64];
  if (std::snprintf(value, sizeof value, "%ld, %s, %s", static_cast<long>(count) + 1, when, text ? text : "") < 0)
    return false;
  return DBA_DCorrelWriteEntry(DBA_GetSystemName(), "USER", user, "LOGIN_STAT", value);
}

bool UTC_RecordToLocal(std::uint8_t* record) {
  bool result = false;
  const std::int32_t zone = UTC_GetSystemTimeZone();
  for (std::size_t offset : kRecordDateOffsets) {
    // Each date is converted on a copy and written back in place. A century of 0 leaves the mark
    // as it is, so an empty date isn't labelled local.
    SmiDate d = ReadRecordDate(record + offset), local{};
    result = UTC_ToLocal(zone, d, local);
    if (result) d = local;
    if (d.century != 0) d.mark = kSmiDateLocal;  // also when the conversion failed
    WriteRecordDate(record + offset, d);
  }
  return result;
}

bool UTC_RecordFromLocal(std::uint8_t* record) {
  bool result = false;
  const std::int32_t zone = UTC_GetSystemTimeZone();
  for (std::size_t offset : kRecordDateOffsets) {
    const SmiDate d = ReadRecordDate(record + offset);
    SmiDate utc{};
    result = UTC_FromLocal(zone, d, utc);
    // A date that can't be converted keeps its bytes, mark included.
    if (result) WriteRecordDate(record + offset, utc);
  }
  return result;
}

std::uint32_t UTC_GetUserLanguage(const char* user) {
  char value[64] = {};
  // The user's own entry wins, and the system-wide one is read when there is no user or no such
  // entry.
  const bool found = (user && DBA_DCorrelReadEntry(DBA_GetSystemName(), "USER", user, "LANGUAGE_ID", value, nullptr, 0)) ||
                     DBA_DCorrelReadEntry(SettingsDomainOfSystem().c_str(), "LANG", "LANGUAGEID", "LANG_1", value,
                                          nullptr, 0);
  // A language identifier has at most five decimal digits, so longer text falls back to 0x409, US
  // English. The value is decimal: "1031" gives 0x407, German.
  if (!found || std::strlen(value) > 5) return 0x409;
  return static_cast<std::uint32_t>(std::strtoul(value, nullptr, 10));
}

bool FormatDateText(const SmiDate& date, std::uint32_t language, bool long_date, const char* format, char* out,
                    std::size_t capacity) {
  if (!out || capacity == 0) return false;
  SYSTEMTIME st{};
  SmiDateToSystemTime(date, st);
  // GetDateFormatA takes no style flags together with a format string, so long_date has an effect
  // only when format is null.
  const DWORD flags = format ? 0 : (long_date ? DATE_LONGDATE : DATE_SHORTDATE);
  const int n = GetDateFormatA(language, flags, &st, format, out, static_cast<int>(capacity));
  // The returned count includes the terminator, so "15.11.2024" gives 11 and needs a capacity of
  // 12 here. A failure leaves an empty string.
  if (n == 0 || static_cast<std::size_t>(n) >= capacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool FormatTimeText(const SmiDate& date, std::uint32_t language, bool seconds, const char* format, char* out,
                    std::size_t capacity) {
  if (!out || capacity == 0) return false;
  SYSTEMTIME st{};
  SmiDateToSystemTime(date, st);
  // Unlike the date styles, TIME_NOSECONDS is passed along with a custom format too.
  const int n = GetTimeFormatA(language, seconds ? 0 : TIME_NOSECONDS, &st, format, out, static_cast<int>(capacity));
  if (n == 0 || static_cast<std::size_t>(n) >= capacity) {
    out[0] = '\0';
    return false;
  }
  return true;
}

bool UTC_FormatDateTime(const SmiDate& date, std::uint32_t language, bool long_date, bool seconds,
                        const char* date_format, const char* time_format, const char* separator, char* out,
                        std::size_t capacity) {
  if (!out || capacity == 0 || !separator) return false;
  if (!FormatDateText(date, language, long_date, date_format, out, capacity)) return false;
  // The time text starts where the separator's terminator stands, so used is both the space taken
  // and the offset for the next call. If the time fails, out keeps the date and the separator.
  const std::size_t used = std::strlen(out) + std::strlen(separator);
  if (used >= capacity) return false;
  std::strcat(out, separator);
  return FormatTimeText(date, language, seconds, time_format, out + used, capacity - used);
}

bool UTC_FormatUserDate(const SmiDate& date, const char* user, bool long_date, const char* format, char* out,
                        std::size_t capacity) {
  // The language is looked up again on each call, which costs one or two directory reads; a caller
  // formatting many dates can fetch it once and use FormatDateText.
  return FormatDateText(date, UTC_GetUserLanguage(user), long_date, format, out, capacity);
}

bool UTC_FormatUserTime(const SmiDate& date, const char* user, bool seconds, const char* format, char* out,
                        std::size_t capacity) {
  return FormatTimeText(date, UTC_GetUserLanguage(user), seconds, format, out, capacity);
}

bool UTC_FormatUserDateTime(const SmiDate& date, const char* user, bool long_date, bool seconds,
                            const char* date_format, const char* time_format, const char* separator, char* out,
                            std::size_t capacity) {
  return UTC_FormatDateTime(date, UTC_GetUserLanguage(user), long_date, seconds, date_format, time_format, separator,
                            out, capacity);
}

bool UTC_SetSystemTime(const SmiDate& date) {
  SmiDate utc = date;
  // If the conversion fails, the fields are used as given; utc is set again because the failed
  // call may have changed it.
  if (date.mark != 0 && !UTC_FromLocal(UTC_GetSystemTimeZone(), date, utc)) utc = date;
  SYSTEMTIME st{};
  SmiDateToSystemTime(utc, st);
  st.wDayOfWeek = 0;
  st.wMilliseconds = 0;
  return SetSystemTime(&st) != FALSE;
}
