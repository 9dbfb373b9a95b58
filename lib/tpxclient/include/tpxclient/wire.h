// Little-endian field access for the fixed binary records that travel between client programs,
// the service provider and the servers (SMI headers and objects, t_send, pipe frames).
// Every record is read and written field by field through these helpers, never as a struct.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "win32/byte_order.h"

namespace tpx::wire {

inline std::uint16_t GetU16(const std::uint8_t* p) { return win32::GetLe16(p); }
inline std::uint32_t GetU32(const std::uint8_t* p) { return win32::GetLe32(p); }
inline void PutU16(std::uint8_t* p, std::uint16_t v) { win32::PutLe16(p, v); }
inline void PutU32(std::uint8_t* p, std::uint32_t v) { win32::PutLe32(p, v); }

// Length of the text in a fixed field: up to the first zero byte, at most the field size.
inline std::size_t FieldTextLength(const std::uint8_t* field, std::size_t size) {
  const void* z = std::memchr(field, 0, size);
  return z ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(z) - field) : size;
}

// The text of a fixed field (not necessarily terminated when it fills the field).
inline std::string GetFieldText(const std::uint8_t* field, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(field), FieldTextLength(field, size));
}

// Writes a text into a fixed field the way strncpy does: at most size bytes, the rest zero.
// A text that fills the field is left without terminator.
inline void PutFieldText(std::uint8_t* field, std::size_t size, const char* text) {
  std::memset(field, 0, size);
  if (text == nullptr) return;
  std::size_t n = strnlen(text, size);
  std::memcpy(field, text, n);
}
inline void PutFieldText(std::uint8_t* field, std::size_t size, std::string_view text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), text.size() < size ? text.size() : size);
}

}  // namespace tpx::wire
