/*
 * Reads, writes, deletes, searches and steps through T_CORREL records, which tie a key and its
 * value to an object given by domain, class name and class value. Most calls copy their arguments
 * into a position record, turn it into a key for one index and fetch the neighbouring or exact
 * record through EntryRead. Functions without a suffix take and return the value in OEM; those
 * ending in A convert the value alone, and leave every name as passed. The forms without a D pass
 * a null domain to their D counterparts. Stepping functions keep no cursor: the caller's buffers
 * are the position, so the results of one call are the input of the next. The only shared state is
 * the key flags lookup, which is guarded by a mutex.
 */
#include "dba/entries.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "cutil/support.h"
#include "cutil/token_stream.h"
#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/oem_case.h"
#include "dba/record_pages.h"
#include "dba/text_conversion.h"
#include "foundation/char_table.h"
#include "win32/codepage.h"
#include "win32/path_map.h"

// --- Key flags --------------------------------------------------------------------------------

namespace {

// Kept as a function-local static, so it is built on first use and also works for a caller that
// runs during static initialisation of another source file.
std::mutex& EntryFlagsLock() {
  static std::mutex lock;
  return lock;
}
// Access the returned reference only while EntryFlagsLock is held; both users below do so.
dba::KeyFlagsLookup& EntryFlagsLookup() {
  static dba::KeyFlagsLookup lookup;
  return lookup;
}

}  // namespace

// Replaces the lookup for all later calls of KeyFlags. An empty function switches the flags off,
// because KeyFlags then answers 0.
void dba::SetKeyFlagsLookup(KeyFlagsLookup lookup) {
  std::lock_guard<std::mutex> g(EntryFlagsLock());
  EntryFlagsLookup() = std::move(lookup);
}

// Asks the installed lookup for the flags of a key. Null names reach the lookup as empty strings,
// so it never has to handle null.
std::uint32_t dba::KeyFlags(const char* key_name, const char* class_name) {
  KeyFlagsLookup lookup;
  {
    // The lookup is copied under the lock and called after its release. The mutex is not
    // recursive, so a lookup that itself used KeyFlags or SetKeyFlagsLookup would deadlock if
    // called inside this block.
    std::lock_guard<std::mutex> g(EntryFlagsLock());
    lookup = EntryFlagsLookup();
  }
  return lookup ? lookup(key_name ? key_name : "", class_name ? class_name : "") : 0;
}

// Recognises the numbered sub-keys of a key: the key itself, a dot and exactly two digits. For key
// "MAIL" (4 characters) the name "MAIL.01" has 4 + 3 = 7 characters and matches, while "MAIL.1"
// and "MAIL.001" fail on the length.
bool dba::IsSubEntryName(const char* name, const char* key) {
  if (!name || !key) return false;
  const std::size_t n = std::strlen(key);
  // The length test comes first, so the reads at n, n + 1 and n + 2 stay inside the name. The
  // casts matter because isdigit is undefined for negative char values.
  return std::strlen(name) == n + 3 && std::strncmp(name, key, n) == 0 && name[n] == '.' &&
         std::isdigit(static_cast<unsigned char>(name[n + 1])) && std::isdigit(static_cast<unsigned char>(name[n + 2]));
}

// Writes the five text fields as quoted, comma-separated items in braces, in the order domain,
// class name, class value, key name, value. The record id is not part of the output.
std::ostream& operator<<(std::ostream& out, const T_CORREL& r) {
  // strnlen stops at the field size, so a field filled to its last byte without a terminator is
  // still read within its bounds.
  const auto field = [](const char* f, std::size_t size) { return std::string(f, strnlen(f, size)); };
  out << "{";
  TokenStream::WriteQuoted(out, field(r.domain, dba::kDomainSize), true) << ",";
  TokenStream::WriteQuoted(out, field(r.classname, dba::kClassNameSize), true) << ",";
  TokenStream::WriteQuoted(out, field(r.classvalue, dba::kClassValueSize), true) << ",";
  TokenStream::WriteQuoted(out, field(r.keyname, dba::kKeyNameSize), true) << ",";
  TokenStream::WriteQuoted(out, field(r.keyvalue, dba::kValueSize), true);
  return out << "}";
}

