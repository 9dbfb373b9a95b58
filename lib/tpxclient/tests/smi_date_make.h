// Builds the SMI date of a test case: century and year split, the last byte being the mark or
// the zone, as the record under test reads it.
#pragma once

#include <cstdint>

#include "tpxclient/smi_date.h"

namespace tpx_test {

inline SmiDate Date(int year, int month, int day, int h = 0, int m = 0, int s = 0, int last = 0) {
  return SmiDate{std::int8_t(year / 100), std::int8_t(year % 100), std::int8_t(month),
                 std::int8_t(day),        std::int8_t(h),          std::int8_t(m),
                 std::int8_t(s),          std::int8_t(last)};
}

}  // namespace tpx_test
