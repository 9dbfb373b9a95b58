// The wide registry functions: key handles, predefined roots and the buffer rules of the calls.
#include "win32/registry.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "registry_store.h"
#include "registry_internal.h"
#include "win32/handles.h"
#include "win32/root.h"
#include "win32/utf.h"

namespace win32::reg {
namespace {

// An open key: the hive it lives in, its row and the rights it was opened with.
class RegKey : public KernelObject {
 public:
  // The access mask arrives here already passed through NormaliseAccess by NewKeyHandle, so
  // Resolve can compare it bit by bit with the rights a call needs.
  RegKey(std::shared_ptr<Hive> h, KeyId k, REGSAM a) : hive(std::move(h)), id(k), access(a) {}
  const char* TypeName() const override { return "Key"; }
  // Shared with OpenHive's cache: while a key object is alive the use count stays above one, which
  // keeps the cache from closing the connection underneath it.
  std::shared_ptr<Hive> hive;
  KeyId id;
  REGSAM access;
};

constexpr DWORD kPredefinedFirst = 0x80000000u;
constexpr DWORD kPredefinedLast = 0x80000006u;

bool IsPredefined(HKEY key) {
  // The whole pointer-width value is compared, so on a 64-bit build a sign-extended
  // 0xFFFFFFFF80000001 falls outside the range and is looked up as an ordinary handle.
  auto v = reinterpret_cast<ULONG_PTR>(key);
  return v >= kPredefinedFirst && v <= kPredefinedLast;
}

// Generic rights and the view flags folded into the key rights they stand for.
REGSAM NormaliseAccess(REGSAM sam) {
  // The generic and view bits are stripped first and their key rights added back below, so the
  // result holds specific rights alone. GENERIC_WRITE, for example, becomes KEY_WRITE, and
  // MAXIMUM_ALLOWED becomes KEY_ALL_ACCESS because no per-key security is stored that could limit
  // it.
  REGSAM r = sam & ~(KEY_WOW64_RES | GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL |
                     MAXIMUM_ALLOWED);
  if (sam & (GENERIC_READ | GENERIC_EXECUTE)) r |= KEY_READ;
  if (sam & GENERIC_WRITE) r |= KEY_WRITE;
  if (sam & (GENERIC_ALL | MAXIMUM_ALLOWED)) r |= KEY_ALL_ACCESS;
  return r;
}

// The login name of the process's user: HKEY_CURRENT_USER is that user's hive.
std::string UserName() {
  // The strings of pw point into buf, so the name has to be copied into the returned string before
  // buf goes out of scope. ERANGE doubles the buffer; another error leaves found null and leads to
  // the fallback, such as "uid1000" for user 1000.
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE) buf.resize(buf.size() * 2);
  if (found && found->pw_name && *found->pw_name) return found->pw_name;
  return "uid" + std::to_string(getuid());
}

std::string HiveFile(const std::string& name) {
  return (SystemRoot() / "registry" / (std::string(name) + ".db")).string();
}

}  // namespace