namespace {

// Copies a text like strncpy into a caller buffer of `size` bytes, always terminated.
void EntryCopy(char* out, const char* text, std::size_t size) {
  // Output buffers are optional in many of the callers, which rely on a null one being skipped
  // here.
  if (!out) return;
  // size must be at least 1, since size - 1 would wrap for 0. Text longer than size - 1 is cut.
  // Unlike strncpy, the bytes behind the terminator are left as they were.
  const std::size_t n = strnlen(text, size - 1);
  std::memcpy(out, text, n);
  out[n] = '\0';
}

// The position a step starts from, as a record whose key is built for the index.
T_CORREL EntryPosition(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                       const char* value) {
  // Null arguments leave their field as the record's construction set it. Longer text is cut to
  // one byte less than the field, which is why most callers run DBA_CheckKeyLengths first: a cut
  // name would silently address a different entry.
  T_CORREL r;
  if (domain) std::strncpy(r.domain, domain, dba::kDomainSize - 1);
  if (class_name) std::strncpy(r.classname, class_name, dba::kClassNameSize - 1);
  if (class_value) std::strncpy(r.classvalue, class_value, dba::kClassValueSize - 1);
  if (key_name) std::strncpy(r.keyname, key_name, dba::kKeyNameSize - 1);
  if (value) std::strncpy(r.keyvalue, value, dba::kValueSize - 1);
  return r;
}

// Common path of all single-record reads. The index decides which fields form the key and in what
// order, match how much of that key the found record has to share, and flags together with
// ascending the side of the position that is searched. The two must agree on the direction.
bool EntryRead(std::uint16_t index, const T_CORREL& position, std::uint16_t match, std::uint16_t flags,
               bool ascending, std::uint16_t mask, T_CORREL* found) {
  const auto key = dba::RecordKey(index, position);
  return DBA_ReadRequest(index, key.data(), static_cast<std::uint16_t>(key.size()), match, found, flags,
                         ascending ? dba::kAscending : dba::kDescending, mask, 1);
}

// The two stepping modes differ only in the side of the position they search. Both keep the prefix
// flag, which confines a step to the range given by match.
constexpr std::uint16_t kEntryAsc = dba::kReadAfter | dba::kReadMemory | dba::kReadPrefix;    // 0x92
constexpr std::uint16_t kEntryDesc = dba::kReadBefore | dba::kReadMemory | dba::kReadPrefix;  // 0x52

// Results of a found entry / of nothing found.
void EntryFound(const T_CORREL& found, char* value, T_CORREL* record) {
  // Both outputs are optional. They may also overlap, with value pointing at record->keyvalue,
  // since both copies then carry the same text.
  if (value) EntryCopy(value, found.keyvalue, dba::kValueSize);
  if (record) *record = found;
}
void EntryNothing(char* value, T_CORREL* record) {
  // Clears the results so that a caller who ignores the return value does not go on with the entry
  // of an earlier call.
  if (value) value[0] = '\0';
  if (record) *record = T_CORREL{};
}

// ANSI value to OEM for an A function; false for a value of 64 or more characters.
bool EntryToOem(const char* ansi, char* oem) {
  // A null value is no error. The buffer stays as the caller prepared it, and the callers pass
  // null on instead of the buffer.
  if (!ansi) return true;
  // A value of 63 characters is the longest that fits with its terminator. Longer ones are refused
  // rather than cut, because a cut value would search for or store something else.
  if (strnlen(ansi, dba::kValueSize) >= dba::kValueSize) return false;
  CharTable::AnsiToOemN(ansi, oem, dba::kValueSize);
  return true;
}
// The A form of a function whose value argument is an input: the value goes to OEM for the call
// and the found record's value comes back in ANSI.
template <typename Call>
bool EntryWithOemValue(const char* value, T_CORREL* record, Call call) {
  // The conversion goes into a local buffer, so the caller's const value is untouched and may even
  // lie inside the record that the call overwrites.
  char oem[dba::kValueSize] = {};
  // An overlong value ends here before the call runs, so the caller's outputs keep their old
  // contents. When the call itself fails, the outputs are whatever that call left in them.
  if (!EntryToOem(value, oem) || !call(value ? oem : nullptr)) return false;
  // Runs only after success, and relies on the call having filled this same record with an OEM
  // value.
  if (record) CharTable::OemToAnsiN(record->keyvalue, record->keyvalue, dba::kValueSize);
  return true;
}

// Converts the results of an A function back to ANSI.
void EntryToAnsi(char* value, T_CORREL* record) {
  if (value) CharTable::OemToAnsiN(value, value, dba::kValueSize);
  // If value points at record->keyvalue, the text has already been converted by the line above. A
  // second pass would take ANSI bytes for OEM and spoil characters outside ASCII.
  if (record && (!value || value != record->keyvalue))
    CharTable::OemToAnsiN(record->keyvalue, record->keyvalue, dba::kValueSize);
}

}  // namespace

// --- Read ---------------------------------------------------------------------------------------

bool DBA_DCorrelReadEntry(const char* domain, const char* class_name, const char* class_value,
                          const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  // A name that fails the length check returns at once and leaves value and record untouched,
  // whereas an entry that is not found clears both.
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, nullptr)) return false;
  T_CORREL found;
  // An exact read: domain, class, object and key name must all match, so it finds this one entry
  // or nothing. The value takes no part in the search.
  if (!EntryRead(dba::kIndexObject, EntryPosition(domain, class_name, class_value, key_name, nullptr), 160,
                 dba::kReadExact | dba::kReadMemory, true, mask, &found)) {
    EntryNothing(value, record);
    return false;
  }
  EntryFound(found, value, record);
  return true;
}

bool DBA_DCorrelReadEntryA(const char* domain, const char* class_name, const char* class_value,
                           const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_DCorrelReadEntry(domain, class_name, class_value, key_name, value, record, mask)) return false;
  // Converted only after success; on failure there is no text to convert.
  EntryToAnsi(value, record);
  return true;
}

bool DBA_CorrelReadEntry(const char* class_name, const char* class_value, const char* key_name, char* value,
                         T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelReadEntry(nullptr, class_name, class_value, key_name, value, record, mask);
}

bool DBA_CorrelReadEntryA(const char* class_name, const char* class_value, const char* key_name, char* value,
                          T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelReadEntryA(nullptr, class_name, class_value, key_name, value, record, mask);
}

// --- Write --------------------------------------------------------------------------------------

