// Key properties read from the directory's MASK objects, value encoding by properties, and the
// check of stored USER values.
#include "dba/key_properties.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "dba/entries.h"
#include "dba/oem_case.h"
#include "dba/password_hash.h"
#include "dba/text_conversion.h"
#include "tpxclient/smi_keys.h"

namespace {

// One row of the table used in both directions. A row carries a single bit, because
// KeyPropertyNameOf compares bits for equality and would miss a combined value.
struct KeyPropertyName {
  std::string_view name;
  std::uint32_t bit;
};

// Sorted by name for the binary search.
constexpr KeyPropertyName kKeyPropertyNames[] = {
    {"CHAR", 0x0001},  {"CIPH", 0x0800},   {"CRYPT_SEC", 0x2000}, {"DNO", 0x0200}, {"DNOREAD", 0x0400},
    {"HIDE", 0x0080},  {"KRYPT", 0x0002},  {"LOWER", 0x0100},     {"MULTI", 0x1000}, {"PSERV", 0x0020},
    {"PSUPER", 0x0040}, {"PUSER", 0x0010}, {"UNIQUE", 0x0008},    {"UPPER", 0x0004},
};

// Scans the whole table because it is ordered by name, not by bit. A bit without a row gives an
// empty view, which KeyPropertyNamesOf skips.
std::string_view KeyPropertyNameOf(std::uint32_t bit) {
  for (const auto& entry : kKeyPropertyNames)
    if (entry.bit == bit) return entry.name;
  return {};
}

// The match is exact and case-sensitive. An unknown or empty name gives 0, so OR-ing the result
// into a flag word changes nothing.
std::uint32_t KeyPropertyBitOf(std::string_view name) {
  const auto* end = std::end(kKeyPropertyNames);
  const auto* it = std::lower_bound(std::begin(kKeyPropertyNames), end, name,
                                    [](const KeyPropertyName& e, std::string_view n) { return e.name < n; });
  return it != end && it->name == name ? it->bit : 0;
}

// The names of the set bits from the lowest upwards.
std::vector<std::string_view> KeyPropertyNamesOf(std::uint32_t flags) {
  std::vector<std::string_view> names;
  // The upper bound is the highest bit in the table; a property with a higher bit would be left
  // out of the texts until this limit is raised.
  for (std::uint32_t bit = 0x1; bit <= 0x2000; bit <<= 1)
    if (flags & bit)
      if (const auto name = KeyPropertyNameOf(bit); !name.empty()) names.push_back(name);
  return names;
}

}  // namespace

// Splits a value of the form names;ignored;number. For example, "UPPER,UNIQUE;x;5" gives the names
// "UPPER,UNIQUE", the number 5 and the flags 0x0004 | 0x0008 = 0x000C. With fewer than two
// semicolons the number stays 0. A null value is treated as empty text, and props.outcome is left
// to the caller.
void dba::ParseKeyPropertyText(const char* value, KeyProperties& props) {
  std::string_view text(value ? value : "");
  props.number = 0;
  const std::size_t semi = text.find(';');
  if (semi != std::string_view::npos) {
    const std::size_t second = text.find(';', semi + 1);
    if (second != std::string_view::npos) props.number = std::atoi(value + second + 1);
    text = text.substr(0, semi);
  }
  props.names = std::string(text);
  props.flags = 0;
  std::size_t start = 0;
  // The last name has no comma after it, so its end is clamped to the text size and start then
  // moves one past that, ending the loop. For "UPPER", comma is 5 and start becomes 6.
  while (start <= text.size()) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    props.flags |= KeyPropertyBitOf(text.substr(start, comma - start));
    start = comma + 1;
  }
}

