// The built-in table behind the time-zone catalog.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tpx::detail {

struct TimeZoneRow {
  const char* windows_key;
  const char* olson;
  std::uint32_t id;
};
inline constexpr std::size_t kTimeZoneRows = 338;
const std::array<TimeZoneRow, kTimeZoneRows>& TimeZoneRows();

}  // namespace tpx::detail
