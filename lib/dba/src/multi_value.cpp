/*
 * Keeps several values under one key of an object: the base entry KEY and the sub-entries KEY.01
 * to KEY.99, with an optional companion number for each under KEY# and a matching suffix.
 * Operations first check the key's property flags, then take a snapshot of the list through
 * MultiList and compare values without regard to case. New sub-entries take the lowest free number
 * from NextFreeSubEntry. Changes are made entry by entry, so the order of the writes decides what
 * remains when one of them fails.
 */
#include "dba/multi_value.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"
#include "dba/text_conversion.h"
#include "win32/crt_text.h"

namespace {

// Letter case is ignored, so "Smith" and "SMITH" are one value of a list.
bool MultiSame(const char* a, const char* b) { return _stricmp(a, b) == 0; }

// The list as it stands: the entries the multi-value cursor yields.
std::vector<T_CORREL> MultiList(const char* domain, const char* class_name, const char* class_value,
                                const char* key_name, bool include_base) {
  // The records are copied out, so callers can delete entries while going through the list. It
  // ends at 200 records, which also bounds the counts and deletions built on it.
  std::vector<T_CORREL> list;
  if (!domain) domain = DBA_GetSystemName();
  for (DBA_MultiValueCursor c(domain, class_name, class_value, key_name, include_base); !c.AtEnd() && list.size() < 200;
       ++c)
    list.push_back(*c);
  return list;
}

// Returns a copy of the first matching record; callers use its keyname to learn whether the value
// sits in the base entry or in a sub-entry.
std::optional<T_CORREL> MultiFind(const std::vector<T_CORREL>& list, const char* value) {
  for (const auto& r : list)
    if (MultiSame(r.keyvalue, value)) return r;
  return std::nullopt;
}

// The number is padded to two digits, so 7 gives KEY.07. Callers refuse numbers above 99 before
// they come here.
std::string MultiSubName(const char* key_name, int number) {
  char tail[8];
  std::snprintf(tail, sizeof tail, ".%02d", number);
  return std::string(key_name) + tail;
}

// The suffix of the entry name is carried over, which pairs KEY.03 with KEY#.03.
std::string MultiCompanionName(const char* key_name, const char* entry_name) {
  return std::string(key_name) + "#" + TextFromLast(entry_name, '.');
}

// Writes one entry of the list. Flags beyond MULTI are applied by the entry writer (case
// folding); uniqueness was tested by the caller.
bool MultiWrite(const char* domain, const char* class_name, const char* class_value, const std::string& name,
                const char* value, std::uint32_t flags) {
  // MULTI and UNIQUE concern the list as a whole and are settled before the write. If no other
  // flag is left, the plain ANSI writer is enough.
  const std::uint32_t rest = flags & ~(dba::kKeyMulti | dba::kKeyUnique);
  if (rest == 0) return DBA_DCorrelWriteEntryA(domain, class_name, class_value, name.c_str(), value);
  if (!value || strnlen(value, dba::kValueSize) >= dba::kValueSize) return false;
  char oem[dba::kValueSize];
  // This writer gets OEM text, while the value arrives as ANSI. The length was checked above, so
  // an overlong value is refused and not cut.
  AnsiToOemN(value, oem, sizeof oem);
  return DBA_DCorrelWriteEntryEx(domain, class_name, class_value, name.c_str(), oem, nullptr, rest) == 1;
}

bool MultiDeleteEntry(const T_CORREL& r) {
  return DBA_DCorrelDeleteEntry(r.domain, r.classname, r.classvalue, r.keyname, 1);
}

bool MultiIsMulti(const char* key_name, const char* class_name) {
  return (dba::KeyFlags(key_name, class_name) & dba::kKeyMulti) != 0;
}

// The slot for the former base value under keep-old: the found entry's name, else the next free
// sub-entry; nothing when the new value is taken or no number is free.
std::optional<std::string> MultiOldSlot(const char* domain, const char* class_name, const char* class_value,
                                        const char* key_name, const char* value, const std::optional<T_CORREL>& found) {
  if (DBA_DCorrelIsValueTaken(domain, class_name, key_name, value)) return std::nullopt;
  if (found) return std::string(found->keyname);
  const int n = dba::NextFreeSubEntry(domain, class_name, class_value, key_name);
  if (n > 99) return std::nullopt;
  return MultiSubName(key_name, n);
}

}  // namespace

// Finds the first gap in the numbering by walking the sub-entries in ascending order. With KEY.01,
// KEY.02 and KEY.04, b goes to 1 and 2, then 4 is greater than 3 and the walk stops, giving 3.
// Without sub-entries the result is 1; with all of 01 to 99 in use it is 100, which callers must
// reject.
int dba::NextFreeSubEntry(const char* domain, const char* class_name, const char* class_value,
                          const char* key_name) {
  const std::string prefix = std::string(key_name) + ".";
  if (!domain) domain = DBA_GetSystemName();
  int b = 0;
  for (DBA_ObjectCursor c(static_cast<std::uint32_t>(144 + prefix.size()), domain, class_name, class_value,
                          prefix.c_str()),
       end;
       c != end; ++c) {
    // Names like KEY.1 or KEY.ABC are no sub-entries and must not move the count back.
    if (!dba::IsSubEntryName(c->keyname, key_name)) continue;
    const int n = std::atoi(c->keyname + prefix.size());
    if (n > b + 1) break;
    b = n;
  }
  return b + 1;
}

