/*
 * Walks a key range of the directory page by page and hands the records to a visitor. ReadPages
 * asks ReadRecordPage for the records after a key; that has the directory write a result file,
 * reads it through TakeResultFile and checks that the records advance within the range. The last
 * key of a page is the start of the next request, so the strict order is what makes the walk end.
 * KeyNameRangeKey builds a start key and match length for such a range.
 */
#include "dba/record_pages.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>

#include "cutil/support.h"
#include "dba/directory.h"
#include "foundation/char_table.h"
#include "win32/codepage.h"
#include "win32/path_map.h"

namespace dba {

namespace {

// The key as the index orders it: a number field compares by value, so its bytes go big-endian.
std::vector<std::uint8_t> PagesOrderKey(std::uint16_t index, std::vector<std::uint8_t> key) {
  // As stored, 256 is 00 01 00 00 and would sort before 2, which is 02 00 00 00. Reversed, the
  // bytes compare in numeric order. A negative f.number leaves the key unchanged.
  const KeyField f = IndexKeyFields(index);
  if (f.number >= 0 && key.size() >= static_cast<std::size_t>(f.number) + 4)
    std::reverse(key.begin() + f.number, key.begin() + f.number + 4);
  return key;
}

}  // namespace

bool TakeResultFile(const char* file_name, std::size_t capacity, T_CORREL* records, std::size_t* count) {
  if (count) *count = 0;
  // The terminator must lie within the first 128 bytes, the size of the name buffer in
  // ReadRecordPage.
  if (!file_name || !memchr(file_name, 0, 128) || !*file_name) return false;
  // The name is a Windows path in the ANSI code page.
  std::string native;
  if (!win32::MapPath(win32::MultiByteToWide(file_name), native)) native = file_name;
  TempFileHolder file(native);
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  // Never more than the header and the records asked for.
  const std::size_t limit = kResultFileHead + capacity * (kResultRecordHead + kCorrelSize);
  std::vector<std::uint8_t> bytes(limit);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
  // A file shorter than the limit is normal, so the byte count and not the stream state decides
  // how much is parsed.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return ReadResultFile(bytes.data(), bytes.size(), records, capacity, count);
}

bool ReadRecordPage(std::uint16_t index, const std::vector<std::uint8_t>& key, std::uint16_t match_length,
                    std::uint16_t mask, std::uint16_t max_count, std::vector<T_CORREL>& records) {
  records.clear();
  // The key must be complete for its index; match_length says how many of its leading bytes bound
  // the range. An empty page with a true result means the end of the range.
  if (max_count == 0 || key.size() != IndexKeyLength(index) || match_length > key.size()) return false;
  char name[128] = {};
  if (!DBA_ReadRequestFile(index, key.data(), static_cast<std::uint16_t>(key.size()), match_length, name,
                           kReadAfter | kReadPrefix, kAscending, mask, max_count))
    return false;
  // One record more than asked for shows a directory that does not keep to the count.
  records.resize(static_cast<std::size_t>(max_count) + 1);
  std::size_t count = 0;
  const bool ok = TakeResultFile(name, records.size(), records.data(), &count);
  records.resize(count);
  if (!ok || count > max_count) {
    records.clear();
    return false;
  }
  // Every record lies in the range and after the one before it: a page that does not cannot be
  // walked on from.
  const std::vector<std::uint8_t> start = PagesOrderKey(index, key);
  // Starting from the requested key makes the first record lie strictly after it. A repeated
  // record is refused too, since it would make ReadPages ask for the same page again.
  std::vector<std::uint8_t> previous = start;
  for (const T_CORREL& r : records) {
    std::vector<std::uint8_t> at = PagesOrderKey(index, RecordKey(index, r));
    if (!std::equal(start.begin(), start.begin() + match_length, at.begin()) || !(previous < at)) {
      DBA_Log(2, 0, "A directory result page was refused: record %u lies outside the range or out of order",
              static_cast<unsigned>(r.a_id));
      records.clear();
      return false;
    }
    previous = std::move(at);
  }
  return true;
}

bool ReadPages(const PagedRange& range, const std::function<bool(const std::vector<T_CORREL>&)>& visit) {
  if (range.page_size == 0) return false;
  std::vector<std::uint8_t> key = range.key;
  // A first page of 0, or one not below page_size, means full pages from the start.
  std::uint16_t size = range.first_page && range.first_page < range.page_size ? range.first_page : range.page_size;
  std::vector<T_CORREL> page, shown;
  for (;;) {
    if (!ReadRecordPage(range.index, key, range.match_length, range.mask, size, page)) return false;
    if (page.empty()) return true;
    // This is decided on the page as received: records dropped below must not make it look like
    // the last one.
    const bool last = page.size() < size;
    // The key has to be taken before the loop converts keyvalue to ANSI in place, because the
    // index is searched with the OEM bytes.
    key = RecordKey(range.index, page.back());
    shown.clear();
    for (T_CORREL& r : page) {
      if (!CorrelFieldsTerminated(r)) {
        DBA_Log(2, 0, "The correlation record with id %u has been removed becaused it contained invalid data",
                static_cast<unsigned>(r.a_id));
        continue;
      }
      CharTable::OemToAnsiN(r.keyvalue, r.keyvalue, kValueSize);
      shown.push_back(r);
    }
    // The visitor may get an empty list when a whole page was dropped. Stopping early still counts
    // as success.
    if (!visit(shown) || last) return true;
    // Pages double up to the limit, for example 10, 20, 40, 50 for a limit of 50. The 32-bit
    // product keeps a large size from wrapping.
    size = static_cast<std::uint16_t>(std::min<std::uint32_t>(2u * size, range.page_size));
  }
}

std::vector<std::uint8_t> KeyNameRangeKey(std::uint16_t index, const char* domain, const char* class_name,
                                          const char* key_name, const char* ansi_value_prefix,
                                          std::uint16_t* match_length) {
  T_CORREL position;
  if (domain) std::strncpy(position.domain, domain, kDomainSize - 1);
  if (class_name) std::strncpy(position.classname, class_name, kClassNameSize - 1);
  if (key_name) std::strncpy(position.keyname, key_name, kKeyNameSize - 1);
  std::size_t value_length = 0;
  if (index == kIndexKeyValue && ansi_value_prefix) {
    CharTable::AnsiToOemN(ansi_value_prefix, position.keyvalue, kValueSize);
    position.keyvalue[kValueSize - 1] = 0;
    value_length = strnlen(position.keyvalue, kValueSize);
  }
  // The three names count with their full field widths and so must match exactly, while the value
  // counts only its own length and matches as a prefix.
  if (match_length)
    *match_length = static_cast<std::uint16_t>(kDomainSize + kClassNameSize + kKeyNameSize + value_length);
  return RecordKey(index, position);
}

}  // namespace dba
