// Field access of the journal record copy.
#include "directory/journal_record.h"

#include <algorithm>
#include <cstring>

#include "tpxclient/wire.h"

namespace directory {

JRNREC JRNREC::Ask() {
  JRNREC r;
  r.set_kind(kKindAsk);
  return r;
}

std::uint16_t JRNREC::u16(std::size_t offset) const {
  // The whole field has to fit: a read at kRecordSize - 1 would run one byte past the record, so
  // it gives 0, the same as a stored 0.
  if (offset + 2 > kRecordSize) return 0;
  return tpx::wire::GetU16(bytes.data() + offset);
}
std::uint32_t JRNREC::u32(std::size_t offset) const {
  if (offset + 4 > kRecordSize) return 0;
  return tpx::wire::GetU32(bytes.data() + offset);
}
void JRNREC::set_u16(std::size_t offset, std::uint16_t v) {
  if (offset + 2 > kRecordSize) return;
  tpx::wire::PutU16(bytes.data() + offset, v);
}
void JRNREC::set_u32(std::size_t offset, std::uint32_t v) {
  if (offset + 4 > kRecordSize) return;
  tpx::wire::PutU32(bytes.data() + offset, v);
}
std::string JRNREC::text(std::size_t offset, std::size_t size) const {
  if (offset >= kRecordSize) return {};
  // A field reaching past the record is cut at its end, and strnlen ends the text at the first
  // zero byte or at that size.
  size = std::min(size, kRecordSize - offset);
  const auto* p = reinterpret_cast<const char*>(bytes.data() + offset);
  return std::string(p, strnlen(p, size));
}
void JRNREC::set_text(std::size_t offset, std::size_t size, const std::string& value) {
  if (offset >= kRecordSize || size == 0) return;
  size = std::min(size, kRecordSize - offset);
  std::memset(bytes.data() + offset, 0, size);
  // The last byte stays zero from the memset: a field of 8 keeps "ABCDEFG" of "ABCDEFGHIJ".
  std::memcpy(bytes.data() + offset, value.data(), std::min(value.size(), size - 1));
}
SmiDate JRNREC::date(std::size_t offset) const {
  SmiDate d{};
  // A date that doesn't fit is returned zeroed.
  if (offset + sizeof d <= kRecordSize) std::memcpy(&d, bytes.data() + offset, sizeof d);
  return d;
}

}  // namespace directory