// Predefined keys open their hive on demand and carry full rights, so `needed` is tested for
// opened handles alone. OpenHive reports failure by throwing, and the catch turns that into
// ERROR_REGISTRY_IO_FAILED so that no exception leaves the C-style API.
DWORD Resolve(HKEY key, REGSAM needed, Target* out) {
  try {
    if (IsPredefined(key)) {
      out->access = KEY_ALL_ACCESS;
      out->id = kRootKey;
      auto v = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(key));
      // Both values lie inside the predefined range, but RegistryHiveFile has no file for them, so
      // they are refused before OpenHive is reached.
      if (v == 0x80000004u || v == 0x80000006u) return ERROR_INVALID_HANDLE;
      out->hive = OpenHive(RegistryHiveFile(key));
      if (v == 0x80000000u) {  // HKEY_CLASSES_ROOT is HKLM\Software\Classes, made on first use
        const std::vector<std::string> classes = {"Software", "Classes"};
        // The lookup goes first because Create takes the write lock and counts a commit even when
        // the path exists. Without it each use of this root would look like a registry change.
        if (out->hive->Find(kRootKey, classes, &out->id) == ERROR_SUCCESS) return ERROR_SUCCESS;
        bool created = false;
        return out->hive->Create(kRootKey, classes, "", &out->id, &created);
      }
      return ERROR_SUCCESS;
    }
    auto obj = LookupHandleAs<RegKey>(key);
    if (!obj) return ERROR_INVALID_HANDLE;
    // A handle opened with KEY_READ, asked for KEY_SET_VALUE, has that bit left over and is
    // refused. Callers that pass 0 accept an open handle with whatever rights it has.
    if (needed & ~obj->access) return ERROR_ACCESS_DENIED;
    out->hive = obj->hive;
    out->id = obj->id;
    out->access = obj->access;
    return ERROR_SUCCESS;
  } catch (const std::exception&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

// Null and "" both give an empty list, which callers read as the key itself. For "A\B" the size is
// 3: start 0 yields A, start 2 finds no further backslash and yields B, and start 4 ends the loop.
DWORD SplitPath(LPCWSTR subKey, std::vector<std::string>* parts) {
  parts->clear();
  if (!subKey) return ERROR_SUCCESS;
  std::u16string_view p(subKey);
  size_t start = 0;
  while (start <= p.size()) {
    size_t end = p.find(u'\\', start);
    if (end == std::u16string_view::npos) end = p.size();
    if (end > start) {
      // The limit counts UTF-16 units, so it is tested before the conversion to UTF-8, where the
      // same name may take more bytes.
      if (end - start > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
      parts->push_back(Utf16ToUtf8(p.substr(start, end - start)));
    }
    start = end + 1;
  }
  return ERROR_SUCCESS;
}

// A null name and an empty one both select the key's default value, which is stored under the
// empty name.
std::string ValueName(LPCWSTR name) { return name ? Utf16ToUtf8(name) : std::string(); }

// The rights of the new handle come from sam alone, not from the handle it was reached through.
// The key object takes its own reference to the hive, so it outlives the Target.
HKEY NewKeyHandle(const Target& t, KeyId id, REGSAM sam) {
  return reinterpret_cast<HKEY>(
      InsertHandle(std::make_shared<RegKey>(t.hive, id, NormaliseAccess(sam))));
}

// Copies text plus terminator into a caller buffer counted in characters.
DWORD CopyName(const std::u16string& s, LPWSTR buf, LPDWORD cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  // The count must leave room for the terminator: a name of 5 characters needs *cch of at least 6
  // and comes back with *cch set to 5. On ERROR_MORE_DATA neither the buffer nor the count is
  // changed.
  if (*cch <= s.size()) return ERROR_MORE_DATA;
  std::copy(s.begin(), s.end(), buf);
  buf[s.size()] = 0;
  *cch = static_cast<DWORD>(s.size());
  return ERROR_SUCCESS;
}

// A null data pointer is a size probe and succeeds with the size in *cb. For a 10-byte value and a
// 4-byte buffer, nothing is copied, *cb becomes 10 and the result is ERROR_MORE_DATA.
DWORD CopyData(const std::vector<BYTE>& d, LPBYTE data, LPDWORD cb) {
  if (!cb) return data ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
  const auto need = static_cast<DWORD>(d.size());
  if (data && *cb < need) {
    *cb = need;
    return ERROR_MORE_DATA;
  }
  if (data && need) std::memcpy(data, d.data(), need);
  *cb = need;
  return ERROR_SUCCESS;
}

void StoreFileTime(std::int64_t ticks, PFILETIME ft) {
  if (!ft) return;
  // The 64-bit tick count is split into halves: 0x01D0000012345678 gives low 0x12345678 and high
  // 0x01D00000.
  ft->dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  ft->dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
}

}  // namespace win32::reg

namespace win32 {
// Resolve and WatchRegistryHives both take their paths from here, so the file that is watched is
// the file that is opened. HKEY_CLASSES_ROOT shares the HKLM file because it is a subtree of it.
std::string RegistryHiveFile(HKEY predefined) {
  switch (static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(predefined))) {
    case 0x80000000u:
    case 0x80000002u: return reg::HiveFile("HKLM");
    case 0x80000001u: return reg::HiveFile("HKCU-" + reg::UserName());
    case 0x80000003u: return reg::HiveFile("HKU");
    case 0x80000005u: return reg::HiveFile("HKCC");
    default: return std::string();
  }
}
}  // namespace win32

using namespace win32::reg;

