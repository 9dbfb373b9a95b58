/*
 * Turns times into short display text relative to today, and converts between CTime, SmiDate and
 * OLE dates. FormatRelativeDate chooses the wording from the distance between two local midnights,
 * and FormatDateText puts the same text into a caller's buffer. The converters pass through
 * SYSTEMTIME, except SmiDateToTime, which reads the record's fields directly and repairs them in
 * place.
 */
#include "uicommon/date_text.h"

#include <string>

#include "tpxclient/smi_date.h"
#include "uicommon/text_utils.h"
#include "win32/datefmt.h"
#include "win32/locale.h"
#include "win32/wallclock.h"

namespace {

constexpr int kDateFirstValidYear = 1990;
constexpr int kDateLastValidYear = 2099;

// Days since 1970-01-01 of a civil date.
long long DateDayNumber(int y, int m, int d) {
  // January and February count as months of the year before, so the leap day falls at the end of
  // the counted year.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 -
  // 719468 gives 0.
  return era * 146097 + doe - 719468;
}

std::u16string DatePicture(const SYSTEMTIME& st, DWORD flags, LPCWSTR picture) {
  WCHAR buffer[128];
  const int n = GetDateFormatW(GetThreadLocale(), flags, &st, picture, buffer, 128);
  // The returned length includes the terminator, hence n - 1; 0 means failure and gives an empty
  // text.
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : std::u16string();
}

std::u16string DateTimeText(const SYSTEMTIME& st) {
  WCHAR buffer[64];
  const int n = GetTimeFormatW(GetThreadLocale(), TIME_NOSECONDS, &st, nullptr, buffer, 64);
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : std::u16string();
}

std::u16string DateString(UINT id, const char16_t* fallback) {
  CString s;
  if (!s.LoadString(id) || s.IsEmpty()) return fallback;
  return s.Str();
}

}  // namespace

void FormatRelativeDate(const CTime& time, CString& text, int mode) {
  if (win32::WallClockTime() == static_cast<std::time_t>(-1)) {
    text = u"Wrong current system-time";
    return;
  }
  SYSTEMTIME when{}, today{};
  if (!time.GetAsSystemTime(when)) AfxThrowInvalidArgException();
  const CTime now = CTime::GetCurrentTime();
  if (!now.GetAsSystemTime(today)) {
    text = u"Wrong current system-time";
    return;
  }
  // Positive for a day in the past, negative for one in the future.
  const long long days = DateDayNumber(today.wYear, today.wMonth, today.wDay) -
                         DateDayNumber(when.wYear, when.wMonth, when.wDay);
  // The distance between the two midnights in hours: 23 or 25 across a daylight-saving change.
  long long hours = days * 24;
  // If a midnight cannot be built as a CTime, hours keeps the plain value of days * 24.
  try {
    const CTime a(today.wYear, today.wMonth, today.wDay, 0, 0, 0);
    const CTime b(when.wYear, when.wMonth, when.wDay, 0, 0, 0);
    hours = (a - b).GetTotalSeconds() / 3600;
  } catch (CException* e) {
    e->Delete();
  }
  const std::u16string clock = DateTimeText(when);
  std::u16string out;
  if (mode == 1 || mode == 2) {
    // Up to six days away a weekday name is unambiguous; at seven it would be the same as today's,
    // so the date is shown.
    if (days > 6 || days < -6) {
      out = DatePicture(when, DATE_SHORTDATE, nullptr) + u", " + clock;
    } else if (hours <= 22 && hours >= -22) {
      out = clock;
    } else if (hours <= 25 && hours >= -25) {
      // 23 to 25 hours is the neighbouring day. Mode 1 names it in words, mode 2 uses the short
      // weekday.
      if (mode == 1)
        out = (hours > 0 ? DateString(IDS_DATE_YESTERDAY, u"Yesterday") : DateString(IDS_DATE_TOMORROW, u"Tomorrow")) +
              u", " + clock;
      else
        out = DatePicture(when, 0, u"ddd ") + clock;
    } else {
      out = DatePicture(when, 0, mode == 1 ? u"dddd, " : u"ddd ") + clock;
    }
  } else {
    out = DatePicture(when, DATE_SHORTDATE, nullptr) + u", " + clock;
  }
  text = CString(out);
}

void FormatDateText(const CTime& time, LPTSTR buffer, int size, int mode) {
  CString text;
  FormatRelativeDate(time, text, mode);
  if (size > 0) StrCopyTrunc(buffer, text.GetString(), static_cast<std::size_t>(size));
}

std::int64_t TimeToSmiDate(const CTime& time, SmiDate* record) {
  if (!record) return -1;
  SYSTEMTIME st{};
  if (!time.GetAsSystemTime(st)) {
    *record = SmiDate{0, 0, 0, 0, -1, -1, -1, 0};  // 255 in each time byte
    return -1;
  }
  SmiDateFromSystemTime(st, *record, 0);
  return time.GetTime();
}

BOOL SmiDateToTime(CTime& time, SmiDate* record) {
  if (!record) return FALSE;
  int year = record->century * 100 + record->year;
  // The replacement year is written back into the record too, so the caller sees what was used:
  // 2024 is stored as century 20 and year 24.
  if (year < kDateFirstValidYear || year > kDateLastValidYear) {
    year = CTime::GetCurrentTime().GetYear();
    record->century = static_cast<std::int8_t>(year / 100);
    record->year = static_cast<std::int8_t>(year % 100);
  }
  if (record->month < 1 || record->month > 12) record->month = 1;
  if (record->day < 1 || record->day > 31) record->day = 1;
  // The -1 leaves it to the runtime to decide whether daylight saving applies.
  time = CTime(year, record->month, record->day, record->hour, record->minute, record->second, -1);
  return TRUE;
}

bool SmiDateToOleDate(const SmiDate& record, DATE& date) {
  SYSTEMTIME st{};
  SmiDateToSystemTime(record, st);
  // A negative field wraps to a large WORD, which the conversion refuses.
  DATE value = 0;
  // Converted into a local value first, so date keeps its old content on failure.
  if (!SystemTimeToVariantTime(&st, &value)) return false;
  date = value;
  return true;
}

bool OleDateToSmiDate(DATE date, SmiDate& record) {
  SYSTEMTIME st{};
  if (!VariantTimeToSystemTime(date, &st)) return false;
  SmiDateFromSystemTime(st, record, 0);
  return true;
}