namespace {

// Copies the value into a 64-byte field and folds its case by the key's flags.
void EntryFoldValue(char* field, const char* value, std::uint32_t flags) {
  // The field is cleared first, so it ends in a terminator and no bytes of a longer previous value
  // remain behind the new one. A null value therefore stores an empty text.
  std::memset(field, 0, dba::kValueSize);
  if (value) std::strncpy(field, value, dba::kValueSize - 1);
  // Lower case wins if both flags are set. The value must already be OEM here, as the folding
  // works on OEM characters.
  if (flags & dba::kKeyLower) dba::OemStrLower(field);
  else if (flags & dba::kKeyUpper) dba::OemStrUpper(field);
}

}  // namespace

// Stores a value, creating the entry or updating the existing one. Returns 1 when stored, -1 when
// the store fails and -3 when a unique value is held by another object. Lengths are not checked
// here; DBA_DCorrelWriteEntry does that before it calls.
int DBA_DCorrelWriteEntryEx(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value, const T_CORREL* hint, std::uint32_t flags) {
  // Flags are looked up only for the class "USER", compared with exact case, and only if the
  // caller gave none. Nonzero flags from the caller replace the lookup completely, including its
  // uniqueness and case folding.
  if (flags == 0 && class_name && std::strcmp(class_name, "USER") == 0) flags = dba::KeyFlags(key_name, class_name);
  // Tested before anything is read or changed, so a refused value leaves the stored entry as it
  // is.
  if ((flags & dba::kKeyUnique) &&
      DBA_DCorrelValueHeldByOther(domain, class_name, class_value, key_name, value, flags))
    return -3;
  T_CORREL record;
  if (hint) {
    // A hint saves the read. If it has an id, its own names are kept and the names in the
    // arguments no longer choose the record, so it must be the record of this very entry.
    record = *hint;
  } else {
    char ignored[dba::kValueSize];
    // The current record is needed for its id: storing it with that id updates the entry instead
    // of adding a second one. If there is none, the failed read leaves a cleared record.
    DBA_DCorrelReadEntry(domain, class_name, class_value, key_name, ignored, &record, 0xFFFF);
  }
  // An id of 0 means there is no stored record yet. The record is started afresh, which also drops
  // anything else a hint without an id contained, and gets its names from the arguments.
  if (record.a_id == 0) {
    record = T_CORREL{};
    const T_CORREL key = EntryPosition(domain, class_name, class_value, key_name, nullptr);
    std::memcpy(record.domain, key.domain, sizeof record.domain);
    std::memcpy(record.classname, key.classname, sizeof record.classname);
    std::memcpy(record.classvalue, key.classvalue, sizeof record.classvalue);
    std::memcpy(record.keyname, key.keyname, sizeof record.keyname);
  }
  // Folding happens last and on the record itself, so new and updated entries end up in the same
  // case, the one that the uniqueness test compares with.
  EntryFoldValue(record.keyvalue, value, flags);
  return DBA_StoreRecord(&record) ? 1 : -1;
}

bool DBA_DCorrelWriteEntry(const char* domain, const char* class_name, const char* class_value,
                           const char* key_name, const char* value) {
  // The result codes -1 and -3 both become false. A caller that has to tell a value held elsewhere
  // from a failed store must use DBA_DCorrelWriteEntryEx.
  return DBA_CheckKeyLengths(domain, class_name, class_value, key_name, value) &&
         DBA_DCorrelWriteEntryEx(domain, class_name, class_value, key_name, value, nullptr, 0) == 1;
}

bool DBA_DCorrelWriteEntryA(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value) {
  char oem[dba::kValueSize] = {};
  // An overlong value fails here, before any entry is read or written.
  if (!EntryToOem(value, oem)) return false;
  return DBA_DCorrelWriteEntry(domain, class_name, class_value, key_name, value ? oem : nullptr);
}

bool DBA_DCorrelWriteEntryUtf8(const char* domain, const char* class_name, const char* class_value,
                               const char* key_name, const char* value) {
  // The text takes two steps, UTF-8 to ANSI here and ANSI to OEM in the A form. The limit of 63
  // characters is therefore applied to the ANSI text and not to the UTF-8 bytes. A null value is
  // written as an empty one.
  const std::string ansi = value ? Utf8ToAnsi(value) : std::string();
  return DBA_DCorrelWriteEntryA(domain, class_name, class_value, key_name, ansi.c_str());
}

bool DBA_CorrelWriteEntry(const char* class_name, const char* class_value, const char* key_name,
                          const char* value) {
  return DBA_DCorrelWriteEntry(nullptr, class_name, class_value, key_name, value);
}
bool DBA_CorrelWriteEntryA(const char* class_name, const char* class_value, const char* key_name,
                           const char* value) {
  return DBA_DCorrelWriteEntryA(nullptr, class_name, class_value, key_name, value);
}
bool DBA_CorrelWriteEntryUtf8(const char* class_name, const char* class_value, const char* key_name,
                              const char* value) {
  return DBA_DCorrelWriteEntryUtf8(nullptr, class_name, class_value, key_name, value);
}

// --- Delete -------------------------------------------------------------------------------------

bool DBA_DCorrelDeleteEntry(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, std::uint16_t mask) {
  // Deletion works by record id, so the entry is read first; if it is not found, nothing is
  // deleted. The caller's mask applies to the deletion only, while the read uses the full mask.
  T_CORREL record;
  if (!DBA_DCorrelReadEntry(domain, class_name, class_value, key_name, nullptr, &record, 0xFFFF)) return false;
  return DBA_DeleteRecord(mask, record.a_id) != 0;
}

