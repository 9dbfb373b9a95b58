// Date texts for lists and print headers, relative to today ("Yesterday, 14:05"), and conversion
// between a local time and the server's 7-byte date record. Texts come from the thread locale
// (short date, time without seconds, weekday names) and the program's string table (11031
// "Yesterday", 11088 "Tomorrow"); "now" is the platform's wall clock, which tests replace.
#pragma once

#include "afx.h"
#include "com/oleauto.h"
#include "foundation/smi_date.h"

inline constexpr UINT IDS_DATE_YESTERDAY = 11031;
inline constexpr UINT IDS_DATE_TOMORROW = 11088;

// mode 0: short date, ", ", time. Modes 1 and 2 within 6 days of today: today the time alone;
// yesterday or tomorrow "Yesterday, " / "Tomorrow, " and the time (mode 1) or the short weekday
// and the time (mode 2); other days the full weekday, ", " and the time (mode 1) or the short
// weekday, " " and the time (mode 2). Further away as mode 0. "Wrong current system-time" when
// the clock cannot be read; a time that cannot be broken down throws CInvalidArgException.
void FormatRelativeDate(const CTime& time, CString& text, int mode);
// The same into a buffer of size characters (cut to fit, always terminated).
void FormatDateText(const CTime& time, LPTSTR buffer, int size, int mode);

// The local time's fields into the record (its eighth byte 0); the time in seconds, or -1 (date
// fields 0, time fields 255) when the time cannot be broken down.
std::int64_t TimeToSmiDate(const CTime& time, SmiDate* record);
// The local time of the record. A year outside 1990..2099, a month outside 1..12 and a day
// outside 1..31 are replaced in the record by the current year, 1 and 1. An hour above 23, a
// minute or second above 59 throw CInvalidArgException (as does a date the calendar refuses).
BOOL SmiDateToTime(CTime& time, SmiDate* record);

// The record's fields (its eighth byte ignored) as an automation DATE, days since 1899-12-30 with
// the time of day as the fraction. False, and the output untouched, for fields that are no date
// and time of the years 100..9999.
bool SmiDateToOleDate(const SmiDate& record, DATE& date);
// The DATE, rounded to the nearest second, into the record (its eighth byte 0). False, and the
// record untouched, outside the years 100..9999 or for a value that is not a number.
bool OleDateToSmiDate(DATE date, SmiDate& record);
