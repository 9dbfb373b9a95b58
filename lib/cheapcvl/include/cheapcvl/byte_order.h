// Little- and big-endian values in byte buffers, for binary records read and written field by
// field. The caller checks the bounds.
#pragma once

#include <cstdint>

// Builds integers from single bytes and splits them again by shifts, so the results depend on
// neither the host's byte order nor the pointer's alignment.
inline std::uint16_t cvl_GetLe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
inline std::uint32_t cvl_GetLe32(const std::uint8_t* p) {
  // Each byte is widened before its shift; left as a promoted 32-bit int, a top byte of 0x80 or
  // more would run into the sign bit.
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint16_t cvl_GetBe16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t cvl_GetBe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}
inline void cvl_PutLe16(std::uint8_t* p, std::uint16_t v) {
  // The cast keeps only the low 8 bits, so 0x1234 is stored as 0x34, 0x12.
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void cvl_PutLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}
