// CTime and CTimeSpan, and the strftime-style formatting they share with COleDateTime.
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "afx.h"
#include "core_time_text.h"
#include "win32/calendar.h"
#include "win32/crt_printf.h"
#include "win32/systime.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

// Indexed by wDayOfWeek, so Sunday must stay first. The short names are the first three letters of
// these.
constexpr std::array<const char*, 7> kTimeDayNames = {"Sunday", "Monday", "Tuesday", "Wednesday",
                                                      "Thursday", "Friday", "Saturday"};
// Indexed by wMonth - 1.
constexpr std::array<const char*, 12> kTimeMonthNames = {"January", "February", "March",     "April",
                                                         "May",     "June",     "July",      "August",
                                                         "September", "October", "November", "December"};

void TimeAppendAscii(std::u16string& out, const char* s, std::size_t max = std::string::npos) {
  // Widens each char by itself, which is right only for ASCII text. The terminator is tested
  // before the limit, so names shorter than max are fine.
  for (std::size_t i = 0; s[i] && i < max; ++i) out.push_back(static_cast<char16_t>(s[i]));
}

// A number with at least `width` digits; with `trim` (the '#' flag) without leading zeros.
void TimeAppendNumber(std::u16string& out, long long value, int width, bool trim) {
  char buf[32];
  // The * takes the width as an argument: 7 with width 2 prints 07, and with trim prints 7. Longer
  // numbers are not cut, and 32 characters hold any 64-bit value.
  std::snprintf(buf, sizeof buf, "%0*lld", trim ? 1 : width, value);
  TimeAppendAscii(out, buf);
}

int TimeDayOfYear(const SYSTEMTIME& st) {
  return static_cast<int>(win32::calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay) -
                          win32::calendar::DaysFromCivil(st.wYear, 1, 1)) + 1;
}

// Week of the year with weeks starting on `firstDay` (0 Sunday, 1 Monday); days before the
// first such day are week 0.
int TimeWeekOfYear(const SYSTEMTIME& st, int firstDay) {
  // Made zero-based for the division below. If January 1 is a Wednesday and weeks start on Sunday,
  // that day gives (0 + 7 - 3) / 7 = 0, and Sunday January 5 gives (4 + 7 - 0) / 7 = 1.
  const int yday = TimeDayOfYear(st) - 1;
  const int wday = (st.wDayOfWeek + 7 - firstDay) % 7;
  return (yday + 7 - wday) / 7;
}

SYSTEMTIME TimeToUtcFields(std::int64_t t) {
  SYSTEMTIME st{};
  // Moves the count from the 1970 epoch to the calendar's own start before scaling to ticks;
  // TimeFromUtcFields undoes the same two steps in reverse.
  const std::int64_t ticks = (t + win32::calendar::kUnixEpochSeconds) * win32::calendar::kTicksPerSecond;
  if (!win32::calendar::FromTicks(ticks, st)) AfxThrowInvalidArgException();
  return st;
}

std::int64_t TimeFromUtcFields(const SYSTEMTIME& st) {
  std::int64_t ticks = 0;
  if (!win32::calendar::ToTicks(st, ticks)) AfxThrowInvalidArgException();
  // The integer division drops any part of a second.
  return ticks / win32::calendar::kTicksPerSecond - win32::calendar::kUnixEpochSeconds;
}

// The zone's name and bias (minutes, UTC = local + bias) in force at a UTC instant.
void TimeZoneAt(std::int64_t t, std::u16string& name, long& bias) {
  TIME_ZONE_INFORMATION tzi{};
  GetTimeZoneInformation(&tzi);
  const std::int64_t ticks = (t + win32::calendar::kUnixEpochSeconds) * win32::calendar::kTicksPerSecond;
  // Decided for the instant t and not for today, so a summer date formatted in winter still gets
  // the daylight name and bias.
  const bool daylight = win32::HasDaylightTime(tzi) && win32::IsDaylightAtUtc(tzi, ticks);
  name = daylight ? tzi.DaylightName : tzi.StandardName;
  // The daylight or standard part is added to the base: -60 and -60 make -120, which %z prints as
  // +0200.
  bias = tzi.Bias + (daylight ? tzi.DaylightBias : tzi.StandardBias);
}

