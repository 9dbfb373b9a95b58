// Operations on whole directory objects (the entries sharing domain, class name and class value)
// and on entries whose key has properties: write only when the value changes (delete when it
// becomes empty), write applying the key's properties, find the holder of a value, delete an
// object, test that it exists, derive a class value not yet taken. Texts are OEM unless a name
// ends in A; all operations keep no state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dba/correl.h"

// Results of the set operations.
enum : int {
  kSetUnchanged = 0,
  kSetWritten = 1,
  kSetWriteFailed = -1,
  kSetDeleted = 2,
  kSetDeleteFailed = -2,
  kSetValueTaken = -3,
};

// Writes the entry when the new value differs from the stored one (after the case folding of the
// key's properties), deletes it when the new value is empty. `record` (may be null) is the entry
// as the caller read it; flags 0 looks the key's properties up.
int DBA_DCorrelSetEntryEx(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                          const char* value, const T_CORREL* record, std::uint32_t flags);
// The same after checking every length (0 when one is out of bounds).
int DBA_DCorrelSetEntry(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                        const char* value);
int DBA_DCorrelSetEntryA(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                         const char* value);
int DBA_CorrelSetEntry(const char* class_name, const char* class_value, const char* key_name, const char* value);
int DBA_CorrelSetEntryA(const char* class_name, const char* class_value, const char* key_name, const char* value);

// Writes a key applying its properties (looked up in `property_class`, null: "USER", when flags
// are 0): with `encode` the value is case folded, turned into its password form or scrambled
// first. -1 when the properties cannot be read, so that a secret is never stored in clear.
int DBA_DCorrelSetKey(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                      const char* value, bool encode, std::uint32_t flags, const char* property_class);
int DBA_DCorrelSetKeyA(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                       const char* value, bool encode, std::uint32_t flags, const char* property_class);
int DBA_CorrelSetKey(const char* class_name, const char* class_value, const char* key_name, const char* value,
                     bool encode, std::uint32_t flags);
int DBA_CorrelSetKeyA(const char* class_name, const char* class_value, const char* key_name, const char* value,
                      bool encode, std::uint32_t flags);

// The first entry of the class that holds the value (ANSI) in the key or in one of its numbered
// sub-keys; the record is copied only when found. Domain null: the system name.
bool DBA_DCorrelFindKeyValue(const char* domain, const char* class_name, const char* key_name, const char* value,
                             T_CORREL* record);
// Deletes every entry of the object in batches of 512 ids; true when it had none or every batch
// was deleted. A failed batch stops the deletion (earlier batches stay deleted).
bool DBA_DCorrelDeleteObject(const char* domain, const char* class_name, const char* class_value);
// The class value is not empty and the object has at least one entry.
bool DBA_DCorrelObjectExists(const char* domain, const char* class_name, const char* class_value);
// A class value made from the source text that no object of the class has yet: the text itself
// (transliterated, at most `max_length` <= 50 characters) or, when taken, the text followed by
// five random digits, never longer than `max_length`. `out` holds `max_length` + 1 bytes (51 at
// most). False, leaving `out` alone, when ten such candidates were all taken (or could not be
// checked) or when the text is taken and the maximum leaves no room for the digits.
bool DBA_DCorrelCreateUniqueValue(const char* domain, const char* class_name, const char* source, char* out,
                                  std::size_t max_length);

// Class-value text of an ANSI source: letters upper-cased, accented letters transliterated
// ("\xD6" "OE", "\xDF" "SS", ...), blanks, control bytes and file-name characters replaced by
// "_". Returns the number of characters written.
std::size_t DBA_MakeKeyValueText(char* out, std::size_t size, const char* source);
// The same, with every ASCII punctuation character replaced: letters, digits and
// transliterations stay.
std::size_t DBA_MakeIdentifierText(char* out, std::size_t size, const char* source);
