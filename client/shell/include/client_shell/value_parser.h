// Typed reading of the name=value reply lists of the text protocols (telephony, voice playback):
// a key table, sorted by name, gives each known name its value kind and destination; the parser
// finds names by binary search (ignoring case, over the entry's name length, so an entry's name
// may be a prefix of the text's name) and converts the value into the destination. Also the
// splitter of a text into items, the C-escape unquoting of values and the user's read-receipt
// mode in the directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "foundation/smi_date.h"

class VoPtime;

// Value kinds (bits 0-3 of ValueKey::kind_base) and their destinations.
enum ValueKind : std::uint16_t {
  kValueText = 0,         // TextBuffer; the text is assigned
  kValueInt8 = 1,         // std::int8_t, strtol
  kValueInt16 = 2,        // std::int16_t, strtol
  kValueInt32 = 3,        // std::int32_t, strtol
  kValueChars = 4,        // char[size], cut to size - 1 characters and terminated
  kValueCopy = 5,         // std::optional<std::string>, an owned copy of the text
  kValueDate = 6,         // SmiDate, "D.MM.YY hh:mm:ss"
  kValueUInt32 = 7,       // std::uint32_t, strtoul
  kValueIgnored = 8,      // nothing
  kValueHundredths = 9,   // std::int32_t, the decimal value times 100 ("1.5" gives 150)
  kValueTime = 10,        // std::optional<VoPtime>, "D.MM.YY hh:mm"
  kValueFlag = 11,        // integer of size 1, 2 or 4 bytes: 1 when the name is present
};

// Number bases (bits 4-5 of ValueKey::kind_base).
enum ValueBase : std::uint16_t { kBaseDecimal = 0, kBaseOctal = 1, kBaseHex = 2, kBaseBinary = 3 };

constexpr std::uint16_t ValueKindBase(ValueKind kind, ValueBase base = kBaseDecimal) {
  return static_cast<std::uint16_t>(kind | (base << 4));
}

struct ValueKey {
  const char* name;
  std::uint32_t name_length;  // characters compared
  std::uint16_t kind_base;
  std::uint16_t size;         // of the destination, for kinds 4 and 11
  void* destination;
};

// Parses a whole reply text (left unchanged) into the table, after resetting every entry to its
// reset value. Returns the number of names found in the table; unknown names are skipped.
int ParseValueList(const char* text, const ValueKey* table, int count);

// The same for a null-terminated array of "name=value" or "name" items; does not reset the
// table and unquotes double-quoted values only.
int ParseValueArgs(const char* const* items, const ValueKey* table, int count);

// Splits the text in place into at most `maximum` items (the array holds maximum + 1 slots: a
// null item terminates it). A double quote among the separators keeps quoted items whole.
// Returns the number of items.
int SplitItems(char** items, int maximum, char* text, const char* separators);

// Copies a value quoted with `quote` from `source` (an opening quote is skipped) into
// `destination` of `size` bytes (cut to size - 1 characters, always terminated), resolving C
// escapes (\a \b \e \f \n \r \t, \x and up to two hex digits, up to three octal digits; any
// other escaped character stands for itself). Returns the position after the closing quote, or
// the end of the text when none follows.
const char* UnquoteValue(const char* source, char* destination, std::size_t size, char quote);

// Reads "D.MM.YY hh:mm[:ss]" after leading white space into a date record (century 20, mark 0).
// False when the text does not hold the fields the format names.
bool ReadValueDate(const char* text, bool with_seconds, SmiDate& date);

// The user's read-receipt mode (0, 1 or 2) in field READRCPT_MODE of the user's USER entry in
// the session's directory. False for an empty user, a missing entry or any other stored value.
bool GetReadReceiptMode(const char* user, int& mode);
// Writes the mode unless it is already stored; false for an empty user or a mode above 2.
bool SetReadReceiptMode(const char* user, int mode);