bool DBA_CorrelDeleteEntry(const char* class_name, const char* class_value, const char* key_name,
                           std::uint16_t mask) {
  return DBA_DCorrelDeleteEntry(nullptr, class_name, class_value, key_name, mask);
}

// --- Read object --------------------------------------------------------------------------------

bool DBA_DCorrelReadObject(const char* domain, const char* class_name, const char* class_value,
                           const char* start_key, T_CORREL* records, std::uint32_t* count, std::uint16_t mask) {
  // count is both input and output: the number of slots in records on entry, the number of records
  // read on return. A null records is accepted only together with a count of 0.
  if (!count || (*count && !records)) return false;
  // The request takes its limit as a 16-bit number. Without the cap, a count of 65537 would be cut
  // to 1 in the cast below.
  const std::uint32_t capacity = *count > 0xFFFF ? 0xFFFF : *count;
  T_CORREL position;
  if (domain) std::strncpy(position.domain, domain, dba::kDomainSize - 1);
  if (class_name) std::strncpy(position.classname, class_name, dba::kClassNameSize - 1);
  if (class_value) std::strncpy(position.classvalue, class_value, dba::kClassValueSize - 1);
  if (start_key) std::strncpy(position.keyname, start_key, dba::kKeyNameSize - 1);
  // The start key marks the position behind which reading begins, so that key itself is not
  // returned. Passing the last key name of one block as start_key reads the next block of a large
  // object, and a null start key begins at the front.
  const auto key = dba::RecordKey(dba::kIndexObject, position);
  char name[128] = {};
  // The records come back through a result file whose name the request writes into name. The
  // prefix flag with this match keeps the result within one object.
  if (!DBA_ReadRequestFile(dba::kIndexObject, key.data(), static_cast<std::uint16_t>(key.size()), 144, name,
                           dba::kReadAfter | dba::kReadPrefix, dba::kAscending, mask,
                           static_cast<std::uint16_t>(capacity)))
    return false;
  // Slots beyond the number of records read stay zero, so the caller sees empty records there and
  // not old data.
  if (capacity) std::memset(static_cast<void*>(records), 0, capacity * sizeof(T_CORREL));
  std::size_t read = 0;
  // The count is set even when taking the file fails, so it reports what was read up to then.
  const bool ok = dba::TakeResultFile(name, capacity, records, &read);
  *count = static_cast<std::uint32_t>(read);
  return ok;
}

bool DBA_DCorrelReadObjectA(const char* domain, const char* class_name, const char* class_value,
                            const char* start_key, T_CORREL* records, std::uint32_t* count, std::uint16_t mask) {
  const bool ok = DBA_DCorrelReadObject(domain, class_name, class_value, start_key, records, count, mask);
  if (count)
    for (std::uint32_t i = 0; i < *count; ++i)
      CharTable::OemToAnsiN(records[i].keyvalue, records[i].keyvalue, dba::kValueSize);
  return ok;
}

bool DBA_CorrelReadObject(const char* class_name, const char* class_value, const char* start_key,
                          T_CORREL* records, std::uint32_t* count, std::uint16_t mask) {
  return DBA_DCorrelReadObject(nullptr, class_name, class_value, start_key, records, count, mask);
}

bool DBA_CorrelReadObjectA(const char* class_name, const char* class_value, const char* start_key,
                           T_CORREL* records, std::uint32_t* count, std::uint16_t mask) {
  return DBA_DCorrelReadObjectA(nullptr, class_name, class_value, start_key, records, count, mask);
}

// --- Uniqueness ---------------------------------------------------------------------------------

bool dba::FindKeyValueHolder(const char* domain, const char* class_name, const char* key_name,
                             const char* ansi_value, const char* except_class_value, T_CORREL* found) {
  // Only a null domain is replaced by the system's own name. An empty string is passed to the
  // cursor as it is, which is why DBA_DCorrelFindObject turns an empty domain into null.
  if (!domain) domain = DBA_GetSystemName();
  const std::string key = key_name ? key_name : "";
  // Walks the records of the class that hold the value, whatever their key, and picks the first
  // whose key fits. The cursor takes the value in ANSI and the record handed out is in ANSI too.
  for (DBA_ValueIndexCursor c(domain, class_name, ansi_value, nullptr, nullptr), end; c != end; ++c) {
    // Skips the object that is itself being written, so storing its own value again does not count
    // as a conflict. A null exception skips nobody.
    if (except_class_value && std::strcmp(except_class_value, c->classvalue) == 0) continue;
    const std::string name = c->keyname;
    // Accepts the key itself and anything that continues it with a dot. For key "MAIL" this takes
    // "MAIL" and "MAIL.01", but not "MAILBOX", whose next character is no dot. It is wider than
    // IsSubEntryName, as the text after the dot is not examined.
    if (name == key || (name.size() > key.size() && name.compare(0, key.size(), key) == 0 && name[key.size()] == '.')) {
      if (found) *found = *c;
      return true;
    }
  }
  return false;
}

