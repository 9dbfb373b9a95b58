/*
 * Stores a text that may be too long for one directory entry as a series of numbered entries and
 * joins it again on reading. The writer cuts the text into pieces of kLongTextPieceLength and then
 * removes pieces left over from a longer earlier text. The reader appends pieces from index 0
 * until one is missing or shorter than a full piece, so both sides must agree on the piece length
 * and on the names from LongTextPieceKey.
 */
#include "dba/long_text.h"

#include <cstring>

#include "dba/entries.h"

namespace dba {

// The index becomes two decimal digits, so index 7 of key TEXT is "$07TEXT".
std::string LongTextPieceKey(int index, const char* key_name) {
  std::string key = "$";
  key += static_cast<char>('0' + index / 10 % 10);
  key += static_cast<char>('0' + index % 10);
  key += key_name;
  return key;
}

bool ReadLongText(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                  std::string& out) {
  if (!key_name || std::strlen(key_name) > kLongTextMaxKeyLength) return false;
  std::string text;
  for (int i = 0; i < kLongTextMaxPieces; ++i) {
    char piece[64] = {};
    if (!DBA_DCorrelReadEntryA(domain, class_name, class_value, LongTextPieceKey(i, key_name).c_str(), piece,
                               nullptr, 1))
      break;
    const std::size_t n = strnlen(piece, sizeof piece - 1);
    text.append(piece, n);
    // A short piece is the last one; a text that fills its last piece exactly ends at the missing
    // next entry or at kLongTextMaxPieces.
    if (n < kLongTextPieceLength) break;
  }
  out = std::move(text);
  return !out.empty();
}

}  // namespace dba

bool DBA_DCorrelWriteLongText(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* text) {
  if (!key_name || !text) return false;
  const std::size_t length = std::strlen(text);
  if (std::strlen(key_name) > kLongTextMaxKeyLength || length > kLongTextMaxLength) return false;
  int written = 0;
  for (std::size_t at = 0; at < length; at += kLongTextPieceLength, ++written) {
    const std::string piece(text + at, std::min(kLongTextPieceLength, length - at));
    if (!DBA_DCorrelWriteEntryA(domain, class_name, class_value, dba::LongTextPieceKey(written, key_name).c_str(),
                                piece.c_str()))
      return false;
  }
  // Pieces left behind would be appended when the new text ends in a full piece.
  for (int i = written; i < kLongTextMaxPieces; ++i) {
    const std::string key = dba::LongTextPieceKey(i, key_name);
    if (!DBA_DCorrelReadEntryA(domain, class_name, class_value, key.c_str(), nullptr, nullptr, 1)) break;
    DBA_DCorrelDeleteEntry(domain, class_name, class_value, key.c_str(), 1);
  }
  return true;
}

bool DBA_DCorrelReadLongText(const char* domain, const char* class_name, const char* class_value,
                             const char* key_name, char* out, std::size_t out_length) {
  std::string text;
  dba::ReadLongText(domain, class_name, class_value, key_name, text);
  if (!out || text.size() >= out_length) return false;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return !text.empty();
}
