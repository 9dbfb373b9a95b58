// Reads of many directory records at a time: a read that asks for a result file, the file taken
// (bounded, every count and length checked, deleted once read, also on errors), and walks of an
// index range in pages of such reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "dba/correl.h"

namespace dba {

// Reads the result file a file read was answered with (the 128-byte name the read gave) into
// `records`, at most `capacity` of them, and deletes it. False when the file cannot be opened or
// is malformed or short (ReadResultFile); `count` then holds what was read before the fault.
bool TakeResultFile(const char* file_name, std::size_t capacity, T_CORREL* records, std::size_t* count);

// One page of an index range: the records after `key` (ascending) whose first `match_length` key
// bytes equal the key's, at most `max_count` of them, as stored (values in OEM). False on a
// failed read or a malformed file, and when the directory answers with more records than asked
// for, a record outside the range or records out of the index's order.
bool ReadRecordPage(std::uint16_t index, const std::vector<std::uint8_t>& key, std::uint16_t match_length,
                    std::uint16_t mask, std::uint16_t max_count, std::vector<T_CORREL>& records);

struct PagedRange {
  std::uint16_t index = kIndexKeyValue;
  std::vector<std::uint8_t> key;  // where the range starts (exclusive); its length is the index's
  std::uint16_t match_length = 0;
  std::uint16_t mask = 1;
  std::uint16_t page_size = 1000;
  // The size of the first page when smaller (a caller that needs only the first few records);
  // each later page is twice the one before, up to `page_size`.
  std::uint16_t first_page = 0;
};

// Walks the range page by page, one request a page, handing each page to `visit` with the values
// in ANSI (as the cursors give them); records with a text field lacking its NUL are logged and left
// out. Ends when the range is exhausted (true), when `visit` returns false (true) or when a page
// cannot be read (false).
bool ReadPages(const PagedRange& range, const std::function<bool(const std::vector<T_CORREL>&)>& visit);

// The key of a range over index 7 or 8 of one class and key name: domain, class name and key name
// filled in, and for index 7 the value prefix (ANSI, stored as OEM). `match_length` receives the
// number of key bytes the range's records share with it (the value's bytes included).
std::vector<std::uint8_t> KeyNameRangeKey(std::uint16_t index, const char* domain, const char* class_name,
                                          const char* key_name, const char* ansi_value_prefix,
                                          std::uint16_t* match_length);

}  // namespace dba
