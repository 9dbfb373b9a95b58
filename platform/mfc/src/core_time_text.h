// Text of times and time spans from the runtime's strftime codes, shared by CTime and
// COleDateTime.
#pragma once

#include <string>

#include "win32/types.h"

namespace afx_internal {

// `st` holds the fields to print (wDayOfWeek must be set); `zoneName` is printed for %Z and
// `biasMinutes` (UTC = local + bias) for %z. An unknown code throws CInvalidArgException.
std::u16string FormatTimeCodes(const WCHAR* format, const SYSTEMTIME& st, const std::u16string& zoneName,
                               long biasMinutes);

// %D days, %H hours (0-23), %M minutes, %S seconds, %% percent; other text is copied.
std::u16string FormatSpanCodes(const WCHAR* format, long long days, int hours, int minutes, int seconds);

}  // namespace afx_internal
