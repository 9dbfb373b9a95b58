/*
 * Wraps one registry key and reads, writes and deletes values and sub-keys relative to it. Open
 * either borrows the given root or opens a path below it, and the other calls fail while no key is
 * held. Value calls accept "Sub\Name": the part before the last backslash is opened as a temporary
 * key for that one call, and is created only when writing. Typed reads go through QueryValue,
 * which checks the stored type, and string writes go through SetValue.
 */
#include "tpxclient/registry_key.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "tpxclient/shared_access.h"
#include "tpxclient/wire.h"
#include "win32/scoped_hkey.h"

namespace {

constexpr REGSAM kReadWrite = KEY_READ | KEY_WRITE;  // 0x2001F

// Opens root\path; with create, walks the path and creates what is missing. Null on failure.
HKEY OpenPath(HKEY root, const char* path, bool create, bool sharedAccess) {
  // Refusing the empty path also guarantees at least one character for the copy[len - 1] test
  // below.
  if (!path || !*path) return nullptr;
  char copy[260];
  std::strncpy(copy, path, sizeof copy - 1);
  copy[sizeof copy - 1] = '\0';
  size_t len = std::strlen(copy);
  if (copy[len - 1] != '\\' && len < sizeof copy - 1) {
    copy[len++] = '\\';
    copy[len] = '\0';
  }
  if (!create) {
    // A plain open takes the whole path in one call, so the trailing backslash is removed again.
    if (len && copy[len - 1] == '\\') copy[len - 1] = '\0';
    HKEY k = nullptr;
    return RegOpenKeyExA(root, copy, 0, KEY_READ, &k) == ERROR_SUCCESS ? k : nullptr;
  }

  std::unique_ptr<SharedAccessDescriptor> sad;
  if (sharedAccess) {
    sad = std::make_unique<SharedAccessDescriptor>();
    // A descriptor that cannot be set up is not an error; the key is then created with default
    // security.
    if (sad->Init() != 0) sad.reset();  // created without it
  }
  HKEY parent = root;
  win32::ScopedHKey ownParent;  // empty while the parent is the root

  // "A\B" has become "A\B\" here: A is opened with rights to read and create sub-keys, then B, the
  // last component, with read and write. Empty components, as from a leading backslash, are
  // skipped.
  char* component = copy;
  while (*component) {
    char* end = std::strchr(component, '\\');
    if (end) *end = '\0';
    bool last = !end || end[1] == '\0';
    if (*component) {
      REGSAM sam = last ? kReadWrite : (KEY_READ | KEY_CREATE_SUB_KEY);
      win32::ScopedHKey child;
      // Creation is tried only after the open fails, so the shared-access attributes are passed
      // only when a key could not be opened.
      if (RegOpenKeyExA(parent, component, 0, sam, child.receive()) != ERROR_SUCCESS &&
          RegCreateKeyExA(parent, component, 0, nullptr, REG_OPTION_NON_VOLATILE, sam,
                          sad ? sad->Attributes() : nullptr, child.receive(), nullptr) != ERROR_SUCCESS)
        return nullptr;
      parent = child.get();
      ownParent = std::move(child);  // closes the one before
    }
    if (!end) break;
    component = end + 1;
  }
  // Ownership of the last key passes to the caller, who must close it.
  return ownParent.release();
}

// Splits "Sub\Key\Name" into the key part and the name; false for an empty path or one that
// ends in a backslash.
bool SplitValuePath(const char* valuePath, std::string* keyPart, std::string* name) {
  if (!valuePath || !*valuePath) return false;
  std::string p(valuePath);
  if (p.back() == '\\') return false;
  // "Name" alone gives an empty key part, which ValueKey takes to mean the held key itself.
  size_t slash = p.rfind('\\');
  if (slash == std::string::npos) {
    keyPart->clear();
    *name = p;
  } else {
    *keyPart = p.substr(0, slash);
    *name = p.substr(slash + 1);
  }
  return true;
}

// The key a value path names, closed on scope exit when it is a temporary sub-key.
class ValueKey {
 public:
  // key() stays null when nothing is held, the path is malformed or the sub-key cannot be opened,
  // so callers must test it before use.
  ValueKey(HKEY held, const char* valuePath, bool create) {
    if (!held || !SplitValuePath(valuePath, &keyPart_, &name_)) return;
    if (keyPart_.empty()) {
      key_ = held;
    } else {
      temporary_.reset(OpenPath(held, keyPart_.c_str(), create, false));
      key_ = temporary_.get();
    }
  }
  ValueKey(const ValueKey&) = delete;
  ValueKey& operator=(const ValueKey&) = delete;
  HKEY key() const { return key_; }
  const char* name() const { return name_.c_str(); }

