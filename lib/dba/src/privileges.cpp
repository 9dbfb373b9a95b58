// The privilege catalog, privilege sets and the user operations on them.
#include "dba/privileges.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

#include "cheapcvl/bit_sets.h"
#include "cutil/trace_hook.h"
#include "dba/cursors.h"
#include "dba/directory.h"
#include "dba/entries.h"

namespace {

// The procedural functions work on 32-byte bit arrays, while PrivilegeSet is stored as 31 bytes:
// 62 hex digits, which fit the 64-byte value buffer of ReadPrivilegeText with their terminator.
constexpr std::size_t kPrivilegeBytes = 32;
constexpr std::size_t kPrivilegeSetBytes = 31;
constexpr char kSupervisor[] = "SYS_SUPERVISOR";

// Names compare without regard to case: both mapped through the classic upper-case table and
// compared as signed bytes.
struct PrivilegeNameLess {
  bool operator()(const std::string& a, const std::string& b) const {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
      // The cast to unsigned char is needed because toupper is undefined for negative values other
      // than EOF. Compared as signed bytes, characters from 0x80 up sort before the ASCII ones.
      const auto x = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
      const auto y = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
      if (x != y) return x < y;
    }
    return a.size() < b.size();
  }
};

// The mutex guards both the map and the sink. It is not recursive, so code that holds it must not
// call Diagnose, getPrivilegeIndex or anything else that locks it.
struct PrivilegeCatalog {
  std::mutex mutex;
  // Numbers run from 1 to kPrivilegeMax, and InsertPrivilege keeps a number under one name at a
  // time.
  std::map<std::string, int, PrivilegeNameLess> names;
  PrivilegeDiagnosticSink sink;
};
PrivilegeCatalog& Privileges() {
  // The object is never deleted, so it stays usable while other static objects are being
  // destroyed.
  static PrivilegeCatalog* c = new PrivilegeCatalog();
  return *c;
}

// The sink is copied under the lock and called after its release, so a sink may itself query the
// catalog without a deadlock. With no sink set, the text is dropped.
void Diagnose(const std::string& text) {
  PrivilegeDiagnosticSink sink;
  {
    std::lock_guard lock(Privileges().mutex);
    sink = Privileges().sink;
  }
  if (sink) sink(std::time(nullptr), 16, text, "PrivilegeCatalog");
}

// Inserts under the catalog lock; a number held by another name moves to the new one.
void InsertPrivilege(const std::string& name, int number, std::vector<std::string>& notes) {
  auto& names = Privileges().names;
  for (auto it = names.begin(); it != names.end(); ++it) {
    // The map ignores case but this comparison is exact, so the same name in another spelling is
    // erased too and then inserted anew. With A=5 stored, inserting B=5 removes A.
    if (it->second == number && it->first != name) {
      notes.push_back("erasing entry " + it->first + "=" + std::to_string(number) + " due to duplicate keyvalue");
      // Erasing invalidates the iterator, so the loop has to stop here. One hit is enough, since a
      // number has at most one holder.
      names.erase(it);
      break;
    }
  }
  // emplace changes nothing when the name is already present, so a stored name keeps the number it
  // has.
  names.emplace(name, number);
}

bool ReadPrivilegeText(const std::string& name, bool granted, std::string& text) {
  char value[64] = {};
  if (name.empty() || !DBA_CorrelReadEntry("USER", name.c_str(), granted ? "PRIVILEGES" : "DENY_PRIVILEGES", value,
                                           nullptr, 0))
    return false;
  text = value;
  return true;
}

bool WritePrivilegeText(const std::string& name, bool granted, const std::string& text) {
  return DBA_CorrelWriteEntry("USER", name.c_str(), granted ? "PRIVILEGES" : "DENY_PRIVILEGES", text.c_str());
}

void CheckPrivilegeNumber(int n) {
  if (n < 1 || n > kPrivilegeMax)
    throw std::range_error("privilege index " + std::to_string(n) + " is out of range. (valid range: 1.." +
                           std::to_string(kPrivilegeMax) + ")");
}