bool DBA_DCorrelValueHeldByOther(const char* domain, const char* class_name, const char* class_value,
                                 const char* key_name, const char* value, std::uint32_t flags) {
  // The value is OEM, as stored; the cursor takes it in ANSI.
  char folded[dba::kValueSize], ansi[dba::kValueSize];
  // The value is folded just as DBA_DCorrelWriteEntryEx will fold it before storing. With the
  // lower-case flag "ABC" is searched as "abc"; unfolded, it could miss the stored form and let a
  // duplicate through.
  EntryFoldValue(folded, value, flags);
  CharTable::OemToAnsiN(folded, ansi, sizeof ansi);
  // A null class value becomes an empty one, so records with an empty object name are the ones
  // left out of the search.
  return dba::FindKeyValueHolder(domain, class_name, key_name, ansi, class_value ? class_value : "", nullptr);
}

// --- Find ---------------------------------------------------------------------------------------

bool DBA_DCorrelFindObject(const char* domain, const char* class_name, const char* key_name, const char* value,
                           char* class_value, T_CORREL* record, std::uint16_t mask) {
  // Finds the first object in the class whose key holds the given value. A failed length check
  // returns without touching the outputs; a search without result clears them.
  if (!DBA_CheckKeyLengths(domain, class_name, nullptr, key_name, value)) return false;
  T_CORREL found;
  // The position has no object name, so it lies in front of all objects with this key and value.
  // The step after it yields the first of them, and the match rules out records with another key
  // or value.
  if (EntryRead(dba::kIndexKeyValue, EntryPosition(domain, class_name, nullptr, key_name, value), 160, kEntryAsc,
                true, mask, &found)) {
    EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
    if (record) *record = found;
    return true;
  }
  // Null, empty and the system's own name all count as the own domain. The wider search below runs
  // only there, for the class "USER", a non-empty value and a key flagged as multi-valued, because
  // it walks every record holding the value.
  const bool own_domain = !domain || !*domain || std::strcmp(domain, DBA_GetSystemName()) == 0;
  if (own_domain && class_name && std::strcmp(class_name, "USER") == 0 && value && *value &&
      (dba::KeyFlags(key_name, class_name) & dba::kKeyMulti)) {
    // The value may sit in a numbered sub-key of the multi-valued key.
    char ansi[dba::kValueSize];
    CharTable::OemToAnsiN(value, ansi, sizeof ansi);
    if (dba::FindKeyValueHolder(domain && *domain ? domain : nullptr, class_name, key_name, ansi, nullptr, &found)) {
      // The cursor delivered ANSI but this function returns OEM. Without this step the A form
      // would convert the value to ANSI a second time.
      CharTable::AnsiToOemN(found.keyvalue, found.keyvalue, dba::kValueSize);
      EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
      if (record) *record = found;
      return true;
    }
  }
  // Reached when both searches fail, so no object name of an earlier call remains in the buffers.
  if (class_value) class_value[0] = '\0';
  if (record) *record = T_CORREL{};
  return false;
}

bool DBA_DCorrelFindObjectA(const char* domain, const char* class_name, const char* key_name, const char* value,
                            char* class_value, T_CORREL* record, std::uint16_t mask) {
  // Only the value in the record is converted back; the object name in class_value is returned as
  // stored.
  return EntryWithOemValue(value, record, [&](const char* oem) {
    return DBA_DCorrelFindObject(domain, class_name, key_name, oem, class_value, record, mask);
  });
}

bool DBA_CorrelFindObject(const char* class_name, const char* key_name, const char* value, char* class_value,
                          T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindObject(nullptr, class_name, key_name, value, class_value, record, mask);
}
bool DBA_CorrelFindObjectA(const char* class_name, const char* key_name, const char* value, char* class_value,
                           T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindObjectA(nullptr, class_name, key_name, value, class_value, record, mask);
}

bool DBA_DCorrelFindByValue(const char* domain, const char* class_name, const char* value,
                            const char* class_value, char* key_name, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, nullptr, value)) return false;
  T_CORREL found;
  // The opposite question to DBA_DCorrelFindObject: object and value are given and the first key
  // that holds the value is wanted. The match covers domain, class, value and object, leaving only
  // the key name open.
  if (!EntryRead(dba::kIndexValueObject, EntryPosition(domain, class_name, class_value, nullptr, value), 208,
                 kEntryAsc, true, mask, &found)) {
    // key_name is not cleared when nothing is found, so the return value has to be tested before
    // it is used.
    EntryNothing(nullptr, record);
    return false;
  }
  EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  if (record) *record = found;
  return true;
}

bool DBA_DCorrelFindByValueA(const char* domain, const char* class_name, const char* value,
                             const char* class_value, char* key_name, T_CORREL* record, std::uint16_t mask) {
  return EntryWithOemValue(value, record, [&](const char* oem) {
    return DBA_DCorrelFindByValue(domain, class_name, oem, class_value, key_name, record, mask);
  });
}

// --- Stepping -----------------------------------------------------------------------------------

