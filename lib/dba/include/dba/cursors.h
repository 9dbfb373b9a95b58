// Directory cursors: input iterators that walk the directory in the order of one index, one read
// request per step, holding no state on the server. A positioning constructor stands on the first
// record of its range; advancing moves on; a default-constructed cursor is the end, and any cursor
// whose current record has a_id 0 equals it. Values in the keys are OEM; the current record's
// keyvalue is delivered in ANSI.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>

#include "dba/correl.h"

namespace dba {

// What every cursor class shares: the key of its index (after each step the key of the current
// record), the current record, the match length of its range and the exact-first flag.
class CursorCore {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = T_CORREL;
  using difference_type = std::ptrdiff_t;
  using pointer = const T_CORREL*;
  using reference = const T_CORREL&;

  CursorCore(const CursorCore& other);
  CursorCore& operator=(const CursorCore& other);

  const T_CORREL& operator*() const { return record_; }
  const T_CORREL* operator->() const { return &record_; }
  // The range holds at most one record.
  bool IsSingle() const { return match_ == key_length_; }
  bool AtEnd() const { return record_.a_id == 0; }
  std::uint32_t MatchLength() const { return match_; }
  // One step in the direction; false when nothing more is in the range.
  bool Fetch(bool ascending);

  friend bool operator==(const CursorCore& a, const CursorCore& b) { return a.record_.a_id == b.record_.a_id; }
  friend bool operator!=(const CursorCore& a, const CursorCore& b) { return !(a == b); }

 protected:
  CursorCore(std::uint16_t index, std::uint16_t mask);
  // Copies the text into the key field (at most `max` characters).
  void PutKeyText(int offset, const char* text, std::size_t max);
  // The same for a value given in ANSI: converted to OEM in the key.
  void PutKeyValue(int offset, const char* ansi_value);
  void FillKey(int offset, std::size_t count);  // 0xFF bytes
  void PutKeyNumber(int offset, std::uint32_t value);
  // The same for an index-6 key (domain, class name, class value, key name).
  std::uint32_t PutObjectKey(const char* domain, const char* class_name, const char* class_value,
                             const char* key_name, bool fill);
  // Fills an index-7 key from the fields given in order (domain, class name, key name, value,
  // class value); a later field counts only when the earlier ones are given. With `fill` the
  // first missing field is filled with 0xFF bytes. Returns the match length of the fields given.
  std::uint32_t PutValueKey(const char* domain, const char* class_name, const char* key_name, const char* value,
                            const char* class_value, bool fill);
  // The first step of a positioning constructor; the end when it fails.
  void Start(bool ascending);
  // The advance operator's step.
  void Advance(bool ascending);

  std::uint32_t link_ = 0;  // iterator base field, always 0
  std::array<std::uint8_t, kMaxKeyLength> key_{};
  T_CORREL record_{};
  std::uint32_t match_ = 0;
  bool exact_first_ = false;
  std::uint16_t index_;
  std::uint16_t key_length_;
  std::uint16_t mask_;
};

}  // namespace dba

// Index 6 (domain, class name, class value, key name), ascending.
class DBA_ObjectCursor : public dba::CursorCore {
 public:
  DBA_ObjectCursor();
  // Range by the fields given (a later one counts only when the earlier ones are): none without a
  // domain (the whole directory), else 64, 80, 144 or 160 (exactly that entry).
  DBA_ObjectCursor(const char* domain, const char* class_name, const char* class_value, const char* key_name);
  DBA_ObjectCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                   const char* class_value, const char* key_name);
  DBA_ObjectCursor& operator++();
};

// Index 6, descending: starts at the last record of the range.
class DBA_ObjectCursorRev : public dba::CursorCore {
 public:
  DBA_ObjectCursorRev();
  DBA_ObjectCursorRev(const char* domain, const char* class_name, const char* class_value, const char* key_name);
  DBA_ObjectCursorRev(std::uint32_t match_length, const char* domain, const char* class_name,
                      const char* class_value, const char* key_name);
  DBA_ObjectCursorRev& operator--();
  DBA_ObjectCursorRev& operator++() { return --*this; }
};

// Index 6, one record (the first key) per object of a class.
class DBA_ClassObjectCursor : public dba::CursorCore {
 public:
  DBA_ClassObjectCursor();
  DBA_ClassObjectCursor(const char* domain, const char* class_name);
  DBA_ClassObjectCursor& operator++();
};

// Index 6, one record per domain.
class DBA_DomainCursor : public dba::CursorCore {
 public:
  DBA_DomainCursor();
  DBA_DomainCursor(std::uint32_t match_length, const char* domain);
  DBA_DomainCursor& operator++();
};