CString TimeFormatAt(std::int64_t t, LPCWSTR pFormat, bool local) {
  if (!pFormat) AfxThrowInvalidArgException();
  SYSTEMTIME st = TimeToUtcFields(t);
  // These defaults serve the UTC case, where %Z prints UTC and %z prints +0000.
  std::u16string zone = u"UTC";
  long bias = 0;
  if (local) {
    // Copied because st receives the local result and the input must stay intact during the call.
    SYSTEMTIME utc = st;
    if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &st)) AfxThrowInvalidArgException();
    TimeZoneAt(t, zone, bias);
  }
  return CString(afx_internal::FormatTimeCodes(pFormat, st, zone, bias));
}

CString TimeLoadFormat(UINT nFormatID) {
  CString format;
  if (!format.LoadString(nFormatID)) AfxThrowInvalidArgException();
  return format;
}

// Copies the format's text and hands each directive (after '%', with a '#' flag) to onCode.
template <class OnCode>
std::u16string TimeScanCodes(const WCHAR* format, OnCode&& onCode) {
  if (!format) AfxThrowInvalidArgException();
  std::u16string out;
  for (const WCHAR* p = format; *p; ++p) {
    if (*p != u'%') {
      out.push_back(*p);
      continue;
    }
    bool alt = false;
    // Steps onto the '#', so the increment below reaches the directive letter in both cases.
    if (p[1] == u'#') alt = true, ++p;
    onCode(out, *++p, alt);
    // A format ending in '%' passes the terminator to onCode. Both handlers in use throw on it;
    // this break keeps the loop from walking past the end should a handler return.
    if (!*p) break;
  }
  return out;
}

}  // namespace

