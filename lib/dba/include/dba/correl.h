// The directory's record, its indexes and the request bodies that travel to the directory
// service: the 268-byte entry record `T_CORREL`, the key layout of every index, the read, write
// and delete requests, and the result file that answers a read asking for a file. The layouts are
// shared by the client library, the service provider's local copy and the test server; every
// record is read and written field by field with explicit sizes, never as a struct image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One directory entry (in memory; the wire form is CorrelToBytes / CorrelFromBytes). Texts are
// in the OEM code page, NUL-terminated inside their field.
struct T_CORREL {
  std::uint32_t a_id = 0;    // record id; 0 for a record not stored yet
  std::uint32_t update = 0;  // change number
  std::uint16_t flags = 0;   // state bits set by deletes
  std::uint16_t srv = 0;     // server index, carried unchanged
  unsigned char reserved1[24] = {};
  char domain[64] = {};
  char classname[16] = {};
  char classvalue[64] = {};
  char keyname[16] = {};
  char keyvalue[64] = {};
  unsigned char reserved2[8] = {};
};

namespace dba {

inline constexpr std::size_t kCorrelSize = 268;
inline constexpr std::size_t kDomainSize = 64;
inline constexpr std::size_t kClassNameSize = 16;
inline constexpr std::size_t kClassValueSize = 64;
inline constexpr std::size_t kKeyNameSize = 16;
inline constexpr std::size_t kValueSize = 64;

// Record offsets of the wire form.
namespace correl_offset {
inline constexpr std::size_t kId = 0;
inline constexpr std::size_t kUpdate = 4;
inline constexpr std::size_t kFlags = 8;
inline constexpr std::size_t kSrv = 10;
inline constexpr std::size_t kReserved1 = 12;
inline constexpr std::size_t kDomain = 36;
inline constexpr std::size_t kClassName = 100;
inline constexpr std::size_t kClassValue = 116;
inline constexpr std::size_t kKeyName = 180;
inline constexpr std::size_t kKeyValue = 196;
inline constexpr std::size_t kReserved2 = 260;
}  // namespace correl_offset

void CorrelToBytes(const T_CORREL& record, std::uint8_t* out);  // writes 268 bytes
T_CORREL CorrelFromBytes(const std::uint8_t* bytes);             // reads 268 bytes

// True when every text field holds its terminating NUL.
bool CorrelFieldsTerminated(const T_CORREL& record);

// Indexes of the directory.
enum : std::uint16_t {
  kIndexId = 5,            // a_id
  kIndexObject = 6,        // domain, classname, classvalue, keyname
  kIndexKeyValue = 7,      // domain, classname, keyname, keyvalue, classvalue
  kIndexKeyObject = 8,     // domain, classname, keyname, classvalue
  kIndexUpdate = 14,       // update
  kIndexDomainUpdate = 31, // domain, update
  kIndexValueObject = 35,  // domain, classname, keyvalue, classvalue, keyname
};

// Key length of an index; 0 for an index the directory does not have.
std::size_t IndexKeyLength(std::uint16_t index);
inline constexpr std::size_t kMaxKeyLength = 224;

// The key of a record in the layout of the index (texts NUL-padded to their widths, numbers
// little-endian); empty for an unknown index.
std::vector<std::uint8_t> RecordKey(std::uint16_t index, const T_CORREL& record);

// Offset of each text field inside the key of an index, or -1 when the index has no such field.
struct KeyField {
  int domain = -1, classname = -1, classvalue = -1, keyname = -1, keyvalue = -1, number = -1;
};
KeyField IndexKeyFields(std::uint16_t index);

// Read flags.
enum : std::uint16_t {
  kReadExact = 0x01,
  kReadPrefix = 0x02,
  kReadOpen = 0x04,
  kReadMemory = 0x10,
  kReadFile = 0x20,
  kReadBefore = 0x40,
  kReadAfter = 0x80,
  kReadCount = 0x100,
};
inline constexpr std::uint16_t kAscending = 1;
inline constexpr std::uint16_t kDescending = 2;

inline constexpr std::uint16_t kRequestMarker = 0x1011;
inline constexpr std::uint16_t kDirectoryDatabase = 2;
inline constexpr std::size_t kReadRequestHead = 20;
inline constexpr std::size_t kWriteRequestSize = 284;
inline constexpr std::size_t kDeleteRequestHead = 16;
inline constexpr std::size_t kMaxDeleteIds = 961;  // what fits into one 4096-byte message
inline constexpr std::size_t kLockRecordSize = 76;

struct ReadRequest {
  std::uint16_t database = kDirectoryDatabase;
  std::uint16_t index = 0;
  std::uint16_t record_length = static_cast<std::uint16_t>(kCorrelSize);
  std::uint16_t mask = 0;
  std::uint16_t max_count = 1;
  std::uint16_t match_length = 0;
  std::uint16_t flags = 0;
  std::uint16_t direction = kAscending;
  std::vector<std::uint8_t> key;  // its size is the key length word

  std::vector<std::uint8_t> Encode() const;
  // Nullopt when the bytes are short, the marker is wrong or the key does not fit.
  static std::optional<ReadRequest> Decode(const std::uint8_t* bytes, std::size_t length);
};

struct WriteRequest {
  std::uint32_t a_id = 0;  // 0: create
  T_CORREL record;

  std::vector<std::uint8_t> Encode() const;
  static std::optional<WriteRequest> Decode(const std::uint8_t* bytes, std::size_t length);
};

struct DeleteRequest {
  std::uint16_t mask = 1;
  std::vector<std::uint32_t> ids;

  std::vector<std::uint8_t> Encode() const;
  static std::optional<DeleteRequest> Decode(const std::uint8_t* bytes, std::size_t length);
};

// A record whose flags hold every bit of a non-zero mask is skipped by reads.
inline bool MaskHides(std::uint16_t flags, std::uint16_t mask) {
  return mask != 0 && (flags & mask) == mask;
}

// Result file of a read with kReadFile: a 12-byte header {0x1002, database, count, 0, lowest
// change number}, then per record {0x1003, database, length, 0} and the record.
inline constexpr std::uint16_t kResultFileMarker = 0x1002;
inline constexpr std::uint16_t kResultRecordMarker = 0x1003;
inline constexpr std::size_t kResultFileHead = 12;
inline constexpr std::size_t kResultRecordHead = 8;

std::string EncodeResultFile(std::uint16_t database, const std::vector<T_CORREL>& records,
                             std::uint32_t lowest_update);

// Reads the records of a result file into `records`, at most `capacity` of them; `count`
// receives how many were read. False when the header is missing or wrong, or a record the header
// announces (up to the capacity) is missing, has the wrong marker or a length other than 268.
// Records announced beyond the capacity are not read.
bool ReadResultFile(const std::uint8_t* bytes, std::size_t length, T_CORREL* records,
                    std::size_t capacity, std::size_t* count);

}  // namespace dba
