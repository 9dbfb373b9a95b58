// Locale date and time texts (GetDateFormat/GetTimeFormat): pictures of d/M/y and h/H/m/s/t
// elements with quoted literals, or the short and long forms of a locale, with the names and
// pictures of the locale family (win32/locale.h), the user's overrides included.
#pragma once

#include <string>
#include <vector>

#include "win32/locale.h"
#include "win32/types.h"

// The count of characters written including the terminator; with cch 0 the count needed. 0 on
// failure: ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_FLAGS, ERROR_INVALID_PARAMETER (unknown
// locale, invalid date). A null date means the current local time. Narrow forms are in the ANSI
// code page.
int GetDateFormatW(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCWSTR format, LPWSTR out,
                   int cch);
int GetDateFormatA(LCID locale, DWORD flags, const SYSTEMTIME* date, LPCSTR format, LPSTR out,
                   int cch);
int GetTimeFormatW(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCWSTR format, LPWSTR out,
                   int cch);
int GetTimeFormatA(LCID locale, DWORD flags, const SYSTEMTIME* time, LPCSTR format, LPSTR out,
                   int cch);

namespace win32 {
// The pictures GetDateFormat/GetTimeFormat use for DATE_SHORTDATE, DATE_LONGDATE and times in a
// locale (as LOCALE_SSHORTDATE, LOCALE_SLONGDATE and LOCALE_STIMEFORMAT give them); false for an
// unknown locale. Controls that edit a date field by field need the picture, not the text.
// The texts stay valid on the calling thread until its next call.
struct LocaleDatePictures {
  const char16_t* shortDate;
  const char16_t* longDate;
  const char16_t* time;
};
bool GetLocaleDatePictures(LCID locale, LocaleDatePictures* out);

// A picture split into elements (a run of one of `letters`) and literal text (quotes removed;
// '' is one quote), as GetDateFormat/GetTimeFormat read it.
struct DatePictureToken {
  char16_t letter;  // 0 for literal text
  int count;
  std::u16string text;
};
std::vector<DatePictureToken> SplitDatePicture(const std::u16string& picture, const std::u16string& letters);
}  // namespace win32
