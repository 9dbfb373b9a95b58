// Absolute times (CTime: seconds since 1970-01-01 UTC, read as local time in the process's time
// zone) and their differences (CTimeSpan). The current time comes from the platform's wall clock,
// which tests replace. Included by afx.h.
#pragma once

#include <cstdint>
#include <ctime>

#include "afxstr.h"
#include "win32/types.h"

class CTimeSpan {
 public:
  CTimeSpan() = default;
  CTimeSpan(std::int64_t seconds) : m_timeSpan(seconds) {}  // NOLINT(google-explicit-constructor)
  CTimeSpan(LONG lDays, int nHours, int nMins, int nSecs)
      : m_timeSpan(((std::int64_t(lDays) * 24 + nHours) * 60 + nMins) * 60 + nSecs) {}

  std::int64_t GetTimeSpan() const { return m_timeSpan; }
  LONGLONG GetDays() const { return m_timeSpan / 86400; }
  LONGLONG GetTotalHours() const { return m_timeSpan / 3600; }
  LONG GetHours() const { return static_cast<LONG>(GetTotalHours() - GetDays() * 24); }
  LONGLONG GetTotalMinutes() const { return m_timeSpan / 60; }
  LONG GetMinutes() const { return static_cast<LONG>(GetTotalMinutes() - GetTotalHours() * 60); }
  LONGLONG GetTotalSeconds() const { return m_timeSpan; }
  LONG GetSeconds() const { return static_cast<LONG>(GetTotalSeconds() - GetTotalMinutes() * 60); }

  // %D days, %H hours, %M minutes, %S seconds, %% a percent sign.
  CString Format(LPCWSTR pFormat) const;

  CTimeSpan operator+(CTimeSpan span) const { return CTimeSpan(m_timeSpan + span.m_timeSpan); }
  CTimeSpan operator-(CTimeSpan span) const { return CTimeSpan(m_timeSpan - span.m_timeSpan); }
  CTimeSpan& operator+=(CTimeSpan span) {
    m_timeSpan += span.m_timeSpan;
    return *this;
  }
  CTimeSpan& operator-=(CTimeSpan span) {
    m_timeSpan -= span.m_timeSpan;
    return *this;
  }
  friend auto operator<=>(const CTimeSpan&, const CTimeSpan&) = default;

 private:
  std::int64_t m_timeSpan = 0;
};

class CTime {
 public:
  CTime() = default;
  CTime(std::int64_t time) : m_time(time) {}  // NOLINT(google-explicit-constructor)
  // Local date and time in the process's zone. A day past the month's end rolls into the next
  // month, as the runtime's mktime does; fields outside their ranges (month 13, hour 24) and
  // years before 1970 throw CInvalidArgException. nDST is accepted for compatibility: a local
  // time in the skipped or repeated hour is read as daylight time.
  CTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec, int nDST = -1);
  explicit CTime(const SYSTEMTIME& st, int nDST = -1);  // local time
  explicit CTime(const FILETIME& ft, int nDST = -1);    // UTC

  static CTime GetCurrentTime();
  static BOOL IsValidFILETIME(const FILETIME& ft);

  std::int64_t GetTime() const { return m_time; }
  // Local fields; GetDayOfWeek counts from 1 = Sunday.
  int GetYear() const { return Local().wYear; }
  int GetMonth() const { return Local().wMonth; }
  int GetDay() const { return Local().wDay; }
  int GetHour() const { return Local().wHour; }
  int GetMinute() const { return Local().wMinute; }
  int GetSecond() const { return Local().wSecond; }
  int GetDayOfWeek() const { return Local().wDayOfWeek + 1; }
  BOOL GetAsSystemTime(SYSTEMTIME& st) const;  // local
  std::tm* GetLocalTm(std::tm* ptm) const;
  std::tm* GetGmtTm(std::tm* ptm) const;

  // The runtime's strftime codes (%a %A %b %B %c %C %d %D %e %F %h %H %I %j %m %M %n %p %r %R %S
  // %t %T %u %U %w %W %x %X %y %Y %z %Z %%, '#' for the long or unpadded form) in the "C"
  // locale. An unknown code throws CInvalidArgException.
  CString Format(LPCWSTR pFormat) const;
  CString FormatGmt(LPCWSTR pFormat) const;
  CString Format(UINT nFormatID) const;
  CString FormatGmt(UINT nFormatID) const;

  CTime operator+(CTimeSpan span) const { return CTime(m_time + span.GetTimeSpan()); }
  CTime operator-(CTimeSpan span) const { return CTime(m_time - span.GetTimeSpan()); }
  CTimeSpan operator-(CTime time) const { return CTimeSpan(m_time - time.m_time); }
  CTime& operator+=(CTimeSpan span) {
    m_time += span.GetTimeSpan();
    return *this;
  }
  CTime& operator-=(CTimeSpan span) {
    m_time -= span.GetTimeSpan();
    return *this;
  }
  friend auto operator<=>(const CTime&, const CTime&) = default;

 private:
  SYSTEMTIME Local() const;
  std::int64_t m_time = 0;
};
