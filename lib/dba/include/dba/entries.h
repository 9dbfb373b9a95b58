// The public entry API of the directory: read, write and delete one entry, find the object that
// holds a value, step from entry to entry in the directory's orders, read all entries of an
// object at once. Each function builds one request and keeps no state.
//
// Naming: DBA_DCorrel* takes an explicit domain first (null or empty: the default domain of the
// class); DBA_Correl* is the same without it. A trailing A takes and returns values in the ANSI
// code page (values of 64 or more characters are refused before anything is sent); Utf8 takes
// the value in UTF-8. Domains, class names, class values and key names are never converted.
//
// Buffers: class value and value buffers hold 64 bytes, key name buffers 16, records are one
// T_CORREL. Texts too long for their field make a function return false without touching any
// output. When nothing is found the value result is emptied and the record zeroed.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>

#include "dba/correl.h"

namespace dba {
// Properties of a key of a class (owned by the key-property code; UNIQUE 8, UPPER 4, LOWER 0x100,
// DNO 0x200, MULTI 0x1000). Until a lookup is installed every key has flags 0.
using KeyFlagsLookup = std::function<std::uint32_t(const char* key_name, const char* class_name)>;
void SetKeyFlagsLookup(KeyFlagsLookup lookup);
std::uint32_t KeyFlags(const char* key_name, const char* class_name);

inline constexpr std::uint32_t kKeyUpper = 0x4;
inline constexpr std::uint32_t kKeyUnique = 0x8;
inline constexpr std::uint32_t kKeyLower = 0x100;
inline constexpr std::uint32_t kKeyCompanion = 0x200;
inline constexpr std::uint32_t kKeyMulti = 0x1000;

// The first entry of the class (in value-index order) that holds the value, given in ANSI, in
// the key or in one of its numbered sub-keys, skipping the object `except_class_value` (may be
// null). Domain null: the system name.
bool FindKeyValueHolder(const char* domain, const char* class_name, const char* key_name, const char* ansi_value,
                        const char* except_class_value, T_CORREL* found);

// True when `name` is KEY.NN of `key`: three characters longer, "." and two decimal digits.
bool IsSubEntryName(const char* name, const char* key);
}  // namespace dba

// Text form: {domain,classname,classvalue,keyname,keyvalue}, each field a token (quoted unless it
// is an identifier).
std::ostream& operator<<(std::ostream& out, const T_CORREL& record);

// --- Read, write, delete ------------------------------------------------------------------------