// A null or empty class means "USER". The outcome lets a caller tell an absent entry from a failed
// read, which the flags alone cannot show.
dba::KeyProperties dba::ReadKeyProperties(const char* key_name, const char* class_name) {
  KeyProperties props;
  if (!class_name || !*class_name) class_name = "USER";
  if (!key_name || std::strlen(key_name) >= kKeyNameSize || std::strlen(class_name) >= kClassValueSize)
    return props;  // no such MASK entry can exist
  char value[kValueSize] = {};
  if (!DBA_CorrelReadEntry("MASK", class_name, key_name, value, nullptr, 1)) {
    // Must be taken before any other directory read, since it describes the most recent one.
    props.outcome = LastReadOutcome();
    return props;
  }
  ParseKeyPropertyText(value, props);
  props.outcome = ReadOutcome::kFound;
  return props;
}

void dba::UseDirectoryKeyProperties() {
  SetKeyFlagsLookup([](const char* key_name, const char* class_name) { return DBA_GetKeyFlags(key_name, class_name); });
}

// Text is appended only after the scramble succeeds, so out keeps its earlier content on failure.
bool dba::AppendScrambledText(std::string& out, const char* text) {
  if (!text) return false;
  std::vector<char> buffer(2 * std::strlen(text) + 6);
  if (!SMI_ScrambleText(text, buffer.data(), buffer.size())) return false;
  out.append(buffer.data());
  return true;
}

bool dba::AppendDescrambledText(std::string& out, const char* text) {
  if (!text) return false;
  std::vector<char> buffer(std::strlen(text) + 1);
  if (!SMI_UnscrambleText(text, buffer.data(), buffer.size())) return false;
  out.append(buffer.data());
  return true;
}

// Returns 0 for an absent entry and for one without known flags alike; use ReadKeyProperties where
// that matters. A null or empty key returns before names and number are written, so callers should
// initialise them. The names buffer must hold kValueSize bytes.
std::uint32_t DBA_GetKeyProperties(const char* key_name, char* names, std::int32_t* number, const char* class_name) {
  if (!key_name || !*key_name) return 0;
  const dba::KeyProperties props = dba::ReadKeyProperties(key_name, class_name);
  if (number) *number = props.number;
  if (names) CopyTextN(names, props.names.c_str(), dba::kValueSize);
  return props.flags;
}

std::uint32_t DBA_GetKeyFlags(const char* key_name, const char* class_name) {
  return DBA_GetKeyProperties(key_name, nullptr, nullptr, class_name);
}

// The null class makes ReadKeyProperties look under "USER".
std::uint32_t DBA_GetKeyPropertyText(const char* key_name, char* names) {
  return DBA_GetKeyProperties(key_name, names, nullptr, nullptr);
}

std::uint32_t DBA_GetKeyFlagsAndNumber(const char* key_name, std::int32_t* number) {
  return DBA_GetKeyProperties(key_name, nullptr, number, nullptr);
}

// Names follow bit order, not table order: 0x000C gives "UPPER,UNIQUE". The buffer must hold
// kKeyFlagsTextSize bytes.
char* DBA_KeyFlagsToText(char* out, std::uint32_t flags) {
  if (!out) return out;
  std::string text;
  for (const auto name : KeyPropertyNamesOf(flags)) {
    if (!text.empty()) text += ',';
    text += name;
  }
  CopyTextN(out, text.c_str(), dba::kKeyFlagsTextSize);
  return out;
}

// A list that does not fit gives false and an empty string instead of a shortened list. The length
// is tested with the trailing comma still attached, so "UPPER" needs a size of at least 7.
bool DBA_KeyFlagsToList(std::uint32_t flags, char* out, std::size_t size) {
  if (!out || size == 0) return false;
  std::string text;
  for (const auto name : KeyPropertyNamesOf(flags)) (text += name) += ',';
  if (text.size() >= size) {
    out[0] = '\0';
    return false;
  }
  if (!text.empty()) text.pop_back();
  CopyTextN(out, text.c_str(), size);
  return true;
}

