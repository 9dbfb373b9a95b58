/*
 * Walks directory records in the order of an index, forwards or backwards, with a new seek for
 * each step. A cursor's constructor lays out a binary key, sets how many leading bytes a record
 * must share with it and fetches the first record; the step operators go on from the key of the
 * record found last. A record id of 0 means the end. The concrete cursors differ in index,
 * direction and the key they start from, and the two that skip records alter the key before
 * stepping. On top of them, the multi-value cursor walks the sub-entries of one key of one object.
 */
#include "dba/cursors.h"

#include <cctype>
#include <cstring>

#include "dba/directory.h"
#include "dba/entries.h"
#include "foundation/char_table.h"
#include "tpxclient/wire.h"

namespace dba {

// The key length follows from the index, so the derived cursors only supply offsets and a match
// length.
CursorCore::CursorCore(std::uint16_t index, std::uint16_t mask)
    : index_(index), key_length_(static_cast<std::uint16_t>(IndexKeyLength(index))), mask_(mask) {}

// link_ is left out: it belongs to one cursor and is not shared with the copy. A new member that
// describes the position has to be added here and in the assignment.
CursorCore::CursorCore(const CursorCore& other)
    : key_(other.key_),
      record_(other.record_),
      match_(other.match_),
      exact_first_(other.exact_first_),
      index_(other.index_),
      key_length_(other.key_length_),
      mask_(other.mask_) {}

CursorCore& CursorCore::operator=(const CursorCore& other) {
  // The old link is dropped, as it would not fit the position taken over below.
  link_ = 0;
  key_ = other.key_;
  record_ = other.record_;
  match_ = other.match_;
  exact_first_ = other.exact_first_;
  index_ = other.index_;
  key_length_ = other.key_length_;
  mask_ = other.mask_;
  return *this;
}

// Writes the characters without a terminator; the rest of the field keeps what the key held.
// Callers pass the field width less one, so the last byte stays untouched. A negative offset or a
// null text changes nothing.
void CursorCore::PutKeyText(int offset, const char* text, std::size_t max) {
  if (offset < 0 || !text) return;
  std::memcpy(key_.data() + offset, text, strnlen(text, max));
}

// The directory holds values in the OEM character set while callers use ANSI. Without the
// conversion a value with umlauts would not be found. The other key fields are put in as given.
void CursorCore::PutKeyValue(int offset, const char* ansi_value) {
  if (offset < 0 || !ansi_value) return;
  char oem[kValueSize] = {};
  CharTable::AnsiToOemN(ansi_value, oem, sizeof oem);
  PutKeyText(offset, oem, kValueSize - 1);
}

// 0xFF sorts behind any text, so a filled field puts the key after all entries that share the part
// before it.
void CursorCore::FillKey(int offset, std::size_t count) {
  if (offset >= 0) std::memset(key_.data() + offset, 0xFF, count);
}

// Uses the same byte form as RecordKey, which the comparison with stored keys depends on.
void CursorCore::PutKeyNumber(int offset, std::uint32_t value) {
  if (offset >= 0) tpx::wire::PutU32(key_.data() + offset, value);
}

// Returns the length of the leading key part that was given: domain and class name make 64 + 16 =
// 80, all four parts 160. The first null part ends the key, and later ones are ignored even when
// set. With `fill` that first missing field is filled, so that a backward walk starts behind the
// last match. Without a domain the key stays as it is and 0 is returned.
std::uint32_t CursorCore::PutObjectKey(const char* domain, const char* class_name, const char* class_value,
                                       const char* key_name, bool fill) {
  if (!domain || !*domain) return 0;
  PutKeyText(0, domain, 63);
  if (!class_name) return fill ? (FillKey(64, 16), 64u) : 64u;
  PutKeyText(64, class_name, 15);
  // Only 63 of the 64 bytes are filled, which leaves the field's last byte alone.
  if (!class_value) return fill ? (FillKey(80, 63), 80u) : 80u;
  PutKeyText(80, class_value, 63);
  if (!key_name) return fill ? (FillKey(144, 16), 144u) : 144u;
  PutKeyText(144, key_name, 15);
  return 160;
}

// The counterpart for the value index, with the same rules: its fields start at 0, 64, 80, 96 and
// 160, and a complete key has 224 bytes. The usual search by value without an object returns 160.
std::uint32_t CursorCore::PutValueKey(const char* domain, const char* class_name, const char* key_name,
                                      const char* value, const char* class_value, bool fill) {
  if (!domain || !*domain) return 0;
  PutKeyText(0, domain, 63);
  if (!class_name) return fill ? (FillKey(64, 16), 64u) : 64u;
  PutKeyText(64, class_name, 15);
  if (!key_name) return fill ? (FillKey(80, 16), 80u) : 80u;
  PutKeyText(80, key_name, 15);
  if (!value) return fill ? (FillKey(96, 63), 96u) : 96u;
  PutKeyValue(96, value);
  if (!class_value) return fill ? (FillKey(160, 63), 160u) : 160u;
  PutKeyText(160, class_value, 63);
  return 224;
}

// Seeks one record and makes its key the start of the next step. On failure key_ and record_ stay
// unchanged, and Start and Advance mark the end.
bool CursorCore::Fetch(bool ascending) {
  T_CORREL found;
  bool ok = false;
  if (exact_first_) {
    // Spent by the first attempt, hit or miss. If it stayed set, each step would find the current
    // record again.
    exact_first_ = false;
    ok = DBA_SeekRecord(index_, key_.data(), key_length_, key_length_, &found, ascending, mask_);
  }
  // When the exact record is missing, the same call goes on with the shorter match length.
  if (!ok && !DBA_SeekRecord(index_, key_.data(), key_length_, static_cast<std::uint16_t>(match_), &found,
                             ascending, mask_))
    return false;
  // The key must be built before the value is converted: the index holds OEM text, and an ANSI key
  // would continue from the wrong place.
  const auto key = RecordKey(index_, found);
  std::memcpy(key_.data(), key.data(), key.size());
  // From here on readers of the cursor see the value in ANSI.
  CharTable::OemToAnsiN(found.keyvalue, found.keyvalue, kValueSize);
  record_ = found;
  return true;
}

// Only the id is cleared at the end; the other fields may still show the previous record and must
// not be read then.
void CursorCore::Start(bool ascending) {
  if (!Fetch(ascending)) record_.a_id = 0;
}

void CursorCore::Advance(bool ascending) {
  // A cursor limited to a single record ends here without another request.
  if (IsSingle() || !Fetch(ascending)) record_.a_id = 0;
}

}  // namespace dba