// Applies only to keys with the unique flag; for other keys, or a null value, the answer is false.
// The search is given the class but no object, so it is not limited to the object being changed.
bool DBA_DCorrelIsValueTaken(const char* domain, const char* class_name, const char* key_name, const char* value) {
  const std::uint32_t flags = dba::KeyFlags(key_name, class_name);
  if (!(flags & dba::kKeyUnique) || !value) return false;
  char folded[dba::kValueSize] = {};
  std::strncpy(folded, value, dba::kValueSize - 1);
  // The value is folded as the key's flags demand, so that the search uses the form in which such
  // values are stored. The lower flag wins if both are set.
  if (flags & dba::kKeyLower) AnsiStrLower(folded);
  else if (flags & dba::kKeyUpper) AnsiStrUpper(folded);
  return dba::FindKeyValueHolder(domain, class_name, key_name, folded, nullptr, nullptr);
}

bool DBA_DCorrelMultiHasValue(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* value, bool include_base) {
  if (!MultiIsMulti(key_name, class_name) || !value) return false;
  return MultiFind(MultiList(domain, class_name, class_value, key_name, include_base), value).has_value();
}

// A key without the multi flag counts as 0, even if an entry of that name exists.
int DBA_DCorrelMultiCount(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                          bool include_base) {
  if (!MultiIsMulti(key_name, class_name)) return 0;
  return static_cast<int>(MultiList(domain, class_name, class_value, key_name, include_base).size());
}

// Adding a value the list already has succeeds without a write, wherever in the list it stands.
// That test includes the base entry and comes before the uniqueness test, so a value the object
// already holds is not refused as taken.
bool DBA_DCorrelMultiAdd(const char* domain, const char* class_name, const char* class_value, const char* key_name,
                         const char* value, bool as_base, std::uint32_t flags) {
  if (!MultiIsMulti(key_name, class_name) || !value) return false;
  if (DBA_DCorrelMultiHasValue(domain, class_name, class_value, key_name, value, true)) return true;
  if (DBA_DCorrelIsValueTaken(domain, class_name, key_name, value)) return false;
  std::string name = key_name;
  if (!as_base) {
    const int n = dba::NextFreeSubEntry(domain, class_name, class_value, key_name);
    if (n > 99) return false;
    name = MultiSubName(key_name, n);
  }
  return MultiWrite(domain, class_name, class_value, name, value, flags);
}

// Makes the value the base entry. Take a key that is not unique with KEY=A and KEY.01=B: setting B
// with keep_old writes A to KEY.01 and B to KEY, which swaps them. Setting C instead moves A to
// KEY.02. Without keep_old, setting B deletes KEY.01 and overwrites A.
bool DBA_DCorrelMultiSetFirst(const char* domain, const char* class_name, const char* class_value,
                              const char* key_name, const char* value, bool keep_old) {
  if (!MultiIsMulti(key_name, class_name) || !value) return false;
  const auto list = MultiList(domain, class_name, class_value, key_name, true);
  if (list.empty()) return DBA_DCorrelWriteEntryA(domain, class_name, class_value, key_name, value);
  const auto found = MultiFind(list, value);
  // Relies on the cursor yielding the base entry first; a list of sub-entries alone starts with
  // another name.
  const bool has_base = std::strcmp(list.front().keyname, key_name) == 0;
  bool allowed = true;
  // The value already stands first. As the comparison ignores case, a change of letter case alone
  // writes nothing.
  if (has_base && found && std::strcmp(found->keyname, key_name) == 0) return true;
  if (has_base && keep_old) {
    const auto slot = MultiOldSlot(domain, class_name, class_value, key_name, value, found);
    if (!slot) return false;
    // The former base value is saved before the base is overwritten; if saving fails, the last
    // line leaves the base as it was.
    allowed = DBA_DCorrelWriteEntryA(domain, class_name, class_value, slot->c_str(), list.front().keyvalue);
  } else if (found) {
    allowed = MultiDeleteEntry(*found);
  }
  return allowed && DBA_DCorrelWriteEntryA(domain, class_name, class_value, key_name, value);
}

