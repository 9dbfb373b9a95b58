// Long texts in the directory: a text of up to 4096 characters kept as pieces of 63 characters
// under the keys "$00KEY", "$01KEY", ... (key names of at most 12 characters, at most 100
// pieces). Values are ANSI; the pieces go through DBA_DCorrelWriteEntryA / ReadEntryA.
#pragma once

#include <cstddef>
#include <string>

inline constexpr std::size_t kLongTextPieceLength = 63;
inline constexpr std::size_t kLongTextMaxLength = 4096;
inline constexpr std::size_t kLongTextMaxKeyLength = 12;
inline constexpr int kLongTextMaxPieces = 100;

// Writes the text piece by piece, then deletes the pieces that follow the last one written (up
// to $99, stopping at the first missing one). An empty text removes the field. False when the
// key name or the text is too long (nothing written) or a piece cannot be written.
bool DBA_DCorrelWriteLongText(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* text);

// Joins the pieces $00, $01, ... up to the first missing one or after a piece shorter than 63
// characters. When the text has out_length characters or more the result is false and out is
// left as it was; otherwise out receives the text (terminated) and the result is whether it is
// not empty.
bool DBA_DCorrelReadLongText(const char* domain, const char* class_name, const char* class_value,
                             const char* key_name, char* out, std::size_t out_length);

namespace dba {
// The directory key of piece `index` of a long-text field ("$" + two digits + key).
std::string LongTextPieceKey(int index, const char* key_name);
// The whole text whatever its length; false when there is none.
bool ReadLongText(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                  std::string& out);
}  // namespace dba