// An empty or null subKey gives a second, independent handle to the same key with the rights in
// sam. The parent is resolved with 0, so even a handle with few rights can serve as a starting
// point.
LSTATUS RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD /*options*/, REGSAM sam, PHKEY result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  Target t;
  if (DWORD e = Resolve(key, 0, &t)) return e;
  std::vector<std::string> parts;
  if (DWORD e = SplitPath(subKey, &parts)) return e;
  KeyId id;
  if (DWORD e = t.hive->Find(t.id, parts, &id)) return e;
  *result = NewKeyHandle(t, id, sam);
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD /*reserved*/, LPWSTR keyClass,
                        DWORD /*options*/, REGSAM sam, const SECURITY_ATTRIBUTES* /*security*/,
                        PHKEY result, LPDWORD disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  if (!subKey) return ERROR_BADKEY;
  // SplitPath would silently skip a leading backslash, so creation has to refuse it before the
  // path is split.
  if (subKey[0] == u'\\') return ERROR_BAD_PATHNAME;
  Target t;
  if (DWORD e = Resolve(key, 0, &t)) return e;
  std::vector<std::string> parts;
  if (DWORD e = SplitPath(subKey, &parts)) return e;
  KeyId id;
  bool created = false;
  // Without the right to create subkeys the call can still open a path that exists. A missing one
  // is reported as ERROR_ACCESS_DENIED, since the creation is what was refused.
  if (t.access & KEY_CREATE_SUB_KEY) {
    if (DWORD e = t.hive->Create(t.id, parts, keyClass ? win32::Utf16ToUtf8(keyClass) : "", &id,
                                 &created))
      return e;
  } else {
    DWORD e = t.hive->Find(t.id, parts, &id);
    if (e == ERROR_FILE_NOT_FOUND) return ERROR_ACCESS_DENIED;
    if (e) return e;
  }
  // A missing component means that all below it are missing too, so `created` is true exactly when
  // the last key of the path is new.
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  *result = NewKeyHandle(t, id, sam);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (IsPredefined(key)) return ERROR_SUCCESS;
  Target t;
  // Looking the handle up as a key first keeps this call from removing a handle that belongs to
  // another kind of object.
  if (DWORD e = Resolve(key, 0, &t)) return e;
  win32::RemoveHandle(key);
  return ERROR_SUCCESS;
}

// Each write commits its own transaction before its call returns, so nothing is pending here and
// the handle alone is checked.
LSTATUS RegFlushKey(HKEY key) {
  Target t;
  return Resolve(key, 0, &t);
}

LSTATUS RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD /*reserved*/, LPDWORD type, LPBYTE data,
                         LPDWORD cbData) {
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  Target t;
  if (DWORD e = Resolve(key, KEY_QUERY_VALUE, &t)) return e;
  ValueData v;
  if (DWORD e = t.hive->GetValue(t.id, ValueName(name), &v)) return e;
  // Set before the copy, so the caller learns the type even when CopyData answers ERROR_MORE_DATA.
  if (type) *type = v.type;
  return CopyData(v.data, data, cbData);
}

LSTATUS RegSetValueExW(HKEY key, LPCWSTR name, DWORD /*reserved*/, DWORD type, const BYTE* data,
                       DWORD cbData) {
  if (!data && cbData) return ERROR_NOACCESS;
  Target t;
  if (DWORD e = Resolve(key, KEY_SET_VALUE, &t)) return e;
  std::string n = ValueName(name);
  // The name is turned back into UTF-16 because the limit counts those units, not the UTF-8 bytes
  // held in n.
  if (win32::Utf8ToUtf16(n).size() > REG_MAX_VALUE_NAME) return ERROR_INVALID_PARAMETER;
  return t.hive->SetValue(t.id, n, type, data, cbData);
}

LSTATUS RegDeleteValueW(HKEY key, LPCWSTR name) {
  Target t;
  if (DWORD e = Resolve(key, KEY_SET_VALUE, &t)) return e;
  return t.hive->DeleteValue(t.id, ValueName(name));
}

LSTATUS RegDeleteKeyExW(HKEY key, LPCWSTR subKey, REGSAM /*sam*/, DWORD /*reserved*/) {
  if (!subKey) return ERROR_INVALID_PARAMETER;
  Target t;
  if (DWORD e = Resolve(key, 0, &t)) return e;
  std::vector<std::string> parts;
  if (DWORD e = SplitPath(subKey, &parts)) return e;
  if (parts.empty()) return ERROR_ACCESS_DENIED;  // a key cannot delete itself this way
  // For "A\B\C" the parent is found through A and B, and Hive::DeleteKey then looks up C and
  // checks it for children within one write transaction.
  std::string last = parts.back();
  parts.pop_back();
  KeyId parent;
  if (DWORD e = t.hive->Find(t.id, parts, &parent)) return e;
  return t.hive->DeleteKey(parent, last);
}