// With a value, deletes that one entry and its companion; with null, deletes the whole list and
// all companions found. include_base decides whether KEY and KEY# belong to the list.
bool DBA_DCorrelMultiDelete(const char* domain, const char* class_name, const char* class_value,
                            const char* key_name, const char* value, bool include_base) {
  const std::uint32_t flags = dba::KeyFlags(key_name, class_name);
  if (!(flags & dba::kKeyMulti)) return false;
  const auto list = MultiList(domain, class_name, class_value, key_name, include_base);
  const bool companions = (flags & dba::kKeyCompanion) != 0;
  if (value) {
    const auto found = MultiFind(list, value);
    if (!found || !MultiDeleteEntry(*found)) return false;
    if (!companions) return true;
    const std::string companion = MultiCompanionName(key_name, found->keyname);
    // For keys with companions the result also depends on the companion's deletion.
    return DBA_DCorrelDeleteEntry(found->domain, found->classname, found->classvalue, companion.c_str(), 1);
  }
  int deleted = 0;
  for (const auto& r : list) deleted += MultiDeleteEntry(r) ? 1 : 0;
  if (companions) {
    // The companions form a list of their own under KEY#, walked without key properties.
    const std::string base = std::string(key_name) + "#";
    const char* d = domain ? domain : DBA_GetSystemName();
    const std::string prefix = base + ".";
    std::vector<T_CORREL> marks;
    if (include_base) {
      // The walk below looks for names starting with "KEY#.", which the base companion KEY# does
      // not, so it is read separately.
      T_CORREL r;
      if (DBA_DCorrelReadEntry(d, class_name, class_value, base.c_str(), nullptr, &r, 1)) marks.push_back(r);
    }
    for (DBA_ObjectCursor c(static_cast<std::uint32_t>(144 + prefix.size()), d, class_name, class_value, prefix.c_str()),
         end;
         c != end && marks.size() < 200; ++c)
      if (dba::IsSubEntryName(c->keyname, base.c_str())) marks.push_back(*c);
    for (const auto& r : marks) deleted += MultiDeleteEntry(r) ? 1 : 0;
  }
  // One deleted entry of either list is enough for success; an empty list gives false.
  return deleted != 0;
}

// Works like DBA_DCorrelMultiSetFirst, but moves the companion numbers along with the values, so
// that each number stays with its value.
bool DBA_DCorrelMultiSetFirstNumbered(const char* domain, const char* class_name, const char* class_value,
                                      const char* key_name, const char* value, const char* number, bool keep_old) {
  if (!MultiIsMulti(key_name, class_name) || !value) return false;
  const std::string base_companion = std::string(key_name) + "#";
  const auto list = MultiList(domain, class_name, class_value, key_name, true);
  bool allowed = true;
  if (!list.empty()) {
    const auto found = MultiFind(list, value);
    const bool has_base = std::strcmp(list.front().keyname, key_name) == 0;
    if (has_base && found && std::strcmp(found->keyname, key_name) == 0) return true;
    if (has_base && keep_old) {
      const auto slot = MultiOldSlot(domain, class_name, class_value, key_name, value, found);
      if (!slot) return false;
      allowed = DBA_DCorrelWriteEntryA(domain, class_name, class_value, slot->c_str(), list.front().keyvalue);
      // The old base number must be copied to the slot's companion here, because KEY# is
      // overwritten with the new number further down.
      char old_number[dba::kValueSize];
      if (DBA_DCorrelReadEntryA(domain, class_name, class_value, base_companion.c_str(), old_number, nullptr, 1))
        DBA_DCorrelWriteEntryA(domain, class_name, class_value, MultiCompanionName(key_name, slot->c_str()).c_str(),
                               old_number);
    } else if (found) {
      const std::string companion = MultiCompanionName(key_name, found->keyname);
      DBA_DCorrelDeleteEntry(found->domain, found->classname, found->classvalue, companion.c_str(), 1);
      allowed = MultiDeleteEntry(*found);
    }
  }
  DBA_DCorrelWriteEntryA(domain, class_name, class_value, base_companion.c_str(), number);
  return allowed && DBA_DCorrelWriteEntryA(domain, class_name, class_value, key_name, value);
}

// Needs both the multi and the companion flag. If the value is already in the list, only its
// number is rewritten; the base entry is searched only with as_base.
bool DBA_DCorrelMultiAddNumbered(const char* domain, const char* class_name, const char* class_value,
                                 const char* key_name, const char* value, const char* number, bool as_base) {
  const std::uint32_t flags = dba::KeyFlags(key_name, class_name);
  if (!(flags & dba::kKeyMulti) || !(flags & dba::kKeyCompanion) || !value) return false;
  const auto found = MultiFind(MultiList(domain, class_name, class_value, key_name, as_base), value);
  if (found)
    return DBA_DCorrelWriteEntryA(domain, class_name, class_value,
                                  MultiCompanionName(key_name, found->keyname).c_str(), number);
  if (DBA_DCorrelIsValueTaken(domain, class_name, key_name, value)) return false;
  std::string name = key_name;
  if (!as_base) {
    const int n = dba::NextFreeSubEntry(domain, class_name, class_value, key_name);
    if (n > 99) return false;
    name = MultiSubName(key_name, n);
  }
  // The value goes first, so a failed value write leaves no number without a value.
  return DBA_DCorrelWriteEntryA(domain, class_name, class_value, name.c_str(), value) &&
         DBA_DCorrelWriteEntryA(domain, class_name, class_value, MultiCompanionName(key_name, name.c_str()).c_str(),
                                number);
}