bool DBA_DCorrelReadEntry(const char* domain, const char* class_name, const char* class_value,
                          const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelReadEntryA(const char* domain, const char* class_name, const char* class_value,
                           const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelReadEntry(const char* class_name, const char* class_value, const char* key_name, char* value,
                         T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelReadEntryA(const char* class_name, const char* class_value, const char* key_name, char* value,
                          T_CORREL* record, std::uint16_t mask);

// 1 written, -1 failed, -3 the value of a unique key is held by another object. `hint` (may be
// null) is the entry's record when the caller has read it; flags 0 looks the key's flags up.
int DBA_DCorrelWriteEntryEx(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value, const T_CORREL* hint, std::uint32_t flags);
bool DBA_DCorrelWriteEntry(const char* domain, const char* class_name, const char* class_value,
                           const char* key_name, const char* value);
bool DBA_DCorrelWriteEntryA(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value);
bool DBA_DCorrelWriteEntryUtf8(const char* domain, const char* class_name, const char* class_value,
                               const char* key_name, const char* value);
bool DBA_CorrelWriteEntry(const char* class_name, const char* class_value, const char* key_name,
                          const char* value);
bool DBA_CorrelWriteEntryA(const char* class_name, const char* class_value, const char* key_name,
                           const char* value);
bool DBA_CorrelWriteEntryUtf8(const char* class_name, const char* class_value, const char* key_name,
                              const char* value);

bool DBA_DCorrelDeleteEntry(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, std::uint16_t mask);
bool DBA_CorrelDeleteEntry(const char* class_name, const char* class_value, const char* key_name,
                           std::uint16_t mask);

// All entries of an object after `start_key` (null: from the first), at most *count of them;
// *count receives how many were read (never more than were asked for).
bool DBA_DCorrelReadObject(const char* domain, const char* class_name, const char* class_value,
                           const char* start_key, T_CORREL* records, std::uint32_t* count, std::uint16_t mask);
bool DBA_DCorrelReadObjectA(const char* domain, const char* class_name, const char* class_value,
                            const char* start_key, T_CORREL* records, std::uint32_t* count, std::uint16_t mask);
bool DBA_CorrelReadObject(const char* class_name, const char* class_value, const char* start_key,
                          T_CORREL* records, std::uint32_t* count, std::uint16_t mask);
bool DBA_CorrelReadObjectA(const char* class_name, const char* class_value, const char* start_key,
                           T_CORREL* records, std::uint32_t* count, std::uint16_t mask);

// True when another object (class value differing) holds the value in the key or in one of its
// numbered sub-keys. `flags` fold the value's case as a write would.
bool DBA_DCorrelValueHeldByOther(const char* domain, const char* class_name, const char* class_value,
                                 const char* key_name, const char* value, std::uint32_t flags);

// --- Find ---------------------------------------------------------------------------------------

bool DBA_DCorrelFindObject(const char* domain, const char* class_name, const char* key_name, const char* value,
                           char* class_value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindObjectA(const char* domain, const char* class_name, const char* key_name, const char* value,
                            char* class_value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindObject(const char* class_name, const char* key_name, const char* value, char* class_value,
                          T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindObjectA(const char* class_name, const char* key_name, const char* value, char* class_value,
                           T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindByValue(const char* domain, const char* class_name, const char* value,
                            const char* class_value, char* key_name, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindByValueA(const char* domain, const char* class_name, const char* value,
                             const char* class_value, char* key_name, T_CORREL* record, std::uint16_t mask);

// --- Stepping -----------------------------------------------------------------------------------
// Each returns the neighbour after (Next) or before (Prev) the position given by the io buffers,
// which receive the neighbour's fields. Empty io buffers start at the first entry of the range.

bool DBA_DCorrelNextEntry(char* domain, char* class_name, char* class_value, char* key_name, char* value,
                          T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextEntryA(char* domain, char* class_name, char* class_value, char* key_name, char* value,
                           T_CORREL* record, std::uint16_t mask);

bool DBA_DCorrelNextClassEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextClassEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextClassEntry(const char* class_name, char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextClassEntryA(const char* class_name, char* class_value, char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelPrevClassEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelPrevClassEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelPrevClassEntry(const char* class_name, char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelPrevClassEntryA(const char* class_name, char* class_value, char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask);

bool DBA_DCorrelNextObjectKey(const char* domain, const char* class_name, const char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextObjectKeyA(const char* domain, const char* class_name, const char* class_value,
                               char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextObjectKey(const char* class_name, const char* class_value, char* key_name, char* value,
                             T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextObjectKeyA(const char* class_name, const char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelPrevObjectKey(const char* domain, const char* class_name, const char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelPrevObjectKeyA(const char* domain, const char* class_name, const char* class_value,
                               char* key_name, char* value, T_CORREL* record, std::uint16_t mask);

bool DBA_DCorrelNextClassKey(const char* domain, const char* class_name, char* class_value, char* key_name,
                             char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextClassKeyA(const char* domain, const char* class_name, char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextClassKey(const char* class_name, char* class_value, char* key_name, char* value,
                            T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextClassKeyA(const char* class_name, char* class_value, char* key_name, char* value,
                             T_CORREL* record, std::uint16_t mask);

bool DBA_DCorrelNextObjectWithKey(const char* domain, const char* class_name, char* class_value,
                                  const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextObjectWithKeyA(const char* domain, const char* class_name, char* class_value,
                                   const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextObjectWithKey(const char* class_name, char* class_value, const char* key_name, char* value,
                                 T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextObjectWithKeyA(const char* class_name, char* class_value, const char* key_name, char* value,
                                  T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelPrevObjectWithKey(const char* domain, const char* class_name, char* class_value,
                                  const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelPrevObjectWithKey(const char* class_name, char* class_value, const char* key_name, char* value,
                                 T_CORREL* record, std::uint16_t mask);

// The first object whose value of the key is greater than the given value.
bool DBA_DCorrelNextValue(const char* domain, const char* class_name, const char* key_name, const char* value,
                          char* class_value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextValueA(const char* domain, const char* class_name, const char* key_name, const char* value,
                           char* class_value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextValue(const char* class_name, const char* key_name, const char* value, char* class_value,
                         T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelNextValueA(const char* class_name, const char* key_name, const char* value, char* class_value,
                          T_CORREL* record, std::uint16_t mask);

// The next / previous (value, object) pair of the key.
bool DBA_DCorrelFindNextObject(const char* domain, const char* class_name, char* class_value,
                               const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindNextObjectA(const char* domain, const char* class_name, char* class_value,
                                const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindNextObject(const char* class_name, char* class_value, const char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindNextObjectA(const char* class_name, char* class_value, const char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindPrevObject(const char* domain, const char* class_name, char* class_value,
                               const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelFindPrevObjectA(const char* domain, const char* class_name, char* class_value,
                                const char* key_name, char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindPrevObject(const char* class_name, char* class_value, const char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask);
bool DBA_CorrelFindPrevObjectA(const char* class_name, char* class_value, const char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask);

// The next entry holding the value (class value and key name io, both may be null).
bool DBA_DCorrelNextValueEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               const char* value, T_CORREL* record, std::uint16_t mask);
bool DBA_DCorrelNextValueEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                const char* value, T_CORREL* record, std::uint16_t mask);
