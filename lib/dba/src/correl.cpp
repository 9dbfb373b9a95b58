/*
 * Turns directory records, the read, write and delete requests and the result files into bytes and
 * back, and describes how the key of each index is laid out. CorrelKeyParts is the one source for
 * key layouts: key length, field offsets and a record's own key are all derived from it, so they
 * cannot drift apart. Each Encode has a reader that expects the same offsets, and both sides must
 * change together. The readers check marker and lengths before they touch the content and report
 * failure by an empty optional or false. Nothing here keeps state between calls.
 */
#include "dba/correl.h"

#include <cstring>

#include "tpxclient/wire.h"

namespace dba {

namespace {

namespace wire = tpx::wire;

// Copies the full field width, including whatever follows the terminator, and does not add a
// terminator.
void CorrelPutText(std::uint8_t* out, const char* field, std::size_t size) {
  std::memcpy(out, field, size);
}

// kUpdate and kId are 4-byte numbers, the other kinds fixed-width texts.
struct CorrelKeyPart {
  enum Kind { kDomain, kClassName, kClassValue, kKeyName, kKeyValue, kUpdate, kId } kind;
};

// The fields of each index key, in order.
std::vector<CorrelKeyPart::Kind> CorrelKeyParts(std::uint16_t index) {
  using K = CorrelKeyPart;
  // The order matters: a search matches a number of leading key bytes, so only leading fields can
  // narrow it. An unknown index has no fields, hence key length 0.
  switch (index) {
    case kIndexId: return {K::kId};
    case kIndexObject: return {K::kDomain, K::kClassName, K::kClassValue, K::kKeyName};
    case kIndexKeyValue: return {K::kDomain, K::kClassName, K::kKeyName, K::kKeyValue, K::kClassValue};
    case kIndexKeyObject: return {K::kDomain, K::kClassName, K::kKeyName, K::kClassValue};
    case kIndexUpdate: return {K::kUpdate};
    case kIndexDomainUpdate: return {K::kDomain, K::kUpdate};
    case kIndexValueObject: return {K::kDomain, K::kClassName, K::kKeyValue, K::kClassValue, K::kKeyName};
    default: return {};
  }
}

// The numeric kinds fall to the default of 4 bytes, and so would a new text kind without a case of
// its own.
std::size_t CorrelPartWidth(CorrelKeyPart::Kind kind) {
  switch (kind) {
    case CorrelKeyPart::kDomain: return kDomainSize;
    case CorrelKeyPart::kClassName: return kClassNameSize;
    case CorrelKeyPart::kClassValue: return kClassValueSize;
    case CorrelKeyPart::kKeyName: return kKeyNameSize;
    case CorrelKeyPart::kKeyValue: return kValueSize;
    default: return 4;
  }
}

}  // namespace

// `out` needs room for kCorrelSize bytes. The reserved bytes are carried along, so a record read
// and written back keeps them.
void CorrelToBytes(const T_CORREL& r, std::uint8_t* out) {
  using namespace correl_offset;
  wire::PutU32(out + kId, r.a_id);
  wire::PutU32(out + kUpdate, r.update);
  wire::PutU16(out + kFlags, r.flags);
  wire::PutU16(out + kSrv, r.srv);
  std::memcpy(out + kReserved1, r.reserved1, sizeof r.reserved1);
  CorrelPutText(out + kDomain, r.domain, kDomainSize);
  CorrelPutText(out + kClassName, r.classname, kClassNameSize);
  CorrelPutText(out + kClassValue, r.classvalue, kClassValueSize);
  CorrelPutText(out + kKeyName, r.keyname, kKeyNameSize);
  CorrelPutText(out + kKeyValue, r.keyvalue, kValueSize);
  std::memcpy(out + kReserved2, r.reserved2, sizeof r.reserved2);
}

// The caller guarantees kCorrelSize readable bytes. Texts are taken as they come and may lack a
// terminator; CorrelFieldsTerminated tells.
T_CORREL CorrelFromBytes(const std::uint8_t* p) {
  using namespace correl_offset;
  T_CORREL r;
  r.a_id = wire::GetU32(p + kId);
  r.update = wire::GetU32(p + kUpdate);
  r.flags = wire::GetU16(p + kFlags);
  r.srv = wire::GetU16(p + kSrv);
  std::memcpy(r.reserved1, p + kReserved1, sizeof r.reserved1);
  std::memcpy(r.domain, p + kDomain, kDomainSize);
  std::memcpy(r.classname, p + kClassName, kClassNameSize);
  std::memcpy(r.classvalue, p + kClassValue, kClassValueSize);
  std::memcpy(r.keyname, p + kKeyName, kKeyNameSize);
  std::memcpy(r.keyvalue, p + kKeyValue, kValueSize);
  std::memcpy(r.reserved2, p + kReserved2, sizeof r.reserved2);
  return r;
}

// Looks for a zero within each field's width, so it can judge a record before anything treats the
// fields as C strings.
bool CorrelFieldsTerminated(const T_CORREL& r) {
  return memchr(r.domain, 0, kDomainSize) && memchr(r.classname, 0, kClassNameSize) &&
         memchr(r.classvalue, 0, kClassValueSize) && memchr(r.keyname, 0, kKeyNameSize) &&
         memchr(r.keyvalue, 0, kValueSize);
}

// The object index, for example, takes 64 + 16 + 64 + 16 = 160 bytes.
std::size_t IndexKeyLength(std::uint16_t index) {
  std::size_t n = 0;
  for (auto kind : CorrelKeyParts(index)) n += CorrelPartWidth(kind);
  return n;
}

// Adds up the widths to get each field's offset: for the domain and update index the domain lies
// at 0 and the number at 64. Fields the index lacks keep their initial value in KeyField.
KeyField IndexKeyFields(std::uint16_t index) {
  KeyField f;
  int at = 0;
  for (auto kind : CorrelKeyParts(index)) {
    switch (kind) {
      case CorrelKeyPart::kDomain: f.domain = at; break;
      case CorrelKeyPart::kClassName: f.classname = at; break;
      case CorrelKeyPart::kClassValue: f.classvalue = at; break;
      case CorrelKeyPart::kKeyName: f.keyname = at; break;
      case CorrelKeyPart::kKeyValue: f.keyvalue = at; break;
      // Id and update number share one member, as no index has both.
      default: f.number = at; break;
    }
    at += static_cast<int>(CorrelPartWidth(kind));
  }
  return f;
}

// Builds the key under which the record stands in the index. CursorCore::Fetch continues its walk
// from these bytes, so they must agree with IndexKeyFields.
std::vector<std::uint8_t> RecordKey(std::uint16_t index, const T_CORREL& r) {
  std::vector<std::uint8_t> key(IndexKeyLength(index));
  std::uint8_t* p = key.data();
  for (auto kind : CorrelKeyParts(index)) {
    switch (kind) {
      case CorrelKeyPart::kDomain: CorrelPutText(p, r.domain, kDomainSize); break;
      case CorrelKeyPart::kClassName: CorrelPutText(p, r.classname, kClassNameSize); break;
      case CorrelKeyPart::kClassValue: CorrelPutText(p, r.classvalue, kClassValueSize); break;
      case CorrelKeyPart::kKeyName: CorrelPutText(p, r.keyname, kKeyNameSize); break;
      case CorrelKeyPart::kKeyValue: CorrelPutText(p, r.keyvalue, kValueSize); break;
      case CorrelKeyPart::kUpdate: wire::PutU32(p, r.update); break;
      case CorrelKeyPart::kId: wire::PutU32(p, r.a_id); break;
    }
    p += CorrelPartWidth(kind);
  }
  return key;
}

// Ten 16-bit words, then the key. Word i lies at byte 2 * i, so the key length, word 3, is read
// back from byte 6.
std::vector<std::uint8_t> ReadRequest::Encode() const {
  std::vector<std::uint8_t> out(kReadRequestHead + key.size());
  std::uint8_t* p = out.data();
  const std::uint16_t words[10] = {kRequestMarker, database,   index, static_cast<std::uint16_t>(key.size()),
                                   record_length,  mask,       max_count, match_length,
                                   flags,          direction};
  for (int i = 0; i < 10; ++i) wire::PutU16(p + 2 * i, words[i]);
  // An empty vector may have a null data pointer, which memcpy must not get even for zero bytes.
  if (!key.empty()) std::memcpy(p + kReadRequestHead, key.data(), key.size());
  return out;
}

std::optional<ReadRequest> ReadRequest::Decode(const std::uint8_t* p, std::size_t length) {
  // The length test stands before the marker test, so a short buffer is not read beyond its end.
  if (!p || length < kReadRequestHead || wire::GetU16(p) != kRequestMarker) return std::nullopt;
  const std::size_t key_length = wire::GetU16(p + 6);
  // The subtraction cannot wrap, since the length was checked above. Bytes behind the key are
  // ignored.
  if (key_length > length - kReadRequestHead) return std::nullopt;
  ReadRequest r;
  r.database = wire::GetU16(p + 2);
  r.index = wire::GetU16(p + 4);
  r.record_length = wire::GetU16(p + 8);
  r.mask = wire::GetU16(p + 10);
  r.max_count = wire::GetU16(p + 12);
  r.match_length = wire::GetU16(p + 14);
  r.flags = wire::GetU16(p + 16);
  r.direction = wire::GetU16(p + 18);
  r.key.assign(p + kReadRequestHead, p + kReadRequestHead + key_length);
  return r;
}

// Six words fill bytes 0 to 11, the id of the record to write follows at 12 and the record itself
// at 16. The 4 is the size of that id as index key.
std::vector<std::uint8_t> WriteRequest::Encode() const {
  std::vector<std::uint8_t> out(kWriteRequestSize);
  std::uint8_t* p = out.data();
  const std::uint16_t words[6] = {kRequestMarker, kDirectoryDatabase, kIndexId, 4,
                                  static_cast<std::uint16_t>(kCorrelSize), 0};
  for (int i = 0; i < 6; ++i) wire::PutU16(p + 2 * i, words[i]);
  wire::PutU32(p + 12, a_id);
  CorrelToBytes(record, p + 16);
  return out;
}

// A different key or record size is refused, because the fixed offsets 12 and 16 would then read
// the wrong bytes.
std::optional<WriteRequest> WriteRequest::Decode(const std::uint8_t* p, std::size_t length) {
  if (!p || length < kWriteRequestSize || wire::GetU16(p) != kRequestMarker ||
      wire::GetU16(p + 6) != 4 || wire::GetU16(p + 8) != kCorrelSize)
    return std::nullopt;
  WriteRequest w;
  w.a_id = wire::GetU32(p + 12);
  w.record = CorrelFromBytes(p + 16);
  return w;
}

// Eight words, then 4 bytes for each id. The count is a 16-bit word, so one request can name at
// most 65535 records.
std::vector<std::uint8_t> DeleteRequest::Encode() const {
  std::vector<std::uint8_t> out(kDeleteRequestHead + 4 * ids.size());
  std::uint8_t* p = out.data();
  const std::uint16_t words[8] = {kRequestMarker, kDirectoryDatabase, kIndexId, 4,
                                  static_cast<std::uint16_t>(kCorrelSize), mask,
                                  static_cast<std::uint16_t>(ids.size()), 0};
  for (int i = 0; i < 8; ++i) wire::PutU16(p + 2 * i, words[i]);
  for (std::size_t i = 0; i < ids.size(); ++i) wire::PutU32(p + kDeleteRequestHead + 4 * i, ids[i]);
  return out;
}

std::optional<DeleteRequest> DeleteRequest::Decode(const std::uint8_t* p, std::size_t length) {
  if (!p || length < kDeleteRequestHead || wire::GetU16(p) != kRequestMarker || wire::GetU16(p + 6) != 4)
    return std::nullopt;
  const std::size_t n = wire::GetU16(p + 12);
  // Dividing the remaining bytes counts whole ids only: 10 bytes hold 2 ids, so an announced 3 is
  // refused.
  if (n > (length - kDeleteRequestHead) / 4) return std::nullopt;
  DeleteRequest d;
  d.mask = wire::GetU16(p + 10);
  for (std::size_t i = 0; i < n; ++i) d.ids.push_back(wire::GetU32(p + kDeleteRequestHead + 4 * i));
  return d;
}

// A file head, then for each record a small head and the record. Head bytes that are not set stay
// zero from the fill. The count has 16 bits, which limits a file to 65535 records.
std::string EncodeResultFile(std::uint16_t database, const std::vector<T_CORREL>& records,
                             std::uint32_t lowest_update) {
  std::string out(kResultFileHead + records.size() * (kResultRecordHead + kCorrelSize), '\0');
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  wire::PutU16(p, kResultFileMarker);
  wire::PutU16(p + 2, database);
  wire::PutU16(p + 4, static_cast<std::uint16_t>(records.size()));
  wire::PutU32(p + 8, lowest_update);
  p += kResultFileHead;
  for (const T_CORREL& r : records) {
    wire::PutU16(p, kResultRecordMarker);
    wire::PutU16(p + 2, database);
    wire::PutU16(p + 4, static_cast<std::uint16_t>(kCorrelSize));
    CorrelToBytes(r, p + kResultRecordHead);
    p += kResultRecordHead + kCorrelSize;
  }
  return out;
}

// Fills `records` in file order and stops at the first damaged one. `count` grows with each
// converted record, so even after false it says how many are usable.
bool ReadResultFile(const std::uint8_t* bytes, std::size_t length, T_CORREL* records,
                    std::size_t capacity, std::size_t* count) {
  if (count) *count = 0;
  if (!bytes || length < kResultFileHead || wire::GetU16(bytes) != kResultFileMarker) return false;
  const std::size_t announced = wire::GetU16(bytes + 4);
  // More records than room is not an error: 5 announced with a capacity of 3 gives 3 records and
  // true.
  const std::size_t wanted = announced < capacity ? announced : capacity;
  std::size_t at = kResultFileHead;
  for (std::size_t i = 0; i < wanted; ++i) {
    // `at` advances only over bytes already checked, so the difference cannot wrap.
    if (length - at < kResultRecordHead + kCorrelSize) return false;
    // The size in the record head must be ours, otherwise the next record would be looked for at
    // the wrong place.
    if (wire::GetU16(bytes + at) != kResultRecordMarker || wire::GetU16(bytes + at + 4) != kCorrelSize)
      return false;
    records[i] = CorrelFromBytes(bytes + at + kResultRecordHead);
    at += kResultRecordHead + kCorrelSize;
    if (count) *count = i + 1;
  }
  return true;
}

}  // namespace dba
