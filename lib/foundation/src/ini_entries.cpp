/*
 * Reads string values from the registry under HKEY_LOCAL_MACHINE, with one key for each section.
 * The caller owns the key that IniEntries_Open returns and must close it. IniEntries_GetString
 * reads through IniEntries_ReadString, which leaves the caller's buffer alone and returns the
 * length of its present text when no string value is found.
 */
#include "foundation/ini_entries.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxPath = 512;

// The length of the text already in the buffer, never reading past its end.
unsigned Existing(const char* buffer, unsigned length) {
  return buffer && length ? static_cast<unsigned>(strnlen(buffer, length)) : 0;
}

}  // namespace

HKEY IniEntries_Open(const char* section, bool create) {
  if (!section || !*section) return nullptr;
  char path[kMaxPath];
  int n = std::snprintf(path, sizeof path, "Vantorel AG\\IniEntries\\%s", section);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return nullptr;
  HKEY key = nullptr;
  LSTATUS rc = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                        KEY_READ | KEY_WRITE, nullptr, &key, nullptr)
                      : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key);
  return rc == ERROR_SUCCESS ? key : nullptr;
}

bool IniEntries_Close(HKEY* key) {
  if (!key || !*key) return false;
  // The handle is cleared even if the close fails, so a second call returns false instead of
  // closing it again.
  LSTATUS rc = RegCloseKey(*key);
  *key = nullptr;
  return rc == ERROR_SUCCESS;
}

bool IniEntries_CloseKey(HKEY key) { return key && RegCloseKey(key) == ERROR_SUCCESS; }

unsigned IniEntries_ReadString(HKEY key, const char* name, char* buffer, unsigned length) {
  if (!key || !name || !*name || !buffer || length == 0) return Existing(buffer, length);
  DWORD type = 0, size = 0;
  LSTATUS rc = RegQueryValueExA(key, name, nullptr, &type, nullptr, &size);
  if ((rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) || type != REG_SZ) return Existing(buffer, length);

  if (size <= length) {
    DWORD got = size;
    if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &got) != ERROR_SUCCESS ||
        type != REG_SZ)
      return Existing(buffer, length);
    // The stored size includes a terminator only if the writer stored one: "abc" with it gives got
    // 4 and the result 3. The lines below handle a value without it.
    if (got != 0 && buffer[got - 1] == '\0') return got - 1;
    if (got < length) {
      buffer[got] = '\0';
      return got;
    }
    buffer[length - 1] = '\0';  // no room for a terminator: the last character goes
    return length;
  }

  // Longer than the buffer: read it whole, keep what fits.
  std::vector<char> whole;
  try {
    whole.resize(size);
  } catch (const std::bad_alloc&) {
    return Existing(buffer, length);
  }
  DWORD got = size;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(whole.data()), &got) != ERROR_SUCCESS ||
      type != REG_SZ)
    return Existing(buffer, length);
  // With length 8, the text "ABCDEFGHIJ" leaves "ABCDEFG" and a terminator, and the result is 8,
  // one more than the characters kept.
  std::memcpy(buffer, whole.data(), length - 1);
  buffer[length - 1] = '\0';
  return length;
}

bool IniEntries_GetString(HKEY key, const std::string& name, std::string& value) {
  // The zero fill makes a failed read return 0; value then keeps its old text, and the result
  // tells whether that text is non-empty.
  std::vector<char> buffer(16384, '\0');
  if (IniEntries_ReadString(key, name.c_str(), buffer.data(), static_cast<unsigned>(buffer.size())) != 0)
    value.assign(buffer.data());
  return !value.empty();
}
