// COleDateTime and COleDateTimeSpan over the platform's automation DATE conversions.
#include <cmath>
#include <string>

#include "afxdisp.h"
#include "core_time_text.h"
#include "win32/calendar.h"
#include "win32/systime.h"
#include "win32/timezone.h"
#include "win32/wallclock.h"

namespace {

// The automation DATE range: 100-01-01 to 9999-12-31 23:59:59.
constexpr double kOleDateMin = -657434.0;
// Exclusive bound: the midnight after 9999-12-31, so every time on that last day is still below
// it.
constexpr double kOleDateMax = 2958466.0;

// A NaN fails both comparisons and so counts as out of range.
bool OleDateInRange(double dt) { return dt >= kOleDateMin && dt < kOleDateMax; }

// DATE <-> a linear day count: below zero a DATE counts its days backwards but its fraction
// forwards (-1.25 is 1899-12-29 06:00, that is day -0.75).
double OleDateToLinear(double dt) {
  if (dt >= 0) return dt;
  // ceil finds the day part: -1.25 gives -1, the remainder is -0.25, and subtracting it yields
  // -0.75. Values between -1 and 0 turn positive, so -0.25 and 0.25 are the same moment.
  const double days = std::ceil(dt);
  return days - (dt - days);
}

double OleDateFromLinear(double linear) {
  if (linear >= 0) return linear;
  // floor keeps the fraction positive, as a time of day must be: -0.75 gives day -1 and fraction
  // 0.25, which is written back as -1.25.
  const double days = std::floor(linear);
  const double fraction = linear - days;
  return fraction == 0 ? days : days - fraction;
}

const char16_t kOleInvalidText[] = u"Invalid DateTime";

}  // namespace

// Rounds to the nearest second, because most fractions of a day have no exact binary form and
// truncation could come out one second short.
long long COleDateTimeSpan::RoundedSeconds() const { return std::llround(m_span * 86400.0); }

COleDateTimeSpan COleDateTimeSpan::Combine(double span, const COleDateTimeSpan& other) const {
  COleDateTimeSpan result(span);
  // Invalid outranks null: one invalid operand makes the result invalid even when the other is
  // null. The computed span is stored either way, so the status must be checked before the value
  // is used.
  if (m_status == invalid || other.m_status == invalid) {
    result.m_status = invalid;
  } else if (m_status == null || other.m_status == null) {
    result.m_status = null;
  }
  return result;
}

CString COleDateTimeSpan::Format(LPCWSTR pFormat) const {
  if (m_status != valid) return CString();
  const long long total = RoundedSeconds();
  // 93784 seconds split into 1 day, 2 hours, 3 minutes and 4 seconds. For a negative span the
  // remainders are negative too, so each non-zero part carries its own sign.
  return CString(afx_internal::FormatSpanCodes(pFormat, total / 86400, static_cast<int>(total % 86400 / 3600),
                                               static_cast<int>(total % 3600 / 60), static_cast<int>(total % 60)));
}

COleDateTime COleDateTime::GetCurrentTime() {
  // Through the time value, so the local offset is the one in force at that instant.
  return COleDateTime(static_cast<std::time_t>(win32::WallClockTime()));
}

// The value is stored even when it is out of range; only the status tells that it cannot be used.
COleDateTime::COleDateTime(DATE dtSrc) : m_dt(dtSrc), m_status(OleDateInRange(dtSrc) ? valid : invalid) {}

COleDateTime::COleDateTime(std::time_t timeSrc) {
  SYSTEMTIME st{};
  // CTime supplies local time and answers FALSE where its own conversion throws, so a bad time
  // value ends as an invalid status and not as an exception.
  if (CTime(static_cast<std::int64_t>(timeSrc)).GetAsSystemTime(st)) {
    SetFromSystemTime(st);
  } else {
    m_status = invalid;
  }
}

COleDateTime::COleDateTime(const SYSTEMTIME& systimeSrc) { SetFromSystemTime(systimeSrc); }

COleDateTime::COleDateTime(const FILETIME& filetimeSrc) {
  FILETIME local{};
  SYSTEMTIME st{};
  if (FileTimeToLocalFileTime(&filetimeSrc, &local) && FileTimeToSystemTime(&local, &st)) {
    SetFromSystemTime(st);
  } else {
    m_dt = 0;
    m_status = invalid;
  }
}

// Sets value and status together; on failure the value becomes 0, so no earlier date survives
// behind an invalid status.
void COleDateTime::SetFromSystemTime(const SYSTEMTIME& st) {
  DATE dt = 0;
  if (SystemTimeToVariantTime(&st, &dt)) {
    m_dt = dt;
    m_status = valid;
  } else {
    m_dt = 0;
    m_status = invalid;
  }
}

int COleDateTime::SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
  // Guards the casts to WORD below, where 65537 would turn into month 1. Whether the fields form a
  // real date is left to the conversion.
  const auto inWord = [](int v) { return v >= 0 && v <= 0xFFFF; };
  if (!inWord(nYear) || !inWord(nMonth) || !inWord(nDay) || !inWord(nHour) || !inWord(nMin) || !inWord(nSec)) {
    m_dt = 0;
    m_status = invalid;
    return 1;
  }
  SYSTEMTIME st{static_cast<WORD>(nYear), static_cast<WORD>(nMonth), 0, static_cast<WORD>(nDay),
                static_cast<WORD>(nHour), static_cast<WORD>(nMin), static_cast<WORD>(nSec), 0};
  SetFromSystemTime(st);
  // Returns 0 for success and 1 for failure, the reverse of the BOOL methods.
  return m_status == valid ? 0 : 1;
}