bool DBA_DCorrelNextEntry(char* domain, char* class_name, char* class_value, char* key_name, char* value,
                          T_CORREL* record, std::uint16_t mask) {
  // All four buffers are required because together they are the position. If one could not be
  // updated, the next call would start from a wrong place.
  if (!domain || !class_name || !class_value || !key_name) return false;
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, nullptr)) return false;
  T_CORREL found;
  // A match of 0 with the open flag sets no limit, so the walk runs on from one object, class and
  // domain to the next. This is the only step here that leaves its class.
  if (!EntryRead(dba::kIndexObject, EntryPosition(domain, class_name, class_value, key_name, nullptr), 0,
                 dba::kReadAfter | dba::kReadMemory | dba::kReadOpen, true, mask, &found)) {
    // At the end the four position buffers keep the last entry; only value and record are cleared.
    EntryNothing(value, record);
    return false;
  }
  // The found names replace the old position, so the caller repeats the call with the same
  // buffers. Each must have the full size of its field.
  EntryCopy(domain, found.domain, dba::kDomainSize);
  EntryCopy(class_name, found.classname, dba::kClassNameSize);
  EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  EntryFound(found, value, record);
  return true;
}

bool DBA_DCorrelNextEntryA(char* domain, char* class_name, char* class_value, char* key_name, char* value,
                           T_CORREL* record, std::uint16_t mask) {
  if (!DBA_DCorrelNextEntry(domain, class_name, class_value, key_name, value, record, mask)) return false;
  EntryToAnsi(value, record);
  return true;
}

namespace {

// Class entries in object order (index 6 within the class).
bool EntryClassStep(const char* domain, const char* class_name, char* class_value, char* key_name, char* value,
                    T_CORREL* record, std::uint16_t mask, bool ascending) {
  // Both buffers form the position within the class and are rewritten on success, so neither may
  // be null.
  if (!class_value || !key_name) return false;
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, nullptr)) return false;
  T_CORREL found;
  // Takes the keys of one object and then moves on to the next object of the class. From object
  // "U1" with its last key, an ascending step arrives at the first key of "U2".
  if (!EntryRead(dba::kIndexObject, EntryPosition(domain, class_name, class_value, key_name, nullptr), 80,
                 ascending ? kEntryAsc : kEntryDesc, ascending, mask, &found)) {
    // The key name is emptied while the object name stays. A loop must stop on false: an ascending
    // call repeated with these buffers would start over at the first key of the last object.
    key_name[0] = '\0';
    EntryNothing(value, record);
    return false;
  }
  EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  EntryFound(found, value, record);
  return true;
}

// Keys of one object (index 6 within the object).
bool EntryObjectKeyStep(const char* domain, const char* class_name, const char* class_value, char* key_name,
                        char* value, T_CORREL* record, std::uint16_t mask, bool ascending) {
  if (!key_name) return false;
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, nullptr)) return false;
  T_CORREL found;
  // The longer match includes the object, so the walk ends with its last key where EntryClassStep
  // would go on to the next object. When it ends, key_name keeps the last key.
  if (!EntryRead(dba::kIndexObject, EntryPosition(domain, class_name, class_value, key_name, nullptr), 144,
                 ascending ? kEntryAsc : kEntryDesc, ascending, mask, &found)) {
    EntryNothing(value, record);
    return false;
  }
  EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  EntryFound(found, value, record);
  return true;
}

// Index 8: (key name, object) order within the class (match 80) or the objects with a key (96).
bool EntryKeyObjectStep(const char* domain, const char* class_name, char* class_value, char* key_name,
                        const char* fixed_key, char* value, T_CORREL* record, std::uint16_t mask, bool ascending,
                        std::uint16_t match) {
  // One of the two carries the key name. key_name is given when the key is part of the moving
  // position and gets the found key; fixed_key is given when the key stays the same and is only
  // read.
  const char* key = key_name ? key_name : fixed_key;
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key, nullptr)) return false;
  T_CORREL found;
  // The order is by key first and object second. With match 80 a walk passes all objects having
  // key "A" before those having "B"; with match 96 it ends after the last object having "A".
  if (!EntryRead(dba::kIndexKeyObject, EntryPosition(domain, class_name, class_value, key, nullptr), match,
                 ascending ? kEntryAsc : kEntryDesc, ascending, mask, &found)) {
    EntryNothing(value, record);
    return false;
  }
  EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  // For a fixed key this copies nothing, since key_name is null and EntryCopy skips it.
  EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  EntryFound(found, value, record);
  return true;
}

// Index 7 within a key: (value, object) pairs.
bool EntryValueStep(const char* domain, const char* class_name, char* class_value, const char* key_name,
                    char* value, T_CORREL* record, std::uint16_t mask, bool ascending) {
  // Value and object are both halves of the position. Several objects can hold the same value, so
  // the value alone could not tell where to continue.
  if (!class_value || !value) return false;
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, value)) return false;
  T_CORREL found;
  // Ordered by value and then by object. If "A" is held by "U2" and "U5" and "B" by "U1",
  // ascending steps give A/U2, A/U5 and B/U1.
  if (!EntryRead(dba::kIndexKeyValue, EntryPosition(domain, class_name, class_value, key_name, value), 96,
                 ascending ? kEntryAsc : kEntryDesc, ascending, mask, &found)) {
    // At the end both halves are emptied, so another call with the same buffers starts from an
    // empty position and not from the last pair.
    value[0] = '\0';
    class_value[0] = '\0';
    EntryNothing(nullptr, record);
    return false;
  }
  EntryCopy(value, found.keyvalue, dba::kValueSize);
  EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  if (record) *record = found;
  return true;
}