namespace afx_internal {

// Composite directives call this function again with a longer format, passing zone and bias along.
// The day and month fields index the name tables without a check, so st must hold a valid date.
std::u16string FormatTimeCodes(const WCHAR* format, const SYSTEMTIME& st, const std::u16string& zoneName,
                               long biasMinutes) {
  return TimeScanCodes(format, [&](std::u16string& out, WCHAR code, bool alt) {
    // Hours 0 and 12 both show as 12, and 13 shows as 1.
    const int hour12 = st.wHour % 12 == 0 ? 12 : st.wHour % 12;
    switch (code) {
      case u'a': TimeAppendAscii(out, kTimeDayNames[st.wDayOfWeek], 3); break;
      case u'A': TimeAppendAscii(out, kTimeDayNames[st.wDayOfWeek]); break;
      case u'b': case u'h': TimeAppendAscii(out, kTimeMonthNames[st.wMonth - 1], 3); break;
      case u'B': TimeAppendAscii(out, kTimeMonthNames[st.wMonth - 1]); break;
      case u'c':
        out += FormatTimeCodes(alt ? u"%A, %B %#d, %Y, %H:%M:%S" : u"%m/%d/%y %H:%M:%S", st, zoneName, biasMinutes);
        break;
      case u'C': TimeAppendNumber(out, st.wYear / 100, 2, alt); break;
      case u'd': TimeAppendNumber(out, st.wDay, 2, alt); break;
      case u'D': out += FormatTimeCodes(u"%m/%d/%y", st, zoneName, biasMinutes); break;
      case u'e': {
        // Pads with a space where %d uses a zero: day 5 gives " 5", and with '#' just "5".
        if (st.wDay < 10 && !alt) out.push_back(u' ');
        TimeAppendNumber(out, st.wDay, 1, true);
        break;
      }
      case u'F': out += FormatTimeCodes(u"%Y-%m-%d", st, zoneName, biasMinutes); break;
      case u'H': TimeAppendNumber(out, st.wHour, 2, alt); break;
      case u'I': TimeAppendNumber(out, hour12, 2, alt); break;
      case u'j': TimeAppendNumber(out, TimeDayOfYear(st), 3, alt); break;
      case u'm': TimeAppendNumber(out, st.wMonth, 2, alt); break;
      case u'M': TimeAppendNumber(out, st.wMinute, 2, alt); break;
      case u'n': out.push_back(u'\n'); break;
      case u'p': TimeAppendAscii(out, st.wHour < 12 ? "AM" : "PM"); break;
      case u'r': out += FormatTimeCodes(u"%I:%M:%S %p", st, zoneName, biasMinutes); break;
      case u'R': out += FormatTimeCodes(u"%H:%M", st, zoneName, biasMinutes); break;
      case u'S': TimeAppendNumber(out, st.wSecond, 2, alt); break;
      case u't': out.push_back(u'\t'); break;
      case u'T': case u'X': out += FormatTimeCodes(u"%H:%M:%S", st, zoneName, biasMinutes); break;
      // Numbers the week from Monday as 1, so Sunday's 0 becomes 7.
      case u'u': TimeAppendNumber(out, st.wDayOfWeek == 0 ? 7 : st.wDayOfWeek, 1, alt); break;
      case u'U': TimeAppendNumber(out, TimeWeekOfYear(st, 0), 2, alt); break;
      case u'w': TimeAppendNumber(out, st.wDayOfWeek, 1, alt); break;
      case u'W': TimeAppendNumber(out, TimeWeekOfYear(st, 1), 2, alt); break;
      case u'x': out += FormatTimeCodes(alt ? u"%A, %B %#d, %Y" : u"%m/%d/%y", st, zoneName, biasMinutes); break;
      case u'y': TimeAppendNumber(out, st.wYear % 100, 2, alt); break;
      case u'Y': TimeAppendNumber(out, st.wYear, 4, alt); break;
      case u'z': {
        // ISO 8601 offset from UTC: +hhmm east of Greenwich.
        const long east = -biasMinutes;
        // The sign is written apart and the digits come from the absolute value. A bias of -330 is
        // 330 minutes east: 5 * 100 + 30 = 530, printed as +0530. The '#' flag is ignored to keep
        // four digits.
        out.push_back(east < 0 ? u'-' : u'+');
        TimeAppendNumber(out, (east < 0 ? -east : east) / 60 * 100 + (east < 0 ? -east : east) % 60, 4, false);
        break;
      }
      case u'Z': out += zoneName; break;
      case u'%': out.push_back(u'%'); break;
      default: AfxThrowInvalidArgException();  // also a lone '%' at the end
    }
  });
}

// Accepts far fewer directives than the date version, and any other throws. The '#' flag is
// accepted but has no effect, and days are not padded.
std::u16string FormatSpanCodes(const WCHAR* format, long long days, int hours, int minutes, int seconds) {
  return TimeScanCodes(format, [&](std::u16string& out, WCHAR code, bool) {
    switch (code) {
      case u'D': TimeAppendNumber(out, days, 1, false); break;
      case u'H': TimeAppendNumber(out, hours, 2, false); break;
      case u'M': TimeAppendNumber(out, minutes, 2, false); break;
      case u'S': TimeAppendNumber(out, seconds, 2, false); break;
      case u'%': out.push_back(u'%'); break;
      default: AfxThrowInvalidArgException();
    }
  });
}

}  // namespace afx_internal

CString CTimeSpan::Format(LPCWSTR pFormat) const {
  return CString(afx_internal::FormatSpanCodes(pFormat, GetDays(), GetHours(), GetMinutes(), GetSeconds()));
}

CTime::CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int /*nDST*/) {
  // Days up to 31 pass for any month, because the excess is rolled over below. Everything else
  // must be in range, as the fields are cast to WORD without further checks.
  if (nYear < 1970 || nYear > 30827 || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour < 0 ||
      nHour > 23 || nMin < 0 || nMin > 59 || nSec < 0 || nSec > 59)
    AfxThrowInvalidArgException();
  // Roll a day past the month's end into the next month, then read the local time as UTC.
  const std::int64_t day = win32::calendar::DaysFromCivil(nYear, nMonth, 1) + nDay - 1;
  // February 30, 2023 becomes day 29 after February 1, which is March 2. Only the date is computed
  // here; the time of day is filled in next.
  SYSTEMTIME local = TimeToUtcFields(day * 86400 - win32::calendar::kUnixEpochSeconds);
  local.wHour = static_cast<WORD>(nHour);
  local.wMinute = static_cast<WORD>(nMin);
  local.wSecond = static_cast<WORD>(nSec);
  SYSTEMTIME utc{};
  // A null zone means the system's current one. The fields were local until this point, and m_time
  // must be UTC.
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) AfxThrowInvalidArgException();
  m_time = TimeFromUtcFields(utc);
}