BOOL COleDateTime::GetAsSystemTime(SYSTEMTIME& sysTime) const {
  // The status is tested first, so sysTime is untouched for a null or invalid date.
  return m_status == valid && VariantTimeToSystemTime(m_dt, &sysTime);
}

// The member pointer picks which part to return. -1 stands for a null or invalid date and cannot
// clash with a WORD value.
int COleDateTime::Field(WORD SYSTEMTIME::*field) const {
  SYSTEMTIME st{};
  return GetAsSystemTime(st) ? st.*field : -1;
}

int COleDateTime::GetDayOfWeek() const {
  SYSTEMTIME st{};
  // SYSTEMTIME counts from Sunday as 0; the result runs from 1 for Sunday to 7 for Saturday.
  return GetAsSystemTime(st) ? st.wDayOfWeek + 1 : -1;
}

int COleDateTime::GetDayOfYear() const {
  SYSTEMTIME st{};
  if (!GetAsSystemTime(st)) return -1;
  // Days since January 1, plus one: February 1 gives 31 + 1 = 32.
  return static_cast<int>(win32::calendar::DaysFromCivil(st.wYear, st.wMonth, st.wDay) -
                          win32::calendar::DaysFromCivil(st.wYear, 1, 1)) + 1;
}

double COleDateTime::Linear() const { return OleDateToLinear(m_dt); }

BOOL COleDateTime::ParseDateTime(LPCWSTR lpszDate, DWORD dwFlags, LCID lcid) {
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_BSTR;
  src.bstrVal = SysAllocString(lpszDate ? lpszDate : u"");
  const HRESULT hr = VariantChangeTypeEx(&dst, &src, lcid, static_cast<USHORT>(dwFlags), VT_DATE);
  // Released before the result is examined, so success and failure both free the source string.
  VariantClear(&src);
  // The order matters: dst.date holds a date only if the conversion succeeded.
  if (hr < 0 || !OleDateInRange(dst.date)) {
    VariantClear(&dst);
    m_dt = 0;
    m_status = invalid;
    return FALSE;
  }
  m_dt = dst.date;
  m_status = valid;
  return TRUE;
}

CString COleDateTime::Format(DWORD dwFlags, LCID lcid) const {
  if (m_status == null) return CString();
  if (m_status != valid) return CString(kOleInvalidText);
  VARIANT src, dst;
  VariantInit(&src);
  VariantInit(&dst);
  src.vt = VT_DATE;
  src.date = m_dt;
  if (VariantChangeTypeEx(&dst, &src, lcid, static_cast<USHORT>(dwFlags), VT_BSTR) < 0) return CString(kOleInvalidText);
  // The text is copied out before VariantClear frees the BSTR it comes from.
  CString text(dst.bstrVal, static_cast<int>(SysStringLen(dst.bstrVal)));
  VariantClear(&dst);
  return text;
}

CString COleDateTime::Format(LPCWSTR lpszFormat) const {
  if (m_status == null) return CString();
  SYSTEMTIME st{};
  if (!GetAsSystemTime(st)) return CString(kOleInvalidText);
  TIME_ZONE_INFORMATION tzi{};
  const DWORD zone = GetTimeZoneInformation(&tzi);
  const bool daylight = zone == TIME_ZONE_ID_DAYLIGHT;
  return CString(afx_internal::FormatTimeCodes(lpszFormat, st, daylight ? tzi.DaylightName : tzi.StandardName,
                                               tzi.Bias + (daylight ? tzi.DaylightBias : tzi.StandardBias)));
}

CString COleDateTime::Format(UINT nFormatID) const {
  CString format;
  // An identifier with no string is treated as a caller's mistake and throws, unlike a null or
  // invalid date, which yields text.
  if (!format.LoadString(nFormatID)) AfxThrowInvalidArgException();
  return Format(format.GetString());
}

COleDateTime COleDateTime::operator+(const COleDateTimeSpan& span) const {
  COleDateTime result;
  if (m_status == invalid || span.m_status == COleDateTimeSpan::invalid) {
    result.m_status = invalid;
    return result;
  }
  if (m_status == null || span.m_status == COleDateTimeSpan::null) {
    result.m_status = null;
    return result;
  }
  // Added on the linear scale so that times before day zero come out right: -1.25 plus 0.5 is
  // -0.75 + 0.5 = -0.25, stored as -1.75, or 18:00 on the same day. The constructor checks the
  // range again, so the sum may be invalid.
  result = COleDateTime(OleDateFromLinear(Linear() + span.m_span));
  return result;
}

COleDateTimeSpan COleDateTime::operator-(const COleDateTime& date) const {
  // Both dates are made linear first, so the difference is true elapsed days even across day zero.
  // The status tests below then decide whether it counts.
  COleDateTimeSpan span(Linear() - date.Linear());
  if (m_status == invalid || date.m_status == invalid) {
    span.m_status = COleDateTimeSpan::invalid;
  } else if (m_status == null || date.m_status == null) {
    span.m_status = COleDateTimeSpan::null;
  }
  return span;
}