LSTATUS RegDeleteKeyW(HKEY key, LPCWSTR subKey) { return RegDeleteKeyExW(key, subKey, 0, 0); }

LSTATUS RegDeleteTreeW(HKEY key, LPCWSTR subKey) {
  Target t;
  if (DWORD e = Resolve(key, 0, &t)) return e;
  std::vector<std::string> parts;
  if (DWORD e = SplitPath(subKey, &parts)) return e;
  KeyId id;
  if (DWORD e = t.hive->Find(t.id, parts, &id)) return e;
  // With an empty path the key is emptied but stays, so the caller's handle still names a row;
  // with a subKey the named key goes as well. SHDeleteKeyW refuses the empty path instead.
  return t.hive->DeleteTree(id, /*keepSelf=*/parts.empty());
}

LSTATUS SHDeleteKeyW(HKEY key, LPCWSTR subKey) {
  Target t;
  if (DWORD e = Resolve(key, 0, &t)) return e;
  std::vector<std::string> parts;
  if (DWORD e = SplitPath(subKey, &parts)) return e;
  if (parts.empty()) return ERROR_ACCESS_DENIED;
  KeyId id;
  if (DWORD e = t.hive->Find(t.id, parts, &id)) return e;
  return t.hive->DeleteTree(id, false);
}

LSTATUS RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD /*reserved*/,
                      LPWSTR keyClass, LPDWORD cchClass, PFILETIME lastWriteTime) {
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  Target t;
  if (DWORD e = Resolve(key, KEY_ENUMERATE_SUB_KEYS, &t)) return e;
  KeyInfo info;
  if (DWORD e = t.hive->EnumKey(t.id, index, &info)) return e;
  // The name is delivered before the class, so ERROR_MORE_DATA can also mean that the name fitted
  // and the class did not.
  if (DWORD e = CopyName(win32::Utf8ToUtf16(info.name), name, cchName)) return e;
  if (keyClass && cchClass) {
    if (DWORD e = CopyName(win32::Utf8ToUtf16(info.keyClass), keyClass, cchClass)) return e;
  }
  StoreFileTime(info.written, lastWriteTime);
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD cchName, LPDWORD /*reserved*/,
                      LPDWORD type, LPBYTE data, LPDWORD cbData) {
  if (!name || !cchName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  Target t;
  if (DWORD e = Resolve(key, KEY_QUERY_VALUE, &t)) return e;
  ValueData v;
  if (DWORD e = t.hive->EnumValue(t.id, index, &v)) return e;
  if (DWORD e = CopyName(win32::Utf8ToUtf16(v.name), name, cchName)) return e;
  if (type) *type = v.type;
  return CopyData(v.data, data, cbData);
}

LSTATUS RegQueryInfoKeyW(HKEY key, LPWSTR keyClass, LPDWORD cchClass, LPDWORD /*reserved*/,
                         LPDWORD subKeys, LPDWORD maxSubKeyLen, LPDWORD maxClassLen,
                         LPDWORD values, LPDWORD maxValueNameLen, LPDWORD maxValueLen,
                         LPDWORD securityDescriptorLen, PFILETIME lastWriteTime) {
  Target t;
  if (DWORD e = Resolve(key, KEY_QUERY_VALUE, &t)) return e;
  KeySummary s;
  if (DWORD e = t.hive->Summary(t.id, &s)) return e;
  // A class buffer must fit the text and its terminator; with a count but no buffer, the length
  // alone is reported, without the terminator.
  if (keyClass && cchClass) {
    if (DWORD e = CopyName(win32::Utf8ToUtf16(s.keyClass), keyClass, cchClass)) return e;
  } else if (cchClass) {
    *cchClass = static_cast<DWORD>(win32::Utf8ToUtf16(s.keyClass).size());
  }
  // The name and class maxima count UTF-16 units without a terminator, so a caller sizing a buffer
  // from them has to add one.
  if (subKeys) *subKeys = s.subKeys;
  if (maxSubKeyLen) *maxSubKeyLen = s.maxSubKeyLen;
  if (maxClassLen) *maxClassLen = s.maxClassLen;
  if (values) *values = s.values;
  if (maxValueNameLen) *maxValueNameLen = s.maxValueNameLen;
  if (maxValueLen) *maxValueLen = s.maxValueLen;
  if (securityDescriptorLen) *securityDescriptorLen = 0;
  StoreFileTime(s.written, lastWriteTime);
  return ERROR_SUCCESS;
}