// Case is changed first, so that hashing or scrambling works on the normalised text. Lower wins if
// both case flags are set, and either password flag takes precedence over kKeyCiph. Only the first
// 127 characters of the value are used, and out must hold kValueSize bytes.
bool DBA_EncodeKeyValue(const char* owner, const char* value, std::uint32_t flags, char* out) {
  if (!value || !out) return false;
  out[0] = '\0';
  dba::SecretText work(std::string_view(value).substr(0, 127));
  if (flags & dba::kKeyLower) dba::OemStrLower(work.str().data());
  else if (flags & dba::kKeyUpper) dba::OemStrUpper(work.str().data());
  if (flags & (dba::kKeyCryptSec | dba::kKeyKrypt)) {
    std::string type;
    // A secure form needs the configured type; an unreadable setting must not silently pick another.
    if (!dba::ReadPasswordType(type) && (flags & dba::kKeyCryptSec)) return false;
    return DBA_EncodePasswordBuf(owner ? owner : "", work.c_str(), flags, type.c_str(), out, dba::kValueSize, true);
  }
  if (flags & dba::kKeyCiph) return SMI_ScrambleText(work.c_str(), out, dba::kValueSize);
  CopyTextN(out, work.c_str(), dba::kValueSize);
  return true;
}

// The encoder works on OEM text, so owner and value are converted on the way in and the result on
// the way back. Over-long input is refused here, before conversion into the fixed-size buffers.
bool DBA_EncodeKeyValueA(const char* owner, const char* value, std::uint32_t flags, char* out) {
  if (!value || !out || std::strlen(value) >= dba::kValueSize || (owner && std::strlen(owner) >= dba::kValueSize))
    return false;
  char oem_owner[dba::kValueSize] = {};
  dba::SecretText oem_value;
  oem_value.str().resize(dba::kValueSize);
  if (owner) AnsiToOemN(owner, oem_owner, sizeof oem_owner);
  AnsiToOemN(value, oem_value.str().data(), dba::kValueSize);
  oem_value.str().resize(std::strlen(oem_value.c_str()));
  if (!DBA_EncodeKeyValue(owner ? oem_owner : nullptr, oem_value.c_str(), flags, out)) return false;
  OemToAnsiN(out, out, dba::kValueSize);
  return true;
}

// Returns how many entries differ from their properties, including those corrected in this run and
// those whose update failed.
int DBA_VerifyAddressBook(bool run, bool fix) {
  if (!run) {
    DBA_Log(2, 0, "No option(s) given for Verify addressbook");
    return 0;
  }
  int wrong = 0;
  char class_value[dba::kClassValueSize] = {}, key_name[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
  T_CORREL record;
  std::uint32_t previous_id = 0;
  while (DBA_CorrelNextClassEntry("USER", class_value, key_name, value, &record, 1)) {
    if (record.a_id != 0 && record.a_id == previous_id) {
      // The same record twice: report it and go on without touching it.
      DBA_Log(4, 0, "Verifing duplicate A_ID %lu", static_cast<unsigned long>(record.a_id));
      DBA_Log(4, 0, "CN=%s C=%s KN=%s K=%s", record.classname, record.classvalue, record.keyname, record.keyvalue);
      continue;
    }
    // Set before the filters below, so a repeated record is recognised even when its first
    // appearance was skipped.
    previous_id = record.a_id;
    if (!*key_name) continue;
    const std::uint32_t flags = dba::ReadKeyProperties(key_name, "USER").flags;
    if (flags & dba::kKeySecretMask) continue;
    char corrected[dba::kValueSize] = {};
    // The mask limits which properties are applied here. An entry counts as wrong when encoding
    // changes it: with UPPER applied, "abc" becomes "ABC" and is reported, while "ABC" passes.
    if (!DBA_EncodeKeyValue(class_value, value, flags & dba::kKeyCaseOnlyMask, corrected)) continue;
    if (std::strcmp(corrected, value) == 0) continue;
    ++wrong;
    if (fix) {
      DBA_Log(4, 0, "Verifying - wrong properties in %s %s %s >>>%s<<<, fixed -> %s", "USER", class_value, key_name,
              value, corrected);
      if (!DBA_CorrelWriteEntry("USER", class_value, key_name, corrected))
        DBA_Log(2, 0, "Update of fixed info to database FAILED");
    } else {
      DBA_Log(4, 0, "Verifying - wrong properties in %s %s %s >>>%s<<<, NOT fixed", "USER", class_value, key_name,
              value);
    }
  }
  return wrong;
}
