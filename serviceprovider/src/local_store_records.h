// Fields, request indexes and small helpers shared by the local store's source files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "serviceprovider/local_storage.h"
#include "tpxclient/wire.h"
#include "win32/path_map.h"
#include "win32/utf.h"

namespace sp::store_records {

namespace swire = tpx::wire;
namespace rec = local_record;



constexpr std::uint16_t kInternalServer = 0xFFFF;
constexpr char kInternalDomain[] = "TPX/$INTERNAL";
constexpr char kInternalClass[] = "SERVER";
constexpr char kIndexKeyName[] = "DBINDEX";
constexpr char kGuidKeyName[] = "DBUID";
constexpr std::size_t kMaxRequestObject = 3858;

// Correl record fields and request indexes used here.
constexpr std::size_t kDomain = 36, kClassName = 100, kClassValue = 116, kKeyName = 180, kKeyValue = 196;
constexpr std::uint16_t kCorrelById = 5, kCorrelByObject = 6, kCorrelByKeyValue = 7, kCorrelByDomainUpdate = 31;
constexpr std::uint16_t kCorrelByServerUpdate = 14;
constexpr std::uint16_t kJournalByMid = 1, kJournalByServerUpdate = 16, kJournalByOriginator = 2,
                        kJournalByRecipient = 3;
constexpr std::uint16_t kJournalNotStored = 0x20;  // journal records with this flag are not added

inline std::string StoreText(const std::uint8_t* field, std::size_t size) { return swire::GetFieldText(field, size); }

inline void PutStoreText(std::uint8_t* field, std::size_t size, const std::string& text) {
  // Cut so that the field keeps its terminator.
  swire::PutFieldText(field, size, std::string_view(text).substr(0, size - 1));
}

// The native path of a file object's path.
inline std::string StoreNativePath(const std::string& path) {
  std::string native;
  if (!win32::MapPath(win32::Utf8ToUtf16(path), native)) return path;
  return native;
}

// A key of (server index, u32) in the record layout.
inline std::vector<std::uint8_t> ServerKey(std::uint16_t server, std::uint32_t value) {
  std::vector<std::uint8_t> key(6);
  swire::PutU16(key.data(), server);
  swire::PutU32(key.data() + 2, value);
  return key;
}

// A key of (64-byte name, u32) in the record layout.
inline std::vector<std::uint8_t> NameKey(const std::string& name, std::uint32_t value) {
  std::vector<std::uint8_t> key(68);
  PutStoreText(key.data(), 64, name);
  swire::PutU32(key.data() + 64, value);
  return key;
}

inline std::uint16_t RecServer(const std::uint8_t* r) { return swire::GetU16(r + rec::kServer); }
inline std::uint32_t RecUpdate(const std::uint8_t* r) { return swire::GetU32(r + rec::kUpdate); }
inline std::uint32_t RecId(const std::uint8_t* r) { return swire::GetU32(r + rec::kId); }
inline std::uint16_t RecFlags(const std::uint8_t* r) { return swire::GetU16(r + rec::kFlags); }


}  // namespace sp::store_records