// Reads the stored bits, changes one and writes the whole text back. The trace argument is a
// format that must take two strings, the user and then the privilege.
bool SetUserPrivilegeBit(const char* user, const char* privilege, bool set, bool deny, const char* trace) {
  const int n = DBA_GetPrivilegeIndex(privilege);
  if (n < 0) {
    CUtil_Trace(2, nullptr, trace, user ? user : "", privilege ? privilege : "");
    return false;
  }
  if (!user || !*user) return false;
  // The read below merges into this array with OR, so it has to start zeroed. For a user without
  // an entry the zeros stand, and the change is made to an empty set.
  std::uint8_t bits[kPrivilegeBytes] = {};
  DBA_UserReadPrivilegeBits(user, bits, deny);
  if (set)
    BitSet(bits, static_cast<unsigned>(n));
  else
    BitArrayClear(bits, static_cast<unsigned>(n));
  char text[2 * kPrivilegeBytes + 1];
  DBA_PrivilegeBitsToText(text, bits);
  return WritePrivilegeText(user, !deny, text);
}

// Does the same through PrivilegeSet. Malformed stored text makes readPrivilegeSet throw before
// anything is written, so the entry stays as it was.
bool SetUserPrivilegeFlag(const std::string& user, const std::string& privilege, bool set, bool granted) {
  const int n = getPrivilegeIndex(privilege);
  if (user.empty() || n < 0) return false;
  PrivilegeSet s = readPrivilegeSet(user, granted);
  if (set)
    s.set(n);
  else
    s.clear(n);
  return writePrivilegeSet(user, s, granted);
}

}  // namespace

void SetPrivilegeDiagnosticSink(PrivilegeDiagnosticSink sink) {
  std::lock_guard lock(Privileges().mutex);
  Privileges().sink = std::move(sink);
}

// --- PrivilegeSet --------------------------------------------------------------------------

PrivilegeSet::PrivilegeSet(const std::string& hex) {
  if (hex.size() >= 64) throw PrivilegeError("cannot construct bitset: invalid hexstring: " + hex);
  const std::string digits = hex.substr(0, 2 * kPrivilegeSetBytes);
  // Bytes come in ascending order, with the lowest number in the lowest bit: "05" sets bits 0 and
  // 2 of the first byte, which are privileges 1 and 3.
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const int hi = HexDigitValue(digits[i]);
    // A missing last digit counts as 0, so "1" is read as 0x10, which is bit 4 or privilege 5.
    const int lo = i + 1 < digits.size() ? HexDigitValue(digits[i + 1]) : 0;
    if (hi < 0 || lo < 0) throw PrivilegeError("cannot construct bitset: invalid hexstring: " + hex);
    const int byte = hi << 4 | lo;
    for (int b = 0; b < 8; ++b)
      if (byte >> b & 1) bits_.set(i / 2 * 8 + b);
  }
}

std::string PrivilegeSet::toString() const {
  // The text has all 62 digits, trailing zeros included, and the constructor turns it back into
  // the same set.
  std::uint8_t bytes[kPrivilegeSetBytes] = {};
  for (int n = 0; n < kPrivilegeMax; ++n)
    if (bits_.test(n)) bytes[n / 8] |= static_cast<std::uint8_t>(1u << (n % 8));
  char text[2 * kPrivilegeSetBytes + 1];
  HexEncode(text, bytes, kPrivilegeSetBytes);
  return text;
}

// Privilege numbers start at 1 and bitset positions at 0, hence n - 1 here and in set and clear.
// The range check has to come first, or 0 would become position -1.
bool PrivilegeSet::test(int n) const {
  CheckPrivilegeNumber(n);
  return bits_.test(n - 1);
}
void PrivilegeSet::set(int n) {
  CheckPrivilegeNumber(n);
  bits_.set(n - 1);
}
void PrivilegeSet::clear(int n) {
  CheckPrivilegeNumber(n);
  bits_.reset(n - 1);
}

