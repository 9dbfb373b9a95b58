// Multi-valued keys: a key with the MULTI property holds a list of values, the first in the base
// entry KEY, the others in KEY.01 .. KEY.99; with DNO every value has a companion entry KEY# /
// KEY#.NN holding a number given by the caller. Values are in the ANSI code page; comparisons
// ignore case (ASCII). Every operation returns false (0) at once, sending nothing, for a key
// without MULTI. No operation undoes the writes of earlier steps when a later one fails.
#pragma once

#include <cstdint>

// The key is UNIQUE for the class and some entry of the class holds the value (ANSI) in it or in
// one of its numbered sub-keys. Domain null: the system name.
bool DBA_DCorrelIsValueTaken(const char* domain, const char* class_name, const char* key_name, const char* value);

bool DBA_DCorrelMultiHasValue(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* value, bool include_base);
int DBA_DCorrelMultiCount(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                          bool include_base);
bool DBA_DCorrelMultiAdd(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                         const char* value, bool as_base, std::uint32_t flags);
// Makes the value the base value; with keep_old the former base value takes the new value's slot.
bool DBA_DCorrelMultiSetFirst(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* value, bool keep_old);
// Value null: every value of the list.
bool DBA_DCorrelMultiDelete(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value, bool include_base);
bool DBA_DCorrelMultiSetFirstNumbered(const char* domain, const char* class_name, const char* class_value,
                                      const char* key_name, const char* value, const char* number, bool keep_old);
bool DBA_DCorrelMultiAddNumbered(const char* domain, const char* class_name, const char* class_value,
                                 const char* key_name, const char* value, const char* number, bool as_base);

namespace dba {
// The first gap in KEY.01 .. (or one above the highest number); above 99 when none is free.
int NextFreeSubEntry(const char* domain, const char* class_name, const char* class_value, const char* key_name);
}  // namespace dba