 private:
  // Either the held key, which is only borrowed, or the handle owned by temporary_.
  HKEY key_ = nullptr;
  win32::ScopedHKey temporary_;
  std::string keyPart_, name_;
};

// Empties the key depth first, because RegDeleteKey refuses a key that still has sub-keys. Index 0
// is read on every pass, since each deletion moves the remaining keys down.
bool DeleteTreeBelow(HKEY key) {
  for (;;) {
    char name[256];
    // The enumeration overwrites n with the length of the name, so it has to be reset to the full
    // buffer size on each pass.
    DWORD n = sizeof name;
    LSTATUS rc = RegEnumKeyExA(key, 0, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return true;
    if (rc != ERROR_SUCCESS) return false;
    win32::ScopedHKey child;
    if (RegOpenKeyExA(key, name, 0, KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE, child.receive()) !=
        ERROR_SUCCESS)
      return false;
    bool ok = DeleteTreeBelow(child.get());
    // Closed before the delete, because a registry key is not really gone until its last handle is
    // closed.
    child.reset();
    // Stop at the first failure: enumerating again would find the same key for ever.
    if (!ok || RegDeleteKeyA(key, name) != ERROR_SUCCESS) return false;
  }
}

}  // namespace

bool RegistryKey::IsPredefined(HKEY key) {
  auto v = reinterpret_cast<ULONG_PTR>(key);
  return v >= 0x80000000u && v <= 0x80000006u;
}

void RegistryKey::Reset() {
  key_ = nullptr;
  owned_ = false;
  path_[0] = '\0';
}

bool RegistryKey::Open(HKEY root, const char* path, bool create, bool sharedAccess) {
  Close();
  if (!path) {
    // Without a path the root is borrowed: owned_ stays false, so Close leaves that handle open.
    key_ = root;
    return key_ != nullptr;
  }
  std::strncpy(path_, path, sizeof path_ - 1);
  path_[sizeof path_ - 1] = '\0';
  owned_ = true;
  key_ = OpenPath(root, path, create, sharedAccess);
  return key_ != nullptr;
}

bool RegistryKey::Close() {
  bool ok = true;
  if (key_ && owned_ && !IsPredefined(key_)) ok = RegCloseKey(key_) == ERROR_SUCCESS;
  // The state is cleared even when closing failed, so the object can be opened again and a second
  // Close does nothing and returns true.
  Reset();
  return ok;
}

// On entry size holds the buffer's capacity, on return the stored byte count. A value of another
// type yields false although buffer and size may already have been written.
bool RegistryKey::QueryValue(const char* valuePath, DWORD expectedType, void* buffer, DWORD* size) {
  if (!key_ || !buffer || !size || *size == 0) return false;
  ValueKey vk(key_, valuePath, false);
  if (!vk.key()) return false;
  DWORD type = 0;
  if (RegQueryValueExA(vk.key(), vk.name(), nullptr, &type, static_cast<BYTE*>(buffer), size) != ERROR_SUCCESS)
    return false;
  return type == expectedType;
}

bool RegistryKey::QueryValueSize(const char* valuePath, DWORD* size, DWORD* type) {
  if (!key_ || !size) return false;
  ValueKey vk(key_, valuePath, false);
  if (!vk.key()) return false;
  DWORD t = 0;
  *size = 0;
  // With a null data pointer the registry reports only the type and size.
  if (RegQueryValueExA(vk.key(), vk.name(), nullptr, &t, nullptr, size) != ERROR_SUCCESS) return false;
  if (type) *type = t;
  return true;
}

bool RegistryKey::QueryString(const char* valuePath, std::string& out) {
  std::vector<char> buffer(16388, '\0');
  DWORD size = 16385;
  if (!QueryValue(valuePath, REG_SZ, buffer.data(), &size)) return false;
  // Stored text may lack its terminator: "abc" saved as three bytes gets one at index 3. The
  // assign below stops at the first zero byte.
  buffer[std::min<DWORD>(size, 16384)] = '\0';
  out.assign(buffer.data());
  return true;
}

// With a size of 4, "abc" fits whether or not it was stored with a terminator. An unterminated
// "abcd" fills all four bytes, is cut to "abc" and gives false.
bool RegistryKey::QueryStringBuffer(const char* valuePath, char* buffer, DWORD size) {
  if (!buffer || size == 0) return false;
  DWORD got = size;
  if (!QueryValue(valuePath, REG_SZ, buffer, &got)) return false;
  if (got == 0 || buffer[got - 1] == '\0') {
    if (got == 0) buffer[0] = '\0';
    return true;
  }
  if (got < size) {  // stored without its terminator
    buffer[got] = '\0';
    return true;
  }
  buffer[size - 1] = '\0';  // no room for the terminator: the text did not fit
  return false;
}

bool RegistryKey::QueryDWORD(const char* valuePath, std::uint32_t& out) {
  BYTE data[4];
  DWORD size = sizeof data;
  // The length is checked as well as the type, so data is decoded only when all four bytes were
  // filled.
  if (!QueryValue(valuePath, REG_DWORD, data, &size) || size != 4) return false;
  out = tpx::wire::GetU32(data);
  return true;
}

bool RegistryKey::QueryBool(const char* valuePath, bool& out) {
  std::uint32_t v = 0;
  bool ok = QueryDWORD(valuePath, v);
  // A failed read sets out to false, whereas QueryDWORD leaves its output unchanged.
  out = ok && v != 0;
  return ok;
}

bool RegistryKey::SetValue(const char* valuePath, DWORD type, const void* data, DWORD size) {
  if (!key_) return false;
  // Missing sub-keys in the path are created, unlike in the query calls.
  ValueKey vk(key_, valuePath, true);
  if (!vk.key()) return false;
  return RegSetValueExA(vk.key(), vk.name(), 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

bool RegistryKey::SetString(const char* valuePath, const std::string& text) {
  // The stored size includes the terminator, so "abc" is written as four bytes.
  return SetValue(valuePath, REG_SZ, text.c_str(), static_cast<DWORD>(text.size() + 1));
}

bool RegistryKey::DeleteValue(const char* name) {
  return key_ && RegDeleteValueA(key_, name) == ERROR_SUCCESS;
}

bool RegistryKey::DeleteKey(const char* path, bool recursive) {
  if (!key_ || !path) return false;
  if (recursive) {
    win32::ScopedHKey sub(OpenPath(key_, path, false, false));
    if (!sub) return false;
    // A failure part way is not rolled back: sub-keys deleted before it stay deleted.
    bool ok = DeleteTreeBelow(sub.get());
    sub.reset();
    if (!ok) return false;
  }
  // Without recursive this fails when the key still has sub-keys.
  return RegDeleteKeyA(key_, path) == ERROR_SUCCESS;
}
