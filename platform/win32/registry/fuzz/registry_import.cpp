// Imports arbitrary text as registry text into a root of its own: every line is either applied
// or refused with ERROR_INVALID_DATA and a message, nothing crashes. After each input the keys
// below every root key are deleted again, so that inputs do not see each other's keys.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/scoped_root.h"
#include "win32/errors.h"
#include "win32/registry.h"
#include "win32/registry_text.h"

namespace {

void ClearRoot(HKEY root) {
  std::vector<std::u16string> names;
  WCHAR name[16384];  // the longest value name
  for (DWORD i = 0;; ++i) {
    DWORD length = 16384;
    if (RegEnumKeyExW(root, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    names.emplace_back(name, length);
  }
  for (const auto& n : names) RegDeleteTreeW(root, n.c_str());
  // Values of the root key itself.
  for (;;) {
    DWORD length = 16384;
    if (RegEnumValueW(root, 0, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (RegDeleteValueW(root, name) != ERROR_SUCCESS) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static testing_support::ScopedRoot root;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const LSTATUS rc = win32::ImportRegistryText(text, &error);
  if (rc != ERROR_SUCCESS && error.empty()) __builtin_trap();  // a refusal always says why
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_USERS, HKEY_CLASSES_ROOT})
    ClearRoot(root);
  return 0;
}
