// Automation dates: COleDateTime (a DATE: days since 1899-12-30, the fraction the time of day,
// with a status of valid, invalid or null) and COleDateTimeSpan (a difference in days). The DATE
// conversions are the platform's (SystemTimeToVariantTime/VariantTimeToSystemTime), so both
// agree to the second.
#pragma once

#include <ctime>

#include "afx.h"
#include "com/oleauto.h"

class COleDateTimeSpan {
 public:
  enum DateTimeSpanStatus { valid = 0, invalid = 1, null = 2 };

  COleDateTimeSpan() = default;
  COleDateTimeSpan(double dblSpanSrc) : m_span(dblSpanSrc) {}  // NOLINT(google-explicit-constructor)
  COleDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) { SetDateTimeSpan(lDays, nHours, nMins, nSecs); }
  void SetDateTimeSpan(LONG lDays, int nHours, int nMins, int nSecs) {
    m_span = lDays + ((nHours * 60.0 + nMins) * 60.0 + nSecs) / 86400.0;
    m_status = valid;
  }

  DateTimeSpanStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeSpanStatus status) { m_status = status; }
  double GetTotalDays() const { return m_span; }
  double GetTotalHours() const { return m_span * 24; }
  double GetTotalMinutes() const { return m_span * 24 * 60; }
  double GetTotalSeconds() const { return m_span * 24 * 60 * 60; }
  // Parts of the span rounded to the second; negative spans give negative parts.
  LONG GetDays() const { return static_cast<LONG>(RoundedSeconds() / 86400); }
  LONG GetHours() const { return static_cast<LONG>(RoundedSeconds() % 86400 / 3600); }
  LONG GetMinutes() const { return static_cast<LONG>(RoundedSeconds() % 3600 / 60); }
  LONG GetSeconds() const { return static_cast<LONG>(RoundedSeconds() % 60); }
  // %D days, %H hours, %M minutes, %S seconds, %% percent; empty unless valid.
  CString Format(LPCWSTR pFormat) const;
  operator double() const { return m_span; }  // NOLINT(google-explicit-constructor)

  COleDateTimeSpan operator+(const COleDateTimeSpan& s) const { return Combine(m_span + s.m_span, s); }
  COleDateTimeSpan operator-(const COleDateTimeSpan& s) const { return Combine(m_span - s.m_span, s); }
  COleDateTimeSpan& operator+=(const COleDateTimeSpan& s) { return *this = *this + s; }
  COleDateTimeSpan& operator-=(const COleDateTimeSpan& s) { return *this = *this - s; }
  COleDateTimeSpan operator-() const { return Combine(-m_span, *this); }
  bool operator==(const COleDateTimeSpan& s) const { return m_status == s.m_status && m_span == s.m_span; }
  bool operator<(const COleDateTimeSpan& s) const { return m_span < s.m_span; }
  bool operator>(const COleDateTimeSpan& s) const { return m_span > s.m_span; }
  bool operator<=(const COleDateTimeSpan& s) const { return m_span <= s.m_span; }
  bool operator>=(const COleDateTimeSpan& s) const { return m_span >= s.m_span; }

  double m_span = 0;
  DateTimeSpanStatus m_status = valid;

 private:
  long long RoundedSeconds() const;
  COleDateTimeSpan Combine(double span, const COleDateTimeSpan& other) const;
};

class COleDateTime {
 public:
  enum DateTimeStatus { error = -1, valid = 0, invalid = 1, null = 2 };

  // The local time now, from the platform's (replaceable) wall clock.
  static COleDateTime GetCurrentTime();

  COleDateTime() = default;
  COleDateTime(DATE dtSrc);                     // NOLINT(google-explicit-constructor); out of range: invalid
  explicit COleDateTime(std::time_t timeSrc);   // as local time
  COleDateTime(const SYSTEMTIME& systimeSrc);   // NOLINT(google-explicit-constructor)
  COleDateTime(const FILETIME& filetimeSrc);    // NOLINT(google-explicit-constructor); UTC, shown as local time
  COleDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec) {
    SetDateTime(nYear, nMonth, nDay, nHour, nMin, nSec);
  }

  DateTimeStatus GetStatus() const { return m_status; }
  void SetStatus(DateTimeStatus status) { m_status = status; }
  BOOL GetAsSystemTime(SYSTEMTIME& sysTime) const;
  // Fields of a valid date (-1 otherwise); GetDayOfWeek counts from 1 = Sunday.
  int GetYear() const { return Field(&SYSTEMTIME::wYear); }
  int GetMonth() const { return Field(&SYSTEMTIME::wMonth); }
  int GetDay() const { return Field(&SYSTEMTIME::wDay); }
  int GetHour() const { return Field(&SYSTEMTIME::wHour); }
  int GetMinute() const { return Field(&SYSTEMTIME::wMinute); }
  int GetSecond() const { return Field(&SYSTEMTIME::wSecond); }
  int GetDayOfWeek() const;
  int GetDayOfYear() const;

  // 0 on success; 1 (and status invalid) for fields the calendar does not have.
  int SetDateTime(int nYear, int nMonth, int nDay, int nHour, int nMin, int nSec);
  int SetDate(int nYear, int nMonth, int nDay) { return SetDateTime(nYear, nMonth, nDay, 0, 0, 0); }
  int SetTime(int nHour, int nMin, int nSec) { return SetDateTime(1899, 12, 30, nHour, nMin, nSec); }

  // Reads a date and/or time as the automation conversion does (dwFlags and lcid as for
  // VariantChangeTypeEx); FALSE, status invalid and the value 0 when the text is not one.
  BOOL ParseDateTime(LPCWSTR lpszDate, DWORD dwFlags = 0, LCID lcid = 0x0400);
  // The automation conversion's text ("M/D/YYYY h:mm:ss AM", parts left out when zero); empty
  // when null, "Invalid DateTime" when invalid.
  CString Format(DWORD dwFlags = 0, LCID lcid = 0x0400) const;
  // The runtime's strftime codes, as CTime::Format.
  CString Format(LPCWSTR lpszFormat) const;
  CString Format(UINT nFormatID) const;

  operator DATE() const { return m_dt; }  // NOLINT(google-explicit-constructor)
  COleDateTime operator+(const COleDateTimeSpan& span) const;
  COleDateTime operator-(const COleDateTimeSpan& span) const { return *this + (-span); }
  COleDateTime& operator+=(const COleDateTimeSpan& span) { return *this = *this + span; }
  COleDateTime& operator-=(const COleDateTimeSpan& span) { return *this = *this - span; }
  COleDateTimeSpan operator-(const COleDateTime& date) const;
  // Order by time (a DATE below zero counts its fraction forwards, so it is compared as a time).
  bool operator==(const COleDateTime& d) const { return m_status == d.m_status && m_dt == d.m_dt; }
  bool operator<(const COleDateTime& d) const { return Linear() < d.Linear(); }
  bool operator>(const COleDateTime& d) const { return Linear() > d.Linear(); }
  bool operator<=(const COleDateTime& d) const { return Linear() <= d.Linear(); }
  bool operator>=(const COleDateTime& d) const { return Linear() >= d.Linear(); }

  DATE m_dt = 0;
  DateTimeStatus m_status = valid;

 private:
  int Field(WORD SYSTEMTIME::*field) const;
  double Linear() const;
  void SetFromSystemTime(const SYSTEMTIME& st);
};