// Index 7 (domain, class name, key name, value, class value), ascending; values in ANSI.
class DBA_ValueCursor : public dba::CursorCore {
 public:
  DBA_ValueCursor();
  DBA_ValueCursor(const char* domain, const char* class_name, const char* key_name, const char* value,
                  const char* class_value);
  DBA_ValueCursor(std::uint32_t match_length, const char* domain, const char* class_name, const char* key_name,
                  const char* value, const char* class_value);
  DBA_ValueCursor& operator++();
};

class DBA_ValueCursorRev : public dba::CursorCore {
 public:
  DBA_ValueCursorRev();
  DBA_ValueCursorRev(const char* domain, const char* class_name, const char* key_name, const char* value,
                     const char* class_value);
  DBA_ValueCursorRev(std::uint32_t match_length, const char* domain, const char* class_name,
                     const char* key_name, const char* value, const char* class_value);
  DBA_ValueCursorRev& operator--();
  DBA_ValueCursorRev& operator++() { return --*this; }
};

// Index 8 (domain, class name, key name, class value): the objects that have a key.
class DBA_KeyNameCursor : public dba::CursorCore {
 public:
  DBA_KeyNameCursor();
  DBA_KeyNameCursor(const char* domain, const char* class_name, const char* key_name, const char* class_value);
  DBA_KeyNameCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                    const char* key_name, const char* class_value);
  DBA_KeyNameCursor& operator++();
};

// Index 35 (domain, class name, value, class value, key name): the entries holding a value.
class DBA_ValueIndexCursor : public dba::CursorCore {
 public:
  DBA_ValueIndexCursor();
  DBA_ValueIndexCursor(const char* domain, const char* class_name, const char* value, const char* class_value,
                       const char* key_name);
  DBA_ValueIndexCursor(std::uint32_t match_length, const char* domain, const char* class_name,
                       const char* value, const char* class_value, const char* key_name);
  DBA_ValueIndexCursor& operator++();
};

// Index 5 (record id).
class DBA_IdCursor : public dba::CursorCore {
 public:
  DBA_IdCursor();
  explicit DBA_IdCursor(std::uint32_t a_id);
  DBA_IdCursor(std::uint32_t match_length, std::uint32_t a_id);
  DBA_IdCursor& operator++();
};

// Index 31 (domain, change number), ascending, deleted entries included (mask 0xFFFF).
class DBA_UpdateCursor : public dba::CursorCore {
 public:
  DBA_UpdateCursor();
  explicit DBA_UpdateCursor(const char* domain);
  // With exact the cursor is at the end unless a record has exactly that change number.
  DBA_UpdateCursor(const char* domain, std::uint32_t update, bool exact);
  DBA_UpdateCursor& operator++();
};

// Index 31, descending from the newest change, deleted entries hidden (mask 1).
class DBA_UpdateCursorRev : public dba::CursorCore {
 public:
  DBA_UpdateCursorRev();
  explicit DBA_UpdateCursorRev(const char* domain);
  DBA_UpdateCursorRev(const char* domain, std::uint32_t update, bool exact);
  DBA_UpdateCursorRev& operator--();
  DBA_UpdateCursorRev& operator++() { return --*this; }
};

// The values of a multi-valued key: the base entry KEY (when asked for and present), then the
// sub-entries KEY.NN in key-name order; other entries under KEY are skipped.
class DBA_MultiValueCursor {
 public:
  DBA_MultiValueCursor(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                       bool include_base);
  DBA_MultiValueCursor& operator++();
  const T_CORREL& operator*() const { return *inner_; }
  const T_CORREL* operator->() const { return &*inner_; }
  bool AtEnd() const { return inner_.AtEnd(); }
  std::uint32_t Flags() const { return flags_; }
  // The companion record of the current entry (KEY# + the entry's ".NN" tail), zeroed when the
  // key has no companion property or the companion is absent.
  void ReadCompanion(T_CORREL* companion) const;

 private:
  void SkipForeign();
  DBA_ObjectCursor inner_;
  std::string key_name_;
  std::string companion_name_;
  bool at_base_ = false;
  std::uint32_t flags_ = 0;
};

// Null when the key is not multi-valued or has no value. Domain null: the system name.
DBA_MultiValueCursor* DBA_DCorrelFirstMultiEntry(const char* domain, const char* class_name,
                                                 const char* class_value, const char* key_name, T_CORREL* record,
                                                 T_CORREL* companion, bool include_base);
bool DBA_DCorrelNextMultiEntry(DBA_MultiValueCursor* cursor, T_CORREL* record, T_CORREL* companion);
void DBA_DCorrelCloseMultiEntry(DBA_MultiValueCursor* cursor);

// The MULTI bit of the key's flags as 0 or 1 (class name null: "USER").
int DBA_IsMultiKey(const char* key_name, const char* class_name);
// KEY.NN gives "KEY.*"; any other name itself.
std::string DBA_SubEntryPattern(const char* key_name);
std::string TextBeforeLast(const std::string& text, char c);
std::string TextFromLast(const std::string& text, char c);