// An unknown name is reported and counts as not held, whereas a number out of range throws.
bool PrivilegeSet::test(const std::string& name) const {
  const int n = getPrivilegeIndex(name);
  if (n < 0) {
    Diagnose("PrivilegeSet::test(): ignoring invalid privilegename: " + name);
    return false;
  }
  return test(n);
}
void PrivilegeSet::set(const std::string& name) {
  const int n = getPrivilegeIndex(name);
  if (n < 0) return Diagnose("PrivilegeSet::set(): ignoring invalid privilegename: " + name);
  set(n);
}
void PrivilegeSet::clear(const std::string& name) {
  const int n = getPrivilegeIndex(name);
  if (n < 0) return Diagnose("PrivilegeSet::clear(): ignoring invalid privilegename: " + name);
  clear(n);
}

const PrivilegeSet& PrivilegeSet::all() {
  static const PrivilegeSet everything(std::bitset<kPrivilegeMax>().set());
  return everything;
}

// --- Catalog --------------------------------------------------------------------------------

bool initializePrivilegeCatalog_() {
  const char* system = DBA_GetSystemName();
  const std::string domain = std::string(system ? system : "") + "/$SYSTEM";
  // The entries are collected before the lock is taken, so directory reads do not hold up other
  // users of the catalog.
  std::vector<std::pair<std::string, std::string>> entries;
  for (DBA_ObjectCursor c(domain.c_str(), "PRIVILEGES", nullptr, nullptr); !c.AtEnd(); ++c)
    entries.emplace_back(c->classvalue, c->keyname);
  std::vector<std::string> notes;
  bool filled;
  {
    std::lock_guard lock(Privileges().mutex);
    for (const auto& [name, key] : entries) {
      char* end = nullptr;
      // The key name is the number in hexadecimal: "1F" gives 31. An empty key needs its own test,
      // because strtol would stop at its terminator as if all had been parsed. An overflowing
      // number becomes the limit of long and fails the range check.
      const long n = std::strtol(key.c_str(), &end, 16);
      if (key.empty() || *end != '\0') {
        CUtil_Trace(2, nullptr, "initializePrivilegeCatalog_: invalid privilege value: %s=%s; bad format", name.c_str(),
                    key.c_str());
      } else if (n < 1 || n > kPrivilegeMax) {
        CUtil_Trace(2, nullptr,
                    "initializePrivilegeCatalog_: invalid privilege value: %s=%s; invalid value (valid range: 0x01..0x%02X)",
                    name.c_str(), key.c_str(), kPrivilegeMax);
      } else {
        InsertPrivilege(name, static_cast<int>(n), notes);
      }
    }
    // The entries are merged into whatever the map held, so true means that the catalog is not
    // empty, not that this run added something.
    filled = !Privileges().names.empty();
  }
  // Diagnose locks the catalog mutex itself, so the notes have to wait until the block above has
  // released it.
  for (const std::string& n : notes) Diagnose(n);
  return filled;
}

void ensurePrivilegeCatalog() {
  {
    // The lock ends with this block because initializePrivilegeCatalog_ takes it again. Two
    // threads may therefore both load, and their inserts are merged under the lock.
    std::lock_guard lock(Privileges().mutex);
    if (!Privileges().names.empty()) return;
  }
  if (!initializePrivilegeCatalog_()) throw std::runtime_error("Cannot initialize privilege catalog");
}

