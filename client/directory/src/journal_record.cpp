// Field access of the journal record copy.
#include "directory/journal_record.h"

#include <algorithm>
#include <cstring>

namespace directory {

JRNREC JRNREC::Ask() {
  JRNREC r;
  r.set_kind(kKindAsk);
  return r;
}

std::uint16_t JRNREC::u16(std::size_t offset) const {
  if (offset + 2 > kRecordSize) return 0;
  return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
std::uint32_t JRNREC::u32(std::size_t offset) const {
  if (offset + 4 > kRecordSize) return 0;
  return static_cast<std::uint32_t>(bytes[offset]) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<std::uint32_t>(bytes[offset + 2]) << 16) | (static_cast<std::uint32_t>(bytes[offset + 3]) << 24);
}
void JRNREC::set_u16(std::size_t offset, std::uint16_t v) {
  if (offset + 2 > kRecordSize) return;
  bytes[offset] = static_cast<std::uint8_t>(v);
  bytes[offset + 1] = static_cast<std::uint8_t>(v >> 8);
}
void JRNREC::set_u32(std::size_t offset, std::uint32_t v) {
  if (offset + 4 > kRecordSize) return;
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::string JRNREC::text(std::size_t offset, std::size_t size) const {
  if (offset >= kRecordSize) return {};
  size = std::min(size, kRecordSize - offset);
  const auto* p = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(p, strnlen(p, size));
}
void JRNREC::set_text(std::size_t offset, std::size_t size, const std::string& value) {
  if (offset >= kRecordSize || size == 0) return;
  size = std::min(size, kRecordSize - offset);
  std::memset(bytes.data() + offset, 0, size);
  std::memcpy(bytes.data() + offset, value.data(), std::min(value.size(), size - 1));
}
SmiDate JRNREC::date(std::size_t offset) const {
  SmiDate d{};
  if (offset + sizeof d <= kRecordSize) std::memcpy(&d, bytes.data() + offset, sizeof d);
  return d;
}

}  // namespace directory
