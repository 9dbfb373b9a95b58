// Key properties: every key name of a directory class may carry properties, stored in the
// directory itself as entries of the class "MASK" (class value = the described class, key name =
// the described key, value = "NAME,NAME...[;middle;number]"). A key without such an entry has
// the property CHAR alone. Every lookup reads the directory; nothing is cached.
//
// Also here: encoding a value for storage by its key's properties (case folding, password forms,
// reversible scrambling), the check of stored USER values against their properties, and which
// keys an export may carry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "dba/directory.h"

namespace dba {

inline constexpr std::uint32_t kKeyChar = 0x0001;
inline constexpr std::uint32_t kKeyKrypt = 0x0002;
// kKeyUpper 0x4, kKeyUnique 0x8, kKeyLower 0x100, kKeyCompanion (DNO) 0x200 and kKeyMulti 0x1000
// are declared with the entry operations.
inline constexpr std::uint32_t kKeyPUser = 0x0010;
inline constexpr std::uint32_t kKeyPServ = 0x0020;
inline constexpr std::uint32_t kKeyPSuper = 0x0040;
inline constexpr std::uint32_t kKeyHide = 0x0080;
inline constexpr std::uint32_t kKeyDnoRead = 0x0400;
inline constexpr std::uint32_t kKeyCiph = 0x0800;
inline constexpr std::uint32_t kKeyCryptSec = 0x2000;
// Keys whose values are secrets: a one-way password form or a reversibly scrambled value.
inline constexpr std::uint32_t kKeySecretMask = kKeyKrypt | kKeyCiph | kKeyCryptSec;
// The bits that only fold case (CHAR, UPPER, LOWER, DNO, DNOREAD).
inline constexpr std::uint32_t kKeyCaseOnlyMask = 0x705;

// Size of a buffer that holds every property name joined by "," and the NUL.
inline constexpr std::size_t kKeyFlagsTextSize = 88;

// The key's properties with the outcome of the MASK read: a failed read yields CHAR like an
// absent entry, but callers that store values must not proceed on it (a secret key would be
// written in clear).
struct KeyProperties {
  std::uint32_t flags = kKeyChar;
  std::int32_t number = 0;
  std::string names = "CHAR";
  ReadOutcome outcome = ReadOutcome::kAbsent;
};
KeyProperties ReadKeyProperties(const char* key_name, const char* class_name);
// The flags, names and number of a property text "NAME,NAME...[;middle;number]".
void ParseKeyPropertyText(const char* text, KeyProperties& props);

// Makes the entry operations (dba::KeyFlags) look properties up in the directory's MASK
// objects. Programs call it once after DBA_Init.
void UseDirectoryKeyProperties();

// Whether an export of a directory object carries a key with these properties: secret keys
// (KRYPT, CIPH, CRYPT_SEC) only when they are explicitly asked for.
inline bool KeyIsExported(std::uint32_t flags, bool include_secrets) {
  return include_secrets || (flags & kKeySecretMask) == 0;
}

// Appends the scrambled form of the text (false, nothing appended, when the scrambler fails).
bool AppendScrambledText(std::string& out, const char* text);
// Appends the restored form of a scrambled text (a text without "~" is appended unchanged).
bool AppendDescrambledText(std::string& out, const char* text);

}  // namespace dba

// The property bits of the key in the class (null: "USER"); 0 for a null or empty key name (the
// out number is then not touched). `names` (64 bytes, may be null) receives the names part of
// the property text; `number` (may be null) the number after the second ";" (0 when absent).
std::uint32_t DBA_GetKeyProperties(const char* key_name, char* names, std::int32_t* number, const char* class_name);
std::uint32_t DBA_GetKeyFlags(const char* key_name, const char* class_name);
std::uint32_t DBA_GetKeyPropertyText(const char* key_name, char* names);
std::uint32_t DBA_GetKeyFlagsAndNumber(const char* key_name, std::int32_t* number);

// The names of the set bits joined by ","; `out` holds kKeyFlagsTextSize bytes. Returns out.
char* DBA_KeyFlagsToText(char* out, std::uint32_t flags);
// The same into a buffer of `size` bytes: false (and an empty text) when it does not fit.
bool DBA_KeyFlagsToList(std::uint32_t flags, char* out, std::size_t size);

// The value as it is stored under a key with these properties (OEM in and out, out 64 bytes):
// folded to lower (LOWER) or upper case (UPPER); with CRYPT_SEC or KRYPT the password form of
// the directory's PWD_TYPE with a time stamp; with CIPH scrambled. False when the encoding fails
// (the caller writes nothing).
bool DBA_EncodeKeyValue(const char* owner, const char* value, std::uint32_t flags, char* out);
// The same with owner and value in ANSI (each shorter than 64 characters) and out in ANSI.
bool DBA_EncodeKeyValueA(const char* owner, const char* value, std::uint32_t flags, char* out);

// Checks every USER entry whose key only folds case against its properties (when `run`); with
// `fix` writes the corrected value. Returns the number of entries found wrong.
int DBA_VerifyAddressBook(bool run, bool fix);