// Delegates to the checked constructor, so the same ranges apply; milliseconds and wDayOfWeek are
// not used.
CTime::CTime(const SYSTEMTIME& st, int nDST)
    : CTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, nDST) {}

CTime::CTime(const FILETIME& ft, int /*nDST*/) {
  const ULONGLONG ticks = win32::FileTimeToU64(ft);
  // The division drops fractions of a second. It is done unsigned and the cast follows, so a time
  // before 1970 gives a negative m_time.
  m_time = static_cast<std::int64_t>(ticks / win32::calendar::kTicksPerSecond) - win32::calendar::kUnixEpochSeconds;
}

CTime CTime::GetCurrentTime() { return CTime(static_cast<std::int64_t>(win32::WallClockTime())); }

BOOL CTime::IsValidFILETIME(const FILETIME& ft) {
  SYSTEMTIME st{};
  // Two conditions: the ticks must form a calendar date, and the time must not lie before 1970.
  return win32::calendar::FromTicks(static_cast<std::int64_t>(win32::FileTimeToU64(ft)), st) &&
         win32::FileTimeToU64(ft) >= static_cast<ULONGLONG>(win32::calendar::kUnixEpochSeconds) * 10'000'000ull;
}

// Throws when the stored time cannot be expressed as a date or converted; GetAsSystemTime is the
// variant that does not.
SYSTEMTIME CTime::Local() const {
  const SYSTEMTIME utc = TimeToUtcFields(m_time);
  SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) AfxThrowInvalidArgException();
  return local;
}

BOOL CTime::GetAsSystemTime(SYSTEMTIME& st) const {
  try {
    // Assigned only after Local has returned, so st keeps its contents on failure.
    st = Local();
    return TRUE;
  } catch (CException* e) {
    // The exception was thrown as a heap pointer, and this handler swallows it, so it must also
    // delete it.
    e->Delete();
    return FALSE;
  }
}

namespace {
std::tm* TimeFillTm(const SYSTEMTIME& st, std::tm* ptm) {
  // There is no internal buffer to fall back on: a null argument gives a null result.
  if (!ptm) return nullptr;
  *ptm = std::tm{};
  // std::tm counts differently: years from 1900, so 2024 is 124, and both months and days of the
  // year from 0.
  ptm->tm_year = st.wYear - 1900;
  ptm->tm_mon = st.wMonth - 1;
  ptm->tm_mday = st.wDay;
  ptm->tm_hour = st.wHour;
  ptm->tm_min = st.wMinute;
  ptm->tm_sec = st.wSecond;
  ptm->tm_wday = st.wDayOfWeek;
  ptm->tm_yday = TimeDayOfYear(st) - 1;
  // A negative value tells the C library that the daylight state is unknown.
  ptm->tm_isdst = -1;
  return ptm;
}
}  // namespace

std::tm* CTime::GetLocalTm(std::tm* ptm) const { return TimeFillTm(Local(), ptm); }
// The fields are computed before the pointer is looked at, so a time out of range throws even when
// ptm is null.
std::tm* CTime::GetGmtTm(std::tm* ptm) const { return TimeFillTm(TimeToUtcFields(m_time), ptm); }

CString CTime::Format(LPCWSTR pFormat) const { return TimeFormatAt(m_time, pFormat, true); }
CString CTime::FormatGmt(LPCWSTR pFormat) const { return TimeFormatAt(m_time, pFormat, false); }
// The loaded string is a temporary that lives until the end of the full expression, so its pointer
// stays valid throughout the call.
CString CTime::Format(UINT nFormatID) const { return Format(TimeLoadFormat(nFormatID).GetString()); }
CString CTime::FormatGmt(UINT nFormatID) const { return FormatGmt(TimeLoadFormat(nFormatID).GetString()); }