bool PrivilegeCatalogReady() {
  try {
    ensurePrivilegeCatalog();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int getPrivilegeIndex(const std::string& name) {
  bool empty;
  {
    std::lock_guard lock(Privileges().mutex);
    empty = Privileges().names.empty();
  }
  // The result can be ignored: a failed load leaves the map empty and the lookup gives -1. As long
  // as the catalog stays empty, each lookup tries to load it again.
  if (empty) PrivilegeCatalogReady();
  std::lock_guard lock(Privileges().mutex);
  auto it = Privileges().names.find(name);
  return it == Privileges().names.end() ? -1 : it->second;
}

int DBA_GetPrivilegeIndex(const char* name) { return name ? getPrivilegeIndex(name) : -1; }

void resetPrivilegeCatalog() {
  std::lock_guard lock(Privileges().mutex);
  // An empty map is the signal to load, so the next lookup reads the directory again.
  Privileges().names.clear();
}

// --- Users and groups -------------------------------------------------------------------------

std::string getUserGroup(const std::string& user) {
  char value[64] = {};
  if (user.empty() || !DBA_CorrelReadEntry("USER", user.c_str(), "GROUP", value, nullptr, 0)) return {};
  return value;
}

PrivilegeSet readPrivilegeSet(const std::string& name, bool granted) {
  std::string text;
  // No entry means an empty set, but malformed text throws PrivilegeError from the constructor.
  if (!ReadPrivilegeText(name, granted, text)) return {};
  return PrivilegeSet(text);
}

PrivilegeSet readPrivilegeSetWithGroup(const std::string& user, bool granted, bool with_group) {
  PrivilegeSet s = readPrivilegeSet(user, granted);
  // A user without a group gives an empty name, which ReadPrivilegeText refuses, so the group then
  // adds nothing.
  if (with_group) s = s | readPrivilegeSet(getUserGroup(user), granted);
  return s;
}

bool writePrivilegeSet(const std::string& name, const PrivilegeSet& set, bool granted) {
  return !name.empty() && WritePrivilegeText(name, granted, set.toString());
}

PrivilegeSet getEffectivePrivileges(const std::string& user) {
  // A denial wins wherever it comes from: with 3 granted to the user, 5 granted to the group and 3
  // denied to the group, only 5 remains.
  return readPrivilegeSetWithGroup(user, true, true) & ~readPrivilegeSetWithGroup(user, false, true) &
         PrivilegeSet::all();
}

PrivilegeSet getEffectivePrivilegesNoThrow(const std::string& user) {
  try {
    return getEffectivePrivileges(user);
  } catch (const std::exception&) {
    return {};
  }
}

bool hasPrivilege(const std::string& user, const std::string& privilege) {
  const int n = getPrivilegeIndex(privilege);
  // An unknown privilege is refused even to a supervisor.
  if (n < 0) return false;
  const PrivilegeSet s = getEffectivePrivileges(user);
  if (s.none()) return false;
  const int supervisor = getPrivilegeIndex(kSupervisor);
  // The supervisor privilege stands in for any known one, even one denied by itself, as long as it
  // is not denied too. The test for > 0 keeps the -1 of a missing supervisor entry away from
  // test(), which would throw.
  return s.test(n) || (supervisor > 0 && s.test(supervisor));
}

bool setUserAllowPrivilege(const std::string& user, const std::string& privilege, bool set) {
  return SetUserPrivilegeFlag(user, privilege, set, true);
}

bool setUserDenyPrivilege(const std::string& user, const std::string& privilege, bool set) {
  return SetUserPrivilegeFlag(user, privilege, set, false);
}

// --- Procedural interface ------------------------------------------------------------------

bool DBA_UserReadPrivilegeBits(const char* user, std::uint8_t* bits, bool deny) {
  std::string text;
  if (!bits || !user || !ReadPrivilegeText(user, !deny, text)) return false;
  std::uint8_t read[kPrivilegeBytes];
  HexDecode(read, kPrivilegeBytes, text.c_str());
  // The bits are added to what the caller passed in, which lets group and user entries be merged;
  // the caller must clear the array first.
  for (std::size_t i = 0; i < kPrivilegeBytes; ++i) bits[i] |= read[i];
  return true;
}

void DBA_PrivilegeBitsToText(char* text, const std::uint8_t* bits) {
  // Trailing zero bytes are dropped: if only the first byte is set, to 05, the text is "05", and
  // without any bits it is empty. The caller's buffer needs room for 65 characters.
  std::size_t used = kPrivilegeBytes;
  while (used > 0 && bits[used - 1] == 0) --used;
  text[0] = '\0';
  if (used) HexEncode(text, bits, used);
}

bool DBA_UserReadPrivileges(const char* user, std::uint8_t* granted, std::uint8_t* denied, bool with_group) {
  // Both arrays are cleared before the first return, so a failed call still leaves defined, empty
  // sets.
  if (granted) std::memset(granted, 0, kPrivilegeBytes);
  if (denied) std::memset(denied, 0, kPrivilegeBytes);
  if (!user || !*user) return false;
  bool any = false;
  if (with_group) {
    const std::string group = getUserGroup(user);
    if (!group.empty()) {
      // The |= form runs each read, where || would skip the remaining ones after the first hit.
      any |= DBA_UserReadPrivilegeBits(group.c_str(), granted, false);
      any |= DBA_UserReadPrivilegeBits(group.c_str(), denied, true);
    }
  }
  any |= DBA_UserReadPrivilegeBits(user, granted, false);
  any |= DBA_UserReadPrivilegeBits(user, denied, true);
  return any;
}

bool DBA_UserGetEffectivePrivileges(const char* user, std::uint8_t* bits) {
  std::uint8_t granted[kPrivilegeBytes], denied[kPrivilegeBytes];
  if (!bits) return false;
  std::memset(bits, 0, kPrivilegeBytes);
  if (!DBA_UserReadPrivileges(user, granted, denied, true)) return false;
  // Granted 07 with denied 02 leaves 05. A user with no entry at all, own or from the group, has
  // already returned false above with the bits zero.
  for (std::size_t i = 0; i < kPrivilegeBytes; ++i) bits[i] = granted[i] & static_cast<std::uint8_t>(~denied[i]);
  return true;
}

bool DBA_UserWritePrivileges(const char* user, const std::uint8_t* granted, const std::uint8_t* denied) {
  if (!user || !*user || (!granted && !denied)) return false;
  char text[2 * kPrivilegeBytes + 1];
  bool ok = true;
  // The two entries are written separately, and the second is tried even if the first failed, so
  // after false one of them may still be stored.
  if (granted) {
    DBA_PrivilegeBitsToText(text, granted);
    ok &= WritePrivilegeText(user, true, text);
  }
  if (denied) {
    DBA_PrivilegeBitsToText(text, denied);
    ok &= WritePrivilegeText(user, false, text);
  }
  return ok;
}

bool DBA_HasPrivilege(const char* user, const char* privilege) {
  const int n = DBA_GetPrivilegeIndex(privilege);
  if (n < 0) {
    CUtil_Trace(8, nullptr, "Check for unknown Privilege %s", privilege ? privilege : "");
    return false;
  }
  std::uint8_t bits[kPrivilegeBytes];
  if (!DBA_UserGetEffectivePrivileges(user, bits)) return false;
  const int supervisor = DBA_GetPrivilegeIndex(kSupervisor);
  return BitTest(bits, static_cast<unsigned>(n)) || (supervisor > 0 && BitTest(bits, static_cast<unsigned>(supervisor)));
}

bool DBA_UserSetPrivilege(const char* user, const char* privilege, bool set) {
  return SetUserPrivilegeBit(user, privilege, set, false, "DBA_UserSetPrivilege: User: <%s>, unknown privilege <%s>");
}

bool DBA_UserSetDenyPrivilege(const char* user, const char* privilege, bool set) {
  return SetUserPrivilegeBit(user, privilege, set, true, "DBA_UserSetDenyPrivilege: User: <%s>, unknown privilege <%s>");
}

// This removes only the user's own grant; one that comes through the group stays in effect.
bool DBA_UserClearPrivilege(const char* user, const char* privilege) { return DBA_UserSetPrivilege(user, privilege, false); }

bool DBA_UserClearDenyPrivilege(const char* user, const char* privilege) {
  return DBA_UserSetDenyPrivilege(user, privilege, false);
}
