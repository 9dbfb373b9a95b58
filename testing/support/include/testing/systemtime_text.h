// Building a SYSTEMTIME from the y m d h mi fields of a zoneinfo_reference row, and showing one as
// "YYYY-MM-DD hh:mm", for the time-zone tests that compare against those rows.
#pragma once

#include <cstdio>
#include <string>

#include "win32/types.h"

namespace testing_support {

inline SYSTEMTIME Make(const int (&f)[5]) {
  SYSTEMTIME st{};
  st.wYear = WORD(f[0]);
  st.wMonth = WORD(f[1]);
  st.wDay = WORD(f[2]);
  st.wHour = WORD(f[3]);
  st.wMinute = WORD(f[4]);
  return st;
}

inline std::string Text(const SYSTEMTIME& st) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", st.wYear, st.wMonth, st.wDay,
                st.wHour, st.wMinute);
  return buf;
}

}  // namespace testing_support
