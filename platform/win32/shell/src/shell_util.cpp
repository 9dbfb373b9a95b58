/*
 * Turns registry values, paths and plain text into the forms the shell compares and stores. An
 * extension from ExtensionOf, already in lower case, can go to ProgIdOf, which reads that key's
 * default value under HKEY_CLASSES_ROOT through ReadRegistryText. Nothing here keeps state between
 * calls, and failed lookups come back as false or an empty string.
 */
#include <algorithm>
#include <vector>

#include "shell_internal.h"
#include "win32/environment.h"
#include "win32/scoped_hkey.h"
#include "win32/text_buffer.h"

namespace win32::shell {

std::u16string AsciiLower(std::u16string_view s) {
  std::u16string out(s);
  for (char16_t& c : out)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
  return out;
}

bool ReadRegistryText(HKEY root, const std::u16string& subKey, const char16_t* name, std::u16string& text) {
  win32::ScopedHKey key;
  if (RegOpenKeyExW(root, subKey.c_str(), 0, KEY_QUERY_VALUE, key.receive()) != ERROR_SUCCESS) return false;
  DWORD type = 0, size = 0;
  LSTATUS rc = RegQueryValueExW(key.get(), name, nullptr, &type, nullptr, &size);
  std::u16string value;
  if (rc == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
    // The first query gave the size in bytes. One unit more covers an odd size: 5 bytes give 3
    // units, room for 6.
    value.assign(size / sizeof(char16_t) + 1, u'\0');
    rc = RegQueryValueExW(key.get(), name, nullptr, &type, reinterpret_cast<LPBYTE>(value.data()), &size);
    value.resize(size / sizeof(char16_t));
  } else if (rc == ERROR_SUCCESS) {
    rc = ERROR_INVALID_DATA;
  }
  key.reset();
  if (rc != ERROR_SUCCESS) return false;
  while (!value.empty() && value.back() == u'\0') value.pop_back();
  if (type == REG_EXPAND_SZ) {
    const DWORD need = ExpandEnvironmentStringsW(value.c_str(), nullptr, 0);
    if (need == 0) return false;
    std::u16string expanded(need, u'\0');
    ExpandEnvironmentStringsW(value.c_str(), expanded.data(), need);
    // The count includes the terminator, so "abc" needs 4 and is cut back to 3.
    expanded.resize(need - 1);
    value = std::move(expanded);
  }
  // Written only on success, so the caller's text stays as it was after a failure.
  text = std::move(value);
  return true;
}

std::u16string ProgIdOf(std::u16string_view extensionOrProgId) {
  if (extensionOrProgId.empty()) return {};
  if (extensionOrProgId[0] != u'.') return std::u16string(extensionOrProgId);
  std::u16string progId;
  if (!ReadRegistryText(HKEY_CLASSES_ROOT, std::u16string(extensionOrProgId), nullptr, progId)) return {};
  return progId;
}

std::u16string_view LastComponent(std::u16string_view path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string_view::npos ? path : path.substr(slash + 1);
}

std::u16string ExtensionOf(std::u16string_view path) {
  const std::u16string_view name = LastComponent(path);
  const std::size_t dot = name.rfind(u'.');
  // A leading dot alone makes no extension: ".profile" gives "", while "A.TAR.GZ" gives ".gz".
  if (dot == std::u16string_view::npos || dot == 0) return {};
  return AsciiLower(name.substr(dot));
}

void CopyField(WCHAR* field, std::size_t capacity, std::u16string_view text) {
  if (capacity == 0) return;
  win32::CopyToBuffer(field, capacity, text);
}

}  // namespace win32::shell