// --- Index 6 ----------------------------------------------------------------------------------

DBA_ObjectCursor::DBA_ObjectCursor() : CursorCore(dba::kIndexObject, 1) {}

// Walks all records below the parts given: with domain and class name, every key of every object
// of that class.
DBA_ObjectCursor::DBA_ObjectCursor(const char* domain, const char* class_name, const char* class_value,
                                   const char* key_name)
    : CursorCore(dba::kIndexObject, 1) {
  match_ = PutObjectKey(domain, class_name, class_value, key_name, false);
  // 160 is the complete key, so the record of exactly that name is tried first.
  exact_first_ = match_ == 160;
  Start(true);
}

// Separates the starting point from the limit: the key says where to begin, match_length how much
// must agree. The multi-value cursor passes 150 with "PHONE." to accept every key name that begins
// so.
DBA_ObjectCursor::DBA_ObjectCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                                   const char* class_value, const char* key_name)
    : CursorCore(dba::kIndexObject, 1) {
  exact_first_ = PutObjectKey(domain, class_name, class_value, key_name, false) == 160;
  // A longer match than the key itself is cut to the key length.
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_ObjectCursor& DBA_ObjectCursor::operator++() {
  Advance(true);
  return *this;
}

DBA_ObjectCursorRev::DBA_ObjectCursorRev() : CursorCore(dba::kIndexObject, 1) {}

DBA_ObjectCursorRev::DBA_ObjectCursorRev(const char* domain, const char* class_name, const char* class_value,
                                         const char* key_name)
    : CursorCore(dba::kIndexObject, 1) {
  // Filling the first missing part lets the walk begin at the last record of the given parts and
  // go down from there.
  match_ = PutObjectKey(domain, class_name, class_value, key_name, true);
  exact_first_ = match_ == 160;
  Start(false);
}

DBA_ObjectCursorRev::DBA_ObjectCursorRev(std::uint32_t match_length, const char* domain, const char* class_name,
                                         const char* class_value, const char* key_name)
    : CursorCore(dba::kIndexObject, 1) {
  exact_first_ = PutObjectKey(domain, class_name, class_value, key_name, false) == 160;
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(false);
}

DBA_ObjectCursorRev& DBA_ObjectCursorRev::operator--() {
  Advance(false);
  return *this;
}

DBA_ClassObjectCursor::DBA_ClassObjectCursor() : CursorCore(dba::kIndexObject, 1) {}

// Delivers one record for each object of a class. The match of 80 covers domain and class name, so
// the walk ends with the class.
DBA_ClassObjectCursor::DBA_ClassObjectCursor(const char* domain, const char* class_name)
    : CursorCore(dba::kIndexObject, 1) {
  PutKeyText(0, domain, 63);
  PutKeyText(64, class_name, 15);
  match_ = 80;
  Start(true);
}

// Fetch has put the current record's key into key_. With its key name field filled, the next seek
// lands on the first record of the following object.
DBA_ClassObjectCursor& DBA_ClassObjectCursor::operator++() {
  FillKey(144, 15);  // past every key of the current object
  Advance(true);
  return *this;
}

DBA_DomainCursor::DBA_DomainCursor() : CursorCore(dba::kIndexObject, 1) {}

// Delivers one record for each domain whose name agrees in the first match_length bytes; with 0
// the walk goes through all domains.
DBA_DomainCursor::DBA_DomainCursor(std::uint32_t match_length, const char* domain)
    : CursorCore(dba::kIndexObject, 1) {
  PutKeyText(0, domain, 63);
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_DomainCursor& DBA_DomainCursor::operator++() {
  // The domain itself stays in the key while everything behind it is raised, so the next record
  // belongs to another domain.
  FillKey(64, 15);  // past every record of the current domain
  // The last byte of every filled field is set to zero, so the field still ends like a text.
  key_[79] = 0;
  FillKey(80, 63);
  key_[143] = 0;
  FillKey(144, 15);
  key_[159] = 0;
  Advance(true);
  return *this;
}

// --- Index 7 ----------------------------------------------------------------------------------

DBA_ValueCursor::DBA_ValueCursor() : CursorCore(dba::kIndexKeyValue, 1) {}

// With everything but the class value given, the match is 160 and the walk yields each object that
// has this value under this key.
DBA_ValueCursor::DBA_ValueCursor(const char* domain, const char* class_name, const char* key_name,
                                 const char* value, const char* class_value)
    : CursorCore(dba::kIndexKeyValue, 1) {
  match_ = PutValueKey(domain, class_name, key_name, value, class_value, false);
  // 224 is the complete key of this index: 64 + 16 + 16 + 64 + 64.
  exact_first_ = match_ == 224;
  Start(true);
}

DBA_ValueCursor::DBA_ValueCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                                 const char* key_name, const char* value, const char* class_value)
    : CursorCore(dba::kIndexKeyValue, 1) {
  exact_first_ = PutValueKey(domain, class_name, key_name, value, class_value, false) == 224;
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_ValueCursor& DBA_ValueCursor::operator++() {
  Advance(true);
  return *this;
}

DBA_ValueCursorRev::DBA_ValueCursorRev() : CursorCore(dba::kIndexKeyValue, 1) {}

// The missing part is filled, so the first record is the highest one below the given parts.
DBA_ValueCursorRev::DBA_ValueCursorRev(const char* domain, const char* class_name, const char* key_name,
                                       const char* value, const char* class_value)
    : CursorCore(dba::kIndexKeyValue, 1) {
  match_ = PutValueKey(domain, class_name, key_name, value, class_value, true);
  exact_first_ = match_ == 224;
  Start(false);
}

DBA_ValueCursorRev::DBA_ValueCursorRev(std::uint32_t match_length, const char* domain, const char* class_name,
                                       const char* key_name, const char* value, const char* class_value)
    : CursorCore(dba::kIndexKeyValue, 1) {
  // Filled here too, although the caller sets the limit: the fill decides where the walk down
  // begins, match_length where it ends.
  exact_first_ = PutValueKey(domain, class_name, key_name, value, class_value, true) == 224;
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(false);
}

DBA_ValueCursorRev& DBA_ValueCursorRev::operator--() {
  Advance(false);
  return *this;
}

// --- Index 8 ----------------------------------------------------------------------------------

DBA_KeyNameCursor::DBA_KeyNameCursor() : CursorCore(dba::kIndexKeyObject, 1) {}

// Finds the objects of a class that have a certain key, whatever its value.
DBA_KeyNameCursor::DBA_KeyNameCursor(const char* domain, const char* class_name, const char* key_name,
                                     const char* class_value)
    : CursorCore(dba::kIndexKeyObject, 1) {
  PutKeyText(0, domain, 63);
  PutKeyText(64, class_name, 15);
  PutKeyText(80, key_name, 15);
  PutKeyText(96, class_value, 63);
  // Domain, class name and key name take 64 + 16 + 16 = 96 bytes; the class value brings the match
  // to the full 160.
  match_ = class_value ? 160 : 96;
  Start(true);
}

// All parts go into the key as the starting point, but only match_length bytes limit the walk, so
// it may begin in the middle of a range.
DBA_KeyNameCursor::DBA_KeyNameCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                                     const char* key_name, const char* class_value)
    : CursorCore(dba::kIndexKeyObject, 1) {
  PutKeyText(0, domain, 63);
  PutKeyText(64, class_name, 15);
  PutKeyText(80, key_name, 15);
  PutKeyText(96, class_value, 63);
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_KeyNameCursor& DBA_KeyNameCursor::operator++() {
  Advance(true);
  return *this;
}

// --- Index 35 ---------------------------------------------------------------------------------

DBA_ValueIndexCursor::DBA_ValueIndexCursor() : CursorCore(dba::kIndexValueObject, 1) {}

// Searches a value under any key name. The match grows from 144 (domain, class name, value) to 208
// with the object and 224 with the key name.
DBA_ValueIndexCursor::DBA_ValueIndexCursor(const char* domain, const char* class_name, const char* value,
                                           const char* class_value, const char* key_name)
    : CursorCore(dba::kIndexValueObject, 1) {
  PutKeyText(0, domain, 63);
  PutKeyText(64, class_name, 15);
  PutKeyValue(80, value);
  match_ = 144;
  // The key name lies behind the class value in this index, so it can only narrow the search when
  // the class value is given.
  if (class_value) {
    PutKeyText(144, class_value, 63);
    match_ = 208;
    if (key_name) {
      PutKeyText(208, key_name, 15);
      match_ = 224;
    }
  }
  Start(true);
}

DBA_ValueIndexCursor::DBA_ValueIndexCursor(std::uint32_t match_length, const char* domain,
                                           const char* class_name, const char* value, const char* class_value,
                                           const char* key_name)
    : CursorCore(dba::kIndexValueObject, 1) {
  PutKeyText(0, domain, 63);
  PutKeyText(64, class_name, 15);
  PutKeyValue(80, value);
  PutKeyText(144, class_value, 63);
  // Without a class value the key name would follow an empty field and move the start to a place
  // nobody asked for.
  if (class_value) PutKeyText(208, key_name, 15);
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_ValueIndexCursor& DBA_ValueIndexCursor::operator++() {
  Advance(true);
  return *this;
}

// --- Index 5 ----------------------------------------------------------------------------------

DBA_IdCursor::DBA_IdCursor() : CursorCore(dba::kIndexId, 1) {}

// 4 bytes are the whole key, so only the record with this id matches.
DBA_IdCursor::DBA_IdCursor(std::uint32_t a_id) : DBA_IdCursor(4, a_id) {}

// With a match length of 0 no byte has to agree, and the walk can go on to other ids from a_id.
DBA_IdCursor::DBA_IdCursor(std::uint32_t match_length, std::uint32_t a_id) : CursorCore(dba::kIndexId, 1) {
  PutKeyNumber(0, a_id);
  match_ = match_length > key_length_ ? key_length_ : match_length;
  Start(true);
}

DBA_IdCursor& DBA_IdCursor::operator++() {
  Advance(true);
  return *this;
}

// --- Index 31 ---------------------------------------------------------------------------------

DBA_UpdateCursor::DBA_UpdateCursor() : CursorCore(dba::kIndexDomainUpdate, 0xFFFF) {}

DBA_UpdateCursor::DBA_UpdateCursor(const char* domain) : DBA_UpdateCursor(domain, 0, false) {}

// The match covers the domain only, so the walk runs through its records by update number,
// starting at `update`; 0 starts at the beginning.
DBA_UpdateCursor::DBA_UpdateCursor(const char* domain, std::uint32_t update, bool exact)
    : CursorCore(dba::kIndexDomainUpdate, 0xFFFF) {
  PutKeyText(0, domain, 63);
  PutKeyNumber(64, update);
  match_ = 64;
  // A given number is first tried as it is, so that its own record is not passed over.
  exact_first_ = update != 0;
  Start(true);
  // The first fetch may have moved on to a neighbour. Asked for 500 when only 501 exists, the
  // cursor stands on 501, or at the end if `exact` is set.
  if (exact && record_.update != update) record_.a_id = 0;
}

DBA_UpdateCursor& DBA_UpdateCursor::operator++() {
  Advance(true);
  return *this;
}

DBA_UpdateCursorRev::DBA_UpdateCursorRev() : CursorCore(dba::kIndexDomainUpdate, 1) {}

// The highest possible number starts the walk at the domain's last update.
DBA_UpdateCursorRev::DBA_UpdateCursorRev(const char* domain) : DBA_UpdateCursorRev(domain, 0xFFFFFFFFu, false) {}

DBA_UpdateCursorRev::DBA_UpdateCursorRev(const char* domain, std::uint32_t update, bool exact)
    : CursorCore(dba::kIndexDomainUpdate, 1) {
  PutKeyText(0, domain, 63);
  PutKeyNumber(64, update);
  match_ = 64;
  // The highest number means "from the end" here and is no record to look for, as 0 is in the
  // forward cursor.
  exact_first_ = update != 0xFFFFFFFFu;
  Start(false);
  if (exact && record_.update != update) record_.a_id = 0;
}

DBA_UpdateCursorRev& DBA_UpdateCursorRev::operator--() {
  Advance(false);
  return *this;
}

// --- Multi-valued keys ------------------------------------------------------------------------

DBA_MultiValueCursor::DBA_MultiValueCursor(const char* domain, const char* class_name, const char* class_value,
                                           const char* key_name, bool include_base)
    : key_name_(key_name ? key_name : "") {
  // The dot belongs to the prefix: "PHONE." does not match a key called PHONES.
  const std::string sub = key_name_ + ".";
  // Without MULTI the cursor is at the end at once, without a request.
  flags_ = dba::KeyFlags(key_name, class_name);
  if (!(flags_ & dba::kKeyMulti)) return;
  // "PHONE" has its companion entries under "PHONE#".
  if (flags_ & dba::kKeyCompanion) companion_name_ = key_name_ + "#";
  if (include_base) {
    inner_ = DBA_ObjectCursor(domain, class_name, class_value, key_name);
    at_base_ = !inner_.AtEnd();
    if (at_base_) return;  // the base entry is the first value
  }
  // For "PHONE." the match is 144 + 6 = 150 bytes: the same object, and a key name that begins
  // with the prefix.
  inner_ = DBA_ObjectCursor(static_cast<std::uint32_t>(144 + sub.size()), domain, class_name, class_value,
                            sub.c_str());
  SkipForeign();
}

// The prefix search can also deliver names that are no sub-entries of the key. This has to run
// after every move of inner_, and it tests for the end before it looks at the record.
void DBA_MultiValueCursor::SkipForeign() {
  while (!inner_.AtEnd() && !dba::IsSubEntryName(inner_->keyname, key_name_.c_str())) ++inner_;
}

DBA_MultiValueCursor& DBA_MultiValueCursor::operator++() {
  if (at_base_) {
    at_base_ = false;
    // Domain, class and object are not kept in the cursor itself, so the base record supplies them
    // for the sub-entry search.
    const T_CORREL current = *inner_;
    const std::string sub = key_name_ + ".";
    inner_ = DBA_ObjectCursor(static_cast<std::uint32_t>(144 + sub.size()), current.domain, current.classname,
                              current.classvalue, sub.c_str());
  } else {
    ++inner_;
  }
  SkipForeign();
  return *this;
}

// Leaves an empty record when the key has no companions or the cursor is at its end, so old
// content does not survive.
void DBA_MultiValueCursor::ReadCompanion(T_CORREL* companion) const {
  if (!companion) return;
  *companion = T_CORREL{};
  if (!(flags_ & dba::kKeyCompanion) || inner_.AtEnd()) return;
  // The suffix includes its dot: "PHONE.01" leads to "PHONE#.01". The base entry "PHONE" has no
  // dot and leads to "PHONE#".
  const std::string name = companion_name_ + TextFromLast(inner_->keyname, '.');
  char value[dba::kValueSize];
  DBA_DCorrelReadEntryA(inner_->domain, inner_->classname, inner_->classvalue, name.c_str(), value, companion, 1);
}

// Returns null when the key is not multi-valued or has no value. Otherwise the cursor belongs to
// the caller, stands on the first value and must go to DBA_DCorrelCloseMultiEntry.
DBA_MultiValueCursor* DBA_DCorrelFirstMultiEntry(const char* domain, const char* class_name,
                                                 const char* class_value, const char* key_name, T_CORREL* record,
                                                 T_CORREL* companion, bool include_base) {
  if (!(dba::KeyFlags(key_name, class_name) & dba::kKeyMulti)) return nullptr;
  if (!domain) domain = DBA_GetSystemName();
  auto* cursor = new DBA_MultiValueCursor(domain, class_name, class_value, key_name, include_base);
  if (cursor->AtEnd()) {
    delete cursor;
    return nullptr;
  }
  if (record) *record = **cursor;
  if (companion) cursor->ReadCompanion(companion);
  return cursor;
}

// False at the end, with `record` and `companion` left untouched. The cursor is not freed then;
// the caller still has to close it.
bool DBA_DCorrelNextMultiEntry(DBA_MultiValueCursor* cursor, T_CORREL* record, T_CORREL* companion) {
  if (!cursor) return false;
  ++*cursor;
  if (cursor->AtEnd()) return false;
  if (record) *record = **cursor;
  if (companion) cursor->ReadCompanion(companion);
  return true;
}

void DBA_DCorrelCloseMultiEntry(DBA_MultiValueCursor* cursor) { delete cursor; }

// A null class name means USER.
int DBA_IsMultiKey(const char* key_name, const char* class_name) {
  return (dba::KeyFlags(key_name, class_name ? class_name : "USER") & dba::kKeyMulti) ? 1 : 0;
}

// Exactly two digits after the last dot make a sub-entry: "PHONE.01" becomes "PHONE.*", while
// "PHONE.1" and "PHONE.123" come back unchanged. Null gives an empty text.
std::string DBA_SubEntryPattern(const char* key_name) {
  const std::string name = key_name ? key_name : "";
  const std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot + 3 == name.size() && std::isdigit(static_cast<unsigned char>(name[dot + 1])) &&
      std::isdigit(static_cast<unsigned char>(name[dot + 2])))
    return name.substr(0, dot) + ".*";
  return name;
}

// "a.b.c" cut at '.' gives "a.b"; a text without the character comes back whole.
std::string TextBeforeLast(const std::string& text, char c) {
  const std::size_t at = text.rfind(c);
  return at == std::string::npos ? text : text.substr(0, at);
}

// The result includes the character itself, and a text without it gives an empty result.
// ReadCompanion needs both to build its names.
std::string TextFromLast(const std::string& text, char c) {
  const std::size_t at = text.rfind(c);
  return at == std::string::npos ? std::string() : text.substr(at);
}
