// Object-level directory operations.
#include "dba/object_ops.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <string_view>

#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/key_properties.h"
#include "dba/oem_case.h"
#include "dba/text_conversion.h"

namespace {

// Ids gathered for one delete call. The count is passed as 16 bits, so the batch must stay below
// 65536.
constexpr std::size_t kObjectDeleteBatch = 512;

// Transliterations of the ANSI bytes 0xC0-0xFF.
constexpr const char* kObjectTranslit[64] = {
    "A", "A", "A", "A", "AE", "AA", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // C0-CF
    "D", "N", "O", "O", "O", "O", "OE", "X", "0", "U", "U", "U", "UE", "Y", "P", "SS",  // D0-DF
    "A", "A", "A", "A", "AE", "AA", "AE", "C", "E", "E", "E", "E", "I", "I", "I", "I",   // E0-EF
    "D", "N", "O", "O", "O", "O", "OE", "_", "0", "U", "U", "U", "UE", "Y", "P", "Y",   // F0-FF
};

// Turns ANSI text into upper-case ASCII, with an underscore for each character in `replaced`.
// Returns the length without the terminator; a null source gives an empty text.
std::size_t ObjectMakeText(char* out, std::size_t size, const char* source, std::string_view replaced) {
  if (!out || size == 0) return 0;
  std::size_t n = 0;
  // Each round needs room for two characters and the terminator, since a transliteration can be
  // two long. With size 4, "abc" stops after "AB", while "a" followed by byte 0xC4 becomes "AAE"
  // and fills the buffer.
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source ? source : ""); *p && n + 2 < size;
       ++p) {
    const unsigned char c = *p;
    if (c >= 0xC0) {
      for (const char* t = kObjectTranslit[c - 0xC0]; *t; ++t) out[n++] = *t;
    } else if (c < 0x21 || c > 0x7E || replaced.find(static_cast<char>(c)) != std::string_view::npos) {
      out[n++] = '_';
    } else {
      out[n++] = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  out[n] = '\0';
  return n;
}

// Domain and value may be null, and the value may be empty; class, object and key must be given
// and not empty. Each limit includes the terminator, so a text as long as the limit is refused.
bool ObjectLengthsFit(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                      const char* value) {
  const auto shorter = [](const char* text, std::size_t limit) { return std::strlen(text) < limit; };
  if (domain && !shorter(domain, dba::kDomainSize)) return false;
  if (!class_name || !*class_name || !shorter(class_name, dba::kClassNameSize)) return false;
  if (!class_value || !*class_value || !shorter(class_value, dba::kClassValueSize)) return false;
  if (!key_name || !*key_name || !shorter(key_name, dba::kKeyNameSize)) return false;
  return !value || shorter(value, dba::kValueSize);
}

// Whether the object has an entry: found, confirmed absent, or unknown because the read failed.
dba::ReadOutcome ObjectState(const char* domain, const char* class_name, const char* class_value) {
  // Empty key and value buffers start the walk at the object's first entry, and one entry is
  // enough to prove that the object exists.
  char key[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
  if (DBA_DCorrelNextObjectKey(domain, class_name, class_value, key, value, nullptr, 1)) return dba::ReadOutcome::kFound;
  return dba::LastReadOutcome();
}

// Refuses an overlong value so that no shortened one gets stored. A null value succeeds and leaves
// the buffer alone; callers then pass null on, which means deletion.
bool ObjectAnsiToOem(const char* value, char* oem) {
  if (value && std::strlen(value) >= dba::kValueSize) return false;
  if (value) AnsiToOemN(value, oem, dba::kValueSize);
  return true;
}

}  // namespace

// Brings one entry to the wanted value with as little writing as possible: it deletes, creates,
// updates or leaves it alone, and the return code says which. A caller that has already read the
// entry passes it as `record` and saves the read here; the record must then be current, as its id
// and value decide what happens.
int DBA_DCorrelSetEntryEx(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                          const char* value, const T_CORREL* record, std::uint32_t flags) {
  T_CORREL local;
  if (!record) {
    char ignored[dba::kValueSize];
    if (!DBA_DCorrelReadEntry(domain, class_name, class_value, key_name, ignored, &local, 1) &&
        dba::LastReadOutcome() != dba::ReadOutcome::kAbsent)
      return kSetWriteFailed;  // whether the entry exists is unknown: write nothing
    record = &local;
  }
  // An id of 0 stands for an entry that does not exist.
  const bool exists = record->a_id != 0;
  const bool empty = !value || !*value;
  // Null and empty both mean deletion, and deleting an absent entry counts as unchanged.
  if (empty) {
    if (!exists) return kSetUnchanged;
    return DBA_DeleteRecord(1, record->a_id) ? kSetDeleted : kSetDeleteFailed;
  }
  if (!exists)
    return DBA_DCorrelWriteEntryEx(domain, class_name, class_value, key_name, value, nullptr, flags);
  // The new value must be folded before it is compared. With an upper-case key that holds "ABC",
  // the value "abc" becomes "ABC" and the result is kSetUnchanged, without a write.
  char folded[dba::kValueSize] = {};
  std::strncpy(folded, value, dba::kValueSize - 1);
  if (flags != 0 || std::strcmp(class_name, "USER") == 0) {
    // Entries of class USER take their folding from the key's properties if the caller gave no
    // flags. Other classes are compared and written as given.
    if (flags == 0) flags = dba::KeyFlags(key_name, "USER");
    if (flags & dba::kKeyLower) dba::OemStrLower(folded);
    else if (flags & dba::kKeyUpper) dba::OemStrUpper(folded);
    flags &= ~(dba::kKeyLower | dba::kKeyUpper);
  }
  if (std::strncmp(folded, record->keyvalue, dba::kValueSize) == 0) return kSetUnchanged;
  // The folded value is written: the folding bits are cleared from the flags by now.
  return DBA_DCorrelWriteEntryEx(domain, class_name, class_value, key_name, folded, record, flags);
}

// Arguments that do not fit are answered with kSetUnchanged, and nothing is read or written.
int DBA_DCorrelSetEntry(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                        const char* value) {
  if (!ObjectLengthsFit(domain, class_name, class_value, key_name, value)) return kSetUnchanged;
  return DBA_DCorrelSetEntryEx(domain, class_name, class_value, key_name, value, nullptr, 0);
}

// Takes an ANSI value and converts it to OEM first. Null is passed on as null, so it still deletes
// the entry.
int DBA_DCorrelSetEntryA(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                         const char* value) {
  char oem[dba::kValueSize] = {};
  if (!ObjectAnsiToOem(value, oem)) return kSetUnchanged;
  return DBA_DCorrelSetEntry(domain, class_name, class_value, key_name, value ? oem : nullptr);
}

int DBA_CorrelSetEntry(const char* class_name, const char* class_value, const char* key_name, const char* value) {
  return DBA_DCorrelSetEntry(nullptr, class_name, class_value, key_name, value);
}

int DBA_CorrelSetEntryA(const char* class_name, const char* class_value, const char* key_name, const char* value) {
  return DBA_DCorrelSetEntryA(nullptr, class_name, class_value, key_name, value);
}

// Encodes the value as the key's properties demand and then stores it. Flags of 0 mean that the
// properties are read from the directory, using property_class; other flags are used as they are,
// without that read.
int DBA_DCorrelSetKey(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                      const char* value, bool encode, std::uint32_t flags, const char* property_class) {
  if (!ObjectLengthsFit(domain, class_name, class_value, key_name, value)) return kSetUnchanged;
  if (flags == 0) {
    const dba::KeyProperties props = dba::ReadKeyProperties(key_name, property_class);
    // Without the properties it is unknown whether the value must be encoded, and storing it
    // anyway could put a secret into the directory as plain text.
    if (props.outcome == dba::ReadOutcome::kFailed) {
      DBA_Log(2, 0, "Properties of key %s unreadable, %s %s not written", key_name, class_name, class_value);
      return kSetWriteFailed;
    }
    flags = props.flags;
  }
  // Stays empty for a null or empty value, which makes DBA_DCorrelSetEntryEx delete the entry.
  // Without encode the value is copied as given.
  char stored[dba::kValueSize] = {};
  if (value && *value) {
    if (!encode) std::strncpy(stored, value, dba::kValueSize - 1);
    else if (!DBA_EncodeKeyValue(class_value, value, flags, stored)) return kSetWriteFailed;
  }
  // The encoding and folding bits have done their work in DBA_EncodeKeyValue, so they are removed
  // and not applied to the encoded text again.
  return DBA_DCorrelSetEntryEx(domain, class_name, class_value, key_name, stored, nullptr,
                               flags & ~(dba::kKeyCryptSec | dba::kKeyCiph | dba::kKeyLower | dba::kKeyUpper |
                                         dba::kKeyKrypt));
}

int DBA_DCorrelSetKeyA(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                       const char* value, bool encode, std::uint32_t flags, const char* property_class) {
  char oem[dba::kValueSize] = {};
  if (!ObjectAnsiToOem(value, oem)) return kSetUnchanged;
  return DBA_DCorrelSetKey(domain, class_name, class_value, key_name, value ? oem : nullptr, encode, flags,
                           property_class);
}

int DBA_CorrelSetKey(const char* class_name, const char* class_value, const char* key_name, const char* value,
                     bool encode, std::uint32_t flags) {
  return DBA_DCorrelSetKey(nullptr, class_name, class_value, key_name, value, encode, flags, nullptr);
}

int DBA_CorrelSetKeyA(const char* class_name, const char* class_value, const char* key_name, const char* value,
                      bool encode, std::uint32_t flags) {
  return DBA_DCorrelSetKeyA(nullptr, class_name, class_value, key_name, value, encode, flags, nullptr);
}

bool DBA_DCorrelFindKeyValue(const char* domain, const char* class_name, const char* key_name, const char* value,
                             T_CORREL* record) {
  return value && dba::FindKeyValueHolder(domain, class_name, key_name, value, nullptr, record);
}

// Deletes an object by walking its entries and removing their records in batches. With 1000
// entries, 512 go during the walk and 488 after it. An object without entries counts as deleted.
// Batches already removed are not restored when a later step fails.
bool DBA_DCorrelDeleteObject(const char* domain, const char* class_name, const char* class_value) {
  std::uint32_t ids[kObjectDeleteBatch];
  std::size_t count = 0;
  char key[dba::kKeyNameSize] = {}, value[dba::kValueSize] = {};
  T_CORREL record;
  while (DBA_DCorrelNextObjectKeyA(domain, class_name, class_value, key, value, &record, 1)) {
    ids[count++] = record.a_id;
    if (count == kObjectDeleteBatch) {
      if (!DBA_DeleteRecords(1, static_cast<std::uint16_t>(count), ids)) return false;
      count = 0;
    }
  }
  // A walk cut short by a failed read must not report the object as deleted.
  const bool walked = dba::LastReadOutcome() == dba::ReadOutcome::kAbsent;
  // The outcome of the walk was taken before this call, so it describes the last read and not the
  // deletion.
  if (count && !DBA_DeleteRecords(1, static_cast<std::uint16_t>(count), ids)) return false;
  return walked;
}

// False covers an absent object as well as a failed read; callers that must tell them apart need
// the read outcome.
bool DBA_DCorrelObjectExists(const char* domain, const char* class_name, const char* class_value) {
  char copy[dba::kClassValueSize] = {};
  // An overlong name is cut to the field size before the lookup, and a null or empty one gives
  // false.
  if (class_value) std::strncpy(copy, class_value, dba::kClassValueSize - 1);
  return *copy && ObjectState(domain, class_name, copy) == dba::ReadOutcome::kFound;
}

// Derives a value from `source` that no object of the class uses yet. The buffer `out` must hold
// max_length + 1 characters, where at most 50 count. Nothing is reserved: the value is free only
// at the time of the check.
bool DBA_DCorrelCreateUniqueValue(const char* domain, const char* class_name, const char* source, char* out,
                                  std::size_t max_length) {
  if (!out) return false;
  char candidate[dba::kValueSize] = {};
  DBA_MakeKeyValueText(candidate, sizeof candidate, source);
  if (max_length > 50) max_length = 50;
  candidate[max_length] = '\0';
  // A candidate counts as free only when the directory confirms it.
  const auto free = [&](const char* text) {
    // An empty text passes as free, so a source that yields no characters returns true with an
    // empty `out`.
    return !*text || ObjectState(domain, class_name, text) == dba::ReadOutcome::kAbsent;
  };
  if (!free(candidate)) {
    // Five digits follow the stem: below that maximum no other value fits.
    if (max_length < 5) return false;
    // With max_length 20 the stem keeps at most 14 characters, and five digits make 19. With 5 or
    // 6 the stem is empty and the value is digits only.
    const std::size_t base = max_length > 6 ? max_length - 6 : 0;
    if (std::strlen(candidate) > base) candidate[base] = '\0';
    const std::string stem = candidate;
    // Each thread has its own generator, seeded once, so no lock is needed.
    static thread_local std::mt19937 generator{std::random_device{}()};
    bool found = false;
    // Ten attempts bound the number of directory reads. A failed read also uses one up, because it
    // does not prove the candidate free.
    for (int attempt = 0; attempt < 10 && !found; ++attempt) {
      std::snprintf(candidate, sizeof candidate, "%s%05u", stem.c_str(),
                    static_cast<unsigned>(generator() % 99999u));
      found = free(candidate);
    }
    if (!found) return false;
  }
  std::strcpy(out, candidate);
  return true;
}

// Keeps characters such as the dot and the hyphen: "a.b-c" becomes "A.B-C".
std::size_t DBA_MakeKeyValueText(char* out, std::size_t size, const char* source) {
  return ObjectMakeText(out, size, source, "\"%'*/:<>?\\|~");
}

// Replaces all ASCII punctuation, leaving letters, digits and underscores: "a.b-c" becomes
// "A_B_C".
std::size_t DBA_MakeIdentifierText(char* out, std::size_t size, const char* source) {
  return ObjectMakeText(out, size, source, "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~");
}