// The A form of a (value, object) step: the value io travels in OEM.
bool EntryValueStepA(const char* domain, const char* class_name, char* class_value, const char* key_name,
                     char* value, T_CORREL* record, std::uint16_t mask, bool ascending) {
  if (!value) return false;
  // The step reads and overwrites its value, so it works on this OEM copy and the caller's buffer
  // changes only once the outcome is known.
  char oem[dba::kValueSize] = {};
  if (!EntryToOem(value, oem)) return false;
  const bool ok = EntryValueStep(domain, class_name, class_value, key_name, oem, record, mask, ascending);
  if (!ok) {
    // With a null class_value the step returns before it looks at the value, and the caller's
    // value is left alone as well. After any other failed step it is emptied.
    if (class_value) value[0] = '\0';
    return false;
  }
  CharTable::OemToAnsiN(oem, value, dba::kValueSize);
  // The value was converted in the line above, so only the record is left to do.
  EntryToAnsi(nullptr, record);
  return true;
}

}  // namespace

bool DBA_DCorrelNextClassEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryClassStep(domain, class_name, class_value, key_name, value, record, mask, true);
}
bool DBA_DCorrelNextClassEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                char* value, T_CORREL* record, std::uint16_t mask) {
  if (!EntryClassStep(domain, class_name, class_value, key_name, value, record, mask, true)) return false;
  EntryToAnsi(value, record);
  return true;
}
bool DBA_CorrelNextClassEntry(const char* class_name, char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextClassEntry(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelNextClassEntryA(const char* class_name, char* class_value, char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextClassEntryA(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_DCorrelPrevClassEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryClassStep(domain, class_name, class_value, key_name, value, record, mask, false);
}
bool DBA_DCorrelPrevClassEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                char* value, T_CORREL* record, std::uint16_t mask) {
  if (!EntryClassStep(domain, class_name, class_value, key_name, value, record, mask, false)) return false;
  EntryToAnsi(value, record);
  return true;
}
bool DBA_CorrelPrevClassEntry(const char* class_name, char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelPrevClassEntry(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelPrevClassEntryA(const char* class_name, char* class_value, char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelPrevClassEntryA(nullptr, class_name, class_value, key_name, value, record, mask);
}

bool DBA_DCorrelNextObjectKey(const char* domain, const char* class_name, const char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryObjectKeyStep(domain, class_name, class_value, key_name, value, record, mask, true);
}
bool DBA_DCorrelNextObjectKeyA(const char* domain, const char* class_name, const char* class_value,
                               char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  if (!EntryObjectKeyStep(domain, class_name, class_value, key_name, value, record, mask, true)) return false;
  EntryToAnsi(value, record);
  return true;
}
bool DBA_CorrelNextObjectKey(const char* class_name, const char* class_value, char* key_name, char* value,
                             T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextObjectKey(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelNextObjectKeyA(const char* class_name, const char* class_value, char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextObjectKeyA(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_DCorrelPrevObjectKey(const char* domain, const char* class_name, const char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryObjectKeyStep(domain, class_name, class_value, key_name, value, record, mask, false);
}
bool DBA_DCorrelPrevObjectKeyA(const char* domain, const char* class_name, const char* class_value,
                               char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  if (!EntryObjectKeyStep(domain, class_name, class_value, key_name, value, record, mask, false)) return false;
  EntryToAnsi(value, record);
  return true;
}

bool DBA_DCorrelNextClassKey(const char* domain, const char* class_name, char* class_value, char* key_name,
                             char* value, T_CORREL* record, std::uint16_t mask) {
  // Passing the key as key_name lets the walk move from one key to the next within the class, and
  // both buffers are updated on the way.
  return EntryKeyObjectStep(domain, class_name, class_value, key_name, nullptr, value, record, mask, true, 80);
}
bool DBA_DCorrelNextClassKeyA(const char* domain, const char* class_name, char* class_value, char* key_name,
                              char* value, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_DCorrelNextClassKey(domain, class_name, class_value, key_name, value, record, mask)) return false;
  EntryToAnsi(value, record);
  return true;
}
bool DBA_CorrelNextClassKey(const char* class_name, char* class_value, char* key_name, char* value,
                            T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextClassKey(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelNextClassKeyA(const char* class_name, char* class_value, char* key_name, char* value,
                             T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextClassKeyA(nullptr, class_name, class_value, key_name, value, record, mask);
}

bool DBA_DCorrelNextObjectWithKey(const char* domain, const char* class_name, char* class_value,
                                  const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  // The object name is the only moving part here. Without a buffer to hold it, every call would
  // start again from the same place.
  if (!class_value) return false;
  return EntryKeyObjectStep(domain, class_name, class_value, nullptr, key_name, value, record, mask, true, 96);
}
bool DBA_DCorrelNextObjectWithKeyA(const char* domain, const char* class_name, char* class_value,
                                   const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_DCorrelNextObjectWithKey(domain, class_name, class_value, key_name, value, record, mask)) return false;
  EntryToAnsi(value, record);
  return true;
}
bool DBA_CorrelNextObjectWithKey(const char* class_name, char* class_value, const char* key_name, char* value,
                                 T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextObjectWithKey(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelNextObjectWithKeyA(const char* class_name, char* class_value, const char* key_name, char* value,
                                  T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextObjectWithKeyA(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_DCorrelPrevObjectWithKey(const char* domain, const char* class_name, char* class_value,
                                  const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  if (!class_value) return false;
  return EntryKeyObjectStep(domain, class_name, class_value, nullptr, key_name, value, record, mask, false, 96);
}
bool DBA_CorrelPrevObjectWithKey(const char* class_name, char* class_value, const char* key_name, char* value,
                                 T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelPrevObjectWithKey(nullptr, class_name, class_value, key_name, value, record, mask);
}

bool DBA_DCorrelNextValue(const char* domain, const char* class_name, const char* key_name, const char* value,
                          char* class_value, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_CheckKeyLengths(domain, class_name, nullptr, key_name, value)) return false;
  // value is copied into the position before record is written, so a caller may pass
  // record->keyvalue of the last call as the new value.
  T_CORREL position = EntryPosition(domain, class_name, nullptr, key_name, value);
  // The filler sorts behind any ordinary object name, so the step skips the remaining holders of
  // the current value. If "A" is held by "U1" and "U2" and "B" by "U3", a call with "A" returns
  // "U3" and not "U2".
  std::memset(position.classvalue, 0xFF, dba::kClassValueSize - 1);  // past every object holding the value
  T_CORREL found;
  // The match covers the key but not the value, so the next value is accepted as long as it
  // belongs to the same key.
  if (!EntryRead(dba::kIndexKeyValue, position, 96, kEntryAsc, true, mask, &found)) {
    EntryNothing(nullptr, record);
    return false;
  }
  EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  // The value argument is input only. The new value is returned through record alone, so a caller
  // needs it to continue the walk.
  if (record) *record = found;
  return true;
}
bool DBA_DCorrelNextValueA(const char* domain, const char* class_name, const char* key_name, const char* value,
                           char* class_value, T_CORREL* record, std::uint16_t mask) {
  return EntryWithOemValue(value, record, [&](const char* oem) {
    return DBA_DCorrelNextValue(domain, class_name, key_name, oem, class_value, record, mask);
  });
}
bool DBA_CorrelNextValue(const char* class_name, const char* key_name, const char* value, char* class_value,
                         T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextValue(nullptr, class_name, key_name, value, class_value, record, mask);
}
bool DBA_CorrelNextValueA(const char* class_name, const char* key_name, const char* value, char* class_value,
                          T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelNextValueA(nullptr, class_name, key_name, value, class_value, record, mask);
}

bool DBA_DCorrelFindNextObject(const char* domain, const char* class_name, char* class_value,
                               const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  // Unlike DBA_DCorrelNextValue this visits every holder of a value before it moves to the next
  // one, and it returns the new value in the caller's buffer.
  return EntryValueStep(domain, class_name, class_value, key_name, value, record, mask, true);
}
bool DBA_DCorrelFindNextObjectA(const char* domain, const char* class_name, char* class_value,
                                const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryValueStepA(domain, class_name, class_value, key_name, value, record, mask, true);
}
bool DBA_CorrelFindNextObject(const char* class_name, char* class_value, const char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindNextObject(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelFindNextObjectA(const char* class_name, char* class_value, const char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindNextObjectA(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_DCorrelFindPrevObject(const char* domain, const char* class_name, char* class_value,
                               const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryValueStep(domain, class_name, class_value, key_name, value, record, mask, false);
}
bool DBA_DCorrelFindPrevObjectA(const char* domain, const char* class_name, char* class_value,
                                const char* key_name, char* value, T_CORREL* record, std::uint16_t mask) {
  return EntryValueStepA(domain, class_name, class_value, key_name, value, record, mask, false);
}
bool DBA_CorrelFindPrevObject(const char* class_name, char* class_value, const char* key_name, char* value,
                              T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindPrevObject(nullptr, class_name, class_value, key_name, value, record, mask);
}
bool DBA_CorrelFindPrevObjectA(const char* class_name, char* class_value, const char* key_name, char* value,
                               T_CORREL* record, std::uint16_t mask) {
  return DBA_DCorrelFindPrevObjectA(nullptr, class_name, class_value, key_name, value, record, mask);
}

bool DBA_DCorrelNextValueEntry(const char* domain, const char* class_name, char* class_value, char* key_name,
                               const char* value, T_CORREL* record, std::uint16_t mask) {
  if (!DBA_CheckKeyLengths(domain, class_name, class_value, key_name, value)) return false;
  T_CORREL found;
  // The value stays fixed while object and key name move, so repeated calls list every entry of
  // the class that holds this value. The walk ends where the value changes.
  if (!EntryRead(dba::kIndexValueObject, EntryPosition(domain, class_name, class_value, key_name, value), 144,
                 kEntryAsc, true, mask, &found)) {
    EntryNothing(nullptr, record);
    return false;
  }
  // Both names are optional, but a caller that repeats the call needs them, since they say where
  // to continue. They keep the last entry when nothing more is found.
  if (class_value) EntryCopy(class_value, found.classvalue, dba::kClassValueSize);
  if (key_name) EntryCopy(key_name, found.keyname, dba::kKeyNameSize);
  if (record) *record = found;
  return true;
}
bool DBA_DCorrelNextValueEntryA(const char* domain, const char* class_name, char* class_value, char* key_name,
                                const char* value, T_CORREL* record, std::uint16_t mask) {
  // The value goes in as OEM on each call, and the caller's own value is not changed, so the same
  // arguments can be used for the next step.
  return EntryWithOemValue(value, record, [&](const char* oem) {
    return DBA_DCorrelNextValueEntry(domain, class_name, class_value, key_name, oem, record, mask);
  });
}
